#pragma once
// The "/"-separated elements of a path, empty ones kept: "$/Music/" gives
// "$", "Music" and "". Server paths and library-relative paths are taken
// apart this way wherever they are read.
#include <string>
#include <string_view>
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

} // namespace lv
