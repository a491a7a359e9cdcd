#pragma once
// The "/"-separated elements of a path, empty ones kept: "$/Music/" gives
// "$", "Music" and "". Server paths and library-relative paths are taken
// apart this way wherever they are read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

inline std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// A path as its folder and its last name: "/a/b/c.mp3" gives "/a/b" and
// "c.mp3"; a path without "/" is a name in no folder.
inline std::pair<std::string_view, std::string_view> folderAndName(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The components of `path` below the folder `folder`, judged by whole
// components of both as they stand (lexically normalised: "." and ".."
// folded, no links resolved): "/a/Music/x" is below "/a/Music", "/a/Musical/x"
// is not. Empty when `path` is the folder; nullopt when it is not below it.
inline std::optional<std::vector<std::string>> componentsBelow(const std::string& path, const std::string& folder) {
    std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    std::filesystem::path f = std::filesystem::path(folder).lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) break;  // a trailing separator of the folder
        if (pi == p.end() || *pi != *fi) return std::nullopt;
    }
    std::vector<std::string> below;
    for (; pi != p.end(); ++pi)
        if (!pi->empty()) below.push_back(pi->string());
    return below;
}

} // namespace lv
