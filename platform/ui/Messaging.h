#pragma once
// The push-messaging client. There is no push service on the desktop: it can
// be configured and given a delegate, and no registration token ever comes.
// What it was asked is recorded. Main thread only.
#include <string>

namespace lv {

class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    virtual void didReceiveRegistrationToken(const std::string& token) { (void)token; }
};

class Messaging {
public:
    static Messaging& messaging();
    // The one configuration step of the push and remote-configuration clients.
    static void configure();
    static bool isConfigured();

    MessagingDelegate* delegate = nullptr;  // not owned
    // Always empty: no token is ever issued.
    std::string registrationToken() const { return {}; }

private:
    Messaging() = default;
};

} // namespace lv
