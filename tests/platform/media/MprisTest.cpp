// The MPRIS player on a session bus of the test's own, read and driven with
// gdbus and watched with a connection of the test: what it publishes from the
// command and Now Playing centres, the PropertiesChanged it sends, the calls
// that reach the commands, the name it takes when the plain one is held, and
// the single log line without a bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "platform/foundation/RunLoop.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/media/MprisPlayer.h"
#include "tests/platform/media/PrivateSessionBus.h"

namespace lv {
namespace {

using bustest::Run;

// The arguments are not quoted, so callers can pass several words in one string. Error output is
// merged into the returned text, so a failed call shows its D-Bus error where the value was
// expected.
std::string Gdbus(const std::string& name, const std::string& args, int* status = nullptr) {
    return Run("gdbus call --session --dest " + name + " --object-path /org/mpris/MediaPlayer2 " + args +
                   " 2>&1",
               status);
}
// The result is the reply as gdbus prints it, a one-element tuple around a variant: a true boolean
// reads "(<true>,)". The tests compare that text as it is.
std::string Get(const std::string& name, const std::string& iface, const std::string& property) {
    return Gdbus(name, "--method org.freedesktop.DBus.Properties.Get " + iface + " " + property);
}

// A connection of the test's own that records the player's PropertiesChanged.
class Watcher {
public:
    explicit Watcher(const std::string& address) {
        // A private connection rather than the process-wide shared one, so the test is a separate
        // client of the bus. On failure the pointer stays null, which the tests check through
        // connection() before going on.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_) return;
        // No sender is given, so the signal is matched by interface, member and object path
        // whichever bus name the player holds. GDBus delivers it through the main context of the
        // subscribing thread, so nothing reaches seen until that context is iterated, as waitFor
        // does.
        sub_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer data) {
                // The signal carries the interface name, the changed properties and the
                // invalidated ones; child 1 is the dictionary of changed values.
                GVariant* changed = g_variant_get_child_value(params, 1);
                GVariantIter it;
                g_variant_iter_init(&it, changed);
                const gchar* key;
                GVariant* value;
                // The ampersand in the format lends the key without a copy, so only the value is
                // released in the loop and the key must be copied while the dictionary is alive.
                while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
                    // FALSE leaves out type annotations, which gives entries such as
                    // PlaybackStatus='Paused', the form saw() is asked for.
                    gchar* text = g_variant_print(value, FALSE);
                    static_cast<Watcher*>(data)->seen.push_back(std::string(key) + "=" + text);
                    g_free(text);
                    g_variant_unref(value);
                }
                g_variant_unref(changed);
            },
            this, nullptr);
    }
    ~Watcher() {
        if (!connection_) return;
        // The callback holds a raw pointer to this object, so the subscription goes before the
        // connection is closed and released.
        g_dbus_connection_signal_unsubscribe(connection_, sub_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // Runs the default context (the watcher's) and the main loop until `done`.
    bool waitFor(const std::function<bool()>& done, double s = 5) {
        return RunLoop::main().runUntil(
            [&] {
                // Handles whatever is ready without blocking, so signals that have already arrived
                // are in seen before the condition is tested.
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            seconds(s));
    }
    bool saw(const std::string& entry) const {
        // Matches a whole entry, and entries are not removed, so a hit means the value was
        // announced at some time since the watcher was made, not that it still holds.
        return std::find(seen.begin(), seen.end(), entry) != seen.end();
    }
    GDBusConnection* connection() const { return connection_; }
    std::vector<std::string> seen;

private:
    GDBusConnection* connection_ = nullptr;
    guint sub_ = 0;
};

// The command centre, the Now Playing centre and the player are shared by the whole process, so
// what one test sets would reach the next unless TearDown takes it back.
class Mpris : public ::testing::Test {
protected:
    void TearDown() override {
        auto& c = MPRemoteCommandCenter::sharedCommandCenter();
        // Handle keeps the targets without their commands, so each target is offered to all five
        // commands the tests may have used. The handlers capture this fixture and must not outlive
        // it.
        for (auto target : targets_) {
            for (MPRemoteCommand* cmd : {&c.togglePlayPauseCommand, &c.nextTrackCommand, &c.previousTrackCommand,
                                         static_cast<MPRemoteCommand*>(&c.changePlaybackPositionCommand),
                                         &c.playCommand})
                cmd->removeTarget(target);
        }
        c.togglePlayPauseCommand.setEnabled(true);
        MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Unknown);
        MprisPlayer::shared().setRaiseHandler({});
        MprisPlayer::shared().reset();
    }
    void Handle(MPRemoteCommand& command, const std::string& name) {
        targets_.push_back(command.addTargetWithHandler([this, name](const MPRemoteCommandEvent& e) {
            // A position is noted in tenths of a second, so 45.0 s becomes "position 450". An
            // event at position zero leaves the bare name.
            calls.push_back(name + (e.positionTime ? " " + std::to_string(static_cast<int>(e.positionTime * 10)) : ""));
            return MPRemoteCommandHandlerStatus::Success;
        }));
    }
    std::vector<MPRemoteCommand::Target> targets_;
    std::vector<std::string> calls;
};

TEST_F(Mpris, PublishesTheCentresAndCarriesOutCalls) {
    bustest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    // The watcher subscribes before the first handler is added, so it can record announcements
    // from the start of the test.
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connection());
    auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
    Handle(commands.togglePlayPauseCommand, "toggle");
    Handle(commands.nextTrackCommand, "next");
    Handle(commands.changePlaybackPositionCommand, "position");
    const std::string name = MprisPlayer::shared().busName();
    ASSERT_EQ(name, "org.mpris.MediaPlayer2.lumivo");
    const std::string player = "org.mpris.MediaPlayer2.Player";
    EXPECT_EQ(Get(name, player, "CanGoNext"), "(<true>,)");
    EXPECT_EQ(Get(name, player, "CanGoPrevious"), "(<false>,)");  // no handler
    EXPECT_EQ(Get(name, player, "PlaybackStatus"), "(<'Stopped'>,)");
    EXPECT_EQ(Get(name, "org.mpris.MediaPlayer2", "CanRaise"), "(<false>,)");

    // A disabled command is announced and no longer offered.
    commands.togglePlayPauseCommand.setEnabled(false);
    ASSERT_TRUE(watcher.waitFor([&] { return watcher.saw("CanPlay=false") && watcher.saw("CanPause=false"); }));
    EXPECT_EQ(Get(name, player, "CanPause"), "(<false>,)");
    Gdbus(name, "--method " + player + ".PlayPause");
    // The condition is never true, so this simply runs the loops for 0.3 s. A call that wrongly
    // got through has time to land in calls before the check that it is empty.
    watcher.waitFor([] { return false; }, 0.3);
    EXPECT_TRUE(calls.empty());
    commands.togglePlayPauseCommand.setEnabled(true);

    MPNowPlayingInfo info;
    info.values = Dictionary{{MPMediaItemPropertyTitle, Value("Song")},
                             {MPMediaItemPropertyArtist, Value("Band")},
                             {MPMediaItemPropertyPlaybackDuration, Value(120.0)},
                             {MPNowPlayingInfoPropertyElapsedPlaybackTime, Value(30.0)},
                             {MPNowPlayingInfoPropertyPlaybackRate, Value(1.0)}};
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Paused);
    ASSERT_TRUE(watcher.waitFor([&] { return watcher.saw("PlaybackStatus='Paused'"); }));
    std::string metadata = Get(name, player, "Metadata");
    EXPECT_NE(metadata.find("'xesam:title': <'Song'>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("'xesam:artist': <['Band']>"), std::string::npos) << metadata;
    // MPRIS counts in microseconds: 120.0 s is 120000000, and the elapsed 30.0 s below is
    // 30000000.
    EXPECT_NE(metadata.find("'mpris:length': <int64 120000000>"), std::string::npos) << metadata;
    // Paused: the position stays where it was published.
    EXPECT_EQ(Get(name, player, "Position"), "(<int64 30000000>,)");
    auto trackOf = [](const std::string& m) {
        auto at = m.find("objectpath '");
        // The searched text is 12 characters long, so at + 12 is the first character of the path,
        // which runs to the next quote. Without a match the result is empty.
        return at == std::string::npos ? std::string() : m.substr(at + 12, m.find('\'', at + 12) - at - 12);
    };
    std::string track = trackOf(metadata);
    ASSERT_FALSE(track.empty()) << metadata;

    // Calls: the toggle, Play while paused with Play disabled (the toggle
    // instead), Pause while paused (nothing), a seek from the position, a
    // position of this item (one of another item or beyond the end is ignored).
    commands.playCommand.setEnabled(false);
    // The handler is there although the command is disabled, so a "play" entry in calls would show
    // that the disabled command was reached.
    Handle(commands.playCommand, "play");
    // Eight calls should leave five entries. The seek goes 10 s back from 30 s and gives "position
    // 200"; the double dash keeps gdbus from reading the negative number as an option. The 500 s
    // position lies beyond the 120 s item.
    for (std::string call : std::vector<std::string>{".PlayPause", ".Play", ".Pause", ".Seek -- -10000000", ".SetPosition " + track + " 45000000",
                             ".SetPosition /org/lumivo/Lumivo/track/999 1000000",
                             ".SetPosition " + track + " 500000000", ".Next"}) {
        int status = -1;
        Gdbus(name, "--method " + player + call, &status);
        // Ignored calls must also return normally: the player drops them without a D-Bus error.
        EXPECT_EQ(status, 0) << call;
    }
    ASSERT_TRUE(watcher.waitFor([&] { return calls.size() >= 5; }));
    // Five entries end the wait above; the extra 0.3 s lets a surplus one arrive and fail the
    // exact comparison.
    watcher.waitFor([] { return false; }, 0.3);
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "toggle", "position 200", "position 450", "next"}));

    // Another item: a new track id, announced.
    info.values.set(MPMediaItemPropertyTitle, Value("Next song"));
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
    ASSERT_TRUE(watcher.waitFor([&] {
        // The entry holds the whole metadata dictionary, so it is searched by prefix and title
        // rather than compared through saw().
        for (auto& s : watcher.seen)
            if (s.rfind("Metadata=", 0) == 0 && s.find("Next song") != std::string::npos) return true;
        return false;
    }));
    EXPECT_NE(trackOf(Get(name, player, "Metadata")), track);

    // Raise shows the window, when there is a handler for it.
    int raised = 0;
    MprisPlayer::shared().setRaiseHandler([&] { ++raised; });
    EXPECT_EQ(Get(name, "org.mpris.MediaPlayer2", "CanRaise"), "(<true>,)");
    Gdbus(name, "--method org.mpris.MediaPlayer2.Raise");
    EXPECT_TRUE(watcher.waitFor([&] { return raised == 1; }));

    // Cleared: no track.
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    EXPECT_NE(Get(name, player, "Metadata").find("/org/mpris/MediaPlayer2/TrackList/NoTrack"), std::string::npos);
}

TEST_F(Mpris, TakesAnInstanceNameWhenThePlainOneIsHeld) {
    bustest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    Watcher other(bus.address());
    ASSERT_TRUE(other.connection());
    // The test's own connection asks for the plain name before the player starts, so the player
    // finds it in use. A null reply means that the request itself failed.
    GVariant* reply = g_dbus_connection_call_sync(
        other.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.mpris.MediaPlayer2.lumivo", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    ASSERT_TRUE(MprisPlayer::shared().start());
    // The process id makes the name unique: process 4321 would get a name ending in
    // "instance4321".
    EXPECT_EQ(MprisPlayer::shared().busName(),
              "org.mpris.MediaPlayer2.lumivo.instance" + std::to_string(::getpid()));
    EXPECT_EQ(Get(MprisPlayer::shared().busName(), "org.mpris.MediaPlayer2", "Identity"), "(<'Lumivo'>,)");
}

TEST_F(Mpris, WithoutASessionBusOneLineAndNothingElse) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumivo-no-bus", 1);
    // The reset follows the change of address, so what the player does next meets the address
    // where no bus listens.
    MprisPlayer::shared().reset();
    // The capture spans a new handler, a playback state and an info, three occasions to report the
    // missing bus. It ends before start(), so output from that call is not counted.
    testing::internal::CaptureStderr();
    auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
    Handle(commands.nextTrackCommand, "next");
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Playing);
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(MPNowPlayingInfo{});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(MprisPlayer::shared().start());
    EXPECT_EQ(MprisPlayer::shared().busName(), "");
    std::size_t lines = 0;
    // Counts occurrences of the phrase; moving one character past each match lets the search go on
    // to the next.
    for (std::size_t at = 0; (at = err.find("no session bus", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << err;
    // The commands work as ever.
    EXPECT_TRUE(commands.nextTrackCommand.perform());
    EXPECT_EQ(calls, std::vector<std::string>{"next"});
}

} // namespace
} // namespace lv
