#pragma once
// The target of a request: a path and its query ("/db/Users/ABC?uid=ABC&auth=..."). Credentials
// of the back-end and the database travel in the query as `auth` (and `uid`), so a request is
// whole as method, target and body; an HTTP server passes the target on as it arrived.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tumbora::transport {

// Query parameters of the credentials: the session ticket or realtime token, and for the
// database the user the token was issued to.
inline constexpr std::string_view kCredentialParameter = "auth";
inline constexpr std::string_view kUserParameter = "uid";

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

struct RequestTarget {
    std::string path;       // as sent, still percent-encoded
    QueryParameters query;  // decoded, in order
    // The first value of `name`, if present.
    std::optional<std::string> Parameter(std::string_view name) const;
};

// Splits at the first '?' and decodes the query; nullopt when an escape is malformed.
std::optional<RequestTarget> ParseRequestTarget(std::string_view target);

// `path` followed by the encoded parameters ("?a=1&b=2"); `path` alone when there are none.
std::string BuildRequestTarget(std::string_view path, const QueryParameters& query);

// Percent-encoding of everything but the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string PercentEncode(std::string_view text);
// The decoded text; '+' stays '+'. nullopt for a '%' not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace tumbora::transport
