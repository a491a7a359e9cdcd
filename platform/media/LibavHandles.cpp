/*
 * Opens FFmpeg inputs and outputs and passes FFmpeg's negative error codes on to the caller. An
 * output goes through create, openFile and closeFile in that order, since openFile needs the
 * context that create makes.
 */
#include "platform/media/LibavHandles.h"

namespace lv::av {

LazyLibrary& filterLibrary() {
    // The major version of the headers goes into the file name, so the library loaded fits the
    // declarations compiled in.
    static LazyLibrary library("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
    return library;
}

void quietLogging() {
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

int InputFile::open(const std::string& path, bool probeAlways) {
    quietLogging();
    if (ctx_) avformat_close_input(&ctx_);
    int rc = avformat_open_input(&ctx_, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        ctx_ = nullptr;
        return rc;
    }
    // A header that lists no streams is probed even without probeAlways.
    bool known = ctx_->nb_streams > 0 && !probeAlways;
    for (unsigned i = 0; known && i < ctx_->nb_streams; ++i) {
        const AVCodecParameters* par = ctx_->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO &&
            (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate == 0 || par->ch_layout.nb_channels == 0))
            known = false;
    }
    // On failure the context stays open until the next open or the destructor closes it.
    if (!known && (rc = avformat_find_stream_info(ctx_, nullptr)) < 0) return rc;
    return 0;
}

int OutputFile::create(const std::string& muxer, const std::string& nameForFormat) {
    quietLogging();
    int rc = avformat_alloc_output_context2(&ctx_, nullptr, muxer.empty() ? nullptr : muxer.c_str(),
                                            nameForFormat.c_str());
    if (rc < 0 || !ctx_) {
        ctx_ = nullptr;
        return rc < 0 ? rc : AVERROR_UNKNOWN;
    }
    return 0;
}

int OutputFile::openFile(const std::string& path) {
    if (ctx_->oformat->flags & AVFMT_NOFILE) return 0;
    return avio_open(&ctx_->pb, path.c_str(), AVIO_FLAG_WRITE);
}

int OutputFile::closeFile() {
    if (!ctx_ || !ctx_->pb || (ctx_->oformat->flags & AVFMT_NOFILE)) return 0;
    // Read before the close, which frees pb; an earlier write error takes precedence over the
    // result of the close.
    int err = ctx_->pb->error;
    int rc = avio_closep(&ctx_->pb);
    return err < 0 ? err : rc;
}

} // namespace lv::av
