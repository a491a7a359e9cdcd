#pragma once
// The home screen, the root of tab 0, alive for the whole process. It owns
// the service life of the UPnP stack: it starts the media manager when the
// local network is reachable, wires the control point (to the shared
// panel), the built-in server and the built-in renderer each time it comes
// on screen, restarts the stack on request, discards it when the network
// goes, keeps it alive in the background, and reports discovered devices
// with notices, vibration, a line of device counts and messages to the
// companion watch. It turns the idle time-out into a full-screen picture.
//
// It also shows what other controllers push to this machine: a photo in the
// photo viewer, a video or a song in a new full-screen player (which drives
// the renderer while it is shown and hands it back when it goes, since this
// screen takes it again when it reappears).
//
// Main thread only, except the four device handlers, which any thread may
// call (they move to the main loop first).
#include <cstdint>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dictionary.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"
#include "cast/screens/CastCore.h"
#include "server/LVMediaRendererDelegate.h"
#include "shell/UIViewControllerLV.h"

class LVMediaPlayerController;

class LVMainViewController : public lv::UIViewController,
                             public lv::UIViewControllerLV,
                             public CastCore,
                             public CastCoreViewDelegate,
                             public LVMediaRendererDelegate,
                             public lv::PhotoBrowserDelegate,
                             public lv::UICollectionViewDataSource,
                             public lv::UICollectionViewDelegateFlowLayout,
                             public lv::UIImagePickerControllerDelegate,
                             public lv::MFMailComposeViewControllerDelegate,
                             public lv::PHPhotoLibraryChangeObserver {
public:
    // Makes the application's cache folder when it does not exist.
    LVMainViewController();
    ~LVMainViewController() override;
    std::string className() const override { return "LVMainViewController"; }

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

    // Wires a started stack: the panel as the control point's delegate; the
    // built-in server always (it serves what is cast from here), publishing
    // everything with "WorkAsServer" on; the built-in renderer, driven by
    // this screen, with "WorkAsRenderer" on; one discovery search.
    void serviceInit();
    // Unwires and stops the stack, and forgets the music lists.
    void serviceStop();
    // Stops a started stack (and waits a second for its sockets to go),
    // reloads the music and photo lists in the background, and starts and
    // wires the stack again when the local network is reachable.
    void serviceRestart();
    // Refreshes the device-count line (later, on the main loop) and tells the watch.
    void showServiceInfo();
    // The refresh button: "Restarting" while the stack restarts.
    void onBtnRefresh();

    // The notification handlers.
    void onReachabilityChanged();
    void appDidEnterBackground();
    void appWillEnterForeground();
    // Device notifications; the object is the device's friendly name.
    void OnMediaServerAdded(const lv::Notification& notification);
    void OnMediaServerRemoved(const lv::Notification& notification);
    void OnMediaRendererAdded(const lv::Notification& notification);
    void OnMediaRendererRemoved(const lv::Notification& notification);
    void OnApplicationDidTimeout(const lv::Notification& notification);
    void OnWatchKitCall(const lv::Notification& notification);

    // The picture over the whole window (portrait only) until a tap.
    void showFullScreenImage(const lv::UIImage& image);
    void onImageViewTapped();

    // A device's name as a notice shows it: on a phone, longer names are cut
    // to their first 24 characters and "...".
    static std::string DisplayName(const std::string& name, bool phone);
    // The device-count line for `servers` and `renderers`.
    static std::string DevicesInfo(std::int64_t servers, std::int64_t renderers);

    // Read by tests.
    lv::UIBackgroundTaskIdentifier backgroundTaskID() const { return backgroundTaskID_; }
    lv::UILabel* infoLabel() const { return infoLabel_.get(); }
    lv::UIImageView* fullScreenImageView() const { return fullScreenImage_.get(); }

    // Brings this screen to the front: a presented screen is dismissed, the
    // selected tab popped to its root, tab 0 selected, this stack popped to
    // this screen; none of it animated.
    void makeUsVisible();
    // Shows a pushed item ("url" or "media_url", "title", "thumb_url"):
    // type 1 in the photo viewer, others in a new player screen.
    void playMedia(const lv::Dictionary& item, std::int64_t type);
    // What the player and the photo viewer get: "title" (empty when absent),
    // "media_url" (the item's "url", else its "media_url"), "thumb_url"
    // when present.
    static lv::Dictionary PlayerMediaInfo(const lv::Dictionary& item);

    // The photo the photo viewer shows; empty before the first photo.
    const lv::Dictionary& currentMedia() const { return currentMedia_; }
    void showCurrentPhoto();

    // ---- doors from outside, offers and the resume (LVMainViewControllerEntry.cpp) ----
    // 0.5 s later: 0 the photo screens, 1 the music screens, 2 the Files tab
    // (revealing the file at `object`, a path, when given), 3 the browser
    // (opening `object`, an address, when given); other codes nothing.
    void performAction(int code, const lv::Value& object);
    // Shows the file in the Files tab: its folder entered from the shown one
    // or from the root (never into a locked folder), the list reloaded, the
    // file selected 0.1 s later.
    void revealFile(const std::string& path);
    // The page viewer for `url`, presented over this stack.
    void openUrlInWebView(const std::string& url);
    // Offers once to open a web address found on the pasteboard.
    void checkPasteboard();
    void _checkUrlInPasteboard();
    // Opens the news page of the remote configuration once.
    void checkForNews();
    // The last-played row's resume and clear are declared with the row below.
    // The photo or music screens by their segue; a notice naming `title`
    // where they are not in the build.
    void OpenMediaScreens(const char* segue, const char* title);

    // LVMediaRendererDelegate.
    void OnGetCurrentConnectionInfo() override {}
    void OnNext() override {}
    // The player this screen pushed takes the transport calls itself once its
    // view has loaded; until then (and for a photo) they are answered here.
    void OnPause() override;
    void OnPlay() override;
    void OnPrevious() override {}
    void OnSeek(std::int64_t milliseconds) override;
    void OnStop() override;
    void OnSetAVTransportURI(const std::string& uri) override;
    void OnSetPlayMode() override {}
    void OnSetMute(bool) override {}
    void OnSetVolume(float) override {}
    void OnSetVolumeDB() override {}
    void OnGetVolumeDBRange() override {}
    void OnOpenPhoto(const lv::Dictionary& item) override { playMedia(item, 1); }
    void OnOpenVideo(const lv::Dictionary& item) override { playMedia(item, 2); }
    void OnOpenMusic(const lv::Dictionary& item) override { playMedia(item, 3); }

    // PhotoBrowserDelegate: the one photo of currentMedia.
    std::size_t numberOfPhotosInPhotoBrowser(lv::PhotoBrowser&) override { return 1; }
    std::optional<lv::PhotoBrowserPhoto> photoBrowserPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;
    std::string photoBrowserTitleForPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;

    // ---- tiles, layout and tabs (LVMainViewControllerTiles.cpp) ----

    // The four tabs: home, files, media servers, settings.
    void initTabBarViewControllers();
    // The header, the device-count line's look and the tile geometry.
    void setupTiles();
    void layoutTiles();
    // Applies the header's look for the current interface style.
    void applyHeaderStyle();
    // The tile geometry from the screen, the window's insets and the bars.
    void computeGeometry();
    double cellSize() const { return cellSize_; }
    double cellInsetX() const { return cellInsetX_; }
    double cellInsetY() const { return cellInsetY_; }
    double lastPlayedCellHeight() const { return lastPlayedCellHeight_; }
    double topCollectionViewFooterHeight() const { return topCollectionViewFooterHeight_; }
    double sectionInset() const { return sectionInset_; }
    lv::UICollectionView* topCollectionView() const { return topCollectionView_.get(); }
    lv::UICollectionView* mainCollectionView() const { return mainCollectionView_.get(); }

    long numberOfSectionsInCollectionView(lv::UICollectionView& view) override;
    long collectionViewNumberOfItemsInSection(lv::UICollectionView& view, long section) override;
    lv::UICollectionViewCellRef collectionViewCellForItemAtIndexPath(lv::UICollectionView& view, lv::NSIndexPath ip) override;
    lv::UICollectionReusableViewRef collectionViewViewForSupplementaryElementOfKind(lv::UICollectionView& view,
                                                                                    const std::string& kind,
                                                                                    lv::NSIndexPath ip) override;
    std::optional<lv::CGSize> collectionViewLayoutSizeForItemAtIndexPath(lv::UICollectionView& view, Layout&,
                                                                         lv::NSIndexPath ip) override;
    std::optional<lv::UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(lv::UICollectionView& view, Layout&,
                                                                               long section) override;
    std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(lv::UICollectionView& view, Layout&,
                                                                                  long section) override;
    std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(lv::UICollectionView& view,
                                                                                       Layout&, long section) override;
    std::optional<lv::CGSize> collectionViewLayoutReferenceSizeForFooterInSection(lv::UICollectionView& view, Layout&,
                                                                                 long section) override;
    void collectionViewDidSelectItemAtIndexPath(lv::UICollectionView& view, lv::NSIndexPath ip) override;

    void prepareForSegue(lv::UIStoryboardSegue& segue, lv::UIResponder* sender) override;
    void traitCollectionDidChange(const lv::UITraitCollection& previous) override;
    void didRotateFromInterfaceOrientation(lv::UIInterfaceOrientation from) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return 26; }
    lv::UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return lv::UIInterfaceOrientation::Portrait;
    }

    // The camera tiles and what they give.
    void takePhoto();
    void recordVideo();
    void imagePickerController(lv::UIImagePickerController& picker, const lv::UIImagePickerInfo& info) override;
    void playSnapshot(const std::string& path);
    void playRecordedVideo(const std::string& path);

    // Reloads the photo lists on the calling queue, at most once per 3 s
    // (a change inside that time reloads when it is over).
    void photoLibraryDidChange(const lv::PHChange& change) override;

    // ---- last-played row, defined with the entry points ----
    // Casts "lastPlayedMedia" again (from its position), or plays it here
    // without a renderer.
    void playLastPlayedMedia();
    // Forgets the last-played item; without one, shares the application
    // (once rated) or thanks for a review.
    void onClearHistory();

    // ---- rating, sharing and contact (LVMainViewControllerRating.cpp) ----

    // The rating popup when it is due (after every appearance).
    void checkRating();
    // Whether the rating popup is due for `successCount`, "AppRated" and "lastRateAskTime".
    static bool RatingIsDue(std::int64_t successCount, bool rated, std::optional<double> secondsSinceLastAsk);
    void showThanksForReview();
    void onReview();
    void onShare(lv::UIView* anchor);
    std::shared_ptr<lv::UIActivityViewController> shareActivityViewController();
    void onHelp();
    void contactUs();
    void mailComposeControllerDidFinishWithResult(lv::MFMailComposeViewController& controller,
                                                  lv::MFMailComposeResult result, const lv::Error* error) override;
    void onQQGroup();

private:
    // The player pushed last, while it is not yet the renderer's delegate.
    LVMediaPlayerController* pendingPlayer();
    // The shown photo, the top of this stack.
    bool showsPhoto();
    static void Report(const char* state, const char* actions);

    // The device notices and the vibration that goes with them.
    void NotifyDevice(const std::string& format, const std::string& name, const char* icon);
    // "AutoSetRenderer": the first renderer found becomes the selected one.
    void AutoSetRenderer();
    // Runs `step` on the main loop with this screen, if it still exists.
    void Later(lv::Duration delay, std::function<void(LVMainViewController&)> step);

    lv::UIBackgroundTaskIdentifier backgroundTaskID_ = lv::UIBackgroundTaskInvalid;
    lv::Dictionary currentMedia_;
    // Tile geometry (filled in with the tiles).
    double cellSize_ = 0, cellInsetX_ = 0, cellInsetY_ = 0, sectionInset_ = 20;
    double topCollectionViewFooterHeight_ = 25, lastPlayedCellHeight_ = 0;
    std::weak_ptr<LVMediaPlayerController> player_;
    std::shared_ptr<lv::UILabel> infoLabel_;
    std::shared_ptr<lv::UIImageView> fullScreenImage_;
    // The tiles.
    std::shared_ptr<lv::UIVisualEffectView> topEffectView_;
    std::shared_ptr<lv::UIImageView> infoImage_;
    std::shared_ptr<lv::UICollectionView> topCollectionView_, mainCollectionView_;
    double topCollectionHeight_ = 0;
    bool observesPhotos_ = false;
    bool geometryHasBars_ = false;
};
