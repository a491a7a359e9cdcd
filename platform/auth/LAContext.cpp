/*
 * Checks the user's fingerprint by calling the fprint service on the system bus. canEvaluatePolicy
 * looks for a reader and enrolled fingers on the calling thread, while evaluatePolicy repeats that
 * lookup on a detached thread and goes on to verify there. That thread has its own main context,
 * because verify runs the context by hand to receive the reader's signals. The result returns
 * through the main run loop.
 */
#include "platform/auth/LAContext.h"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/StatusBarNotice.h"

namespace lv {

namespace {

constexpr const char* kTag = "auth";
constexpr const char* kService = "net.reactivated.Fprint";
constexpr const char* kManagerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* kManagerIface = "net.reactivated.Fprint.Manager";
constexpr const char* kDeviceIface = "net.reactivated.Fprint.Device";
// The limit applies to one D-Bus call. findReader makes up to two, so it can hold its caller for
// about 6 seconds.
constexpr int kCallTimeoutMs = 3000;

Error makeError(long code, const char* key) {
    return Error{LAError::Domain, code, NSLocalizedString(key)};
}

std::string userName() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The reentrant lookup is used because this also runs on worker threads. A user without an
    // entry, or an entry too large for the buffer, yields the numeric id as text.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(getuid());
}

// A private connection to the system bus (never the process-wide shared one,
// so a changed DBUS_SYSTEM_BUS_ADDRESS is honoured), closed with the object.
class SystemBus {
public:
    SystemBus() {
        GError* err = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
        if (address) {
            // The error pointer is still null here, as GLib requires, since having an address
            // means the first call succeeded. If either step fails, connection_ stays null and
            // call() returns nullptr from then on.
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            g_free(address);
        }
        if (!connection_) Log::info(kTag, "no system bus: %s", err ? err->message : "unknown");
        if (err) g_error_free(err);
    }
    ~SystemBus() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    GDBusConnection* get() const { return connection_; }

    // The reply of one call, or nullptr with the D-Bus error's name in `errorName`.
    GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* params,
                   const char* replyType, std::string* errorName = nullptr) const {
        if (!connection_) {
            // Parameters arrive as a floating reference that a real call would consume. Sinking
            // and releasing them here frees them on this path too, so callers never release what
            // they pass in. A reply that is returned belongs to the caller.
            if (params) g_variant_unref(g_variant_ref_sink(params));
            return nullptr;
        }
        GError* err = nullptr;
        // A reply whose type differs from replyType counts as a failed call, so callers can unpack
        // a reply without checking it again.
        GVariant* reply = g_dbus_connection_call_sync(connection_, kService, path.c_str(), iface, method, params,
                                                      replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
        if (!reply) {
            gchar* remote = err ? g_dbus_error_get_remote_error(err) : nullptr;
            // The name stays empty for failures that arise locally, such as a timeout, because no
            // D-Bus error came from the other side.
            if (errorName) *errorName = remote ? remote : "";
            Log::info(kTag, "%s.%s: %s", iface, method, err ? err->message : "failed");
            g_free(remote);
        }
        if (err) g_error_free(err);
        return reply;
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// The default reader with fingers of the user, or the reason there is none.
std::optional<std::string> findReader(const SystemBus& bus, const std::string& user, Error& error) {
    std::string errorName;
    GVariant* reply = bus.call(kManagerPath, kManagerIface, "GetDefaultDevice", nullptr, "(o)", &errorName);
    if (!reply) {
        error = makeError(LAError::BiometryNotAvailable, "AUTH_NO_READER");
        return std::nullopt;
    }
    const gchar* path = nullptr;
    // The & makes the string point into the reply, so it has to be copied before the reply is
    // released.
    g_variant_get(reply, "(&o)", &path);
    std::string device = path ? path : "";
    g_variant_unref(reply);

    reply = bus.call(device, kDeviceIface, "ListEnrolledFingers", g_variant_new("(s)", user.c_str()), "(as)",
                     &errorName);
    bool enrolled = false;
    // A failed call and an empty list are treated alike: both end as not enrolled.
    if (reply) {
        GVariant* list = g_variant_get_child_value(reply, 0);
        enrolled = g_variant_n_children(list) > 0;
        g_variant_unref(list);
        g_variant_unref(reply);
    }
    if (!enrolled) {
        error = makeError(LAError::BiometryNotEnrolled, "AUTH_NOT_ENROLLED");
        return std::nullopt;
    }
    return device;
}

// One verification on `device`, run on the calling thread's own context.
// Final results are a match, no match, and the reader's failures.
bool verify(const SystemBus& bus, const std::string& device, const std::string& user, double timeout,
            Error& error) {
    std::string errorName;
    // The reader must be claimed before a verification can start. If the claim fails there is
    // nothing to release, so this is the one early return; later paths all reach Release.
    GVariant* reply = bus.call(device, kDeviceIface, "Claim", g_variant_new("(s)", user.c_str()), nullptr,
                               &errorName);
    if (!reply) {
        error = makeError(LAError::BiometryNotAvailable, "AUTH_NO_READER");
        return false;
    }
    g_variant_unref(reply);

    // The signal handler and the timer both hold a pointer to this stack object, so both are
    // removed before the function returns.
    struct Wait {
        bool done = false;
        bool matched = false;
        bool timedOut = false;
    } wait;
    auto onStatus = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
        auto* w = static_cast<Wait*>(data);
        // The type is checked first because g_variant_get requires a matching format.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) return;
        const gchar* result = nullptr;
        gboolean done = FALSE;
        g_variant_get(params, "(&sb)", &result, &done);
        const std::string r = result ? result : "";
        Log::debug(kTag, "verify status %s%s", r.c_str(), done ? " (done)" : "");
        if (r == "verify-match") {
            w->matched = true;
            w->done = true;
        } else if (r == "verify-no-match" || r == "verify-disconnected" || r == "verify-unknown-error" || done) {
            // Other results, such as verify-retry-scan without the done flag, leave the wait
            // running so that the user can try again.
            w->done = true;
        }
    };
    // The subscription comes before VerifyStart so that an early status is not missed. GLib
    // delivers the signal to the context that is the thread default at this moment, which is why
    // the caller must have pushed its own.
    guint sub = g_dbus_connection_signal_subscribe(bus.get(), kService, kDeviceIface, "VerifyStatus",
                                                   device.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onStatus,
                                                   &wait, nullptr);
    GMainContext* context = g_main_context_get_thread_default();
    // The source takes milliseconds, so a timeout of 30 becomes 30000. The timer is what ends the
    // blocking wait below when the reader stays silent.
    GSource* timer = g_timeout_source_new(guint(timeout * 1000));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer, context);

    reply = bus.call(device, kDeviceIface, "VerifyStart", g_variant_new("(s)", "any"), nullptr, &errorName);
    // The wait runs only if the verification began. Otherwise no status is expected, and the code
    // goes straight on to cleaning up.
    const bool started = reply != nullptr;
    if (reply) g_variant_unref(reply);
    while (started && !wait.done && !wait.timedOut) g_main_context_iteration(context, TRUE);
    // Signals that came with the last reply.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus.get(), sub);

    if (started) {
        // A verification that started is stopped before the reader is released. Failures of these
        // closing calls do not change the result.
        reply = bus.call(device, kDeviceIface, "VerifyStop", nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    reply = bus.call(device, kDeviceIface, "Release", nullptr, nullptr);
    if (reply) g_variant_unref(reply);

    // A match is tested before the timeout, so one picked up while the last signals are drained
    // still counts even if the timer has fired. Without a match, a timeout gives SystemCancel, and
    // a reader that disconnects gives AuthenticationFailed.
    if (wait.matched) return true;
    if (!started) error = makeError(LAError::BiometryNotAvailable, "AUTH_NO_READER");
    else if (wait.timedOut) error = makeError(LAError::SystemCancel, "AUTH_FAILED");
    else error = makeError(LAError::AuthenticationFailed, "AUTH_FAILED");
    return false;
}

} // namespace

bool LAContext::canEvaluatePolicy(LAPolicy, Error* error) const {
    SystemBus bus;
    Error why;
    if (findReader(bus, userName(), why)) return true;
    // The caller's error is written only on failure, and it may be null when the reason is not
    // wanted.
    if (error) *error = why;
    return false;
}

void LAContext::evaluatePolicy(LAPolicy, const std::string& localizedReason, Reply reply) {
    // The timeout is copied, as are the reason and the reply, so the thread never touches this
    // object, which may be gone before the result arrives.
    const double timeout = verifyTimeout;
    StatusBarNotice::show(localizedReason, StatusBarNoticeStyle::Default, timeout);
    std::thread([reason = localizedReason, reply = std::move(reply), timeout] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        bool success = false;
        Error error;
        {
            // The inner block closes the bus connection while the thread's context is still in
            // place; the context is popped and released only afterwards.
            SystemBus bus;
            const std::string user = userName();
            if (auto device = findReader(bus, user, error)) success = verify(bus, *device, user, timeout, error);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        Log::info(kTag, "fingerprint check %s", success ? "matched" : "failed");
        RunLoop::main().post([reason, reply, success, error] {
            // Another message may have replaced the notice in the meantime, so it is dismissed
            // only while it still shows this reason.
            if (StatusBarNotice::isShowing() && StatusBarNotice::currentMessage() == reason) StatusBarNotice::dismiss();
            if (reply) reply(success, success ? std::nullopt : std::optional<Error>(error));
        });
    }).detach();
}

} // namespace lv
