#pragma once
// JPEG (libjpeg-turbo, EXIF orientation via libexif) and PNG (libpng) in and
// out of memory. Decoders refuse images above Bitmap's limits; nothing throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace lv {

enum class ImageFormat { Unknown, JPEG, PNG };

ImageFormat sniffImageFormat(const std::uint8_t* data, std::size_t size);

struct DecodedImage {
    Bitmap bitmap;
    int exifOrientation = 1;  // 1...8 as stored, 1 when absent
    // The stored image's size before any decode-time scaling (unrotated).
    int fullWidth = 0;
    int fullHeight = 0;
};

std::optional<DecodedImage> decodeJPEG(const std::uint8_t* data, std::size_t size);
std::optional<DecodedImage> decodePNG(const std::uint8_t* data, std::size_t size);
std::optional<DecodedImage> decodeImage(const std::uint8_t* data, std::size_t size);

// For thumbnails: a JPEG is decoded at the smallest 1/8...8/8 scale whose
// result still covers minWidth x minHeight as shown (EXIF orientation taken
// into account), so a large photo never needs its full size in memory. The
// bitmap is left as stored; fullWidth/fullHeight keep the unscaled size.
// Other formats decode at full size. Non-positive minimums mean full size.
std::optional<DecodedImage> decodeJPEGAtLeast(const std::uint8_t* data, std::size_t size, int minWidth,
                                              int minHeight);
std::optional<DecodedImage> decodeImageAtLeast(const std::uint8_t* data, std::size_t size, int minWidth,
                                               int minHeight);

// quality 0...100 as libjpeg reads it. The alpha channel is dropped.
std::optional<std::vector<std::uint8_t>> encodeJPEG(const Bitmap& bitmap, int quality);
std::optional<std::vector<std::uint8_t>> encodePNG(const Bitmap& bitmap);

// The orientation tag of an EXIF block ("Exif\0\0" followed by TIFF data, as in
// a JPEG APP1 segment); 1 when absent or unreadable.
int readExifOrientation(const std::uint8_t* data, std::size_t size);

} // namespace lv
