/*
 * Turns one audio track into blocks of 16-bit stereo samples. The calls go in order: open the
 * asset, add one output, start reading, then fetch buffers until none comes. Each fetch pulls
 * frames from the decoder, feeding it packets from the file when it runs dry, and passes them
 * through the resampler. The status gates every step: an output is accepted and reading starts
 * only while it is Unknown, and buffers come only while it is Reading.
 */
#include "platform/media/AVAssetReader.h"

#include <algorithm>

#include "platform/media/LibavHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace lv {

namespace {
constexpr const char* kReaderDomain = "AVFoundationErrorDomain";
constexpr long kReaderError = -11800;
constexpr int kChannels = 2;
}

// Holds what decoding needs between two fetches: the open file, the decoder, the resampler with
// the input format it was built for, and one packet and one frame that are reused throughout.
struct AVAssetReader::State {
    av::InputFile in;
    av::CodecContext decoder;
    av::Resampler resampler;
    av::Packet packet = av::makePacket();
    av::Frame frame = av::makeFrame();
    int stream = -1;
    int outRate = 44100;
    // The input the resampler is set up for; a frame that differs (a
    // stream that switches from stereo to mono, or changes its rate)
    // sets it up anew.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;
    ~State() { av_channel_layout_uninit(&inLayout); }

    // The resampler for input of this layout, rate and format; false when it cannot be made.
    bool configure(const AVChannelLayout& layout, int rate, int format) {
        AVChannelLayout in{}, out{};
        // A layout that gives only a channel count, or nothing, cannot be mapped to speakers, so
        // the usual layout for that count stands in, with at least one channel.
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(1, layout.nb_channels));
        else
            av_channel_layout_copy(&in, &layout);
        av_channel_layout_default(&out, kChannels);
        SwrContext* swr = nullptr;
        int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, outRate, &in, AVSampleFormat(format), rate, 0,
                                     nullptr);
        av_channel_layout_uninit(&out);
        // The old resampler goes here even if the new one could not be made; the result is judged
        // at the end, once the temporary layouts are released.
        resampler.reset(swr);
        av_channel_layout_uninit(&inLayout);
        // Keeps the layout as it was given, not the substitute. Frames with the same unspecified
        // layout then still match; otherwise each of them would set the resampler up again.
        av_channel_layout_copy(&inLayout, &layout);
        av_channel_layout_uninit(&in);
        inRate = rate;
        inFormat = format;
        return rc >= 0 && swr && swr_init(swr) >= 0;
    }
    bool matches(const AVFrame& f) const {
        return f.sample_rate == inRate && f.format == inFormat && av_channel_layout_compare(&f.ch_layout, &inLayout) == 0;
    }
    // Appends what the resampler still holds to `data`; false on failure.
    bool drain(std::vector<std::uint8_t>& data) {
        // This is an upper bound, so the vector grows to it and is then cut to what really came. A
        // sample for both channels takes 4 bytes: room for 100 and a yield of 60 means 400 bytes,
        // then 240.
        int room = swr_get_out_samples(resampler.get(), 0);
        if (room <= 0) return true;
        std::size_t at = data.size();
        data.resize(at + std::size_t(room) * kChannels * 2);
        std::uint8_t* o[] = {data.data() + at};
        // Null input tells the resampler to give out its delayed samples.
        int got = swr_convert(resampler.get(), o, room, nullptr, 0);
        if (got < 0) return false;
        data.resize(at + std::size_t(got) * kChannels * 2);
        return true;
    }
    bool inputDone = false, decoderDone = false, flushed = false;
};

AVAssetReader::AVAssetReader() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is a complete type, because unique_ptr must be able to delete it.
AVAssetReader::~AVAssetReader() = default;

std::unique_ptr<AVAssetReader> AVAssetReader::assetReaderWithAsset(const AVAsset& asset, NSError* error) {
    std::unique_ptr<AVAssetReader> reader(new AVAssetReader());
    int rc = reader->state_->in.open(asset.path());
    if (rc < 0) {
        if (error) *error = NSError{kReaderDomain, kReaderError, "cannot open " + asset.path() + ": " + av::errorText(rc)};
        return nullptr;
    }
    reader->asset_ = asset;
    return reader;
}

bool AVAssetReader::canAddOutput(const AVAssetTrack& track, const AVAssetReaderOutputSettings& s) const {
    // A second output is refused because track_ is already set. The index is checked against the
    // open file, which lets startReading use it without a further test.
    return !track_ && status_ == AVAssetReaderStatus::Unknown && track.mediaType == AVMediaTypeAudio &&
           s.formatID == AVAssetReaderOutputSettings{}.formatID && s.bitDepth == 16 && !s.isFloat && !s.isBigEndian &&
           !s.nonInterleaved && s.sampleRate >= 8000 && s.sampleRate <= 192000 && track.streamIndex >= 0 &&
           unsigned(track.streamIndex) < state_->in->nb_streams;
}

void AVAssetReader::addOutput(const AVAssetTrack& track, const AVAssetReaderOutputSettings& settings) {
    if (!canAddOutput(track, settings)) return;
    track_ = track;
    settings_ = settings;
}

void AVAssetReader::fail(const std::string& what) {
    // The error is stored before the status, so whoever sees Failed also finds the reason.
    error_ = NSError{kReaderDomain, kReaderError, what};
    status_.store(AVAssetReaderStatus::Failed);
}

bool AVAssetReader::startReading() {
    if (status_ != AVAssetReaderStatus::Unknown || !track_) return false;
    State& s = *state_;
    s.stream = track_->streamIndex;
    const AVStream* st = s.in->streams[s.stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    s.decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), st->codecpar) < 0 ||
        avcodec_open2(s.decoder.get(), codec, nullptr) < 0) {
        fail("cannot decode the track");
        return false;
    }
    // Tells the decoder the unit of the packets' timestamps, which it needs when it works out
    // frame times.
    s.decoder->pkt_timebase = st->time_base;
    // The track's own length wins over the container's. It counts in time base units: 441000 at
    // 1/44100 is 10 seconds, while the container counts microseconds.
    if (st->duration > 0) duration_ = double(st->duration) * av_q2d(st->time_base);
    else if (s.in->duration > 0) duration_ = double(s.in->duration) / AV_TIME_BASE;
    // Must be set before configure, which builds the resampler for this output rate.
    s.outRate = int(settings_.sampleRate);
    if (!s.configure(s.decoder->ch_layout, s.decoder->sample_rate, s.decoder->sample_fmt) || !s.packet || !s.frame) {
        fail("cannot convert the track");
        return false;
    }
    status_.store(AVAssetReaderStatus::Reading);
    return true;
}

// Only raises a flag; the reading thread sees it on its next pass and sets the status itself. A
// cancel therefore takes effect between two steps, not inside a blocking read.
void AVAssetReader::cancelReading() { cancelled_.store(true); }

// Loops until a buffer, the end, a failure or a cancel. Frames are taken out before another packet
// goes in, since one packet may yield several frames or none.
std::optional<CMSampleBuffer> AVAssetReader::copyNextSampleBuffer() {
    if (status_ != AVAssetReaderStatus::Reading) return std::nullopt;
    State& s = *state_;
    for (;;) {
        if (cancelled_.load()) {
            status_.store(AVAssetReaderStatus::Cancelled);
            return std::nullopt;
        }
        int rc = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (rc == 0) {
            const int in = s.frame->nb_samples;
            CMSampleBuffer buffer;
            // Frame times are in the stream's time base: 88200 at 1/44100 is 2 seconds. Without a
            // timestamp the buffer keeps 0.
            if (s.frame->pts != AV_NOPTS_VALUE)
                buffer.presentationSeconds = double(s.frame->pts) * av_q2d(s.in->streams[s.stream]->time_base);
            if (!s.matches(*s.frame)) {
                // The format changed mid-stream: what the old set-up holds
                // goes out first, then the resampler follows the new input.
                if (!s.drain(buffer.data) ||
                    !s.configure(s.frame->ch_layout, s.frame->sample_rate, s.frame->format)) {
                    av_frame_unref(s.frame.get());
                    fail("cannot convert the sound");
                    return std::nullopt;
                }
            }
            // Not zero when samples drained from the previous set-up are already in the buffer;
            // the new ones follow them.
            std::size_t at = buffer.data.size();
            int room = swr_get_out_samples(s.resampler.get(), in);
            buffer.data.resize(at + std::size_t(std::max(room, 0)) * kChannels * 2);
            std::uint8_t* out[] = {buffer.data.data() + at};
            int got = swr_convert(s.resampler.get(), out, room, const_cast<const std::uint8_t**>(s.frame->extended_data),
                                  in);
            av_frame_unref(s.frame.get());
            if (got < 0) {
                fail("cannot convert the sound");
                return std::nullopt;
            }
            buffer.data.resize(at + std::size_t(got) * kChannels * 2);
            // The resampler may keep a short frame entirely to itself; an empty buffer is not
            // handed out, the next frame is tried instead.
            if (buffer.data.empty()) continue;
            return buffer;
        }
        // The end takes two calls when samples are left over: the first returns them with the
        // status still Reading, the next meets the same end and reports Completed.
        if (rc == AVERROR_EOF) {
            if (!s.flushed) {
                // What the resampler still holds.
                s.flushed = true;
                CMSampleBuffer buffer;
                if (s.drain(buffer.data) && !buffer.data.empty()) return buffer;
            }
            status_.store(AVAssetReaderStatus::Completed);
            return std::nullopt;
        }
        // Damaged data is not fatal: reading goes on with the next packet, as it does when the
        // decoder merely wants more input.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
            fail("decoding failed: " + av::errorText(rc));
            return std::nullopt;
        }
        // The decoder wants more input.
        if (s.inputDone) {
            fail("the decoder stopped early");
            return std::nullopt;
        }
        rc = av_read_frame(s.in.get(), s.packet.get());
        if (rc == AVERROR_EOF) {
            s.inputDone = true;
            // An empty packet marks the end of input; the decoder then gives out its delayed
            // frames and finally reports its end.
            avcodec_send_packet(s.decoder.get(), nullptr);
            continue;
        }
        if (rc < 0) {
            fail("reading failed: " + av::errorText(rc));
            return std::nullopt;
        }
        if (s.packet->stream_index == s.stream) {
            rc = avcodec_send_packet(s.decoder.get(), s.packet.get());
            if (rc < 0 && rc != AVERROR_INVALIDDATA) {
                av_packet_unref(s.packet.get());
                fail("decoding failed: " + av::errorText(rc));
                return std::nullopt;
            }
        }
        // Each packet read holds a reference to its data, including those of other streams, which
        // are skipped, so it is released on every pass.
        av_packet_unref(s.packet.get());
    }
}

} // namespace lv
