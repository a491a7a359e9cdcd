/*
 * State travels both ways between the main thread and a D-Bus thread. Changes in the application
 * reach publish(), which builds a fresh State from the two centres, stores it in the Worker under
 * its mutex and signals the differences from the previous one. Calls from the desktop arrive on
 * the Worker's thread, which answers property reads from a copy of that State and posts commands
 * back to the main run loop. Nothing is published until start() has connected; reset() undoes it
 * by closing the connection on the thread that serves it.
 */
#include "platform/media/MprisPlayer.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/MPRemoteCommandCenter.h"

namespace lv {

namespace {

constexpr const char* kTag = "mpris";
constexpr const char* kName = "org.mpris.MediaPlayer2.lumivo";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// The object path MPRIS reserves for "no current track"; metadata must carry a track id even when
// nothing is loaded.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The track counter is appended in decimal, giving for example "/org/lumivo/Lumivo/track/3".
// Digits keep the result a valid D-Bus object path, which a title put there would not.
constexpr const char* kTrackPrefix = "/org/lumivo/Lumivo/track/";

// GDBus checks incoming calls, argument types and property access against this text before the
// handlers run. A property added here also needs a branch in rootProperty() or playerProperty(),
// otherwise reading it ends in the error that onGet() sets.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

using SteadyClock = std::chrono::steady_clock;

} // namespace

// What the desktop reads, copied from the centres on the main loop.
struct MprisPlayer::State {
    // These defaults describe a player with nothing loaded. They are also what the first publish()
    // compares against, so only what differs from them is announced after connecting.
    bool canPlayPause = false, canNext = false, canPrev = false, canSeek = false, canRaise = false;
    bool hasInfo = false;
    std::string trackId = kNoTrack;
    std::string title, artist, artUrl;
    // In microseconds, the unit MPRIS uses for times. 0 stands for an unknown length: it is left
    // out of the metadata and puts no upper limit on positions.
    std::int64_t lengthUs = 0;
    std::string status = "Stopped";
    // Serves only to run the position on; the Rate property that the desktop reads stays at 1.0
    // whatever is held here.
    double rate = 1.0;
    // The position as it was at `stamp`. The two belong together: changing one without the other
    // shifts every position worked out later.
    std::int64_t elapsedUs = 0;
    SteadyClock::time_point stamp = SteadyClock::now();

    // The elapsed time run on at the rate while playing, within the length.
    std::int64_t positionUs(SteadyClock::time_point now) const {
        // With 10 s elapsed, a rate of 1.5 and 4 s gone since the stamp, this gives 16 s while
        // playing and 10 s otherwise. A length of 15 s would cut the 16 to 15, and a negative rate
        // stops at 0.
        double us = double(elapsedUs);
        if (status == "Playing")
            us += rate * double(std::chrono::duration_cast<std::chrono::microseconds>(now - stamp).count());
        if (lengthUs > 0) us = std::min(us, double(lengthUs));
        return static_cast<std::int64_t>(std::max(0.0, us));
    }
};

namespace {

// Builds the a{sv} dictionary for both property reads and change signals. The result is a floating
// reference, which the caller passes on to GLib to own. Without Now Playing information it holds
// the track id alone.
GVariant* metadataVariant(const MprisPlayer::State& s) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(s.trackId.c_str()));
    if (s.hasInfo) {
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(s.title.c_str()));
        if (!s.artist.empty()) {
            // xesam:artist is a list of strings in the MPRIS metadata, so the single artist is
            // sent as an array of one.
            const gchar* artists[] = {s.artist.c_str(), nullptr};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        }
        if (s.lengthUs > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.lengthUs));
        if (!s.artUrl.empty()) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(s.artUrl.c_str()));
    }
    return g_variant_builder_end(&b);
}

// Gives the value of one property of the Player interface, for onGet() and emitChanged() alike, so
// a read and a signal cannot disagree on how a value is formed. An unknown name gives null, which
// onGet() turns into an error and emitChanged() leaves out.
GVariant* playerProperty(const MprisPlayer::State& s, const std::string& name) {
    if (name == "PlaybackStatus") return g_variant_new_string(s.status.c_str());
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
        return g_variant_new_double(1.0);
    if (name == "Metadata") return metadataVariant(s);
    // Worked out at the moment of the read, so the desktop sees a moving position although the
    // stored state is not touched during playback.
    if (name == "Position") return g_variant_new_int64(s.positionUs(SteadyClock::now()));
    if (name == "CanGoNext") return g_variant_new_boolean(s.canNext);
    if (name == "CanGoPrevious") return g_variant_new_boolean(s.canPrev);
    // Both follow the toggle command, since onMethod() falls back to the toggle when the separate
    // play or pause command is not available.
    if (name == "CanPlay" || name == "CanPause") return g_variant_new_boolean(s.canPlayPause);
    if (name == "CanSeek") return g_variant_new_boolean(s.canSeek);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

// The counterpart of playerProperty() for the root interface, with the same null for a name it
// does not know.
GVariant* rootProperty(const MprisPlayer::State& s, const std::string& name) {
    if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "CanRaise") return g_variant_new_boolean(s.canRaise);
    if (name == "Identity") return g_variant_new_string(Bundle::mainBundle().displayName().c_str());
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

} // namespace

// The bus thread with its GLib context, the connection and the state it reads.
struct MprisPlayer::Worker {
    // Created on the thread that makes the Worker, but iterated by the bus thread, which start()
    // gives this context as its default.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Set by connect() on the bus thread before start() is told the outcome, so the main thread
    // may use it afterwards without the mutex. disconnect() sets it back to null.
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    // 0 means not registered; GDBus gives out ids above 0.
    guint rootId = 0, playerId = 0;
    std::string name;
    std::thread thread;
    mutable std::mutex mutex;
    State state;  // guarded by mutex

    // The thread must have been joined by now, because destroying a joinable std::thread ends the
    // process; start() does so on failure and reset() on leaving. The connection is not released
    // here but in disconnect(), which has to run first.
    ~Worker() {
        if (node) g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Copies the state so that the mutex is held just for the copy, not while variants are built
    // or positions worked out.
    State snapshot() const {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }

    // Runs on the bus thread for the methods of both interfaces. It reads the arguments, replies
    // at once and posts the work to the main loop, so the desktop does not wait for the command
    // and gets no word of whether it had an effect.
    static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* w = static_cast<Worker*>(data);
        std::string m = method;
        if (m == "OpenUri") {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                          "Opening addresses is not supported");
            return;
        }
        std::int64_t offset = 0;
        std::string track;
        if (m == "Seek" && g_variant_is_of_type(params, G_VARIANT_TYPE("(x)"))) {
            gint64 x = 0;
            g_variant_get(params, "(x)", &x);
            offset = x;
        } else if (m == "SetPosition" && g_variant_is_of_type(params, G_VARIANT_TYPE("(ox)"))) {
            const gchar* path = nullptr;
            gint64 x = 0;
            // "&o" lends a pointer into `params` instead of copying. The path is copied into
            // `track` before the reply below, which gives up the invocation and with it the
            // parameters.
            g_variant_get(params, "(&ox)", &path, &x);
            track = path ? path : "";
            offset = x;
        }
        bool root = g_strcmp0(iface, kRoot) == 0;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The commands run on the main loop, as every handler of the panel.
        State now = w->snapshot();
        // Taken when the call arrives, so a Seek counts from where playback was then, even if the
        // main loop gets to it later.
        std::int64_t current = now.positionUs(SteadyClock::now());
        // Everything is captured by value and the Worker is left out, since the closure may run
        // after this function has returned and after reset() has released the Worker.
        RunLoop::main().post([root, m, offset, track, now, current] {
            auto& center = MPRemoteCommandCenter::sharedCommandCenter();
            if (root) {
                if (m == "Raise") MprisPlayer::shared().raiseNow();
                return;
            }
            // A player that offers only the toggle (CanPlay and CanPause
            // follow it) still plays and pauses: the toggle runs when it
            // moves the right way.
            bool playing = MPNowPlayingInfoCenter::defaultCenter().playbackState() == MPNowPlayingPlaybackState::Playing;
            // `already` tells whether the player is in the wanted state. For Play while playing,
            // with no play command available, nothing runs; toggling there would pause instead.
            auto toggleUnless = [&center](MPRemoteCommand& own, bool already) {
                if (own.isAvailable()) own.perform();
                else if (!already) center.togglePlayPauseCommand.perform();
            };
            if (m == "PlayPause") center.togglePlayPauseCommand.perform();
            else if (m == "Play") toggleUnless(center.playCommand, playing);
            else if (m == "Pause") toggleUnless(center.pauseCommand, !playing);
            else if (m == "Stop") center.stopCommand.perform();
            else if (m == "Next") center.nextTrackCommand.perform();
            else if (m == "Previous") center.previousTrackCommand.perform();
            else if (m == "Seek" || m == "SetPosition") {
                // Seek carries an offset from the current position, SetPosition an absolute one;
                // both are in microseconds and end in the same command.
                std::int64_t target = m == "Seek" ? current + offset : offset;
                // The track id guards against a late call: a position meant for track/3 is dropped
                // if track/4 was current when the call arrived.
                if (m == "SetPosition") {
                    // Another item's position, or one outside this item, is ignored.
                    if (!now.hasInfo || track != now.trackId || target < 0) return;
                    if (now.lengthUs > 0 && target > now.lengthUs) return;
                }
                // Reached out of range by Seek alone, as SetPosition has returned by now. In an
                // item of 180 s, going back 5 s from 3 s lands on 0, and going on 10 s from 175 s
                // lands on 180 s.
                if (target < 0) target = 0;
                if (now.lengthUs > 0 && target > now.lengthUs) target = now.lengthUs;
                MPRemoteCommandEvent event;
                event.positionTime = double(target) / 1e6;
                center.changePlaybackPositionCommand.perform(event);
            }
        });
    }

    // GDBus takes over the returned value. On null it sends the error set here to the caller, so
    // the two must go together.
    static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* property,
                           GError** error, gpointer data) {
        auto* w = static_cast<Worker*>(data);
        State s = w->snapshot();
        GVariant* v = g_strcmp0(iface, kRoot) == 0 ? rootProperty(s, property) : playerProperty(s, property);
        if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
        return v;
    }

    // Rate and Volume are fixed at 1: a write is accepted and changes nothing.
    static gboolean onSet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GError**, gpointer) {
        return TRUE;
    }

    // On the bus thread: connects, registers the object and takes a name.
    bool connect(std::string& error) {
        GError* err = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (address) {
            // Opens a connection of the Worker's own instead of the one g_bus_get shares across
            // the process, so disconnect() can close it without cutting off other users of the
            // bus.
            connection = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            g_free(address);
        }
        if (!connection) {
            error = err ? err->message : "none found";
            if (err) g_error_free(err);
            return false;
        }
        // Losing the session bus must not end the application, which is what GDBus does to the
        // process when this is set.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {onMethod, onGet, onSet, {}};
        // The objects are registered before a name is requested, so a desktop that reacts to the
        // name appearing finds them there. Their callbacks go to the default context of this
        // thread, and `this` must outlive the registration.
        rootId = g_dbus_connection_register_object(connection, kPath, g_dbus_node_info_lookup_interface(node, kRoot),
                                                   &vtable, this, nullptr, nullptr);
        playerId = g_dbus_connection_register_object(connection, kPath,
                                                     g_dbus_node_info_lookup_interface(node, kPlayer), &vtable, this,
                                                     nullptr, nullptr);
        // The plain name when free, else one of this process's own.
        for (std::string candidate : {std::string(kName), std::string(kName) + ".instance" + std::to_string(::getpid())}) {
            // With DO_NOT_QUEUE the bus refuses a name held by another process instead of putting
            // this one in line for it, and the loop goes on to the name with the process id.
            // start() is waiting meanwhile, hence the limit of 5 seconds on each request.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", candidate.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
            if (!reply) {
                error = err ? err->message : "RequestName failed";
                if (err) g_clear_error(&err);
                continue;
            }
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result == 1 || result == 4) {  // primary owner, or already
                name = candidate;
                return true;
            }
        }
        if (error.empty()) error = "no bus name could be taken";
        return false;
    }

    // Called on the bus thread by reset(), or by start() once that thread has ended. The name
    // needs no release of its own, since the bus drops it with the connection. A second call finds
    // no connection and returns.
    void disconnect() {
        if (!connection) return;
        if (rootId) g_dbus_connection_unregister_object(connection, rootId);
        if (playerId) g_dbus_connection_unregister_object(connection, playerId);
        rootId = playerId = 0;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
    }

    // Called on the main thread with the state publish() has just built, so it needs no lock. The
    // values themselves go into the signal, which leaves the list of invalidated names empty. With
    // no names there is no signal.
    void emitChanged(const char* iface, const std::vector<std::string>& names, const State& s) {
        if (!connection || names.empty()) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        for (const auto& n : names) {
            GVariant* v = g_strcmp0(iface, kRoot) == 0 ? rootProperty(s, n) : playerProperty(s, n);
            if (v) g_variant_builder_add(&changed, "{sv}", n.c_str(), v);
        }
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        g_dbus_connection_emit_signal(connection, nullptr, kPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", iface, &changed, &invalidated), nullptr);
    }

    void emitSeeked(std::int64_t positionUs) {
        if (!connection) return;
        g_dbus_connection_emit_signal(connection, nullptr, kPath, kPlayer, "Seeked",
                                      g_variant_new("(x)", static_cast<gint64>(positionUs)), nullptr);
    }
};

MprisPlayer& MprisPlayer::shared() {
    // Never destroyed: its bus thread must not be joined during static destruction.
    static MprisPlayer* player = new MprisPlayer;
    return *player;
}

MprisPlayer::MprisPlayer() = default;
MprisPlayer::~MprisPlayer() { reset(); }

// Blocks until the bus thread has connected or failed. `tried_` makes a failure last until
// reset(), so that later changes to the Now Playing information do not each try the bus again.
bool MprisPlayer::start() {
    if (worker_) return true;
    if (tried_) return false;
    tried_ = true;
    auto w = std::make_shared<Worker>();
    std::promise<std::string> connected;
    auto ready = connected.get_future();
    Worker* raw = w.get();
    raw->thread = std::thread([raw, &connected] {
        // Has to come before connect(): GDBus delivers method calls to the context that is the
        // thread's default at registration, and the loop below runs this one.
        g_main_context_push_thread_default(raw->context);
        std::string error;
        bool ok = raw->connect(error);
        // The main thread goes on from here. An empty text means success, so a failure without a
        // message is given one.
        connected.set_value(ok ? std::string() : (error.empty() ? "failed" : error));
        if (ok) g_main_loop_run(raw->loop);
        g_main_context_pop_thread_default(raw->context);
    });
    std::string error = ready.get();
    if (!error.empty()) {
        // The failed thread runs no loop and ends by itself. Once it is joined, this thread alone
        // uses the connection and can close what connect() left open.
        raw->thread.join();
        raw->disconnect();
        Log::write(busAbsenceReported_ ? LogLevel::Debug : LogLevel::Info, kTag,
                   "no session bus (" + error + "): the desktop's media controls are off");
        return false;
    }
    // Set before publish(), which does nothing without a worker. That first publish() fills in the
    // state the desktop reads.
    worker_ = w;
    Log::info(kTag, "media controls on the session bus as %s", raw->name.c_str());
    publish(false);
    return true;
}

std::string MprisPlayer::busName() const { return worker_ ? worker_->name : std::string(); }

std::string MprisPlayer::artworkPath() const { return artworkPath_; }

// Taking `worker_` first turns publish() into a no-op from here on. Track number and artwork file
// are kept for the next connection.
void MprisPlayer::reset() {
    if (auto w = std::move(worker_)) {
        // The connection is closed on its own thread, which then ends.
        std::promise<void> gone;
        auto done = gone.get_future();
        Worker* raw = w.get();
        // Hands the closing to the thread that runs the loop, so that no callback is halfway
        // through when the objects go. The callback frees the pair; the promise stays on this
        // stack, which the wait below keeps alive.
        g_main_context_invoke(
            raw->context,
            [](gpointer data) -> gboolean {
                auto* pair = static_cast<std::pair<Worker*, std::promise<void>*>*>(data);
                pair->first->disconnect();
                g_main_loop_quit(pair->first->loop);
                pair->second->set_value();
                delete pair;
                return G_SOURCE_REMOVE;
            },
            new std::pair<Worker*, std::promise<void>*>(raw, &gone));
        done.wait();
        raw->thread.join();
    }
    tried_ = false;
}

// Does not connect by itself. Without a worker the handler is just kept, and the publish() in
// start() picks it up for CanRaise.
void MprisPlayer::setRaiseHandler(std::function<void()> handler) {
    raise_ = std::move(handler);
    publish(false);
}

void MprisPlayer::raiseNow() {
    if (raise_) raise_();
}

// When start() connects in this very call it has already published; the second publish() then
// finds no difference and sends nothing.
void MprisPlayer::commandsChanged() {
    if (!start()) return;
    publish(false);
}

// The argument is not used: publish() reads the state from the centre, which must therefore hold
// the new value before this is called.
void MprisPlayer::playbackStateChanged(MPNowPlayingPlaybackState) {
    if (!start()) return;
    publish(false);
}

// Works out whether this is a new track and writes its artwork before publishing. publish() takes
// the other values from the centre, not from `info`, so the centre must already hold them.
void MprisPlayer::nowPlayingChanged(const std::optional<MPNowPlayingInfo>& info) {
    if (!start()) return;
    // A new item: another title or type, or information after none.
    std::optional<std::string> title;
    std::int64_t type = 0;
    if (info) {
        title = info->values.get(MPMediaItemPropertyTitle).isString()
                    ? info->values.get(MPMediaItemPropertyTitle).asString()
                    : std::string();
        type = info->values.get(MPMediaItemPropertyMediaType).asInteger();
        // Title A gives track 1, and a new elapsed time for A keeps it. If the information is
        // withdrawn and A comes back, `trackTitle_` was empty in between and A becomes track 2. A
        // missing title counts as an empty text, not as missing information.
        if (!trackTitle_ || *trackTitle_ != *title || type != trackMediaType_) ++track_;
    }
    trackTitle_ = title;
    trackMediaType_ = type;

    // The artwork at its own size, written once per picture.
    std::shared_ptr<const MPNowPlayingArtwork> artwork = info ? info->artwork : nullptr;
    // Compared by pointer: the same artwork object sent again with a new position is not encoded
    // again. The object is remembered even if writing fails, so the attempt is not repeated for
    // it.
    if (artwork != artwork_) {
        artwork_ = artwork;
        if (!artworkPath_.empty()) std::remove(artworkPath_.c_str());
        artworkPath_.clear();
        if (artwork) {
            UIImage image = artwork->imageWithSize(artwork->bounds());
            auto png = image ? UIImagePNGRepresentation(image) : std::nullopt;
            std::string folder = Sandbox::cachesPath() + "/NowPlaying";
            if (png && Sandbox::ensureDirectory(folder)) {
                // The process id keeps two running instances from overwriting each other's file.
                // The serial gives a new picture a new path, which makes publish() see another
                // artUrl and announce the metadata.
                std::string path = folder + "/artwork-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(++artworkSerial_) + ".png";
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
                    // Buffered data may fail to reach the disk as late as fclose, so its result
                    // counts too. It stands first in the condition so that the file is closed even
                    // after a short write.
                    ok = std::fclose(f) == 0 && ok;
                    if (ok) artworkPath_ = path;
                    else std::remove(path.c_str());
                }
            }
        }
    }
    publish(true);
}

// The order matters: the new state is stored before the signals go out, so a desktop that reads a
// property on hearing of a change gets the new value.
void MprisPlayer::publish(bool infoChanged) {
    if (!worker_) return;
    auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
    auto& center = MPNowPlayingInfoCenter::defaultCenter();
    const auto& info = center.nowPlayingInfo();
    // Starts from the defaults, so withdrawn information falls back to no track, no title and no
    // length instead of leaving old values behind.
    State s;
    s.canPlayPause = commands.togglePlayPauseCommand.isAvailable();
    s.canNext = commands.nextTrackCommand.isAvailable();
    s.canPrev = commands.previousTrackCommand.isAvailable();
    s.canSeek = commands.changePlaybackPositionCommand.isAvailable();
    s.canRaise = static_cast<bool>(raise_);
    switch (center.playbackState()) {
    case MPNowPlayingPlaybackState::Playing: s.status = "Playing"; break;
    case MPNowPlayingPlaybackState::Paused: s.status = "Paused"; break;
    default: s.status = "Stopped"; break;
    }
    if (info) {
        s.hasInfo = true;
        s.trackId = kTrackPrefix + std::to_string(track_);
        const Dictionary& v = info->values;
        if (v.get(MPMediaItemPropertyTitle).isString()) s.title = v.get(MPMediaItemPropertyTitle).asString();
        if (v.get(MPMediaItemPropertyArtist).isString()) s.artist = v.get(MPMediaItemPropertyArtist).asString();
        double duration = v.get(MPMediaItemPropertyPlaybackDuration).asDouble();
        // Infinity and NaN have no integer value and converting them is undefined, so such a
        // duration stays 0, unknown. 215.4 s becomes 215400000.
        if (std::isfinite(duration) && duration > 0) s.lengthUs = static_cast<std::int64_t>(duration * 1e6);
        double elapsed = v.get(MPNowPlayingInfoPropertyElapsedPlaybackTime).asDouble();
        if (std::isfinite(elapsed) && elapsed > 0) s.elapsedUs = static_cast<std::int64_t>(elapsed * 1e6);
        const Value& rate = v.get(MPNowPlayingInfoPropertyPlaybackRate);
        // A rate of 0 is kept and holds the position still; only a missing one leaves the default
        // of 1.0.
        if (!rate.isNull()) s.rate = rate.asDouble();
        if (!artworkPath_.empty()) s.artUrl = fileURLForPath(artworkPath_);
    }
    Worker& w = *worker_;
    State old;
    // One instant for all the sums below, so that old and new positions are compared at the same
    // moment.
    auto now = SteadyClock::now();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        old = w.state;
        // Unless the information brought a new elapsed time, the position
        // runs on from the old one (up to a change of state).
        if (old.trackId == s.trackId &&
            (!infoChanged || !info || !info->values.contains(MPNowPlayingInfoPropertyElapsedPlaybackTime)))
            s.elapsedUs = old.positionUs(now);
        // Suppose 10 s was published and playback pauses 5 s later. The centre's information still
        // says 10 s, but the old state has run on to 15 s, and that is stored with the new stamp.
        // Without this the position would jump back at each pause.
        s.stamp = now;
        w.state = s;
    }
    // Position is not among the names collected here, as it changes all the time during playback;
    // jumps are told by Seeked below.
    std::vector<std::string> player, root;
    if (old.status != s.status) player.push_back("PlaybackStatus");
    if (old.trackId != s.trackId || old.hasInfo != s.hasInfo || old.title != s.title || old.artist != s.artist ||
        old.lengthUs != s.lengthUs || old.artUrl != s.artUrl)
        player.push_back("Metadata");
    if (old.canNext != s.canNext) player.push_back("CanGoNext");
    if (old.canPrev != s.canPrev) player.push_back("CanGoPrevious");
    if (old.canPlayPause != s.canPlayPause) {
        player.push_back("CanPlay");
        player.push_back("CanPause");
    }
    if (old.canSeek != s.canSeek) player.push_back("CanSeek");
    if (old.canRaise != s.canRaise) root.push_back("CanRaise");
    w.emitChanged(kPlayer, player, s);
    w.emitChanged(kRoot, root, s);
    // A position that does not follow from the last one is a seek.
    if (infoChanged && old.trackId == s.trackId) {
        // Up to 1.5 s of difference passes as inexact reporting. Where 60 s is expected, a
        // reported 61.2 s sends nothing, while 90 s sends Seeked with 90000000. Another track is
        // left out, since its position has nothing to follow from.
        std::int64_t expected = old.positionUs(now), actual = s.positionUs(now);
        if (std::llabs(expected - actual) > 1500000) w.emitSeeked(actual);
    }
}

} // namespace lv
