#include "platform/media/AVAssetImageGenerator.h"

#include <cmath>
#include <memory>

#include "platform/media/PhotoFrameDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace lv {

namespace {

struct FormatClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

} // namespace

int AVAssetImageGenerator::preferredRotation(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return 0;
    std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return 0;
    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(fmt->streams[index], AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    // The matrix states the counter-clockwise angle; we turn the other way to undo it.
    double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(ccw)) return 0;
    long quarter = std::lround(-ccw / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

std::optional<Bitmap> AVAssetImageGenerator::rotated(const Bitmap& src, int degrees) {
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
