// The viewer's casting: the current item to the renderer, the slideshow and
// the panel's previous, next and end of play, and the conversion of a video
// to the chosen quality before it is cast.
#include <cstdlib>
#include <filesystem>

#include "cast/LVMediaManager.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVPhotoViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

using namespace lv;

namespace {

constexpr const char* kTag = "PhotoViewer";

} // namespace

// Hands out a copy of the shared pointer taken under the lock, because the conversion's result
// handler may store a session from a background queue. The caller's copy keeps the session alive
// even if clearSession() runs meanwhile.
std::shared_ptr<AVAssetExportSession> LVPhotoViewController::convertSession() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return convertSession_;
}

// Drops the viewer's reference without cancelling the export; callers that want it ended call
// cancelExport() themselves.
void LVPhotoViewController::clearSession() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    convertSession_.reset();
}

// ---- casting ----

void LVPhotoViewController::playCurrentMedia() {
    const PHAsset* current = currentAsset();
    if (!current || !*current) return;
    // Copied by value because the open posted below runs later and must not depend on the viewer's
    // list.
    const PHAsset asset = *current;
    const bool video = asset.mediaType() == PHAssetMediaType::Video;

    // The mark is cleared before the toggle, so a fresh panel is toggled once per marking; a panel
    // the user minimizes afterwards stays that way when the next item comes.
    if (controlPanel && controlPanel->minimized() && controlPanel->tag() == kPanelFreshTag && hasRenderer()) {
        controlPanel->setTag(0);
        onTogglePlayerControl(nullptr);
        controlPanel->bindToButton();
        if (auto* nav = navigationController()) nav->toolbar().setNeedsLayout();
    }

    // Tested before the renderer, since a converted video is also of use without one. The old path
    // is dropped first; exportVideo() returns true only after setting it again, which makes the
    // dereference below valid.
    if (video && UserDefaults::standard().integerForKey(SettingsKey::VideoSizeType) != 0) {
        convertedVideoFile_.reset();
        if (exportVideo(asset)) {
            playConvertedVideo(*convertedVideoFile_);
        } else if (controlPanel && controlPanel->mediaType() == MediaType::Video) {
            // The conversion has just begun and its end will start the playing. Until then a panel
            // set to video is stopped, while one set to photo is left alone.
            controlPanel->stop();
        }
        return;
    }

    // Leaving here also skips the slideshow timer at the end, so without a renderer no photo timer
    // is started.
    if (!hasRenderer()) return;
    if (controlPanel) {
        controlPanel->willSetMediaItem();
        controlPanel->setMediaType(video ? MediaType::Video : MediaType::Photo);
        updateControlPanel();
        controlPanel->willPlayMediaItem();
    }
    // Once handed to the main queue the open runs, whatever the viewer does meanwhile.
    auto open = [asset] {
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.OpenAsset(asset);
        // Both delays count from the open, not from the tap: after a stop the open comes at 0.1 s,
        // play at about 0.6 s and the state query at about 1.6 s.
        dispatchMainAfter(seconds(0.5), [] { LVMediaManager::shareInstance().playMedia(); });
        dispatchMainAfter(seconds(1.5), [] { LVMediaManager::shareInstance().getState(); });
    };
    if (LVMediaManager::shareInstance().SendStopIfNecessary())
        dispatchMainAfter(seconds(0.1), open);
    else
        RunLoop::main().post(open);

    // A photo has no end of its own, so a timer calls onEndOfPlay() for it; a video's end is
    // reported by the panel.
    if (autoPlay_ && !video) {
        const std::vector<float>& intervals = LVDataCenter::sharedInstance().slideshowIntervals();
        std::int64_t index = UserDefaults::standard().integerForKey(SettingsKey::SlideshowInterval);
        // A stored index outside 0 to 4, or past the end of the list, falls back to the first
        // interval: 7 becomes 0. With an empty list the wait is 3 seconds.
        if (index < 0 || index > 4 || static_cast<std::size_t>(index) >= intervals.size()) index = 0;
        after(intervals.empty() ? 3.0 : intervals[static_cast<std::size_t>(index)],
              [](LVPhotoViewController& s) { s.onEndOfPlay(); });
    }
}

std::int64_t LVPhotoViewController::nextPlayIndexByPlayMode(PlayMode mode) const {
    return NextIndexInPlayMode(static_cast<std::int64_t>(photoAssets.size()), lastAssetIndex_, mode);
}

// A photo timer that is already pending is not cancelled here. When it fires, onEndOfPlay() finds
// autoPlay_ false and returns for a photo.
void LVPhotoViewController::stopAutoPlay() {
    autoPlay_ = false;
    if (reelView) reelView->setLoadThumbnailFirst(true);
    showNotify(NSLocalizedString("Stopped"), std::string("info"));
}

// ---- panel call-backs ----

bool LVPhotoViewController::respondsToSelector(LVControlViewDelegate::Selector s) const {
    switch (s) {
    case LVControlViewDelegate::kOnBtnStop:
    case LVControlViewDelegate::kOnBtnPrev:
    case LVControlViewDelegate::kOnBtnNext:
    case LVControlViewDelegate::kOnBtnToggle:
    case LVControlViewDelegate::kOnEndOfPlay:
        return true;
    default:
        return false;
    }
}

void LVPhotoViewController::onBtnStop(UIView*) {
    if (autoPlay_) stopAutoPlay();
}

void LVPhotoViewController::onBtnPrev(UIView*) {
    const std::int64_t next = nextPlayIndexByPlayMode(kPreviousMode);
    if (next < 0) {
        if (controlPanel) controlPanel->setHasPrevPlayItem(false);
        return;
    }
    // Pager pages are one higher than asset indices: index 4 is page 5.
    if (reelView) reelView->setCurPage(static_cast<std::int32_t>(next + 1));
}

void LVPhotoViewController::onBtnNext(UIView*) {
    // Asks with mode 0 instead of the panel's play mode, which onEndOfPlay() uses, so the button
    // does not follow the mode chosen there.
    const std::int64_t next = nextPlayIndexByPlayMode(0);
    if (next < 0) {
        if (controlPanel) controlPanel->setHasNextPlayItem(false);
        return;
    }
    if (reelView) reelView->setCurPage(static_cast<std::int32_t>(next + 1));
}

void LVPhotoViewController::onBtnToggle(UIView* sender) { onTogglePlayerControl(sender); }

// Reached both from the panel and from the slideshow's photo timer. Outside a slideshow a photo's
// end is ignored, but a video's end still moves on by the panel's play mode.
void LVPhotoViewController::onEndOfPlay() {
    if (!autoPlay_ && mediaType == MediaType::Photo) return;
    if (lastAssetIndex_ == -1) return;
    const std::int64_t next = nextPlayIndexByPlayMode(controlPanel ? controlPanel->playMode() : 0);
    if (next < 0) {
        if (controlPanel) controlPanel->stop();
        stopAutoPlay();
    } else if (next == lastAssetIndex_) {
        // The same item comes again, so there is no page to scroll to and it is cast directly.
        playCurrentMedia();
    } else if (reelView) {
        const std::int64_t n = static_cast<std::int64_t>(effects().size());
        // Adding n before the second remainder keeps the index in range for negative positions
        // too: with 5 effects, 12 gives 2 and -1 gives 4. The list must not be empty, as n is the
        // divisor.
        const std::string& effect = effects()[static_cast<std::size_t>(((startPosition % n) + n) % n)];
        reelView->scrollToPage(static_cast<std::int32_t>(next + 1), effect);
    }
}

// ---- converting a video ----

bool LVPhotoViewController::exportVideo(const PHAsset& asset) {
    // The target path comes from the asset and doubles as the cache key: if a regular file is
    // already there, it is used and no conversion starts.
    const std::string target =
        (std::filesystem::path(LVDataCenter::ourCachePath()) / LVAssetHelper::convertedVideoFileName(asset)).string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(target, ec)) {
        convertedVideoFile_ = target;
        return true;
    }
    // One conversion at a time: a new one ends the one under way, whose end is then not ours.
    if (auto running = convertSession()) running->cancelExport();
    // Each conversion keeps its own number: once a second one raises the counter to 2, whatever
    // number 1 still reports no longer matches and is dropped. The handlers hold the viewer
    // weakly, so a running export does not keep it alive.
    const std::uint64_t generation = ++conversionGeneration_;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    LVAssetHelper::convertVideo(
        asset, target, true,
        [weak, generation](const std::shared_ptr<AVAssetExportSession>& session) {
            auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
            // With the viewer gone nobody would take the result, so the export is ended.
            if (!self) {
                if (session) session->cancelExport();
                return;
            }
            std::lock_guard<std::mutex> lock(self->sessionMutex_);
            // A session can arrive after a newer conversion began, too late for the cancel above
            // to have found it; it is then cancelled here instead of replacing the newer one.
            if (generation == self->conversionGeneration_)
                self->convertSession_ = session;
            else if (session)
                session->cancelExport();
        },
        [weak, target, generation](bool complete) {
            RunLoop::main().post([weak, target, generation, complete] {
                // The number is compared on the main queue, not when the completion arrives, so a
                // conversion started in between counts as well.
                auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
                if (self && generation == self->conversionGeneration_) self->onConvertCompleted(target, complete);
            });
        });
    showConvertingHUD();
    // A restart replaces the earlier poll, so two timers never update the HUD side by side.
    if (convertTimer_) RunLoop::main().cancel(convertTimer_);
    convertTimer_ = RunLoop::main().schedule(
        seconds(0.5),
        [weak] {
            if (auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock())) self->updateConvertingProgress();
        },
        nullptr, seconds(0.5));
    return false;
}

void LVPhotoViewController::onConvertCompleted(const std::string& target, bool complete) {
    if (complete) {
        convertedVideoFile_ = target;
        onVideoConvertFinished(true);
        return;
    }
    // The status is read before onVideoConvertFinished() clears the session. If no session was
    // ever handed over, the conversion ends without a message.
    if (auto session = convertSession()) {
        switch (session->status()) {
        case AVAssetExportSessionStatus::Cancelled: showErrorMsg(NSLocalizedString("Cancelled")); break;
        case AVAssetExportSessionStatus::Failed: {
            std::optional<NSError> error = session->error();
            showErrorMsg(error && !error->localizedDescription.empty() ? error->localizedDescription
                                                                       : NSLocalizedString("Error"));
            break;
        }
        default: break;
        }
    }
    onVideoConvertFinished(false);
}

void LVPhotoViewController::showConvertingHUD() {
    hidePlayButton();
    // A HUD that is not shown needs a new tap recognizer; one still on screen keeps its own, so
    // repeated calls do not stack several on it.
    if (!HUD || !HUD->isShown()) hudTap_.reset();
    hudShowWithTitle(NSLocalizedString("Converting"));
    if (!HUD) return;
    HUD->setMode(ProgressHUDMode::Determinate);
    HUD->setProgress(0.01);
    if (!hudTap_) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
            if (auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock())) self->handleHudSingleTap();
        });
        tap->numberOfTapsRequired = 1;
        tap->numberOfTouchesRequired = 1;
        HUD->addGestureRecognizer(tap);
        hudTap_ = tap;
    }
}

// Only asks for the cancel. The HUD and the timer are cleared when the completion arrives through
// onConvertCompleted(); before the session is handed over a tap does nothing.
void LVPhotoViewController::handleHudSingleTap() {
    if (auto session = convertSession()) session->cancelExport();
}

void LVPhotoViewController::updateConvertingProgress() {
    auto session = convertSession();
    if (!session) return;
    // If something else hid the HUD during the conversion, the next poll brings it back.
    if (!HUD || !HUD->isShown()) {
        showConvertingHUD();
        return;
    }
    HUD->showAnimated(false);
    HUD->setMode(ProgressHUDMode::Determinate);
    HUD->setProgress(session->progress());
    HUD->label().setText(NSLocalizedString("Converting"));
}

void LVPhotoViewController::onVideoConvertFinished(bool success) {
    hudHide();
    hudTap_.reset();
    // Stopping the poll and clearing the session keep updateConvertingProgress() from showing the
    // HUD again after it was hidden above.
    if (convertTimer_) RunLoop::main().cancel(convertTimer_);
    convertTimer_ = 0;
    clearSession();
    after(1.0, [](LVPhotoViewController& s) { s.showPlayButton(); });
    if (!convertedVideoFile_) return;
    std::error_code ec;
    if (!std::filesystem::exists(*convertedVideoFile_, ec)) return;
    if (success) {
        // Copied because playCurrentMedia() may reset the member during the half second's wait.
        const std::string file = *convertedVideoFile_;
        after(0.5, [file](LVPhotoViewController& s) { s.playConvertedVideo(file); });
    } else {
        std::filesystem::remove(*convertedVideoFile_, ec);
    }
}

void LVPhotoViewController::playConvertedVideo(const std::string& path) {
    if (hasRenderer()) {
        if (controlPanel) {
            controlPanel->willSetMediaItem();
            controlPanel->setMediaType(MediaType::Video);
            updateControlPanel();
            controlPanel->willPlayMediaItem();
        }
        // The item carries two forms of the path: a file named clip.mp4 gets "$/Cached/clip.mp4"
        // beside its full local path.
        Dictionary item{{"svrPath", Value("$/Cached/" + std::filesystem::path(path).filename().string())},
                        {"fullPath", Value(path)}};
        if (currentIsVideo()) {
            const double duration = currentAsset()->duration();
            if (controlPanel) controlPanel->setMediaDuration(duration);
            item.set("duration", Value(duration));
        }
        Log::info(kTag, "casting the converted %s", path.c_str());
        LVMediaManager::shareInstance().OpenAndPlayMediaFile(item);
        return;
    }
    auto preview = std::make_shared<QLPreviewController>();
    preview->dataSource = this;
    preview->navigationItem()->hidesBackButton = true;
    preview->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController()) nav->pushViewController(preview, true);
}
