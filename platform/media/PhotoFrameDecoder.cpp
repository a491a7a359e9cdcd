/*
 * Opens a media file with libavformat, decodes packets of its best video stream until one frame
 * comes out, and converts that frame to RGBA for a Bitmap. Each libav object is held by a
 * unique_ptr with its own deleter, so the early returns release what was made so far. No state is
 * shared between calls.
 */
#include "platform/media/PhotoFrameDecoder.h"

#include <memory>

#include "platform/media/LibavFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace lv::photo {
namespace {

// The libav free functions for contexts, frames and packets take the address of a pointer and null
// it; here that is the deleter's own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Frames above this are not decoded for a thumbnail (a guard against hostile sizes).
constexpr int kMaxEdge = 16384;
// Counts packets of other streams too, so a file without a decodable picture cannot keep the loop
// running to its end.
constexpr int kMaxPackets = 2000;

} // namespace

std::optional<Bitmap> decodeFirstFrame(const std::string& path) {
    FormatContextPtr fmt = openMediaFile(path);
    if (!fmt) return std::nullopt;
    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec || par->width <= 0 || par->height <= 0 || par->width > kMaxEdge || par->height > kMaxEdge)
        return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) return std::nullopt;
    // Frame threading would hold back the first picture until more packets had been sent.
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) return std::nullopt;

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!frame || !pkt) return std::nullopt;
    bool got = false;
    for (int n = 0; n < kMaxPackets && !got; ++n) {
        int rc = av_read_frame(fmt.get(), pkt.get());
        if (rc < 0) {
            // At the end of the file a null packet makes the decoder release delayed frames; a
            // short clip with reordered frames may give its first picture only now.
            avcodec_send_packet(dec.get(), nullptr);  // drain what the decoder holds
        } else if (pkt->stream_index != index) {
            av_packet_unref(pkt.get());
            continue;
        } else {
            avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
        }
        // A decoder that needs more input returns an error here, which simply leads to the next
        // packet.
        got = avcodec_receive_frame(dec.get(), frame.get()) == 0;
        if (rc < 0) break;
    }
    // Checked again because the decoded frame can differ from the size the container announced,
    // and the buffer below is sized from it.
    if (!got || frame->width <= 0 || frame->height <= 0 || frame->width > kMaxEdge || frame->height > kMaxEdge)
        return std::nullopt;

    // Source and target have the same size, so only the pixel format changes.
    std::unique_ptr<SwsContext, ScaleFree> sws(sws_getContext(frame->width, frame->height,
                                                              AVPixelFormat(frame->format), frame->width, frame->height,
                                                              AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return std::nullopt;
    std::vector<std::uint8_t> rgba(std::size_t(frame->width) * frame->height * 4);
    std::uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {frame->width * 4, 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) != frame->height)
        return std::nullopt;
    return Bitmap::fromRGBA(rgba.data(), frame->width, frame->height, std::size_t(frame->width) * 4);
}

} // namespace lv::photo
