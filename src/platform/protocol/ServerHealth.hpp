#pragma once
// The server's /health answer: whether it serves, and where each of its services listens. It is
// the one place a client or a tool learns the room, chat and video ports; nothing computes them
// from the HTTP port.
//
//   {"status":"ok","http":"127.0.0.1:7350","rooms":["127.0.0.1:7351"],"chat":"127.0.0.1:7360",
//    "video":"127.0.0.1:7370","ports":{"http":7350,"rooms":[7351],"chat":7360,"video":7370},
//    "uptime_seconds":12,"link_key":"<64 hex digits>"}
//
// A node of a cluster adds its id and the other live nodes that take new rooms, as it last read
// their leases; a single server leaves both out, and an answer without them reads as one:
//
//   "node":"n1","nodes":[{"id":"n2","http":"10.0.0.8:7350"},{"id":"n3","http":"10.0.0.9:7350"}]
//
// A device keeps that list to find another node when its own stops answering; an entry that is
// not an id and a "host:port" is left out, the rest of the answer still read.
// The addresses name the host the server bound; a device elsewhere reaches the same ports at the
// host it asked, so it reads "ports". "link_key" is the public key of the server's UDP links
// (every room, chat and video port): a client that reads it here refuses a link to any other
// key, so over HTTPS a machine on the path cannot stand in for the server's links either.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::protocol {

// Every address is "host:port".
// Another node of a cluster, as a /health answer names it.
struct HealthNode {
    std::string id;
    std::string http;  // "host:port" of its HTTP service, at the host its lease gives

    bool operator==(const HealthNode&) const = default;
};

struct ServerAddresses {
    std::string http;                // "127.0.0.1:7350"
    std::vector<std::string> rooms;  // one per room port; any of them reaches every room
    std::string chat;
    std::string video;
    std::string linkKey;            // the public key of the server's UDP links, hex; "": not known
    std::string node;               // its id in a cluster; "": a single server
    std::vector<HealthNode> nodes;  // the other nodes that took new rooms when it was asked
};

struct ServerPorts {
    std::uint16_t http = 0;
    std::vector<std::uint16_t> rooms;
    std::uint16_t chat = 0;
    std::uint16_t video = 0;  // 0: no video signalling
};

struct ServerHealth {
    bool serving = false;  // "ok"; false while it stops
    std::string host;      // the host the server names in its addresses
    ServerPorts ports;
    std::int64_t uptimeSeconds = 0;
    std::string linkKey;  // hex, 64 digits; "" when not given
    std::string node;     // "" for a single server
    std::vector<HealthNode> nodes;
};

// The server's ports at `host`, and its link key (hex).
ServerAddresses AddressesAt(const std::string& host, const ServerPorts& ports,
                            const std::string& linkKey = {});

// A link key between its 32 raw bytes and hex; nullopt for text that is not 64 hex digits.
std::string LinkKeyHex(std::string_view raw);
std::optional<std::string> LinkKeyBytes(std::string_view hex);

std::string FormatHealth(const ServerHealth& health);
// nullopt for text that is not a health answer with an HTTP port and at least one room port.
std::optional<ServerHealth> ParseHealth(std::string_view json);

}  // namespace tumbora::protocol
