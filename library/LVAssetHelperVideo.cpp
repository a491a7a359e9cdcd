// The video conversions of LVAssetHelper: the portrait composition, the
// preset conversion the media server uses and the re-encoding conversion of
// the photo viewer and the camera.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "library/LVAssetHelper.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TemporaryFile.h"
#include "platform/media/PHImageManager.h"

namespace lv {
namespace {

// Turns a library video into a new file at the size the settings ask for, along two paths. The
// preset path takes the shared slot, asks the image manager for an export session and lets the
// preset decide size and bit rate. The re-encoding path asks for the video itself and computes
// width, height and bit rate from its first video track, without using the slot. Both can attach
// the same portrait composition, both export into a TemporaryFile that is committed to the final
// name only after a completed export, and both report through the completion handler once that is
// settled.
constexpr const char* kTag = "AssetHelper";
constexpr auto kSlotWait = std::chrono::seconds(30);

// True for whatever stat can reach, a folder or an empty file included; a path that cannot be
// examined counts as absent.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The shown size of a track: its natural size through its transform.
CGSize displayedSize(const AVAssetTrack& track) {
    const CGAffineTransform& t = track.preferredTransform;
    double w = track.naturalSize.width, h = track.naturalSize.height;
    return {t.a * w + t.c * h, t.b * w + t.d * h};
}

// Type 0 and unknown values yield the fallback.
double targetHeightFor(std::int64_t videoSizeType, double fallback) {
    switch (videoSizeType) {
    case 1: return 1080;
    case 2: return 720;
    case 3: return 480;
    case 4: return 360;
    default: return fallback;
    }
}

// The slot of the preset conversion, released at most once by a caller that got it.
class SlotHold {
public:
    SlotHold(std::counting_semaphore<>& slot, bool held) : slot_(slot), held_(held) {}
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    ~SlotHold() { release(); }
    void release() {
        // The exchange lets one call through even when an explicit release and the destructor both
        // arrive. A second release would raise the semaphore above 1 and admit two conversions at
        // once.
        if (held_.exchange(false)) slot_.release();
    }

private:
    std::counting_semaphore<>& slot_;
    std::atomic<bool> held_;
};

} // namespace

std::optional<AVVideoComposition> LVAssetHelper::rotateIfNeedForVideoAsset(const AVAsset& asset) {
    return rotateIfNeedForVideoAsset(asset, AssetSizeSettings::current().videoSizeType);
}

std::optional<AVVideoComposition> LVAssetHelper::rotateIfNeedForVideoAsset(const AVAsset& asset,
                                                                           std::int64_t videoSizeType) {
    std::vector<AVAssetTrack> video = asset.tracksWithMediaType(AVMediaTypeVideo);
    // An identity transform means the stored frames are already upright; only the first video
    // track is looked at.
    if (video.empty() || video.front().preferredTransform.isIdentity()) return std::nullopt;
    const AVAssetTrack& track = video.front();
    CGSize shown = displayedSize(track);
    double W = std::fabs(shown.width), H = std::fabs(shown.height);
    // Landscape and square pictures need no composition, and the test on H keeps the divisions
    // below away from zero.
    if (W >= H || H <= 0) return std::nullopt;
    // With the original size the target height is the shown width, so a 1080 x 1920 picture is
    // drawn 1080 high.
    double T = targetHeightFor(videoSizeType, W);

    AVVideoCompositionLayerInstruction layer;
    layer.trackID = track.trackID;
    // The track's own transform comes first and the scale second, so its translation shrinks along
    // with the picture. For 1080 x 1920 at 720p the factor is 720 / 1920 = 0.375, and a shift of
    // 1080 becomes 405.
    layer.transform = CGAffineTransformConcat(track.preferredTransform, CGAffineTransform{T / H, 0, 0, T / H, 0, 0});
    layer.opacityZeroAt = asset.duration();
    AVVideoCompositionInstruction instruction;
    instruction.timeRange = CMTimeRange{kCMTimeZero, asset.duration()};
    instruction.layerInstructions.push_back(layer);

    AVVideoComposition composition;
    composition.instructions.push_back(instruction);
    double rate = track.nominalFrameRate > 0 ? track.nominalFrameRate : 30;
    // A rate below 1 would truncate to a timescale of 0, hence the lower bound; a track that
    // reports no rate is treated as 30 frames per second.
    composition.frameDuration = CMTimeMake(1, std::max<std::int32_t>(1, std::int32_t(rate)));
    // The width follows the shown proportions: 1080 x 1920 at 720p renders as 405 x 720.
    composition.renderSize = {T * W / H, T};
    return composition;
}

std::string LVAssetHelper::exportPresetForAsset(const PHAsset& asset, const AssetSizeSettings& settings) {
    std::int64_t v = settings.videoSizeType;
    // A null asset skips this branch and gets the plain preset. The original size also lands on a
    // real preset here, because passthrough does not re-encode and so could not apply a
    // composition.
    if (settings.rotatePortraitVideo && asset && asset.pixelWidth() < asset.pixelHeight()) {
        // Portrait pictures drawn upright are taller than the preset's box:
        // one size down keeps them within what the setting asks.
        switch (v) {
        case 3:
        case 4: return AVAssetExportPresetMediumQuality;
        case 2: return AVAssetExportPreset640x480;
        default: return AVAssetExportPreset1280x720;
        }
    }
    switch (v) {
    case 1: return AVAssetExportPreset1920x1080;
    case 2: return AVAssetExportPreset1280x720;
    case 3: return AVAssetExportPreset640x480;
    case 4: return AVAssetExportPresetMediumQuality;
    default: return AVAssetExportPresetPassthrough;
    }
}

void LVAssetHelper::convertVideoAsset(const PHAsset& asset, const std::string& toFile, bool networkAccessAllowed,
                                      ExportResultHandler resultHandler, ExportCompletionHandler completionHandler) {
    convertVideoAsset(asset, toFile, exportPresetForAsset(asset, AssetSizeSettings::current()), networkAccessAllowed,
                      std::move(resultHandler), std::move(completionHandler));
}

void LVAssetHelper::convertVideoAsset(const PHAsset& asset, const std::string& toFile, const std::string& withPreset,
                                      bool networkAccessAllowed, ExportResultHandler resultHandler,
                                      ExportCompletionHandler completionHandler) {
    std::counting_semaphore<>& slotSemaphore = sharedInstance().video_cnv_semaphore();
    // A caller whose wait ran out goes on without the slot and never releases it.
    auto slot = std::make_shared<SlotHold>(slotSemaphore, slotSemaphore.try_acquire_for(kSlotWait));
    // The slot is freed after the handler returns, so a waiting conversion does not start while
    // the handler is still working. Each way out of this method and its callbacks has to go
    // through here.
    auto complete = [slot, completionHandler](bool ok) {
        if (completionHandler) completionHandler(ok);
        slot->release();
    };
    // Checked after the wait, not before it: a caller queued behind a conversion of the same file
    // then finds the finished result and does not export again.
    if (fileExists(toFile)) {
        complete(true);
        return;
    }
    const bool rotate = AssetSizeSettings::current().rotatePortraitVideo;
    PHVideoRequestOptions options;
    // Original asks for the video without the user's edits, whereas convertVideo asks for the
    // edited one.
    options.version = PHVideoRequestOptionsVersion::Original;
    options.networkAccessAllowed = networkAccessAllowed;
    PHImageManager::defaultManager().requestExportSessionForVideo(
        asset, &options, withPreset,
        [asset, toFile, rotate, resultHandler, complete](const std::shared_ptr<AVAssetExportSession>& session,
                                                         const PHImageResultInfo& info) {
            if (!info.error.empty() || !session) {
                Log::warning(kTag, "no export session for %s: %s", toFile.c_str(), info.error.c_str());
                complete(false);
                return;
            }
            // Shared with the export's completion handler, which keeps the temporary file alive
            // until the export has ended.
            auto temp = std::make_shared<TemporaryFile>(toFile);
            if (!temp->valid()) {
                Log::warning(kTag, "cannot write beside %s", toFile.c_str());
                complete(false);
                return;
            }
            if (resultHandler) resultHandler(session);
            session->setShouldOptimizeForNetworkUse(true);
            session->setOutputURL(temp->path());
            std::string fileType = AVFileTypeQuickTimeMovie;
            std::vector<std::string> supported = session->supportedFileTypes();
            // Keeps the asset's own container when the session can write it, and QuickTime
            // otherwise. Neither loop stops at a match, so with several matching resources the
            // last one decides.
            for (const auto& res : PHAsset::assetResourcesForAsset(asset))
                for (const auto& type : supported)
                    if (res.uniformTypeIdentifier == type) fileType = type;
            session->setOutputFileType(fileType);
            if (rotate) {
                if (auto composition = rotateIfNeedForVideoAsset(session->asset()))
                    session->setVideoComposition(std::move(composition));
            }
            session->exportAsynchronouslyWithCompletionHandler([session, temp, toFile, complete] {
                // The rename is tried only after a completed export, and a failed rename counts as
                // a failed conversion.
                bool ok = session->status() == AVAssetExportSessionStatus::Completed && temp->commit();
                if (ok) Log::info(kTag, "Video export finished: %s", toFile.c_str());
                else temp->discard();
                complete(ok);
            });
        });
}

LVAssetHelper::ReencodeSettings LVAssetHelper::reencodeSettingsForAsset(const AVAsset& asset,
                                                                        const AssetSizeSettings& settings) {
    ReencodeSettings out;
    CGSize base{0, 0};
    if (settings.rotatePortraitVideo) out.composition = rotateIfNeedForVideoAsset(asset, settings.videoSizeType);
    if (out.composition) {
        base = out.composition->renderSize;
    } else {
        std::vector<AVAssetTrack> video = asset.tracksWithMediaType(AVMediaTypeVideo);
        if (!video.empty()) base = displayedSize(video.front());
    }
    double H = std::fabs(base.height);
    // The signs of a turned track cancel out here, and a missing video track gives 0 instead of a
    // division by zero.
    double ratio = base.height != 0 ? std::fabs(base.width / base.height) : 0;
    double height = H;
    std::int64_t bitRate;
    switch (settings.videoSizeType) {
    case 1: height = 1080; bitRate = 8388608; break;
    case 2: height = 720; bitRate = 5242880; break;
    case 3: height = 480; bitRate = 2621440; break;
    case 4: height = 360; bitRate = 1048576; break;
    // The original size keeps the picture's height, so the bit rate depends on it: a height of
    // 2160 gets 15728640, one of 1080 gets 8388608.
    default: bitRate = H <= 1080 ? 8388608 : 15728640; break;
    }
    if (out.composition) height = H;  // the composition already draws at the asked height
    double width = ratio * height;
    // Portrait and square pictures get three quarters of the rate. A 1080 x 1920 video at 720p
    // without a composition becomes 405 x 720 at 3932160 instead of 5242880.
    if (width <= height) bitRate = std::int64_t(bitRate * 0.75);
    out.video.codec = AVVideoCodecTypeH264;
    out.video.width = width;
    out.video.height = height;
    out.video.averageBitRate = bitRate;
    out.video.profileLevel = AVVideoProfileLevelH264HighAutoLevel;
    out.audio = AVAudioSettings{kAudioFormatMPEG4AAC, 2, 44100, 128000};
    return out;
}

void LVAssetHelper::convertAVAsset(const AVAsset& asset, const std::string& toFile, ExportResultHandler resultHandler,
                                   ExportCompletionHandler completionHandler) {
    ReencodeSettings settings = reencodeSettingsForAsset(asset, AssetSizeSettings::current());
    auto session = AVAssetExportSession::encodeSessionWithAsset(asset);
    auto temp = std::make_shared<TemporaryFile>(toFile);
    if (!temp->valid()) {
        Log::warning(kTag, "Video export failed with error: %s (%ld)", ("cannot write beside " + toFile).c_str(), -1L);
        // On this path the result handler is never called, so a caller must not count on having
        // received a session before the completion handler runs.
        if (completionHandler) completionHandler(false);
        return;
    }
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    session->setOutputURL(temp->path());
    if (settings.composition) session->setVideoComposition(settings.composition);
    session->setVideoSettings(settings.video);
    session->setAudioSettings(settings.audio);
    // The session is handed over fully configured but not yet started, so the caller can keep it,
    // for instance to cancel the export.
    if (resultHandler) resultHandler(session);
    session->exportAsynchronouslyWithCompletionHandler([session, temp, completionHandler] {
        AVAssetExportSessionStatus status = session->status();
        // A status of Completed with ok false means that the rename failed; the session then may
        // have no error, which is why the log below has its own text for that case.
        bool ok = status == AVAssetExportSessionStatus::Completed && temp->commit();
        if (ok) {
            Log::info(kTag, "Video export succeeded");
        } else {
            temp->discard();
            if (status == AVAssetExportSessionStatus::Cancelled) {
                Log::info(kTag, "Video export cancelled");
            } else {
                std::optional<NSError> error = session->error();
                Log::warning(kTag, "Video export failed with error: %s (%ld)",
                             error ? error->localizedDescription.c_str() : "cannot rename the new file",
                             error ? error->code : -1L);
            }
        }
        // Runs after the commit or discard, so on success the file already stands under its final
        // name.
        if (completionHandler) completionHandler(ok);
    });
}

void LVAssetHelper::convertAVURLAsset(const AVAsset& asset, const std::string& toFile, ExportResultHandler resultHandler,
                                      ExportCompletionHandler completionHandler) {
    convertAVAsset(asset, toFile, std::move(resultHandler), std::move(completionHandler));
}

void LVAssetHelper::convertVideo(const PHAsset& asset, const std::string& toFile, bool networkAccessAllowed,
                                 ExportResultHandler resultHandler, ExportCompletionHandler completionHandler) {
    PHVideoRequestOptions options;
    options.version = PHVideoRequestOptionsVersion::Current;
    options.networkAccessAllowed = networkAccessAllowed;
    PHImageManager::defaultManager().requestAVAssetForVideo(
        asset, &options,
        [toFile, resultHandler, completionHandler](const std::optional<PHVideoFile>& video, const PHImageResultInfo&) {
            // Without a video the conversion ends here: no session is made and the result handler
            // stays uncalled.
            if (!video) {
                if (completionHandler) completionHandler(false);
                return;
            }
            convertAVAsset(AVAsset::assetWithURL(video->path), toFile, resultHandler, completionHandler);
        });
}

} // namespace lv
