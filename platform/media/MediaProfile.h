#pragma once
// The DLNA profile name of a media file, told from the streams it holds
// (codec, codec profile, picture size), not from its name. Each file is read
// once: the answer is kept by path, size and modification time, so browsing a
// folder again costs a stat per file. Callable from any thread.
#include <string>

namespace lv {

class MediaProfile {
public:
    // The profile of an MP4 file ("AVC_MP4_MP_SD_AAC_MULT5",
    // "MPEG4_P2_MP4_SP_AAC" ...), or empty when the file cannot be read or
    // holds nothing a named profile covers.
    static std::string dlnaProfileOfMP4(const std::string& file);
};

} // namespace lv
