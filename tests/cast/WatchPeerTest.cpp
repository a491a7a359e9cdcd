// The watch bridge in the test LAN: minidlna (a folder of 25 short songs)
// and gmediarender on the other host, the companion on the session's
// socket. The companion lists both, browses the folder in two pages, plays
// the last songs to their ends (the next one follows, after the last the
// first), and sends voice files that are stored in "Recorded" and cast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "cast/LVMediaManager.h"
#include "cast/LVWKHelper.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/watch/CompanionProcess.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;
using watchtest::CompanionProcess;

namespace {

constexpr int kSongs = 25;
// Whole seconds and most of one more: gmediarender reports whole seconds, so
// the Stop of the stop rule mostly comes before the song's own end.
constexpr double kSongSeconds = 5.9;

bool Wait(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

int IndexOf(const lv::Value& list, const std::string& name) {
    const lv::Array& a = list.asArray();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i]["name"].asString() == name) return static_cast<int>(i);
    return -1;
}

class WatchPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        const std::string iface = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        servertest::World::get();
        lv::UserDefaults::standard().setBool(true, lv::SettingsKey::StopBeforePlay);

        // The songs, and minidlna over them on the other host.
        const std::string media = dir_.path() + "/media/Songs";
        std::filesystem::create_directories(media);
        std::filesystem::create_directories(dir_.path() + "/db");
        for (int i = 1; i <= songs_; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/song%02d.mp3", i);
            ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(200 + 20 * i) +
                          ":duration=" + std::to_string(songSeconds_) + " -c:a libmp3lame -b:a 64k -metadata title=" +
                          std::string(name + 1, 6) + " '" + media + name + "' 2>&1"),
                      "");
        }
        std::ofstream(dir_.path() + "/minidlna.conf")
            << "media_dir=A," << dir_.path() << "/media\n"
            << "db_dir=" << dir_.path() << "/db\n"
            << "log_dir=" << dir_.path() << "\n"
            << "port=8200\n"
            << "network_interface=" << iface << "\n"
            << "friendly_name=Watch Songs\n"
            << "inotify=no\n";
        server_ = std::make_unique<Peer>(std::vector<std::string>{"nsenter", "-t", peerPid_, "-n", "minidlnad", "-f",
                                                                 dir_.path() + "/minidlna.conf", "-d", "-R", "-P",
                                                                 dir_.path() + "/minidlna.pid"},
                                         dir_.path() + "/minidlna.log");
        std::vector<std::string> argv = kittest::gmediarender("Watch Player", kRendererUuid, iface);
        argv.insert(argv.begin(), {"nsenter", "-t", peerPid_, "-n"});
        if (getenv("WATCH_PEER_DEBUG")) argv.push_back("--logfile=stdout");
        renderer_ = std::make_unique<Peer>(argv, rendererLog());
        ASSERT_TRUE(kittest::rendererReady(*renderer_, rendererLog()));
        ASSERT_TRUE(Wait([&] {
            return slurp(dir_.path() + "/minidlna.log").find("Scanning " + dir_.path() + "/media finished") !=
                   std::string::npos;
        }, 60)) << slurp(dir_.path() + "/minidlna.log");

        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        delegate_ = std::make_shared<casttest::RecordingDelegate>();
        m.setCtrlPointDelegate(delegate_);

        session_ = std::make_unique<lv::WCSession>(dir_.path() + "/run/lumivo/watch.sock");
        bridge_ = std::make_shared<LVWKHelper>(*session_);
        bridge_->initWCSession();
        companion_ = std::make_unique<CompanionProcess>(session_->socketPath());
        companion_->hello();
        ASSERT_TRUE(Wait([&] { return session_->isReachable(); }, 10));
        bridge_->initWCSession();
    }
    void TearDown() override {
        companion_.reset();
        bridge_.reset();
        session_.reset();
        LVMediaManager::removeInstance();
        renderer_.reset();
        server_.reset();
    }
    std::string rendererLog() const { return dir_.path() + "/gmediarender.log"; }
    // The context once it lists both devices (searching again meanwhile).
    std::optional<lv::Value> BothListed() {
        for (int i = 0; i < 15; ++i) {
            std::optional<lv::Value> info = companion_->ask("getInfo");
            if (info && IndexOf((*info)["servers"], "Watch Songs") >= 0 &&
                IndexOf((*info)["renderers"], "Watch Player") >= 0)
                return info;
            LVMediaManager::shareInstance().DiscoverOnce();
            Wait([] { return false; }, 2);
        }
        return std::nullopt;
    }
    // The id of the item titled `title` in the current container.
    std::string Find(const std::string& title) {
        std::optional<lv::Value> all = companion_->ask("getAllMedia", "{}", 20);
        if (!all) return {};
        for (const lv::Value& item : (*all)["mediaItems"].asArray())
            if (item["Title"].asString() == title) return item["object_id"].asString();
        return {};
    }
    std::string Cd(const std::string& id) {
        std::optional<lv::Value> r = companion_->ask("cd", R"({"object_id": ")" + id + R"("})", 20);
        return r ? (*r)["status"].asString() : "";
    }
    // The next event whose body matches "msg" (and "state" when given).
    bool Event(const std::string& msg, const std::string& state, double seconds) {
        return companion_
            ->next([&](const lv::Value& v) {
                return v["kind"].asString() == "event" && v["body"]["msg"].asString() == msg &&
                       (state.empty() || v["body"]["state"].asString() == state);
            }, seconds)
            .has_value();
    }
    // The PLAYING event of the song just opened. gmediarender 0.1 cannot
    // play a new URI after a song reached its own end before the Stop (its
    // playbin is left past end-of-stream and refuses with "Playing
    // failed"); a Stop and a Play from the companion, as a person would
    // press them, bring it back.
    // On a loaded machine its refusal may be logged late, so the Stop and
    // Play come whenever the song has not started in time.
    bool Playing() {
        if (Event("transportStateChanged", "PLAYING", 20)) return true;
        companion_->ask("cmdStop");
        companion_->ask("cmdPlay");
        return Event("transportStateChanged", "PLAYING", 20);
    }
    int Count(const std::string& msg) {
        int n = 0;
        for (const lv::Value& v : companion_->lines())
            if (v["kind"].asString() == "event" && v["body"]["msg"].asString() == msg) ++n;
        return n;
    }

    static constexpr const char* kRendererUuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d57";
    int songs_ = kSongs;
    double songSeconds_ = kSongSeconds;
    std::string peerPid_;
    kittest::TempDir dir_;
    std::unique_ptr<Peer> server_, renderer_;
    std::shared_ptr<casttest::RecordingDelegate> delegate_;
    std::unique_ptr<lv::WCSession> session_;
    std::shared_ptr<LVWKHelper> bridge_;
    std::unique_ptr<CompanionProcess> companion_;
};

TEST_F(WatchPeer, BrowsesPlaysToTheEndsAndCastsVoiceFiles) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    std::optional<lv::Value> info = BothListed();
    ASSERT_TRUE(info) << slurp(rendererLog());
    EXPECT_EQ((*info)["status"].asString(), "OK");
    int server = IndexOf((*info)["servers"], "Watch Songs");
    int renderer = IndexOf((*info)["renderers"], "Watch Player");

    // Browse down to the folder of songs and page through it.
    EXPECT_EQ((*companion_->ask("setServer", R"({"index": )" + std::to_string(server) + "}"))["status"].asString(), "OK");
    std::string folders = Find("Browse Folders");
    ASSERT_FALSE(folders.empty());
    ASSERT_EQ(Cd(folders), "OK");
    std::string songs = Find("Songs");
    ASSERT_FALSE(songs.empty());
    ASSERT_EQ(Cd(songs), "OK");
    std::optional<lv::Value> first = companion_->ask("getMedia", R"({"start": 0, "count": 20})", 20);
    std::optional<lv::Value> second = companion_->ask("getMedia", R"({"start": 20, "count": 20})", 20);
    ASSERT_TRUE(first && second);
    std::vector<std::string> ids;
    for (const auto* page : {&*first, &*second})
        for (const lv::Value& item : (*page)["mediaItems"].asArray()) {
            ids.push_back(item["object_id"].asString());
            EXPECT_EQ(item["Type"].asInteger(), 3) << item.description();
        }
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kSongs));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(bridge_->mediaObjects(), ids);
    std::optional<lv::Value> all = companion_->ask("getAllMedia", "{}", 20);
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["mediaItems"].asArray().size(), static_cast<std::size_t>(kSongs));
    EXPECT_EQ(bridge_->mediaObjects(), ids);

    // An unknown id fails; the last song plays to its end, then the first
    // opens. (Whether gmediarender 0.1 then plays a URI given right after an
    // end of its own is its affair: it often refuses with "Playing failed",
    // so the continuation is checked by what the bridge opened; the bridge's
    // unit tests follow longer chains of ends.)
    EXPECT_EQ((*companion_->ask("playMedia", R"({"object_id": "no-such-object"})", 20))["status"].asString(), "Failed");
    EXPECT_EQ((*companion_->ask("setRenderer", R"({"index": )" + std::to_string(renderer) + "}"))["status"].asString(),
              "OK");
    EXPECT_EQ((*companion_->ask("playMedia", R"({"object_id": ")" + ids[kSongs - 1] + R"("})", 20))["status"].asString(),
              "OK");
    ASSERT_TRUE(Playing()) << slurp(rendererLog());
    ASSERT_TRUE(Event("transportStateChanged", "STOPPED", kSongSeconds + 20)) << slurp(rendererLog());
    ASSERT_TRUE(Event("endOfPlay", "", 10));
    // The next song opens 3 s later; no second endOfPlay for this end.
    ASSERT_TRUE(Wait([&] { return bridge_->lastPlayedMediaObject() == ids[0]; }, 10));
    EXPECT_EQ(Count("endOfPlay"), 0);
    companion_->ask("cmdStop");
    Wait([] { return false; }, 1);

    // Voice files: stored in "Recorded" under one safe, free name, and cast.
    const std::string recorded = lv::LVDataCenter::recordPath();
    std::filesystem::remove_all(recorded);
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=500:duration=3 -c:a aac '" + dir_.path() +
                  "/voice.m4a' 2>&1"),
              "");
    auto sendVoice = [&](const std::string& name, const char* type) {
        companion_->send(R"({"file": ")" + dir_.path() + R"(/voice.m4a", "name": ")" + name +
                         R"(", "metadata": {"type": ")" + type + R"("}})");
        std::optional<lv::Value> sent = companion_->next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
        return sent && companion_->reply((*sent)["sent"].asInteger(), 20);
    };
    auto castAndFetched = [&](const std::string& stored) {
        SCOPED_TRACE(stored);
        std::string url = *m.GetMediaFileURL({{"svrPath", lv::Value("$/Files/Recorded/" + stored)}});
        delegate_->take();
        EXPECT_TRUE(Wait([&] { return delegate_->has("seturi 0"); }, 20)) << slurp(rendererLog());
        // Playing is the peer's affair after the songs' end (see above); the
        // renderer names the voice file's address either way.
        Wait([&] { return m.lastTransportState() == 3; }, 10);
        m.getMediaInfo();
        EXPECT_TRUE(Wait([&] { return delegate_->has("mediainfo " + url); }, 10)) << url;
        m.stopMedia();
        Wait([&] { return m.lastTransportState() == 2; }, 10);
    };
    ASSERT_TRUE(sendVoice("../x.m4a", "voice"));
    EXPECT_TRUE(std::filesystem::exists(recorded + "/x.m4a"));
    castAndFetched("x.m4a");
    ASSERT_TRUE(sendVoice("x.m4a", "voice"));
    EXPECT_TRUE(std::filesystem::exists(recorded + "/x(1).m4a"));
    castAndFetched("x(1).m4a");
    ASSERT_TRUE(sendVoice("note.m4a", "text"));
    EXPECT_FALSE(std::filesystem::exists(recorded + "/note.m4a"));
}

// A folder of three 3 s songs started from the watch, with the position
// poll slowed down so that no position near an end comes: each song's own
// STOPPED brings "endOfPlay", and the next song of the folder is opened and
// plays (with the companion's Stop and Play where gmediarender 0.1 refuses a
// Play after an end of its own, see Playing(); a song it refuses for good
// ends the walk, the bridge having opened it).
class WatchPeerShortSongs : public WatchPeer {
protected:
    WatchPeerShortSongs() {
        songs_ = 3;
        songSeconds_ = 3;
    }
};

TEST_F(WatchPeerShortSongs, AFolderGoesOnWithASlowPositionPoll) {
    std::optional<lv::Value> info = BothListed();
    ASSERT_TRUE(info) << slurp(rendererLog());
    int server = IndexOf((*info)["servers"], "Watch Songs");
    int renderer = IndexOf((*info)["renderers"], "Watch Player");
    companion_->ask("setServer", R"({"index": )" + std::to_string(server) + "}");
    ASSERT_EQ(Cd(Find("Browse Folders")), "OK");
    ASSERT_EQ(Cd(Find("Songs")), "OK");
    std::optional<lv::Value> page = companion_->ask("getMedia", R"({"start": 0, "count": 20})", 20);
    ASSERT_TRUE(page);
    std::vector<std::string> ids;
    for (const lv::Value& item : (*page)["mediaItems"].asArray()) ids.push_back(item["object_id"].asString());
    ASSERT_EQ(ids.size(), 3u);
    companion_->ask("setRenderer", R"({"index": )" + std::to_string(renderer) + "}");
    // No position answer before a song's end.
    bridge_->positionPollSeconds = 4;
    EXPECT_EQ((*companion_->ask("playMedia", R"({"object_id": ")" + ids[0] + R"("})", 20))["status"].asString(), "OK");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(bridge_->lastPlayedMediaObject(), ids[i]);
        if (!Playing()) {
            // The first song always plays; a later one gmediarender may
            // refuse for good after an end of its own (see Playing()). The
            // bridge has done its part then: it found the end and opened
            // the next song.
            ASSERT_GT(i, 0u) << slurp(rendererLog());
            std::printf("gmediarender refused to play song %zu after an end of its own\n", i + 1);
            break;
        }
        ASSERT_TRUE(Event("transportStateChanged", "STOPPED", kittest::kPatience)) << slurp(rendererLog());
        ASSERT_TRUE(Event("endOfPlay", "", kittest::kPatience));
        const std::string& next = ids[(i + 1) % ids.size()];
        ASSERT_TRUE(Wait([&] { return bridge_->lastPlayedMediaObject() == next; }, kittest::kPatience));
    }
    companion_->ask("cmdStop");
}

} // namespace
