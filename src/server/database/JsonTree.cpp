/*
 * Converts between JSON text and a flat list of leaves, each holding a full path and the text of
 * one scalar. FlattenJson walks the parsed value depth first and gives up at the first bad key or
 * surplus leaf; AssembleJson rebuilds nested objects by splitting each leaf's path at its slashes.
 * The round trip is not exact: nulls and empty containers leave no leaf, and arrays come back as
 * objects keyed by index.
 */
#include "server/database/JsonTree.hpp"

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "platform/protocol/BackendDatabase.hpp"

namespace tumbora::server {
namespace {

using Json = nlohmann::json;

// Compact, on one line. The replace handler substitutes invalid UTF-8, where the default handler
// would throw.
std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Flattener {
    std::size_t maxLeaves;
    std::vector<TreeLeaf> leaves;
    std::string error;

    // At "Users/X", {"a":{"b":1},"c":[true,null]} gives "Users/X/a/b" = 1 and "Users/X/c/0" =
    // true. On false, `error` is set and `leaves` holds a partial result that must not be used.
    bool Walk(const std::string& path, const Json& value) {
        if (value.is_null()) return true;  // null is absence
        if (value.is_object()) {
            for (const auto& [key, child] : value.items()) {
                if (!protocol::IsDatabaseKey(key)) {
                    error = "the key \"" + key.substr(0, 40) + "\" is not allowed";
                    return false;
                }
                if (!Walk(path.empty() ? key : path + "/" + key, child)) return false;
            }
            return true;
        }
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                const std::string key = std::to_string(i);
                if (!Walk(path.empty() ? key : path + "/" + key, value[i])) return false;
            }
            return true;
        }
        // Tested before adding, so exactly `maxLeaves` leaves pass. DatabaseCore::Write looks for
        // the words "more than" in this message, so keep them when rewording it.
        if (leaves.size() == maxLeaves) {
            error = "the value has more than " + std::to_string(maxLeaves) + " entries";
            return false;
        }
        leaves.push_back(TreeLeaf{path, Dump(value)});
        return true;
    }
};

}  // namespace

std::optional<std::vector<TreeLeaf>> FlattenJson(std::string_view path, std::string_view json,
                                                 std::size_t maxLeaves, std::string& error) {
    // The last argument turns exceptions off; a syntax error yields a discarded value instead.
    const Json value = Json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded()) {
        error = "the body is not valid JSON";
        return std::nullopt;
    }
    Flattener flattener{maxLeaves, {}, {}};
    if (!flattener.Walk(std::string(path), value)) {
        error = std::move(flattener.error);
        return std::nullopt;
    }
    return std::move(flattener.leaves);
}

std::string AssembleJson(std::string_view path, const std::vector<TreeLeaf>& leaves,
                         spdlog::logger& log) {
    Json root;  // null until something is placed
    for (const auto& leaf : leaves) {
        Json value = Json::parse(leaf.json, nullptr, false);
        if (value.is_discarded()) {
            // One unreadable row is skipped so that the rest of the node can still be read.
            log.error("database: unreadable value stored at {}", leaf.path);
            continue;
        }
        // Relies on each leaf's path starting with `path`. For the node "Users/X", the leaf
        // "Users/X/a/b" leaves "/a/b" here and "a/b" once the slash is removed.
        std::string_view rest = std::string_view(leaf.path).substr(path.size());
        if (rest.empty()) return Dump(value);      // the node itself is a scalar
        if (!path.empty()) rest.remove_prefix(1);  // the '/' after the node's path
        Json* node = &root;
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            const std::string key(rest.substr(0, slash));
            // A newly created node is null and becomes an object here. A scalar placed earlier at
            // a parent path would be replaced by the object too.
            if (!node->is_object()) *node = Json::object();
            node = &(*node)[key];
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        *node = std::move(value);
    }
    return Dump(root);
}

}  // namespace tumbora::server
