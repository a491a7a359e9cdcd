/*
 * Takes a video's first picture and, when asked, turns it upright. The decoded frame is returned
 * as is unless the transform is on and the file names a rotation; only then are its pixels copied
 * into a new bitmap.
 */
#include "platform/media/AVAssetImageGenerator.h"

#include "platform/media/PhotoFrameDecoder.h"
#include "platform/media/PhotoMetadata.h"

namespace lv {

int AVAssetImageGenerator::preferredRotation(const std::string& path) {
    // The photo library reads the same display rotation of its videos.
    return photo::readVideoInfo(path).rotation;
}

std::optional<Bitmap> AVAssetImageGenerator::rotated(const Bitmap& src, int degrees) {
    // Brings the angle into 0 to 359: -90 becomes 270 and 450 becomes 90. Only multiples of 90 are
    // expected; the last branch below takes everything but 90 and 180.
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees == 0) return src.copy();
    const int w = src.width(), h = src.height();
    const bool transposed = degrees != 180;
    auto out = Bitmap::create(transposed ? h : w, transposed ? w : h);
    if (!out) return std::nullopt;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = src.row(y);
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            // Clockwise: in a 3x2 picture, pixel (0,0) lands at (1,0), the top right of the 2x3
            // result.
            if (degrees == 90) {
                dx = h - 1 - y;
                dy = x;
            } else if (degrees == 180) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else {
                dx = y;
                dy = w - 1 - x;
            }
            out->row(dy)[dx] = row[x];
        }
    }
    out->setOpaque(src.isOpaque());
    return out;
}

std::optional<Bitmap> AVAssetImageGenerator::copyCGImageAtTimeZero() const {
    std::optional<Bitmap> frame = photo::decodeFirstFrame(path_);
    if (!frame || !appliesPreferredTrackTransform_) return frame;
    int degrees = preferredRotation(path_);
    if (degrees == 0) return frame;
    return rotated(*frame, degrees);
}

} // namespace lv
