#include "files/WSClientPath.h"

#include <vector>

std::optional<std::string> WSClientPath::resolve(const std::string& root, const std::string& relative) {
    if (relative.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = relative.find('/', pos);
        std::string part = relative.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    std::string out = root;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (const auto& p : parts) out += "/" + p;
    return out;
}
