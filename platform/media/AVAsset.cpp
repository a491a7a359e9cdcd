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
CGAffineTransform transformOf(const AVStream* st) {
    std::size_t size = 0;
    const std::uint8_t* raw = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (raw && size >= 9 * sizeof(std::int32_t)) {
        const auto* m = reinterpret_cast<const std::int32_t*>(raw);
        CGAffineTransform t{m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0, m[6] / 65536.0,
                            m[7] / 65536.0};
        // Some muxers leave the translation out; a quarter turn then still
        // maps the picture onto positive coordinates.
        return t;
    }
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "rotate", nullptr, 0)) {
        int cw = ((std::atoi(e->value) % 360) + 360) % 360;
        double w = st->codecpar->width, h = st->codecpar->height;
        switch ((cw + 45) / 90 % 4) {
        case 1: return {0, 1, -1, 0, h, 0};
        case 2: return {-1, 0, 0, -1, w, h};
        case 3: return {0, -1, 1, 0, 0, w};
        default: break;
        }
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
