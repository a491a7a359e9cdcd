#pragma once
// User notifications on the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Authorisation is
// granted when a server answers, refused (and logged) without a session bus
// or a server. A request is shown when its trigger fires: with the title
// as summary, the subtitle and body as body, and the freedesktop sound
// theme's "message-new-instant" for the default sound. While the
// application is active the delegate's willPresentNotification decides
// whether it is shown; choosing it on the desktop calls
// didReceiveNotificationResponse with its request, user info included.
//
// Main thread only; completions run on the main loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/Error.h"

namespace lv {

class FreedesktopNotifications;
class UNUserNotificationCenter;

enum UNAuthorizationOptions : unsigned {
    UNAuthorizationOptionBadge = 1,
    UNAuthorizationOptionSound = 2,
    UNAuthorizationOptionAlert = 4,
};
enum UNNotificationPresentationOptions : unsigned {
    UNNotificationPresentationOptionBadge = 1,
    UNNotificationPresentationOptionSound = 2,
    UNNotificationPresentationOptionAlert = 4,
    UNNotificationPresentationOptionList = 8,
    UNNotificationPresentationOptionBanner = 16,
};
inline constexpr const char* UNNotificationDefaultActionIdentifier = "lv.UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "lv.UNNotificationDismissActionIdentifier";
// What the default sound plays from the desktop's sound theme.
inline constexpr const char* UNNotificationDefaultSoundName = "message-new-instant";

struct UNNotificationSound {
    std::string themeName;  // a freedesktop sound theme name
    static UNNotificationSound defaultSound() { return {UNNotificationDefaultSoundName}; }
};

struct UNNotificationContent {
    std::string title, subtitle, body;
    std::optional<long> badge;
    std::optional<UNNotificationSound> sound;
    Value userInfo;
    std::string categoryIdentifier;
};
using UNMutableNotificationContent = UNNotificationContent;

struct UNTimeIntervalNotificationTrigger {
    double timeInterval = 0;  // seconds
    bool repeats = false;
};

struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;
    std::optional<UNTimeIntervalNotificationTrigger> trigger;  // none: at once
};

struct UNNotification {
    UNNotificationRequest request;
    Date date;
};

struct UNNotificationResponse {
    UNNotification notification;
    std::string actionIdentifier;
};

class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;
    virtual void willPresentNotification(UNUserNotificationCenter&, const UNNotification&,
                                         std::function<void(unsigned options)> completion) {
        completion(0);
    }
    virtual void didReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse&,
                                                std::function<void()> completion) {
        completion();
    }
};

class UNUserNotificationCenter {
public:
    static UNUserNotificationCenter& currentNotificationCenter();
    ~UNUserNotificationCenter();

    UNUserNotificationCenterDelegate* delegate = nullptr;  // not owned
    // Set when the launch has already said that there is no session bus:
    // a refusal for that reason is then not reported again.
    bool busAbsenceReported = false;

    void requestAuthorizationWithOptions(unsigned options, std::function<void(bool granted, std::optional<Error>)> completion);
    void addNotificationRequest(const UNNotificationRequest& request,
                                std::function<void(std::optional<Error>)> completion = {});
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& identifiers);
    void removeAllPendingNotificationRequests();

    // Drops the connection to the session bus; the next call connects again
    // (tests start their own bus).
    void resetConnection();

private:
    UNUserNotificationCenter() = default;
    FreedesktopNotifications& server();
    void fire(const UNNotificationRequest& request);
    void show(const UNNotification& notification);

    std::unique_ptr<FreedesktopNotifications> server_;
    std::map<std::string, TimerId> pending_;             // request identifier -> its trigger
    std::map<std::uint32_t, UNNotification> shown_;      // server id -> what it shows
};

} // namespace lv
