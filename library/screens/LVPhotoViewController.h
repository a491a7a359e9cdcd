#pragma once
// The full-screen viewer of the photo library: pages through one album's
// photos and videos with the paging image scroller and, while a renderer is
// selected, casts every item that comes on screen. It runs a timed
// slideshow with a transition effect, offers the photo size or video
// quality sent to the TV and the rotation of portrait videos, and converts
// a video to the chosen quality before casting it (or previews the
// conversion here when no renderer is selected). The shared panel is
// attached while the viewer is on screen and drives previous, next, stop
// and the end of a cast video.
//
// Main thread. The conversion's handlers arrive on background queues: the
// result handler only hands the session over (under `sessionMutex_`), the
// completion moves to the main queue and reaches the viewer only while it
// lives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "library/screens/PhotoReel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/PHAsset.h"
#include "platform/ui/QLPreviewController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "shell/UIViewControllerLV.h"

namespace lv {
class UIGestureRecognizer;
class UIImageView;
}

class LVPhotoViewController : public lv::UIViewController, public lv::UIViewControllerLV, public CastCore,
                              public CastCoreViewDelegate, public LVControlViewDelegate, public PhotoReelDelegate,
                              public lv::UINavigationControllerDelegate, public lv::QLPreviewControllerDataSource {
public:
    static constexpr PlayMode kPreviousMode = PlayModePrevious;
    // The panel's mark that it was just attached or a renderer chosen.
    static constexpr int kPanelFreshTag = 100;
    // The slideshow's transition effects, one per visit of the viewer.
    static const std::vector<std::string>& effects();

    // The scene of the "Main" storyboard the photo grid's cells open.
    static constexpr const char* kSceneIdentifier = "LVPhotoViewController";
    static void registerScene();

    LVPhotoViewController();
    ~LVPhotoViewController() override;
    std::string className() const override { return "LVPhotoViewController"; }

    // Inputs, set before the view loads (the title too).
    std::vector<lv::PHAsset> photoAssets;
    std::int64_t startPosition = 0;

    // The scene's outlets.
    std::shared_ptr<lv::UIButton> btnPlay;
    lv::UIBarButtonItemRef btnInfo, btnSlideshow, btnFormat, btnRotate, btnToggle;
    // The pager's current image view (what the zoom transitions read).
    lv::UIImageView* imageView() const;

    std::shared_ptr<PhotoReel> reelView;
    std::int64_t lastAssetIndex() const { return lastAssetIndex_; }
    bool autoPlay() const { return autoPlay_; }
    const std::optional<std::string>& convertedVideoFile() const { return convertedVideoFile_; }
    std::shared_ptr<lv::AVAssetExportSession> convertSession() const;
    bool converting() const { return convertTimer_ != 0; }

    // View life.
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(lv::UIInterfaceOrientation to, double duration) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    // Toolbar and panel.
    void updateWithAssetIndex(std::int64_t index);
    void updateControlPanel();
    void showPlayButton();
    void hidePlayButton();
    std::shared_ptr<lv::UIMenu> slideshowMenu();
    std::shared_ptr<lv::UIMenu> formatMenu(bool video);
    std::shared_ptr<lv::UIMenu> rotateMenu();
    void onPlayPausePressed(lv::UIView* sender);
    void onTogglePlayerControl(lv::UIView* sender);

    // Casting and the slideshow.
    bool respondsToSelector(CastCoreViewDelegate::Selector s) const override {
        return s == CastCoreViewDelegate::kPlayCurrentMedia;
    }
    void playCurrentMedia() override;
    // The next index for a play mode (4: the previous item); -1 for none.
    std::int64_t nextPlayIndexByPlayMode(PlayMode mode) const;
    void stopAutoPlay();

    // Panel call-backs.
    bool respondsToSelector(LVControlViewDelegate::Selector s) const override;
    void onBtnStop(lv::UIView* sender) override;
    void onBtnPrev(lv::UIView* sender) override;
    void onBtnNext(lv::UIView* sender) override;
    void onBtnToggle(lv::UIView* sender) override;
    void onEndOfPlay() override;

    // Pager call-backs.
    void photoReelDelegateWillBeginDragging(PhotoReel&, std::int32_t page) override;
    void photoReelDelegateDidScrollImageView(PhotoReel&, std::int32_t page) override;
    void photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t page) override;
    void photoReelDelegateDidSelectImageView(PhotoReel&, std::int32_t page) override;

    // Converting a video before casting it.
    // True when the converted file of the asset exists already.
    bool exportVideo(const lv::PHAsset& asset);
    void showConvertingHUD();
    void handleHudSingleTap();
    void updateConvertingProgress();
    void onVideoConvertFinished(bool success);
    void playConvertedVideo(const std::string& path);

    // Leaving towards the photo grid.
    std::shared_ptr<lv::UIViewControllerAnimatedTransitioning> animationControllerForOperation(
        lv::UINavigationController* nav, lv::UINavigationControllerOperation operation, lv::UIViewController* from,
        lv::UIViewController* to) override;

    // The preview of a converted video.
    std::int64_t numberOfPreviewItemsInPreviewController(lv::QLPreviewController&) override;
    std::string previewController(lv::QLPreviewController&, std::int64_t index) override;

private:
    const lv::PHAsset* currentAsset() const;
    bool currentIsVideo() const;
    bool hasRenderer();
    void after(double seconds, std::function<void(LVPhotoViewController&)> task);
    void openCurrentAsset();
    void rebuildFormatMenu(bool video);
    void onConvertCompleted(const std::string& target, bool complete);
    void clearSession();

    std::int64_t lastAssetIndex_ = -1;
    bool autoPlay_ = false;
    lv::TimerId convertTimer_ = 0;
    std::optional<std::string> convertedVideoFile_;
    // Set by the conversion's result handler on a background queue.
    mutable std::mutex sessionMutex_;
    std::shared_ptr<lv::AVAssetExportSession> convertSession_;
    // Which conversion is ours: a newer one makes the ends of older ones stale.
    std::atomic<std::uint64_t> conversionGeneration_{0};
    std::shared_ptr<lv::UIGestureRecognizer> hudTap_;
    std::shared_ptr<lv::UIGestureRecognizer> swipe_;
};
