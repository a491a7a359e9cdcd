/*
 * Runs the launch sequence and turns outside requests into calls on the home screen. BuildWindow
 * creates the tab bar controller first but parks it in pendingRoot_, and the last launch step
 * makes it the window's root. Quick actions and push payloads then meet in getMainViewController,
 * which walks down from that root and so finds nothing before a tab bar controller is in place.
 * Notification callbacks all lead to one payload handler, which puts its work on the main queue.
 */
#include "app/LVAppDelegate.h"

#include <cassert>
#include <cstdio>

#include "cast/LVWKHelper.h"
#include "cast/screens/LVBrowserViewController.h"
#include "files/screens/LVFilesViewController.h"
#include "home/LVMainViewController.h"
#include "library/screens/LVMusicPlayerController.h"
#include "library/screens/LVPaintViewController.h"
#include "library/screens/LVRecordViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DesktopEntry.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsRegistry.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/screens/WebViewController.h"
#include "web/screens/LVWebMediaViewController.h"
#include "shell/settings/OptionsViewController.h"
#include "library/screens/LVMusicTabBarController.h"
#include "library/screens/LVPhotoViewController.h"
#include "library/screens/LVPhotosViewController.h"
#include "library/screens/LVPhotosTabBarController.h"

using namespace lv;

namespace {

constexpr const char* kTag = "LVAppDelegate";
// The home screen's scene in the main storyboard (its segues start there).
constexpr const char* kHomeScene = "mainView";

// A broken window structure is a programming error: development builds stop.
void Assertion(const char* text) {
    // Logged first, because a build with NDEBUG drops the assert below and callers then simply
    // return null.
    Log::error(kTag, "assertion failed: %s", text);
    // A string literal is never a null pointer, so its negation is false and the assert fires
    // whenever it is reached, showing the text.
    assert(!"the window is not built as the application delegate expects");
}

// Two lowercase digits per byte, high half first: the byte 10 becomes "0a", so zeros are kept and
// empty data gives an empty string.
std::string Hex(const Data& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// A stored value of another type, or an empty string, counts as unset and yields the fallback. The
// defaults are read at each call, so nothing here caches an old value.
std::string LVAppDelegate::Setting(const char* key, const char* fallback) {
    const Value& v = UserDefaults::standard().objectForKey(key);
    return v.isString() && !v.asString().empty() ? v.asString() : std::string(fallback);
}

void LVAppDelegate::RegisterScenes() {
    WebViewController::registerScene();
    LVWebMediaViewController::registerScene();
    LVBrowserViewController::registerScene();
    LVMusicPlayerController::registerScene();
    LVMusicTabBarController::registerScenes();
    LVPaintViewController::registerScene();
    LVRecordViewController::registerScene();
    LVPhotoViewController::registerScene();
    LVPhotosViewController::registerScene();
    LVPhotosTabBarController::registerScenes();
    LVFilesViewController::registerScenes();
    OptionsViewController::registerScenes();
    // The identifier must stay the one BuildWindow asks for, and the factory makes a new home
    // screen at each call.
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kHomeScene,
                                [] { return std::make_shared<LVMainViewController>(); });
}

void LVAppDelegate::BuildWindow() {
    UIApplication& app = UIApplication::sharedApplication();
    // A window that is already set is kept. Otherwise the windows of the connected scenes are
    // searched without stopping at a match, so the last key window found is the one used.
    if (!window) {
        for (const auto& scene : app.connectedScenes())
            for (const auto& w : scene->windows())
                if (w->isKeyWindow()) window = w;
    }
    // Leaving here keeps pendingRoot_ empty, and the final launch step then leaves an existing
    // root alone.
    if (!window || window->rootViewController()) return;
    // The main storyboard: tab 0 the home screen in a navigation
    // controller, tab 1 the Files tab.
    auto home = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kHomeScene);
    if (!home) return;
    auto nav = LVNavigationController::sceneWithRoot(home);
    auto tabs = std::make_shared<LVTabBarController>();
    auto files = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles");
    std::vector<UIViewControllerRef> controllers{nav};
    // The Files tab may be missing, but the home navigation controller must stay first:
    // getMainViewController looks for it at the front of the list.
    if (files) controllers.push_back(files);
    tabs->setViewControllers(controllers);
    // Only parked here, so that the theme and the default settings are in place before the window
    // shows these controllers.
    pendingRoot_ = tabs;
}

bool LVAppDelegate::didFinishLaunchingWithOptions(UIApplication& app) {
    BuildWindow();
    // 1. The theme.
    LVUIStyle::setNavBarStyle(false);
    LVUIStyle::setBottomBarStyle();
    LVUIStyle::setGlobalStyle();
    // 2. and 3. The default settings and the version check.
    SettingsRegistry::registerDefaults();
    SettingsRegistry::applyAppVersionRule();
    // 4. System fonts for Chinese, Japanese and Korean.
    std::vector<std::string> languages = Bundle::preferredLanguages();
    // The test for an empty list is needed because front() on an empty vector is undefined.
    std::string first = languages.empty() ? std::string() : languages.front();
    // rfind with position 0 tests for a prefix. "zh-Hans" and "ja-JP" match, while a list of "en",
    // "ja" gives false because only the first language counts.
    isCJKLanguage = first.rfind("zh", 0) == 0 || first.rfind("ja", 0) == 0 || first.rfind("ko", 0) == 0;
    // 5. The watch session.
    LVWKHelper::sharedInstance().initWCSession();
    // 6. Analytics.
    Analytics& analytics = Analytics::sharedInstance();
    analytics.optOut = false;
    analytics.dispatchInterval = 120;
    tracker = analytics.trackerWithTrackingId(Setting(kTrackingIdKey, kTrackingIdDefault));
    // 7. and 8. Push messaging and remote configuration, then notifications.
    Messaging::configure();
    // Set before registerAPNS, so that a receiver for the registration token is in place when
    // registration is requested.
    Messaging::messaging().delegate = this;
    registerAPNS();
    // 9. and 10.
    app.applicationIconBadgeNumber = 0;
    setup3DTouch(app);
    // The storyboard's window is shown once the delegate is done.
    if (window && pendingRoot_) window->setRootViewController(std::move(pendingRoot_));
    return true;
}

// Goes from the root tab bar to the first tab's navigation controller and then to the bottom of
// its stack, checking the type each time. A wrong type in the first two steps asserts; an empty
// stack or another controller at the bottom quietly gives null.
LVMainViewController* LVAppDelegate::getMainViewController(bool reset) {
    UIWindow* w = window ? window.get() : UIApplication::sharedApplication().keyWindow();
    auto* tabs = w ? dynamic_cast<UITabBarController*>(w->rootViewController()) : nullptr;
    if (!tabs) {
        Assertion(kTabAssertion);
        return nullptr;
    }
    if (reset) {
        if (tabs->presentedViewController()) tabs->dismissViewControllerAnimated(false);
        // Runs before the tab is switched, so the stack popped is that of the tab on show. A stack
        // of one has nothing to pop.
        if (auto* selected = dynamic_cast<UINavigationController*>(tabs->selectedViewController());
            selected && selected->viewControllers().size() > 1)
            selected->popToRootViewControllerAnimated(false);
        if (tabs->selectedIndex() != 0) tabs->setSelectedIndex(0);
    }
    auto controllers = tabs->viewControllers();
    auto* nav = controllers.empty() ? nullptr : dynamic_cast<UINavigationController*>(controllers.front().get());
    if (!nav) {
        Assertion(kNavAssertion);
        return nullptr;
    }
    // The front of the stack is its root, so the home screen is found even with other screens
    // pushed above it.
    auto stack = nav->viewControllers();
    return stack.empty() ? nullptr : dynamic_cast<LVMainViewController*>(stack.front().get());
}

// The types must match the strings in ActionCodeForShortcutType. The desktop entry is built from
// the same list, so a change here reaches both.
void LVAppDelegate::setup3DTouch(UIApplication& app) {
    app.shortcutItems = {
        {"ONE", NSLocalizedString("BTN_TEXT_PHOTO"), "3dtouch_photo"},
        {"TWO", NSLocalizedString("BTN_TEXT_MUSIC"), "3dtouch_music"},
        {"THREE", NSLocalizedString("BTN_TEXT_FILES"), "3dtouch_file"},
        {"FOUR", NSLocalizedString("BTN_TEXT_WEB"), "3dtouch_web"},
    };
    DesktopEntry::install(Bundle::mainBundle().displayName(), app.shortcutItems);
}

void LVAppDelegate::registerAPNS() {
    UNUserNotificationCenter& centre = UNUserNotificationCenter::currentNotificationCenter();
    centre.delegate = this;
    // The answer is ignored: registration below is requested without waiting for it, whether or
    // not the user agrees.
    centre.requestAuthorizationWithOptions(UNAuthorizationOptionBadge | UNAuthorizationOptionSound |
                                               UNAuthorizationOptionAlert,
                                           [](bool, std::optional<Error>) {});
    UIApplication::sharedApplication().registerForRemoteNotifications();
}

// "FOUR" is not tested by name and gets 3 like any unknown type. Codes 2 and 3 are also sent with
// a value, by openURL for a stored document and by continueUserActivity for a page.
int LVAppDelegate::ActionCodeForShortcutType(const std::string& type) {
    if (type == "ONE") return 0;
    if (type == "TWO") return 1;
    if (type == "THREE") return 2;
    return 3;
}

void LVAppDelegate::performActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem& item,
                                                 std::function<void(bool)> completion) {
    LVMainViewController* home = getMainViewController(true);
    if (home) home->performAction(ActionCodeForShortcutType(item.type), Value());
    // LVLaunchRequests passes an empty function, and calling one would throw, hence the test. The
    // caller is told false when no home screen was found.
    if (completion) completion(home != nullptr);
}

void LVAppDelegate::didReceiveRemoteNotification(const Dictionary& payload) {
    Log::info(kTag, "remote notification: %s", Json::write(Value(payload)).c_str());
    const Value* url = payload.find("url");
    if (!url || url->isNull()) return;
    // A "url" that is not a string becomes empty text, which neither branch below acts on.
    std::string text = url->isString() ? url->asString() : std::string();
    const Value* open = payload.find("open");
    bool safari = open && open->isString() && open->asString() == "safari";
    // The queued block may run after the delegate is gone. alive_ dies with the delegate, so a
    // failed lock means that the captured this must not be touched.
    std::weak_ptr<bool> alive = alive_;
    dispatchMainAsync([this, alive, text, safari] {
        if (!alive.lock()) return;
        // "http" may stand anywhere in the text. Without a home screen the link is dropped, not
        // passed on to openURL.
        if (!safari && text.find("http") != std::string::npos) {
            if (LVMainViewController* home = getMainViewController(true)) home->openUrlInWebView(text);
            return;
        }
        // Reached when "open" is "safari" or the text holds no "http", as with "mailto:someone".
        if (!text.empty()) UIApplication::sharedApplication().openURL(text);
    });
}

void LVAppDelegate::didReceiveRemoteNotification(UIApplication&, const Dictionary& payload) {
    didReceiveRemoteNotification(payload);
}

void LVAppDelegate::didReceiveRemoteNotificationFetchCompletionHandler(UIApplication&, const Dictionary& payload,
                                                                       std::function<void(int)> completion) {
    // This only queues the opening of a link, so the completion below does not wait for it.
    didReceiveRemoteNotification(payload);
    if (completion) completion(kFetchNewData);
}

void LVAppDelegate::willPresentNotification(UNUserNotificationCenter&, const UNNotification& notification,
                                            std::function<void(unsigned)> completion) {
    const UNNotificationContent& content = notification.request.content;
    Log::info(kTag, "willPresentNotification:%s", content.title.c_str());
    // A userInfo that is no dictionary becomes an empty payload, which has no "url" and opens
    // nothing. A link is acted on as the notification arrives, without a tap.
    didReceiveRemoteNotification(content.userInfo.isDictionary() ? content.userInfo.asDictionary() : Dictionary());
    if (completion)
        completion(UNNotificationPresentationOptionBadge | UNNotificationPresentationOptionSound |
                   UNNotificationPresentationOptionAlert);
}

void LVAppDelegate::didReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse& response,
                                                   std::function<void()> completion) {
    const Value& info = response.notification.request.content.userInfo;
    didReceiveRemoteNotification(info.isDictionary() ? info.asDictionary() : Dictionary());
    if (completion) completion();
}

void LVAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) {
    Log::info(kTag, "APNs device token retrieved: %s", Hex(token).c_str());
}

void LVAppDelegate::didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& error) {
    Log::info(kTag, "Unable to register for remote notifications: %s", error.localizedDescription().c_str());
}

void LVAppDelegate::didRegisterUserNotificationSettings(UIApplication& app) {
    Log::info(kTag, "Registering device for push notifications...");
    app.registerForRemoteNotifications();
}

void LVAppDelegate::didReceiveRegistrationToken(const std::string& token) {
    // The token identifies this installation to the push service: not logged whole.
    Log::info(kTag, "push registration token received (%zu characters)", token.size());
}

void LVAppDelegate::handleEventsForBackgroundURLSession(UIApplication&, const std::string& identifier,
                                                        std::function<void()> completion) {
    // Containing the configured identifier is enough, so a suffix added to it still matches.
    // Setting cannot return an empty string here, which would match every session.
    if (identifier.find(Setting(kBackgroundSessionKey, kBackgroundSessionDefault)) != std::string::npos && completion)
        completion();
}

void LVAppDelegate::handleWatchKitExtensionRequest(UIApplication&, const Dictionary& userInfo,
                                                   std::function<void(const Dictionary&)> reply) {
    const Value& cmd = userInfo.get("cmd");
    const Value& params = userInfo.get("params");
    // A missing or mistyped "cmd" or "params" is passed on as empty. The reply is moved to the
    // watch helper and is not called here.
    LVWKHelper::sharedInstance().handleWKCmd(cmd.isString() ? cmd.asString() : std::string(),
                                             params.isDictionary() ? params.asDictionary() : Dictionary(),
                                             std::move(reply));
}

// 26 is 2 + 8 + 16, the platform's mask bits for portrait and the two landscapes; upside down, 4,
// is left out.
unsigned LVAppDelegate::supportedInterfaceOrientationsForWindow(UIApplication&, UIWindow*) {
    // The video player's rotation manager would be asked first; without one
    // the answer is portrait and both landscapes.
    return 26;
}
