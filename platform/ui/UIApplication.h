#pragma once
// The application object: its scenes and key window, its delegate, the
// active / inactive / background states with their notifications (posted on
// the default centre in UIKit's order), the idle timer, shortcut items, the
// icon badge, background tasks (their expiry never comes by itself on Linux;
// tests can fire it), events (sendEvent may be overridden), and the
// interface orientation the top controller allows.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/Error.h"
#include "platform/ui/UIWindow.h"

namespace lv {

class UIApplication;

enum class UIApplicationState { Active = 0, Inactive = 1, Background = 2 };

inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

struct UIApplicationShortcutItem {
    std::string type;
    std::string localizedTitle;
    std::string iconName;
};

// An old-style local notification.
struct UILocalNotification {
    std::string alertTitle;
    std::string alertBody;
    std::string soundName;  // UILocalNotificationDefaultSoundName or empty
    Value userInfo;
    double fireDateFromNow = 0;  // seconds; presenting it now does not wait for it
};
inline constexpr const char* UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

using UIBackgroundTaskIdentifier = unsigned long;
constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication&) { return true; }
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
    // Remote notifications: the token, or why there is none.
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) { (void)token; }
    virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const Error& error) { (void)error; }
    virtual void performActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem&,
                                              std::function<void(bool)> completion) {
        if (completion) completion(false);
    }
    // The window the delegate keeps (the main window).
    std::shared_ptr<UIWindow> window;
};

class UIApplication {
public:
    virtual ~UIApplication() = default;
    static UIApplication& sharedApplication();
    // A subclass instance becomes the shared application (UIApplicationMain's principal class).
    static void setSharedApplication(std::unique_ptr<UIApplication> app);

    // In their connection order.
    const std::vector<std::unique_ptr<UIWindowScene>>& connectedScenes() const { return scenes_; }
    UIWindowScene& connectScene();
    void disconnectAllScenes() { scenes_.clear(); }
    UIWindow* keyWindow() const;

    UIApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(UIApplicationDelegate* d) { delegate_ = d; }

    virtual void sendEvent(UIEvent* event);

    UIApplicationState applicationState() const { return state_; }
    // Moves through the states in UIKit's order (background -> inactive ->
    // active and back), telling the delegate and posting the notifications.
    void setApplicationState(UIApplicationState state);
    void didReceiveMemoryWarning();

    bool idleTimerDisabled = false;
    std::vector<UIApplicationShortcutItem> shortcutItems;
    long applicationIconBadgeNumber = 0;

    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier task);
    std::size_t backgroundTaskCount() const { return tasks_.size(); }
    // What the system would do when background time runs out.
    void expireBackgroundTasks();

    // Turns the interface when the top controller of the key window allows it;
    // false (nothing changes) when it does not.
    bool requestInterfaceOrientation(UIInterfaceOrientation orientation);
    // Turns `window`'s interface without asking: the views and presentations
    // are laid out at the new size inside an animation, during which every
    // controller of the window gets willAnimateRotation...; didRotate... when
    // it is over.
    static constexpr double kRotationDuration = 0.4;
    void rotateInterface(UIWindow& window, UIInterfaceOrientation orientation);

    // Opening addresses with the desktop's default applications (a web
    // address in the browser, "mailto:" in the mail program, a file URL in the
    // application for its type). The completion runs later on the main loop
    // with whether an application was started; a scheme nobody handles
    // answers NO. Every address asked for is kept in `openedURLs`.
    std::vector<std::string> openedURLs;
    void openURL(const std::string& url, const Value& options = Value(), std::function<void(bool)> completion = {});
    bool canOpenURL(const std::string& url) const;

    // There is no push service: registration fails, and the delegate hears it on the main loop.
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return false; }
    // A notification shown at once (through the user notification centre).
    void presentLocalNotificationNow(const UILocalNotification& notification);

private:
    std::vector<std::unique_ptr<UIWindowScene>> scenes_;
    UIApplicationDelegate* delegate_ = nullptr;
    UIApplicationState state_ = UIApplicationState::Inactive;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
};

// Sets up the application (a subclass when `app` is given), calls the
// delegate's didFinishLaunching, makes it active, then runs the main loop
// until it stops. Returns 0.
int UIApplicationMain(std::unique_ptr<UIApplication> app, UIApplicationDelegate& delegate, bool runLoop = true);

} // namespace lv
