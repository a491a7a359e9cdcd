/*
 * Extracts size, orientation, date and duration from a media file without decoding a still's
 * pixels itself. For stills, libexif gives orientation and date, then the JPEG, PNG and GIF header
 * parsers are tried in turn on one open file, with libavformat as the last resort for a few
 * extensions. Videos go through libavformat alone, which supplies streams, rotation and date tags.
 * Both paths end in the same date helpers, which check the digits and ranges and turn the text
 * into seconds since 1970. The functions share no state; C handles are owned by unique_ptr, so
 * early returns release them.
 */
#include "platform/media/PhotoMetadata.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libexif/exif-data.h>
}

namespace lv::photo {
namespace {

struct ExifDataUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

struct FormatContextClose {
    // The libav call wants the address of the pointer in order to null it; here that is just the
    // local copy.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Answers an empty string for a missing entry or one that is not ASCII, which the date parser then
// refuses as too short.
std::string exifText(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data || e->size == 0) return {};
    // Built from the stored size, since the data need not end in a NUL; a terminator that was
    // counted in the size is trimmed below along with padding spaces.
    std::string s(reinterpret_cast<const char*>(e->data), e->size);
    while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
    return s;
}

// Falls back to 1, the upright position, when the tag is missing, has another type or lies outside
// 1..8, so callers can compare the value without checking it.
int exifOrientation(ExifData* data) {
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!e || e->format != EXIF_FORMAT_SHORT || e->size < 2) return 1;
    int v = exif_get_short(e->data, exif_data_get_byte_order(data));
    return v >= 1 && v <= 8 ? v : 1;
}

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

// Walks JPEG markers up to the first start-of-frame; no pixel is decoded.
bool jpegSize(std::FILE* f, int& w, int& h) {
    unsigned char buf[8];
    if (std::fread(buf, 1, 2, f) != 2 || buf[0] != 0xFF || buf[1] != 0xD8) return false;
    // Bounds the number of markers looked at, so a damaged file cannot keep the loop busy for
    // long.
    for (int guard = 0; guard < 4096; ++guard) {
        // Skips to the next 0xFF and over any further 0xFF fill bytes; the byte after them is the
        // marker code.
        int c = std::fgetc(f);
        while (c != EOF && c != 0xFF) c = std::fgetc(f);
        while (c == 0xFF) c = std::fgetc(f);
        if (c == EOF) return false;
        int marker = c;
        // These markers stand alone, with no length field to read or segment to skip.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        // End of image or start of scan: compressed data follows, and a frame header would have
        // come before it.
        if (marker == 0xD9 || marker == 0xDA) return false;
        if (std::fread(buf, 1, 2, f) != 2) return false;
        // The length counts its own two bytes. A segment of length 16 therefore leaves 14 to skip,
        // and a value below 2 would move the file position backwards.
        long len = long(be16(buf));
        if (len < 2) return false;
        // 0xC4, 0xC8 and 0xCC lie in the start-of-frame range but mark Huffman tables, a reserved
        // extension and arithmetic coding conditions.
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // One byte of sample precision, then height before width: 08 0B D0 0F C0 gives h =
            // 3024 and w = 4032.
            if (std::fread(buf, 1, 5, f) != 5) return false;
            h = int(be16(buf + 1));
            w = int(be16(buf + 3));
            return w > 0 && h > 0;
        }
        if (std::fseek(f, len - 2, SEEK_CUR) != 0) return false;
    }
    return false;
}

bool pngSize(std::FILE* f, int& w, int& h) {
    // Signature (8 bytes), chunk length (4), chunk type (4), width (4) and height (4): IHDR must
    // be the first chunk, so the size sits at fixed offsets.
    unsigned char buf[24];
    if (std::fread(buf, 1, 24, f) != 24) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(buf, sig, 8) != 0 || std::memcmp(buf + 12, "IHDR", 4) != 0) return false;
    // The format allows up to 2^31 - 1 a side; anything else is damage.
    std::uint32_t pw = be32(buf + 16), ph = be32(buf + 20);
    if (pw == 0 || ph == 0 || pw > 0x7FFFFFFFu || ph > 0x7FFFFFFFu) return false;
    w = int(pw);
    h = int(ph);
    return true;
}

bool gifSize(std::FILE* f, int& w, int& h) {
    unsigned char buf[10];
    if (std::fread(buf, 1, 10, f) != 10 || std::memcmp(buf, "GIF8", 4) != 0) return false;
    // GIF stores its sizes low byte first, unlike JPEG and PNG: 40 01 is 320.
    w = buf[6] | (buf[7] << 8);
    h = buf[8] | (buf[9] << 8);
    return w > 0 && h > 0;
}

FormatContextPtr openFormat(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    // Wrapped only after a successful open, because avformat_open_input frees the context itself
    // when it fails.
    FormatContextPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return nullptr;
    return ctx;
}

int firstVideoStream(AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        // Cover art is also listed as a video stream; taking it would report the size of the
        // artwork.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// Clockwise rotation of a stream's display matrix (or its legacy "rotate" tag).
int streamRotation(const AVStream* s) {
    if (const std::uint8_t* m = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        double ccw = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(m));
        if (!std::isnan(ccw)) {
            // libav gives the angle counter-clockwise, hence the minus. An angle of 90 becomes
            // -90, then 270; one of 10 becomes 350, and the rounding below turns it into 360 and
            // so 0.
            int cw = int(std::lround(-ccw)) % 360;
            if (cw < 0) cw += 360;
            return (cw + 45) / 90 * 90 % 360;
        }
    }
    if (const AVDictionaryEntry* t = av_dict_get(s->metadata, "rotate", nullptr, 0)) {
        int r = std::atoi(t->value) % 360;
        if (r < 0) r += 360;
        return (r + 45) / 90 * 90 % 360;
    }
    return 0;
}

std::string tag(AVDictionary* d, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

bool digits(const std::string& s, size_t pos, size_t n, int& out) {
    // Checked before any access, so callers may pass positions beyond the end of a short text. On
    // failure `out` may hold part of a number.
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "+HH:MM", "+HHMM", "Z" or "-HH"; seconds east of UTC.
bool parseOffset(const std::string& s, size_t pos, long& seconds) {
    if (pos >= s.size()) return false;
    if (s[pos] == 'Z' || s[pos] == 'z') { seconds = 0; return true; }
    if (s[pos] != '+' && s[pos] != '-') return false;
    int hh = 0, mm = 0;
    if (!digits(s, pos + 1, 2, hh)) return false;
    size_t p = pos + 3;
    if (p < s.size() && s[p] == ':') ++p;
    // Minutes may be left out, but once something follows the hours it must start with two digits.
    // "-0530" gives hh = 5 and mm = 30, so -19800 seconds.
    if (p < s.size() && !digits(s, p, 2, mm)) return false;
    if (hh > 14 || mm > 59) return false;
    seconds = (hh * 3600L + mm * 60L) * (s[pos] == '-' ? -1 : 1);
    return true;
}

bool fieldsValid(const std::tm& t) {
    // tm_year counts from 1900, so 1900 and earlier are refused. Second 60 is let through for leap
    // seconds.
    return t.tm_year > 0 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 1 && t.tm_mday <= 31 &&
           t.tm_hour < 24 && t.tm_min < 60 && t.tm_sec <= 60;
}

bool readsThroughDemuxer(const std::string& path) {
    auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "bmp" || ext == "tif" || ext == "tiff" || ext == "webp";
}

} // namespace

std::optional<double> parseExifDateTime(const std::string& text, const std::string& offset) {
    std::tm t{};
    int y, mo, d, h, mi, s;
    // Separators are not compared here, only digit positions, so dates written with dashes are
    // read as well.
    if (text.size() < 19 || !digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) ||
        !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    if (y == 0 || !fieldsValid(t)) return std::nullopt;  // "0000:00:00 00:00:00" marks an unset date
    long off = 0;
    // "2024:05:01 14:03:59" with "+02:00" subtracts 7200 and yields 12:03:59 UTC. An offset that
    // cannot be parsed is treated like a missing one, and the time is taken as local.
    if (!offset.empty() && parseOffset(offset, 0, off)) return double(timegm(&t) - off);
    // Lets mktime decide whether daylight saving applied on that date; a fixed 0 would put summer
    // times an hour off in zones that have it.
    t.tm_isdst = -1;
    std::time_t local = std::mktime(&t);
    if (local == std::time_t(-1)) return std::nullopt;
    return double(local);
}

std::optional<double> parseIsoDateTime(const std::string& text) {
    std::tm t{};
    int y, mo, d, h, mi, s;
    if (text.size() < 19 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    if (y == 0 || !fieldsValid(t)) return std::nullopt;
    size_t p = 19;
    double frac = 0;
    if (p < text.size() && text[p] == '.') {
        // Each digit weighs a tenth of the one before: ".25" adds 0.2 and 0.05.
        double scale = 0.1;
        for (++p; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p, scale /= 10)
            frac += (text[p] - '0') * scale;
    }
    long off = 0;
    // Anything left after the seconds must begin with a valid zone, or the whole text is refused;
    // with nothing left, off stays 0 and the time counts as UTC.
    if (p < text.size() && !parseOffset(text, p, off)) return std::nullopt;
    return double(timegm(&t) - off) + frac;
}

MediaFileInfo readImageInfo(const std::string& path) {
    MediaFileInfo info;
    if (ExifDataPtr data{exif_data_new_from_file(path.c_str())}) {
        info.orientation = exifOrientation(data.get());
        info.creationDate = parseExifDateTime(exifText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL),
                                              exifText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL));
    }
    int w = 0, h = 0;
    bool known = false;
    // A parser that gives up may have written part of a size: start again each time.
    if (FilePtr f{std::fopen(path.c_str(), "rb")}) {
        known = jpegSize(f.get(), w, h);
        if (!known) { w = h = 0; std::rewind(f.get()); known = pngSize(f.get(), w, h); }
        if (!known) { w = h = 0; std::rewind(f.get()); known = gifSize(f.get(), w, h); }
        if (!known) w = h = 0;
    }
    if (!known && readsThroughDemuxer(path)) {
        // Other still formats (BMP, TIFF, WebP) through the image demuxers.
        if (FormatContextPtr ctx = openFormat(path)) {
            // The image demuxers present a still as a video stream.
            int v = firstVideoStream(ctx.get());
            if (v >= 0) {
                w = ctx->streams[v]->codecpar->width;
                h = ctx->streams[v]->codecpar->height;
            }
        }
    }
    if (info.orientation >= 5) std::swap(w, h);  // 5..8 turn the picture by a quarter
    info.width = w;
    info.height = h;
    return info;
}

MediaFileInfo readVideoInfo(const std::string& path) {
    MediaFileInfo info;
    FormatContextPtr ctx = openFormat(path);
    if (!ctx) return info;
    // An unknown duration is a negative marker value in libav, so the test for > 0 rejects it too.
    if (ctx->duration > 0) info.duration = double(ctx->duration) / AV_TIME_BASE;
    int v = firstVideoStream(ctx.get());
    if (v >= 0) {
        const AVStream* s = ctx->streams[v];
        info.rotation = streamRotation(s);
        info.width = s->codecpar->width;
        info.height = s->codecpar->height;
        if (info.rotation == 90 || info.rotation == 270) std::swap(info.width, info.height);
        // Stream durations count in the stream's own time base: 900000 ticks of 1/90000 are 10
        // seconds.
        if (info.duration <= 0 && s->duration > 0) info.duration = double(s->duration) * av_q2d(s->time_base);
    }
    // The camera's own local date (with its zone) is better than the muxer's UTC stamp.
    std::string when = tag(ctx->metadata, "com.apple.quicktime.creationdate");
    if (!when.empty()) info.creationDate = parseIsoDateTime(when);
    // Also reached when the camera's tag exists but is malformed, so a bad tag does not hide a
    // usable container or stream stamp.
    if (!info.creationDate) {
        when = tag(ctx->metadata, "creation_time");
        if (when.empty() && v >= 0) when = tag(ctx->streams[v]->metadata, "creation_time");
        if (!when.empty()) info.creationDate = parseIsoDateTime(when);
    }
    return info;
}

} // namespace lv::photo
