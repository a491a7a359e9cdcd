#include "platform/media/MusicAsset.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace lv {
namespace {

// FFmpeg's own chatter about odd files is not ours to print; the callers
// report what failed.
void quietFFmpeg() {
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

// Owns an input format context.
class AvInput {
public:
    AvInput() = default;
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;
    AvInput(AvInput&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}
    ~AvInput() {
        if (ctx_) avformat_close_input(&ctx_);
    }
    // Opens the file and makes sure the streams' codec parameters are known,
    // running the (slower) stream probe only when the header did not say.
    bool open(const std::string& path) {
        quietFFmpeg();
        if (avformat_open_input(&ctx_, path.c_str(), nullptr, nullptr) < 0) {
            ctx_ = nullptr;
            return false;
        }
        bool known = ctx_->nb_streams > 0;
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const AVCodecParameters* par = ctx_->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
                (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate == 0 || par->ch_layout.nb_channels == 0))
                known = false;
        }
        if (!known && avformat_find_stream_info(ctx_, nullptr) < 0) return false;
        return true;
    }
    AVFormatContext* get() const { return ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

// Owns an output format context and its file.
class AvOutput {
public:
    AvOutput() = default;
    AvOutput(const AvOutput&) = delete;
    AvOutput& operator=(const AvOutput&) = delete;
    ~AvOutput() {
        if (!ctx_) return;
        if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx_->pb);
        avformat_free_context(ctx_);
    }
    bool create(const char* muxer, const std::string& path) {
        return avformat_alloc_output_context2(&ctx_, nullptr, muxer, path.c_str()) >= 0 && ctx_;
    }
    bool closeFile() { return !ctx_->pb || avio_closep(&ctx_->pb) >= 0; }
    AVFormatContext* get() const { return ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

class AvPacket {
public:
    AvPacket() : pkt_(av_packet_alloc()) {}
    AvPacket(const AvPacket&) = delete;
    AvPacket& operator=(const AvPacket&) = delete;
    ~AvPacket() { av_packet_free(&pkt_); }
    AVPacket* get() const { return pkt_; }

private:
    AVPacket* pkt_;
};

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

int firstAudioStream(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    return -1;
}

AudioStreamDescription describe(const AVFormatContext* ctx, const AVCodecParameters* par) {
    AudioStreamDescription d;
    d.channels = par->ch_layout.nb_channels;
    d.sampleRate = par->sample_rate;
    d.bitsPerChannel = par->bits_per_coded_sample ? par->bits_per_coded_sample : av_get_bits_per_sample(par->codec_id);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    const char* name = desc ? desc->name : "";
    switch (par->codec_id) {
    case AV_CODEC_ID_AAC: d.formatID = kAudioFormatMPEG4AAC; break;
    case AV_CODEC_ID_ALAC: d.formatID = kAudioFormatAppleLossless; break;
    case AV_CODEC_ID_MP3: d.formatID = kAudioFormatMPEGLayer3; break;
    case AV_CODEC_ID_FLAC: d.formatID = kAudioFormatFLAC; break;
    case AV_CODEC_ID_VORBIS: d.formatID = kAudioFormatVorbis; break;
    case AV_CODEC_ID_OPUS: d.formatID = kAudioFormatOpus; break;
    default:
        if (std::strncmp(name, "pcm_", 4) == 0 && !std::strstr(name, "law") && !std::strstr(name, "dvd") &&
            !std::strstr(name, "bluray") && !std::strstr(name, "lxf") && !std::strstr(name, "vidc")) {
            d.formatID = kAudioFormatLinearPCM;
            size_t n = std::strlen(name);
            bool bigEndian = n > 2 && std::strcmp(name + n - 2, "be") == 0;
            // Eight-bit samples have no byte order of their own: AIFF files
            // describe them as big-endian.
            if (d.bitsPerChannel == 8 && std::strcmp(ctx->iformat->name, "aiff") == 0) bigEndian = true;
            if (bigEndian) d.formatFlags |= kAudioFormatFlagIsBigEndian;
            if (name[4] == 'f') d.formatFlags |= kAudioFormatFlagIsFloat;
            else if (name[4] == 's') d.formatFlags |= kAudioFormatFlagIsSignedInteger;
        }
        break;
    }
    return d;
}

} // namespace

const char* muxerName(AudioContainer container) {
    switch (container) {
    case AudioContainer::M4A: return "ipod";
    case AudioContainer::AIFF: return "aiff";
    case AudioContainer::WAVE: return "wav";
    case AudioContainer::QuickTime: return "mov";
    case AudioContainer::FLAC: return "flac";
    case AudioContainer::Ogg: return "ogg";
    case AudioContainer::Opus: return "opus";
    }
    return "mov";
}

std::optional<AudioTrackInfo> MusicAsset::probe(const std::string& path) {
    AvInput in;
    if (!in.open(path)) return std::nullopt;
    AudioTrackInfo info;
    const AVFormatContext* ctx = in.get();
    if (ctx->duration > 0) info.duration = double(ctx->duration) / AV_TIME_BASE;
    int idx = firstAudioStream(ctx);
    if (idx < 0) return info;
    const AVStream* st = ctx->streams[idx];
    info.hasAudioTrack = true;
    info.format = describe(ctx, st->codecpar);
    if (info.duration <= 0 && st->duration > 0) info.duration = double(st->duration) * av_q2d(st->time_base);
    return info;
}

namespace {
// Hands every packet of the first AAC or MP3 track to `frame`, in file order.
template <class Frame>
bool forEachCompressedFrame(const std::string& path, std::string& error, Frame&& frame) {
    AvInput in;
    if (!in.open(path)) {
        error = "could not create asset reader";
        return false;
    }
    AVFormatContext* ctx = in.get();
    int idx = -1;
    for (unsigned i = 0; i < ctx->nb_streams && idx < 0; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_MP3))
            idx = int(i);
    }
    if (idx < 0) {
        error = "could not start reading asset";
        return false;
    }
    AvPacket pkt;
    int ret;
    while ((ret = av_read_frame(ctx, pkt.get())) >= 0) {
        if (pkt.get()->stream_index == idx) frame(pkt.get()->data, std::size_t(pkt.get()->size));
        av_packet_unref(pkt.get());
    }
    if (ret != AVERROR_EOF) {
        error = "reading failed: " + avError(ret);
        return false;
    }
    return true;
}
} // namespace

bool MusicAsset::readCompressedFrames(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    bool ok = forEachCompressedFrame(path, error, [&](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
    });
    if (!ok) out.clear();
    return ok;
}

std::optional<std::uint64_t> MusicAsset::compressedFramesSize(const std::string& path) {
    std::uint64_t total = 0;
    std::string error;
    if (!forEachCompressedFrame(path, error, [&](const std::uint8_t*, std::size_t size) { total += size; }))
        return std::nullopt;
    return total;
}

bool MusicAsset::exportPassthrough(const std::string& source, const std::string& destination,
                                   AudioContainer container, std::string& error) {
    AvInput in;
    if (!in.open(source)) {
        error = "cannot open " + source;
        return false;
    }
    AVFormatContext* ictx = in.get();
    int idx = firstAudioStream(ictx);
    if (idx < 0) {
        error = "no audio track";
        return false;
    }
    AvOutput out;
    if (!out.create(muxerName(container), destination)) {
        error = "cannot create the output container";
        return false;
    }
    AVFormatContext* octx = out.get();
    AVStream* ist = ictx->streams[idx];
    AVStream* ost = avformat_new_stream(octx, nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0) {
        error = "cannot add the audio track";
        return false;
    }
    ost->codecpar->codec_tag = 0;
    ost->time_base = ist->time_base;
    av_dict_copy(&octx->metadata, ictx->metadata, 0);
    av_dict_copy(&ost->metadata, ist->metadata, 0);
    int ret = avio_open(&octx->pb, destination.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        error = "cannot write " + destination + ": " + avError(ret);
        return false;
    }
    if ((ret = avformat_write_header(octx, nullptr)) < 0) {
        error = "cannot write the header: " + avError(ret);
        return false;
    }
    AvPacket pkt;
    while ((ret = av_read_frame(ictx, pkt.get())) >= 0) {
        AVPacket* p = pkt.get();
        if (p->stream_index != idx) {
            av_packet_unref(p);
            continue;
        }
        av_packet_rescale_ts(p, ist->time_base, ost->time_base);
        p->stream_index = ost->index;
        p->pos = -1;
        ret = av_interleaved_write_frame(octx, p);
        av_packet_unref(p);
        if (ret < 0) {
            error = "cannot write audio: " + avError(ret);
            return false;
        }
    }
    if (ret != AVERROR_EOF) {
        error = "reading failed: " + avError(ret);
        return false;
    }
    if ((ret = av_write_trailer(octx)) < 0) {
        error = "cannot finish the file: " + avError(ret);
        return false;
    }
    if (!out.closeFile()) {
        error = "cannot close " + destination;
        return false;
    }
    return true;
}

} // namespace lv
