/*
 * Writes and reads the JSON of a health answer and converts link keys between bytes and hex.
 * FormatHealth takes its "host:port" texts from AddressesAt; ParseHealth goes the other way,
 * taking the port numbers from "ports" and only the host from the "http" address. A missing or bad
 * HTTP port or room list, a bad chat or video port or a malformed link key refuses the whole
 * answer, while a missing uptime, host or node just keeps its default.
 */
#include "platform/protocol/ServerHealth.hpp"

#include <nlohmann/json.hpp>

namespace tumbora::protocol {

namespace {

std::string At(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

bool ReadPort(const nlohmann::json& j, std::uint16_t& out) {
    if (!j.is_number_unsigned()) return false;
    const auto value = j.get<std::uint64_t>();
    if (value == 0 || value > 65535) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

// "host:port" with a host and a port in 1..65535.
bool IsHostPort(const std::string& text) {
    // The last colon is the separator, so a host that contains colons itself still splits
    // correctly.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
        text.size() - colon > 6)
        return false;
    // The length check above counts the colon, so at most five digits get here and the sum stays
    // within 99999, far from overflowing.
    std::uint32_t port = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return port != 0 && port <= 65535;
}

}  // namespace

std::string LinkKeyHex(std::string_view raw) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are taken as unsigned, since a negative char would index outside kDigits. The high
    // half comes first: 0xAB gives "ab".
    for (unsigned char c : raw) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::optional<std::string> LinkKeyBytes(std::string_view hex) {
    // The fixed length also keeps hex[i + 1] in range below, as the loop walks the text in pairs.
    if (hex.size() != 64) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string raw;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        raw += static_cast<char>(hi << 4 | lo);
    }
    return raw;
}

ServerAddresses AddressesAt(const std::string& host, const ServerPorts& ports,
                            const std::string& linkKey) {
    ServerAddresses a;
    a.linkKey = linkKey;
    a.http = At(host, ports.http);
    for (std::uint16_t r : ports.rooms)
        a.rooms.push_back(At(host, r));
    // Port 0 leaves the address empty rather than giving "host:0", and FormatHealth then writes it
    // as "".
    if (ports.chat != 0) a.chat = At(host, ports.chat);
    if (ports.video != 0) a.video = At(host, ports.video);
    return a;
}

std::string FormatHealth(const ServerHealth& h) {
    const ServerAddresses a = AddressesAt(h.host, h.ports);
    nlohmann::json j;
    j["status"] = h.serving ? "ok" : "stopping";
    j["http"] = a.http;
    j["rooms"] = a.rooms;
    j["chat"] = a.chat;
    j["video"] = a.video;
    j["ports"] = {{"http", h.ports.http},
                  {"rooms", h.ports.rooms},
                  {"chat", h.ports.chat},
                  {"video", h.ports.video}};
    j["uptime_seconds"] = h.uptimeSeconds;
    if (!h.linkKey.empty()) j["link_key"] = h.linkKey;
    if (!h.node.empty()) {
        j["node"] = h.node;
        // Starts as an explicit array so that a node without neighbours writes [] and not null.
        nlohmann::json nodes = nlohmann::json::array();
        for (const auto& n : h.nodes)
            nodes.push_back({{"id", n.id}, {"http", n.http}});
        j["nodes"] = std::move(nodes);
    }
    return j.dump();
}

std::optional<ServerHealth> ParseHealth(std::string_view json) {
    // With exceptions turned off, malformed text gives a discarded value, which the object check
    // below refuses as well.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    ServerHealth h;
    const auto status = j.find("status");
    // A status other than "ok", or none, reads as not serving; it does not refuse the answer.
    h.serving = status != j.end() && status->is_string() && *status == "ok";
    const auto ports = j.find("ports");
    if (ports == j.end() || !ports->is_object()) return std::nullopt;
    const auto http = ports->find("http");
    const auto rooms = ports->find("rooms");
    if (http == ports->end() || !ReadPort(*http, h.ports.http)) return std::nullopt;
    if (rooms == ports->end() || !rooms->is_array() || rooms->empty()) return std::nullopt;
    for (const auto& r : *rooms) {
        std::uint16_t port = 0;
        if (!ReadPort(r, port)) return std::nullopt;
        h.ports.rooms.push_back(port);
    }
    // Chat and video are optional: 0 or absent means the service is not there.
    for (auto [name, out] :
         {std::pair{"chat", &h.ports.chat}, std::pair{"video", &h.ports.video}}) {
        // An unsigned 0 must bypass ReadPort, which would refuse it; the field then keeps its
        // default 0. A value such as 70000 or "7360" still fails the whole answer.
        const auto it = ports->find(name);
        if (it != ports->end() && !(it->is_number_unsigned() && it->get<std::uint64_t>() == 0) &&
            !ReadPort(*it, *out))
            return std::nullopt;
    }
    if (const auto key = j.find("link_key"); key != j.end()) {
        // The decoded bytes serve only as a check; the key is kept as the hex text it arrived in,
        // letter case included.
        if (!key->is_string() || !LinkKeyBytes(key->get<std::string>())) return std::nullopt;
        h.linkKey = key->get<std::string>();
    }
    const auto uptime = j.find("uptime_seconds");
    if (uptime != j.end() && uptime->is_number_integer())
        h.uptimeSeconds = uptime->get<std::int64_t>();
    const auto address = j.find("http");
    if (address != j.end() && address->is_string()) {
        const std::string text = *address;
        const auto colon = text.rfind(':');
        if (colon != std::string::npos) h.host = text.substr(0, colon);
    }
    if (const auto node = j.find("node"); node != j.end() && node->is_string())
        h.node = node->get<std::string>();
    // Only a device's way to another node: a list it cannot read is left out, never fatal.
    if (const auto nodes = j.find("nodes");
        !h.node.empty() && nodes != j.end() && nodes->is_array()) {
        for (const auto& n : *nodes) {
            if (!n.is_object()) continue;
            const auto id = n.find("id");
            const auto http = n.find("http");
            if (id == n.end() || !id->is_string() || id->get<std::string>().empty() ||
                http == n.end() || !http->is_string() || !IsHostPort(http->get<std::string>()))
                continue;
            h.nodes.push_back({id->get<std::string>(), http->get<std::string>()});
        }
    }
    return h;
}

}  // namespace tumbora::protocol
