/*
 * Reads tags and cover pictures through TagLib and finds the pixel size of an image from its
 * header bytes. TagLib::FileRef picks the file class; collectPictures tests for that class and
 * hands the format's pictures to a helper, and each helper ends in add, which copies the bytes
 * out. The copy matters because the pictures belong to the open file, which is gone when read or
 * pictures returns. imagePixelSize is independent of TagLib and works on the given bytes alone.
 */
#include "platform/media/MusicTags.h"

#include <cstdlib>
#include <cstring>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace lv {
namespace {

// The argument true selects UTF-8; false would give Latin-1.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

// A property can hold several values; with two composers only the first is returned. A missing key
// gives an empty string.
std::string firstValue(const TagLib::PropertyMap& props, const char* key) {
    auto it = props.find(key);
    if (it == props.end() || it->second.isEmpty()) return {};
    return utf8(it->second.front());
}

// "3/12" and "3" both give 3.
int leadingNumber(const std::string& s) { return s.empty() ? 0 : std::atoi(s.c_str()); }

// Tells the type from the leading signature bytes, checking the length before each comparison.
// Unrecognized data gives an empty string.
std::string sniffMime(const std::vector<std::uint8_t>& d) {
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "image/jpeg";
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    if (d.size() >= 3 && std::memcmp(d.data(), "GIF", 3) == 0) return "image/gif";
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return "image/bmp";
    return {};
}

// Skips empty pictures, so callers that want only one check that out has grown rather than count
// frames.
void add(std::vector<AudioPicture>& out, const TagLib::ByteVector& bytes, const std::string& mime, int type) {
    if (bytes.isEmpty()) return;
    AudioPicture p;
    p.data.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
    p.mimeType = mime.empty() ? sniffMime(p.data) : mime;
    p.pictureType = type;
    out.push_back(std::move(p));
}

void fromID3v2(TagLib::ID3v2::Tag* tag, std::vector<AudioPicture>& out, bool firstOnly) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        // TagLib may represent a frame it could not parse as another class, hence the checked
        // cast.
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!pic) continue;
        add(out, pic->picture(), utf8(pic->mimeType()), int(pic->type()));
        if (firstOnly && !out.empty()) return;
    }
}

void fromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<AudioPicture>& out,
                      bool firstOnly) {
    for (TagLib::FLAC::Picture* pic : list) {
        add(out, pic->data(), utf8(pic->mimeType()), int(pic->type()));
        if (firstOnly && !out.empty()) return;
    }
}

void collectPictures(TagLib::File* file, std::vector<AudioPicture>& out, bool firstOnly);

} // namespace

// A file without a tag still gives a result, with the text fields empty and the numbers 0.
std::optional<AudioTags> MusicTags::read(const std::string& path, bool withDuration, AudioPicture* firstPicture) {
    TagLib::FileRef ref(path.c_str(), withDuration, TagLib::AudioProperties::Average);
    if (ref.isNull()) return std::nullopt;
    AudioTags t;
    if (TagLib::Tag* tag = ref.tag()) {
        t.title = utf8(tag->title());
        t.artist = utf8(tag->artist());
        t.album = utf8(tag->album());
        t.genre = utf8(tag->genre());
        TagLib::PropertyMap props = ref.file()->properties();
        t.albumArtist = firstValue(props, "ALBUMARTIST");
        t.composer = firstValue(props, "COMPOSER");
        t.releaseDate = firstValue(props, "DATE");
        // The year is only a fallback, as it would lose the month and day of a date such as
        // 2019-05-17; a year of 0 means none.
        if (t.releaseDate.empty() && tag->year() > 0) t.releaseDate = std::to_string(tag->year());
        t.trackNumber = leadingNumber(firstValue(props, "TRACKNUMBER"));
        // Covers a missing or non-numeric property, both of which give 0 above.
        if (t.trackNumber == 0) t.trackNumber = int(tag->track());
        t.discNumber = leadingNumber(firstValue(props, "DISCNUMBER"));
    }
    if (withDuration && ref.audioProperties()) {
        // Dividing by 1000.0 keeps the fraction: 215500 ms becomes 215.5 s.
        t.duration = ref.audioProperties()->lengthInMilliseconds() / 1000.0;
        t.hasAudio = ref.audioProperties()->sampleRate() > 0;
    }
    if (firstPicture) {
        // The assignment below runs even when nothing was found, so a picture left in the caller's
        // object from before is cleared.
        std::vector<AudioPicture> pics;
        collectPictures(ref.file(), pics, true);
        *firstPicture = pics.empty() ? AudioPicture{} : std::move(pics.front());
    }
    return t;
}

std::vector<AudioPicture> MusicTags::pictures(const std::string& path, bool firstOnly) {
    std::vector<AudioPicture> out;
    // The false skips the audio properties, which pictures do not need.
    TagLib::FileRef ref(path.c_str(), false);
    if (!ref.isNull()) collectPictures(ref.file(), out, firstOnly);
    return out;
}

namespace {

// Appends the pictures of the formats listed here; a file of another class adds nothing.
void collectPictures(TagLib::File* file, std::vector<AudioPicture>& out, bool firstOnly) {
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        fromID3v2(f->ID3v2Tag(), out, firstOnly);
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (f->tag() && f->tag()->contains("covr")) {
            for (const TagLib::MP4::CoverArt& art : f->tag()->item("covr").toCoverArtList()) {
                // An unlisted format leaves the type empty, and add then works it out from the
                // data.
                std::string mime = art.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                                   : art.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                   : art.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                                   : art.format() == TagLib::MP4::CoverArt::BMP  ? "image/bmp"
                                                                                 : "";
                // MP4 covers carry no picture type, so they count as 3, the front cover.
                add(out, art.data(), mime, 3);
                if (firstOnly && !out.empty()) break;
            }
        }
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        fromFlacPictures(f->pictureList(), out, firstOnly);
        // An ID3v2 tag in a FLAC file is consulted only when the native picture blocks gave
        // nothing.
        if (out.empty() && f->hasID3v2Tag()) fromID3v2(f->ID3v2Tag(), out, firstOnly);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (f->tag()) fromFlacPictures(f->tag()->pictureList(), out, firstOnly);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        if (f->tag()) fromFlacPictures(f->tag()->pictureList(), out, firstOnly);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        fromID3v2(f->tag(), out, firstOnly);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (f->hasID3v2Tag()) fromID3v2(f->ID3v2Tag(), out, firstOnly);
    }
}

} // namespace

// Each branch checks n before reading the fields it needs. Width and height may have been written
// even when the result is false, so callers must go by the result.
bool imagePixelSize(const std::uint8_t* d, std::size_t n, int& width, int& height) {
    auto be16 = [&](std::size_t i) { return int(d[i]) << 8 | int(d[i + 1]); };
    auto be32 = [&](std::size_t i) { return std::uint32_t(be16(i)) << 16 | std::uint32_t(be16(i + 2)); };
    // 24 bytes cover the signature (8), the chunk length and name (4 each), and the width and
    // height (4 each).
    if (n >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
        // A value with the top bit set turns negative as an int and is refused by the check below.
        width = int(be32(16));
        height = int(be32(20));
        return width > 0 && height > 0;
    }
    if (n >= 10 && std::memcmp(d, "GIF", 3) == 0) {
        // GIF sizes are little-endian: the bytes 0x40 0x01 give 320.
        width = d[6] | d[7] << 8;
        height = d[8] | d[9] << 8;
        return width > 0 && height > 0;
    }
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
        auto le32 = [&](std::size_t i) { return std::int32_t(d[i] | d[i + 1] << 8 | d[i + 2] << 16 | std::uint32_t(d[i + 3]) << 24); };
        width = le32(18);
        // A negative BMP height marks rows stored from the top down; its magnitude is the size.
        height = std::abs(le32(22));
        return width > 0 && height > 0;
    }
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        // Walks the JPEG segments from just after the start marker until a frame header, which
        // holds the size.
        std::size_t i = 2;
        while (i + 4 <= n) {
            if (d[i] != 0xFF) return false;
            std::uint8_t marker = d[i + 1];
            // Extra 0xFF bytes may pad the space before a marker, so this moves on by one.
            if (marker == 0xFF) { ++i; continue; }
            // These markers stand alone, with no length field to read.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { i += 2; continue; }
            std::size_t len = std::size_t(be16(i + 2));
            // C0 to CF are frame headers except C4, C8 and CC, which are Huffman tables, a
            // reserved code and arithmetic coding settings.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                if (i + 9 > n) return false;
                height = be16(i + 5);
                width = be16(i + 7);
                return width > 0 && height > 0;
            }
            // After the end marker or the start of scan data no frame header can be expected. A
            // length below 2 is invalid, since the length counts its own two bytes.
            if (marker == 0xD9 || marker == 0xDA || len < 2) return false;
            // The 2 covers the marker: a segment at 2 with length 16 is followed by one at 20.
            i += 2 + len;
        }
    }
    return false;
}

} // namespace lv
