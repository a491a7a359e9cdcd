#pragma once
// The in-app web browser (the scene "wkWebMediaView" of the storyboard
// "misc"), pushed on the home screen's navigation stack. It holds one or
// more pages, each running the page script "inject" with the rule list
// "adaway"; new pages come only from the web content (a link or script that
// opens a window). The address field loads an address or searches for a
// word; the toolbar goes back and forward, opens the bookmarks, the detected
// media, the pages or the share sheet, and the remote-control panel.
//
// An address handed over from outside arrives only through the user default
// "LastWebUrl": the first appearance opens it (else the home page, else the
// first bookmark), and loadLastWebUrl opens it while the browser is shown.
// Leaving the screen (popped) writes the bookmarks, stores the current
// address in "LastWebUrl", and drops the relays one second later.
//
// The screen is the UI and navigation delegate of its pages, the delegate of
// the shared panel (attached in mode 1, bound to the panel's toolbar
// button) and the receiver of the page script's messages, forwarded by a
// WeakScriptMessageDelegate so that pages never keep it alive.
//
// The controller's code is split by subject: life cycle and loading (this
// class's main file), pages, address field and search, navigation delegate,
// the poster picture.
//
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/Error.h"
#include "platform/net/URLSession.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/WKContentRuleList.h"
#include "platform/web/WKNavigationDelegate.h"
#include "platform/web/WKUIDelegate.h"
#include "platform/web/WKUserContentController.h"
#include "platform/web/WKWebView.h"
#include "server/LVHLSManagerDelegate.h"
#include "server/LVProxyManagerDelegate.h"
#include "shell/UIViewControllerLV.h"
#include "web/screens/WeakScriptMessageDelegate.h"
#include "web/screens/WebMediaItem.h"

namespace lv {

// One record per page: "currentTitle" (the page's last non-empty title) and
// "currentUrl" (its absolute address).
using WebPageInfo = Dictionary;

class LVWebMediaViewController : public UIViewController,
                                 public UIViewControllerLV,
                                 public CastCore,
                                 public CastCoreViewDelegate,
                                 public WKNavigationDelegate,
                                 public WKUIDelegate,
                                 public WKScriptMessageReceiver,
                                 public LVControlViewDelegate {
public:
    static constexpr const char* kSceneIdentifier = "wkWebMediaView";
    // The rule list's identifier in the content-rule-list store.
    static constexpr const char* kRuleListIdentifier = "lmvRexKeys";
    static constexpr const char* kPosterFileName = "play_on_tv.jpg";
    static constexpr const char* kScriptHandlerName = "theApp";
    // The three lines that follow the page script.
    static constexpr const char* kUserScriptFormat =
        "%@\nposterUrl = \"%@\";\nsetupVideoPlayingListener();\nsetupAudioPlayingListener();\n";

    // Registers the scene "wkWebMediaView" of the storyboard "misc": the
    // controller with its toolbar items (back, forward, bookmarks, detected
    // media, pages or share, panel) between flexible spaces.
    static void registerScene();

    LVWebMediaViewController();
    ~LVWebMediaViewController() override;
    std::string className() const override { return "LVWebMediaViewController"; }

    // Outlets of the scene.
    UIBarButtonItemRef btnBackward, btnForward, btnBookmark, btnList, btnPages, btnShowControls;

    // State.
    std::vector<std::shared_ptr<WKWebView>> webBrowsers;
    std::vector<WebPageInfo> webBrowsersInfo;
    std::int64_t webBrowserIndex = 0;
    std::shared_ptr<WKWebView> webBrowser;
    std::shared_ptr<WKUserContentController> ourUserContentController;
    std::shared_ptr<WKContentRuleList> ourContentRuleList;
    std::shared_ptr<UIRefreshControl> refreshControl;
    std::shared_ptr<UITextField> tfUrl;
    std::shared_ptr<UIButton> btnNavTitle;
    UIBarButtonItemRef btnBack, btnCancel, btnClose, btnPlayOn, btnHome;
    std::string posterUrl;
    // The list the bookmarks screen edits in place.
    std::shared_ptr<Array> arrBookmarks = std::make_shared<Array>();
    std::optional<std::string> homePageUrl;
    std::optional<std::string> currentWebsite;
    // Detected media, newest last, and the one being played (WebMediaItem.h).
    WebMediaItemList mediaItems;
    WebMediaItemRef currentItem;

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return UIInterfaceOrientation::Portrait;
    }

    // Loads "LastWebUrl" when it holds more than 5 characters.
    void loadLastWebUrl();
    void willNavigateNewSite(const std::string& url);

    // Pages.
    std::shared_ptr<WKWebView> addBrowser() { return addBrowserWithConfiguration(nullptr); }
    std::shared_ptr<WKWebView> addBrowserWithConfiguration(std::shared_ptr<WKWebViewConfiguration> configuration);
    void makeBrowserActive(std::int64_t index);
    void removeOtherBrowsers();
    void updateUIForCurrentBrowser();
    void togglePagesOrShare(bool pages);
    void updateBadgeValueForWebPages();
    void resetDetectedMedia();
    void stopAllDownloadManager();

    // Actions.
    void onBtnBackward(UIResponder* sender);
    void onBtnForward(UIResponder* sender);
    void onBtnHome(UIResponder* sender);
    void onBtnNavTitle(UIResponder* sender);
    void onBtnPages(UIResponder* sender);
    void onBtnShare(UIResponder* sender);
    // The bookmarks screen over `arrBookmarks`, in a navigation controller of its own.
    void onBtnBookmark(UIResponder* sender);
    // The share sheet of a web video's link (SharedMediaLink), its thumbnail or our picture.
    void shareMedia(const WebMediaItemRef& item);
    // The share page's address for `item` seen on the page at `pageUrl`.
    static std::string SharedMediaLink(const Dictionary& item, const std::string& pageUrl);
    void onClosePage(UIResponder* sender);
    void onCancel(UIResponder* sender);
    void onRefresh(UIResponder* sender);
    void onUrlEditBegin(UIResponder* sender);
    void onUrlEditEnd(UIResponder* sender);
    void onUrlEditAction(UIResponder* sender);
    void onTogglePlayerControl(UIResponder* sender);
    void OnPasteboardChanged();

    // The address the return key opens for `text`: unchanged when it holds
    // "http" (case-sensitive), "http://" before it when it holds a ".", else
    // the search template with the query-encoded text.
    static std::string addressForInput(const std::string& text, bool china);
    // `text` percent-encoded with the URL-query character set.
    static std::string encodeForQuery(const std::string& text);
    // "Playing on TV" on the bundle picture, as the poster shows it.
    static UIImage drawTextOnImage(const std::string& text, const UIImage& image);
    // Writes the poster into the cache folder when it is missing; false when
    // there is no bundle picture or the file cannot be written.
    static bool makePosterIfNeeded();

    // Shows the error's description (or "Error") in a status-bar notice for 2 s.
    void showErrMsg(const std::optional<Error>& error);

    // Navigation delegate.
    void didStartProvisionalNavigation(WKWebView& webView) override;
    void didFinishNavigation(WKWebView& webView) override;
    void didFailProvisionalNavigation(WKWebView& webView, const Error& error) override;
    void didFailNavigation(WKWebView& webView, const Error& error) override;

    // UI delegate.
    std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView& webView,
                                                              std::shared_ptr<WKWebViewConfiguration> configuration,
                                                              const WKNavigationAction& action,
                                                              const WKWindowFeatures& features) override;
    void webViewDidClose(WKWebView& webView) override;
    void runJavaScriptAlertPanelWithMessage(WKWebView& webView, const std::string& message, const WKFrameInfo& frame,
                                            std::function<void()> completionHandler) override;
    void runJavaScriptConfirmPanelWithMessage(WKWebView& webView, const std::string& message,
                                              const WKFrameInfo& frame,
                                              std::function<void(bool)> completionHandler) override;

    // Script messages (the dispatch belongs to the script bridge).
    void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                      const WKScriptMessage& message) override;

    // Panel delegate.
    bool respondsToSelector(LVControlViewDelegate::Selector selector) const override {
        return selector == LVControlViewDelegate::kOnBtnToggle || selector == LVControlViewDelegate::kOnBtnStop ||
               selector == LVControlViewDelegate::kOnMediaSeek ||
               selector == LVControlViewDelegate::kOnTransportStateChanged;
    }
    // Cast mixin delegate: the current item moves to a newly chosen renderer.
    bool respondsToSelector(CastCoreViewDelegate::Selector selector) const override {
        return selector == CastCoreViewDelegate::kPlayCurrentMedia;
    }
    void onBtnToggle(UIView* sender) override;

    // What tests read.
    bool hasAppeared() const { return appeared_; }

    // ---- The page script's bridge and detected media ----
    // (LVWebMediaViewControllerScript.cpp, ...Detection.cpp)
    // The long press on the page (and its delegate), added when the view loads.
    std::shared_ptr<UILongPressGestureRecognizer> longPressRecognizer;
    void setupScriptBridge();
    // Evaluates "theApp.methodCallback('<id>', <answer>);" a main-queue turn
    // later in the page that is current now (nothing once it has gone).
    void _jsCallbackWithID(const std::string& callBackID, const Value& response);
    void longPressed(UIGestureRecognizer& recognizer);
    // What a long press evaluated at its point: a frame's address is loaded,
    // an image's address reported as a photo.
    void onLongPressProbeResult(const Value& result);
    // An "OnMediaPlaying" report (MediaPlayingParams).
    void onAVDetected(const Value& params);
    // An image address from the long press or the pasteboard.
    void onPhotoDetected(const std::string& address);
    // HLS a page offers without playing it (WebKit plays none): the
    // playlists it loads, read again here in the order it asked for them to
    // leave out the variants of a master playlist already seen, and the
    // ones it navigates to.
    void watchOfferedPlaylists(WKWebView& page);
    void onPlaylistRequested(const std::string& url, const std::string& mimeType);
    void takeOfferedPlaylists();
    void onHLSOffered(const std::string& url, const std::string& mimeType);
    void decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                         std::function<void(WKNavigationActionPolicy)> decisionHandler) override;
    void decidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                           std::function<void(WKNavigationResponsePolicy)> decisionHandler) override;
    // The title and file-name rules with the current page's title.
    std::string mediaTitleFromUrl(const std::string& url) const;
    static std::string mediaFileNameFromUrl(const std::string& url);
    static void updateMediaItemFileTypeByMediaURL(WebMediaItem& item);
    static void updateMediaItemFileTypeWithMIMEType(WebMediaItem& item, const std::string& mimeType);
    // Lists a new item; true only for a new item that is not HLS (an HLS
    // item is played once its playlist is known).
    bool afterMediaDetected(const WebMediaItemRef& item);
    void selectStreamForMedia(const WebMediaItemRef& item);
    void updateBadgeValueForDetectedItems();
    // Casts or plays the item; true when it goes to a renderer.
    bool playMediaItem(const WebMediaItemRef& item);
    // The current page's title and absolute address.
    std::string currentPageTitle() const;
    std::string currentPageAddress() const;

    // ---- Casting and playing detected media ----
    // (LVWebMediaViewControllerCast.cpp, ...CastMenu.cpp, ...Local.cpp)
    void onBtnList(UIResponder* sender);
    void onMediaItemSelected(const WebMediaItemRef& item);
    void playCurrentMedia() override;
    void prepareWebMedia(const WebMediaItemRef& item);
    void playHLSMediaItem(const WebMediaItemRef& item);
    void initHLSStreamTask();
    void updateControlPanel();
    void playCurrentMediaLocally();
    void playVideoLocally(const WebMediaItemRef& item);
    void showPhotoBrowserForCurrentItem();
    void hudShowProgressWithTitle(const std::string& title, bool addCancel);
    void hudAddTapToCancel();
    void handleHudSingleTap();
    // Panel delegate calls.
    void onBtnStop(UIView* sender) override;
    void onMediaSeek(double seconds) override;
    void onTransportStateChanged(std::int32_t state) override;
    // Relay callbacks (main queue).
    void ProxyTaskDidReceiveResponse();
    void ProxyTaskDidComplete();
    void ProxyTaskDidFailWithError(const Error& error);
    void ProxyTaskDownloaded(std::int64_t downloaded, std::int64_t total);
    void ProxyTaskBpsUpdated(std::uint64_t bps);
    void HLSFileTaskSegmentDownloaded(std::int64_t segment, std::int64_t total);
    void HLSFileTaskSegmentDownloadFailed(std::int64_t segment, const Error& error);
    void HLSFileTaskBpsUpdated(std::uint64_t bps);
    void HLSFileTaskFinished();
    void HLSManagerFailedWithError(const std::optional<Error>& error);
    // The buffer fraction `f` unless it jumps from below 10 % to above 90 %.
    static bool acceptsBufferFraction(double f, double current);
    // "stream_" + HHmmss of the time of day + ".ts", and the name after a seek.
    static std::string streamFileNameForTime(int hours, int minutes, int seconds);
    static std::string streamFileNameForSeek(double seconds);
    // The first cast or local play after the panel was attached shows it.
    void revealPanelIfAutoHidden();
    // Drops the relays' pending drop (a new site's, a second later).
    void cancelPendingRelayDrop();
    // Runs that drop now if it is still due: a playlist read for the new
    // site must not be cut off by it.
    void runDueRelayDrop();
    // Where the relays report; they forward to the calls above.
    std::unique_ptr<LVProxyManagerDelegate> proxyDelegate;
    std::unique_ptr<LVHLSManagerDelegate> hlsDelegate;
    // The target of the pending drop of the relays, and whether it is due.
    const int relayDropTarget = 0;
    bool relayDropDue_ = false;
    // The photo viewer of a photo played here.
    std::shared_ptr<PhotoBrowserDelegate> photoBrowserDelegate;

    // ---- Saving detected media into "Downloaded" ----
    // (LVWebMediaViewControllerDownload.cpp)
    // The downloads' session (made at the first download, dropped by
    // stopAllDownloadManager) and its one running task.
    std::unique_ptr<URLSession> downloadSession;
    URLSessionTaskRef downloadTask;
    // The label of the downloads' session: "<bundle identifier>.downloads".
    static std::string downloadSessionIdentifier();
    // The "SAVE_TO_FILES" action.
    void saveMediaItemToFiles(const WebMediaItemRef& item);
    // Asks for a file name (the item's "title" goes on the pasteboard); OK
    // calls `completion` with the text typed, Cancel calls nothing.
    void inputFileNameForMediaItem(const WebMediaItemRef& item, std::function<void(const std::string&)> completion);
    void downloadMediaItem(const WebMediaItemRef& item, const std::string& path);
    void cancelDownload();
    void onMediaItemDownloaded(const WebMediaItemRef& item);
    static void processDownloadedImage(const std::string& path);
    void processDownloadedMp3(const WebMediaItemRef& item);
    // Stores the finished file under a free name in "Downloaded" (an HLS
    // stream remuxed to MP4 when "AutoTS2MP4" asks for it); `done` runs on
    // the main loop with the stored path, or nullopt when nothing was stored.
    void saveDownloadedFileToFiles(const WebMediaItemRef& item,
                                   std::function<void(const std::optional<std::string>&)> done = {});
    // The HLS save: the proposed name, the dialog and the manager's file.
    void saveHLSMediaItem(const WebMediaItemRef& item);
    // The name an HLS save proposes ("<name>.ts", or the date and time when
    // "Downloaded" holds that name).
    std::string proposedHLSFileName(const WebMediaItem& item) const;
    // The HLS manager's reports while it saves.
    void HLSSaveSegmentDownloaded(std::int64_t segment, std::int64_t total);
    void HLSSaveSegmentDownloadFailed(const Error& error);
    void HLSSaveBpsUpdated(std::uint64_t bps);
    void HLSSaveFinished();
    // One safe file-name component for a typed or proposed name (`fallback`
    // when nothing usable remains).
    static std::string safeDownloadName(const std::string& name, const std::string& fallback);

private:
    friend struct WebMediaScene;
    UIBarButtonItemRef barItem(UIImage image, const std::string& identifier,
                               void (LVWebMediaViewController::*action)(UIResponder*));
    UIBarButtonItemRef systemItem(UIBarButtonSystemItem item, const std::string& identifier,
                                  void (LVWebMediaViewController::*action)(UIResponder*));
    static UIImage toolbarIcon(const std::string& glyph);
    void compileRuleList();
    void addHomeButton();
    void setupAddressField();
    void setupNavTitle();
    void barItemsChanged();
    // Back and forward as the page can go back or forward.
    void updateHistoryButtons(const WKWebView& page);
    void updateRightItem();
    void setNavTitle(const std::string& text);
    void loadInCurrentPage(const std::string& address);
    void openStartAddress(const std::string& address);
    void observe(WKWebView& page);
    void stopObserving();
    void removePageAt(std::size_t index);
    void afterPageRemoved(std::size_t removed);
    bool isCurrent(const WKWebView& page) const { return webBrowser.get() == &page; }
    void endRefreshing();
    void onObservedTitle(const Value& oldValue, const Value& newValue);
    void onObservedURL(const Value& oldValue, const Value& newValue);
    void onObservedLoading(const Value& oldValue, const Value& newValue);
    void dropRelayedPlayback();
    void updateMediaBadge();

    std::vector<unsigned long> observers_;
    WKWebView* observed_ = nullptr;
    std::string userAgentScriptResult_;
    // The start address chosen before the first page existed.
    std::optional<std::string> pendingStart_;
    bool appeared_ = false;
    bool pagesMade_ = false;
    bool observingNotifications_ = false;
    std::unique_ptr<UIGestureRecognizerDelegate> longPressDelegate_;
    // Offered playlists of this site already reported, and the variants
    // of its master playlists (never listed on their own).
    std::set<std::string> offeredPlaylists_, offeredVariants_;
    struct OfferedPlaylistCheck {
        std::string url, mimeType, body;
        bool done = false;
    };
    std::deque<std::shared_ptr<OfferedPlaylistCheck>> offeredChecks_;
    // A navigation to a playlist the screen stopped: its failure is no error.
    bool playlistNavigationStopped_ = false;
};

} // namespace lv
