// The browser's life cycle: loading the screen (poster, rule list, bookmarks,
// home page, bars), the first appearance and its start address, appearing
// with the panel, and leaving.
#include "web/screens/LVWebMediaViewController.h"

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/web/WKContentRuleListStore.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/LVProxyManager.h"
#include "shell/FAKIconFont.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/RemoteConfigKeys.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "web/screens/WebBookmarks.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";
constexpr double kToolbarIconSize = 28;
// The drop of the relays a second after a browser screen left; a browser
// screen shown within that second runs it at once, so that it cannot end
// what the new screen starts.
int leftScreenRelayDrop;
// Tells `viewWillAppear` that a drop is still waiting. The integer above serves only through its
// address, as the key for cancelling the scheduled call; its value is not used.
bool leftScreenRelayDropDue = false;

// Runs either from the timer or early from `viewWillAppear`. Clearing the flag keeps a later
// appearance from dropping the relays a second time.
void dropLeftScreenRelays() {
    leftScreenRelayDropDue = false;
    LVProxyManager::removeInstance();
    LVHLSManager::removeInstance();
    LVHLSStreamTask::removeInstance();
}

} // namespace

// Each request for the scene builds a new controller. It has to be owned by a `shared_ptr`,
// because the callbacks here rely on `weak_from_this`.
void LVWebMediaViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMisc, kSceneIdentifier,
                                [] { return std::make_shared<LVWebMediaViewController>(); });
}

LVWebMediaViewController::LVWebMediaViewController() = default;

// Timers and notifications are registered under the raw `this` pointer, so they are withdrawn
// before the object goes. `observingNotifications_` is already false if `viewDidDisappear` removed
// the observer.
LVWebMediaViewController::~LVWebMediaViewController() {
    stopObserving();
    RunLoop::main().cancelTarget(this);
    if (observingNotifications_) NotificationCenter::defaultCenter().removeObserver(this);
    if (ourUserContentController) ourUserContentController->removeScriptMessageHandlerForName(kScriptHandlerName);
}

UIImage LVWebMediaViewController::toolbarIcon(const std::string& glyph) {
    return FAKIconFont::iconWithIdentifier(glyph, kToolbarIconSize)
        .imageWithSize({kToolbarIconSize, kToolbarIconSize})
        .withName(glyph);
}

// Binds a bar button to a member function through a weak pointer, so a press after the screen is
// gone does nothing. Not for use in the constructor: `weak_from_this` is still empty there and the
// button would stay dead.
UIBarButtonItemRef LVWebMediaViewController::barItem(UIImage image, const std::string& identifier,
                                                     void (LVWebMediaViewController::*action)(UIResponder*)) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto item = UIBarButtonItem::withImage(std::move(image), UIBarButtonItemStyle::Plain,
                                           [weak, action](UIBarButtonItem& button) {
                                               auto self =
                                                   std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                                               if (self) ((*self).*action)(button.view());
                                           });
    item->accessibilityIdentifier = identifier;
    return item;
}

// The counterpart of `barItem` for system items, with the same weak binding.
UIBarButtonItemRef LVWebMediaViewController::systemItem(UIBarButtonSystemItem kind, const std::string& identifier,
                                                        void (LVWebMediaViewController::*action)(UIResponder*)) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto item = UIBarButtonItem::withSystemItem(kind, [weak, action](UIBarButtonItem& button) {
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        if (self) ((*self).*action)(button.view());
    });
    item->accessibilityIdentifier = identifier;
    return item;
}

// The scene's toolbar: back, forward, bookmarks | detected media, pages or
// share, panel, flexible spaces between them. The home button goes in at
// position 6, after the bookmarks' space.
struct WebMediaScene {
    // The items are made without images; `viewDidLoad` sets the icons later. Buttons take the even
    // positions 0 to 10 and spaces the odd ones, which is what the fixed position in
    // `addHomeButton` counts on.
    static void makeToolbar(LVWebMediaViewController& c) {
        using C = LVWebMediaViewController;
        c.btnBackward = c.barItem({}, "btnBackward", &C::onBtnBackward);
        c.btnForward = c.barItem({}, "btnForward", &C::onBtnForward);
        c.btnBookmark = c.barItem({}, "btnBookmark", &C::onBtnBookmark);
        c.btnList = c.barItem({}, "btnList", &C::onBtnList);
        c.btnPages = c.barItem({}, "btnPages", &C::onBtnPages);
        c.btnShowControls = c.barItem({}, "btnShowControls", &C::onTogglePlayerControl);
        auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
        c.setToolbarItems({c.btnBackward, flex(), c.btnForward, flex(), c.btnBookmark, flex(), c.btnList, flex(),
                           c.btnPages, flex(), c.btnShowControls});
    }
};

void LVWebMediaViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Skipped when the buttons exist already. It must come before `addHomeButton` and the icon
    // assignments below, which use these items.
    if (!btnBackward) WebMediaScene::makeToolbar(*this);

    cast_viewDidLoad(MediaType::Online);

    makePosterIfNeeded();
    Dictionary poster;
    // The poster is described by a server path and a file path, both ending in the same file name.
    // If the media manager has no address for it, `posterUrl` is empty.
    poster.set("svrPath", Value(std::string("$/Cached/") + kPosterFileName));
    poster.set("fullPath", Value((std::filesystem::path(LVDataCenter::ourCachePath()) / kPosterFileName).string()));
    posterUrl = LVMediaManager::shareInstance().GetMediaFileURL(poster).value_or("");

    // The first page is made when this finishes, not here, so `webBrowser` may still be null when
    // the screen appears; `openStartAddress` allows for that.
    compileRuleList();

    mediaItems.clear();

    *arrBookmarks = WebBookmarks::read(WebBookmarks::filePath());
    // A list that reads back empty is replaced by the defaults. The contents are assigned and not
    // the pointer, so whoever shares the array keeps seeing the same list.
    if (arrBookmarks->empty()) *arrBookmarks = WebBookmarks::defaults(LVHelper::isChina());

    // The remote setting wins over the built-in default. If both are empty there is no home page
    // and no home button.
    std::string home = LVDataCenter::sharedInstance().remoteConfig()[RemoteConfigKey::web_homepage].stringValue();
    if (home.empty()) home = WebBrowserSettings::shared().defaultHomePage(LVHelper::isChina());
    if (!home.empty()) {
        // Set before the call, because `addHomeButton` returns at once without a home page.
        homePageUrl = home;
        addHomeButton();
    } else {
        homePageUrl.reset();
    }

    setupAddressField();

    btnCancel = systemItem(UIBarButtonSystemItem::Cancel, "btnCancel", &LVWebMediaViewController::onCancel);
    btnClose = systemItem(UIBarButtonSystemItem::Stop, "btnClose", &LVWebMediaViewController::onClosePage);
    // This also puts the cast button on the right of the bar; `updateRightItem` later swaps it
    // with `btnClose` according to the number of pages.
    btnPlayOn = AddCastButton();

    setupNavTitle();

    btnBackward->image = toolbarIcon("ios-arrow-back");
    btnForward->image = toolbarIcon("ios-arrow-forward");
    btnBookmark->image = toolbarIcon("ios-book");
    btnList->image = toolbarIcon("ios-film");
    btnPages->image = toolbarIcon("ios-browsers");
    btnShowControls->image = toolbarIcon("ios-cog");
    // There is no page and so no history yet; `updateHistoryButtons` sets the two arrows from the
    // page's state.
    btnBackward->enabled = false;
    btnForward->enabled = false;
    btnList->enabled = false;
    togglePagesOrShare(false);

    if (!controlPanel) controlPanel = LVControlView::sharedInstance();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Registered under `this` but reached through a weak pointer. The flag set afterwards tells
    // `viewDidDisappear` and the destructor that there is an observer to remove.
    NotificationCenter::defaultCenter().addObserver(this, UIPasteboardChangedNotification, [weak](const Notification&) {
        if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->OnPasteboardChanged();
    });
    observingNotifications_ = true;
    setupScriptBridge();
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("WebMedia");
    barItemsChanged();
}

// Compiles the bundled rule list and then opens the first page. A missing file or a failed
// compilation is logged and the page opens without the list, so the browser works either way.
void LVWebMediaViewController::compileRuleList() {
    ourContentRuleList.reset();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Shared by the success and failure paths. It makes page 0 active first, since
    // `openStartAddress` needs a current page to load into.
    auto firstPage = [weak] {
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        if (!self) return;
        self->addBrowser();
        self->makeBrowserActive(0);
        if (self->pendingStart_) {
            // Copied and cleared before the call, because `openStartAddress` stores the address
            // there again if there is still no page.
            std::string start = *self->pendingStart_;
            self->pendingStart_.reset();
            self->openStartAddress(start);
        }
    };
    std::string path = Bundle::mainBundle().pathForResource("adaway", "json");
    // This text is logged when the resource has no path; otherwise `read` is given the string to
    // report its own failure.
    std::string error = "no rule list in the bundle";
    std::optional<std::string> rules = path.empty() ? std::nullopt : AtomicFile::read(path, &error);
    if (!rules) {
        Log::error(kTag, "Compile rule list failed - %s", error.c_str());
        // Posted and not called directly, since `viewDidLoad` is still running and has yet to set
        // up the address field, the title and the icons.
        RunLoop::main().post(firstPage);
        return;
    }
    WKContentRuleListStore::defaultStore().compileContentRuleListForIdentifier(
        kRuleListIdentifier, *rules,
        [weak, firstPage](std::shared_ptr<WKContentRuleList> list, std::optional<Error> failure) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            if (!self) return;
            if (failure || !list) {
                Log::error(kTag, "Compile rule list failed - %s",
                           failure ? failure->localizedDescription().c_str() : "no list");
            } else {
                // Stored before `firstPage` runs, so that the list is in place when the first page
                // is made.
                self->ourContentRuleList = std::move(list);
            }
            firstPage();
        });
}

void LVWebMediaViewController::addHomeButton() {
    if (!homePageUrl) return;
    btnHome = barItem(toolbarIcon("ios-home"), "btnHome", &LVWebMediaViewController::onBtnHome);
    std::vector<UIBarButtonItemRef> items = toolbarItems();
    // With the scene's eleven items, position 6 is the media list button. The space goes in first
    // and the home button then at the same position, so the order becomes bookmarks, space, home,
    // space, list. A shorter toolbar gets both at its end.
    std::size_t at = std::min<std::size_t>(6, items.size());
    items.insert(items.begin() + at, UIBarButtonItem::flexibleSpace());
    items.insert(items.begin() + at, btnHome);
    setToolbarItems(items);
}

void LVWebMediaViewController::updateHistoryButtons(const WKWebView& page) {
    btnBackward->enabled = page.canGoBack();
    btnForward->enabled = page.canGoForward();
}

// Tells the navigation bar to take up changed items. Without a navigation controller there is no
// bar and nothing happens.
void LVWebMediaViewController::barItemsChanged() {
    if (UINavigationController* nav = navigationController()) nav->navigationBar().itemsChanged();
}

// With no page or one page the right item is the cast button; from two pages on it is the button
// that closes a page.
void LVWebMediaViewController::updateRightItem() {
    navigationItem()->setRightBarButtonItem(webBrowsers.size() < 2 ? btnPlayOn : btnClose);
    barItemsChanged();
}

void LVWebMediaViewController::loadInCurrentPage(const std::string& address) {
    if (!webBrowser) return;
    webBrowser->loadRequest(URLRequest(address));
}

// Without a page the address is only remembered, and a later call replaces an earlier one.
// Otherwise the old site's pages and media are cleared before the load, so that nothing found on
// the new page is wiped with them.
void LVWebMediaViewController::openStartAddress(const std::string& address) {
    if (!webBrowser) {
        // The rule list is still being compiled: the first page loads it.
        pendingStart_ = address;
        return;
    }
    willNavigateNewSite(address);
    loadInCurrentPage(address);
    navigationItem()->titleView = btnNavTitle;
    setNavTitle(NSLocalizedString("Loading"));
}

// Unlike `openStartAddress` this does not remember the address: without a current page the load is
// skipped. Addresses of up to five characters are ignored.
void LVWebMediaViewController::loadLastWebUrl() {
    std::string last = UserDefaults::standard().stringForKey(SettingsKey::LastWebUrl);
    if (last.size() <= 5) return;
    willNavigateNewSite(last);
    loadInCurrentPage(last);
    setNavTitle(NSLocalizedString("Loading"));
}

// The address is not used; any new site closes the other pages and forgets the media found so far.
void LVWebMediaViewController::willNavigateNewSite(const std::string&) {
    removeOtherBrowsers();
    resetDetectedMedia();
}

void LVWebMediaViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The previous browser screen's drop is still waiting. The timer is cancelled and the drop
    // done now, before this screen can start relays that the timer would end.
    if (leftScreenRelayDropDue) {
        RunLoop::main().cancelTarget(&leftScreenRelayDrop);
        dropLeftScreenRelays();
    }
    cast_viewWillAppear(animated);
    if (UINavigationController* nav = navigationController()) nav->setToolbarHidden(false, animated);
}

void LVWebMediaViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    UINavigationController* nav = navigationController();
    if (nav) nav->interactivePopGestureRecognizer().setEnabled(false);
    // The panel is shared between screens, so it is taken from its former one and given this
    // screen's button and delegate before it is attached here. If it is already here, nothing is
    // set again.
    if (controlPanel && controlPanel->viewController() != this) {
        controlPanel->detach();
        controlPanel->setUiMode(1);
        controlPanel->setBindButton(btnShowControls);
        controlPanel->setDelegate(this);
        controlPanel->attachToViewController(this);
    }
    // The start address is opened once, when the screen is first pushed. Coming back from a screen
    // that covered this one leaves the current page alone.
    if (appeared_ || !isMovingToParentViewController()) return;
    appeared_ = true;

    // The start address: the one handed over, the home page, the first bookmark.
    std::string candidate = UserDefaults::standard().stringForKey(SettingsKey::LastWebUrl);
    // A candidate of at most four characters counts as missing and gives way to the next source.
    // With an empty saved address and no home page, for example, the first bookmark's address is
    // used.
    if (candidate.size() <= 4) candidate = homePageUrl.value_or("");
    if (candidate.size() <= 4 && !arrBookmarks->empty())
        candidate = arrBookmarks->front().asDictionary().stringForKey("url");
    if (candidate.size() < 6) return;
    openStartAddress(candidate);
}

void LVWebMediaViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    cast_viewWillDisappear(animated);
    if (UINavigationController* nav = navigationController()) nav->setToolbarHidden(true, animated);
    // Reaches only calls scheduled with `this` as their target. The delayed relay drop of
    // `resetDetectedMedia` has a key of its own and needs the separate call below.
    RunLoop::main().cancelTarget(this);
    // A new site's drop of the relays is the screen's too (leaving drops them itself).
    cancelPendingRelayDrop();
}

// Stops playback only if the panel's media info is marked `proxy` and it is playing now; other
// playback goes on. `currentItem` is cleared only together with such a stop.
void LVWebMediaViewController::dropRelayedPlayback() {
    if (!controlPanel) return;
    if (controlPanel->mediaInfo().boolForKey("proxy") && controlPanel->isPlaying()) {
        controlPanel->stop();
        currentItem.reset();
    }
}

void LVWebMediaViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Everything below is for a screen leaving its parent. One that is merely covered keeps its
    // pages, bookmarks and observers.
    if (!isMovingFromParentViewController()) return;
    if (controlPanel) {
        controlPanel->showInfo("");
        controlPanel->setPlayMode(0);
    }
    // Edits made in the bookmarks screen reach the file here, as that screen changes only the list
    // in memory.
    WebBookmarks::write(WebBookmarks::filePath(), *arrBookmarks);
    UserDefaults& defaults = UserDefaults::standard();
    // Must be read before `webBrowser` is reset below. Without a page an empty string is saved,
    // and the next start falls back to the home page or the first bookmark.
    defaults.setObject(Value(webBrowser ? webBrowser->URL() : std::string()), SettingsKey::LastWebUrl);
    defaults.synchronize();
    // Relayed playback is stopped first, ahead of the relays it may be using, which go a second
    // later.
    dropRelayedPlayback();
    // Relays belong to no screen: dropping them reaches nothing of this one.
    leftScreenRelayDropDue = true;
    // Uses a plain function and a file-level key, so the call neither needs this object nor is
    // cancelled by its destructor.
    RunLoop::main().schedule(seconds(1.0), dropLeftScreenRelays, &leftScreenRelayDrop);
    stopObserving();
    if (webBrowser) webBrowser->removeFromSuperview();
    webBrowser.reset();
    for (auto& page : webBrowsers) page->removeFromSuperview();
    webBrowsers.clear();
    webBrowsersInfo.clear();
    if (observingNotifications_) NotificationCenter::defaultCenter().removeObserver(this);
    // Keeps the destructor from removing the observer again.
    observingNotifications_ = false;
}

void LVWebMediaViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (!tfUrl) return;
    // Only the width changes; position and height stay as the bar laid them out. This is repeated
    // on each layout pass, which may have set the frame anew.
    CGRect f = tfUrl->frame();
    f.size.width = 10000;
    tfUrl->setFrame(f);
}

void LVWebMediaViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The page is pinned to the view's edges; when the window's constraints
    // cannot all be met (the shared panel's rows on a narrow screen) the
    // layout keeps every frame as it was, so the page takes the view's
    // bounds here as well and never stays at its zero frame.
    if (webBrowser && webBrowser->frame() != view().bounds()) webBrowser->setFrame(view().bounds());
}

// Forgets what was found on the old site. Relayed playback stops at once, while the relays follow
// a second later through `runDueRelayDrop`, which is reached only if the screen still exists.
void LVWebMediaViewController::resetDetectedMedia() {
    dropRelayedPlayback();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Set before scheduling, so that the drop is marked as due by the time the timer fires.
    relayDropDue_ = true;
    RunLoop::main().schedule(
        seconds(1.0),
        [weak] {
            if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->runDueRelayDrop();
        },
        &relayDropTarget);
    mediaItems.clear();
    // The records of what was already offered go together with the items; if they stayed, they
    // would describe media that is no longer listed.
    offeredPlaylists_.clear();
    offeredVariants_.clear();
    offeredChecks_.clear();
    updateMediaBadge();
}

// Ends the download and drops the relays immediately, without the one second delay used when
// changing sites.
void LVWebMediaViewController::stopAllDownloadManager() {
    // Dropping the session cancels its download (whose completion removes the partial file).
    if (downloadSession) downloadSession->invalidateAndCancel();
    // Tested before the reset below, because the task is the only sign here that a download's
    // progress display may be showing.
    if (downloadTask) hudHide();
    downloadTask.reset();
    downloadSession.reset();
    LVProxyManager::removeInstance();
    LVHLSManager::removeInstance();
    LVHLSStreamTask::removeInstance();
}

// Flips the panel between its small and full form, with animation; without a panel the press does
// nothing.
void LVWebMediaViewController::onTogglePlayerControl(UIResponder*) {
    if (!controlPanel) return;
    if (controlPanel->minimized())
        controlPanel->maximize(true);
    else
        controlPanel->minimize(true);
}

void LVWebMediaViewController::onBtnToggle(UIView* sender) { onTogglePlayerControl(sender); }

} // namespace lv
