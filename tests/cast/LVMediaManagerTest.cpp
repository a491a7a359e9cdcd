// The media manager with an engine that opens no socket and a recording
// control point, on the main loop's manual clock: the life of the stack,
// selection, the stop rule and the open-and-play timeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using managertest::Device;
using managertest::FakeEngine;
using managertest::RecordingCtrlPoint;

namespace {

// Shows a missing renderer as "-", so a first selection reads "RendererChanged - > B".
std::string Name(const lv::Value& v) { return v.isDictionary() ? v["name"].asString() : std::string("-"); }

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        // The standard defaults are shared by the tests, and selecting a renderer writes to them,
        // so each test starts from these same values.
        lv::UserDefaults::standard().setBool(true, lv::SettingsKey::StopBeforePlay);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::WorkAsServer);
        lv::UserDefaults::standard().setObject(lv::Value(), lv::SettingsKey::lastRendererName);
        // The control point is made by the parts and reported through the address of cp_, so a
        // test may use cp_ only after the manager has started.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        for (const char* name : {lv::NotificationName::ServiceStart, lv::NotificationName::RendererChanged,
                                 lv::NotificationName::mediaServerChanged})
            lv::NotificationCenter::defaultCenter().addObserver(this, name, [this](const lv::Notification& n) {
                // A renderer change carries a dictionary with the old and the new entry; the other
                // two notifications carry a string or nothing, noted as "mediaServerChanged Pc" or
                // "ServiceStart nil".
                if (n.name == lv::NotificationName::RendererChanged)
                    notes_.push_back(n.name + " " + Name(n.object["oldRenderer"]) + " > " + Name(n.object["newRenderer"]));
                else
                    notes_.push_back(n.name + (n.object.isNull() ? std::string(" nil") : " " + n.object.asString()));
            });
    }
    // The manager goes first, while its parts and the observer are still in place. The observer
    // must go too, because its lambda holds a pointer to this fixture.
    void TearDown() override {
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        lv::NotificationCenter::defaultCenter().removeObserver(this);
    }
    // A started manager whose control point lists `renderers`.
    LVMediaManager& Started(lv::Array renderers = {}) {
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        // The list can be filled only after start, which brings the control point into being. What
        // the start itself logged and posted is then dropped, so a test sees its own effects
        // alone.
        cp_->renderers = std::move(renderers);
        Take();
        Notes();
        return m;
    }
    // Returns the log and empties it in one step, so each check covers just the calls made since
    // the last one.
    std::vector<std::string> Take() { return std::exchange(*log_, {}); }
    std::vector<std::string> Notes() { return std::exchange(notes_, {}); }
    // Delayed steps on the main loop run only when a test moves the clock, which makes limits such
    // as 0.099 against 0.1 seconds exact.
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }

    // Shared with the fakes, so that one destroyed late, as with "engine gone", still has a log to
    // write to.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Not owned: the parts hand the control point to the manager as a unique_ptr.
    RecordingCtrlPoint* cp_ = nullptr;
    std::vector<std::string> notes_;
};

using Strings = std::vector<std::string>;

// First in this program: the kept name of our server exists only once a server did.
TEST_F(Manager, OurServerNameIsKeptAfterTheServerGoes) {
    LVMediaManager& m = Started();
    EXPECT_EQ(m.ourServerName(), std::nullopt);
    EXPECT_EQ(m.ourServerUUID(), std::nullopt);
    m.addServer();
    ASSERT_TRUE(m.serverAdded());
    std::string name = m.getMediaServer()->serverName();
    EXPECT_EQ(name, lv::Bundle::mainBundle().displayName() + ": " + servertest::kDeviceName);
    EXPECT_EQ(m.ourServerName(), name);
    EXPECT_EQ(m.ourServerUUID(), m.getMediaServer()->serverUUID());
    // The UUID belongs to the running server and goes with it, while the name stays.
    m.removeServer();
    EXPECT_FALSE(m.serverAdded());
    EXPECT_EQ(m.ourServerName(), name);
    EXPECT_EQ(m.ourServerUUID(), std::nullopt);
    LVMediaManager::removeInstance();
    // A new manager that has had no server of its own still answers the name, so the name is not
    // tied to one instance.
    EXPECT_EQ(LVMediaManager::shareInstance().ourServerName(), name);
}

TEST_F(Manager, StartStopStart) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    EXPECT_FALSE(m.isStarted());
    // Nothing before start: no control point, every query empty.
    m.addServer();
    m.addRenderer();
    m.playMedia();
    EXPECT_FALSE(m.serverAdded());
    EXPECT_EQ(m.getMediaCtrlPoint(), nullptr);
    EXPECT_EQ(m.lastTransportState(), 0);
    EXPECT_EQ(Take(), Strings{});

    m.start();
    EXPECT_TRUE(m.isStarted());
    // The order matters: the control point is added before the engine starts, and the search comes
    // last, because the kit refuses to search before the engine runs.
    EXPECT_EQ(Take(), (Strings{"ignore local NO", "add cp", "engine start", "Discover"}));
    EXPECT_EQ(Notes(), Strings{"ServiceStart nil"});
    m.addServer();
    m.addRenderer();
    m.addServer();
    m.addRenderer();
    // Four calls, two entries: adding a server or renderer that is already there does nothing.
    EXPECT_EQ(Take(), (Strings{"add server", "add renderer"}));
    // Our renderer is hidden from our own control point, our server is not.
    EXPECT_EQ(cp_->ignored, Strings{m.getMediaRenderer()->serverUUID()});
    // A second start on a running stack only searches again.
    m.start();
    EXPECT_EQ(Take(), Strings{"Discover"});
    EXPECT_EQ(Notes(), Strings{"ServiceStart nil"});

    m.stop();
    EXPECT_FALSE(m.isStarted());
    EXPECT_FALSE(m.serverAdded());
    EXPECT_FALSE(m.rendererAdded());
    EXPECT_EQ(m.getMediaCtrlPoint(), nullptr);
    // The delegate is detached first, so the teardown does not call back into the manager. The
    // control point and both devices leave while the engine still runs; only then is the engine
    // stopped and destroyed.
    EXPECT_EQ(Take(), (Strings{"delegate none", "close", "remove cp", "remove server", "remove renderer",
                               "engine stop", "engine gone"}));
    EXPECT_EQ(Notes(), Strings{"mediaServerChanged nil"});
    // Stopped twice: the engine is gone, nothing happens.
    m.stop();
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(Notes(), Strings{});

    m.start();
    m.addRenderer();
    EXPECT_EQ(Take(), (Strings{"ignore local NO", "add cp", "engine start", "Discover", "add renderer"}));
    // Each start makes a new renderer device.
    EXPECT_EQ(cp_->ignored.size(), 1u);
}

TEST_F(Manager, StopOfAnEngineThatNeverRanKeepsItAndRepeatsHarmlessly) {
    // Fails without writing to the log, so no "engine start" shows up in the checks below.
    struct DeadEngine : FakeEngine {
        using FakeEngine::FakeEngine;
        NPT_Result start() override { return NPT_FAILURE; }
    };
    // Replaces the parts from SetUp before the manager is first asked for. These do not fill cp_,
    // which stays null throughout this test.
    LVMediaManager::setParts({[this] { return std::make_unique<DeadEngine>(log_); },
                              [this] { return std::make_unique<RecordingCtrlPoint>(log_); }});
    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    EXPECT_FALSE(m.isStarted());
    Take();
    m.stop();
    m.stop();
    // Two stops, one teardown: the first one drops the control point and the second finds none.
    // There is no "engine stop" or "engine gone", because an engine that never ran is kept.
    EXPECT_EQ(Take(), (Strings{"delegate none", "close", "remove cp"}));
    // ServiceStart is posted even though the engine failed to start. Each stop posts the server
    // change, because the engine still exists; in StartStopStart the second stop posts nothing, as
    // the engine is gone by then.
    EXPECT_EQ(Notes(), (Strings{"ServiceStart nil", "mediaServerChanged nil", "mediaServerChanged nil"}));
    // The engine stays for the next start.
    m.start();
    // "ignore local NO" is missing because it is logged only when a new engine is set up, and this
    // one was kept.
    EXPECT_EQ(Take(), (Strings{"add cp", "Discover"}));
}

// The setting decides for a plain name or when nothing is selected. A renderer whose name contains
// Samsung, Kodi or Windows, in upper or lower case, gets no stop even with the setting on:
// "wInDoWs PC" at index 4 gives false.
TEST_F(Manager, StopRule) {
    LVMediaManager& m = Started({Device("Living Room", "u0"), Device("SAMSUNG TV", "u1"), Device("my Kodi box", "u2"),
                                 Device("Windows Media Player", "u3"), Device("wInDoWs PC", "u4")});
    struct Case {
        std::int64_t index;  // -1: none selected
        bool stopBeforePlay;
        bool stops;
    } cases[] = {{-1, true, true}, {-1, false, false}, {0, true, true}, {0, false, false}, {1, true, false},
                 {2, true, false}, {3, true, false}, {4, true, false}, {4, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + (c.stopBeforePlay ? " on" : " off"));
        m.setMediaRenderer(c.index);
        lv::UserDefaults::standard().setBool(c.stopBeforePlay, lv::SettingsKey::StopBeforePlay);
        // Drops the calls made by the selection, so that only a stop can be left in the log.
        Take();
        EXPECT_EQ(m.mustStopBeforePlay(), c.stops);
        EXPECT_EQ(m.SendStopIfNecessary(), c.stops);
        // Asking mustStopBeforePlay sends nothing; SendStopIfNecessary sends a single stop when
        // its answer is true.
        EXPECT_EQ(Take(), c.stops ? Strings{"stop"} : Strings{});
    }
}

// With a stop the steps fall at 0 (stop), 0.1 (open), 0.6 (play) and 1.6 seconds (the queries).
// Without one, the open comes on the next turn of the loop, play at 0.5 and the queries at 1.5.
// Each wait counts from the step before it, not from the request.
TEST_F(Manager, OpenAndPlayTimeline) {
    LVMediaManager& m = Started({Device("Bedroom TV", "u0"), Device("Samsung Q", "u1")});
    m.addServer();
    std::string file = lv::Sandbox::documentsPath() + "/clip.mp4";
    std::ofstream(file) << "not really a movie";
    lv::Dictionary item{{"svrPath", lv::Value("$/Files/clip.mp4")}};
    // Host and port differ between machines, so only the scheme and the path are compared. It also
    // demands that the open is the sole call.
    auto opened = [](const Strings& calls) {
        return calls.size() == 1 && calls[0].rfind("open http://", 0) == 0 &&
               calls[0].find("/Files/clip.mp4") != std::string::npos;
    };
    struct Case {
        std::int64_t renderer;
        bool stopBeforePlay;
        double openAfter;
    } cases[] = {{0, true, 0.1}, {-1, true, 0.1}, {1, true, 0.0}, {0, false, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        m.setMediaRenderer(c.renderer);
        lv::UserDefaults::standard().setBool(c.stopBeforePlay, lv::SettingsKey::StopBeforePlay);
        Take();
        m.OpenAndPlayMediaFile(item);
        // The delay doubles as the expectation: a case waits 0.1 seconds exactly when a stop is
        // sent first.
        bool stop = c.openAfter > 0;
        EXPECT_EQ(Take(), stop ? Strings{"stop"} : Strings{});
        if (stop) {
            // Each delay is tested from both sides: one millisecond early nothing may have
            // happened, and the last millisecond must bring the step.
            Advance(0.099);
            EXPECT_EQ(Take(), Strings{});
            Advance(0.001);
        } else {
            // Even without a stop the open is not made inside the call, as the empty log above
            // shows; the loop has to turn once, with no time passing.
            Advance(0);
        }
        EXPECT_TRUE(opened(Take()));
        Advance(0.499);
        EXPECT_EQ(Take(), Strings{});
        Advance(0.001);
        EXPECT_EQ(Take(), Strings{"play"});
        Advance(0.999);
        EXPECT_EQ(Take(), Strings{});
        Advance(0.001);
        EXPECT_EQ(Take(), (Strings{"get_state", "get_volume", "get_position"}));
        // The queries are sent once and not repeated: ten more seconds bring no further call.
        Advance(10);
        EXPECT_EQ(Take(), Strings{});
    }
    // Steps still waiting when the manager goes never run.
    m.OpenAndPlayMediaFile(item);
    LVMediaManager::removeInstance();
    // The last case left the setting off, so the push has logged nothing yet and these entries
    // come from the manager's own teardown. The five seconds that follow exceed the whole 1.5
    // second timeline.
    EXPECT_NE(Take(), Strings{});
    Advance(5);
    EXPECT_EQ(Take(), Strings{});
}

TEST_F(Manager, PushesNeedAServerAndAnObject) {
    LVMediaManager& m = Started({Device("TV", "u0")});
    lv::Dictionary item{{"svrPath", lv::Value("$/Files/clip.mp4")}};
    // No server: nothing asked, nothing sent.
    m.OpenMediaFile(item);
    EXPECT_EQ(m.GetMediaFileURL(item), std::nullopt);
    EXPECT_EQ(Take(), Strings{});
    m.addServer();
    Take();
    std::optional<std::string> url = m.GetMediaFileURL(item);
    ASSERT_TRUE(url);
    EXPECT_NE(url->find("/Files/clip.mp4"), std::string::npos) << *url;
    m.OpenMediaFile(item);
    // OpenMediaFile sends the same URL that GetMediaFileURL returns, and at once: the clock is not
    // moved here, unlike in the open-and-play test.
    EXPECT_EQ(Take(), Strings{"open " + *url});
}

TEST_F(Manager, SelectingRenderers) {
    LVMediaManager& m = Started({Device("A", "ua"), Device("B", "ub")});
    // Set on the control point to show that the manager adds it to the entry it keeps for the
    // selected renderer.
    cp_->manufacturer = "Maker";
    // -1 without a selection: only the index.
    m.setMediaRenderer(-1);
    EXPECT_EQ(m.currentRendererIndex(), -1);
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(Notes(), Strings{});

    // Nothing cached yet: state and volume are asked too.
    m.setMediaRenderer(1);
    EXPECT_EQ(Take(), (Strings{"setmr 1", "get_state", "get_volume", "get_position", "get_mediainfo"}));
    EXPECT_EQ(Notes(), Strings{"RendererChanged - > B"});
    ASSERT_TRUE(m.currentRenderer());
    EXPECT_EQ(m.currentRenderer()->stringForKey("manufacturer"), "Maker");
    EXPECT_EQ(m.currentRenderer()->stringForKey("uuid"), "ub");
    EXPECT_EQ(lv::UserDefaults::standard().stringForKey(lv::SettingsKey::lastRendererName), "B");

    // The same again, with state cached: only position and media info.
    cp_->state = 3;
    // Selecting the same renderer again is not skipped: the control point is told once more and
    // the notification goes out as "B > B".
    m.setMediaRenderer(1);
    EXPECT_EQ(Take(), (Strings{"setmr 1", "get_position", "get_mediainfo"}));
    EXPECT_EQ(Notes(), Strings{"RendererChanged B > B"});
    cp_->state = 0;
    // The state is back to 0, but a cached volume is enough on its own: either value spares both
    // get_state and get_volume.
    cp_->volume = 20;
    m.setMediaRenderer(0);
    EXPECT_EQ(Take(), (Strings{"setmr 0", "get_position", "get_mediainfo"}));
    EXPECT_EQ(Notes(), Strings{"RendererChanged B > A"});

    // Outside the list: the control point keeps its renderer, the entry and
    // the saved name stay, the queries still go.
    m.setMediaRenderer(7);
    EXPECT_EQ(Take(), (Strings{"get_position", "get_mediainfo"}));
    EXPECT_EQ(Notes(), Strings{"RendererChanged A > A"});
    EXPECT_EQ(m.currentRendererIndex(), 7);
    EXPECT_TRUE(m.hasMediaRenderer());
    EXPECT_EQ(lv::UserDefaults::standard().stringForKey(lv::SettingsKey::lastRendererName), "A");

    // Deselecting.
    m.setMediaRenderer(-1);
    // With a renderer selected, -1 does reach the control point, unlike the first -1 in this test.
    EXPECT_EQ(Take(), Strings{"setmr -1"});
    EXPECT_EQ(Notes(), Strings{"RendererChanged A > -"});
    EXPECT_FALSE(m.currentRenderer());
    EXPECT_EQ(m.currentRendererIndex(), -1);
    // The cache keeps answering the deselected renderer's values.
    EXPECT_EQ(m.currentVolume(), 20);
}

TEST_F(Manager, SelectingServers) {
    LVMediaManager& m = Started();
    cp_->servers = {Device("Nas", "us0"), Device("Pc", "us1")};
    m.setMediaServer(1);
    EXPECT_EQ(Take(), Strings{"setms 1"});
    EXPECT_EQ(Notes(), Strings{"mediaServerChanged Pc"});
    // An index past the end sends no command and keeps the current server, yet the notification is
    // still posted, with the name of the server that was kept.
    m.setMediaServer(5);
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(Notes(), Strings{"mediaServerChanged Pc"});
    EXPECT_EQ(m.currentServer()->stringForKey("uuid"), "us1");
    m.setMediaServer(-1);
    EXPECT_EQ(Take(), Strings{"setms -1"});
    EXPECT_EQ(Notes(), Strings{"mediaServerChanged nil"});
    EXPECT_FALSE(m.currentServer());
}

TEST_F(Manager, DefaultRenderer) {
    LVMediaManager& m = Started();
    // With an empty list there is nothing to fall back on, so the answer is false.
    EXPECT_FALSE(m.setDefaultRenderer());
    cp_->renderers = {Device("A", "ua"), Device("B", "ub"), Device("b", "ub2")};
    // The saved name must match in case too: "B" picks index 1 and "b" index 2. A name that is not
    // in the list, or no saved name, picks the first renderer.
    struct Case {
        const char* saved;
        const char* selects;
    } cases[] = {{"B", "setmr 1"}, {"b", "setmr 2"}, {"C", "setmr 0"}, {"", "setmr 0"}, {nullptr, "setmr 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "none");
        // Without this reset the second pass would find a renderer already selected and return
        // before looking at the saved name.
        cp_->selected = false;
        // Written anew on each pass, because a selection saves its own name: the pass before would
        // otherwise decide this one.
        lv::UserDefaults::standard().setObject(c.saved ? lv::Value(c.saved) : lv::Value(),
                                               lv::SettingsKey::lastRendererName);
        Take();
        EXPECT_TRUE(m.setDefaultRenderer());
        Strings calls = Take();
        ASSERT_FALSE(calls.empty());
        // Only the first call is compared, since the queries that follow a selection are not the
        // point here.
        EXPECT_EQ(calls[0], c.selects);
    }
    // A renderer already selected: YES, nothing else.
    EXPECT_TRUE(m.setDefaultRenderer());
    EXPECT_EQ(Take(), Strings{});
}

// The callback brings just a name, which two devices may share. A selection is dropped only if the
// name is its own and its device is gone from the control point's list, so the lists are changed
// before each callback.
TEST_F(Manager, RemovalOfOneOfTwoDevicesWithOneName) {
    LVMediaManager& m = Started({Device("TV", "ua"), Device("TV", "ub")});
    cp_->servers = {Device("Nas", "s1"), Device("Nas", "s2")};
    m.setMediaRenderer(0);
    m.setMediaServer(0);
    Take();
    Notes();
    // The other one left: the selection stays.
    cp_->renderers = {Device("TV", "ua")};
    cp_->servers = {Device("Nas", "s1")};
    m.OnMediaRendererRemoved("TV");
    m.OnMediaServerRemoved("Nas");
    EXPECT_TRUE(m.currentRenderer());
    EXPECT_TRUE(m.currentServer());
    EXPECT_EQ(Notes(), Strings{});
    // Another name leaving changes nothing either.
    cp_->renderers = {};
    // The list is already empty here, but the name does not match, so the selection holds.
    m.OnMediaRendererRemoved("Radio");
    EXPECT_TRUE(m.currentRenderer());
    // The selected one left.
    m.OnMediaRendererRemoved("TV");
    EXPECT_FALSE(m.currentRenderer());
    // The index keeps its old value after a removal, whereas deselecting sets it to -1. An index
    // of 0 or more therefore does not prove that a renderer is selected.
    EXPECT_EQ(m.currentRendererIndex(), 0);
    cp_->servers = {};
    m.OnMediaServerRemoved("Nas");
    EXPECT_FALSE(m.currentServer());
    EXPECT_EQ(Notes(), (Strings{"RendererChanged TV > -", "mediaServerChanged nil"}));
}

TEST_F(Manager, PrepareForSharing) {
    LVMediaManager& m = Started();
    m.addServer();
    std::string ours = *m.ourServerName();
    // Our server stands second on purpose, so that "setms 1" proves it was looked up and not just
    // taken as the first.
    cp_->servers = {Device("Nas", "s1"), Device(ours, *m.ourServerUUID())};
    lv::LVDataCenter& centre = lv::LVDataCenter::sharedInstance();
    Take();
    struct Case {
        lv::MediaTypeCode type;
        bool workAsServer;
        // Folders are entered one level at a time, so a nested one takes two commands. Types 4 and
        // 11 stay at the root.
        Strings moves;  // after the selection step
    } cases[] = {
        {3, false, {"cd 0/Music", "cd 0/Music/All Music"}},
        {1, false, {"cd 0/Photos"}},
        {2, true, {"cd 0/Photos"}},
        {7, false, {"cd 0/Photos"}},
        {5, false, {"cd 0/Files"}},
        {6, false, {"cd 0/Music", "cd 0/Music/Playlists"}},
        {4, false, {}},
        {11, false, {}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        lv::UserDefaults::standard().setBool(c.workAsServer, lv::SettingsKey::WorkAsServer);
        // A marker value: if it is still 99 after the call, the sharing type was left alone, which
        // is what must happen while WorkAsServer is on. The current type is set either way.
        centre.setSharingMediaType(99);
        m.prepareForSharingMediaType(c.type);
        EXPECT_EQ(centre.currentMediaType(), c.type);
        EXPECT_EQ(centre.sharingMediaType(), c.workAsServer ? 99u : c.type);
        // Our server is selected the first time, and moved to its root after.
        Strings expected = first ? Strings{"setms 1"} : Strings{"cdroot"};
        // The first case thus expects "setms 1", "cd 0/Music", "cd 0/Music/All Music"; the second
        // expects "cdroot", "cd 0/Photos".
        expected.insert(expected.end(), c.moves.begin(), c.moves.end());
        EXPECT_EQ(Take(), expected);
        EXPECT_TRUE(m.isOurMediaServer());
        first = false;
    }
    EXPECT_TRUE(m.isOurMediaServerDetected());
    // Detection reads the present list, so our server counts as gone once it is no longer listed,
    // although it was selected a moment ago.
    cp_->servers = {Device("Nas", "s1")};
    EXPECT_FALSE(m.isOurMediaServerDetected());
    EXPECT_FALSE(m.selectOurMediaServer());
}

TEST_F(Manager, TransportCommands) {
    LVMediaManager& m = Started({Device("TV", "u")});
    m.seekMedia(0);
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, hence "01:02:05". Hours are padded to two digits but
    // not cut: 360000 seconds give "100:00:00".
    m.seekMedia(3725);
    // Sent as a seek as well; there is no separate position command in the log.
    m.setPosition(59);
    m.seekMedia(360000);
    m.setVolume(35);
    // One call, three queries: state, volume and position.
    m.getStates();
    m.pauseMedia();
    m.getMediaInfo();
    EXPECT_EQ(Take(), (Strings{"seek 00:00:00", "seek 01:02:05", "seek 00:00:59", "seek 100:00:00", "set_volume 35",
                               "get_state", "get_volume", "get_position", "pause", "get_mediainfo"}));
    // The argument is the whole command, with the word "cd" included.
    m.CMD_cd("cd 0/Music");
    m.CMD_cdup();
    m.CMD_cdroot();
    m.DiscoverOnce();
    EXPECT_EQ(Take(), (Strings{"cd 0/Music", "cdup", "cdroot", "DiscoverOnce"}));
}

} // namespace
