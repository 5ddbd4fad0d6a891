#pragma once
// How the stores keep the realtime database tree as one row a leaf, keyed by its path and
// compared byte by byte.
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::server {

// The leaves strictly below `path` sort between these two bounds: "a/b/" and "a/b0", since '0'
// follows '/'.
inline std::string SubtreeLowerBound(std::string_view path) {
    return std::string(path) + '/';
}
inline std::string SubtreeUpperBound(std::string_view path) {
    return std::string(path) + '0';
}

// "a/b/c" -> "a", "a/b": a scalar at any of them would hide a node written at `path`.
inline std::vector<std::string_view> AncestorPaths(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        out.push_back(path.substr(0, slash));
    }
    return out;
}

}  // namespace tumbora::server
