#include "library/AudioCommon.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// An MP3 as far as its first bytes tell: an ID3v2 tag or an MPEG audio frame sync.
bool looksLikeMp3(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[3] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
    return n >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0;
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
    ID3_Tag tag;
    tag.Link(path.c_str(), ID3TT_ALL);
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
    tag.SetPadding(false);
    tag.SetUnsync(false);
    tag.Update(ID3TT_ID3V2);
}

} // namespace lv
