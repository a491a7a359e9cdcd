#include "platform/media/AVAsset.h"

#include <algorithm>
#include <cmath>

#include "platform/media/LibavHandles.h"

extern "C" {
#include <libavutil/display.h>
}

namespace lv {
namespace {

// The display matrix holds the transform row by row, 16.16 fixed point for
// the linear part and the translation, as QuickTime stores it.
// The linear part moved so that the turned frame starts at (0, 0), as a
// preferred transform does; FFmpeg keeps no translation of its own.
CGAffineTransform placed(CGAffineTransform t, double w, double h) {
    t.tx = t.ty = 0;
    double minX = 0, minY = 0;
    for (CGPoint p : {CGPoint{w, 0}, CGPoint{0, h}, CGPoint{w, h}}) {
        CGPoint q = t.apply(p);
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
    }
    t.tx = -minX;
    t.ty = -minY;
    return t;
}

// The display matrix holds the transform row by row, 16.16 fixed point for
// the linear part, as QuickTime stores it.
CGAffineTransform transformOf(const AVStream* st) {
    const double w = st->codecpar->width, h = st->codecpar->height;
    std::size_t size = 0;
    const std::uint8_t* raw = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (raw && size >= 9 * sizeof(std::int32_t)) {
        const auto* m = reinterpret_cast<const std::int32_t*>(raw);
        return placed({m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0, 0, 0}, w, h);
    }
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "rotate", nullptr, 0)) {
        int quarter = (((std::atoi(e->value) % 360) + 360) % 360 + 45) / 90 % 4;
        // The old tag names a clockwise turn, as the photo library reads it.
        static const CGAffineTransform kTurns[] = {{1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0},
                                                   {0, -1, 1, 0, 0, 0}};
        return placed(kTurns[quarter], w, h);
    }
    return {};
}

const char* mediaTypeOf(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return AVMediaTypeVideo;
    case AVMEDIA_TYPE_AUDIO: return AVMediaTypeAudio;
    case AVMEDIA_TYPE_SUBTITLE: return "sbtl";
    default: return "meta";
    }
}

CMTime timeOf(std::int64_t value, AVRational tb) {
    if (value == AV_NOPTS_VALUE || value < 0 || tb.den <= 0) return kCMTimeZero;
    // Whole microseconds are plenty and keep the timescale in 32 bits.
    return CMTimeMake(av_rescale_q(value, tb, AVRational{1, 1000000}), 1000000);
}

} // namespace

int evenDimension(double size) {
    if (!(size > 0) || !std::isfinite(size)) return 2;
    long even = std::lround(size / 2.0) * 2;
    return int(std::clamp(even, 2L, 16384L));
}

AVAsset AVAsset::assetWithURL(const std::string& path) {
    AVAsset asset;
    asset.path_ = path;
    av::InputFile in;
    if (in.open(path) < 0) return asset;
    asset.readable_ = true;
    if (in->duration > 0) asset.duration_ = timeOf(in->duration, AV_TIME_BASE_Q);
    std::int32_t id = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        AVAssetTrack t;
        t.trackID = ++id;
        t.mediaType = mediaTypeOf(st->codecpar->codec_type);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            t.naturalSize = {double(st->codecpar->width), double(st->codecpar->height)};
            t.preferredTransform = transformOf(st);
            AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) t.nominalFrameRate = av_q2d(rate);
        }
        t.estimatedDataRate = double(st->codecpar->bit_rate);
        std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        t.timeRange.start = timeOf(start, st->time_base);
        t.timeRange.duration = st->duration > 0 ? timeOf(st->duration, st->time_base) : asset.duration_;
        asset.tracks_.push_back(std::move(t));
    }
    return asset;
}

std::vector<AVAssetTrack> AVAsset::tracksWithMediaType(const std::string& type) const {
    std::vector<AVAssetTrack> out;
    for (const auto& t : tracks_)
        if (t.mediaType == type) out.push_back(t);
    return out;
}

} // namespace lv
