// gmediarender plays web media through both relays of the built-in media
// server: a progressive file pushed as a proxy item ("$/url"), and an HLS
// stream pushed as an HLS item ("$/hls") in stream
// mode, in file mode, and live while the origin appends segments. Driven by
// raw SOAP without a subscription (gmediarender 0.1 aborts in its event
// collector in some runs when a subscriber watches a failed Play); polls
// pause between asks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/net/M3U8Parser.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"
#include "tests/platform/net/TestOrigin.h"
#include "tests/server/ServingWorld.h"

namespace {

using namespace std::chrono_literals;
using servertest::ServingWorld;

// Runs `f` on another thread while the main loop (the relays' callbacks) runs here.
template <class F>
auto pumping(F f) {
    auto fut = std::async(std::launch::async, f);
    lv::RunLoop::main().runUntil([&] { return fut.wait_for(0ms) == std::future_status::ready; }, 60s);
    return fut.get();
}

std::string soap(const std::string& action, const std::string& args) {
    const std::string type = "urn:schemas-upnp-org:service:AVTransport:1";
    std::string file = servertest::World::get().base + "/relay-soap.xml";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                        << action << " xmlns:u=\"" << type << "\"><InstanceID>0</InstanceID>" << args << "</u:"
                        << action << "></s:Body></s:Envelope>";
    std::string command = "curl -s --max-time 10 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" +
                          type + "#" + action + "\"' --data-binary @" + file +
                          " http://192.0.2.10:49495/upnp/control/rendertransport1";
    // gmediarender fetches the medium while it answers: the relays must run meanwhile.
    return pumping([command] { return kittest::run(command); });
}

// Polls `done` every 500 ms (the main loop runs in between) for up to `seconds`.
bool waitFor(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        lv::RunLoop::main().runUntil([] { return false; }, 500ms);
    }
    return done();
}

std::string escaped(const std::string& text) {
    std::string out;
    PLT_Didl::AppendXmlEscape(out, text);
    return out;
}

// The renderer's position in seconds ("RelTime" H:MM:SS), -1 when unknown.
int position() {
    std::string answer = soap("GetPositionInfo", "");
    auto at = answer.find("<RelTime>");
    if (at == std::string::npos) return -1;
    int h = 0, m = 0, s = 0;
    if (std::sscanf(answer.c_str() + at + 9, "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return h * 3600 + m * 60 + s;
}

bool playing() { return soap("GetTransportInfo", "").find(">PLAYING<") != std::string::npos; }

class RelayPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        world_ = &ServingWorld::get();
        dir_ = world_->world.base + "/relay-peer-origin";
        std::filesystem::create_directories(dir_);
        // 16 s of video and audio, as one mp4 file and as 2 s HLS segments.
        servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 16 "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -movflags +faststart '" +
                       dir_ + "/long.mp4'");
        servertest::sh("ffmpeg -y -v error -i '" + dir_ + "/long.mp4' -c copy -f hls -hls_time 2 "
                       "-hls_playlist_type vod -hls_segment_filename '" + dir_ + "/seg_%03d.ts' '" + dir_ +
                       "/list.m3u8'");
        files_ = new nettest::TestOrigin(dir_);
        hls_ = new nettest::TestOrigin(dir_, std::string(LUMIVO_SOURCE_DIR) + "/tests/server/hls_origin.py");
        auto args = kittest::gmediarender("Relay Peer", "6b2d3b4f-8c7e-4f60-9bac-1d2e3f4a5b6d", "veth0");
        args.push_back("-p");
        args.push_back("49495");
        renderer_ = new kittest::Peer(args, world_->world.base + "/gmediarender-relay.log");
    }
    static void TearDownTestSuite() {
        delete renderer_;
        delete files_;
        delete hls_;
    }
    void SetUp() override {
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        ASSERT_GT(files_->port(), 0);
        ASSERT_GT(hls_->port(), 0);
        ASSERT_TRUE(renderer_->started());
        ASSERT_TRUE(kittest::rendererReady(*renderer_, world_->world.base + "/gmediarender-relay.log"));
    }
    void TearDown() override {
        soap("Stop", "");
        lv::LVProxyManager::removeInstance();
        lv::LVHLSManager::removeInstance();
        lv::LVHLSStreamTask::removeInstance();
        lv::RunLoop::main().runUntil([] { return false; }, 300ms);
    }

    // Pushes `object` and plays it; true once the renderer plays, its
    // position has moved past `beyond` seconds, and `served` held at some poll.
    template <class Object>
    bool playsPast(const Object& object, int beyond, int seconds, const std::function<bool()>& served = {}) {
        EXPECT_TRUE(object && !object->m_Resources.empty());
        if (!object || object->m_Resources.empty()) return false;
        std::string answer = soap("SetAVTransportURI", "<CurrentURI>" + escaped(object->m_Resources[0].m_Uri) +
                                                           "</CurrentURI><CurrentURIMetaData>" +
                                                           escaped(object->m_Didl) + "</CurrentURIMetaData>");
        EXPECT_NE(answer.find("SetAVTransportURIResponse"), std::string::npos) << answer;
        answer = soap("Play", "<Speed>1</Speed>");
        EXPECT_NE(answer.find("PlayResponse"), std::string::npos) << answer;
        // `served` is sampled at every poll: windows go 5 s after the renderer's last read.
        bool seen = !served;
        bool played = waitFor([&] {
            seen = seen || served();
            return playing() && position() > beyond;
        }, seconds);
        return played && (seen || served());
    }

    static lv::M3U8PlaylistModel model(const std::string& url) {
        std::string text = pumping([url] { return kittest::run("curl -s '" + url + "'"); });
        return std::get<lv::M3U8PlaylistModel>(lv::M3U8Parser::parse(text, url));
    }

    static ServingWorld* world_;
    static std::string dir_;
    static nettest::TestOrigin* files_;
    static nettest::TestOrigin* hls_;
    static kittest::Peer* renderer_;
};

ServingWorld* RelayPeer::world_ = nullptr;
std::string RelayPeer::dir_;
nettest::TestOrigin* RelayPeer::files_ = nullptr;
nettest::TestOrigin* RelayPeer::hls_ = nullptr;
kittest::Peer* RelayPeer::renderer_ = nullptr;

TEST_F(RelayPeer, PlaysAProgressiveFileThroughTheUrlRelay) {
    const std::string media = files_->url("/file/long.mp4");
    auto& m = lv::LVProxyManager::sharedInstance();
    m.resetManager();
    m.initWithUrl(media);
    m.setInitialRequestHeader("Referer", "http://page.example/");
    m.createTaskWithOffset(0)->startTask();
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return m.fileLength() > 0; }, 20s));
    EXPECT_EQ(m.fileLength(), static_cast<std::int64_t>(std::filesystem::file_size(dir_ + "/long.mp4")));
    lv::Dictionary item;
    item.set("file_name", lv::Value("long.mp4"));
    item.set("title", lv::Value("Relayed clip"));
    item.set("media_url", lv::Value(media));
    auto object = world_->server->GetProxyMediaObject(item);
    ASSERT_TRUE(object && !object->m_Resources.empty());
    EXPECT_NE(object->m_Resources[0].m_Uri.find("/url/long.mp4"), std::string::npos) << object->m_Resources[0].m_Uri;
    // The renderer reads the medium from our server's windows, not from the origin.
    auto read = [&] {
        for (const auto& t : m.tasks())
            if (t->readingOffset() > 0) return true;
        return false;
    };
    EXPECT_TRUE(playsPast(object, 3, 40, read)) << soap("GetTransportInfo", "") << soap("GetPositionInfo", "");
}

TEST_F(RelayPeer, PlaysAnHlsStreamInStreamAndFileMode) {
    const std::string playlist = hls_->url("/list.m3u8");
    auto list = model(playlist);
    auto& m = lv::LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(playlist);
    ASSERT_TRUE(m.downloadAsStream(list));
    lv::Dictionary item;
    item.set("file_name", lv::Value("stream_1.ts"));
    item.set("title", lv::Value("Relayed stream"));
    item.set("media_url", lv::Value(playlist));
    auto object = world_->server->GetHLSMediaObject(item);
    ASSERT_TRUE(object && !object->m_Resources.empty());
    EXPECT_NE(object->m_Resources[0].m_Uri.find("/hls/stream_1.ts"), std::string::npos) << object->m_Resources[0].m_Uri;
    EXPECT_TRUE(playsPast(object, 3, 40)) << "stream mode: " << soap("GetTransportInfo", "") << soap("GetPositionInfo", "");
    soap("Stop", "");
    waitFor([] { return !playing(); }, 10);

    // File mode: the probed length, served with ranges.
    std::optional<bool> probed;
    m.getStreamSize(list, nullptr, [&](bool ok) { probed = ok; });
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return probed.has_value(); }, 30s));
    ASSERT_TRUE(*probed);
    ASSERT_TRUE(m.downloadAsFile(list));
    item.set("file_name", lv::Value("stream_2.ts"));
    object = world_->server->GetHLSMediaObject(item);
    EXPECT_TRUE(playsPast(object, 3, 40)) << "file mode: " << soap("GetTransportInfo", "") << soap("GetPositionInfo", "");
    ASSERT_FALSE(m.tasks().empty());
    EXPECT_GT(m.tasks().front()->cacheLength(), 0);
}

TEST_F(RelayPeer, PlaysALiveStreamWhileTheOriginAppendsSegments) {
    // The live view starts with 2 of the 8 segments and gains one at every reload.
    kittest::run("curl -s '" + hls_->url("/_set?live_start=2") + "'");
    const std::string playlist = hls_->url("/live/list.m3u8");
    auto list = model(playlist);
    ASSERT_TRUE(list.mainMediaPlaylist);
    ASSERT_EQ(list.mainMediaPlaylist->segments.size(), 2u);
    auto& m = lv::LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(playlist);
    m.setMediaRefererUrl("http://page.example/live");
    ASSERT_TRUE(m.downloadLive(list));
    lv::Dictionary item;
    item.set("file_name", lv::Value("stream_3.ts"));
    item.set("title", lv::Value("Live"));
    item.set("media_url", lv::Value(playlist));
    auto object = world_->server->GetHLSMediaObject(item);
    // Past the 4 s the first playlist named: segments appended later were played.
    EXPECT_TRUE(playsPast(object, 6, 60)) << soap("GetTransportInfo", "") << soap("GetPositionInfo", "");
    EXPECT_GT(lv::LVHLSStreamTask::sharedInstance().taskSegments().size(), 2u);
}

} // namespace
