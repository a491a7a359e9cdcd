// The application's control point against real renderers and a real media
// server on the test LAN.
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"

using casttest::RecordingDelegate;
using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::TempDir;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A sine tone of `seconds` as MP3 at `path`; ffmpeg's complaints, if any.
std::string MakeTone(const std::string& path, int seconds) {
    return run("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
               " -c:a libmp3lame -b:a 64k " + path + " 2>&1");
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

class CastPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        iface_ = env("LUMIVO_LAN_IFACE", "veth0");
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
        cp_ = std::make_unique<PLT_MediaCtrlPoint>();
        delegate_ = std::make_shared<RecordingDelegate>();
        cp_->setDelegate(delegate_);
        ASSERT_EQ(upnp_.AddCtrlPoint(cp_.get()), NPT_SUCCESS);
        ASSERT_EQ(upnp_.start(), NPT_SUCCESS);
        cp_->Discover();
    }
    void TearDown() override {
        cp_->close();
        upnp_.removeCtrlPoint(cp_.get());
        upnp_.stop();
        cp_.reset();
    }

    // The position of the renderer named `name` in the listed renderers.
    int RendererIndex(const std::string& name) {
        lv::Array list = cp_->getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["name"].asString() == name) return static_cast<int>(i);
        return -1;
    }
    int ServerIndex(const std::string& name) {
        lv::Array list = cp_->getMediaServerList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["name"].asString() == name) return static_cast<int>(i);
        return -1;
    }
    // Calls `ask` (which answers whether it is done) until it is, pausing
    // between calls; at most `seconds` in all.
    static bool PollUntil(const std::function<bool()>& ask, double seconds, double pause = 0.25) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!ask()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            WaitFor([] { return false; }, pause);
        }
        return true;
    }
    // Searches again now and then until `done`.
    bool Discovered(const std::function<bool()>& done, double seconds) {
        for (double waited = 0; waited < seconds; waited += 3) {
            if (WaitFor(done, 3)) return true;
            cp_->DiscoverOnce();
        }
        return done();
    }
    std::unique_ptr<Peer> StartRenderer(const std::string& name, const std::string& uuid, int port,
                                        const std::string& log) {
        return std::make_unique<Peer>(
            std::vector<std::string>{"gmediarender", "-f", name, "-u", uuid, "-I", iface_, "-p", std::to_string(port),
                                     "--gstout-audiopipe", "fakesink sync=true", "--gstout-videopipe",
                                     "fakesink sync=true"},
            log);
    }
    // Serves the files of `dir` the way the application's own server does
    // (byte ranges included, which players ask for).
    class Origin {
    public:
        explicit Origin(const std::string& dir) : files_("/", dir.c_str()) {
            server_.AddRequestHandler("/",
                                      [this](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx,
                                             NPT_HttpResponse& resp) { return files_.ProcessFileRequest(req, ctx, resp); },
                                      true);
            started_ = NPT_SUCCEEDED(server_.Start());
        }
        ~Origin() { server_.Stop(); }
        bool started() const { return started_; }
        std::string Url(const std::string& addr, const char* file) {
            return files_.BuildResourceUri(NPT_HttpUrl("127.0.0.1", server_.GetPort(), "/"), addr.c_str(), file).std();
        }

    private:
        PLT_FileMediaServerDelegate files_;
        PLT_HttpServer server_{NPT_IpAddress::Any, 0};
        bool started_ = false;
    };
    // A pushable item for a file of the origin.
    static std::unique_ptr<PLT_MediaItem> Pushable(const std::string& url) {
        auto item = std::make_unique<PLT_MediaItem>();
        item->m_ObjectID = "push";
        item->m_ParentID = "0";
        item->m_Title = "Tone";
        item->m_ObjectClass = "object.item.audioItem.musicTrack";
        PLT_MediaItemResource res;
        res.m_Uri = url;
        res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
        item->m_Resources.push_back(res);
        item->m_Didl = PLT_Didl::BuildDidl(*item);
        return item;
    }

    std::string iface_, addr_;
    PLT_UPnPObject upnp_;
    std::unique_ptr<PLT_MediaCtrlPoint> cp_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(CastPeer, DrivesGmediarender) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/www");
    ASSERT_EQ(MakeTone(dir.path() + "/www/tone.mp3", 12), "");
    Origin origin(dir.path() + "/www");
    ASSERT_TRUE(origin.started());
    const std::string url = origin.Url(addr_, "tone.mp3");
    const std::string uuid = "5f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e";
    auto renderer = StartRenderer("Cast Peer", uuid, 49494, dir.path() + "/gmediarender.log");
    // A second one only for the refusal below: a gmediarender that failed
    // to play while subscribed to can abort at its next state change.
    auto refuser = StartRenderer("Cast Refuser", "6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e", 49495,
                                 dir.path() + "/refuser.log");
    ASSERT_TRUE(kittest::rendererReady(*renderer, dir.path() + "/gmediarender.log"));
    ASSERT_TRUE(kittest::rendererReady(*refuser, dir.path() + "/refuser.log"));
    ASSERT_TRUE(Discovered([&] { return RendererIndex("Cast Peer") >= 0 && RendererIndex("Cast Refuser") >= 0; }, 30))
        << ReadFile(dir.path() + "/gmediarender.log");

    lv::Dictionary info = cp_->getMediaRenderList().at(RendererIndex("Cast Peer")).asDictionary();
    EXPECT_EQ(info.stringForKey("uuid"), uuid);
    EXPECT_EQ(info.stringForKey("host"), addr_);
    // gmediarender describes one icon, served from its own address.
    EXPECT_EQ(info.stringForKey("icon").rfind("http://" + addr_ + ":49494/", 0), 0u) << info.stringForKey("icon");

    cp_->HandleCmd_setmr(RendererIndex("Cast Refuser"));
    ASSERT_TRUE(cp_->hasMediaRenderer());
    // Nothing to play yet: gmediarender answers with a UPnP fault, which
    // reaches the delegate as a failure code.
    cp_->HandleCmd_play();
    std::string refused;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& call : delegate_->take())
            if (call.rfind("play ", 0) == 0) refused = call;
        return !refused.empty();
    }, 10));
    EXPECT_EQ(refused.rfind("play -", 0), 0u) << refused;
    refuser.reset();
    WaitFor([&] { return RendererIndex("Cast Refuser") < 0; }, 15);  // its bye-bye
    cp_->HandleCmd_setmr(RendererIndex("Cast Peer"));
    ASSERT_TRUE(cp_->hasMediaRenderer());
    auto item = Pushable(url);
    EXPECT_STREQ(cp_->HandleCmd_open(item.get()), "OK");
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("seturi 0"); }, 10));
    cp_->HandleCmd_play();
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("play 0") && delegate_->has("state 3"); }, 15))
        << ReadFile(dir.path() + "/gmediarender.log");
    EXPECT_EQ(cp_->lastTransportState(), 3);

    cp_->HandleCmd_seek("seek 00:00:02");
    // The position follows the seek. It is asked while playing: with the
    // libav decoders installed gmediarender drops a seek made while paused.
    std::int64_t position = -1;
    delegate_->take();
    // A renderer settles after a seek in its own time (more so on a slow
    // machine, or with other decoders): ask now and then, a pause between
    // asks, for some seconds in all.
    auto atTwo = [&] { return position >= 1900 && position < 4000; };
    PollUntil([&] {
        cp_->HandleCmd_get_position();
        WaitFor([&] {
            for (const std::string& call : delegate_->take())
                if (call.rfind("position ", 0) == 0) {
                    position = std::stoll(call.substr(9));
                    return true;
                }
            return false;
        }, 2);
        return atTwo();
    }, 15);
    EXPECT_GE(position, 1900);
    EXPECT_LT(position, 4000);

    // gmediarender can miss a pause that comes while its pipeline still
    // starts up; ask again, and ask for the state, before giving up.
    for (int i = 0; i < 3 && cp_->lastTransportState() != 4; ++i) {
        cp_->HandleCmd_pause();
        if (WaitFor([&] { return cp_->lastTransportState() == 4; }, 4)) break;
        cp_->HandleCmd_get_state();
        WaitFor([&] { return cp_->lastTransportState() == 4; }, 2);
    }
    ASSERT_EQ(cp_->lastTransportState(), 4) << ReadFile(dir.path() + "/gmediarender.log");
    // The cache changes on the kit thread; the delegate hears of it when the main loop runs next.
    EXPECT_TRUE(WaitFor([&] { return delegate_->has("state 4"); }, 5));

    cp_->HandleCmd_set_volume(35);
    WaitFor([&] { return cp_->currentVolume() == 35; }, 5);  // the Volume event, when it comes
    cp_->HandleCmd_get_volume();
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("volume 35"); }, 10));

    // On a busy machine a paused gmediarender can take seconds to answer,
    // and this query waits in the device's lane behind the volume ones: ask
    // again before giving up.
    for (int i = 0; i < 3 && cp_->currentTransportActions() == 0; ++i) {
        cp_->HandleCmd_get_state();
        WaitFor([&] { return cp_->currentTransportActions() != 0; }, 8);
    }
    ASSERT_NE(cp_->currentTransportActions(), 0u) << ReadFile(dir.path() + "/gmediarender.log");
    EXPECT_TRUE(cp_->currentTransportActions() & 1u) << cp_->currentTransportActions();

    cp_->HandleCmd_stop();
    ASSERT_TRUE(WaitFor([&] { return cp_->lastTransportState() == 2; }, 10));

    // Once the renderer's sink list is known, the push picks the first
    // resource it accepts, not simply the first one.
    NPT_String sinks;
    ASSERT_TRUE(WaitFor([&] { return NPT_SUCCEEDED(cp_->getController()->GetProtocolInfoSink(uuid.c_str(), sinks)); }, 10));
    auto two = Pushable(url);
    two->m_Resources.insert(two->m_Resources.begin(), two->m_Resources.front());
    two->m_Resources.front().m_Uri = url + ".unplayable";
    two->m_Resources.front().m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:application/x-unplayable:*");
    delegate_->take();
    EXPECT_STREQ(cp_->HandleCmd_open(two.get()), "OK");
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("seturi 0"); }, 10));
    cp_->HandleCmd_get_mediainfo();
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("mediainfo " + url); }, 10));
}

TEST_F(CastPeer, SwitchingBackRestoresTheCachedState) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/www");
    ASSERT_EQ(MakeTone(dir.path() + "/www/tone.mp3", 20), "");
    Origin origin(dir.path() + "/www");
    ASSERT_TRUE(origin.started());
    auto a = StartRenderer("Renderer A", "0a0a0a0a-1111-4222-8333-444444444444", 49494, dir.path() + "/a.log");
    auto b = StartRenderer("Renderer B", "0b0b0b0b-1111-4222-8333-444444444444", 49520, dir.path() + "/b.log");
    ASSERT_TRUE(kittest::rendererReady(*a, dir.path() + "/a.log"));
    ASSERT_TRUE(kittest::rendererReady(*b, dir.path() + "/b.log"));
    ASSERT_TRUE(Discovered([&] { return RendererIndex("Renderer A") >= 0 && RendererIndex("Renderer B") >= 0; }, 30))
        << ReadFile(dir.path() + "/a.log") << ReadFile(dir.path() + "/b.log");

    cp_->HandleCmd_setmr(RendererIndex("Renderer A"));
    auto item = Pushable(origin.Url(addr_, "tone.mp3"));
    ASSERT_STREQ(cp_->HandleCmd_open(item.get()), "OK");
    ASSERT_TRUE(WaitFor([&] { return delegate_->has("seturi 0"); }, 10));
    cp_->HandleCmd_play();
    ASSERT_TRUE(WaitFor([&] { return cp_->lastTransportState() == 3; }, 15));

    cp_->HandleCmd_setmr(RendererIndex("Renderer B"));
    EXPECT_NE(cp_->lastTransportState(), 3);  // B plays nothing
    // A's events keep arriving while B is selected; they must not leak into B's state.
    WaitFor([] { return false; }, 1);
    EXPECT_NE(cp_->lastTransportState(), 3);

    cp_->HandleCmd_setmr(RendererIndex("Renderer A"));
    EXPECT_EQ(cp_->lastTransportState(), 3);  // at once, from A's record

    // A renderer that leaves (bye-bye) while commands to it are under way is
    // dropped from the list and from the selection; what is sent next goes nowhere.
    cp_->HandleCmd_get_position();
    cp_->HandleCmd_get_volume();
    cp_->HandleCmd_stop();
    a.reset();
    ASSERT_TRUE(WaitFor([&] { return RendererIndex("Renderer A") < 0; }, 15));
    EXPECT_FALSE(cp_->hasMediaRenderer());
    EXPECT_GE(RendererIndex("Renderer B"), 0);
    EXPECT_STREQ(cp_->HandleCmd_open(item.get()), "No Render Device Found!\n");
}

TEST_F(CastPeer, BrowsesMinidlna) {
    TempDir dir;
    const std::string media = dir.path() + "/media";
    std::filesystem::create_directories(media + "/Älbum 東京");  // titles are UTF-8 on the wire
    std::filesystem::create_directories(dir.path() + "/db");
    ASSERT_EQ(MakeTone(dir.path() + "/tone.mp3", 3), "");
    for (int i = 1; i <= 75; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "/Älbum 東京/track%02d.mp3", i);
        std::filesystem::copy_file(dir.path() + "/tone.mp3", media + name);
    }
    ASSERT_EQ(run("ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10:duration=2 -c:v libx264 "
                  "-pix_fmt yuv420p " + media + "/clip.mp4 2>&1"),
              "");
    std::ofstream(dir.path() + "/minidlna.conf")
        << "media_dir=" << media << "\n"
        << "db_dir=" << dir.path() << "/db\n"
        << "log_dir=" << dir.path() << "\n"
        << "port=8200\n"
        << "network_interface=" << iface_ << "\n"
        << "friendly_name=Peer Server\n"
        << "inotify=no\n";
    Peer server({"minidlnad", "-f", dir.path() + "/minidlna.conf", "-d", "-R", "-P", dir.path() + "/minidlna.pid"},
                dir.path() + "/minidlna.log");
    ASSERT_TRUE(Discovered([&] { return ServerIndex("Peer Server") >= 0; }, 30))
        << ReadFile(dir.path() + "/minidlna.log");
    // It announces itself while it still scans; the pages below need every file in.
    ASSERT_TRUE(PollUntil([&] {
        return ReadFile(dir.path() + "/minidlna.log").find("Scanning " + media + " finished") != std::string::npos;
    }, 60, 0.1)) << ReadFile(dir.path() + "/minidlna.log");

    lv::Dictionary info = cp_->getMediaServerList().at(ServerIndex("Peer Server")).asDictionary();
    // minidlna lists 48x48 and 120x120 icons, PNG before JPEG: the first large one wins.
    EXPECT_EQ(info.stringForKey("icon"), "http://" + addr_ + ":8200/icons/lrg.png");
    EXPECT_FALSE(info.stringForKey("uuid").empty());

    cp_->HandleCmd_setms(ServerIndex("Peer Server"));
    lv::BrowseCollection root = cp_->getMediaCollection();
    ASSERT_TRUE(root.contains("64")) << root.description();  // "Browse Folders"
    EXPECT_TRUE(root.objectForKey("64")->asDictionary().boolForKey("IsContainer"));

    cp_->HandleCmd_cd("cd 64");
    std::string album, clip;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& [id, item] : cp_->getMediaCollection()) {
            const lv::Dictionary& d = item.asDictionary();
            if (d.stringForKey("Title") == "Älbum 東京") album = id;
            if (d.stringForKey("Title") == "clip") clip = id;
        }
        return !album.empty() && !clip.empty();
    }, 30)) << ReadFile(dir.path() + "/minidlna.log");
    lv::Dictionary video = cp_->getMediaCollection().objectForKey(clip)->asDictionary();
    EXPECT_EQ(video.integerForKey("Type"), 2);
    EXPECT_EQ(video.stringForKey("resolution"), "320x240");
    EXPECT_EQ(video.integerForKey("duration"), 2);
    EXPECT_EQ(video.integerForKey("size"), static_cast<std::int64_t>(std::filesystem::file_size(media + "/clip.mp4")));
    EXPECT_NE(video.stringForKey("url").find("http://" + addr_ + ":8200/"), std::string::npos);
    // Found in the last result: that very object, not a copy fetched again.
    NPT_String clipId(clip.c_str());
    PLT_MediaObject* inResult = cp_->getMediaInfoFromCurrentCollection(&clipId);
    ASSERT_NE(inResult, nullptr);
    EXPECT_EQ(inResult->m_ObjectID, clip);
    EXPECT_EQ(cp_->getMediaInfo(clip), inResult);

    cp_->HandleCmd_cd("cd " + album);
    std::optional<lv::BrowseCollection> page = cp_->getMediaCollectionFrom(0, 30);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->count(), 30u);
    std::optional<lv::BrowseCollection> last = cp_->getMediaCollectionFrom(60, 30);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count(), 15u);
    lv::BrowseCollection all = cp_->getMediaCollection();
    ASSERT_EQ(all.count(), 75u);
    const lv::Dictionary& track = all.objectForKey(all.allKeys().front())->asDictionary();
    EXPECT_EQ(track.integerForKey("Type"), 3);
    EXPECT_EQ(track.integerForKey("duration"), 3);
    EXPECT_GT(track.integerForKey("size"), 0);

    // An id not in the last result is looked up with a metadata browse.
    PLT_MediaObject* object = cp_->getMediaInfo(clip);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Title, "clip");
    EXPECT_EQ(cp_->getCurrentMediaCollection().count(), 1u);

    cp_->HandleCmd_cdup();
    cp_->HandleCmd_cdup();
    EXPECT_EQ(cp_->getController()->GetDirStack(), std::vector<std::string>{"0"});

    std::string log = ReadFile(dir.path() + "/minidlna.log");
    EXPECT_NE(log.find("SoapMethod: IsAuthorized"), std::string::npos);
    EXPECT_NE(log.find("SoapMethod: IsValidated"), std::string::npos);
    // The whole folder came in requests of 30 objects.
    for (const char* start : {"0", "30", "60"})
        EXPECT_NE(log.find("ObjectID: " + album + "\n * Count: 30\n * StartingIndex: " + start), std::string::npos)
            << start;
    EXPECT_EQ(log.find("ObjectID: " + album + "\n * Count: 75"), std::string::npos);
}

} // namespace
