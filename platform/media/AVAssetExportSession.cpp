/*
 * Exports a video asset to a file by either copying its streams or re-encoding them. Starting an
 * export claims the session through its atomic status and queues run, which asks plan for the
 * choice and the encoded size, hands the work to copyStreams or transcodeVideo, and ends in finish
 * before calling the handler. The cancel flag and the progress value are shared with that work
 * while it runs. Settings are plain members read on the queue, so they must be in place before the
 * export starts.
 */
#include "platform/media/AVAssetExportSession.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/media/StreamCopy.h"
#include "platform/media/VideoTranscoder.h"

namespace lv {
namespace {

constexpr const char* kTag = "Export";
constexpr const char* kErrorDomain = "AVFoundationErrorDomain";
constexpr long kErrorUnknown = -11800;
constexpr long kErrorOperationStopped = -11847;

struct PresetBox {
    const char* name;
    int width, height;          // 0 for passthrough
    std::int64_t bitRate;
};
// Boxes are written in landscape; plan swaps the sides for a portrait picture.
const PresetBox kPresets[] = {
    {AVAssetExportPresetPassthrough, 0, 0, 0},
    {AVAssetExportPreset1920x1080, 1920, 1080, 8388608},
    {AVAssetExportPreset1280x720, 1280, 720, 5242880},
    {AVAssetExportPreset640x480, 640, 480, 2621440},
    {AVAssetExportPresetMediumQuality, 480, 360, 1048576},
};

const PresetBox* presetNamed(const std::string& name) {
    for (const auto& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

// Exports are long; they get threads of their own rather than the shared pool's.
DispatchQueue& exportQueue() {
    static DispatchQueue* queue = new DispatchQueue("export", DispatchQueue::Kind::Concurrent, 4);  // lives for the process
    return *queue;
}

// Types other than the three known ones, including one never set, fall back by session kind: mp4
// with explicit settings, mov for a preset.
const char* muxerForFileType(const std::string& type, bool explicitSettings) {
    if (type == AVFileTypeMPEG4 || type == AVFileTypeAppleM4V) return "mp4";
    if (type == AVFileTypeQuickTimeMovie) return "mov";
    return explicitSettings ? "mp4" : "mov";
}

// The transform a composition draws the (first) video track with.
CGAffineTransform compositionTransform(const AVVideoComposition& c, const AVAssetTrack& track) {
    // The first layer found decides, and instructions without layers are passed over. With no
    // layer at all the track's own transform is used.
    for (const auto& ins : c.instructions)
        for (const auto& layer : ins.layerInstructions) return layer.transform;
    return track.preferredTransform;
}

} // namespace

AVAssetExportSession::AVAssetExportSession(AVAsset asset, std::string preset, bool explicitSettings)
    : asset_(std::move(asset)), preset_(std::move(preset)), explicitSettings_(explicitSettings) {}

std::shared_ptr<AVAssetExportSession> AVAssetExportSession::exportSessionWithAsset(const AVAsset& asset,
                                                                                   const std::string& preset) {
    // Refusing unknown names here is what lets plan dereference the preset without a check. The
    // constructor is private, so make_shared could not be used.
    if (!presetNamed(preset)) return nullptr;
    return std::shared_ptr<AVAssetExportSession>(new AVAssetExportSession(asset, preset, false));
}

std::shared_ptr<AVAssetExportSession> AVAssetExportSession::encodeSessionWithAsset(const AVAsset& asset) {
    return std::shared_ptr<AVAssetExportSession>(new AVAssetExportSession(asset, "", true));
}

std::vector<std::string> AVAssetExportSession::allExportPresets() {
    std::vector<std::string> out;
    for (const auto& p : kPresets) out.push_back(p.name);
    return out;
}

std::vector<std::string> AVAssetExportSession::supportedFileTypes() const {
    return {AVFileTypeQuickTimeMovie, AVFileTypeMPEG4, AVFileTypeAppleM4V};
}

// Returns a copy taken under the lock, because finish may be setting the error on the export queue
// at the same time.
std::optional<NSError> AVAssetExportSession::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

AVAssetExportSession::Plan AVAssetExportSession::plan() const {
    Plan p;
    std::vector<AVAssetTrack> video = asset_.tracksWithMediaType(AVMediaTypeVideo);
    const PresetBox* preset = presetNamed(preset_);
    // The default Plan means a plain copy. It is returned when there is no video track, or for
    // passthrough without a composition; a composition forces re-encoding because the picture has
    // to be redrawn.
    if (video.empty() || (!explicitSettings_ && preset && preset->width == 0 && !composition_)) return p;
    const AVAssetTrack& track = video.front();
    p.reencode = true;
    // The picture as it is drawn before any scaling: the composition's
    // render size, or the coded frame (its display matrix stays on the track).
    double w = track.naturalSize.width, h = track.naturalSize.height;
    if (composition_) {
        w = composition_->renderSize.width;
        h = composition_->renderSize.height;
    }
    if (explicitSettings_) {
        AVVideoSettings v = videoSettings_.value_or(AVVideoSettings{});
        double ow = v.width > 0 ? v.width : (composition_ ? w : track.naturalSize.width);
        double oh = v.height > 0 ? v.height : (composition_ ? h : track.naturalSize.height);
        const CGAffineTransform& t = track.preferredTransform;
        // Settings name the size as shown; a coded frame turned on its side
        // by its display matrix is encoded with the sides swapped.
        if (!composition_ && turnSwapsSides(frameTurnFor(t.a, t.b, t.c, t.d))) std::swap(ow, oh);
        // The absolute value matters because evenDimension turns anything not above zero into 2: a
        // render width of -720 becomes 720 here.
        p.width = evenDimension(std::fabs(ow));
        p.height = evenDimension(std::fabs(oh));
        p.videoBitRate = v.averageBitRate > 0 ? v.averageBitRate : 8388608;
        return p;
    }
    // Not null here: sessions with explicit settings have returned above, and the others had their
    // preset name checked on creation.
    const PresetBox& box = *preset;
    // Passthrough with a composition has no box, so the picture is its own box and the scale stays
    // 1.
    double bw = box.width ? box.width : w, bh = box.height ? box.height : h;
    if ((h > w) != (bh > bw)) std::swap(bw, bh);  // the box turns with the picture
    // The tighter side decides, and the 1.0 prevents enlarging. A 1920x1080 picture in the 640x480
    // box gives min(1, 0.333, 0.444), so 640x360. A 1080x1920 one in the 1280x720 box, turned to
    // 720x1280, gives 0.667 and so 720x1280.
    double scale = std::min({1.0, bw / w, bh / h});
    p.width = evenDimension(w * scale);
    p.height = evenDimension(h * scale);
    p.videoBitRate = box.bitRate ? box.bitRate : 8388608;
    return p;
}

void AVAssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    AVAssetExportSessionStatus expected = AVAssetExportSessionStatus::Unknown;
    // The exchange succeeds only from Unknown, so of several calls, even simultaneous ones, one
    // starts the export. The handler of a refused call is never run.
    if (!status_.compare_exchange_strong(expected, AVAssetExportSessionStatus::Waiting)) {
        Log::warning(kTag, "an export session exports once");
        return;
    }
    // The queued block holds this reference, so the session outlives its last outside owner until
    // run has returned.
    auto self = shared_from_this();
    exportQueue().async([self, handler = std::move(handler)] { self->run(handler); });
}

// Only raises a flag, so the status changes later, once run notices it. An export that still
// completes stays Completed.
void AVAssetExportSession::cancelExport() { cancelled_.store(true); }

// The status is stored last, so a thread that sees a final status also finds the matching error or
// full progress already in place.
void AVAssetExportSession::finish(AVAssetExportSessionStatus status, const std::string& message) {
    if (status != AVAssetExportSessionStatus::Completed) {
        long code = status == AVAssetExportSessionStatus::Cancelled ? kErrorOperationStopped : kErrorUnknown;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = NSError{kErrorDomain, code, message};
    } else {
        progress_.store(1.0f);
    }
    status_.store(status);
}

void AVAssetExportSession::run(const std::function<void()>& handler) {
    status_.store(AVAssetExportSessionStatus::Exporting);
    std::string error;
    AVAssetExportSessionStatus result = AVAssetExportSessionStatus::Failed;
    // Stays false when the export ends before any writing is tried, so a file already at the
    // output path is not deleted in those cases.
    bool madeFile = false;
    if (cancelled_.load()) {
        result = AVAssetExportSessionStatus::Cancelled;
        error = "cancelled";
    } else if (outputURL_.empty()) {
        error = "no output file";
    } else if (!asset_.isReadable()) {
        error = "cannot read " + asset_.path();
    } else {
        madeFile = true;
        // Capped at 0.99 so that 1.0 appears only when finish records success.
        auto progress = [this](double f) { progress_.store(float(std::min(f, 0.99))); };
        const char* muxer = muxerForFileType(outputFileType_, explicitSettings_);
        Plan p = plan();
        if (!p.reencode) {
            StreamCopyOptions options;
            options.muxer = muxer;
            options.fastStart = network_;
            options.copyMetadata = true;
            options.startAtZero = false;
            options.cancelled = &cancelled_;
            options.progress = progress;
            StreamCopyOutcome o = copyStreams(asset_.path(), outputURL_, options, error);
            result = o == StreamCopyOutcome::Done        ? AVAssetExportSessionStatus::Completed
                     : o == StreamCopyOutcome::Cancelled ? AVAssetExportSessionStatus::Cancelled
                                                         : AVAssetExportSessionStatus::Failed;
        } else {
            TranscodePlan t;
            t.muxer = muxer;
            t.fastStart = network_;
            t.width = p.width;
            t.height = p.height;
            t.videoBitRate = p.videoBitRate;
            t.cancelled = &cancelled_;
            t.progress = progress;
            std::vector<AVAssetTrack> video = asset_.tracksWithMediaType(AVMediaTypeVideo);
            if (composition_ && !video.empty()) {
                CGAffineTransform m = compositionTransform(*composition_, video.front());
                // Only the linear part of the transform is passed on, so its translation has no
                // effect here.
                t.turn = frameTurnFor(m.a, m.b, m.c, m.d);
                // The frames are already turned by the composition's transform; keeping the
                // track's display matrix as well would make players turn them again.
                t.keepDisplayMatrix = false;
                double fd = composition_->frameDuration.seconds();
                // Rounded to a whole rate: a frame duration of 1001/30000 s gives 29.97 and so 30.
                // Durations over two seconds would round to 0, hence the minimum of 1. An invalid
                // time counts as 0 seconds and leaves the plan's rate alone.
                if (fd > 0) t.framesPerSecond = std::max(1, int(std::lround(1.0 / fd)));
            }
            // Applies to preset sessions that re-encode too. Without audio settings the
            // TranscodePlan's own audio values stand.
            if (audioSettings_) {
                t.audioChannels = std::clamp(audioSettings_->numberOfChannels, 1, 8);
                t.audioSampleRate = int(audioSettings_->sampleRate > 0 ? audioSettings_->sampleRate : 44100);
                t.audioBitRate = audioSettings_->bitRate > 0 ? audioSettings_->bitRate : 128000;
            }
            TranscodeOutcome o = transcodeVideo(asset_.path(), outputURL_, t, error);
            result = o == TranscodeOutcome::Done        ? AVAssetExportSessionStatus::Completed
                     : o == TranscodeOutcome::Cancelled ? AVAssetExportSessionStatus::Cancelled
                                                        : AVAssetExportSessionStatus::Failed;
        }
        // An interrupted export may come back as a plain failure, so the flag decides how it is
        // reported. A completed one is left as it is, even if the cancel came in late.
        if (result != AVAssetExportSessionStatus::Completed && cancelled_.load())
            result = AVAssetExportSessionStatus::Cancelled;
    }
    // A failed or cancelled export leaves nothing behind.
    if (madeFile && result != AVAssetExportSessionStatus::Completed) ::unlink(outputURL_.c_str());
    if (result == AVAssetExportSessionStatus::Failed) Log::warning(kTag, "export failed: %s", error.c_str());
    // Must come before the handler, which can then read the final status, error and progress.
    finish(result, error);
    if (handler) handler();
}

} // namespace lv
