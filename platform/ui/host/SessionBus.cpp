/*
 * Asks GLib for the session bus's address and keeps the outcome in one flag for the whole process.
 * Finding an address is enough: nothing here connects to it.
 */
#include "platform/ui/host/SessionBus.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace lv {

namespace {
// Atomic, so it can be read from other threads.
std::atomic<bool> gAvailable{true};
} // namespace

void SessionBus::checkAtLaunch() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        g_free(address);
        gAvailable = true;
        return;
    }
    gAvailable = false;
    // GTK 4 reaches the accessibility bus through the session bus.
    setenv("GTK_A11Y", "none", 0);
    Log::info("SessionBus", "no session bus (%s): notifications, keeping the screen awake, the desktop's media controls and accessibility are off",
              error ? error->message : "none found");
    // Freed only now, as the log line above reads its message.
    if (error) g_error_free(error);
}

bool SessionBus::available() { return gAvailable; }

} // namespace lv
