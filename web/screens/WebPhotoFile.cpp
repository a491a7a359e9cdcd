// Header sizes of the photo formats pages use, and free-name writing.
#include "web/screens/WebPhotoFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/foundation/FreeFileName.h"

namespace lv::WebPhotoFile {

namespace {

// These four readers check no bounds: the caller makes sure that all the bytes from `i` on exist.
std::uint32_t be16(const Data& d, std::size_t i) { return std::uint32_t(d[i]) << 8 | d[i + 1]; }
std::uint32_t be32(const Data& d, std::size_t i) { return be16(d, i) << 16 | be16(d, i + 2); }
std::uint32_t le16(const Data& d, std::size_t i) { return std::uint32_t(d[i + 1]) << 8 | d[i]; }
std::uint32_t le32(const Data& d, std::size_t i) { return le16(d, i + 2) << 16 | le16(d, i); }

// Walks the segments after the two-byte start marker until a frame header gives the size; nullopt
// when the data ends or loses step before one.
std::optional<std::uint64_t> jpegPixels(const Data& d) {
    std::size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) return std::nullopt;
        const std::uint8_t marker = d[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take the next
        // marker's bytes for a length.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const std::size_t length = be16(d, i + 2);
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie in the frame range but carry no frame size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > d.size()) return std::nullopt;
            // Height is at 5 and width at 7, after marker, length and precision. Widened first, so
            // the product is taken in 64 bits.
            return std::uint64_t(be16(d, i + 5)) * be16(d, i + 7);
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        i += 2 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> pixelCount(const Data& d) {
    if (d.size() >= 24 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
        return std::uint64_t(be32(d, 16)) * be32(d, 20);
    if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) return jpegPixels(d);
    if (d.size() >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') return std::uint64_t(le16(d, 6)) * le16(d, 8);
    if (d.size() >= 26 && d[0] == 'B' && d[1] == 'M') {
        // Both are signed, and a negative height marks rows stored top-down: -480 counts as 480.
        // Negating in 64 bits keeps the lowest 32-bit value from overflowing.
        auto w = static_cast<std::int32_t>(le32(d, 18)), h = static_cast<std::int32_t>(le32(d, 22));
        return std::uint64_t(w < 0 ? -std::int64_t(w) : w) * std::uint64_t(h < 0 ? -std::int64_t(h) : h);
    }
    return std::nullopt;
}

std::optional<std::string> writeUnderFreeName(const std::string& folder, const std::string& name, const Data& data) {
    std::error_code ec;
    // An error here is not checked; without the folder the open below fails and gives nullopt.
    std::filesystem::create_directories(folder, ec);
    // Another writer may take the free name first: then look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string chosen = freeFileName(folder, name);
        const std::string path = (std::filesystem::path(folder) / chosen).string();
        // O_EXCL makes the check and the creation one step, so an existing file is never
        // overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        std::size_t done = 0;
        // A write may take only part of the data, so the rest is offered again. Empty data skips
        // the loop and leaves an empty file, which counts as written.
        while (done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        const bool written = done == data.size();
        // Closing can report a late write error, so it counts towards success.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return chosen;
    }
    return std::nullopt;
}

} // namespace lv::WebPhotoFile
