/*
 * Splits a request target into path and decoded query, and builds one from its parts. Building
 * encodes each key and value, so parsing the result gives the same parameters back, provided the
 * path holds no '?' of its own. The path passes through untouched both ways.
 */
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::transport {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> RequestTarget::Parameter(std::string_view name) const {
    // A linear search from the front, so of "a=1&a=2" the value for a is "1". Names are compared
    // in decoded form and case matters.
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (Unreserved(c)) {
            out.push_back(c);
        } else {
            // As a signed char, a byte such as 0xC3 would be negative and index outside kHex;
            // unsigned, it gives digits 12 and 3, "%C3".
            const auto b = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A digit past the end counts as -1, just like a bad one, so "%4" at the end of the text
        // is refused without reading beyond it.
        const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own step passes the '%'. Decoded output is not looked
        // at again, so "%2541" becomes "%41", not "A".
        i += 2;
    }
    return out;
}

std::optional<RequestTarget> ParseRequestTarget(std::string_view target) {
    RequestTarget out;
    const auto mark = target.find('?');
    out.path = std::string(target.substr(0, mark));
    if (mark == std::string_view::npos) return out;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        // Pairs are split before decoding, so an encoded '&' or '=' stays part of its text. Only
        // the first '=' divides: "a=b=c" gives the value "b=c", and a bare "a" gives an empty
        // value.
        auto key = PercentDecode(pair.substr(0, eq));
        auto value =
            PercentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        out.query.emplace_back(std::move(*key), std::move(*value));
    }
    return out;
}

std::string BuildRequestTarget(std::string_view path, const QueryParameters& query) {
    std::string out(path);
    char separator = '?';
    for (const auto& [key, value] : query) {
        out.push_back(separator);
        out += PercentEncode(key);
        out.push_back('=');
        out += PercentEncode(value);
        separator = '&';
    }
    return out;
}

}  // namespace tumbora::transport
