#pragma once
// Large generated JPEG photos for the photo benchmarks: smooth colour fields
// with some detail, each photo a little different.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"

namespace benchsupport {

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes `photos` JPEGs of width x height into `dir`, photo i under the
// name `nameOf(i)`; false when one could not be made.
inline bool writeGeneratedPhotos(const std::string& dir, int photos, int width, int height,
                                 const std::function<std::string(int)>& nameOf) {
    auto bitmap = lv::Bitmap::create(width, height);
    if (!bitmap) return false;
    for (int i = 0; i < photos; ++i) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap->setPixel(x, y, lv::RGBA{std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height),
                                                std::uint8_t((x ^ y ^ (i * 37)) & 0xFF), 255});
        bitmap->setOpaque(true);
        auto jpeg = lv::encodeJPEG(*bitmap, 90);
        if (!jpeg) return false;
        std::ofstream(dir + "/" + nameOf(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    return true;
}

} // namespace benchsupport
