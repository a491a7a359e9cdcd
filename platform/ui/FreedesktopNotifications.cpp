/*
 * Talks to the notification server from a private thread that runs a GLib main loop. Requests
 * travel there through Worker::invoke, and replies and signals come back as tasks posted to the
 * main run loop. The constructor blocks until the connection attempt ends and, when connected,
 * until both signals are subscribed. The destructor clears `alive` first, then unsubscribes, stops
 * the loop and joins the thread before it releases the GLib objects. Tasks that reach the main
 * loop later see the cleared flag and do nothing.
 */
#include "platform/ui/FreedesktopNotifications.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace lv {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;
} // namespace

// Owns the GLib context, its thread and the connection. Shared with the
// callbacks in flight, which check `alive` before they post to the main loop.
struct FreedesktopNotifications::Worker {
    // Declared before the loop because members are initialised in this order and the loop needs
    // the context.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::string connectError;
    guint actionSub = 0, closedSub = 0;
    std::thread thread;
    std::atomic<bool> alive{true};
    // A plain pointer that dangles once the owner is gone, hence the rule to test `alive` first.
    // The destructor runs on the main thread too, so it cannot slip in between test and use.
    FreedesktopNotifications* owner = nullptr;  // read on the main loop only, while alive
    // Lets a signal handler, which gets only a raw pointer, take a shared reference. A strong one
    // here would keep the worker alive forever.
    std::weak_ptr<Worker> self;

    // Runs `task` on the worker's context.
    void invoke(std::function<void()> task) {
        // GLib carries a single pointer, so the function moves to the heap; the destroy callback
        // deletes it after the run.
        auto* heap = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Makes the source run once.
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    // Runs `task` on the main loop unless the owner went away meanwhile.
    void toMain(std::shared_ptr<Worker> self, std::function<void()> task) {
        RunLoop::main().post([self = std::move(self), task = std::move(task)] {
            // Tested when the task runs, not when it is posted, so an owner destroyed in between
            // is noticed.
            if (self->alive) task();
        });
    }
};

FreedesktopNotifications::FreedesktopNotifications() : worker_(std::make_shared<Worker>()) {
    worker_->owner = this;
    worker_->self = worker_;
    std::promise<void> connected;
    auto ready = connected.get_future();
    Worker* w = worker_.get();
    w->thread = std::thread([w, &connected] {
        // GDBus delivers replies and signals to the thread-default context of the calling thread;
        // without this they would go to the global default context.
        g_main_context_push_thread_default(w->context);
        GError* err = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (address) {
            // Opens a connection of its own instead of the process-wide shared one, so the
            // destructor can close it without cutting off other users.
            w->connection = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            g_free(address);
        }
        if (!w->connection) {
            w->connectError = err ? err->message : "no session bus";
        }
        if (err) g_error_free(err);
        // Set after `connection` and `connectError` are final, so the main thread may read both
        // without a lock once the wait ends.
        connected.set_value();
        g_main_loop_run(w->loop);
        g_main_context_pop_thread_default(w->context);
    });
    ready.wait();
    // The object stays usable without a bus: each request then reports the stored connection
    // error.
    if (!w->connection) return;
    // Signals are dispatched on the context that is current where they are subscribed: the worker's.
    std::promise<void> subscribed;
    auto done = subscribed.get_future();
    // The loop may not be running yet; the task then waits in the context until it starts. The
    // captured promise stays valid because this thread waits below.
    w->invoke([w, &subscribed] {
        auto onSignal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                           GVariant* params, gpointer data) {
            auto worker = static_cast<Worker*>(data)->self.lock();
            if (!worker) return;
            guint32 id = 0;
            // The type is checked first because g_variant_get requires a format that fits the
            // value.
            if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
                const gchar* key = nullptr;
                // The "&s" format borrows the text from `params`, so it is copied before the task
                // outlives the handler.
                g_variant_get(params, "(u&s)", &id, &key);
                std::string action = key ? key : "";
                RunLoop::main().post([worker, id, action] {
                    if (worker->alive && worker->owner->actionInvoked) worker->owner->actionInvoked(id, action);
                });
            } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                       g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
                guint32 reason = 0;
                g_variant_get(params, "(uu)", &id, &reason);
                RunLoop::main().post([worker, id] {
                    if (worker->alive && worker->owner->notificationClosed) worker->owner->notificationClosed(id);
                });
            }
        };
        w->actionSub = g_dbus_connection_signal_subscribe(w->connection, kName, kName, "ActionInvoked", kPath,
                                                          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, w, nullptr);
        w->closedSub = g_dbus_connection_signal_subscribe(w->connection, kName, kName, "NotificationClosed", kPath,
                                                          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, w, nullptr);
        subscribed.set_value();
    });
    // Once the constructor returns, the signals of any notification sent through this object are
    // already subscribed.
    done.wait();
}

FreedesktopNotifications::~FreedesktopNotifications() {
    Worker* w = worker_.get();
    // Comes first so that callbacks already queued on the main loop are dropped.
    w->alive = false;
    if (w->connection) {
        std::promise<void> gone;
        auto done = gone.get_future();
        // Runs on the thread that dispatches the handlers, so neither can be in the middle of a
        // signal while its subscription goes.
        w->invoke([w, &gone] {
            g_dbus_connection_signal_unsubscribe(w->connection, w->actionSub);
            g_dbus_connection_signal_unsubscribe(w->connection, w->closedSub);
            gone.set_value();
        });
        done.wait();
    }
    g_main_loop_quit(w->loop);
    // After the join no other thread runs the loop, so the connection, loop and context can be
    // released here.
    w->thread.join();
    if (w->connection) {
        g_dbus_connection_close_sync(w->connection, nullptr, nullptr);
        g_object_unref(w->connection);
    }
    g_main_loop_unref(w->loop);
    g_main_context_unref(w->context);
    // Replies still owed hold the worker through their closures; it is freed with the last one.
}

namespace {

struct Call {
    // Type-erased because Worker is private to the class; it only has to keep the worker alive
    // until the reply.
    std::shared_ptr<void> keep;  // the worker
    std::function<void(GVariant* reply, std::string error)> done;
};

void callOnWorker(GDBusConnection* connection, const char* method, GVariant* params, const GVariantType* replyType,
                  Call* call) {
    // Must be called on the worker's thread, which decides where the reply arrives. It takes over
    // `call` and a floating `params`. With no auto-start, an absent server gives an error instead
    // of being launched.
    g_dbus_connection_call(
        connection, kName, kPath, kName, method, params, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership back, so the Call is freed on success and failure alike.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* err = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
            // Runs before the unref because `done` reads strings that still belong to `reply`,
            // which is null on failure.
            call->done(reply, err ? err->message : "");
            if (reply) g_variant_unref(reply);
            if (err) g_error_free(err);
        },
        call);
}

} // namespace

void FreedesktopNotifications::serverInformation(std::function<void(bool, std::string)> done) {
    auto w = worker_;
    if (!w->connection) {
        std::string error = "no session bus: " + w->connectError;
        // Even this immediate failure is posted, so the caller gets its answer on the main loop as
        // with a real reply. Unlike in notify, `done` must be callable.
        w->toMain(w, [done, error] { done(false, error); });
        return;
    }
    w->invoke([w, done] {
        auto* call = new Call{w, [w, done](GVariant* reply, std::string error) {
            std::string name;
            if (reply) {
                const gchar *n = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
                g_variant_get(reply, "(&s&s&s&s)", &n, &vendor, &version, &spec);
                // Copied here, since the borrowed text dies with the reply before the main loop
                // runs the task.
                name = n ? n : "";
            }
            bool ok = reply != nullptr;
            w->toMain(w, [done, ok, name, error] { done(ok, ok ? name : error); });
        }};
        callOnWorker(w->connection, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), call);
    });
}

void FreedesktopNotifications::notify(const Message& m, std::function<void(std::uint32_t, std::string)> done) {
    auto w = worker_;
    if (!w->connection) {
        std::string error = "no session bus: " + w->connectError;
        w->toMain(w, [done, error] {
            if (done) done(0, error);
        });
        return;
    }
    // Captures the message by value because the caller's reference may be gone when the worker
    // runs.
    w->invoke([w, m, done] {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // A flat list of alternating keys and labels: "open", "Open" is one action. The key is
        // what actionInvoked later receives.
        for (auto& a : m.actions) g_variant_builder_add(&actions, "s", a.c_str());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (!m.soundName.empty()) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(m.soundName.c_str()));
        // The id 0 asks for a new notification instead of replacing one, and -1 leaves the display
        // time to the server. g_variant_new consumes both builders, and the casts give the
        // variadic call the exact integer types.
        GVariant* params = g_variant_new("(susssasa{sv}i)", m.appName.c_str(), guint32(0), "", m.summary.c_str(),
                                         m.body.c_str(), &actions, &hints, gint32(-1));
        auto* call = new Call{w, [w, done](GVariant* reply, std::string error) {
            // Stays 0 when the call fails, which is how the caller tells failure from a shown
            // notification.
            guint32 id = 0;
            if (reply) g_variant_get(reply, "(u)", &id);
            if (!reply) Log::warning("notifications", "the notification server did not show it: %s", error.c_str());
            w->toMain(w, [done, id, error] {
                if (done) done(id, error);
            });
        }};
        callOnWorker(w->connection, "Notify", params, G_VARIANT_TYPE("(u)"), call);
    });
}

} // namespace lv
