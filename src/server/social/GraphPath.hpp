#pragma once
// Graph paths of the social network: a node ("me" or a user id), an optional edge ("friends",
// "picture"), and the query's "fields" (comma-separated, each with modifiers such as
// "picture.width(200).height(200)") and "limit".
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::server {

struct GraphField {
    std::string name;
    std::map<std::string, int> modifiers;  // "width" -> 200
    // The picture size asked for: the width, else the height, else `fallback`.
    int Size(int fallback) const;
};

struct GraphPath {
    std::string node;
    std::string edge;
    std::map<std::string, int> edgeModifiers;
    std::vector<GraphField> fields;
    std::size_t limit = 25;
};

protocol::BackendResult<GraphPath> ParseGraphPath(
    std::string_view path, const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace tumbora::server
