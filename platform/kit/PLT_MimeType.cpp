#include "platform/kit/PLT_MimeType.h"

#include "platform/kit/NPT_StringView.h"

#include <string>
#include <unordered_map>

namespace {

struct ExtensionEntry {
    const char* extension;
    const char* mime_type;
};

// Extensions the media server is asked to serve. The first group is fixed by
// what renderers are sent for our own items; the rest only names the type.
constexpr ExtensionEntry kExtensions[] = {
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"jpe", "image/jpeg"},
    {"thm", "image/jpeg"},        {"png", "image/png"},        {"gif", "image/gif"},
    {"mp4", "video/mp4"},         {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},    {"mp3", "audio/mpeg"},       {"mpa", "audio/mpeg"},
    {"mp2", "audio/mpeg"},        {"m4a", "audio/mp4"},        {"wav", "audio/wav"},
    {"aif", "audio/x-aiff"},      {"aiff", "audio/x-aiff"},    {"aifc", "audio/x-aiff"},
    {"ts", "video/MP2T"},         {"mpegts", "video/MP2T"},    {"m3u8", "application/x-mpegURL"},
    {"m3u", "audio/x-mpegurl"},
    {"bmp", "image/bmp"},         {"tif", "image/tiff"},       {"tiff", "image/tiff"},
    {"webp", "image/webp"},       {"heic", "image/heic"},      {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},  {"webm", "video/webm"},      {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},       {"wmv", "video/x-ms-wmv"},   {"asf", "video/x-ms-asf"},
    {"3gp", "video/3gpp"},        {"flv", "video/x-flv"},      {"flac", "audio/flac"},
    {"aac", "audio/aac"},         {"ogg", "audio/ogg"},        {"opus", "audio/ogg"},
    {"wma", "audio/x-ms-wma"},    {"txt", "text/plain"},       {"html", "text/html"},
    {"htm", "text/html"},         {"xml", "text/xml"},         {"pdf", "application/pdf"},
    {"srt", "text/srt"},          {"json", "application/json"},
};

struct DlnaEntry {
    const char* mime_type;
    const char* dlna;  // without the flag value
    bool with_flags;
};

constexpr DlnaEntry kDlna[] = {
    {"image/jpeg", "DLNA.ORG_PN=JPEG_LRG", false},
    {"image/png", "DLNA.ORG_PN=PNG_LRG", false},
    {"image/gif", "DLNA.ORG_PN=GIF_LRG", false},
    // An MP4 may hold H.264 or MPEG-4 video at any size: its extension tells no
    // profile, and a wrong one makes TVs refuse the file.
    {"video/mp4", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;", true},
    {"video/quicktime", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;", true},
    {"audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;", true},
    {"audio/mp4", "DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01;DLNA.ORG_CI=0;", true},
    {"audio/wav", "DLNA.ORG_OP=01;DLNA.ORG_CI=1;", true},
    // A playlist holds whatever its segments hold: no profile can be told.
    {"application/x-mpegURL", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;", true},
    // audio/x-aiff, video/MP2T, the playlist type and unknown types: "*"
    {"audio/x-mpegurl", "*", false},
};

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

std::string PLT_MimeType::GetExtension(std::string_view filename)
{
    auto slash = filename.find_last_of("/\\");
    if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    auto dot = filename.rfind('.');
    if (dot == std::string_view::npos) return {};
    return std::string(filename.substr(dot + 1));
}

std::string PLT_MimeType::GetMimeType(std::string_view filename, const NPT_HttpRequestContext* context)
{
    return GetMimeTypeFromExtension(GetExtension(filename), context);
}

std::string PLT_MimeType::GetMimeTypeFromExtension(std::string_view extension, const NPT_HttpRequestContext*)
{
    // Asked for every file served: the table is looked up by its lowercase
    // extension, made once (the first entry of an extension names its type).
    static const std::unordered_map<std::string, const char*> byExtension = [] {
        std::unordered_map<std::string, const char*> map;
        for (const auto& e : kExtensions) map.emplace(lowerAscii(e.extension), e.mime_type);
        return map;
    }();
    // No extension of the table is longer than this; a longer one is none of them.
    constexpr std::size_t kLongest = 16;
    if (!extension.empty() && extension.size() <= kLongest) {
        auto it = byExtension.find(lowerAscii(extension));
        if (it != byExtension.end()) return it->second;
    }
    return DEFAULT_MIME_TYPE;
}

std::string PLT_MimeType::GetDlnaExtension(std::string_view mime_type, const NPT_HttpRequestContext*)
{
    // Parameters of a MIME type ("audio/L16;rate=44100") do not select another entry.
    auto semi = mime_type.find(';');
    if (semi != std::string_view::npos) mime_type = mime_type.substr(0, semi);
    for (const auto& e : kDlna) {
        if (NPT_StringView::EqualsNoCase(mime_type, e.mime_type)) {
            std::string dlna = e.dlna;
            if (e.with_flags) dlna += DLNA_FLAGS;
            return dlna;
        }
    }
    return "*";
}
