#include "platform/ui/FileURL.h"

#include <glib.h>

#include <cctype>

namespace lv {

std::string FileURL::fileURLWithPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out = uri;
    g_free(uri);
    return out;
}

std::optional<std::string> FileURL::path(const std::string& url) {
    if (!isFileURL(url)) return std::nullopt;
    gchar* p = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (!p) return std::nullopt;
    std::string out = p;
    g_free(p);
    return out;
}

bool FileURL::isFileURL(const std::string& url) { return scheme(url) == "file"; }

std::string FileURL::scheme(const std::string& url) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::string s;
    for (char c : url) {
        // A colon in first place returns the empty text collected so far. "/tmp/a:b" stops at the
        // slash and has no scheme either.
        if (c == ':') return s;
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (!s.empty() && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        s += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return {};
}

} // namespace lv
