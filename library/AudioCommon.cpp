#include "library/AudioCommon.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <id3/tag.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"
#include "shell/ImageEffects.h"

namespace lv {
namespace {

constexpr const char* kTag = "AudioCommon";
constexpr double kMaxArtSide = 512;

// UTF-16 code units of valid UTF-8 text, NUL-terminated, each unit laid out
// big-endian in memory. id3lib 3.8.3 writes a byte-order mark of FE FF and
// then the units' bytes as they lie in memory, so on a little-endian machine
// native units would come out byte-swapped for every reader.
std::vector<unicode_t> utf16ForId3(const std::string& text) {
    const std::string s = validUtf8(text);
    std::vector<unicode_t> units;
    auto push = [&](std::uint16_t u) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u & 0xff)};
        unicode_t laid;
        std::memcpy(&laid, bytes, 2);
        units.push_back(laid);
    };
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8Length(s, i);
        if (n == 0) n = 1;  // cannot happen after validUtf8
        std::uint32_t cp = static_cast<unsigned char>(s[i]);
        if (n > 1) {
            cp &= 0xff >> (n + 1);
            for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            push(std::uint16_t(0xd800 + (cp >> 10)));
            push(std::uint16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            push(std::uint16_t(cp));
        }
    }
    units.push_back(0);
    return units;
}

// The file's first four bytes (fewer when it is shorter; none when it cannot be read).
std::string fileHead(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    char head[4] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return std::string(head, n);
}

// An MP3 as far as its first bytes tell: an ID3v2 tag or an MPEG audio frame sync.
bool looksLikeMp3(const std::string& path) {
    const std::string head = fileHead(path);
    if (head.compare(0, 3, "ID3") == 0) return true;
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xff && (head[1] & 0xe0) == 0xe0;
}

void addText(ID3_Tag& tag, ID3_Frame& frame, ID3_FrameID id, const std::optional<std::string>& text) {
    if (!text) return;
    frame.SetID(id);
    frame.GetField(ID3FN_TEXTENC)->Set(ID3TE_UTF16);
    ID3_Field* field = frame.GetField(ID3FN_TEXT);
    field->SetEncoding(ID3TE_UTF16);
    std::vector<unicode_t> units = utf16ForId3(*text);
    field->Set(units.data());
    tag.AddFrame(frame);
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

std::uint32_t syncsafe(const unsigned char* p) {
    return (std::uint32_t(p[0] & 0x7f) << 21) | (std::uint32_t(p[1] & 0x7f) << 14) | (std::uint32_t(p[2] & 0x7f) << 7) |
           std::uint32_t(p[3] & 0x7f);
}

void putSyncsafe(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift : {21, 14, 7, 0}) out.push_back(static_cast<unsigned char>((v >> shift) & 0x7f));
}

// One ID3v2.4 frame: its ID, a syncsafe size, no flags, the body.
void putFrame24(std::vector<unsigned char>& out, const char* id, const std::vector<unsigned char>& body) {
    out.insert(out.end(), id, id + 4);
    putSyncsafe(out, std::uint32_t(body.size()));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
}

// A text frame's body: UTF-16 with a byte-order mark (encoding 1), big-endian units.
std::vector<unsigned char> textBody24(const std::string& text) {
    std::vector<unsigned char> body{1, 0xfe, 0xff};
    for (unicode_t laid : utf16ForId3(text)) {
        const auto* b = reinterpret_cast<const unsigned char*>(&laid);
        body.push_back(b[0]);
        body.push_back(b[1]);
    }
    return body;
}

// id3lib 3.8.3 reads no ID3v2.4 tag: writing through it would drop every
// frame of such a file. An ID3v2.4 tag is therefore kept as it is, frame
// for frame, with the new frames put in front of the old ones (so that
// readers taking the first frame of an ID see the new value) and the same
// settings as the id3lib path: no padding, no unsynchronisation. False
// when the tag cannot be read (the file is then left alone).
bool writeV24(const std::string& path, const std::vector<std::pair<const char*, std::string>>& texts,
              const std::vector<std::uint8_t>& jpeg) {
    std::vector<unsigned char> file = readAll(path);
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0 || file[3] != 4) return false;
    const unsigned char flags = file[5];
    const std::size_t tagEnd = 10 + syncsafe(&file[6]) + ((flags & 0x10) ? 10 : 0);
    if (tagEnd > file.size()) return false;
    std::size_t at = 10;
    if (flags & 0x40) {  // extended header: its size counts itself
        if (at + 4 > tagEnd) return false;
        at += syncsafe(&file[at]);
    }
    const std::size_t framesEnd = 10 + syncsafe(&file[6]);
    std::vector<unsigned char> frames;
    for (const auto& [id, text] : texts) putFrame24(frames, id, textBody24(text));
    if (!jpeg.empty()) {
        std::vector<unsigned char> body{0};
        const char mime[] = "image/jpeg";
        body.insert(body.end(), mime, mime + sizeof mime);  // with its NUL
        body.push_back(3);                                    // front cover
        body.push_back(0);                                    // empty description
        body.insert(body.end(), jpeg.begin(), jpeg.end());
        putFrame24(frames, "APIC", body);
    }
    // The old frames, as they were (padding dropped).
    while (at + 10 <= framesEnd && file[at] != 0) {
        std::size_t size = syncsafe(&file[at + 4]);
        if (at + 10 + size > framesEnd) return false;
        frames.insert(frames.end(), file.begin() + long(at), file.begin() + long(at + 10 + size));
        at += 10 + size;
    }
    std::vector<unsigned char> out{'I', 'D', '3', 4, 0, 0};
    putSyncsafe(out, std::uint32_t(frames.size()));
    out.insert(out.end(), frames.begin(), frames.end());
    out.insert(out.end(), file.begin() + long(tagEnd), file.end());
    std::string temp = path + ".tagging";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool hasV24Tag(const std::string& path) { return fileHead(path) == std::string("ID3\x04", 4); }

} // namespace

void AudioCommon::writeMP3TagsTo(const std::string& path, const std::optional<std::string>& title,
                                 const std::optional<std::string>& album, const std::optional<std::string>& artist,
                                 const UIImage& art) {
    if (::access(path.c_str(), R_OK | W_OK) != 0 || !looksLikeMp3(path)) {
        Log::warning(kTag, "cannot tag %s", path.c_str());
        return;
    }
    std::vector<std::uint8_t> jpeg;
    if (art) {
        UIImage picture = art;
        CGSize size = art.size();
        if (size.width > kMaxArtSide || size.height > kMaxArtSide)
            picture = ImageEffects::resizedImageWithContentMode(art, UIViewContentMode::ScaleAspectFit,
                                                                {kMaxArtSide, kMaxArtSide}, CGInterpolationQuality::Default);
        if (auto bytes = picture ? UIImageJPEGRepresentation(picture, 0.8) : std::nullopt) jpeg = std::move(*bytes);
    }
    if (hasV24Tag(path)) {
        std::vector<std::pair<const char*, std::string>> texts;
        if (title) texts.emplace_back("TIT2", *title);
        if (album) texts.emplace_back("TALB", *album);
        if (artist) texts.emplace_back("TPE1", *artist);
        if (!writeV24(path, texts, jpeg)) Log::warning(kTag, "cannot tag %s", path.c_str());
        return;
    }
    ID3_Tag tag;
    tag.Link(path.c_str(), ID3TT_ALL);
    // The frames already in the file go after the new ones, so that readers
    // taking the first frame of an ID see the new value; none is dropped.
    std::vector<ID3_Frame*> existing;
    {
        std::unique_ptr<ID3_Tag::Iterator> it(tag.CreateIterator());
        while (ID3_Frame* f = it->GetNext()) existing.push_back(f);
    }
    for (ID3_Frame* f : existing) tag.RemoveFrame(f);
    ID3_Frame frame;
    addText(tag, frame, ID3FID_TITLE, title);
    addText(tag, frame, ID3FID_ALBUM, album);
    addText(tag, frame, ID3FID_LEADARTIST, artist);
    if (!jpeg.empty()) {
        frame.SetID(ID3FID_PICTURE);
        frame.GetField(ID3FN_DATA)->Set(jpeg.data(), jpeg.size());
        frame.GetField(ID3FN_MIMETYPE)->Set("image/jpeg");
        frame.GetField(ID3FN_PICTURETYPE)->Set(3);
        tag.AddFrame(frame);
    }
    for (ID3_Frame* f : existing) tag.AttachFrame(f);
    tag.SetPadding(false);
    tag.SetUnsync(false);
    tag.Update(ID3TT_ID3V2);
}

} // namespace lv
