// The watch bridge on the main loop's manual clock, with an engine that
// opens no socket and a control point that browses folders of its own and
// records what it is asked; a companion (tests/watch/companion.py) on the
// session's socket sends the commands and receives the events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "cast/CastRecords.h"
#include "cast/LVMediaManager.h"
#include "cast/LVWKHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/media/AVSpeechSynthesizer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/watch/CompanionProcess.h"
#include "tests/server/ServerTestWorld.h"

using managertest::Device;
using watchtest::CompanionProcess;
using Strings = std::vector<std::string>;

namespace {

// The main loop keeps this clock's address across tests, so it is a function static that outlives
// each fixture. Time therefore carries on from one test to the next.
lv::ManualClock& Clock() {
    static lv::ManualClock clock;
    return clock;
}

// Folders by object id, browsed in pages; "cd <id>" enters one.
class BrowsingCtrlPoint : public managertest::RecordingCtrlPoint {
public:
    using RecordingCtrlPoint::RecordingCtrlPoint;

    // The base class logs the command before the folder changes. The text needs at least the three
    // characters of "cd ", because substr throws when its start lies past the end.
    void HandleCmd_cd(const std::string& command) override {
        RecordingCtrlPoint::HandleCmd_cd(command);
        current = command.substr(3);
    }
    void HandleCmd_cdroot() override {
        RecordingCtrlPoint::HandleCmd_cdroot();
        current = "0";
    }
    // Asks for up to 1,048,576 objects, far more than a test folder holds, so the whole folder
    // comes back as one page.
    lv::BrowseCollection getMediaCollection() override { return Page(0, 1 << 20); }
    std::optional<lv::BrowseCollection> getMediaCollectionFrom(std::int64_t start, std::int64_t count) override {
        return Page(start, count);
    }
    // Searches all folders, not just the current one, so an id can be played after the browser has
    // moved elsewhere. The returned pointer stays owned by folders; nullptr means that the id is
    // unknown.
    PLT_MediaObject* getMediaInfo(const std::string& id) override {
        for (auto& [folder, objects] : folders)
            for (auto& o : objects)
                if (o->m_ObjectID == id) return o.get();
        return nullptr;
    }
    void Song(const std::string& folder, const std::string& id, const char* cls = "object.item.audioItem.musicTrack") {
        auto item = std::make_unique<PLT_MediaItem>();
        item->m_ObjectID = id;
        item->m_ParentID = folder;
        item->m_Title = "Song " + id;
        item->m_Creator = "Artist";
        item->m_ObjectClass = cls;
        PLT_MediaItemResource res;
        res.m_Uri = "http://192.0.2.11:8200/" + id + ".mp3";
        res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
        item->m_Resources.push_back(res);
        folders[folder].push_back(std::move(item));
    }
    // The child count is just the number reported to the browser; it adds no objects. A caller
    // that wants the two to agree must add the same number of songs under this id.
    void Folder(const std::string& parent, const std::string& id, int children) {
        auto c = std::make_unique<PLT_MediaContainer>();
        c->m_ObjectID = id;
        c->m_ParentID = parent;
        c->m_Title = "Folder " + id;
        c->m_ChildrenCount = children;
        folders[parent].push_back(std::move(c));
    }

    // Keyed by the parent's object id. The objects sit behind unique_ptr, so pointers handed out
    // by getMediaInfo survive later additions to the same folder.
    std::map<std::string, std::vector<std::unique_ptr<PLT_MediaObject>>> folders;
    std::string current = "0";

private:
    // Copies the objects from start up to start + count, cut off at the folder's end: start 20 and
    // count 20 in a folder of 25 give indexes 20 to 24. Each item is told its index in the folder
    // and the folder's full size, not its place in the page.
    lv::BrowseCollection Page(std::int64_t start, std::int64_t count) {
        lv::BrowseCollection out;
        // Looking up an unknown folder creates an empty one, so browsing it gives an empty page
        // instead of an error.
        auto& objects = folders[current];
        for (std::int64_t i = start; i < start + count && i < static_cast<std::int64_t>(objects.size()); ++i)
            out.setObject(lv::Value(lv::CastRecords::BrowseItem(*objects[i], i, objects.size(), true)),
                          objects[i]->m_ObjectID);
        return out;
    }
};

// Puts a real session and bridge between a companion process and a manager made of fakes. Commands
// travel from the companion over the socket to the bridge and end up as lines in log_; tests play
// the renderer by posting notifications, and the bridge's events come back through the companion.
// Delays run on the manual clock, so a test must advance it for a timer to fire.
class WatchBridge : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        // The static initializer runs once per process, so the clock is installed by the first
        // test and kept for the later ones.
        static bool once = [] {
            lv::RunLoop::main().setClock(&Clock());
            return true;
        }();
        (void)once;
        lv::RunLoop::main().dispatchPending();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        lv::UserDefaults::standard().setBool(true, lv::SettingsKey::StopBeforePlay);
        // The factories capture this fixture, so they must not outlive it; TearDown replaces them.
        // cp_ is filled in when the manager builds its control point and stays null until then.
        LVMediaManager::setParts({[this] { return std::make_unique<managertest::FakeEngine>(log_); },
                                  [this] {
                                      auto cp = std::make_unique<BrowsingCtrlPoint>(log_);
                                      cp_ = cp.get();
                                      return cp;
                                  }});
        // Keeps the notification's object with its name, so tests can tell "resetNow" from
        // "resetLater".
        lv::NotificationCenter::defaultCenter().addObserver(
            this, lv::NotificationName::tryEnterForeground,
            [this](const lv::Notification& n) { notes_.push_back("tryEnterForeground " + n.object.asString()); });
        socket_ = dir_.path() + "/run/lumivo/watch.sock";
        session_ = std::make_unique<lv::WCSession>(socket_);
        bridge_ = std::make_shared<LVWKHelper>(*session_);
        // The session has to be set up before the companion process connects to its socket.
        // Reachability is then awaited, since the greeting arrives from another process.
        bridge_->initWCSession();
        companion_ = std::make_unique<CompanionProcess>(socket_);
        companion_->hello();
        ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return session_->isReachable(); }, lv::seconds(10)));
        // A paired companion: the bridge follows the transport from now on.
        bridge_->initWCSession();
        // Speech is recorded outside the fixture, so it is cleared here to let a test count just
        // its own utterances.
        lv::AVSpeechSynthesizer::clearSpokenUtterances();
    }
    // Takes things down from the outside in: the companion goes before the session it talks to,
    // and the bridge before the session it was given by reference. Removing the manager destroys
    // what cp_ points at, so cp_ must not be used afterwards.
    void TearDown() override {
        companion_.reset();
        bridge_.reset();
        session_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        // The clock and main loop are shared with the next test. Ten seconds exceed the 3 s
        // continuation delay, so timers of that kind come due here instead of in the next test.
        Advance(10);
    }
    // Started, with one server and one renderer listed and the folder "A"
    // of `songs` songs under the root.
    LVMediaManager& Started(int songs = 25) {
        // The manager must exist and be started before cp_ is touched, because cp_ is set by the
        // factory that the manager calls. The final Take drops whatever starting logged, so a test
        // begins with an empty log.
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        cp_->servers = {Device("Peer Server", "s1")};
        cp_->renderers = {Device("Peer Player", "r1")};
        cp_->Folder("0", "A", songs);
        for (int i = 1; i <= songs; ++i) cp_->Song("A", "A$" + std::to_string(i));
        Take();
        return m;
    }
    // The companion chose the server and the renderer and paged through "A" of three songs.
    void PagedThroughAFolder() {
        // The order matters: cd picks the folder that getMedia then reads, and reading it fills
        // the bridge's id list. That list decides which song follows when one ends.
        Started(3);
        companion_->ask("setServer", R"({"index": 0})");
        companion_->ask("setRenderer", R"({"index": 0})");
        companion_->ask("cd", R"({"object_id": "A"})");
        companion_->ask("getMedia", R"({"start": 0, "count": 20})");
    }
    // Returns the log and leaves it empty, so each check covers what happened since the last Take.
    // The vector is emptied in place because the fakes share the same pointer.
    std::vector<std::string> Take() { return std::exchange(*log_, {}); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Advancing by zero runs work that is already due without moving time, so the timing sums in
    // the tests stay exact.
    void Post(const char* name, lv::Value object) {
        lv::NotificationCenter::defaultCenter().postNotificationName(name, object);
        Advance(0);
    }
    // Both numbers are milliseconds: position first, then duration.
    static lv::Value Position(std::int64_t p, std::int64_t d) { return lv::Value(lv::Array{lv::Value(p), lv::Value(d)}); }
    // The watch events sent so far, as "msg", "msg state" or "msg volume".
    // A data request's reply comes behind every event sent before it on
    // the one connection, so its arrival says that all of them are in.
    Strings Events() {
        Strings out;
        companion_->send(R"({"data": "sync"})");
        // The companion first reports the number under which it sent the request, and the reply is
        // then looked up by that number.
        std::optional<lv::Value> sent = companion_->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
        EXPECT_TRUE(sent && companion_->reply((*sent)["sent"].asInteger()));
        auto& lines = companion_->lines();
        for (auto it = lines.begin(); it != lines.end();) {
            // Just the event lines are taken out; others stay queued for whoever waits for them.
            // erase returns the next element, which keeps the loop's iterator valid.
            if ((*it)["kind"].asString() != "event") {
                ++it;
                continue;
            }
            const lv::Value& b = (*it)["body"];
            std::string e = b["msg"].asString();
            if (b["state"].isString()) e += " " + b["state"].asString();
            if (b["volume"].isInteger()) e += " " + std::to_string(b["volume"].asInteger());
            out.push_back(e);
            it = lines.erase(it);
        }
        return out;
    }
    std::vector<std::string> Ids(const lv::Value& reply) {
        std::vector<std::string> ids;
        for (const lv::Value& item : reply["mediaItems"].asArray()) ids.push_back(item["object_id"].asString());
        return ids;
    }
    // Both ends are included: "A$" from 21 to 25 gives five ids.
    static Strings Numbered(const std::string& prefix, int from, int to) {
        Strings out;
        for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
        return out;
    }

    kittest::TempDir dir_;
    std::string socket_;
    // Shared with the fake engine and control point, which append to it, so engine and transport
    // calls appear in one order.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Not owned; it is valid from the manager's creation until removeInstance.
    BrowsingCtrlPoint* cp_ = nullptr;
    std::unique_ptr<lv::WCSession> session_;
    std::shared_ptr<LVWKHelper> bridge_;
    std::unique_ptr<CompanionProcess> companion_;
    Strings notes_;
};

TEST_F(WatchBridge, CommandsAndTheirReplies) {
    CompanionProcess& c = *companion_;
    // Services not started: OK, and the home screen is asked to start them.
    std::optional<lv::Value> info = c.ask("getInfo");
    ASSERT_TRUE(info);
    // The whole dictionary is compared, so an additional key such as a server list would fail the
    // test.
    EXPECT_EQ(info->asDictionary(), (lv::Dictionary{{"status", lv::Value("OK")}}));
    EXPECT_EQ(notes_, Strings{"tryEnterForeground resetNow"});
    std::optional<lv::Value> none = c.ask("getMedia", R"({"start": 0, "count": 20})");
    ASSERT_TRUE(none);
    EXPECT_TRUE((*none)["mediaItems"].asArray().empty());
    // Without running services there is nothing to play, yet the watch still gets an answer
    // instead of waiting for one.
    EXPECT_EQ((*c.ask("playMedia", R"({"object_id": "A$1"})"))["status"].asString(), "Failed");

    LVMediaManager& m = Started();
    info = c.ask("getInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["servers"].asArray(), cp_->servers);
    EXPECT_EQ((*info)["renderers"].asArray(), cp_->renderers);
    EXPECT_EQ((*info)["current_server"].asString(), "");
    EXPECT_EQ((*info)["current_renderer"].asString(), "");
    // The getInfo command also asks the renderer for its volume, even with no current renderer
    // chosen.
    EXPECT_EQ(Take(), Strings{"get_volume"});

    EXPECT_EQ((*c.ask("setServer", R"({"index": 0})"))["status"].asString(), "OK");
    // Choosing a server empties the id list, since the ids belong to what was browsed before.
    EXPECT_EQ(bridge_->mediaObjects(), std::vector<std::string>{});
    EXPECT_EQ(m.currentServer()->stringForKey("name"), "Peer Server");
    EXPECT_EQ((*c.ask("setRenderer", R"({"index": 0})"))["status"].asString(), "OK");
    EXPECT_EQ((*c.ask("getInfo"))["current_renderer"].asString(), "Peer Player");
    Take();

    // The root's one folder, as the watch sees it.
    std::optional<lv::Value> root = c.ask("getMedia", R"({"start": 0, "count": 20})");
    ASSERT_TRUE(root);
    ASSERT_EQ((*root)["mediaItems"].asArray().size(), 1u);
    const lv::Value& folder = (*root)["mediaItems"].at(0);
    EXPECT_EQ(folder["object_id"].asString(), "A");
    EXPECT_TRUE(folder["IsContainer"].asBool());
    EXPECT_EQ(folder["ChildrenCount"].asInteger(), 25);
    EXPECT_EQ(folder["Title"].asString(), "Folder A");

    // Two pages keep the folder's 25 ids in order.
    EXPECT_EQ((*c.ask("cd", R"({"object_id": "A"})"))["status"].asString(), "OK");
    std::optional<lv::Value> first = c.ask("getMedia", R"({"start": 0, "count": 20})");
    std::optional<lv::Value> second = c.ask("getMedia", R"({"start": 20, "count": 20})");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Ids(*first), Numbered("A$", 1, 20));
    EXPECT_EQ(Ids(*second), Numbered("A$", 21, 25));
    // The page at start 0 began the list and the page at start 20 was appended to it: 20 + 5 = 25
    // ids.
    EXPECT_EQ(bridge_->mediaObjects(), Numbered("A$", 1, 25));
    const lv::Value& song = (*first)["mediaItems"].at(0);
    EXPECT_EQ(song["Type"].asInteger(), 3);
    EXPECT_EQ(song["creator"].asString(), "Artist");
    // A song has no child count at all, rather than a zero that would look like an empty folder.
    EXPECT_TRUE(song["ChildrenCount"].isNull());

    // getAllMedia of another folder answers it all and leaves the list.
    cp_->Song("B", "B$1");
    cp_->Song("B", "B$2");
    EXPECT_EQ((*c.ask("cd", R"({"object_id": "B"})"))["status"].asString(), "OK");
    std::optional<lv::Value> all = c.ask("getAllMedia");
    ASSERT_TRUE(all);
    EXPECT_EQ(Ids(*all), (Strings{"B$1", "B$2"}));
    EXPECT_EQ(bridge_->mediaObjects(), Numbered("A$", 1, 25));
    // A new first page starts the list again.
    EXPECT_EQ(Ids(*c.ask("getMedia", R"({"start": 0, "count": 20})")), (Strings{"B$1", "B$2"}));
    EXPECT_EQ(bridge_->mediaObjects(), (Strings{"B$1", "B$2"}));
    // Going to the root empties the list, whereas the cd into "B" above left it alone.
    EXPECT_EQ((*c.ask("cd /"))["status"].asString(), "OK");
    EXPECT_EQ(bridge_->mediaObjects(), std::vector<std::string>{});
    Take();

    // An unknown id fails and is kept as the last played one; transport commands pass through.
    EXPECT_EQ((*c.ask("playMedia", R"({"object_id": "nowhere"})"))["status"].asString(), "Failed");
    // The id is remembered although nothing was opened, while mediaWasPlayed stays false.
    EXPECT_EQ(bridge_->lastPlayedMediaObject(), "nowhere");
    EXPECT_FALSE(bridge_->mediaWasPlayed());
    for (const char* cmd : {"cmdPlay", "cmdPause", "cmdStop", "getVolume"})
        EXPECT_EQ((*c.ask(cmd))["status"].asString(), "OK") << cmd;
    EXPECT_EQ((*c.ask("setVolume", R"({"volume": 42})"))["status"].asString(), "OK");
    // Exactly one call per command and in the order sent; the failed playMedia left no "open" in
    // between.
    EXPECT_EQ(Take(), (Strings{"play", "pause", "stop", "get_volume", "set_volume 42"}));
    notes_.clear();
    EXPECT_EQ((*c.ask("resetService"))["status"].asString(), "OK");
    EXPECT_EQ((*c.ask("resetServiceLater"))["status"].asString(), "OK");
    EXPECT_EQ(notes_, (Strings{"tryEnterForeground resetNow", "tryEnterForeground resetLater"}));

    // No reply: an unknown command, and a message, which is shown and spoken.
    std::int64_t unknown = c.command("dance");
    // Silence can only be shown by waiting, so 0.3 s without a reply counts as none.
    EXPECT_FALSE(c.reply(unknown, 0.3));
    std::int64_t msg = c.command("sendMsg", R"({"msg": "Dinner is ready"})");
    EXPECT_FALSE(c.reply(msg, 0.3));
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    std::vector<lv::UIView*> alerts = lv::UIInspector::findAllByClass(window, "AlertView");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(lv::UIInspector::findByText(*alerts[0], "iWatch"), nullptr);
    EXPECT_NE(lv::UIInspector::findByText(*alerts[0], "Dinner is ready"), nullptr);
    auto spoken = lv::AVSpeechSynthesizer::spokenUtterances();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].speechString, "Dinner is ready");
    EXPECT_TRUE(static_cast<lv::AlertView*>(alerts[0])->tapButtonWithTitle("OK"));
    // Gives the alert time to leave the window after its button was tapped.
    Advance(1);
    EXPECT_TRUE(lv::UIInspector::findAllByClass(window, "AlertView").empty());
}

// A song started from the watch plays to its end: the Stop near the end, one
// "endOfPlay" for the position answer's and the STOPPED event's schedules,
// and 3 s later the next id; after the last id the first.
TEST_F(WatchBridge, EndOfPlayContinuesWithTheNextItem) {
    CompanionProcess& c = *companion_;
    PagedThroughAFolder();
    Take();

    // Expects the song's open to be logged already when it is called, and ends with the next
    // song's open in the log. That is why calls can be chained, and why the last open is checked
    // after the second call.
    auto playThrough = [&](const std::string& id, const std::string& next) {
        SCOPED_TRACE(id);
        Events();
        EXPECT_EQ(Take(), Strings{"open http://192.0.2.11:8200/" + id + ".mp3"});
        EXPECT_EQ(bridge_->currentMediaType(), 3u);
        // The play follows the open by no more than half a second of clock time.
        Advance(0.5);
        EXPECT_EQ(Take(), Strings{"play"});
        EXPECT_TRUE(bridge_->updateTimerRunning());
        Post(lv::NotificationName::transportStateChanged, lv::Value(1));
        // The control point's own state is changed before the notification, so a bridge that asks
        // and one that listens see the same state.
        cp_->state = 3;
        Post(lv::NotificationName::transportStateChanged, lv::Value(3));
        Post(lv::NotificationName::transportStateChanged, lv::Value(3));
        // Three notifications give two events, because the repeated PLAYING is not sent again.
        EXPECT_EQ(Events(), (Strings{"transportStateChanged TRANSITIONING", "transportStateChanged PLAYING"}));
        Advance(1);
        EXPECT_EQ(Take(), Strings{"get_position"});
        Post(lv::NotificationName::didGetPosition, Position(3000, 10000));
        EXPECT_TRUE(bridge_->mediaWasPlayed());
        // Two near-end answers: one Stop, at the remaining time of the later
        // one; the first of the three end-of-play schedules (this answer's,
        // 1.5 s on) is the one handled.
        Post(lv::NotificationName::didGetPosition, Position(9400, 10000));
        Post(lv::NotificationName::didGetPosition, Position(9500, 10000));
        // The later answer leaves 10000 - 9500 = 500 ms, so nothing happens at 0.49 s and the Stop
        // comes at 0.50 s.
        Advance(0.49);
        EXPECT_EQ(Take(), Strings{});
        Advance(0.01);
        EXPECT_EQ(Take(), Strings{"stop"});
        cp_->state = 2;
        Post(lv::NotificationName::transportStateChanged, lv::Value(2));
        EXPECT_EQ(Events(), Strings{"transportStateChanged STOPPED"});
        EXPECT_EQ(bridge_->currentDuration(), 1);
        // The 1.5 s count from the position answer, and 0.5 s are already used: 0.99 s more is too
        // early and 1.00 s is due.
        Advance(0.99);
        EXPECT_EQ(Events(), Strings{});
        Advance(0.01);
        EXPECT_EQ(Events(), Strings{"endOfPlay"});
        EXPECT_FALSE(bridge_->updateTimerRunning());
        // Forgetting the last played id marks the song as finished. A new playMedia sets it again,
        // which is how the continuation can tell that the watch has moved on.
        EXPECT_EQ(bridge_->lastPlayedMediaObject(), std::nullopt);
        Advance(2.99);
        EXPECT_EQ(Take(), Strings{});
        Advance(0.01);
        // No second "endOfPlay" has come by now, so the other two schedules were dropped.
        EXPECT_EQ(Events(), Strings{});
        EXPECT_EQ(bridge_->lastPlayedMediaObject(), next);
    };
    EXPECT_EQ((*c.ask("playMedia", R"({"object_id": "A$2"})"))["status"].asString(), "OK");
    playThrough("A$2", "A$3");
    // "A$3" is the last of the three ids, so the list wraps round to "A$1".
    playThrough("A$3", "A$1");
    EXPECT_EQ(Take(), Strings{"open http://192.0.2.11:8200/A$1.mp3"});
}

// The renderer's own STOPPED after PLAYING ends a watch-started song also
// when no position near its end came (a slow poll, a skipped last second,
// no position at all); a Stop in the middle, by the watch or on the TV, is
// no end.
TEST_F(WatchBridge, TheRenderersStopEndsTheSongWhenPositionsComeLate) {
    CompanionProcess& c = *companion_;
    PagedThroughAFolder();
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, std::int64_t>> positions;  // before the STOPPED, 1 s apart
        double after;             // seconds from the last position to the STOPPED
        bool watchStops;          // the watch's Stop brings the STOPPED
        bool ends;
    };
    // Add the wait to the last position to see each choice: 1000 + 2000 ms reaches the 3000 ms
    // duration, and 0 + 2800 ms comes close enough, but 5000 + 1000 ms is far from 120000. The
    // final case has the same numbers as the first and differs just in who stopped the song.
    const Case cases[] = {
        {"last second skipped", {{1000, 3000}}, 2.0, false, true},
        {"no position at all", {}, 3.0, false, true},
        {"a late answer", {{0, 3000}}, 2.8, false, true},
        {"stopped on the TV in the middle", {{5000, 120000}}, 1.0, false, false},
        {"stopped by the watch", {{1000, 3000}}, 2.0, true, false},
    };
    // The number of the song to play, from 1 to 3. The next one is played % 3 + 1, so 1 gives 2
    // and 3 gives 1; it moves on just after cases that end the song.
    int played = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Lets timers left by the previous case run out, so they cannot act on the song started
        // next.
        Advance(10);
        std::string id = "A$" + std::to_string(played);
        EXPECT_EQ((*c.ask("playMedia", R"({"object_id": ")" + id + R"("})"))["status"].asString(), "OK");
        Advance(0.5);
        cp_->state = 3;
        Post(lv::NotificationName::transportStateChanged, lv::Value(3));
        for (auto [p, d] : k.positions) {
            Advance(1);
            Post(lv::NotificationName::didGetPosition, Position(p, d));
        }
        Advance(k.after);
        // Both queues are emptied right before the STOPPED, so what is counted later was caused by
        // it.
        Events();
        Take();
        // The watch's Stop has to reach the bridge before the STOPPED notification, since that
        // order is what tells a wanted stop from an end.
        if (k.watchStops) c.ask("cmdStop");
        cp_->state = 2;
        Post(lv::NotificationName::transportStateChanged, lv::Value(2));
        // One second brings "endOfPlay" and three more bring the continuation, the same delays as
        // for an end seen by position.
        Advance(1);
        Strings events = Events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "endOfPlay"), k.ends ? 1 : 0);
        Advance(3);
        Strings log = Take();
        bool opened = std::find(log.begin(), log.end(), "open http://192.0.2.11:8200/A$" + std::to_string(played % 3 + 1) +
                                                            ".mp3") != log.end();
        EXPECT_EQ(opened, k.ends);
        if (k.ends) played = played % 3 + 1;
        // After an ending case the continued song is open by now. The renderer's STOPPED and the
        // watch's Stop put it to rest before the next round.
        Post(lv::NotificationName::transportStateChanged, lv::Value(2));
        c.ask("cmdStop");
    }
}

TEST_F(WatchBridge, EndsThatAreNotContinued) {
    CompanionProcess& c = *companion_;
    Started(3);
    // The video comes after the three songs in the same folder, so it is in the id list and can be
    // played by id.
    cp_->Song("A", "V", "object.item.videoItem");
    c.ask("setServer", R"({"index": 0})");
    c.ask("cd", R"({"object_id": "A"})");
    c.ask("getMedia", R"({"start": 0, "count": 20})");
    Take();
    // Leaves 200 ms, so the Stop is due after 0.2 s and a song's "endOfPlay" after 1.2 s.
    auto nearTheEnd = [&] {
        cp_->state = 3;
        Post(lv::NotificationName::transportStateChanged, lv::Value(3));
        Post(lv::NotificationName::didGetPosition, Position(9800, 10000));
    };

    // rfind with position 0 tests for a prefix, so an open counts whatever address follows it.
    auto opens = [](const Strings& log) {
        return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("open", 0) == 0; });
    };
    // The watch starts another item within the 3 s: the continuation leaves it.
    c.ask("playMedia", R"({"object_id": "A$1"})");
    Advance(0.5);
    nearTheEnd();
    Advance(1.2);
    Strings events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "endOfPlay"), 1);
    Take();
    // Playing: the Stop of the stop rule, then the open 0.1 s later.
    auto playWhilePlaying = [&](const std::string& objectId) {
        // Sends without waiting for the answer, because the open needs 0.1 s of clock time and the
        // clock moves just when the test advances it.
        std::int64_t id = c.command("playMedia", R"({"object_id": ")" + objectId + R"("})");
        // The command reaches the main loop through the session's queue.
        EXPECT_TRUE(lv::RunLoop::main().runUntil([&] { return !log_->empty() && log_->back() == "stop"; },
                                                 lv::seconds(10)));
        Advance(0.1);
        return c.reply(id).has_value();
    };
    EXPECT_TRUE(playWhilePlaying("A$3"));
    EXPECT_EQ(Take(), (Strings{"stop", "open http://192.0.2.11:8200/A$3.mp3"}));
    // Four seconds go past the 3 s continuation of "A$1", which finds "A$3" as the last played id
    // and opens nothing.
    Advance(4);
    EXPECT_EQ(opens(Take()), 0);
    EXPECT_EQ(bridge_->lastPlayedMediaObject(), "A$3");

    // A video: the Stop near its end, but no "endOfPlay" and no continuation.
    Advance(10);
    Take();
    EXPECT_TRUE(playWhilePlaying("V"));
    EXPECT_EQ(bridge_->currentMediaType(), 2u);
    Advance(0.5);
    EXPECT_TRUE(bridge_->updateTimerRunning());
    Events();
    Take();
    Post(lv::NotificationName::didGetPosition, Position(5000, 10000));
    nearTheEnd();
    Advance(0.2);
    EXPECT_EQ(Take(), Strings{"stop"});
    // Ten seconds cover the 1 s to an "endOfPlay" and the 3 s to a continuation, so their absence
    // is not a matter of waiting too briefly.
    Advance(10);
    events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "endOfPlay"), 0);
    EXPECT_EQ(opens(Take()), 0);
    EXPECT_FALSE(bridge_->updateTimerRunning());

    // Volume reports go out every time; paused, no media and errors never.
    Post(lv::NotificationName::didGetVolume, lv::Value(30));
    Post(lv::NotificationName::didGetVolume, lv::Value(30));
    // The codes are PAUSED_PLAYBACK, NO_MEDIA_PRESENT and ERROR_OCCURRED. They are not sent to the
    // watch, but the bridge still remembers the last one, 5.
    for (int s : {4, 0, 5}) Post(lv::NotificationName::transportStateChanged, lv::Value(s));
    EXPECT_EQ(Events(), (Strings{"didGetVolume 30", "didGetVolume 30"}));
    EXPECT_EQ(bridge_->currentVolume(), 30);
    EXPECT_EQ(bridge_->lastTransportState(), 5);
}

TEST_F(WatchBridge, ThumbnailsComeFromWebAddressesOnly) {
    const std::string web = dir_.path() + "/web";
    std::filesystem::create_directories(web);
    // With errors as its sole output, ffmpeg prints nothing on success, so the comparison with an
    // empty string shows the tool's own message if it fails.
    ASSERT_EQ(kittest::run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + web +
                           "/art.jpg' 2>&1"),
              "");
    const std::string log = dir_.path() + "/http.log";
    // Port 0 lets the system choose a free port, and -u makes Python write its log unbuffered so
    // that the chosen port can be read at once.
    kittest::Peer origin({watchtest::python3(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", web},
                         log);
    std::string port;
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] {
        std::string text = kittest::slurp(log);
        std::size_t at = text.find(" port ");
        if (at == std::string::npos) return false;
        // " port " is six characters long, so the number starts at at + 6; atoi stops at the first
        // character that is not a digit.
        port = std::to_string(std::atoi(text.c_str() + at + 6));
        return true;
    }, lv::seconds(10))) << kittest::slurp(log);
    const std::string url = "http://127.0.0.1:" + port + "/art.jpg";
    auto request = [](const std::string& json) { return lv::Data(json.begin(), json.end()); };

    // Through the session, then again from the cache: one GET for both.
    companion_->send(R"({"thumbnail": ")" + url + R"("})");
    std::optional<lv::Value> sent = companion_->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
    ASSERT_TRUE(sent);
    std::optional<lv::Value> reply = companion_->reply((*sent)["sent"].asInteger(), 20);
    ASSERT_TRUE(reply);
    lv::Data jpeg = watchtest::dataOf((*reply)["body"]);
    lv::UIImage image = lv::UIImage::imageWithData(jpeg);
    ASSERT_TRUE(image);
    // The 320x240 picture is answered as a 56x56 image, so the watch gets a reduced copy rather
    // than the file as served.
    EXPECT_EQ(image.size(), (lv::CGSize{56, 56}));
    // Calls the bridge directly, without the session, and must return the very same bytes.
    EXPECT_EQ(bridge_->thumbnailReply(request(R"({"cmd": "downloadImage", "url": ")" + url + R"("})")), jpeg);
    std::string served = kittest::slurp(log);
    std::size_t gets = 0;
    // Continuing one character past the last hit finds each request line once and ends at npos.
    for (std::size_t at = served.find("GET /art.jpg"); at != std::string::npos; at = served.find("GET /art.jpg", at + 1))
        ++gets;
    EXPECT_EQ(gets, 1u) << served;

    struct Case {
        const char* what;
        std::string json;
    } cases[] = {
        {"malformed JSON", R"({"cmd": "downloadImage", "url": )"},
        {"no dictionary", R"(["downloadImage"])"},
        {"another command", R"({"cmd": "upload", "url": ")" + url + R"("})"},
        {"no URL", R"({"cmd": "downloadImage"})"},
        {"a file URL", R"({"cmd": "downloadImage", "url": "file://)" + web + R"(/art.jpg"})"},
        {"a 404", R"({"cmd": "downloadImage", "url": "http://127.0.0.1:)" + port + R"(/none.jpg"})"},
        {"no image", R"({"cmd": "downloadImage", "url": "http://127.0.0.1:)" + port + R"(/"})"},
    };
    for (const Case& k : cases) EXPECT_EQ(bridge_->thumbnailReply(request(k.json)), lv::Data()) << k.what;
}

TEST_F(WatchBridge, VoiceFilesAreStoredUnderFreeNamesAndCast) {
    LVMediaManager& m = Started();
    m.addServer();
    // With the stop rule off, casting logs a single "open" line, with no Stop ahead of it.
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopBeforePlay);
    m.setMediaRenderer(0);
    const std::string recorded = lv::LVDataCenter::recordPath();
    // Starts with no recordings, so the first "x.m4a" finds its name free. The bridge has to
    // create the folder again when it stores a file.
    std::filesystem::remove_all(recorded);
    Take();
    auto send = [&](const std::string& name, const std::string& text, const char* type) {
        std::string path = dir_.path() + "/outgoing";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the companion is told to send the file.
        std::ofstream(path) << text;
        companion_->send(R"({"file": ")" + path + R"(", "name": ")" + name + R"(", "metadata": {"type": ")" + type +
                         R"("}})");
        std::optional<lv::Value> sent = companion_->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
        // A failed ASSERT here leaves just this lambda, and the test goes on to its next check.
        ASSERT_TRUE(sent);
        ASSERT_TRUE(companion_->reply((*sent)["sent"].asInteger()));
        Advance(0);
    };
    auto read = [](const std::string& path) { return kittest::slurp(path); };
    // The manager's answer is dereferenced unchecked, so the call needs a manager that can give an
    // address for the path.
    auto url = [&](const std::string& name) {
        return *m.GetMediaFileURL({{"svrPath", lv::Value("$/Files/Recorded/" + name)}});
    };

    send("../x.m4a", "first", "voice");
    // Just the last part of the name is used, so "../x.m4a" lands inside the recordings folder and
    // not beside it.
    EXPECT_EQ(read(recorded + "/x.m4a"), "first");
    EXPECT_FALSE(std::filesystem::exists(recorded + "/../x.m4a"));
    EXPECT_EQ(Take(), Strings{"open " + url("x.m4a")});
    send("x.m4a", "second", "voice");
    EXPECT_EQ(read(recorded + "/x.m4a"), "first");
    // A name already in use gets a number before its extension, and the earlier file keeps its
    // content.
    EXPECT_EQ(read(recorded + "/x(1).m4a"), "second");
    EXPECT_EQ(Take(), Strings{"open " + url("x(1).m4a")});
    send("y.m4a", "other", "photo");
    // A file whose type is not "voice" is neither stored nor cast, though the companion still gets
    // its reply.
    EXPECT_FALSE(std::filesystem::exists(recorded + "/y.m4a"));
    EXPECT_EQ(Take(), Strings{});
}

} // namespace
