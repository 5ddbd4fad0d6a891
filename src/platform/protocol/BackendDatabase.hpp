#pragma once
// Wire rules of the realtime database (a JSON tree served over HTTP: GET of a path reads a node
// with its children, PUT of a path writes raw JSON there; errors use the back-end's error body).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::protocol {

inline constexpr std::string_view kDatabasePathPrefix = "/db/";
inline constexpr std::size_t kMaxDatabaseKeyBytes = 128;
inline constexpr std::size_t kMaxDatabasePathDepth = 32;
inline constexpr std::size_t kMaxDatabaseWriteBytes = 64 * 1024;
inline constexpr int kMaxDatabaseJsonDepth = 16;

// A node key: 1 to 128 bytes of valid UTF-8, without control characters, '/', '.', '#', '$',
// '[' or ']'.
bool IsDatabaseKey(std::string_view key);

// Splits "Users/ABC" (leading, trailing and doubled slashes tolerated) into its keys; nullopt
// when a key is invalid or the path is deeper than kMaxDatabasePathDepth. The root is {}.
std::optional<std::vector<std::string>> ParseDatabasePath(std::string_view path);

// "Users/ABC" from {"Users", "ABC"}.
std::string JoinDatabasePath(const std::vector<std::string>& keys);

}  // namespace tumbora::protocol
