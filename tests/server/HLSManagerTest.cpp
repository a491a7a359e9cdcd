// The HLS manager against an origin on the loopback interface: retrieval,
// live reloads on the main loop's manual clock, and the size probe.
#include <future>
#include <thread>

#include "platform/net/URLError.h"
#include "tests/server/HlsTestSupport.h"

using namespace lv;
using namespace hlstest;

namespace {

// Drives the shared HLS manager through playlist retrieval, live reloading and the stream-size
// probe, and checks the results against the origin's own request log. Each test writes playlists
// or picks origin paths, calls the manager, then turns the main loop until a callback or state
// change arrives. The manager and the stream task are singletons, so state outlives a test body;
// several tests reset the manager before or after a step. Reload timers follow the main loop's
// clock, which tests advance by hand, while network answers and the reload timeout take real time.
class HLSManagerTest : public HlsWorld {
protected:
    struct Retrieved {
        bool done = false;
        std::optional<M3U8PlaylistModel> model;
        std::optional<Error> error;
        bool onMain = false;
    };
    // Turns the asynchronous retrieval into a plain return value: the callback fills r by
    // reference while runMain turns the main loop until done is set. Success shows as a set model,
    // failure as a set error. The path is made absolute with url(), but the referer is passed on
    // as given.
    Retrieved retrieve(const std::string& path, std::optional<std::string> referer = std::nullopt) {
        Retrieved r;
        LVHLSManager::sharedInstance().retrieveM3U8(url(path), referer, [&](const auto& m, const auto& e) {
            r.done = true;
            r.model = m;
            r.error = e;
            r.onMain = RunLoop::main().isCurrentThread();
        });
        runMain([&] { return r.done; });
        return r;
    }
};

// Counts failure reports as well as keeping the last error, so a test can tell no report from
// exactly one.
class Failures : public LVHLSManagerDelegate {
public:
    int calls = 0;
    std::optional<Error> error;
    void HLSManagerFailedWithError(const std::optional<Error>& e) override {
        ++calls;
        error = e;
    }
};

TEST_F(HLSManagerTest, AMasterIsFollowedToItsFirstVariantWithItsOwnUrlAsReferer) {
    write("m1.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=500000\nv1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=900000\nv2.m3u8\n");
    write("v1.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n");
    auto& m = LVHLSManager::sharedInstance();
    Retrieved r = retrieve("/m1.m3u8", "http://page.example/watch");
    ASSERT_TRUE(r.model) << (r.error ? r.error->description : "");
    EXPECT_TRUE(r.onMain);
    ASSERT_TRUE(r.model->mainMediaPlaylist);
    // The playlist names the segment only as a.ts; the model must hold it resolved to a full URL.
    EXPECT_EQ(r.model->mainMediaPlaylist->segments[0].URI, url("/a.ts"));
    // The master's variant list comes along, for the choice of quality.
    ASSERT_TRUE(r.model->masterPlaylist);
    EXPECT_EQ(r.model->masterPlaylist->variants.size(), 2u);
    EXPECT_EQ(r.model->masterPlaylist->variants[1].URI, url("/v2.m3u8"));
    Value log = requestLog();
    auto master = requestsFor(log, "/m1.m3u8");
    auto variant = requestsFor(log, "/v1.m3u8");
    ASSERT_EQ(master.size(), 1u);
    ASSERT_EQ(variant.size(), 1u);
    // The caller's referer goes out with the master request only. The variant request carries the
    // master's URL instead, as if the master had linked to it.
    EXPECT_EQ(master[0]["headers"]["Referer"].asString(), "http://page.example/watch");
    EXPECT_EQ(variant[0]["headers"]["Referer"].asString(), url("/m1.m3u8"));
    for (const auto& req : {master[0], variant[0]}) {
        EXPECT_EQ(req["headers"]["X-Playback-Session-Id"].asString(), m.sessionID());
        EXPECT_EQ(req["headers"]["User-Agent"].asString(), "LumivoTest/1.0 (WebView)");
    }
    EXPECT_EQ(m.sessionID().size(), 36u);
    EXPECT_EQ(m.sessionID().find_first_of("abcdef"), std::string::npos);  // upper case
}

// Covers the ways a retrieval ends without a variant's media list: media lines in the master
// itself, nothing usable, a master that leads only to itself, an HTTP error and a body that is no
// playlist.
TEST_F(HLSManagerTest, MasterWithMediaCompletesAtOnceAndWithNeitherFails) {
    write("both.m3u8",
          "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nnever.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nnever2.m3u8\n"
          "#EXTINF:2,\nb.ts\n");
    Retrieved both = retrieve("/both.m3u8");
    ASSERT_TRUE(both.model);
    EXPECT_EQ(both.model->masterPlaylist->variants.size(), 2u);
    // The list holds a segment of its own, so its variants are kept in the model but not fetched.
    EXPECT_TRUE(requestsFor(requestLog(), "/never.m3u8").empty());

    write("neither.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n");
    write("self.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nself.m3u8\n");
    // An empty playlist and an endless chain of masters must end in the same error, so callers
    // need to handle just one case.
    for (const char* path : {"/neither.m3u8", "/self.m3u8"}) {
        Retrieved r = retrieve(path);
        EXPECT_FALSE(r.model) << path;
        ASSERT_TRUE(r.error) << path;
        EXPECT_EQ(r.error->code, -1);
        EXPECT_EQ(r.error->description, "No playlist in M3U8!");
    }
    // The self-naming master is followed four levels deep, then given up.
    EXPECT_EQ(requestsFor(requestLog(), "/self.m3u8").size(), 5u);

    Retrieved missing = retrieve("/missing.m3u8");  // a 404 page
    ASSERT_TRUE(missing.error);
    // The 404 is reported as a network error before its body counts as a playlist; the HTML page
    // below arrives normally and fails in the parser, hence the different error domain.
    EXPECT_EQ(missing.error->code, URLErrorCode::BadServerResponse);
    write("page.m3u8", "<html>not a playlist</html>");
    Retrieved page = retrieve("/page.m3u8");
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->domain, M3U8ErrorDomain);
}

TEST_F(HLSManagerTest, LiveReloadsFollowTheFirstSegmentsDuration) {
    auto& m = LVHLSManager::sharedInstance();
    // A 6 s segment brings the next reload after 6 s, but a 1.5 s segment after 2 s, so short
    // segments do not shorten the wait to their own length.
    struct Case {
        double duration, wait;
    } cases[] = {{6, 6}, {1.5, 2}};
    for (const auto& c : cases) {
        // Drops the reload timer of the previous case, so that the deadline read below belongs to
        // this one.
        m.resetManager(true);
        auto model = parse("#EXTM3U\n#EXTINF:" + std::to_string(c.duration) + ",\nx.ts\n", url("/l.m3u8"));
        auto before = RunLoop::main().now();
        ASSERT_TRUE(m.loadLiveSegmentsFromM3U8Model(model));
        auto next = RunLoop::main().nextDeadline();
        ASSERT_TRUE(next);
        EXPECT_NEAR(std::chrono::duration<double>(*next - before).count(), c.wait, 0.01);
    }
    m.resetManager(true);
    EXPECT_FALSE(RunLoop::main().nextDeadline());  // a reset stops the chain
}

TEST_F(HLSManagerTest, AReloadTimesOutAfterFiveSeconds) {
    auto& m = LVHLSManager::sharedInstance();
    m.setMediaUrl(url("/hang/live.m3u8"));
    m.setMediaRefererUrl("http://page.example/");
    // Measured on the real clock, because the timeout runs in real time: the main loop's manual
    // clock is not advanced in this test.
    auto start = std::chrono::steady_clock::now();
    // An empty model gives no segments to start from, so the manager goes straight to a reload of
    // the media URL, which this origin path leaves unanswered.
    ASSERT_TRUE(m.downloadLive(M3U8PlaylistModel{}));
    EXPECT_EQ(m.currentState(), HLSManagerState::Reloading);
    ASSERT_TRUE(runMain([&] { return m.failedRetryTimes() == 1; }, 15s));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 4.5);
    EXPECT_LT(elapsed, 10);
    m.resetManager(true);
}

TEST_F(HLSManagerTest, LiveModeEndsAtTheFourthFailedReloadInARow) {
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 20; ++i) list += "#EXTINF:2.0,\nlv" + std::to_string(i) + ".ts\n";
    write("reload.m3u8", list);
    set("live_fail=0&live_start=2");
    auto& m = LVHLSManager::sharedInstance();
    Failures failures;
    m.setDelegate(&failures);
    m.setMediaUrl(url("/live/reload.m3u8"));
    m.setMediaRefererUrl("http://page.example/");
    // Counts reloads as the origin saw them, the first one included. The numbers passed to step
    // below are therefore running totals from 2 to 9.
    auto reloads = [&] { return requestsFor(requestLog(), "/live/reload.m3u8").size(); };
    ASSERT_TRUE(m.downloadLive(M3U8PlaylistModel{}));
    ASSERT_TRUE(runMain([&] { return m.currentState() == HLSManagerState::Running; }));
    EXPECT_EQ(LVHLSStreamTask::sharedInstance().taskSegments().size(), 2u);
    // Advances the clock to the next reload and waits for its answer to be handled.
    auto step = [&](Duration d, std::size_t wantRequests) {
        auto failed = m.failedRetryTimes();
        RunLoop::main().advance(d);
        ASSERT_TRUE(runMain([&] { return reloads() >= wantRequests; }));
        ASSERT_TRUE(runMain([&] {
            return m.currentState() != HLSManagerState::Reloading || m.failedRetryTimes() != failed;
        }));
    };
    // Success, fail, fail, success, then four failures: a success starts the count again.
    step(seconds(2), 2);
    EXPECT_EQ(LVHLSStreamTask::sharedInstance().taskSegments().size(), 3u);  // one segment more
    set("live_fail=1");
    step(seconds(2), 3);
    EXPECT_EQ(m.failedRetryTimes(), 1);
    // After a failure the next reload is due within 0.1 s, not after the 2 s segment duration that
    // applies after a success.
    step(seconds(0.1), 4);
    EXPECT_EQ(m.failedRetryTimes(), 2);
    set("live_fail=0");
    step(seconds(0.1), 5);
    EXPECT_EQ(m.currentState(), HLSManagerState::Running);
    EXPECT_EQ(m.failedRetryTimes(), 0);  // a success starts the count again
    set("live_fail=1");
    step(seconds(2), 6);
    step(seconds(0.1), 7);
    step(seconds(0.1), 8);
    // Three failures in a row are tolerated silently: the delegate hears nothing and the mode
    // stays Live. Only the fourth, in the next step, reports the error and ends the mode.
    EXPECT_EQ(m.failedRetryTimes(), 3);
    EXPECT_EQ(failures.calls, 0);
    EXPECT_EQ(m.workingMode(), HLSWorkingMode::Live);
    step(seconds(0.1), 9);
    EXPECT_EQ(failures.calls, 1);
    EXPECT_EQ(m.currentState(), HLSManagerState::Stopped);
    EXPECT_EQ(m.workingMode(), HLSWorkingMode::Idle);
    ASSERT_TRUE(failures.error);
    set("live_fail=0");
    // The delegate is a local of this test, while the manager lives on, so the pointer is taken
    // back before the object goes away.
    m.setDelegate(nullptr);
}

TEST_F(HLSManagerTest, LiveSegmentsAreFoundBySequenceAndOneExpiredSegmentIsSkipped) {
    // Every reload names the segments with a new token; segment 2 is gone (404).
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n", want;
    for (int i = 0; i < 6; ++i) {
        list += "#EXTINF:2.0,\nt" + std::to_string(i) + ".ts\n";
        // Every body has its own letter and length, so a wrong order, a repeat or a cut shows in
        // the comparison. Without segment 2 the expected stream is 3000 + 3001 + 3003 + 3004 +
        // 3005 = 15,013 bytes.
        std::string body(3000 + i, static_cast<char>('a' + i));
        if (i != 2) {
            write("t" + std::to_string(i) + ".ts", body);
            want += body;
        }
    }
    write("tok.m3u8", list);
    set("live_fail=0&live_start=2");
    auto& m = LVHLSManager::sharedInstance();
    m.setMediaUrl(url("/livetok/tok.m3u8"));
    m.setMediaRefererUrl("http://page.example/");
    auto& task = LVHLSStreamTask::sharedInstance();
    // Waits that go through this hook take 1 ms of real time however long the task asks for, which
    // keeps the retries of the missing segment short.
    task.setSleep([](Duration) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_TRUE(m.downloadLive(M3U8PlaylistModel{}));
    auto reloads = [&] { return requestsFor(requestLog(), "/livetok/tok.m3u8").size(); };
    ASSERT_TRUE(runMain([&] { return m.currentState() == HLSManagerState::Running && reloads() == 1; }));
    task.startTask();  // as a TV's first read does
    for (std::size_t k = 2; k <= 5; ++k) {
        RunLoop::main().advance(seconds(2));
        ASSERT_TRUE(runMain([&] { return reloads() >= k && m.currentState() == HLSManagerState::Running; }));
        // The list starts with two segments and gains one per reload, so reload k must leave k +
        // 1, ending at six for k = 5.
        ASSERT_TRUE(runMain([&] { return task.taskSegments().size() >= k + 1; }));
    }
    auto segments = task.taskSegments();
    // With new URLs on each reload, a comparison by URL would recognise no segment and add listed
    // ones again. Six entries numbered 0 to 5 show that the sequence number decides.
    ASSERT_EQ(segments.size(), 6u);  // no segment twice
    for (std::size_t i = 0; i < segments.size(); ++i) EXPECT_EQ(segments[i]->sequence, static_cast<std::int64_t>(i));
    // This state means that the listed segments have been dealt with, so the tries for segment 2
    // are over before they are counted.
    ASSERT_TRUE(runMain([&] { return task.taskState() == HLSStreamTaskState::WaitingLive; }, std::chrono::seconds(60)));
    EXPECT_EQ(requestsFor(requestLog(), "/livetok/t2.ts").size(), 4u);  // its four tries
    // The read may block, so it runs on its own thread while this one keeps the main loop turning.
    // It asks for the whole stream at once, across the gap: the skipped segment takes up no bytes,
    // and segment 3 follows directly on segment 1.
    auto read = std::async(std::launch::async, [&] { return task.readDataFromOffset(0, static_cast<std::int64_t>(want.size())); });
    ASSERT_TRUE(runMain([&] { return read.wait_for(0ms) == std::future_status::ready; }, std::chrono::seconds(30)));
    auto data = read.get();
    ASSERT_TRUE(data);
    std::string got(data->begin(), data->end());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    m.resetManager(true);
}

TEST_F(HLSManagerTest, PlaylistsNoTVCanPlayFailWithAClearError) {
    write("enc.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n"
                      "#EXTINF:2.0,\n/sized/1000/0.ts\n#EXT-X-ENDLIST\n");
    write("fmp4.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"init.mp4\"\n"
                       "#EXTINF:2.0,\n/sized/1000/0.ts\n#EXT-X-ENDLIST\n");
    write("fmp4master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nfmp4.m3u8\n");
    // The second case goes through a master, so the check must also reach a variant that was
    // followed, not just the playlist first asked for.
    for (auto [path, code, words] : {std::tuple{"/enc.m3u8", -2L, "encrypted"}, std::tuple{"/fmp4master.m3u8", -3L, "EXT-X-MAP"}}) {
        SCOPED_TRACE(path);
        auto r = retrieve(path);
        EXPECT_FALSE(r.model);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, LumivoErrorDomain);
        EXPECT_EQ(r.error->code, code);
        EXPECT_NE(r.error->description.find(words), std::string::npos) << r.error->description;
    }
    // A model parsed elsewhere neither probes nor starts a mode.
    auto& m = LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(url("/enc.m3u8"));
    // Parsing directly goes round retrieveM3U8 and its check, so the probe and the stream mode
    // must each refuse the model themselves.
    auto model = parse(get(url("/enc.m3u8")), url("/enc.m3u8"));
    std::optional<bool> probed;
    m.getStreamSize(model, nullptr, [&](bool ok) { probed = ok; });
    runMain([&] { return probed.has_value(); });
    EXPECT_EQ(probed, false);
    EXPECT_FALSE(m.downloadAsStream(model));
    EXPECT_TRUE(requestsFor(requestLog(), "/sized/1000/0.ts").empty());
}

TEST_F(HLSManagerTest, TheProbeKeepsFiveHeadsInFlightAndReportsEachSegment) {
    set("head_delay=0.05&max_inflight=0");
    auto& m = LVHLSManager::sharedInstance();
    m.setMediaUrl(url("/sizedlist/100/1000.m3u8"));
    auto model = parse(get(url("/sizedlist/100/1000.m3u8")), url("/sizedlist/100/1000.m3u8"));
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::optional<bool> result;
    m.getStreamSize(model, [&](std::int64_t d, std::int64_t t) { progress.emplace_back(d, t); },
                    [&](bool ok) { result = ok; });
    EXPECT_EQ(m.currentState(), HLSManagerState::Probing);
    ASSERT_TRUE(runMain([&] { return result.has_value(); }, 60s));
    EXPECT_TRUE(*result);
    EXPECT_EQ(m.streamLength(), 100000);
    EXPECT_EQ(m.currentState(), HLSManagerState::Stopped);
    ASSERT_EQ(progress.size(), 100u);
    // Progress counts finished segments, not their positions in the list, so it rises by one from
    // 1 to 100 in whatever order the parallel answers arrive.
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(progress[i].first, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(progress[i].second, 100);
    }
    // The highest number of requests the origin had open at once. The upper bound is the rule; the
    // lower one only shows that requests overlap, since reaching exactly five depends on timing.
    // The delay set at the start makes the overlap likely.
    std::int64_t most = requestLog()["max_inflight"].asInteger();
    EXPECT_LE(most, 5);
    EXPECT_GE(most, 2);
    // A stop keeps the list and the measured length.
    m.resetManager(false);
    EXPECT_EQ(m.segments().size(), 100u);
    EXPECT_EQ(m.streamLength(), 100000);
    std::optional<bool> again;
    // The loop is not run before the check, so the callback must come from inside this call.
    m.getStreamSize(model, nullptr, [&](bool ok) { again = ok; });
    EXPECT_EQ(again, true);  // at once, no new probe
    set("head_delay=0");
}

TEST_F(HLSManagerTest, ASegmentWithoutLengthOrACancelFailsTheProbe) {
    write("s.ts", std::string(500, 'x'));
    auto& m = LVHLSManager::sharedInstance();
    m.setMediaUrl(url("/nl.m3u8"));
    // Only the middle segment lacks a length. One unknown size makes the total unknown, so the
    // whole probe fails and the length stays -1 instead of a partial sum.
    auto model = parse("#EXTM3U\n#EXTINF:2,\n/s.ts\n#EXTINF:2,\n/nolength/s.ts\n#EXTINF:2,\n/s.ts\n#EXT-X-ENDLIST\n",
                       url("/nl.m3u8"));
    std::optional<bool> result;
    m.getStreamSize(model, nullptr, [&](bool ok) { result = ok; });
    ASSERT_TRUE(runMain([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(m.streamLength(), -1);

    m.resetManager(true);
    set("head_delay=0.2");
    m.setMediaUrl(url("/sizedlist/40/100.m3u8"));
    auto many = parse(get(url("/sizedlist/40/100.m3u8")), url("/sizedlist/40/100.m3u8"));
    std::int64_t done = 0;
    // Clears the first probe's answer, which would otherwise end the wait below at once.
    result.reset();
    m.getStreamSize(many, [&](std::int64_t d, std::int64_t) {
        done = d;
        // Cancels from inside the progress callback, with other requests possibly still under way.
        // The completion must still arrive, with false, and the check on done asks only that the
        // probe stopped short of all 40.
        if (d == 3) m.cancelDownload();
    }, [&](bool ok) { result = ok; });
    ASSERT_TRUE(runMain([&] { return result.has_value(); }, 30s));
    EXPECT_FALSE(*result);
    EXPECT_LT(done, 40);
    EXPECT_EQ(m.streamLength(), -1);
    set("head_delay=0");
}

} // namespace
