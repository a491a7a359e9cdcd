/*
 * Carries a notification request from its timer to the desktop server and brings the user's choice
 * back to the delegate. Adding a request schedules a run loop timer, recorded in pending_ by
 * identifier. When it fires, the request is stamped with the date and either goes to the delegate,
 * if the application is active, or is shown directly. The id the server answers with becomes the
 * key in shown_, through which a later action finds its notification again. The server connection
 * is made on first use.
 */
#include "platform/ui/UNUserNotificationCenter.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/FreedesktopNotifications.h"
#include "platform/ui/UIApplication.h"

namespace lv {

UNUserNotificationCenter& UNUserNotificationCenter::currentNotificationCenter() {
    // Never destroyed: its bus thread must not be joined during static destruction.
    static UNUserNotificationCenter* center = new UNUserNotificationCenter;
    return *center;
}

UNUserNotificationCenter::~UNUserNotificationCenter() = default;

FreedesktopNotifications& UNUserNotificationCenter::server() {
    if (!server_) {
        server_ = std::make_unique<FreedesktopNotifications>();
        server_->actionInvoked = [this](std::uint32_t id, std::string key) {
            // Ids that are not in shown_ are ignored. The response holds its own copy of the
            // notification, so the delegate may cause the entry to be erased.
            auto it = shown_.find(id);
            if (it == shown_.end()) return;
            UNNotificationResponse response{it->second, key == "default" ? UNNotificationDefaultActionIdentifier : key};
            if (delegate) delegate->didReceiveNotificationResponse(*this, response, [] {});
        };
        server_->notificationClosed = [this](std::uint32_t id) { shown_.erase(id); };
    }
    return *server_;
}

void UNUserNotificationCenter::resetConnection() {
    server_.reset();
    // The ids belonged to the dropped connection. Pending timers stay, and the next one to show
    // something connects again.
    shown_.clear();
}

void UNUserNotificationCenter::requestAuthorizationWithOptions(
    unsigned options, std::function<void(bool, std::optional<Error>)> completion) {
    (void)options;  // the server decides how it shows them
    server().serverInformation([this, completion = std::move(completion)](bool ok, std::string nameOrError) {
        if (ok) {
            Log::info("notifications", "notifications shown by %s", nameOrError.c_str());
        } else if (busAbsenceReported && nameOrError.rfind("no session bus", 0) == 0) {
            Log::debug("notifications", "notifications refused: %s", nameOrError.c_str());
        } else {
            Log::warning("notifications", "notifications refused: %s", nameOrError.c_str());
        }
        if (!completion) return;
        if (ok) completion(true, std::nullopt);
        else completion(false, Error{"UNErrorDomain", 1, nameOrError});
    });
}

void UNUserNotificationCenter::addNotificationRequest(const UNNotificationRequest& request,
                                                      std::function<void(std::optional<Error>)> completion) {
    // A request with the same identifier replaces the one still waiting.
    removePendingNotificationRequestsWithIdentifiers({request.identifier});
    double delay = request.trigger ? std::max(0.0, request.trigger->timeInterval) : 0.0;
    // The first delay is not raised to the minute: a repeating interval of 5 fires after 5
    // seconds, then every 60.
    double repeat = request.trigger && request.trigger->repeats ? std::max(60.0, delay) : 0.0;  // as the platform: a minute at least
    TimerId id = RunLoop::main().schedule(
        seconds(delay),
        [this, request] {
            // Erased before fire, so a delegate that adds the same identifier again from there
            // keeps its new entry. A repeating request stays listed and can still be cancelled.
            if (!request.trigger || !request.trigger->repeats) pending_.erase(request.identifier);
            fire(request);
        },
        this, seconds(repeat));
    pending_[request.identifier] = id;
    // Reports that the request was scheduled, not that it was shown.
    if (completion) RunLoop::main().post([completion = std::move(completion)] { completion(std::nullopt); });
}

void UNUserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& ids) {
    for (auto& identifier : ids) {
        auto it = pending_.find(identifier);
        if (it == pending_.end()) continue;
        RunLoop::main().cancel(it->second);
        pending_.erase(it);
    }
}

void UNUserNotificationCenter::removeAllPendingNotificationRequests() {
    for (auto& [identifier, timer] : pending_) RunLoop::main().cancel(timer);
    pending_.clear();
}

void UNUserNotificationCenter::fire(const UNNotificationRequest& request) {
    UNNotification notification{request, Date::now()};
    auto& app = UIApplication::sharedApplication();
    if (request.content.badge) app.applicationIconBadgeNumber = *request.content.badge;
    if (app.applicationState() == UIApplicationState::Active && delegate) {
        // The callback owns a copy of the notification, so the delegate may answer later. Options
        // of 2 (sound alone) show nothing, while 16 (banner) does.
        delegate->willPresentNotification(*this, notification, [this, notification](unsigned options) {
            if (options & (UNNotificationPresentationOptionAlert | UNNotificationPresentationOptionBanner |
                           UNNotificationPresentationOptionList))
                show(notification);
        });
        return;
    }
    show(notification);
}

void UNUserNotificationCenter::show(const UNNotification& notification) {
    const auto& c = notification.request.content;
    FreedesktopNotifications::Message m;
    m.appName = Bundle::mainBundle().displayName();
    m.summary = !c.title.empty() ? c.title : m.appName;
    // With both texts present they are joined by a line break, "A" and "B" giving "A\nB";
    // otherwise whichever is not empty is used.
    m.body = c.subtitle.empty() ? c.body : c.body.empty() ? c.subtitle : c.subtitle + "\n" + c.body;
    if (c.sound) m.soundName = c.sound->themeName;
    // Actions go as pairs of key and label; the "default" key is the one translated to the default
    // action identifier in server().
    m.actions = {"default", "Open"};
    server().notify(m, [this, notification](std::uint32_t id, std::string error) {
        // An id of 0 means the server did not show it.
        if (id) shown_[id] = notification;
        else Log::warning("notifications", "\"%s\" not shown: %s", notification.request.identifier.c_str(), error.c_str());
    });
}

void UIApplication::presentLocalNotificationNow(const UILocalNotification& local) {
    UNNotificationRequest request;
    static unsigned long counter = 0;
    // The counter gives each call its own identifier, so a second notification does not cancel one
    // still pending.
    request.identifier = "local-" + std::to_string(++counter);
    request.content.title = local.alertTitle;
    request.content.body = local.alertBody;
    if (!local.soundName.empty()) request.content.sound = UNNotificationSound::defaultSound();
    request.content.userInfo = local.userInfo;
    UNUserNotificationCenter::currentNotificationCenter().addNotificationRequest(request);
}

} // namespace lv
