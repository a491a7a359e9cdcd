// The HLS stream task against an origin on the loopback interface: reading a
// stream by offset, live appends, the cache-full pause, retries, seeks, the
// read waits (on an injected sleep) and the grace period (manual clock).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

#include "platform/kit/NPT_Results.h"
#include "platform/net/URL.h"
#include "server/NPT_HLSInputStream.h"
#include "tests/server/HlsTestSupport.h"

using namespace lv;
using namespace hlstest;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

Data sized(int i, int size) {
    Data d;
    int seed = (i * 7919) % 251;
    for (int k = 0; k < size; ++k) d.push_back(static_cast<std::uint8_t>((seed + k) % 251));
    return d;
}

class HLSStreamTaskTest : public HlsWorld {
protected:
    void SetUp() override {
        HlsWorld::SetUp();
        auto& task = LVHLSStreamTask::sharedInstance();
        sleptSeconds = 0;
        task.setSleep([this](Duration d) {
            sleptSeconds = sleptSeconds + std::chrono::duration<double>(d).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        task.setFreeSpaceProvider([] { return std::int64_t(10) * 1024 * 1024 * 1024; });
    }
    // A stream mode over `path` of the origin.
    LVHLSManager& stream(const std::string& path) {
        auto& m = LVHLSManager::sharedInstance();
        m.resetManager(true);
        m.setMediaUrl(url(path));
        auto model = parse(get(url(path)), url(path));
        EXPECT_TRUE(m.downloadAsStream(model));
        return m;
    }
    // A stream mode over `path`, downloaded whole, whose reports that no
    // stream reads it any more are counted in `stops`.
    LVHLSStreamTask& finishedStream(const std::string& path) {
        auto& task = LVHLSStreamTask::sharedInstance();
        stream(path);
        EXPECT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Finished; }));
        stops = std::make_shared<int>(0);
        task.segmentFailedBlock = [n = stops](LVHLSStreamTask* t, const std::optional<Error>& e) {
            if (!t && !e) ++*n;
        };
        return task;
    }
    std::shared_ptr<int> stops;
    static bool waitFor(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            RunLoop::main().dispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::atomic<double> sleptSeconds{0};
};

HLSSegmentList records(const std::vector<std::string>& urls) {
    HLSSegmentList list;
    for (const auto& u : urls) {
        auto r = std::make_shared<HLSSegmentRecord>();
        r->url = u;
        r->duration = 2;
        list.push_back(r);
    }
    return list;
}

TEST_F(HLSStreamTaskTest, AWholeStreamReadByOffsetIsTheSegmentsBackToBack) {
    ASSERT_TRUE(sh("ffmpeg -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 8 "
                   "-c:v libx264 -preset ultrafast -g 20 -c:a aac -f hls -hls_time 2 -hls_playlist_type vod "
                   "-hls_segment_filename " + originDir() + "/vod_%03d.ts " + originDir() + "/vod.m3u8"));
    auto& m = stream("/vod.m3u8");
    auto& task = LVHLSStreamTask::sharedInstance();
    std::string want;
    for (const auto& s : m.segments()) want += slurp(originDir() + "/" + URL::withString(s->url)->lastPathComponent());
    ASSERT_GT(m.segments().size(), 2u);
    std::string got;
    std::int64_t offset = 0;
    for (;;) {
        auto d = task.readDataFromOffset(offset, 7000);
        ASSERT_TRUE(d) << "at " << offset;
        if (d->empty()) break;
        got.append(d->begin(), d->end());
        offset += static_cast<std::int64_t>(d->size());
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Reading on after the end of a video-on-demand stream gives an empty result.
    auto end = task.readDataWithLength(100);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->empty());
    // Back to an earlier offset, served from the cache; the files are the relay's own.
    auto again = task.readDataFromOffset(100, 50);
    ASSERT_TRUE(again);
    EXPECT_EQ(std::string(again->begin(), again->end()), want.substr(100, 50));
    for (const auto& s : task.taskSegments()) {
        EXPECT_EQ(s->fileName.rfind("hls_" + m.sessionID() + "_", 0), 0u) << s->fileName;
        EXPECT_TRUE(s->downloaded);
    }
    EXPECT_EQ(task.taskState(), HLSStreamTaskState::Finished);
    auto log = requestLog();
    auto seg = requestsFor(log, "/vod_000.ts");
    ASSERT_FALSE(seg.empty());
    EXPECT_EQ(seg[0]["headers"]["Referer"].asString(), url("/vod.m3u8"));
    EXPECT_EQ(seg[0]["headers"]["X-Playback-Session-Id"].asString(), m.sessionID());
    EXPECT_EQ(seg[0]["headers"]["User-Agent"].asString(), "LumivoTest/1.0 (WebView)");
}

TEST_F(HLSStreamTaskTest, LiveAppendsKeepOnlyNewSegments) {
    auto& task = LVHLSStreamTask::sharedInstance();
    int added = 0;
    task.segmentsAddedBlock = [&](LVHLSStreamTask*) { ++added; };
    task.appendSegments(records({"http://h/a.ts", "http://h/b.ts"}));
    task.appendSegments(records({"http://h/a.ts", "http://h/b.ts"}));  // ends with the last known: nothing new
    EXPECT_EQ(task.taskSegments().size(), 2u);
    task.appendSegments(records({"http://h/b.ts", "http://h/c.ts", "http://h/d.ts"}));
    EXPECT_EQ(task.taskSegments().size(), 4u);
    task.appendSegments(records({"http://h/x.ts", "http://h/y.ts"}));  // the last known is gone: all are new
    auto list = task.taskSegments();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4]->url, "http://h/x.ts");
    task.appendSegments({});
    EXPECT_EQ(task.taskSegments().size(), 6u);
    RunLoop::main().dispatchPending();
    EXPECT_EQ(added, 1);
    // Appending while not waiting for live segments marks nothing downloaded.
    for (const auto& r : task.taskSegments()) EXPECT_FALSE(r->downloaded);
    task.segmentsAddedBlock = nullptr;
}

TEST_F(HLSStreamTaskTest, ShortOfSpaceTheDownloadPausesFiftyOneAheadAndResumesAtTwentyFour) {
    auto& task = LVHLSStreamTask::sharedInstance();
    task.setFreeSpaceProvider([] { return std::int64_t(300) * 1024 * 1024; });
    stream("/sizedlist/80/1000.m3u8");
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Paused; }));
    auto s = task.snapshot();
    EXPECT_EQ(s.currentSegment - s.readingSegment, 51);
    std::size_t fetched = requestsFor(requestLog(), "/sized/1000/51.ts").size();
    EXPECT_EQ(fetched, 0u);
    // Read 27 segments: only the read that crosses into segment 27 leaves 24 ahead.
    std::int64_t offset = 0;
    for (int i = 0; i < 27; ++i) {
        auto d = task.readDataFromOffset(offset, 1000);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->size(), 1000u);
        EXPECT_EQ(*d, sized(i, 1000)) << i;
        offset += 1000;
        EXPECT_EQ(task.taskState(), HLSStreamTaskState::Paused) << i;
    }
    auto d = task.readDataFromOffset(offset, 1);  // crosses into segment 27 at 24 ahead
    ASSERT_TRUE(d);
    ASSERT_TRUE(waitFor([&] { return requestsFor(requestLog(), "/sized/1000/51.ts").size() == 1; }));
    // Segments read more than ten behind are cleaned.
    ASSERT_TRUE(waitFor([&] { return task.snapshot().firstSegment > 0; }));
    EXPECT_FALSE(task.taskSegments()[0]->downloaded);
}

TEST_F(HLSStreamTaskTest, ThreeFailuresThenSuccessAndTheFourthFailureStops) {
    write("ok.ts", std::string(3000, 'k'));
    auto& task = LVHLSStreamTask::sharedInstance();
    std::optional<Error> failed;
    int failedCalls = 0;
    task.segmentFailedBlock = [&](LVHLSStreamTask*, const std::optional<Error>& e) {
        ++failedCalls;
        failed = e;
    };
    write("f3.m3u8", "#EXTM3U\n#EXTINF:2,\n/fail/3/ok.ts\n#EXTINF:2,\n/ok.ts\n#EXT-X-ENDLIST\n");
    stream("/f3.m3u8");
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Finished; }));
    EXPECT_EQ(requestsFor(requestLog(), "/fail/3/ok.ts").size(), 4u);
    EXPECT_TRUE(task.taskSegments()[0]->downloaded);
    EXPECT_EQ(task.taskSegments()[0]->size, 3000);
    auto d = task.readDataFromOffset(0, 3000);
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->begin(), d->end()), std::string(3000, 'k'));

    write("f4.m3u8", "#EXTM3U\n#EXTINF:2,\n/fail/4/ok.ts\n#EXT-X-ENDLIST\n");
    stream("/f4.m3u8");
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Failed; }));
    EXPECT_EQ(requestsFor(requestLog(), "/fail/4/ok.ts").size(), 4u);
    ASSERT_TRUE(waitFor([&] { return failedCalls == 1; }));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(task.taskSegments()[0]->downloaded);  // an error page is no segment
    task.segmentFailedBlock = nullptr;
}

TEST_F(HLSStreamTaskTest, SeeksInsideAndPastTheCache) {
    auto& task = LVHLSStreamTask::sharedInstance();
    task.setFreeSpaceProvider([] { return std::int64_t(300) * 1024 * 1024; });
    stream("/sizedlist/100/500.m3u8");
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Paused; }));
    auto before = task.snapshot();
    // Inside the cache: only the pending seek.
    EXPECT_DOUBLE_EQ(task.seekToPosition(7), 6);
    auto inside = task.snapshot();
    EXPECT_EQ(inside.sessionSegment, 3);
    EXPECT_EQ(inside.currentSegment, before.currentSegment);
    task.cancelTask();  // refused while a seek is pending
    EXPECT_EQ(task.snapshot().sessionSegment, 3);
    // The first segment is a seek too.
    EXPECT_DOUBLE_EQ(task.seekToPosition(0), 0);
    EXPECT_EQ(task.snapshot().sessionSegment, 0);
    // Past the cache: the download restarts at the target.
    EXPECT_DOUBLE_EQ(task.seekToPosition(161), 160);
    auto past = task.snapshot();
    EXPECT_EQ(past.sessionSegment, 80);
    EXPECT_EQ(past.firstSegment, 80);
    EXPECT_EQ(task.taskState(), HLSStreamTaskState::Paused);
    // The next stream starts at the target: its byte 0 is segment 80's first byte.
    task.startTask();
    auto d = task.readDataFromOffset(0, 500);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, sized(80, 500));
    EXPECT_DOUBLE_EQ(task.seekToPosition(10000), 200);  // past the end: the total
}

TEST_F(HLSStreamTaskTest, ALiveReadWaitsOutItsPolls) {
    auto& m = LVHLSManager::sharedInstance();
    auto& task = LVHLSStreamTask::sharedInstance();
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/sized/100/0.ts\n";
    write("onelive.m3u8", list);
    set("live_fail=0&live_start=1");
    m.setMediaUrl(url("/live/onelive.m3u8"));
    m.setMediaRefererUrl("http://page.example/");
    ASSERT_TRUE(m.downloadLive(M3U8PlaylistModel{}));
    ASSERT_TRUE(runMain([&] { return task.taskSegments().size() == 1; }));
    task.startTask();
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::WaitingLive; }));
    auto first = task.readDataFromOffset(0, 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, sized(0, 100));
    sleptSeconds = 0;
    auto more = task.readDataWithLength(100);  // nothing more is listed
    EXPECT_FALSE(more);
    EXPECT_GE(sleptSeconds.load(), 60.0);
    EXPECT_LT(sleptSeconds.load(), 62.0);
    m.resetManager(true);
}

TEST_F(HLSStreamTaskTest, ReadsNearTheDownloadFrontArePacedAtThePlaybackRate) {
    // Segment 0 (2 s, 1,000 bytes) lands; segment 1 never answers, so the
    // reader stays on the segment right before the one downloading.
    write("paced.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/sized/1000/0.ts\n#EXTINF:2.0,\n"
                        "/hang/1.ts\n#EXT-X-ENDLIST\n");
    auto& m = stream("/paced.m3u8");
    auto& task = LVHLSStreamTask::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        auto list = task.taskSegments();
        return list.size() == 2 && list[0]->downloaded && task.snapshot().currentSegment == 1;
    }));
    sleptSeconds = 0;
    auto first = task.readDataFromOffset(0, 100);  // leaves at once, and owes 2 x 2 s x 100/1000
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, sized(0, 100));
    EXPECT_EQ(sleptSeconds.load(), 0.0);
    auto second = task.readDataFromOffset(100, 100);  // waits out the first one's share
    ASSERT_TRUE(second);
    Data whole = sized(0, 200);
    EXPECT_EQ(*second, Data(whole.begin() + 100, whole.end()));
    EXPECT_GT(sleptSeconds.load(), 0.2);
    EXPECT_LE(sleptSeconds.load(), 0.4);
    m.resetManager(true);
}

TEST_F(HLSStreamTaskTest, AServerReadNearTheFrontTakesOneSmallBlockAndItsPaceEndsWhenTheDownloadMovesOn) {
    // Segment 0 (300,000 bytes) lands; segments 1 to 3 wait for the gate and
    // segment 4 never answers, so the list is never downloaded whole. The
    // segments last 1,000 s each: a pacing share waited out in full would
    // outlast the test.
    set("gate=0");
    write("gated.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1000\n#EXTINF:1000.0,\n/sized/300000/0.ts\n"
                        "#EXTINF:1000.0,\n/gate/1000/1.ts\n#EXTINF:1000.0,\n/gate/1000/2.ts\n"
                        "#EXTINF:1000.0,\n/gate/1000/3.ts\n#EXTINF:1000.0,\n/hang/4.ts\n#EXT-X-ENDLIST\n");
    auto& task = LVHLSStreamTask::sharedInstance();
    task.setSleep({});  // the real, signalled waits
    auto& m = stream("/gated.m3u8");
    ASSERT_TRUE(waitFor([&] {
        auto list = task.taskSegments();
        return list.size() == 5 && list[0]->downloaded && task.snapshot().currentSegment == 1;
    }));
    // The server asks for 256 KiB; next to the segment downloading, the read
    // owes pacing, so it takes one 64 KiB block (and owes 2 x 1000 s x
    // 65,536/300,000), not all that is there.
    std::vector<std::uint8_t> buffer(256 * 1024);
    auto first = task.readFromOffset(0, buffer.data(), buffer.size());
    ASSERT_TRUE(first);
    ASSERT_EQ(*first, 65536u);
    Data segment0 = sized(0, 300000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 65536, segment0.begin()));
    // The next read starts near the front (a small block again) and waits;
    // segments 1 to 3 land, the download is 4 segments past the reader,
    // which is no longer near the front, so the wait ends (at 3 past it at the
    // latest). The gate opens only once the read has taken its place (it
    // starts at 100,000, where the reader was not), so that it starts while
    // still near the front however late its thread runs.
    auto second = std::async(std::launch::async, [&] { return task.readFromOffset(100000, buffer.data(), buffer.size()); });
    bool placed = waitFor([&] { return task.snapshot().offsetInReadingSegment == 100000; });
    set("gate=1");
    bool ready = placed && waitFor([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    if (!ready) m.resetManager(true);  // ends the wait
    ASSERT_TRUE(placed);
    ASSERT_TRUE(ready);
    auto got = second.get();
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, 65536u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 65536, segment0.begin() + 100000));
    // Far from the front, a read takes all that is there, up to the 256 KiB.
    ASSERT_TRUE(waitFor([&] { return task.taskSegments()[3]->downloaded.load(); }));
    got = task.readFromOffset(131072, buffer.data(), buffer.size());
    ASSERT_TRUE(got);
    ASSERT_EQ(*got, std::size_t(300000 - 131072 + 3 * 1000));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + (300000 - 131072), segment0.begin() + 131072));
    EXPECT_TRUE(std::equal(buffer.begin() + (300000 - 131072), buffer.begin() + (300000 - 131072) + 1000, sized(1, 1000).begin()));
    m.resetManager(true);
}

TEST_F(HLSStreamTaskTest, TheGracePeriodKeepsATaskPickedAgainInTime) {
    auto& m = LVHLSManager::sharedInstance();
    auto& task = finishedStream("/sizedlist/3/100.m3u8");
    int& stopped = *stops;
    // Stream mode: 5 s.
    task.AddReference();
    task.Release();
    RunLoop::main().advance(seconds(4.9));
    task.AddReference();  // a new stream in time
    RunLoop::main().advance(seconds(1));
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(task.snapshot().hasSession);
    task.Release();
    RunLoop::main().advance(seconds(4.9));
    EXPECT_EQ(stopped, 0);
    RunLoop::main().advance(seconds(0.2));
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(task.snapshot().hasSession);
    EXPECT_TRUE(task.taskSegments()[0]->downloaded);  // the cached segments stay
    // Live: 10 s.
    m.setMediaRefererUrl("http://page.example/");
    set("live_fail=0&live_start=1");
    write("gl.m3u8", "#EXTM3U\n#EXTINF:2.0,\n/sized/100/0.ts\n");
    m.setMediaUrl(url("/live/gl.m3u8"));
    ASSERT_TRUE(m.downloadLive(M3U8PlaylistModel{}));
    task.AddReference();
    task.Release();
    RunLoop::main().advance(seconds(9.9));
    EXPECT_EQ(stopped, 1);
    RunLoop::main().advance(seconds(0.2));
    EXPECT_EQ(stopped, 2);
    task.segmentFailedBlock = nullptr;
    m.resetManager(true);
}

TEST_F(HLSStreamTaskTest, AStreamSendsItsBodyFromTheSegmentFilesToTheEnd) {
    // A body without a length, sent onto the socket from the segment files
    // as reads would give it, from an offset inside the first segment to the
    // end of the stream, across every segment's end.
    stream("/sizedlist/12/50000.m3u8");
    auto& task = LVHLSStreamTask::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return task.snapshot().currentSegment >= 1; }));  // offset 1000 is known
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    NPT_HLSInputStream s;
    EXPECT_TRUE(s.CanSendTo());
    ASSERT_EQ(s.Seek(1000), NPT_SUCCESS);
    NPT_LargeSize sent = 0;
    NPT_Result result = NPT_FAILURE;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = s.SendTo(pair[0], std::numeric_limits<NPT_LargeSize>::max(), sent);
        ::shutdown(pair[0], SHUT_WR);
        done = true;
    });
    std::string got;
    std::thread receiver([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(60)));
    sender.join();
    receiver.join();
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(result, NPT_SUCCESS);
    EXPECT_EQ(sent, 599000u);
    std::string want;
    for (int i = 0; i < 12; ++i) {
        Data d = sized(i, 50000);
        want.append(d.begin(), d.end());
    }
    EXPECT_EQ(got.size(), 599000u);
    EXPECT_TRUE(got == want.substr(1000));
    NPT_Position at = 0;
    EXPECT_EQ(s.Tell(at), NPT_SUCCESS);
    EXPECT_EQ(at, 600000u);
}

TEST_F(HLSStreamTaskTest, ABodyReadToTheEndOfTheStreamIsNoTvLeaving) {
    auto& task = finishedStream("/sizedlist/3/100.m3u8");
    int& stopped = *stops;
    // A TV takes in the whole short stream and plays it from its buffers
    // after the body ended: the relay is not stopped under it.
    task.AddReference();
    std::int64_t offset = 0;
    for (;;) {
        auto d = task.readDataFromOffset(offset, 64);
        ASSERT_TRUE(d) << "at " << offset;
        if (d->empty()) break;
        offset += static_cast<std::int64_t>(d->size());
    }
    EXPECT_EQ(offset, 300);
    task.Release();
    RunLoop::main().advance(seconds(5.5));
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(task.snapshot().hasSession);
    // A body left before the end still ends the relay once its grace is over.
    task.AddReference();
    auto part = task.readDataFromOffset(0, 50);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), 50u);
    task.Release();
    RunLoop::main().advance(seconds(5.5));
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(task.snapshot().hasSession);
    task.segmentFailedBlock = nullptr;
}

} // namespace
