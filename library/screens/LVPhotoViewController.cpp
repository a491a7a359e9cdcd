/*
 * Shows the chosen photos and videos in a swipeable reel and plays the current one on a media
 * renderer. viewDidLoad builds the toolbar, reel and play button; on a push, viewWillAppear
 * selects the start item and viewDidAppear takes over the shared control panel, then plays or
 * looks for a renderer. A page change goes from the reel's call-back through updateWithAssetIndex,
 * which refreshes the controls, to a delayed playCurrentMedia. lastAssetIndex_ ties these steps
 * together: it counts from 0, the reel's pages from 1. Delayed tasks are scheduled with the
 * controller as their target, so one call cancels them together.
 */
#include "library/screens/LVPhotoViewController.h"

#include <cstdio>

#include "cast/LVMediaManager.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVPhotoViewTransition.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/FAKIconFont.h"
#include "shell/KeyWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

UIImage ToolbarIcon(const char* glyph) {
    FAKIcon icon = FAKIconFont::iconWithIdentifier(glyph, 24);
    return icon.imageWithSize({24, 24});
}

// A menu of `titles` listed from the last to the first, the one at `checked` marked.
std::shared_ptr<UIMenu> ChoiceMenu(const std::string& title, const std::vector<std::string>& titles,
                                   std::int64_t checked, std::function<void(std::size_t)> choose) {
    std::vector<std::shared_ptr<UIMenuElement>> children;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto action = UIAction::actionWithTitle(titles[i], {}, std::to_string(i),
                                                [choose, i](UIAction&) { choose(i); });
        // The stored setting arrives as a signed number; a value outside the list, such as -1,
        // simply marks no entry.
        if (static_cast<std::int64_t>(i) == checked) action->state = UIMenuElementState::On;
        // Inserting at the front reverses the display while each action keeps its index in titles:
        // A, B, C is listed as C, B, A, and choosing C still calls choose(2).
        children.insert(children.begin(), action);
    }
    return UIMenu::menuWithTitle(title, {}, 0, std::move(children));
}

} // namespace

const std::vector<std::string>& LVPhotoViewController::effects() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> list{"push", "cube", "fade", "oglFlip", "rippleEffect", "pageCurl"};
    return list;
}

void LVPhotoViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVPhotoViewController>(); });
}

LVPhotoViewController::LVPhotoViewController() = default;

LVPhotoViewController::~LVPhotoViewController() {
    // Work that could still call back is stopped before the members go: delayed tasks, the
    // conversion timer and a running export.
    RunLoop::main().cancelTarget(this);
    if (convertTimer_) RunLoop::main().cancel(convertTimer_);
    if (auto session = convertSession()) session->cancelExport();
    // The view also holds the reel, which can therefore outlive this destructor's body; without a
    // delegate it can't call into a destroyed controller.
    if (reelView) reelView->setDelegate(nullptr);
}

UIImageView* LVPhotoViewController::imageView() const { return reelView ? reelView->getImageView() : nullptr; }

// Null from viewDidLoad until viewWillAppear selects the first item, and for an index outside the
// list. The asset pointed to may itself be empty, so callers test both. The pointer is borrowed
// from photoAssets and ends with any change to that list.
const PHAsset* LVPhotoViewController::currentAsset() const {
    if (lastAssetIndex_ < 0 || lastAssetIndex_ >= static_cast<std::int64_t>(photoAssets.size())) return nullptr;
    return &photoAssets[static_cast<std::size_t>(lastAssetIndex_)];
}

bool LVPhotoViewController::currentIsVideo() const {
    const PHAsset* asset = currentAsset();
    return asset && *asset && asset->mediaType() == PHAssetMediaType::Video;
}

bool LVPhotoViewController::hasRenderer() {
    // Asks the media manager afresh on each call and stores the answer in the member, so this is
    // more than a getter: call it before relying on hasMediaRenderer.
    hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
    return hasMediaRenderer;
}

// Runs a task later on the main loop, provided the controller still exists. Passing this as the
// target is what lets cancelTarget(this) withdraw it; that call drops all tasks waiting for this
// target, not just the latest.
void LVPhotoViewController::after(double secs, std::function<void(LVPhotoViewController&)> task) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().schedule(
        seconds(secs),
        [weak, task = std::move(task)] {
            if (auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock())) task(*self);
        },
        this);
}

// ---- view life ----

void LVPhotoViewController::viewDidLoad() {
    cast_viewDidLoad(MediaType::Asset);
    if (auto* nav = navigationController()) nav->setDelegate(this);
    AddCastButton();

    btnSlideshow = UIBarButtonItem::withImage(ToolbarIcon("ios-timer"), UIBarButtonItemStyle::Plain, {});
    btnSlideshow->accessibilityIdentifier = "PhotoSlideshow";
    btnSlideshow->menu = slideshowMenu();
    btnFormat = UIBarButtonItem::withImage(UIImage::systemImageNamed("photo"), UIBarButtonItemStyle::Plain, {});
    btnFormat->accessibilityIdentifier = "PhotoFormat";
    btnFormat->menu = formatMenu(false);
    // The tag records which menu the button carries, 0 for photo sizes and 1 for video quality, so
    // updateWithAssetIndex rebuilds it only when the kind of item changes.
    btnFormat->tag = 0;
    btnRotate = UIBarButtonItem::withImage(ToolbarIcon("ios-phone-portrait"), UIBarButtonItemStyle::Plain, {});
    btnRotate->accessibilityIdentifier = "PhotoRotate";
    btnRotate->menu = rotateMenu();
    btnInfo = UIBarButtonItem::withTitle("", UIBarButtonItemStyle::Plain, {});
    btnInfo->accessibilityIdentifier = "PhotoInfo";
    btnInfo->tintColor = UIColor::darkGrayColor();
    // The controller owns the button and the button owns its handler; a strong pointer in the
    // handler would close that circle and keep both alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    btnToggle = UIBarButtonItem::withImage(ToolbarIcon("ios-settings"), UIBarButtonItemStyle::Plain,
                                           [weak](UIBarButtonItem&) {
                                               auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
                                               if (self) self->onTogglePlayerControl(nullptr);
                                           });
    btnToggle->accessibilityIdentifier = "PhotoToggle";
    setToolbarItems({btnSlideshow, UIBarButtonItem::flexibleSpace(), btnFormat, UIBarButtonItem::flexibleSpace(),
                     btnInfo, UIBarButtonItem::flexibleSpace(), btnRotate, UIBarButtonItem::flexibleSpace(),
                     btnToggle});

    std::vector<PhotoReel::Item> pictures(photoAssets.begin(), photoAssets.end());
    // The reel counts its pages from 1: startPosition 0 opens page 1.
    reelView = std::make_shared<PhotoReel>(view().bounds(), 1, std::move(pictures),
                                           static_cast<std::int32_t>(startPosition + 1));
    reelView->setDelegate(this);
    reelView->setBackgroundColor(UIColor::systemBackgroundColor());
    view().insertSubview(reelView, 0);

    // A swipe up or down leaves the viewer the same way as the back button. Under any other kind
    // of navigation controller it does nothing.
    auto swipe = std::make_shared<UISwipeGestureRecognizer>([this](UIGestureRecognizer&) {
        if (auto* nav = dynamic_cast<LVNavigationController*>(navigationController())) nav->onBtnBack(nullptr);
    });
    swipe->direction = UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown;
    view().addGestureRecognizer(swipe);
    swipe_ = swipe;

    btnPlay = std::make_shared<UIButton>();
    btnPlay->setFrame({{0, 0}, {88, 88}});
    btnPlay->setImage(UIImage::imageNamed("big_play"));
    btnPlay->setImage(UIImage::imageNamed("big_play_over"), UIControlStateHighlighted);
    btnPlay->addTarget(this, [this](UIControl* sender, UIEvent*) { onPlayPausePressed(sender); },
                       UIControlEventTouchUpInside);
    btnPlay->setAccessibilityIdentifier("PlayButton");
    // Stays hidden until updateWithAssetIndex finds that the current item is a video.
    btnPlay->setHidden(true);
    view().addSubview(btnPlay);

    controlPanel = LVControlView::sharedInstance();
    autoPlay_ = false;
    // -1 means that no item is selected yet. viewDidLayoutSubviews tests for it, and currentAsset
    // returns null, until viewWillAppear sets the start position.
    lastAssetIndex_ = -1;
}

void LVPhotoViewController::viewDidLayoutSubviews() {
    const CGRect b = view().bounds();
    if (btnPlay) btnPlay->setCenter({b.width() / 2, b.height() / 2});
    // Layout passes are frequent, so the reel is touched only when its size really differs. Before
    // an item is selected it gets just the new frame; viewWillAppear then refreshes it.
    if (reelView && (reelView->frame().size.width != b.width() || reelView->frame().size.height != b.height())) {
        reelView->setFrame(b);
        if (lastAssetIndex_ >= 0) reelView->orientationChanged();
    }
}

void LVPhotoViewController::viewWillAppear(bool animated) {
    cast_viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setToolbarHidden(!LVMediaManager::shareInstance().isStarted(), false);
        nav->navigationBar().translucent = true;
    }
    // True when the viewer is pushed, not when a screen that covered it closes. Without this test,
    // coming back would throw the user from the current page to the start position.
    if (isMovingToParentViewController()) {
        LVMediaManager::shareInstance().prepareForSharingMediaType(MediaType::Asset);
        reelView->setFrame(view().bounds());
        reelView->refreshScrollView();
        if (KeyWindow::IsLandscape()) reelView->orientationChanged();
        // From here on, a report of the start page counts as no change in
        // photoReelDelegateDidScrollToPage and schedules no second play.
        lastAssetIndex_ = startPosition;
        updateWithAssetIndex(startPosition);
        if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Photo");
    }
}

void LVPhotoViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The panel is a single shared object that may still be attached to another screen. It is
    // detached there first, then given this screen's mode, button and delegate, and attached. When
    // it is already here, after a covering screen closes, it is left as it is and not stopped.
    if (controlPanel && controlPanel->viewController() != this) {
        controlPanel->detach();
        controlPanel->setUiMode(1);
        controlPanel->setBindButton(btnToggle);
        controlPanel->setDelegate(this);
        controlPanel->attachToViewController(this);
        controlPanel->stop();
    }
    // Playing and the search for a renderer belong to the first appearance; a return from a
    // covering screen triggers neither.
    if (!isMovingToParentViewController()) return;
    if (hasRenderer()) {
        // The short delay lets this call-back finish before playing starts.
        after(0.1, [](LVPhotoViewController& s) { s.playCurrentMedia(); });
    } else if (!mediaRendererDetected()) {
        notifyNoRendererIfNeeded();
    } else if (showMediaRendererMenu) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The handler ignores the number it receives and plays the current item. The choice can
        // take a while, hence the weak pointer: the viewer may be closed by then.
        SelectRendererWithCompletionHandler(
            [weak](std::int64_t) {
                if (auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock())) self->playCurrentMedia();
            },
            false);
    }
}

void LVPhotoViewController::viewWillDisappear(bool animated) {
    cast_viewWillDisappear(animated);
    // When another screen merely covers the viewer, delegate and bars stay as they are, because
    // viewDidLoad, which sets the delegate, won't run again.
    if (!isMovingFromParentViewController()) return;
    if (reelView) reelView->setDelegate(nullptr);
    if (auto* nav = navigationController()) {
        // The bars belong to the navigation controller and are shared with the screen below, so
        // the translucency from viewWillAppear and any hiding by a tap are undone here.
        nav->navigationBar().translucent = false;
        nav->setNavigationBarHidden(false, false);
        nav->setToolbarHidden(true, false);
    }
}

void LVPhotoViewController::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double) {
    if (reelView) reelView->orientationChanged();
}

// ---- toolbar, play button and panel ----

void LVPhotoViewController::updateWithAssetIndex(std::int64_t index) {
    const std::size_t count = photoAssets.size();
    // The unsigned comparison catches both ends at once: -1 becomes a huge number and, like an
    // index past the end, falls back to 0. A valid index 4 among 12 items shows "5 / 12".
    if (static_cast<std::uint64_t>(index) >= count) index = 0;
    char info[64];
    std::snprintf(info, sizeof info, "%d / %d", static_cast<int>(index + 1), static_cast<int>(count));
    if (btnInfo) btnInfo->title = info;
    // The bound is tested again because the fallback to 0 is still outside an empty list. An empty
    // asset counts as a photo.
    const bool video = static_cast<std::size_t>(index) < count && photoAssets[static_cast<std::size_t>(index)] &&
                       photoAssets[static_cast<std::size_t>(index)].mediaType() == PHAssetMediaType::Video;
    if (video) {
        if (btnFormat && btnFormat->tag == 0) rebuildFormatMenu(true);
        showPlayButton();
        mediaType = MediaType::Video;
    } else {
        if (btnFormat && btnFormat->tag != 0) rebuildFormatMenu(false);
        hidePlayButton();
        mediaType = MediaType::Photo;
    }
    // The menu's one option concerns videos, so it is disabled for photos.
    if (btnRotate) btnRotate->enabled = video;
    // The new position text can have another width, so the toolbar has to place its items again.
    if (auto* nav = navigationController()) nav->toolbar().setNeedsLayout();
}

void LVPhotoViewController::rebuildFormatMenu(bool video) {
    if (!btnFormat) return;
    // Menu and tag change together; a tag that disagreed with the menu would make
    // updateWithAssetIndex skip a rebuild that is needed.
    btnFormat->menu = formatMenu(video);
    btnFormat->tag = video ? 1 : 0;
}

void LVPhotoViewController::showPlayButton() {
    if (!btnPlay) return;
    // The zoom runs only when the button comes out of hiding, not when it is already visible.
    if (btnPlay->isHidden()) LVUIStyle::zoomInAnimationOnView(btnPlay.get());
    btnPlay->setHidden(false);
}

void LVPhotoViewController::hidePlayButton() {
    if (btnPlay) btnPlay->setHidden(true);
}

void LVPhotoViewController::updateControlPanel() {
    const PHAsset* asset = currentAsset();
    if (!controlPanel || !asset || !*asset) return;
    // The image request counts in pixels, the panel in points: 44 points on a screen of scale 3
    // ask for 132 pixels a side.
    const double side = 44 * UIScreen::mainScreen().scale();
    // The picture may arrive after this method has returned, so the handler reaches the panel
    // through a weak pointer. The texts and buttons below don't wait for it.
    std::weak_ptr<LVControlView> panel = controlPanel;
    PHImageManager::defaultManager().requestImageForAsset(*asset, {side, side}, PHImageContentMode::AspectFit,
                                                          nullptr, [panel](const UIImage& image, const PHImageResultInfo&) {
                                                              if (auto p = panel.lock()) p->setThumbnail(image);
                                                          });
    std::vector<PHAssetResource> resources = PHAsset::assetResourcesForAsset(*asset);
    const PHAssetResource* resource = nullptr;
    if (!resources.empty()) {
        resource = &resources[0];
        // An edited asset can list its adjustment data first, which describes the edit and is not
        // the picture or video. The second resource then supplies the file name; if there is no
        // second one, the first is kept.
        if (resource->type == PHAssetResourceType::AdjustmentData && resources.size() >= 2) resource = &resources[1];
    }
    controlPanel->setMediaAuthor(std::nullopt);
    const std::string name = resource ? resource->originalFilename : NSLocalizedString("Untitled");
    const std::string date = asset->creationDate() ? LVAssetHelper::mediumDateTimeText(*asset->creationDate()) : "";
    controlPanel->setTitle(name + " (" + date + ")");
    const std::int64_t n = static_cast<std::int64_t>(photoAssets.size());
    const bool shuffle = controlPanel->playMode() == 1;
    // In order, the ends of the list switch a button off: of three items, index 0 has no previous
    // and index 2 no next. Play mode 1 is taken as shuffle and enables both at any position.
    controlPanel->setHasPrevPlayItem(lastAssetIndex_ >= 1 || shuffle);
    controlPanel->setHasNextPlayItem(lastAssetIndex_ < n - 1 || shuffle);
}

void LVPhotoViewController::onTogglePlayerControl(UIView*) {
    if (!controlPanel) return;
    if (controlPanel->minimized())
        controlPanel->maximize(true);
    else
        controlPanel->minimize(true);
}

void LVPhotoViewController::onPlayPausePressed(UIView* sender) {
    if (hasRenderer()) {
        playCurrentMedia();
        return;
    }
    // Without a renderer, only a call that names its sender, such as a tap on the play button,
    // goes on to the notice or the renderer choice; a call with null ends quietly here.
    if (!sender) return;
    if (!mediaRendererDetected()) {
        showNoMediaRendererMsg = true;
        notifyNoRendererIfNeeded();
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    SelectRendererWithCompletionHandler(
        [weak](std::int64_t) {
            if (auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock())) self->playCurrentMedia();
        },
        false);
}

// ---- menus ----

std::shared_ptr<UIMenu> LVPhotoViewController::slideshowMenu() {
    LVDataCenter& dc = LVDataCenter::sharedInstance();
    // Copied into the handler below, which needs the chosen title for the analytics event long
    // after this method has returned.
    const std::vector<std::string> titles = dc.slideshowIntervalTypes();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    return ChoiceMenu(NSLocalizedString("Slideshow Interval"), titles,
                      UserDefaults::standard().integerForKey(SettingsKey::SlideshowInterval),
                      [weak, titles](std::size_t i) {
                          auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
                          if (!self) return;
                          UserDefaults::standard().setInteger(static_cast<std::int64_t>(i), SettingsKey::SlideshowInterval);
                          UserDefaults::standard().synchronize();
                          if (auto tracker = Analytics::sharedInstance().defaultTracker())
                              tracker->sendEvent("Settings", "PhotoView - SlideshowInterval", titles[i]);
                          // Picking an interval also starts the slideshow: the flag is set before
                          // playCurrentMedia runs, and a drag of the reel ends it again.
                          self->autoPlay_ = true;
                          if (self->reelView) self->reelView->setLoadThumbnailFirst(false);
                          // The mark is fixed when a menu is built, so the menu is made anew to
                          // move it to the new choice.
                          if (self->btnSlideshow) self->btnSlideshow->menu = self->slideshowMenu();
                          self->playCurrentMedia();
                      });
}

std::shared_ptr<UIMenu> LVPhotoViewController::formatMenu(bool video) {
    LVDataCenter& dc = LVDataCenter::sharedInstance();
    // Photos and videos keep separate settings. Each stores the position in its list of titles, so
    // reordering those lists would change what a saved choice means.
    const char* key = video ? SettingsKey::VideoSizeType : SettingsKey::PhotoSizeType;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    return ChoiceMenu(NSLocalizedString(video ? "VIDEO_QUALITY" : "PHOTO_SIZE"),
                      video ? dc.videoSizeTypes() : dc.photoSizeTypes(), UserDefaults::standard().integerForKey(key),
                      [weak, key, video](std::size_t i) {
                          auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
                          if (!self) return;
                          UserDefaults::standard().setInteger(static_cast<std::int64_t>(i), key);
                          UserDefaults::standard().synchronize();
                          // Rebuilt for the kind of item this menu was made for, which moves the
                          // mark; the current item is then played again with the new setting.
                          self->rebuildFormatMenu(video);
                          self->playCurrentMedia();
                      });
}

std::shared_ptr<UIMenu> LVPhotoViewController::rotateMenu() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto action = UIAction::actionWithTitle(NSLocalizedString("MSG_ROTATE_VIDEO"), {}, "rotate", [weak](UIAction&) {
        auto self = std::dynamic_pointer_cast<LVPhotoViewController>(weak.lock());
        if (!self) return;
        UserDefaults& defaults = UserDefaults::standard();
        // The single entry works as a switch: each choice inverts the stored value and rebuilds
        // the menu to show or remove its mark. Unlike a new format, it doesn't restart playing
        // from here.
        defaults.setBool(!defaults.boolForKey(SettingsKey::RotatePortraitVideo), SettingsKey::RotatePortraitVideo);
        defaults.synchronize();
        if (self->btnRotate) self->btnRotate->menu = self->rotateMenu();
    });
    if (UserDefaults::standard().boolForKey(SettingsKey::RotatePortraitVideo)) action->state = UIMenuElementState::On;
    return UIMenu::menuWithTitle(NSLocalizedString("OPT_TITLE"), {}, 0, {action});
}

// ---- pager call-backs ----

void LVPhotoViewController::photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t page) {
    // The reel may report the page it is already on; acting on that would play the item again.
    // Page 3 stands for index 2.
    if (page - 1 == lastAssetIndex_) return;
    const std::int64_t index = page - 1;
    lastAssetIndex_ = static_cast<std::uint64_t>(index) < photoAssets.size() ? index : 0;
    updateWithAssetIndex(lastAssetIndex_);
    // Withdraws the play scheduled for the previous page. Flicking through pages 2, 3 and 4 in
    // less than half a second each sends only page 4 to the renderer.
    RunLoop::main().cancelTarget(this);
    if (hasRenderer()) after(0.5, [](LVPhotoViewController& s) { s.playCurrentMedia(); });
}

// The play button lies over the reel and not inside a page, so it is hidden while the pictures
// move beneath it.
void LVPhotoViewController::photoReelDelegateDidScrollImageView(PhotoReel&, std::int32_t) { hidePlayButton(); }

void LVPhotoViewController::photoReelDelegateWillBeginDragging(PhotoReel&, std::int32_t) {
    // A drag means that the user takes over, which ends a running slideshow. It also turns
    // thumbnail-first loading back on, which choosing a slideshow interval turned off.
    if (autoPlay_) stopAutoPlay();
    if (reelView) reelView->setLoadThumbnailFirst(true);
}

void LVPhotoViewController::photoReelDelegateDidSelectImageView(PhotoReel&, std::int32_t) {
    UINavigationController* nav = navigationController();
    if (!nav) return;
    // This is the state to change to, the opposite of the navigation bar's present one.
    const bool hidden = !nav->isNavigationBarHidden();
    nav->setNavigationBarHidden(hidden, true);
    // The toolbar follows the tap only once the media manager has started, the same condition
    // under which viewWillAppear shows it. An open panel is then placed again to suit the changed
    // bars.
    if (LVMediaManager::shareInstance().isStarted()) {
        nav->setToolbarHidden(hidden, true);
        if (controlPanel && !controlPanel->minimized()) controlPanel->placePanelContainer();
    }
}

// ---- leaving ----

std::shared_ptr<UIViewControllerAnimatedTransitioning> LVPhotoViewController::animationControllerForOperation(
    UINavigationController* nav, UINavigationControllerOperation operation, UIViewController* from,
    UIViewController* to) {
    // Into the viewer: the grid's zoom out of its cell.
    if (auto* source = dynamic_cast<LVPhotosViewController*>(from); source && to == this)
        return source->animationControllerForOperation(nav, operation, from, to);
    auto* grid = dynamic_cast<LVPhotosViewController*>(to);
    // Null leaves the transition to the navigation controller's standard animation; the zoom back
    // applies only from this viewer to the photo grid.
    if (from != this || !grid) return nullptr;
    // The grid shows the item on screen first, so that the zoom ends on its cell.
    if (lastAssetIndex_ != startPosition) grid->scrollToCellByIndex(lastAssetIndex_);
    return std::make_shared<LVPhotoViewInverseTransition>();
}

// ---- preview ----

std::int64_t LVPhotoViewController::numberOfPreviewItemsInPreviewController(QLPreviewController&) {
    // The count and the address below depend on the same optional path, so an item is announced
    // exactly when there is a converted file to show. With one item at most, its index can be
    // ignored.
    return convertedVideoFile_ ? 1 : 0;
}

std::string LVPhotoViewController::previewController(QLPreviewController&, std::int64_t) {
    return convertedVideoFile_ ? FileURL::fileURLWithPath(*convertedVideoFile_) : std::string();
}
