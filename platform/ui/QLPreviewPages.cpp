/*
 * Decides which preview page a file gets and prepares the strings shown on it. The extension is
 * tried first, against fixed sets, and the file is opened only when none of them knows it; then
 * its first 4096 bytes are tested for being text. A file that can't be opened reads as empty data
 * rather than raising an error.
 */
#include "platform/ui/QLPreviewPages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/foundation/Utf8.h"

namespace lv {
namespace {

// "Clip.MP4" gives "mp4"; a name without an extension, or a dot file such as ".profile", gives an
// empty string.
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string readStart(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string data(limit, '\0');
    in.read(data.data(), std::streamsize(limit));
    data.resize(std::size_t(in.gcount()));
    return data;
}

bool looksLikeText(const std::string& data) {
    if (data.empty()) return false;
    std::size_t i = 0;
    while (i < data.size()) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return false;
        std::size_t n = utf8Length(data, i);
        // With 4096 bytes read and a three-byte character starting at 4094, two bytes remain and
        // the data still passes. A bad sequence with four or more bytes left fails.
        if (n == 0) return data.size() - i < 4;  // a sequence cut by the read limit
        i += n;
    }
    return true;
}

} // namespace

QLPreviewKind previewKindForFile(const std::string& path) {
    static const std::set<std::string> images{"png", "jpg", "jpeg", "gif", "bmp", "webp", "tif", "tiff"};
    static const std::set<std::string> audio{"mp3", "m4a", "aac", "wav", "flac", "ogg", "oga", "opus", "aif", "aiff", "wma"};
    static const std::set<std::string> video{"mp4", "mov", "m4v", "mkv", "avi", "ts", "webm", "3gp", "mpg", "mpeg", "wmv", "flv"};
    static const std::set<std::string> text{"txt", "text", "md", "log", "csv", "json", "xml", "srt", "vtt", "ini",
                                            "conf", "m3u", "m3u8", "strings", "html", "htm", "css", "js", "sh"};
    std::string ext = lowerExtension(path);
    if (images.count(ext)) return QLPreviewKind::Image;
    if (ext == "pdf") return QLPreviewKind::PDF;
    if (audio.count(ext)) return QLPreviewKind::Audio;
    if (video.count(ext)) return QLPreviewKind::Video;
    if (text.count(ext)) return QLPreviewKind::Text;
    // An empty file with an unlisted extension ends as Other, since looksLikeText refuses empty
    // data.
    return looksLikeText(readStart(path, 4096)) ? QLPreviewKind::Text : QLPreviewKind::Other;
}

std::string readableByteCount(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(std::max<std::int64_t>(0, bytes)) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = double(bytes);
    // 1234567 is divided twice, to 1.234567 with u at 1, giving "1.2 MB". Smaller values have
    // returned above, so the loop runs at least once and u is a valid index after it.
    int u = -1;
    while (v >= 1000 && u < 3) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    if (v < 10) std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    else std::snprintf(buf, sizeof buf, "%.0f %s", v, units[u]);
    return buf;
}

std::string readTextStart(const std::string& path, std::size_t limit) { return validUtf8(readStart(path, limit)); }

} // namespace lv
