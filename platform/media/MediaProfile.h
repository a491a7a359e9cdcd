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
    // The profile of a JPEG picture of that pixel size: "JPEG_SM" up to
    // 640x480, "JPEG_MED" up to 1024x768, "JPEG_LRG" up to 4096x4096 (either
    // way round), empty for larger pictures or an unknown size.
    static std::string dlnaProfileOfJPEG(int width, int height);
};

} // namespace lv
