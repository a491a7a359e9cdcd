#pragma once
// Move-only owners of the FFmpeg handles the asset layer uses: demuxer,
// muxer with its file, packets, frames, codec contexts, filter graphs,
// resamplers and sample FIFOs. Each frees its handle on every path.
#include <memory>
#include <string>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "platform/foundation/LazyLibrary.h"

namespace lv::av {

// FFmpeg's filters (only video conversion uses them) load on first use: the
// library brings a long list of others (speech synthesis, image processing,
// messaging...) that the rest of the program never needs. Call its
// functions as LV_AVFILTER(avfilter_graph_alloc)().
LazyLibrary& filterLibrary();
#define LV_AVFILTER(fn) LV_LAZY_CALL(::lv::av::filterLibrary(), fn)

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct GraphFree {
    void operator()(AVFilterGraph* g) const { LV_AVFILTER(avfilter_graph_free)(&g); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFree>;
using FilterGraph = std::unique_ptr<AVFilterGraph, GraphFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoFree>;

inline Packet makePacket() { return Packet(av_packet_alloc()); }
inline Frame makeFrame() { return Frame(av_frame_alloc()); }

// FFmpeg's text for an error code.
inline std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// FFmpeg's own chatter about odd files is not ours to print: the callers
// report what failed. Set once for the process.
void quietLogging();

// An opened input file.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}
    InputFile& operator=(InputFile&& o) noexcept {
        std::swap(ctx_, o.ctx_);
        return *this;
    }
    ~InputFile() {
        if (ctx_) avformat_close_input(&ctx_);
    }
    // Opens with automatic format detection; with `probeAlways` the stream
    // information is always read, else only when the header leaves an audio
    // stream's parameters unknown. A negative FFmpeg code on failure.
    int open(const std::string& path, bool probeAlways = true);
    AVFormatContext* get() const { return ctx_; }
    AVFormatContext* operator->() const { return ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

// An output context and, once opened, its file.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}
    OutputFile& operator=(OutputFile&& o) noexcept {
        std::swap(ctx_, o.ctx_);
        return *this;
    }
    ~OutputFile() {
        if (!ctx_) return;
        if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx_->pb);
        avformat_free_context(ctx_);
    }
    // The muxer named `muxer`, or when empty the one the extension of
    // `nameForFormat` calls for. A negative FFmpeg code when none fits.
    int create(const std::string& muxer, const std::string& nameForFormat);
    // Opens `path` for writing unless the format needs no file.
    int openFile(const std::string& path);
    // Closes the file, reporting a failed final write.
    int closeFile();
    AVFormatContext* get() const { return ctx_; }
    AVFormatContext* operator->() const { return ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

} // namespace lv::av
