/*
 * Answers for a song from its shared record, and goes back to the disk for what the record does
 * not hold: the picture's bytes, and whether the file is still there and readable. No result is
 * kept, so two calls can differ when the file changes in between. assetURL() builds on
 * assetPath(), which builds on isCloudItem(). For absolute paths the two URL functions at the end
 * undo each other.
 */
#include "platform/media/MPMediaItem.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/graphics/GraphicsContext.h"

namespace lv {
namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::uint8_t> MPMediaItemArtwork::imageData() const {
    switch (record_->artworkSource) {
    case ArtworkSource::Embedded: {
        auto pics = MusicTags::pictures(record_->path, true);
        if (!pics.empty()) return std::move(pics.front().data);
        return {};
    }
    case ArtworkSource::CoverFile: {
        auto bytes = AtomicFile::readBytes(record_->artworkPath);
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>();
    }
    case ArtworkSource::None: break;
    }
    return {};
}

UIImage MPMediaItemArtwork::imageWithSize(CGSize size) const {
    UIImage image = UIImage::imageWithData(imageData());
    // A zero or negative size asks for no scaling: the picture comes back as decoded, as it does
    // when it already has that size.
    if (!image || size.width <= 0 || size.height <= 0 || image.size() == size) return image;
    auto ctx = GraphicsContext::imageContext(size, false, 1);
    if (!ctx || !ctx->drawImage(image, CGRect{{0, 0}, size})) return {};
    return std::move(*ctx).takeImage();
}

std::optional<Date> MPMediaItem::releaseDate() const {
    const std::string& d = record_->releaseDate;
    if (d.empty()) return std::nullopt;  // most songs: no need to scan
    int y = 0, m = 1, day = 1;
    // sscanf returns how many fields it read: "2004" gives 1, and month and day keep their preset
    // 1. In "2004-13-05" the month is out of range and falls back to 1, so the result is 5 January
    // 2004.
    int n = std::sscanf(d.c_str(), "%4d-%2d-%2d", &y, &m, &day);
    if (n < 1 || y <= 0) return std::nullopt;
    if (m < 1 || m > 12) m = 1;
    if (day < 1 || day > 31) day = 1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = day;
    return Date(double(timegm(&tm)));
}

bool MPMediaItem::isCloudItem() const { return !fileExists(record_->path); }

bool MPMediaItem::hasProtectedAsset() const {
    return fileExists(record_->path) && ::access(record_->path.c_str(), R_OK) != 0;
}

std::string MPMediaItem::assetPath() const { return isCloudItem() ? std::string() : record_->path; }

std::string MPMediaItem::assetURL() const {
    std::string p = assetPath();
    return p.empty() ? p : fileURLForPath(p);
}

std::optional<MPMediaItemArtwork> MPMediaItem::artwork() const {
    if (record_->artworkSource == ArtworkSource::None) return std::nullopt;
    return MPMediaItemArtwork(record_);
}

std::string fileURLForPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that the shift below stays within 0 to 15 for bytes above 127 too: 0xC3 picks
    // hex[12] and hex[3] and gives "%C3".
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string pathForFileURL(const std::string& fileURL) {
    if (fileURL.compare(0, 7, "file://") != 0) return fileURL;
    std::string rest = fileURL.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must be there and valid, else the '%' is copied as it stands: "a%20b"
        // becomes "a b", while "50%" stays "50%".
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            out += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

} // namespace lv
