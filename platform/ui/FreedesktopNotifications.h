#pragma once
// A client of the desktop's notification server (org.freedesktop.Notifications
// on the session bus, through GDBus). The connection and its replies and
// signals live on a thread of its own with its own GLib main context, so it
// works with or without the window host; every answer is handed to the
// main run loop.
//
// Construct and call from the main thread. Callbacks run on the main loop;
// none runs after the object is destroyed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {

class FreedesktopNotifications {
public:
    // Connects to the session bus named by the environment (DBUS_SESSION_BUS_ADDRESS).
    FreedesktopNotifications();
    ~FreedesktopNotifications();
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    // The server's name, or an error text (no session bus, no server).
    void serverInformation(std::function<void(bool ok, std::string nameOrError)> done);

    struct Message {
        std::string appName;
        std::string summary;
        std::string body;
        std::string soundName;  // a sound theme name, empty for none
        std::vector<std::string> actions;  // key, label, key, label...
    };
    // The server's id of the shown notification (0 with an error text when it failed).
    void notify(const Message& message, std::function<void(std::uint32_t id, std::string error)> done);

    // The server's signals: an action chosen, a notification closed.
    std::function<void(std::uint32_t id, std::string actionKey)> actionInvoked;
    std::function<void(std::uint32_t id)> notificationClosed;

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

} // namespace lv
