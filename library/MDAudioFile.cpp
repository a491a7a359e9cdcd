/*
 * Reads an audio file's tags once, at construction, and answers title, artist, album and duration
 * from the dictionary kept then. Without readable audio the dictionary stays unset, and the
 * getters fall back to the file name, empty strings or zero. Pictures are not kept: each request
 * reads them from the file anew.
 */
#include "library/MDAudioFile.h"

#include <cctype>
#include <charconv>

#include "platform/foundation/Log.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/MusicTags.h"

namespace lv {
namespace {

constexpr const char* kTag = "MDAudioFile";
constexpr const char* kDurationKey = "approximate duration in seconds";

std::string asURL(const std::string& s) { return s.compare(0, 7, "file://") == 0 ? s : fileURLForPath(s); }

} // namespace

std::string MDAudioFile::pathFromFileURL(const std::string& fileURL) { return pathForFileURL(fileURL); }

MDAudioFile::MDAudioFile(const std::string& fileURL) : filePath_(asURL(fileURL)) {
    auto tags = MusicTags::read(pathFromFileURL(filePath_), true);
    if (!tags || !tags->hasAudio) {
        Log::warning(kTag, "AudioFileOpenURL failed");
        return;
    }
    InfoDictionary dict;
    if (!tags->title.empty()) dict["title"] = tags->title;
    if (!tags->artist.empty()) dict["artist"] = tags->artist;
    if (!tags->album.empty()) dict["album"] = tags->album;
    // Written the same way whatever the process locale.
    char buf[64];
    // Three decimals: 215.5 is stored as "215.500".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, tags->duration, std::chars_format::fixed, 3);
    if (ec == std::errc()) dict[kDurationKey] = std::string(buf, end);
    fileInfoDict_ = std::move(dict);
}

std::string MDAudioFile::value(const char* key) const {
    if (!fileInfoDict_) return {};
    auto it = fileInfoDict_->find(key);
    return it == fileInfoDict_->end() ? std::string() : it->second;
}

std::string MDAudioFile::title() const {
    if (fileInfoDict_ && fileInfoDict_->count("title")) return value("title");
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return filePath_.substr(filePath_.rfind('/') + 1);
}

std::string MDAudioFile::artist() const { return value("artist"); }

std::string MDAudioFile::album() const { return value("album"); }

float MDAudioFile::duration() const {
    std::string text;
    // Commas are dropped first, so "1,234.5" reads as 1234.5.
    for (char c : value(kDurationKey))
        if (c != ',') text += c;
    // from_chars, unlike strtod, does not skip leading white space.
    std::size_t lead = 0;
    while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(text.data() + lead, text.data() + text.size(), seconds);
    (void)ptr;
    // An absent duration leaves an empty text, which fails to parse and gives 0.
    return ec == std::errc() ? float(seconds) : 0.0f;
}

std::vector<UIImage> MDAudioFile::artworksForFileAtPath(const std::string& fileURL) {
    std::vector<UIImage> images;
    for (const AudioPicture& p : MusicTags::pictures(pathFromFileURL(asURL(fileURL)))) {
        UIImage image = UIImage::imageWithData(p.data);
        // Pictures that cannot be decoded are left out, so the result may be shorter than the
        // file's list.
        if (image) images.push_back(std::move(image));
    }
    return images;
}

} // namespace lv
