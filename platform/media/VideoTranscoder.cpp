/*
 * Runs one file through a decode, filter, encode and mux chain, driven by a single loop that reads
 * packets. A video packet is decoded, its frames pass through a filter graph that turns and scales
 * them, and the results go to the H.264 encoder. An audio packet is decoded, resampled and
 * collected in a FIFO that cuts it into frames of the size the AAC encoder takes. Both encoders
 * end in the same drain step, which writes to the shared output. At the end of the input each
 * stage is flushed in the order the data flows, before the trailer is written.
 */
#include "platform/media/VideoTranscoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/media/LibavHandles.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace lv {
namespace {

// Values within 1e-6 of zero count as zero, so a matrix built with cos(90°), about 6e-17 in
// floating point, is still recognised as a quarter turn.
int sign(double v) { return v > 1e-6 ? 1 : (v < -1e-6 ? -1 : 0); }

// Each non-empty result ends in a comma because buildFilter() puts it directly in front of
// "scale". Clockwise with a 720x1280 plan gives "transpose=clock,scale=720:1280:...", so the
// plan's size is the size after the turn.
const char* filterFor(FrameTurn turn) {
    switch (turn) {
    case FrameTurn::Clockwise: return "transpose=clock,";
    case FrameTurn::CounterClockwise: return "transpose=cclock,";
    case FrameTurn::HalfTurn: return "hflip,vflip,";
    case FrameTurn::MirrorX: return "hflip,";
    case FrameTurn::MirrorY: return "vflip,";
    // cclock_flip exchanges x and y, a mirror over the main diagonal; clock_flip mirrors over the
    // other diagonal.
    case FrameTurn::Transpose: return "transpose=cclock_flip,";
    case FrameTurn::AntiTranspose: return "transpose=clock_flip,";
    case FrameTurn::None: break;
    }
    return "";
}

// Everything one transcode holds; freed in reverse order on every path.
class Transcode {
public:
    Transcode(const std::string& input, const std::string& output, const TranscodePlan& plan, std::string& error)
        : inputPath_(input), outputPath_(output), plan_(plan), error_(error) {}

    TranscodeOutcome run();

private:
    // Returns false in every case, so a bool step can store the message and leave with one `return
    // fail(...)`. A non-zero code adds libav's own text after a colon.
    bool fail(const std::string& what, int code = 0) {
        error_ = code ? what + ": " + av::errorText(code) : what;
        return false;
    }
    bool openInput();
    bool openVideo();
    bool openAudio();
    bool openOutput();
    bool buildFilter();
    bool decodeVideo(const AVPacket* packet);
    bool pullFilteredFrames();
    bool encodeVideo(const AVFrame* frame);
    bool decodeAudio(const AVPacket* packet);
    bool resample(const AVFrame* input);
    bool encodeAudioFromFifo(bool flush);
    bool encodeAudio(const AVFrame* frame);
    bool drain(AVCodecContext* enc, AVStream* st);
    void report(double seconds);

    std::string inputPath_, outputPath_;
    // The plan and the error string are references to the caller's objects, which must outlive
    // this one; transcodeVideo() keeps the object within a single call.
    const TranscodePlan& plan_;
    std::string& error_;

    av::InputFile in_;
    av::OutputFile out_;
    int videoIndex_ = -1, audioIndex_ = -1;
    av::CodecContext videoDec_, videoEnc_, audioDec_, audioEnc_;
    av::FilterGraph graph_;
    // Both filter contexts belong to graph_, and the two output streams below belong to out_; none
    // of them is freed separately.
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    av::Resampler resampler_;
    av::AudioFifo fifo_;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    av::Frame frame_ = av::makeFrame(), filtered_ = av::makeFrame(), samples_ = av::makeFrame();
    av::Packet packet_ = av::makePacket(), encoded_ = av::makePacket();
    // Time stamp of the next audio frame, counted in samples since the start of the output.
    std::int64_t audioPts_ = 0;
    // Length of the input in seconds; 0 when the container does not tell, and then no progress is
    // reported.
    double duration_ = 0;
};

bool Transcode::openInput() {
    int rc = in_.open(inputPath_);
    if (rc < 0) return fail("cannot read " + inputPath_, rc);
    // The container's duration is in units of 1/AV_TIME_BASE second: 12500000 becomes 12.5.
    duration_ = in_->duration > 0 ? double(in_->duration) / AV_TIME_BASE : 0;
    videoIndex_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture is listed as a video stream too. Refusing it here makes a music file with
    // artwork fail as having no video track.
    if (videoIndex_ >= 0 && (in_->streams[videoIndex_]->disposition & AV_DISPOSITION_ATTACHED_PIC)) videoIndex_ = -1;
    if (videoIndex_ < 0) return fail("no video track in " + inputPath_);
    audioIndex_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The search returns a negative error code when nothing is found. All of them are folded into
    // -1, which no packet's stream index equals, so run() needs no separate test for a missing
    // track.
    if (audioIndex_ < 0) audioIndex_ = -1;
    return true;
}

bool openDecoder(const AVStream* st, av::CodecContext& dec, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error = "no decoder for the source";
        return false;
    }
    dec.reset(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
        error = "cannot set up a decoder";
        return false;
    }
    // Lets the decoder interpret packet time stamps, which stay in the stream's units.
    dec->pkt_timebase = st->time_base;
    // Zero lets libavcodec choose the number of threads.
    dec->thread_count = 0;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
        error = "cannot open the decoder";
        return false;
    }
    return true;
}

bool Transcode::openVideo() {
    if (!openDecoder(in_->streams[videoIndex_], videoDec_, error_)) return false;
    // The 4:2:0 format halves the colour planes in both directions, so odd sides have no exact
    // half. The test for less than 2 also catches a plan whose size was left at 0.
    if (plan_.width < 2 || plan_.height < 2 || plan_.width % 2 || plan_.height % 2)
        return fail("the encoded size must be even");
    return buildFilter();
}

// Builds source, optional turn, scale, pixel format, optional frame rate and sink. Needs the
// opened video decoder for its size and format, and must come before openOutput(), which reads the
// time base and frame rate from the sink.
bool Transcode::buildFilter() {
    const AVStream* st = in_->streams[videoIndex_];
    graph_.reset(LV_AVFILTER(avfilter_graph_alloc)());
    if (!graph_) return fail("out of memory");
    // A source that does not state its pixel shape is taken to have square pixels.
    AVRational sar = videoDec_->sample_aspect_ratio.num > 0 ? videoDec_->sample_aspect_ratio : AVRational{1, 1};
    char args[256];
    // The graph gets the stream's own time base, so decoded frames enter it with their time stamps
    // unconverted.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  videoDec_->width, videoDec_->height, int(videoDec_->pix_fmt), st->time_base.num, st->time_base.den,
                  sar.num, sar.den);
    int rc = LV_AVFILTER(avfilter_graph_create_filter)(&source_, LV_AVFILTER(avfilter_get_by_name)("buffer"), "in", args, nullptr, graph_.get());
    if (rc < 0) return fail("cannot make the frame source", rc);
    rc = LV_AVFILTER(avfilter_graph_create_filter)(&sink_, LV_AVFILTER(avfilter_get_by_name)("buffersink"), "out", nullptr, nullptr, graph_.get());
    if (rc < 0) return fail("cannot make the frame sink", rc);
    char chain[256];
    std::snprintf(chain, sizeof chain, "%sscale=%d:%d:flags=bicubic,setsar=1,format=yuv420p", filterFor(plan_.turn),
                  plan_.width, plan_.height);
    std::string spec = chain;
    // The fps filter repeats or drops frames to reach a constant rate. Without it the source's
    // frame timing passes through.
    if (plan_.framesPerSecond > 0) spec += ",fps=" + std::to_string(plan_.framesPerSecond);
    AVFilterInOut* outputs = LV_AVFILTER(avfilter_inout_alloc)();
    AVFilterInOut* inputs = LV_AVFILTER(avfilter_inout_alloc)();
    if (!outputs || !inputs) {
        LV_AVFILTER(avfilter_inout_free)(&outputs);
        LV_AVFILTER(avfilter_inout_free)(&inputs);
        return fail("out of memory");
    }
    // The names are seen from the chain's side: the source's open output feeds the chain's input
    // "in", and the chain's "out" feeds the sink. That is why `outputs` carries the source and
    // `inputs` the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    rc = LV_AVFILTER(avfilter_graph_parse_ptr)(graph_.get(), spec.c_str(), &inputs, &outputs, nullptr);
    // Parsing may consume or replace both lists; whatever is left is freed before the result is
    // looked at, so success and failure release the same things.
    LV_AVFILTER(avfilter_inout_free)(&outputs);
    LV_AVFILTER(avfilter_inout_free)(&inputs);
    if (rc < 0) return fail("cannot build the frame filter", rc);
    if ((rc = LV_AVFILTER(avfilter_graph_config)(graph_.get(), nullptr)) < 0) return fail("cannot configure the frame filter", rc);
    return true;
}

// Does nothing and succeeds when the source has no audio; audioEnc_ then stays null, which run()
// tests before flushing. Needs openOutput() to have run, as it reads the container's flags and
// adds a stream to it.
bool Transcode::openAudio() {
    if (audioIndex_ < 0) return true;
    if (!openDecoder(in_->streams[audioIndex_], audioDec_, error_)) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail("no AAC encoder");
    audioEnc_.reset(avcodec_alloc_context3(codec));
    if (!audioEnc_) return fail("out of memory");
    audioEnc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audioEnc_->sample_rate = plan_.audioSampleRate;
    av_channel_layout_default(&audioEnc_->ch_layout, plan_.audioChannels);
    audioEnc_->bit_rate = plan_.audioBitRate;
    // One tick is one sample, which lets audioPts_ serve as the time stamp directly.
    audioEnc_->time_base = AVRational{1, plan_.audioSampleRate};
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) audioEnc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(audioEnc_.get(), codec, nullptr);
    if (rc < 0) return fail("cannot open the AAC encoder", rc);

    AVChannelLayout inLayout{};
    // A source may give only a channel count without saying which speaker each channel is for. The
    // default layout for that count is used then, stereo for 2, and a count of 0 is treated as
    // mono.
    if (audioDec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || audioDec_->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inLayout, std::max(1, audioDec_->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &audioDec_->ch_layout);
    SwrContext* swr = nullptr;
    rc = swr_alloc_set_opts2(&swr, &audioEnc_->ch_layout, audioEnc_->sample_fmt, audioEnc_->sample_rate, &inLayout,
                             audioDec_->sample_fmt, audioDec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // Ownership passes to resampler_ before the result is checked, so a failing swr_init() still
    // releases the context.
    resampler_.reset(swr);
    if (rc < 0 || (rc = swr_init(swr)) < 0) return fail("cannot set up the resampler", rc);
    // One sample is only the starting capacity; the FIFO grows when more is written.
    fifo_.reset(av_audio_fifo_alloc(audioEnc_->sample_fmt, audioEnc_->ch_layout.nb_channels, 1));
    if (!fifo_) return fail("out of memory");
    audioOut_ = avformat_new_stream(out_.get(), nullptr);
    if (!audioOut_ || avcodec_parameters_from_context(audioOut_->codecpar, audioEnc_.get()) < 0)
        return fail("cannot add the audio track");
    audioOut_->time_base = audioEnc_->time_base;
    return true;
}

bool Transcode::openOutput() {
    int rc = out_.create(plan_.muxer, outputPath_);
    if (rc < 0) return fail("no container " + plan_.muxer, rc);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return fail("no H.264 encoder");
    videoEnc_.reset(avcodec_alloc_context3(codec));
    if (!videoEnc_) return fail("out of memory");
    const AVStream* ist = in_->streams[videoIndex_];
    // The rate is the plan's, else what the filter graph reports, else the source's average, else
    // 30. It guides the encoder's rate control; frame times come from the time stamps.
    AVRational rate = plan_.framesPerSecond > 0 ? AVRational{plan_.framesPerSecond, 1} : LV_AVFILTER(av_buffersink_get_frame_rate)(sink_);
    if (rate.num <= 0 || rate.den <= 0) rate = ist->avg_frame_rate.num > 0 ? ist->avg_frame_rate : AVRational{30, 1};
    videoEnc_->width = plan_.width;
    videoEnc_->height = plan_.height;
    videoEnc_->pix_fmt = AV_PIX_FMT_YUV420P;
    videoEnc_->sample_aspect_ratio = AVRational{1, 1};
    // Filtered frames are stamped in the sink's time base, so they can be sent to the encoder
    // without conversion.
    videoEnc_->time_base = LV_AVFILTER(av_buffersink_get_time_base)(sink_);
    videoEnc_->framerate = rate;
    videoEnc_->bit_rate = plan_.videoBitRate;
    // The average rate alone drifts far on short clips: a peak of 110 % over
    // a two-second buffer, and slice threads (no frame-thread lag in the
    // rate control), keep the file near the rate asked for.
    videoEnc_->rc_max_rate = plan_.videoBitRate + plan_.videoBitRate / 10;
    // For 4000000 bit/s the peak is 4400000 and the buffer 8000000 bits. The doubling is done in
    // 64 bits and capped because the field is an int.
    videoEnc_->rc_buffer_size = int(std::min<std::int64_t>(2 * plan_.videoBitRate, INT32_MAX));
    videoEnc_->thread_count = 0;
    // Containers such as MP4 keep the codec's parameter sets in their header instead of in the
    // stream. The flag only works when set before the encoder is opened, and the parameters are
    // copied to the track after opening, when those sets exist.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) videoEnc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(videoEnc_->priv_data, "preset", "veryfast", 0);
    av_opt_set(videoEnc_->priv_data, "profile", "high", 0);
    av_opt_set(videoEnc_->priv_data, "x264-params", "sliced-threads=1", 0);  // the level follows the size and rate
    int ret = avcodec_open2(videoEnc_.get(), codec, nullptr);
    if (ret < 0) return fail("cannot open the H.264 encoder", ret);
    videoOut_ = avformat_new_stream(out_.get(), nullptr);
    if (!videoOut_ || avcodec_parameters_from_context(videoOut_->codecpar, videoEnc_.get()) < 0)
        return fail("cannot add the video track");
    videoOut_->time_base = videoEnc_->time_base;
    videoOut_->avg_frame_rate = rate;
    // The matrix is copied byte for byte, whatever plan_.turn is: a player applies it on top of
    // any turn already made in the pixels. A source without one adds nothing.
    if (plan_.keepDisplayMatrix) {
        std::size_t size = 0;
        if (const std::uint8_t* m = av_stream_get_side_data(ist, AV_PKT_DATA_DISPLAYMATRIX, &size))
            if (std::uint8_t* dst = av_stream_new_side_data(videoOut_, AV_PKT_DATA_DISPLAYMATRIX, size))
                std::memcpy(dst, m, size);
    }
    return true;
}

void Transcode::report(double seconds) {
    // The clamp is needed because a frame's time can lie outside the stated duration: 10.03 s of
    // 10 s reports 1.
    if (plan_.progress && duration_ > 0) plan_.progress(std::clamp(seconds / duration_, 0.0, 1.0));
}

// A null frame starts the encoder's flush. Draining after every send keeps the encoder from
// refusing the next frame because its output is full.
bool Transcode::encodeVideo(const AVFrame* frame) {
    int rc = avcodec_send_frame(videoEnc_.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF) return fail("cannot encode video", rc);
    return drain(videoEnc_.get(), videoOut_);
}

bool Transcode::drain(AVCodecContext* enc, AVStream* st) {
    for (;;) {
        int rc = avcodec_receive_packet(enc, encoded_.get());
        // EAGAIN means the encoder wants more input, EOF that a flush is complete; both end the
        // loop successfully.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail("encoding failed", rc);
        // The muxer may change a stream's time base when the header is written, so the two can
        // differ by now. With 1/30 and 1/15360, time stamp 3 becomes 1536.
        av_packet_rescale_ts(encoded_.get(), enc->time_base, st->time_base);
        encoded_->stream_index = st->index;
        // Takes over the packet's data and leaves encoded_ blank for the next round. It also
        // orders packets of both tracks by decoding time, so video and audio may arrive here in
        // uneven bursts.
        rc = av_interleaved_write_frame(out_.get(), encoded_.get());
        if (rc < 0) return fail("cannot write " + outputPath_, rc);
    }
}

bool Transcode::pullFilteredFrames() {
    for (;;) {
        int rc = LV_AVFILTER(av_buffersink_get_frame)(sink_, filtered_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail("filtering failed", rc);
        // Decoded frames still carry the source's picture type, which libx264 would take as a
        // demand for that type. Clearing it leaves the choice to the encoder.
        filtered_->pict_type = AV_PICTURE_TYPE_NONE;
        if (filtered_->pts != AV_NOPTS_VALUE) report(double(filtered_->pts) * av_q2d(LV_AVFILTER(av_buffersink_get_time_base)(sink_)));
        bool ok = encodeVideo(filtered_.get());
        av_frame_unref(filtered_.get());
        if (!ok) return false;
    }
}

// A null packet puts the decoder into draining, which yields the frames it held back for
// reordering. One packet may give no frame or several, so frames are received until the decoder
// asks for more.
bool Transcode::decodeVideo(const AVPacket* packet) {
    int rc = avcodec_send_packet(videoDec_.get(), packet);
    // A damaged packet is passed over and decoding goes on with the next one; other errors end the
    // transcode.
    if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) return fail("cannot decode video", rc);
    for (;;) {
        rc = avcodec_receive_frame(videoDec_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc == AVERROR_INVALIDDATA) continue;
        if (rc < 0) return fail("decoding video failed", rc);
        // The best-effort value fills in from the decoding time stamps where presentation time
        // stamps are missing or unreliable.
        frame_->pts = frame_->best_effort_timestamp;
        rc = LV_AVFILTER(av_buffersrc_add_frame_flags)(source_, frame_.get(), 0);
        av_frame_unref(frame_.get());
        if (rc < 0) return fail("filtering failed", rc);
        if (!pullFilteredFrames()) return false;
    }
    return true;
}

bool Transcode::encodeAudio(const AVFrame* frame) {
    int rc = avcodec_send_frame(audioEnc_.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF) return fail("cannot encode audio", rc);
    return drain(audioEnc_.get(), audioOut_);
}

// Cuts the FIFO into frames of the encoder's size. With 1024 and 2500 samples waiting, two frames
// go out and 452 samples stay for the next call. Only `flush` sends that rest as a short frame,
// which AAC accepts only as the last one, so it must be used once, at the end.
bool Transcode::encodeAudioFromFifo(bool flush) {
    const int frameSize = audioEnc_->frame_size > 0 ? audioEnc_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        av::Frame f = av::makeFrame();
        if (!f) return fail("out of memory");
        f->nb_samples = n;
        f->format = audioEnc_->sample_fmt;
        f->sample_rate = audioEnc_->sample_rate;
        if (av_channel_layout_copy(&f->ch_layout, &audioEnc_->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
            return fail("out of memory");
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), n) < n) return fail("audio buffer failed");
        f->pts = audioPts_;
        audioPts_ += n;
        if (!encodeAudio(f.get())) return false;
    }
    return true;
}

// Resamples `input` (null: what the resampler still holds) into the FIFO and
// encodes every whole frame it then holds.
bool Transcode::resample(const AVFrame* input) {
    const int inSamples = input ? input->nb_samples : 0;
    av_frame_unref(samples_.get());
    // An upper bound that includes samples the resampler still holds; 1024 samples from 48000 to
    // 44100 Hz yield about 941. At least 1 is asked for because a frame buffer of 0 samples cannot
    // be allocated.
    samples_->nb_samples = std::max(swr_get_out_samples(resampler_.get(), inSamples), 1);
    samples_->format = audioEnc_->sample_fmt;
    samples_->sample_rate = audioEnc_->sample_rate;
    if (av_channel_layout_copy(&samples_->ch_layout, &audioEnc_->ch_layout) < 0 ||
        av_frame_get_buffer(samples_.get(), 0) < 0)
        return fail("out of memory");
    // `got` may be smaller than the room allocated, so only that many samples go into the FIFO. A
    // null input makes the resampler give out its delayed tail.
    int got = swr_convert(resampler_.get(), samples_->data, samples_->nb_samples,
                          input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, inSamples);
    if (got < 0) return fail("resampling failed", got);
    if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(samples_->data), got) < got)
        return fail("out of memory");
    return encodeAudioFromFifo(false);
}

bool Transcode::decodeAudio(const AVPacket* packet) {
    int rc = avcodec_send_packet(audioDec_.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) return fail("cannot decode audio", rc);
    for (;;) {
        rc = avcodec_receive_frame(audioDec_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc == AVERROR_INVALIDDATA) continue;
        if (rc < 0) return fail("decoding audio failed", rc);
        bool ok = resample(frame_.get());
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
    // After an ordinary packet the work is done. After the null packet the decoder is empty, so
    // the resampler's tail follows; a partial frame may remain in the FIFO.
    return packet || resample(nullptr);
}

TranscodeOutcome Transcode::run() {
    // The frames and packets are allocated by member initialisers, which cannot report failure, so
    // they are checked here before first use.
    if (!frame_ || !filtered_ || !samples_ || !packet_ || !encoded_) {
        fail("out of memory");
        return TranscodeOutcome::Failed;
    }
    // The order matters: openOutput() reads the filter sink made by openVideo(), and openAudio()
    // needs the container made by openOutput(). Both tracks must exist before the header is
    // written.
    if (!openInput() || !openVideo() || !openOutput() || !openAudio()) return TranscodeOutcome::Failed;
    int rc = out_.openFile(outputPath_);
    if (rc < 0) {
        fail("cannot write " + outputPath_, rc);
        return TranscodeOutcome::Failed;
    }
    AVDictionary* options = nullptr;
    if (plan_.fastStart) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(out_.get(), &options);
    // The muxer leaves options it did not recognise in the dictionary, so it is freed whether or
    // not the header was written.
    av_dict_free(&options);
    if (rc < 0) {
        fail("cannot write the header of " + outputPath_, rc);
        return TranscodeOutcome::Failed;
    }
    for (;;) {
        // Checked once per packet read and not during the final flush. Cancelling leaves the
        // output without a trailer.
        if (plan_.cancelled && plan_.cancelled->load()) {
            error_ = "cancelled";
            return TranscodeOutcome::Cancelled;
        }
        rc = av_read_frame(in_.get(), packet_.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            fail("reading " + inputPath_ + " failed", rc);
            return TranscodeOutcome::Failed;
        }
        bool ok = true;
        // Packets of other streams, such as subtitles or further audio tracks, match neither index
        // and are dropped.
        if (packet_->stream_index == videoIndex_) ok = decodeVideo(packet_.get());
        else if (packet_->stream_index == audioIndex_) ok = decodeAudio(packet_.get());
        av_packet_unref(packet_.get());
        if (!ok) return TranscodeOutcome::Failed;
    }
    // Drain the decoders, the filter and the encoders in turn.
    if (!decodeVideo(nullptr)) return TranscodeOutcome::Failed;
    // The null frame tells the graph that the input has ended, so filters give out frames they
    // hold. It must follow the decoder's flush, since the graph takes no frames afterwards, and
    // precede the encoder's flush for the same reason.
    if ((rc = LV_AVFILTER(av_buffersrc_add_frame_flags)(source_, nullptr, 0)) < 0 || !pullFilteredFrames() ||
        !encodeVideo(nullptr))
        return TranscodeOutcome::Failed;
    if (audioEnc_) {
        // The resampler's tail reaches the FIFO first, then the short last frame is encoded, and
        // then the encoder is flushed.
        if (!decodeAudio(nullptr) || !encodeAudioFromFifo(true) || !encodeAudio(nullptr)) return TranscodeOutcome::Failed;
    }
    // The trailer writes out packets still queued for interleaving and the container's index, so
    // the file is closed only after it.
    if ((rc = av_write_trailer(out_.get())) < 0 || (rc = out_.closeFile()) < 0) {
        fail("cannot finish " + outputPath_, rc);
        return TranscodeOutcome::Failed;
    }
    // The last frame's time stamp usually lies before the end, so this brings the progress to 1.
    report(duration_);
    return TranscodeOutcome::Done;
}

} // namespace

// Only the signs count, so scaling in the matrix does not matter: (0, 0.5, -0.5, 0) is Clockwise
// with y pointing down. When a or d is non-zero, b and c are ignored. A 45° rotation has positive
// a and d and ends as None.
FrameTurn frameTurnFor(double a, double b, double c, double d) {
    const int sa = sign(a), sb = sign(b), sc = sign(c), sd = sign(d);
    if (sa == 0 && sd == 0) {
        if (sb > 0 && sc < 0) return FrameTurn::Clockwise;
        if (sb < 0 && sc > 0) return FrameTurn::CounterClockwise;
        if (sb > 0 && sc > 0) return FrameTurn::Transpose;
        if (sb < 0 && sc < 0) return FrameTurn::AntiTranspose;
        return FrameTurn::None;
    }
    if (sa < 0 && sd < 0) return FrameTurn::HalfTurn;
    if (sa < 0 && sd > 0) return FrameTurn::MirrorX;
    if (sa > 0 && sd < 0) return FrameTurn::MirrorY;
    return FrameTurn::None;
}

// A 1920x1080 picture comes out of these four steps as 1080x1920, so a plan using them needs its
// width and height chosen for the turned picture.
bool turnSwapsSides(FrameTurn turn) {
    return turn == FrameTurn::Clockwise || turn == FrameTurn::CounterClockwise || turn == FrameTurn::Transpose ||
           turn == FrameTurn::AntiTranspose;
}

TranscodeOutcome transcodeVideo(const std::string& input, const std::string& output, const TranscodePlan& plan,
                                std::string& error) {
    Transcode t(input, output, plan, error);
    return t.run();
}

} // namespace lv
