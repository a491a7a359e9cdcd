// The media manager against gmediarender on the other host of the test LAN:
// a file cast with OpenAndPlayMediaFile is fetched from our own server and
// played, a cached file's URL serves curl, and of two renderers with one
// name, the one that leaves does not take the selection with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/PHAsset.h"
#include "platform/media/PHFetchResult.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

class ManagerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
        servertest::World::get();
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        delegate_ = std::make_shared<casttest::RecordingDelegate>();
        m.setCtrlPointDelegate(delegate_);
        // What the home screen does with departures.
        lv::NotificationCenter::defaultCenter().addObserver(
            this, lv::NotificationName::mediaRendererRemoved, [](const lv::Notification& n) {
                std::string name = n.object.asString();
                lv::RunLoop::main().post([name] { LVMediaManager::shareInstance().OnMediaRendererRemoved(name); });
            });
    }
    void TearDown() override {
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        LVMediaManager::removeInstance();
    }
    std::unique_ptr<Peer> Renderer(const std::string& name, const std::string& uuid, const std::string& log,
                                   int port = 49494) {
        std::vector<std::string> argv = kittest::gmediarender(name, uuid, env("LUMIVO_LAN_PEER_IFACE", "veth1"));
        argv.insert(argv.begin(), {"nsenter", "-t", peerPid_, "-n"});
        argv.insert(argv.end(), {"-p", std::to_string(port)});
        return std::make_unique<Peer>(argv, log);
    }
    static int Index(const std::string& uuid) {
        lv::Array list = LVMediaManager::shareInstance().getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    }
    static bool Wait(const std::function<bool()>& done, double seconds) {
        return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
    }
    static bool Discovered(const std::function<bool()>& done) {
        for (int i = 0; i < 10; ++i) {
            if (Wait(done, 3)) return true;
            LVMediaManager::shareInstance().DiscoverOnce();
        }
        return done();
    }

    std::string peerPid_, addr_;
    std::shared_ptr<casttest::RecordingDelegate> delegate_;
    kittest::TempDir dir_;
};

// Disabled: gmediarender does not always send its bye-bye when it ends on
// SIGTERM, so the departure this test needs does not always come (the rule
// itself is covered by the manager's unit tests). Run it with
// --gtest_also_run_disabled_tests.
TEST_F(ManagerPeer, DISABLED_OfTwoRenderersWithOneNameTheOneLeavingKeepsTheSelection) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    const std::string a = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d21", b = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d22";
    auto first = Renderer("Twin TV", a, dir_.path() + "/a.log");
    auto second = Renderer("Twin TV", b, dir_.path() + "/b.log", 49495);
    ASSERT_TRUE(kittest::rendererReady(*first, dir_.path() + "/a.log"));
    ASSERT_TRUE(kittest::rendererReady(*second, dir_.path() + "/b.log"));
    ASSERT_TRUE(Discovered([&] { return Index(a) >= 0 && Index(b) >= 0; }));
    m.setMediaRenderer(Index(a));
    ASSERT_TRUE(m.currentRenderer());
    ASSERT_EQ(m.currentRenderer()->stringForKey("uuid"), a);
    // The other one leaves (bye-bye on SIGTERM, which takes gmediarender a
    // while on a busy machine).
    second->Stop(15);
    ASSERT_TRUE(Wait([&] { return Index(b) < 0; }, 20)) << slurp(dir_.path() + "/b.log");
    Wait([] { return false; }, 0.5);
    ASSERT_TRUE(m.currentRenderer());
    EXPECT_EQ(m.currentRenderer()->stringForKey("uuid"), a);
    EXPECT_TRUE(m.hasMediaRenderer());
    // The selected one leaves.
    first->Stop(15);
    ASSERT_TRUE(Wait([&] { return !m.currentRenderer(); }, 20));
    EXPECT_FALSE(m.hasMediaRenderer());
    EXPECT_EQ(m.currentRendererIndex(), 0);
}

TEST_F(ManagerPeer, OpenAndPlayMediaFileIsFetchedFromOurServerAndPlays) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    std::string files = lv::Sandbox::documentsPath();
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame -b:a 64k '" +
                  files + "/tone one.mp3' 2>&1"),
              "");
    std::string log = dir_.path() + "/gmediarender.log";
    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d11";
    auto renderer = Renderer("Peer Player", uuid, log);
    ASSERT_TRUE(kittest::rendererReady(*renderer, log));
    ASSERT_TRUE(Discovered([&] { return Index(uuid) >= 0; })) << slurp(log);
    m.setMediaRenderer(Index(uuid));
    ASSERT_TRUE(m.hasMediaRenderer());

    lv::Dictionary item{{"svrPath", lv::Value("$/Files/tone one.mp3")}, {"duration", lv::Value(20.0)}};
    std::optional<std::string> url = m.GetMediaFileURL(item);
    ASSERT_TRUE(url);
    const std::string prefix = "http://" + addr_ + ":" +
                               std::to_string((*m.getMediaServer()->getDevice())->GetPort()) + "/%25/Files/";
    EXPECT_EQ(url->rfind(prefix, 0), 0u) << *url;
    // The very bytes of the file, as the renderer reads them from the other host.
    std::string fetched = dir_.path() + "/fetched.mp3";
    std::string out = run("nsenter -t " + peerPid_ + " -n curl -s -f -o '" + fetched + "' '" + *url + "' 2>&1; cmp '" +
                          fetched + "' '" + files + "/tone one.mp3' 2>&1 && echo same");
    EXPECT_NE(out.find("same"), std::string::npos) << out;
    delegate_->take();
    m.OpenAndPlayMediaFile(item);
    ASSERT_TRUE(Wait([&] { return delegate_->has("seturi 0"); }, 10)) << slurp(log);
    EXPECT_TRUE(Wait([&] { return delegate_->has("play 0"); }, 10)) << slurp(log);
    // The polls and the renderer's events bring PLAYING once it fetched the file.
    bool playing = Wait([&] { return m.lastTransportState() == 3; }, 20);
    for (int i = 0; i < 5 && !playing; ++i) {
        m.getStates();
        playing = Wait([&] { return m.lastTransportState() == 3; }, 2);
    }
    EXPECT_TRUE(playing) << slurp(log);
    m.getMediaInfo();
    EXPECT_TRUE(Wait([&] { return delegate_->has("mediainfo " + *url); }, 10));
    m.stopMedia();
}

// A song of the music library and a photo of the photo library, pushed:
// the renderer is given our server's URL, which serves their bytes.
TEST_F(ManagerPeer, OpenMusicAndOpenAssetReachTheRenderer) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    servertest::World& world = servertest::World::get();
    std::filesystem::create_directories(world.photos + "/Trip");
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=330:duration=20 -c:a libmp3lame -b:a 64k "
                  "-metadata title='Peer Song' '" + world.music + "/peer song.mp3' 2>&1"),
              "");
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + world.photos +
                  "/Trip/beach.jpg' 2>&1"),
              "");
    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d31";
    std::string log = dir_.path() + "/gmediarender.log";
    auto renderer = Renderer("Peer Library Player", uuid, log);
    ASSERT_TRUE(kittest::rendererReady(*renderer, log));
    ASSERT_TRUE(Discovered([&] { return Index(uuid) >= 0; })) << slurp(log);
    m.setMediaRenderer(Index(uuid));

    // The pushed URL, as the renderer reports it, and its bytes from the other host.
    auto pushed = [&](const std::function<void()>& push) {
        delegate_->take();
        push();
        EXPECT_TRUE(Wait([&] { return delegate_->has("seturi 0"); }, 10)) << slurp(log);
        m.playMedia();
        EXPECT_TRUE(Wait([&] { return delegate_->has("play 0"); }, 10)) << slurp(log);
        m.getMediaInfo();
        std::string uri;
        Wait([&] {
            for (const std::string& call : delegate_->take())
                if (call.rfind("mediainfo http", 0) == 0) uri = call.substr(10);
            return !uri.empty();
        }, 10);
        EXPECT_EQ(uri.rfind("http://" + addr_ + ":", 0), 0u) << uri;
        std::string size = run("nsenter -t " + peerPid_ + " -n curl -s -f -o /dev/null -w '%{size_download}' '" +
                               uri + "' 2>&1");
        EXPECT_GT(std::atoll(size.c_str()), 1000) << uri << " " << size;
        m.stopMedia();
        return uri;
    };

    std::vector<lv::MPMediaItem> songs;
    Wait([&] {
        songs = lv::MPMediaQuery::songsQuery().items();
        return !songs.empty();
    }, 10);
    ASSERT_EQ(songs.size(), 1u);
    std::string song = pushed([&] { m.OpenMusic(songs[0]); });
    EXPECT_NE(song.find("/Music/"), std::string::npos) << song;

    lv::PHFetchResult<lv::PHAsset> assets = lv::PHAsset::fetchAssetsWithOptions(nullptr);
    Wait([&] {
        assets = lv::PHAsset::fetchAssetsWithOptions(nullptr);
        return assets.count() > 0;
    }, 10);
    ASSERT_EQ(assets.count(), 1u);
    std::string photo = pushed([&] { m.OpenAsset(assets.firstObject()); });
    EXPECT_NE(photo.find("/Photos/"), std::string::npos) << photo;
}

TEST_F(ManagerPeer, CachedFileUrlServesCurl) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    std::string cache = lv::LVDataCenter::ourCachePath();
    std::filesystem::create_directories(cache);
    {
        std::ofstream out(cache + "/cached clip.bin", std::ios::binary);
        for (int i = 0; i < 50000; ++i) out << static_cast<char>(i * 7);
    }
    std::optional<std::string> url = m.GetMediaFileURL({{"svrPath", lv::Value("$/Cached/cached clip.bin")}});
    ASSERT_TRUE(url);
    EXPECT_NE(url->find("/%25/Cached/"), std::string::npos) << *url;
    std::string fetched = dir_.path() + "/fetched.bin";
    std::string out = run("curl -s -f -o '" + fetched + "' '" + *url + "' 2>&1; cmp '" + fetched + "' '" + cache +
                          "/cached clip.bin' 2>&1 && echo same");
    EXPECT_NE(out.find("same"), std::string::npos) << out;
}

} // namespace
