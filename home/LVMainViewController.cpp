/*
 * Runs the home screen and, behind it, the life of the casting services: it starts, restarts and
 * stops them as Wi-Fi, the foreground state and the watch demand, and shows how many devices were
 * found. Notification handlers are registered once in viewDidLoad; those for devices go through
 * Later, so their work runs on the main queue and is dropped if the screen has gone. serviceInit
 * expects a started manager and can be repeated. As renderer delegate, the screen opens pushed
 * media with playMedia and answers remote commands, handing them to the player while that is on
 * top.
 */
#include "home/LVMainViewController.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/LVWKHelper.h"
#include "cast/screens/LVControlView.h"
#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/media/AudioServices.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIWindow.h"
#include "platform/watch/WCSession.h"
#include "server/LVMediaPlayerController.h"
#include "shell/FAKIconFont.h"
#include "shell/KeyWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/MediaTypeCode.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "home/LVLikedViewController.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

// Null stands for both a missing key and a value that is not a string. The pointer leads into the
// dictionary, so it must not outlive it or a change to that entry.
const std::string* Text(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    return v && v->isString() ? &v->asString() : nullptr;
}

// "%@" and "%d" filled in turn.
std::string Fill(const std::string& format, const std::vector<std::string>& args) {
    // Fill works in one pass, so a "%" inside an argument is not expanded again. "%d of %@, 100%%"
    // with "2" and "TV" gives "2 of TV, 100%". A placeholder beyond the last argument becomes
    // nothing, and a "%" before another character stays as it is.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'd')) {
            if (next < args.size()) out += args[next++];
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void SendToWatch(const char* msg) {
    Dictionary message;
    message.set("msg", std::string(msg));
    WCSession::defaultSession().sendMessage(message, {}, {});
}

bool AppIsActive() { return UIApplication::sharedApplication().applicationState() == UIApplicationState::Active; }

bool IsPhone() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Phone; }

} // namespace

LVMainViewController::LVMainViewController() {
    std::error_code ec;
    // The error_code form does not throw: a failure is logged and the screen is still built. A
    // folder that already exists is no error.
    std::filesystem::create_directories(LVDataCenter::ourCachePath(), ec);
    if (ec) Log::error("Home", "cannot make the cache folder: %s", ec.message().c_str());
    // The home screen is the scene the segues to the media screens start from.
    setScene(UIStoryboardLumivo::kMain, "mainView");
    LVLikedViewController::registerScene();
    // The photo lists follow the library while it can be read.
    PHPhotoLibrary& photos = PHPhotoLibrary::sharedPhotoLibrary();
    if (photos.authorizationStatus() == PHAuthorizationStatus::Authorized) {
        photos.registerChangeObserver(this);
        // Remembered so that the destructor unregisters just what was registered here.
        observesPhotos_ = true;
    }
}

LVMainViewController::~LVMainViewController() {
    if (observesPhotos_) PHPhotoLibrary::sharedPhotoLibrary().unregisterChangeObserver(this);
}

// The step gets the screen as an argument and should use that instead of capturing this, since
// only the argument is known to be alive. It cannot be used from the constructor: no shared_ptr
// owns the object yet, so the weak reference would be empty and the step would be dropped.
void LVMainViewController::Later(Duration delay, std::function<void(LVMainViewController&)> step) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchMainAfter(delay, [weak, step = std::move(step)] {
        auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock());
        if (self) step(*self);
    });
}

void LVMainViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    cast_viewDidLoad(MediaType::All);
    // The screen neither dims nor locks while we are in front.
    UIApplication::sharedApplication().idleTimerDisabled = true;
    backgroundTaskID_ = UIBackgroundTaskInvalid;
    currentMedia_ = Dictionary();

    setTitle(Bundle::mainBundle().displayName());
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    // The device-count line.
    infoLabel_ = std::make_shared<UILabel>();
    infoLabel_->setAccessibilityIdentifier("infoLabel");
    // The header, the tiles and their geometry.
    setupTiles();

    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto refresh = UIBarButtonItem::withImage(
        FAKIconFont::iconWithIdentifier("ios-refresh", 26).imageWithSize({26, 26}), UIBarButtonItemStyle::Plain,
        [weak](UIBarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock())) self->onBtnRefresh();
        });
    refresh->accessibilityIdentifier = "RefreshButton";
    navigationItem()->setLeftBarButtonItem(refresh);
    AddCastButton();

    controlPanel = LVControlView::sharedInstance();

    LocalNetworkMonitor& wifi = LocalNetworkMonitor::localWiFi();
    wifi.startNotifier();
    // Without Wi-Fi nothing starts here; onReachabilityChanged starts the manager once the network
    // is there. serviceInit is left to viewDidAppear, which runs it when the manager is started.
    if (wifi.isReachable()) LVMediaManager::shareInstance().start();

    // The home screen lives for the process: these stay.
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    // Each handler holds the screen weakly and receives it as a reference, so a notification that
    // comes after the screen has gone does nothing.
    auto on = [this, weak](const char* name, std::function<void(LVMainViewController&, const Notification&)> handler) {
        NotificationCenter::defaultCenter().addObserver(this, name, [weak, handler](const Notification& n) {
            if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock())) handler(*self, n);
        });
    };
    (void)centre;
    on(LocalNetworkMonitor::kChangedNotification, [](LVMainViewController& s, const Notification&) { s.onReachabilityChanged(); });
    on(UIApplicationDidEnterBackgroundNotification, [](LVMainViewController& s, const Notification&) { s.appDidEnterBackground(); });
    on(UIApplicationWillEnterForegroundNotification, [](LVMainViewController& s, const Notification&) { s.appWillEnterForeground(); });
    on(NotificationName::mediaServerAdded, [](LVMainViewController& s, const Notification& n) { s.OnMediaServerAdded(n); });
    on(NotificationName::mediaServerRemoved, [](LVMainViewController& s, const Notification& n) { s.OnMediaServerRemoved(n); });
    on(NotificationName::mediaRendererAdded, [](LVMainViewController& s, const Notification& n) { s.OnMediaRendererAdded(n); });
    on(NotificationName::mediaRendererRemoved, [](LVMainViewController& s, const Notification& n) { s.OnMediaRendererRemoved(n); });
    on(NotificationName::AppTimeOut, [](LVMainViewController& s, const Notification& n) { s.OnApplicationDidTimeout(n); });
    on(NotificationName::tryEnterForeground, [](LVMainViewController& s, const Notification& n) { s.OnWatchKitCall(n); });
}

void LVMainViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    layoutTiles();
}

void LVMainViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    cast_viewWillAppear(animated);
    if (UINavigationController* nav = navigationController()) nav->navigationBar().translucent = false;
    // The tabs are set up while there are not exactly four of them, so coming back to a complete
    // tab bar leaves them alone.
    if (UITabBarController* tabs = tabBarController(); tabs && tabs->viewControllers().size() != 4)
        initTabBarViewControllers();
}

void LVMainViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The photos are loaded away from the main thread, and only while no clusters are there; later
    // appearances reuse what was loaded.
    if (auto clusters = LVAssetHelper::sharedInstance().clusterPhotos(); !clusters || clusters->empty())
        DispatchQueue::global().async([] { LVAssetHelper::sharedInstance().loadAllAssets(); });
    if (LVMediaManager::shareInstance().isStarted()) serviceInit();
    // The control panel is shared between screens, so the one that appears takes it over: it is
    // detached from its former host and loses its delegate before it is attached here.
    if (controlPanel && controlPanel->viewController() != this) {
        controlPanel->detach();
        controlPanel->setDelegate(nullptr);
        controlPanel->attachToViewController(this);
    }
    showServiceInfo();
    // The last-played row follows what was played meanwhile.
    if (topCollectionView_) {
        // The geometry is the one of loading, unless the bars were not there yet.
        if (!geometryHasBars_) computeGeometry();
        topCollectionView_->reloadData();
        mainCollectionView_->reloadData();
    }
    checkForNews();
    checkRating();
}

void LVMainViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    cast_viewWillDisappear(animated);
}

// Brings a started manager in line with the settings. It runs after a start and at each appearance
// of the screen, so server and renderer are added only if they are not there yet.
void LVMainViewController::serviceInit() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    UserDefaults& defaults = UserDefaults::standard();
    // The manager gets a weak pointer, as it does for the renderer delegate below, and so does not
    // keep the panel alive.
    if (controlPanel) manager.setCtrlPointDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate>(controlPanel));
    MediaTypeCode sharing = MediaType::None;
    // The setting governs what is shared, not whether the server exists: with it off the sharing
    // type is None, yet the server is still added below.
    if (defaults.boolForKey(SettingsKey::WorkAsServer)) {
        LVMusicHelper::sharedInstance().updateMusicItems(true);
        sharing = MediaType::All;
    }
    LVDataCenter& centre = LVDataCenter::sharedInstance();
    centre.setSharingMediaType(sharing);
    centre.setCurrentMediaType(sharing);
    if (manager.isOurMediaServer()) manager.CMD_cdroot();
    if (!manager.serverAdded()) manager.addServer();
    if (defaults.boolForKey(SettingsKey::WorkAsRenderer)) {
        if (!manager.rendererAdded()) manager.addRenderer();
        auto self = std::static_pointer_cast<LVMainViewController>(shared_from_this());
        manager.setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate>(self));
    } else if (manager.rendererAdded()) {
        manager.removeRenderer();
        manager.setRendererDelegate({});
    }
    manager.DiscoverOnce();
}

void LVMainViewController::serviceStop() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    // The delegate goes first, so that the control panel is no longer the manager's delegate while
    // playback and services stop.
    manager.setCtrlPointDelegate({});
    manager.stopMedia();
    manager.stop();
    LVMusicHelper::sharedInstance().resetMusic();
}

// Blocks the calling thread for a second if the manager was running. Without Wi-Fi the services
// stay stopped, and onReachabilityChanged starts them when the network returns.
void LVMainViewController::serviceRestart() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    if (manager.isStarted()) {
        manager.stop();
        // The old sockets and announcements go before the new ones come.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Resetting the music and reading the photos goes to a background queue, so neither adds to
    // the time the caller is blocked.
    DispatchQueue::global().async([] {
        LVMusicHelper::sharedInstance().resetMusic();
        LVAssetHelper::sharedInstance().loadAllAssets();
    });
    if (LocalNetworkMonitor::localWiFi().isReachable()) {
        manager.start();
        serviceInit();
    }
}

std::string LVMainViewController::DevicesInfo(std::int64_t servers, std::int64_t renderers) {
    // Counts below zero are shown as 0, since the caller may subtract our own server from the
    // count.
    std::string text = Fill(NSLocalizedString("MSG_DEVICES_INFO"),
                            {std::to_string(std::max<std::int64_t>(servers, 0)),
                             std::to_string(std::max<std::int64_t>(renderers, 0))});
    // The plural works on the finished text and changes nothing in a translation without "server
    // ". The space in the pattern keeps a word that is already "servers " from gaining a second
    // "s". With 2 servers and 1 renderer only the first word changes.
    if (servers >= 2) ReplaceAll(text, "server ", "servers ");
    if (renderers >= 2) ReplaceAll(text, "renderer ", "renderers ");
    return text;
}

void LVMainViewController::showServiceInfo() {
    Later(Duration::zero(), [](LVMainViewController& self) {
        LVMediaManager& manager = LVMediaManager::shareInstance();
        std::int64_t s = manager.getMediaServerCount();
        std::int64_t r = manager.getMediaRenderCount();
        // Our own server is left out, but only once discovery has counted it: with three servers
        // detected, ours among them, the line says 2. Subtracting before that would hide a foreign
        // one.
        if (manager.serverAdded() && manager.isOurMediaServerDetected()) --s;
        if (self.infoLabel_) self.infoLabel_->setText(DevicesInfo(s, r));
        SendToWatch("serviceChanged");
    });
}

void LVMainViewController::onBtnRefresh() {
    hudShowWithTitle(NSLocalizedString("Restarting"));
    if (auto tracker = Analytics::sharedInstance().defaultTracker())
        tracker->sendEvent("Actions", "Home - buttonPress", "Reset");
    // The restart blocks the main thread, so the short delay lets the progress display appear
    // first. It is hidden as soon as the restart returns.
    Later(std::chrono::milliseconds(100), [](LVMainViewController& self) {
        self.serviceRestart();
        self.hudHide();
    });
}

void LVMainViewController::onReachabilityChanged() {
    if (LocalNetworkMonitor::localWiFi().isReachable()) {
        LVMediaManager& manager = LVMediaManager::shareInstance();
        if (manager.isStarted()) {
            // A manager that is already running needs just a new search; starting it and setting
            // it up again is for the case where it was stopped or removed.
            manager.DiscoverOnce();
        } else {
            manager.start();
            serviceInit();
        }
        return;
    }
    // Losing Wi-Fi drops the whole manager instead of pausing it. The label then names the missing
    // network in place of the device counts, until showServiceInfo writes them again.
    LVMediaManager::removeInstance();
    Later(Duration::zero(), [](LVMainViewController& self) {
        if (self.infoLabel_)
            self.infoLabel_->setText(Fill(NSLocalizedString("MSG_NO_WIFI"), {Bundle::mainBundle().displayName()}));
    });
}

void LVMainViewController::appDidEnterBackground() {
    UIApplication& app = UIApplication::sharedApplication();
    // With this setting everything stops at once and no background task is begun, so the task id
    // stays invalid and the return to the foreground has nothing to end.
    if (UserDefaults::standard().boolForKey(SettingsKey::StopOnQuit)) {
        if (controlPanel) controlPanel->stop();
        serviceStop();
        LVHelper::mediumVibrate();
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The task buys running time after leaving the foreground. When that time expires the services
    // are stopped in order before the task is given back; a task not ended on expiry gets the
    // process terminated.
    backgroundTaskID_ = app.beginBackgroundTaskWithExpirationHandler([weak] {
        auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock());
        if (!self) return;
        Log::info("Home", "the application is about to be suspended");
        self->serviceStop();
        UIApplication::sharedApplication().endBackgroundTask(self->backgroundTaskID_);
        // Marks the task as ended, so that appWillEnterForeground does not end it a second time.
        self->backgroundTaskID_ = UIBackgroundTaskInvalid;
    });
    if (controlPanel && controlPanel->isPlaying()) {
        if (LVMediaManager::shareInstance().hasMediaRenderer()) {
            // Keeps the process running while the TV plays.
            controlPanel->playSilenceSound();
            return;
        }
        if (controlPanel->mediaType() == MediaType::Music) return;
    }
    if (LVWKHelper::sharedInstance().isPlayingMusic()) return;
    Log::info("Home", "background time remaining: unlimited");
}

void LVMainViewController::appWillEnterForeground() {
    LVDataCenter::sharedInstance().setIsFilesLocked(true);
    if (backgroundTaskID_ != UIBackgroundTaskInvalid) {
        UIApplication::sharedApplication().endBackgroundTask(backgroundTaskID_);
        backgroundTaskID_ = UIBackgroundTaskInvalid;
    }
    Later(std::chrono::milliseconds(500), [](LVMainViewController& self) { self.checkPasteboard(); });
    // If the services survived the background, the panel only has to stop its silent sound or
    // become active again. Otherwise, as after StopOnQuit or an expired task, the code below
    // restarts them.
    if (LVMediaManager::shareInstance().isStarted()) {
        if (controlPanel) {
            if (controlPanel->isPlaying())
                controlPanel->stopSilenceSound();
            else
                controlPanel->activate();
        }
        return;
    }
    LVWKHelper::sharedInstance().initWCSession();
    Later(std::chrono::milliseconds(100), [](LVMainViewController& self) { self.serviceRestart(); });
}

std::string LVMainViewController::DisplayName(const std::string& name, bool phone) {
    if (!phone) return name;
    // Characters, not bytes: a cut never splits one.
    std::size_t at = 0, count = 0;
    while (at < name.size() && count < 24) {
        std::size_t len = utf8Length(name, at);
        // A length of 0 still moves on by one byte, which counts as a character, so the loop
        // always advances.
        at += len ? len : 1;
        ++count;
    }
    // A name of exactly 24 characters stays whole, and one of 25 becomes its first 24 and "...".
    // Thirty letters of two bytes each are cut at byte 48.
    return at < name.size() ? name.substr(0, at) + "..." : name;
}

// The first argument is a localisation key, not the text itself; the translated text must hold the
// placeholder for the name. The vibration is posted separately and checks whether the application
// is active when it runs.
void LVMainViewController::NotifyDevice(const std::string& format, const std::string& name, const char* icon) {
    LVHelper::showNotify(Fill(NSLocalizedString(format), {DisplayName(name, IsPhone())}), std::string(icon));
    dispatchMainAsync([] {
        if (AppIsActive()) AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
    });
}

// Fills an empty choice only: a renderer that is already selected is not replaced when another one
// appears.
void LVMainViewController::AutoSetRenderer() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    if (UserDefaults::standard().boolForKey(SettingsKey::AutoSetRenderer) && !manager.hasMediaRenderer())
        manager.setDefaultRenderer();
}

void LVMainViewController::OnMediaServerAdded(const Notification& notification) {
    // The name is copied here because the work runs later, when the notification may be gone. An
    // object that is not a string gives an empty name.
    std::string name = notification.object.isString() ? notification.object.asString() : std::string();
    Later(Duration::zero(), [name](LVMainViewController& self) {
        // Our own server is not announced as a new device, but its arrival still refreshes the
        // count line.
        if (name != LVMediaManager::shareInstance().ourServerName()) self.NotifyDevice("MSG_DEV_ADDED", name, "server");
        self.showServiceInfo();
    });
}

void LVMainViewController::OnMediaServerRemoved(const Notification& notification) {
    std::string name = notification.object.isString() ? notification.object.asString() : std::string();
    Later(Duration::zero(), [name](LVMainViewController& self) {
        LVMediaManager& manager = LVMediaManager::shareInstance();
        if (name != manager.ourServerName()) self.NotifyDevice("MSG_DEV_REMOVED", name, "info");
        // This only posts the update, so the counts are read after the manager has handled the
        // removal on the next line.
        self.showServiceInfo();
        manager.OnMediaServerRemoved(name);
    });
}

void LVMainViewController::OnMediaRendererAdded(const Notification& notification) {
    std::string name = notification.object.isString() ? notification.object.asString() : std::string();
    Later(Duration::zero(), [name](LVMainViewController& self) {
        LVHelper::showNotify(Fill(NSLocalizedString("MSG_DEV_ADDED"), {DisplayName(name, IsPhone())}),
                             std::string("renderer"));
        SendToWatch("rendererAdded");
        dispatchMainAsync([] {
            if (AppIsActive()) AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
        });
        self.showServiceInfo();
        self.AutoSetRenderer();
    });
}

void LVMainViewController::OnMediaRendererRemoved(const Notification& notification) {
    std::string name = notification.object.isString() ? notification.object.asString() : std::string();
    Later(Duration::zero(), [name](LVMainViewController& self) {
        self.NotifyDevice("MSG_DEV_REMOVED", name, "info");
        self.showServiceInfo();
        // The manager must hear of the removal before AutoSetRenderer asks it whether a renderer
        // is still selected; in the other order the lost one could still count and no replacement
        // would be chosen.
        LVMediaManager::shareInstance().OnMediaRendererRemoved(name);
        self.AutoSetRenderer();
    });
}

// Covers the screen after a time without use, but only in portrait, in the active application,
// with the status bar not hidden and this screen's navigation in the key window. Any other state
// leaves the display as it is.
void LVMainViewController::OnApplicationDidTimeout(const Notification&) {
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    if (!key) return;
    if (UIViewController* bar = key->statusBarViewController(); bar && bar->prefersStatusBarHidden()) return;
    if (KeyWindow::IsLandscape() || !AppIsActive()) return;
    UINavigationController* nav = navigationController();
    if (!nav || nav->view().window() != key) return;
    showFullScreenImage(UIImage::imageNamed("LaunchImage-568h"));
}

void LVMainViewController::showFullScreenImage(const UIImage& image) {
    // One cover at a time: a second timeout while the picture is up changes nothing. The member is
    // set only once a host view is found, so a failed attempt does not block later ones.
    if (KeyWindow::IsLandscape() || fullScreenImage_) return;
    auto imageView = std::make_shared<UIImageView>(image);
    imageView->setAccessibilityIdentifier("LaunchImage");
    imageView->setFrame(UIScreen::mainScreen().bounds());
    imageView->setBackgroundColor(UIColor::blackColor());
    imageView->setAlpha(0);
    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setUserInteractionEnabled(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    imageView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock())) self->onImageViewTapped();
    }));
    UIView* host = nullptr;
    if (UITabBarController* tabs = tabBarController())
        host = &tabs->view();
    else if (UINavigationController* nav = navigationController())
        host = &nav->view();
    if (!host) return;
    host->addSubview(imageView);
    fullScreenImage_ = imageView;
    UIView::animateWithDuration(0.5, [imageView] { imageView->setAlpha(1); });
}

void LVMainViewController::onImageViewTapped() {
    if (!fullScreenImage_) return;
    fullScreenImage_->removeFromSuperview();
    fullScreenImage_.reset();
}

// "resetNow" restarts within the notification, blocking its sender meanwhile, while "resetLater"
// lets the sender go on and restarts half a second later. Other texts are ignored.
void LVMainViewController::OnWatchKitCall(const Notification& notification) {
    if (!notification.object.isString()) return;
    const std::string& what = notification.object.asString();
    if (what == "resetNow")
        serviceRestart();
    else if (what == "resetLater")
        Later(std::chrono::milliseconds(500), [](LVMainViewController& self) { self.serviceRestart(); });
}

// Clears the way from the outside in: a presented screen, then what was pushed in the selected
// tab, then the tab itself, then what lies above this screen. Nothing is animated, because
// playMedia pushes its own screen right afterwards.
void LVMainViewController::makeUsVisible() {
    UITabBarController* tabs = tabBarController();
    if (tabs) {
        if (tabs->presentedViewController()) tabs->dismissViewControllerAnimated(false);
        if (auto* selected = dynamic_cast<UINavigationController*>(tabs->selectedViewController());
            selected && selected->viewControllers().size() > 1)
            selected->popToRootViewControllerAnimated(false);
        if (tabs->selectedIndex() != 0) tabs->setSelectedIndex(0);
    }
    UINavigationController* nav = navigationController();
    if (nav && nav->topViewController() != this) nav->popToRootViewControllerAnimated(false);
}

// Reduces an item to the keys the player and the photo browser use. "url" wins over "media_url",
// and either ends up as "media_url". The title is always set, empty if missing, while the two
// addresses are left out when absent.
Dictionary LVMainViewController::PlayerMediaInfo(const Dictionary& item) {
    Dictionary info;
    const std::string* title = Text(item, "title");
    info.set("title", title ? *title : std::string());
    const std::string* url = Text(item, "url");
    if (!url) url = Text(item, "media_url");
    if (url) info.set("media_url", *url);
    if (const std::string* thumb = Text(item, "thumb_url")) info.set("thumb_url", *thumb);
    return info;
}

void LVMainViewController::playMedia(const Dictionary& item, std::int64_t type) {
    makeUsVisible();
    Dictionary info = PlayerMediaInfo(item);
    if (type == 1) {
        // The photo browser asks this screen for its photo and title, so the item must be stored
        // before the browser is pushed.
        currentMedia_ = std::move(info);
        showCurrentPhoto();
        return;
    }
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(std::move(info));
    player->setFromNetwork(true);
    // Only a weak reference is kept: the navigation stack owns the player, and pendingPlayer
    // notices when it has gone.
    player_ = player;
    player->hidesBottomBarWhenPushed = true;
    nav->pushViewController(player, true);
}

void LVMainViewController::showCurrentPhoto() {
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto browser = std::make_shared<PhotoBrowser>(this);
    browser->enableGrid = false;
    nav->pushViewController(browser, true);
}

// State and permitted actions are set together, so that control points do not see "Stop" offered
// for something already stopped.
void LVMainViewController::Report(const char* state, const char* actions) {
    LVMediaManager& media = LVMediaManager::shareInstance();
    media.setRendererStateVariable("TransportState", state);
    media.setRendererStateVariable("CurrentTransportActions", actions);
}

// A player counts only while it is the top screen. Once it is closed or covered this returns null,
// and the remote commands below fall back to the photo or to a plain stopped state.
LVMediaPlayerController* LVMainViewController::pendingPlayer() {
    auto player = player_.lock();
    UINavigationController* nav = navigationController();
    return player && nav && nav->topViewController() == player.get() ? player.get() : nullptr;
}

bool LVMainViewController::showsPhoto() {
    UINavigationController* nav = navigationController();
    return nav && dynamic_cast<PhotoBrowser*>(nav->topViewController()) != nullptr;
}

void LVMainViewController::OnSetAVTransportURI(const std::string& uri) {
    if (auto* player = pendingPlayer()) return player->OnSetAVTransportURI(uri);
    // The photo this push opened is on the screen: it plays, Play or not.
    const std::string* shown = Text(currentMedia_, "media_url");
    // Both conditions matter: the browser must still be on top, and the address must be the one it
    // shows. A different address is reported as stopped, with Play on offer.
    if (showsPhoto() && shown && *shown == uri) return Report("PLAYING", "Stop");
    Report("STOPPED", "Play");
}

// With neither a player nor a photo on top, no state is reported, since nothing started playing.
void LVMainViewController::OnPlay() {
    if (auto* player = pendingPlayer()) return player->OnPlay();
    // A photo "plays" while it is shown.
    if (showsPhoto()) Report("PLAYING", "Stop");
}

// A photo cannot be paused or moved within, so without a player this command and OnSeek do
// nothing.
void LVMainViewController::OnPause() {
    if (auto* player = pendingPlayer()) player->OnPause();
}

void LVMainViewController::OnSeek(std::int64_t milliseconds) {
    if (auto* player = pendingPlayer()) player->OnSeek(milliseconds);
}

void LVMainViewController::OnStop() {
    if (auto* player = pendingPlayer()) return player->OnStop();
    // Stopping a photo means closing it: popping to the root removes the browser before the
    // stopped state is reported.
    if (UINavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
    Report("STOPPED", "Play");
}

std::optional<PhotoBrowserPhoto> LVMainViewController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    const std::string* url = Text(currentMedia_, "media_url");
    // The browser shows a single photo, so an index other than 0 has none, and neither has an item
    // that came without an address.
    if (index != 0 || !url) return std::nullopt;
    return PhotoBrowserPhoto::photoWithURL(*url);
}

std::string LVMainViewController::photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    const std::string* title = Text(currentMedia_, "title");
    return index == 0 && title ? *title : std::string();
}
