// Both relays end to end in the test LAN: curl and ffprobe read "$/url" and
// "$/hls" resources of our media server, which fetches them from an origin.
#include <gtest/gtest.h>

#include <future>

#include "platform/foundation/RunLoop.h"
#include "platform/net/M3U8Parser.h"
#include "platform/net/URL.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"
#include "tests/platform/net/TestOrigin.h"
#include "tests/server/ServingWorld.h"

using namespace lv;
using namespace std::chrono_literals;
using servertest::ServingWorld;

namespace {

// A shell command run while the main loop (the relays' callbacks) runs here.
std::string runPumping(const std::string& command) {
    // The command blocks a thread of its own while this thread keeps running the main loop. Run
    // here directly, it would hold up the relay callbacks that curl is waiting for, and neither
    // side could go on.
    auto fut = std::async(std::launch::async, [command] { return kittest::run(command); });
    RunLoop::main().runUntil([&] { return fut.wait_for(0ms) == std::future_status::ready; }, std::chrono::seconds(120));
    return fut.get();
}

// Reading standard input keeps the file name out of the output, so equal bytes give equal strings,
// and a mismatch prints two short digests instead of whole media files.
std::string sha(const std::string& file) { return kittest::run("sha256sum < '" + file + "' | cut -c1-64"); }

class RelayServing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        world = &ServingWorld::get();
        dir = world->world.base + "/relay-origin";
        std::filesystem::create_directories(dir);
        // Made by the first test and shared with the later ones through the static pointer.
        if (!origin) origin = new nettest::TestOrigin(dir);
        ASSERT_GT(origin->port(), 0);
    }
    void TearDown() override {
        // These are process-wide instances, dropped so that the next test starts without this
        // one's tasks. gtest calls TearDown after a failed ASSERT too, so a test that stops early
        // also gets here.
        LVProxyManager::removeInstance();
        LVHLSManager::removeInstance();
        LVHLSStreamTask::removeInstance();
    }
    // Returns the status code as text; the body goes to `out` and the headers to `out`.h, both
    // replaced by the next request with the same `out`. The single quotes keep the shell from
    // expanding the $ in the paths, and -g keeps curl from reading brackets as patterns.
    std::string curl(const std::string& path, const std::string& args, const std::string& out) {
        return runPumping("curl -s -g -o '" + out + "' -D '" + out + ".h' -w '%{http_code}' " + args + " '" +
                          world->base() + path + "'");
    }
    ServingWorld* world = nullptr;
    std::string dir;
    static nettest::TestOrigin* origin;
};

nettest::TestOrigin* RelayServing::origin = nullptr;

TEST_F(RelayServing, UrlResourcesComeThroughTheProgressiveRelay) {
    std::string clip = dir + "/clip.mp4";
    std::filesystem::copy_file(world->docs + "/Movies/clip.mp4", clip, std::filesystem::copy_options::overwrite_existing);
    auto& m = LVProxyManager::sharedInstance();
    m.resetManager();
    m.initWithUrl(origin->url("/file/clip.mp4"));
    m.setInitialRequestHeader("Referer", "http://page.example/");
    m.createTaskWithOffset(0)->startTask();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m.fileLength() > 0; }, 20s));
    std::string out = world->world.base + "/url-body";
    EXPECT_EQ(curl("/$/url/clip.mp4", "", out), "200");
    EXPECT_EQ(sha(out), sha(clip));
    EXPECT_NE(kittest::slurp(out + ".h").find("Content-Length: " + std::to_string(std::filesystem::file_size(clip))),
              std::string::npos);
    // Both ends of the range count: 1000-1999 is 1000 bytes, hence substr(1000, 1000).
    EXPECT_EQ(curl("/$/url/clip.mp4", "-r 1000-1999", out), "206");
    std::string all = kittest::slurp(clip);
    EXPECT_EQ(kittest::slurp(out), all.substr(1000, 1000));
    std::string probe = runPumping("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + world->base() +
                                   "/$/url/clip.mp4'");
    EXPECT_NE(probe.find("mp4"), std::string::npos) << probe;
}

TEST_F(RelayServing, HlsResourcesInStreamAndFileMode) {
    // At 10 frames a second, -g 20 puts a key frame every 2 s, which is where hls_time 2 can cut,
    // so the 6 s give several segments to join.
    ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine -t 6 "
                           "-c:v libx264 -preset ultrafast -g 20 -c:a aac -f hls -hls_time 2 -hls_playlist_type vod "
                           "-hls_segment_filename '" + dir + "/seg_%03d.ts' '" + dir + "/list.m3u8'").c_str()), 0);
    std::string playlist = origin->url("/file/list.m3u8");
    auto model = std::get<M3U8PlaylistModel>(M3U8Parser::parse(kittest::slurp(dir + "/list.m3u8"), playlist));
    std::string want;
    // The last path component leads from a segment's URI back to its file in `dir`. Joined in
    // playlist order, the segments are the one body that both modes have to deliver.
    for (const auto& s : model.mainMediaPlaylist->segments) want += kittest::slurp(dir + "/" + URL::withString(s.URI)->lastPathComponent());
    std::string wantFile = world->world.base + "/hls-want.ts";
    std::ofstream(wantFile, std::ios::binary) << want;

    auto& m = LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(playlist);
    ASSERT_TRUE(m.downloadAsStream(model));
    std::string out = world->world.base + "/hls-body";
    EXPECT_EQ(curl("/$/hls/stream_1.ts", "", out), "200");
    EXPECT_EQ(sha(out), sha(wantFile));
    // Stream mode starts before any size is measured, so the reply must not announce a length.
    EXPECT_EQ(kittest::slurp(out + ".h").find("Content-Length"), std::string::npos);

    // File mode: a measured length, ranges.
    std::optional<bool> probed;
    // The optional tells "no answer yet" from "answered false", so the wait also ends on a
    // failure, which the ASSERT after it then reports.
    m.getStreamSize(model, nullptr, [&](bool ok) { probed = ok; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return probed.has_value(); }, 30s));
    ASSERT_TRUE(*probed);
    ASSERT_TRUE(m.downloadAsFile(model));
    EXPECT_EQ(curl("/$/hls/stream_2.ts", "", out), "200");
    EXPECT_EQ(sha(out), sha(wantFile));
    EXPECT_NE(kittest::slurp(out + ".h").find("Content-Length: " + std::to_string(want.size())), std::string::npos);
    EXPECT_EQ(curl("/$/hls/stream_3.ts", "-r 5000-5999", out), "206");
    EXPECT_EQ(kittest::slurp(out), want.substr(5000, 1000));
    std::string probe = runPumping("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + world->base() +
                                   "/$/hls/stream_4.ts'");
    EXPECT_NE(probe.find("mpegts"), std::string::npos) << probe;
    m.resetManager(true);
}

} // namespace
