#pragma once
// Pictures the image codecs of platform/graphics do not read: the first frame
// of a video, and stills in formats other than JPEG and PNG (GIF, BMP, TIFF,
// WebP), decoded with libavcodec into straight pixels. Callable from any thread.
#include <optional>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace lv::photo {

// The first picture of the file's first video stream, as stored (not turned).
// Nullopt when the file has none or cannot be decoded.
std::optional<Bitmap> decodeFirstFrame(const std::string& path);

} // namespace lv::photo
