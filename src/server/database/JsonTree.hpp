#pragma once
// Between a JSON value and the scalar rows the store keeps for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "server/store/Store.hpp"

namespace tumbora::server {

// The leaves of `json` placed at `path`; nullopt with `error` set when the text is not JSON or a
// key is not a valid database key. More than `maxLeaves` leaves stop the walk with an error.
std::optional<std::vector<TreeLeaf>> FlattenJson(std::string_view path, std::string_view json,
                                                 std::size_t maxLeaves, std::string& error);

// The JSON text of the node at `path` built from its leaves ("null" when there are none).
std::string AssembleJson(std::string_view path, const std::vector<TreeLeaf>& leaves,
                         spdlog::logger& log);

}  // namespace tumbora::server
