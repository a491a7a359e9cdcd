#pragma once
// The application delegate. It runs the launch sequence (theme, default
// settings, the version check, the CJK font flag, the watch session,
// analytics, push messaging, the badge, the quick actions) and turns what
// reaches the application from outside into calls on the home screen or on
// the watch bridge: quick actions, documents opened in the application,
// links to our web page, push payloads, background download events and
// watch requests. It starts no UPnP service: the home screen does.
//
// The window it relies on: the root is the tab bar controller, tab 0 a
// navigation controller with the home screen first.
//
// Main thread only; the home screen is always reached through the main
// queue or after the platform callback has returned.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dictionary.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/NSUserActivity.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UNUserNotificationCenter.h"

class LVMainViewController;

class LVAppDelegate : public lv::UIApplicationDelegate,
                      public lv::UNUserNotificationCenterDelegate,
                      public lv::MessagingDelegate {
public:
    // Settings of ours, read from the user defaults (these values unless set):
    // the domain of our web page (links to it open in the browser), the
    // background-download session of the browser's media downloads, and the
    // analytics tracking identifier.
    static constexpr const char* kWebDomainKey = "WebDomain";
    static constexpr const char* kWebDomainDefault = "lumivo.app";
    static constexpr const char* kBackgroundSessionKey = "BackgroundSessionIdentifier";
    static constexpr const char* kBackgroundSessionDefault = "org.lumivo.Lumivo.download";
    static constexpr const char* kTrackingIdKey = "TrackingIdentifier";
    static constexpr const char* kTrackingIdDefault = "LV-000000-1";
    static std::string Setting(const char* key, const char* fallback);

    // The assertion texts of getMainViewController:.
    static constexpr const char* kTabAssertion = "[tab isKindOfClass:[UITabBarController class]]";
    static constexpr const char* kNavAssertion = "[nav isKindOfClass:[UINavigationController class]]";

    // Also builds the window's controllers from the storyboard "Main" (shown
    // once the sequence is over) unless `window` already has a root.
    bool didFinishLaunchingWithOptions(lv::UIApplication& app) override;

    // The home screen; with `reset` it is brought to the front first. Null
    // (and a stop in development builds) when the window is not built as
    // described above.
    LVMainViewController* getMainViewController(bool reset);

    // The four quick actions, as shortcut items and as the actions of our
    // desktop entry in the user's applications folder.
    void setup3DTouch(lv::UIApplication& app);
    void registerAPNS();
    void didReceiveRemoteNotification(const lv::Dictionary& payload);

    // "ONE" 0, "TWO" 1, "THREE" 2, anything else 3.
    static int ActionCodeForShortcutType(const std::string& type);
    void performActionForShortcutItem(lv::UIApplication& app, const lv::UIApplicationShortcutItem& item,
                                      std::function<void(bool)> completion) override;
    // An opened document (a file URL): YES when it was accepted.
    bool openURL(lv::UIApplication& app, const std::string& url, const lv::Value& options = lv::Value());
    bool continueUserActivity(lv::UIApplication& app, const lv::NSUserActivity& activity);
    // The page reference of a link to our web page: the value of its "u"
    // item when the link is one (host on our domain, third path component
    // "web"); nullopt otherwise.
    // Where an opened document at `path` is kept: in place when it lies in
    // the documents folder outside "Inbox"; otherwise in "Shared" under its
    // name (a file from "Inbox" moved, any other copied), or, when "Shared"
    // holds other bytes under that name, under the next free numbered name;
    // the stored file when it holds the same bytes. Nullopt when it could not
    // be stored.
    static std::optional<std::string> StoreOpenedDocument(const std::string& path);
    // Whether `path` lies in `folder`, by whole components after resolving
    // ".", ".." and links.
    static bool PathIsInside(const std::string& path, const std::string& folder);
    static std::optional<std::string> BrowserLinkReference(const std::string& url, const std::string& domain);
    void didReceiveRemoteNotification(lv::UIApplication& app, const lv::Dictionary& payload);
    void didReceiveRemoteNotificationFetchCompletionHandler(lv::UIApplication& app, const lv::Dictionary& payload,
                                                            std::function<void(int result)> completion);
    void didRegisterForRemoteNotificationsWithDeviceToken(lv::UIApplication& app, const lv::Data& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(lv::UIApplication& app, const lv::Error& error) override;
    void didRegisterUserNotificationSettings(lv::UIApplication& app);
    void handleEventsForBackgroundURLSession(lv::UIApplication& app, const std::string& identifier,
                                             std::function<void()> completion);
    void handleWatchKitExtensionRequest(lv::UIApplication& app, const lv::Dictionary& userInfo,
                                        std::function<void(const lv::Dictionary&)> reply);
    unsigned supportedInterfaceOrientationsForWindow(lv::UIApplication& app, lv::UIWindow* window);

    // UNUserNotificationCenterDelegate.
    void willPresentNotification(lv::UNUserNotificationCenter&, const lv::UNNotification& notification,
                                 std::function<void(unsigned options)> completion) override;
    void didReceiveNotificationResponse(lv::UNUserNotificationCenter&, const lv::UNNotificationResponse& response,
                                        std::function<void()> completion) override;
    // MessagingDelegate.
    void didReceiveRegistrationToken(const std::string& token) override;

    std::shared_ptr<lv::Analytics::Tracker> tracker;

    // The result of the fetch completion handler.
    static constexpr int kFetchNewData = 0;

    // The scenes of the storyboards "Main" and "misc" that the screens open by identifier.
    static void RegisterScenes();

private:
    void BuildWindow();

    std::shared_ptr<lv::UIViewController> pendingRoot_;
    // Work handed to the main queue runs only while the delegate exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
