// The application object's doors to the desktop: opening URLs and remote
// notification registration.
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/UIApplication.h"

namespace lv {

void UIApplication::openURL(const std::string& url, const Value& options, std::function<void(bool)> completion) {
    (void)options;  // universal-links-only and the like: no application claims links here
    // Recorded before the attempt, so empty and failed addresses are kept too.
    openedURLs.push_back(url);
    std::string error;
    bool ok = !url.empty() && DesktopApplications::shared().openURL(url, {}, &error);
    if (!ok) Log::info("app", "cannot open %s: %s", url.c_str(), error.c_str());
    // Posted even when the result is already known, so the completion does not run inside the
    // caller's openURL call.
    if (completion) RunLoop::main().post([completion = std::move(completion), ok] { completion(ok); });
}

// Only looks up a default application; nothing is started or added to openedURLs.
bool UIApplication::canOpenURL(const std::string& url) const {
    return !url.empty() && DesktopApplications::shared().defaultApplicationForURL(url).has_value();
}

void UIApplication::registerForRemoteNotifications() {
    // The delegate is read when the posted task runs, so one set after this call but before then
    // still hears the failure.
    RunLoop::main().post([this] {
        Error error{"NSCocoaErrorDomain", 3010, "remote notifications are not supported: there is no push service"};
        Log::info("app", "remote notification registration failed: %s", error.description.c_str());
        if (delegate_) delegate_->didFailToRegisterForRemoteNotificationsWithError(*this, error);
    });
}

} // namespace lv
