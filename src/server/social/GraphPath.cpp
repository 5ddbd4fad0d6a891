/*
 * Turns a request path such as "/me/picture.width(50)" and its query parameters into a GraphPath
 * of node, edge, fields and limit. ParseGraphPath splits the path and walks the query, and hands
 * the edge and each entry of "fields" to Field, which relies on IsName and Number for the pieces.
 * Whatever cannot be read ends the parse with an InvalidPath error, so no half-filled result gets
 * out.
 */
#include "server/social/GraphPath.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;
using protocol::MakeBackendError;

protocol::BackendError Bad(std::string message) {
    return MakeBackendError(BackendErrorCode::InvalidPath, std::move(message));
}

bool IsName(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::optional<int> Number(std::string_view s) {
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole text must be digits: "12a" stops early, an empty text or one too big for int sets
    // ec, and "-5" is read but refused as negative.
    if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

// "name.mod(1).mod(2)" -> the field; nullopt when it does not read.
std::optional<GraphField> Field(std::string_view text) {
    GraphField field;
    const auto dot = text.find('.');
    field.name = std::string(text.substr(0, dot));
    if (!IsName(field.name)) return std::nullopt;
    if (dot == std::string_view::npos) return field;
    text.remove_prefix(dot + 1);
    for (;;) {
        const auto open = text.find('(');
        const auto close = text.find(')');
        // With no brackets left, as in "name.mod" or after a trailing dot, the field is refused.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return std::nullopt;
        const std::string key(text.substr(0, open));
        const auto value = Number(text.substr(open + 1, close - open - 1));
        // A modifier given twice is an error; neither value wins.
        if (!IsName(key) || !value || field.modifiers.count(key)) return std::nullopt;
        field.modifiers[key] = *value;
        text.remove_prefix(close + 1);
        if (text.empty()) return field;
        if (text.front() != '.') return std::nullopt;
        text.remove_prefix(1);
    }
}

}  // namespace

int GraphField::Size(int fallback) const {
    // Width goes before height when both are given.
    if (auto w = modifiers.find("width"); w != modifiers.end()) return w->second;
    if (auto h = modifiers.find("height"); h != modifiers.end()) return h->second;
    return fallback;
}

protocol::BackendResult<GraphPath> ParseGraphPath(
    std::string_view path, const std::vector<std::pair<std::string, std::string>>& query) {
    GraphPath out;
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    const auto slash = path.find('/');
    out.node = std::string(path.substr(0, slash));
    if (out.node.empty()) return Bad("the path names no node");
    if (slash != std::string_view::npos) {
        // A second slash ends up in the edge's name, which IsName refuses.
        auto edge = Field(path.substr(slash + 1));
        if (!edge) return Bad("the edge cannot be read");
        out.edge = edge->name;
        out.edgeModifiers = edge->modifiers;
    }
    for (const auto& [key, value] : query) {
        if (key == "fields") {
            std::string_view rest = value;
            // An empty value adds no fields and a trailing comma is accepted, but an empty entry
            // before a comma, as in "a,,b", fails.
            while (!rest.empty()) {
                const auto comma = rest.find(',');
                auto field = Field(rest.substr(0, comma));
                if (!field) return Bad("a field cannot be read");
                out.fields.push_back(std::move(*field));
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
        } else if (key == "limit") {
            const auto n = Number(value);
            if (!n) return Bad("the limit is not a number");
            // Larger limits are cut to 5000 without an error.
            out.limit = static_cast<std::size_t>(std::min(*n, 5000));
        } else if (key == "width" || key == "height") {
            const auto n = Number(value);
            if (!n) return Bad("the size is not a number");
            // Overrides the same modifier from the path: "picture.width(50)" with width=80 gives
            // 80.
            out.edgeModifiers[key] = *n;
        } else {
            return Bad("unknown parameter '" + key.substr(0, 64) + "'");
        }
    }
    return out;
}

}  // namespace tumbora::server
