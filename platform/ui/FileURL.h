#pragma once
// File URLs and paths: "file://" URLs with their path percent-encoded, as the
// desktop passes them between programs.
#include <optional>
#include <string>

namespace lv {

class FileURL {
public:
    // The URL of an absolute path; empty for a relative path.
    static std::string fileURLWithPath(const std::string& path);
    // The local path of a file URL; nullopt for any other URL or a malformed one.
    static std::optional<std::string> path(const std::string& url);
    static bool isFileURL(const std::string& url);
    // The URL's scheme in lower case ("" when it has none).
    static std::string scheme(const std::string& url);
};

} // namespace lv
