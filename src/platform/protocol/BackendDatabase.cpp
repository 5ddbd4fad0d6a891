/*
 * Checks, splits and rebuilds the slash-separated paths of the database tree. ParseDatabasePath
 * passes each non-empty piece through IsDatabaseKey, so the keys it returns contain no slash and
 * JoinDatabasePath can glue them together without ambiguity. Joining checks nothing itself.
 */
#include "platform/protocol/BackendDatabase.hpp"

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::protocol {

bool IsDatabaseKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxDatabaseKeyBytes || !IsValidUtf8(key)) return false;
    for (char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        switch (ch) {
            case '/':
            case '.':
            case '#':
            case '$':
            case '[':
            case ']':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> ParseDatabasePath(std::string_view path) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    // The <= allows a last pass with start at path.size(), where substr is still valid: "a/" gives
    // "a", then an empty piece that is skipped.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view key = path.substr(start, end - start);
        if (!key.empty()) {
            if (!IsDatabaseKey(key) || keys.size() == kMaxDatabasePathDepth) return std::nullopt;
            keys.emplace_back(key);
        }
        start = end + 1;
    }
    return keys;
}

std::string JoinDatabasePath(const std::vector<std::string>& keys) {
    std::string path;
    for (const auto& key : keys) {
        if (!path.empty()) path.push_back('/');
        path += key;
    }
    return path;
}

}  // namespace tumbora::protocol
