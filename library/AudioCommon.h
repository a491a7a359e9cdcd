#pragma once
// ID3v2 tags of MP3 files, written with id3lib: title (TIT2), album (TALB),
// artist (TPE1) as UTF-16 text, and a front cover (APIC, JPEG at quality
// 0.8, scaled to fit 512 x 512). Used by the MP3 conversion, the recorder and
// the browser's downloads. Callable from any thread, one call per file at a
// time.
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"

namespace lv {

class AudioCommon {
public:
    // Adds the given frames to the file's ID3v2 tag (frames already there
    // stay) and writes the file with the ID3v2 tag only. A missing value
    // writes no frame. A file that cannot be read and written, or is no MP3,
    // is left as it is.
    static void writeMP3TagsTo(const std::string& path, const std::optional<std::string>& title,
                               const std::optional<std::string>& album, const std::optional<std::string>& artist,
                               const UIImage& art);
};

} // namespace lv
