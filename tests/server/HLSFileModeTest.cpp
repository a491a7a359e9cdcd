// File mode of the HLS relay (windows by offset, save to file) and the HLS
// input stream, against the HLS origin on the loopback interface.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <tuple>
#include <thread>

#include "platform/kit/NPT_Results.h"
#include "platform/net/URLError.h"
#include "server/LVHLSFileTask.h"
#include "server/NPT_HLSInputStream.h"
#include "tests/server/HlsTestSupport.h"

using namespace lv;
using namespace hlstest;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

Data sized(std::int64_t i, std::int64_t size) {
    Data d(static_cast<std::size_t>(size));
    std::int64_t seed = (i * 7919) % 251;
    for (std::int64_t k = 0; k < size; ++k) d[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((seed + k) % 251);
    return d;
}

class HLSFileModeTest : public HlsWorld {
protected:
    void SetUp() override {
        HlsWorld::SetUp();
        // Real waits (the default): a window's read waits up to 15 s for a
        // segment to arrive, woken by each append.
        LVHLSFileTask::setSleep({});
    }
    // A probed medium in file mode (or only probed, with start = false).
    LVHLSManager& fileMode(const std::string& path, bool start = true, std::function<void(LVHLSManager&)> beforeStart = {}) {
        auto& m = LVHLSManager::sharedInstance();
        m.resetManager(true);
        m.setMediaUrl(url(path));
        auto model = parse(get(url(path)), url(path));
        std::optional<bool> probed;
        m.getStreamSize(model, nullptr, [&](bool ok) { probed = ok; });
        EXPECT_TRUE(runMain([&] { return probed.has_value(); }, 60s));
        EXPECT_EQ(probed, true);
        if (beforeStart) beforeStart(m);
        if (start) {
            EXPECT_TRUE(m.downloadAsFile(model));
        }
        return m;
    }
    template <class F>
    auto offMain(F f) {
        auto fut = std::async(std::launch::async, f);
        runMain([&] { return fut.wait_for(0ms) == std::future_status::ready; }, 120s);
        return fut.get();
    }
    // Reads [offset, offset + length) through a new stream.
    std::pair<NPT_Result, Data> readStream(std::int64_t offset, std::int64_t length) {
        return offMain([=] {
            NPT_HLSInputStream s;
            Data out;
            NPT_Result r = s.Seek(static_cast<NPT_Position>(offset));
            std::vector<char> buf(256 * 1024);
            while (r == NPT_SUCCESS && static_cast<std::int64_t>(out.size()) < length) {
                NPT_Size n = 0;
                r = s.Read(buf.data(), static_cast<NPT_Size>(std::min<std::int64_t>(buf.size(), length - out.size())), &n);
                out.insert(out.end(), buf.begin(), buf.begin() + n);
            }
            return std::make_pair(r, out);
        });
    }
    static bool waitFor(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(60)) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            RunLoop::main().dispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

TEST_F(HLSFileModeTest, TheWholeFileReadThroughTheStreamIsTheSegments) {
    auto& m = fileMode("/sizedlist/12/50000.m3u8");
    EXPECT_TRUE(m.fileMode());
    EXPECT_EQ(m.streamLength(), 600000);
    NPT_HLSInputStream probe;
    NPT_LargeSize size = 0;
    probe.GetSize(size);
    EXPECT_EQ(size, 600000u);
    auto [r, data] = readStream(0, 600000);
    EXPECT_EQ(r, NPT_SUCCESS);
    Data want;
    for (int i = 0; i < 12; ++i) {
        Data s = sized(i, 50000);
        want.insert(want.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(data == want);
    // The finished window's ranges leave as its cache file's bytes.
    ASSERT_TRUE(waitFor([&] { return m.tasks().front()->taskState() == HLSFileTaskState::Finished; }));
    NPT_HLSInputStream ranged;
    ASSERT_EQ(ranged.Seek(123456), NPT_SUCCESS);
    NPT_Position at = 0;
    int fd = ranged.GetFileRange(1000, at);
    ASSERT_GE(fd, 0);
    Data part(1000);
    EXPECT_EQ(::pread(fd, part.data(), part.size(), static_cast<off_t>(at)), 1000);
    ::close(fd);
    EXPECT_TRUE(part == Data(want.begin() + 123456, want.begin() + 124456));
    // Reading at the end of the file: the end, and a Seek there is out of range.
    NPT_HLSInputStream end;
    EXPECT_EQ(end.Seek(600000), NPT_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(end.Seek(599990), NPT_SUCCESS);
    std::vector<char> buf(100);
    NPT_Size n = 0;
    EXPECT_EQ(offMain([&] { return end.Read(buf.data(), 100, &n); }), NPT_SUCCESS);
    EXPECT_EQ(n, 10u);  // only what is left
}

TEST_F(HLSFileModeTest, WindowsStartAtTheSegmentHoldingTheOffset) {
    write("three.m3u8", "#EXTM3U\n#EXTINF:2,\n/sized/1000/0.ts\n#EXTINF:2,\n/sized/2000/1.ts\n#EXTINF:2,\n/sized/3000/2.ts\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/three.m3u8", false);
    EXPECT_EQ(m.streamLength(), 6000);
    // Outside file mode: the first window, whatever the offset.
    auto any = m.taskWithOffset(5000);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->firstSegment(), 0);
    EXPECT_EQ(m.taskWithOffset(100), any);
    m.resetManager(false);
    EXPECT_TRUE(m.downloadAsFile(parse(get(url("/three.m3u8")), url("/three.m3u8"))));
    auto w = m.taskWithOffset(2500);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->firstSegment(), 1);
    EXPECT_EQ(w->cacheOffset(), 1000);
    EXPECT_EQ(w->taskIndex(), 1);
    EXPECT_FALSE(m.taskWithOffset(6000));
    EXPECT_EQ(m.tasks().size(), 2u);
    // Resuming one window pauses the other.
    ASSERT_TRUE(waitFor([&] { return m.tasks()[0]->taskState() == HLSFileTaskState::Finished ||
                                     m.tasks()[0]->taskState() == HLSFileTaskState::Downloading; }));
    w->resumeTask();
    auto first = m.tasks()[0];
    EXPECT_TRUE(first->taskState() == HLSFileTaskState::Paused || first->taskState() == HLSFileTaskState::Finished);
    m.removeTask(first.get());
    EXPECT_EQ(w->taskIndex(), 0);  // renumbered
}

TEST_F(HLSFileModeTest, FarOffsetsOfALargeStreamReachTheirWindow) {
    // 100 segments of 40,000,000 bytes: a 4,000,000,000-byte stream.
    auto& m = fileMode("/sizedlist/100/40000000.m3u8");
    EXPECT_EQ(m.streamLength(), 4000000000LL);
    auto [r, data] = readStream(3000000000LL + 17, 100);
    EXPECT_EQ(r, NPT_SUCCESS);
    Data want = sized(75, 117);
    EXPECT_TRUE(data == Data(want.begin() + 17, want.end()));
    auto windows = m.tasks();
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows.back()->firstSegment(), 75);
    EXPECT_EQ(windows.back()->cacheOffset(), 3000000000LL);
    EXPECT_EQ(windows.front()->taskState(), HLSFileTaskState::Paused);
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, ASeekUpToTheCachedEndKeepsTheWindow) {
    auto& m = fileMode("/sizedlist/10/1000.m3u8", true, [&](LVHLSManager& mm) {
        // Segment 5 fails its four tries: window 0 stops with 5,000 bytes.
        mm.segments()[5]->url = url("/fail/9/x.ts");
    });
    auto w0 = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w0->taskState() == HLSFileTaskState::Failed; }));
    EXPECT_EQ(w0->cacheLength(), 5000);
    std::vector<char> buf(10);
    NPT_Size n = 0;
    NPT_HLSInputStream s;
    EXPECT_EQ(s.Seek(100), NPT_SUCCESS);
    EXPECT_EQ(m.tasks().size(), 1u);
    EXPECT_EQ(s.Seek(5000), NPT_SUCCESS);  // the cached end: kept
    EXPECT_EQ(m.tasks().size(), 1u);
    EXPECT_EQ(s.Seek(5001), NPT_SUCCESS);  // one byte more: another window, at segment 5
    ASSERT_EQ(m.tasks().size(), 2u);
    EXPECT_EQ(m.tasks()[1]->firstSegment(), 5);
    EXPECT_EQ(w0->referCount(), 1);  // the manager's only
    EXPECT_EQ(s.Seek(10000), NPT_ERROR_OUT_OF_RANGE);
    (void)n;
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, AServerReadTakesWhatIsCachedWithoutWaitingForItsWholeBlock) {
    // Segment 0 (100,000 bytes) lands; segment 1 waits for the gate.
    set("gate=0");
    write("gatedfile.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/sized/100000/0.ts\n"
                            "#EXTINF:2.0,\n/gate/300000/1.ts\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/gatedfile.m3u8");
    ASSERT_EQ(m.streamLength(), 400000);
    auto w0 = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w0->cacheLength() == 100000; }));
    // The server asks for 256 KiB: the read gives the 100,000 bytes there
    // at once, where one that waited for its whole block would wait for the
    // gate (and give up after 15 s).
    auto [r, n, head] = offMain([] {
        NPT_HLSInputStream s;
        std::vector<char> buf(256 * 1024);
        NPT_Size got = 0;
        NPT_Result res = s.Seek(0);
        if (res == NPT_SUCCESS) res = s.Read(buf.data(), static_cast<NPT_Size>(buf.size()), &got);
        return std::make_tuple(res, got, Data(buf.begin(), buf.begin() + got));
    });
    EXPECT_EQ(r, NPT_SUCCESS);
    EXPECT_EQ(n, 100000u);
    EXPECT_TRUE(head == sized(0, 100000));
    set("gate=1");
    auto [r2, rest] = readStream(100000, 300000);
    EXPECT_EQ(r2, NPT_SUCCESS);
    EXPECT_TRUE(rest == sized(1, 300000));
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, AStreamSendsItsBodyFromTheCacheFileAsTheDownloadBringsIt) {
    // Segment 0 lands; segment 1 waits for the gate. The body sent onto the
    // socket gives segment 0's bytes at once, then segment 1's as they come.
    set("gate=0");
    write("gatedsend.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/sized/100000/0.ts\n"
                            "#EXTINF:2.0,\n/gate/300000/1.ts\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/gatedsend.m3u8");
    ASSERT_EQ(m.streamLength(), 400000);
    auto w0 = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w0->cacheLength() == 100000; }));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    NPT_HLSInputStream s;
    EXPECT_TRUE(s.CanSendTo());
    ASSERT_EQ(s.Seek(1000), NPT_SUCCESS);
    std::atomic<bool> done{false};
    NPT_LargeSize sent = 0;
    NPT_Result result = NPT_FAILURE;
    std::thread sender([&] {
        result = s.SendTo(pair[0], 399000, sent);
        done = true;
    });
    std::mutex gotLock;
    Data got;
    std::thread receiver([&] {
        std::uint8_t buf[65536];
        for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) {
            std::lock_guard l(gotLock);
            got.insert(got.end(), buf, buf + n);
            if (got.size() >= 399000) break;
        }
    });
    auto received = [&] {
        std::lock_guard l(gotLock);
        return got.size();
    };
    EXPECT_TRUE(waitFor([&] { return received() >= 99000; }));
    EXPECT_FALSE(done.load());
    set("gate=1");
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    sender.join();
    receiver.join();
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(result, NPT_SUCCESS);
    EXPECT_EQ(sent, 399000u);
    Data want = sized(0, 100000);
    Data second = sized(1, 300000);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_TRUE(got == Data(want.begin() + 1000, want.end()));
    NPT_Position at = 0;
    EXPECT_EQ(s.Tell(at), NPT_SUCCESS);
    EXPECT_EQ(at, 400000u);
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, ASegmentCutMidBodyIsRetriedWithoutItsPartialBytes) {
    write("drop.m3u8", "#EXTM3U\n#EXTINF:2,\n/sized/30000/0.ts\n#EXTINF:2,\n/dropfirst/30000/1.ts\n"
                       "#EXTINF:2,\n/sized/30000/2.ts\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/drop.m3u8");
    auto w = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w->taskState() == HLSFileTaskState::Finished; }));
    EXPECT_EQ(w->cacheLength(), 90000);
    std::ifstream in(w->cacheFilePath(), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    Data want;
    for (int i = 0; i < 3; ++i) {
        Data s = sized(i, 30000);
        want.insert(want.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(Data(file.begin(), file.end()) == want);
    EXPECT_EQ(requestsFor(requestLog(), "/dropfirst/30000/1.ts").size(), 3u);  // HEAD, the cut GET, the retry
}

TEST_F(HLSFileModeTest, AWindowFarAheadPausesAndResumesAtTheNextSegment) {
    auto& m = fileMode("/sizedlist/120/1048576.m3u8");
    auto w = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w->taskState() == HLSFileTaskState::Paused; }, 120s));
    EXPECT_EQ(w->currentSegment(), 101);  // 101 MiB unread after segment 101
    EXPECT_EQ(w->cacheLength(), 101 * MiB);
    // A read that leaves less than 50 MiB unread resumes it. The stream's
    // seek resumes the window too, and on a busy machine it may have stored
    // segment 102 (and paused again, nothing read yet) before the read comes:
    // the offset leaves under 50 MiB unread either way.
    auto [r, data] = readStream(60 * MiB, 1000);
    EXPECT_EQ(r, NPT_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return w->taskState() == HLSFileTaskState::Finished; }, 120s));
    EXPECT_EQ(w->cacheLength(), 120 * MiB);
    auto log = requestLog();
    for (int i : {100, 101, 102})
        EXPECT_EQ(requestsFor(log, "/sized/1048576/" + std::to_string(i) + ".ts").size(), 2u) << i;  // HEAD and one GET
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, SavingToAFileNeverPauses) {
    auto& m = LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(url("/sizedlist/110/1048576.m3u8"));
    auto model = parse(get(url("/sizedlist/110/1048576.m3u8")), url("/sizedlist/110/1048576.m3u8"));
    std::string dest = base_ + "/saved.ts";
    ASSERT_TRUE(m.downloadToFile(dest, model));
    EXPECT_EQ(m.workingMode(), HLSWorkingMode::SaveToFile);
    auto w = m.tasks().front();
    ASSERT_TRUE(waitFor([&] {
        auto st = w->taskState();
        EXPECT_NE(st, HLSFileTaskState::Paused);
        return st == HLSFileTaskState::Finished;
    }, 120s));
    EXPECT_EQ(std::filesystem::file_size(dest), static_cast<std::uintmax_t>(110 * MiB));
    // Saving: a stream of the server reads nothing.
    NPT_HLSInputStream s;
    char c;
    EXPECT_EQ(s.Read(&c, 1), NPT_ERROR_READ_FAILED);
    m.resetManager(true);
    EXPECT_FALSE(std::filesystem::exists(dest));  // the next reset deletes the destination
}

TEST_F(HLSFileModeTest, StreamingModeAndIdle) {
    // Idle: the first read fails.
    auto& m = LVHLSManager::sharedInstance();
    m.resetManager(true);
    {
        NPT_HLSInputStream s;
        char c;
        EXPECT_EQ(s.Read(&c, 1), NPT_ERROR_READ_FAILED);
    }
    // Streaming: an unbounded size; after a pending seek a new stream starts at the target segment.
    m.setMediaUrl(url("/sizedlist/20/2000.m3u8"));
    auto model = parse(get(url("/sizedlist/20/2000.m3u8")), url("/sizedlist/20/2000.m3u8"));
    ASSERT_TRUE(m.downloadAsStream(model));
    auto& task = LVHLSStreamTask::sharedInstance();
    task.setSleep([](Duration) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Finished; }));
    NPT_HLSInputStream s;
    NPT_LargeSize size = 0;
    s.GetSize(size);
    EXPECT_EQ(size, std::numeric_limits<NPT_LargeSize>::max());
    EXPECT_DOUBLE_EQ(task.seekToPosition(13), 12);
    auto [r, data] = readStream(0, 2000);
    EXPECT_EQ(r, NPT_SUCCESS);
    EXPECT_TRUE(data == sized(6, 2000));
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, PastTheCapAReadTrimsTheWholeSegmentsBelowNinetyPercentOfIt) {
    // 35 segments of 3,000,000 bytes: more than the 100 MiB cap, and the
    // window never has more than 100 MiB unread before its last segment.
    const std::int64_t size = 3000000, count = 35;
    auto& m = fileMode("/sizedlist/35/3000000.m3u8", true, [](LVHLSManager& mm) {
        mm.setFreeSpaceProvider([] { return std::int64_t(800) * MiB; });
    });
    EXPECT_EQ(m.maxCacheFileSize(), 100 * MiB);
    auto w = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w->taskState() == HLSFileTaskState::Finished; }, 120s));
    ASSERT_EQ(w->cacheLength(), count * size);
    const std::int64_t end = 80 * MiB;
    auto [r, data] = readStream(end - 1000, 1000);
    EXPECT_EQ(r, NPT_SUCCESS);
    Data want = sized(end / size, size);
    EXPECT_TRUE(data == Data(want.begin() + (end - 1000) % size, want.begin() + end % size));
    // Whole segments go while they stay below 0.9 of the read's start.
    const auto target = static_cast<std::int64_t>(static_cast<double>(end - 1000) * 0.9);
    std::int64_t gone = 0;
    while (gone + size < target) gone += size;
    EXPECT_EQ(w->firstSegment(), gone / size);
    EXPECT_EQ(w->cacheOffset(), gone);
    EXPECT_EQ(w->cacheLength(), count * size - gone);
    EXPECT_EQ(w->readingOffset(), end - gone);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(w->cacheFilePath())), count * size - gone);
    EXPECT_FALSE(std::filesystem::exists(w->cacheFilePath() + ".trim"));
    // The window still serves what follows, and no longer what went.
    auto after = offMain([&] { return w->readDataFromOffset(gone + 5, 10); });
    ASSERT_TRUE(after);
    Data first = sized(gone / size, size);
    EXPECT_TRUE(*after == Data(first.begin() + 5, first.begin() + 15));
    EXPECT_FALSE(offMain([&] { return w->readDataFromOffset(gone - 1, 10); }));
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, AReceivedLengthReplacesTheProbedSize) {
    // HEAD announces 1,000 bytes for every segment; the GETs bring 1,000,
    // 1,500 (with its length) and 1,700 (without one).
    write("sizes.m3u8", "#EXTM3U\n#EXTINF:2,\n/sized/1000/0.ts\n#EXTINF:2,\n/headsize/1000/1500/1.ts\n"
                        "#EXTINF:2,\n/headsize/1000/1700/2.ts?nolen=1\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/sizes.m3u8");
    EXPECT_EQ(m.streamLength(), 3000);
    auto w = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w->taskState() == HLSFileTaskState::Finished; }));
    auto segments = m.segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0]->size, 1000);
    EXPECT_EQ(segments[1]->size, 1500);
    EXPECT_EQ(segments[2]->size, 1700);
    EXPECT_EQ(w->cacheLength(), 4200);
    EXPECT_EQ(m.streamLength(), 4200);  // the measured length follows
    std::ifstream in(w->cacheFilePath(), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    Data want = sized(0, 1000), one = sized(1, 1500), two = sized(2, 1700);
    want.insert(want.end(), one.begin(), one.end());
    want.insert(want.end(), two.begin(), two.end());
    EXPECT_TRUE(Data(file.begin(), file.end()) == want);
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, RemovingTheRelaysWhileAStreamReadsEndsItsBody) {
    // Stream mode: segment 0 lands, segment 1 waits for the gate, so the
    // reader blocks inside the stream task when the browser leaves.
    set("gate=0");
    write("gatedstream.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/sized/100000/0.ts\n"
                              "#EXTINF:2.0,\n/gate/300000/1.ts\n#EXT-X-ENDLIST\n");
    auto& m = LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(url("/gatedstream.m3u8"));
    ASSERT_TRUE(m.downloadAsStream(parse(get(url("/gatedstream.m3u8")), url("/gatedstream.m3u8"))));
    LVHLSStreamTask::sharedInstance().setSleep({});  // real waits: the first read waits for segment 0
    std::atomic<std::int64_t> read{0};
    auto reader = std::async(std::launch::async, [&] {
        auto s = std::make_unique<NPT_HLSInputStream>();
        std::vector<char> buf(64 * 1024);
        NPT_Result r;
        do {
            NPT_Size n = 0;
            r = s->Read(buf.data(), static_cast<NPT_Size>(buf.size()), &n);
            read += n;
        } while (r == NPT_SUCCESS);
        s.reset();  // releases what it held
        return r;
    });
    ASSERT_TRUE(waitFor([&] { return read > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader waits for segment 1
    LVHLSManager::removeInstance();
    LVHLSStreamTask::removeInstance();
    ASSERT_TRUE(waitFor([&] { return reader.wait_for(0ms) == std::future_status::ready; }, 10s));
    EXPECT_EQ(reader.get(), NPT_ERROR_READ_FAILED);
    EXPECT_EQ(NPT_HLSInputStream::liveStreams(), 0);
    set("gate=1");
}

TEST_F(HLSFileModeTest, PlaylistsBehindARedirectResolveAgainstWhereTheyCameFrom) {
    // A master and a media playlist behind 302s, with relative URIs: resolved
    // against the requested URL every one of them is a 404.
    auto retrieve = [&](const std::string& path) {
        std::optional<M3U8PlaylistModel> model;
        bool done = false;
        LVHLSManager::sharedInstance().retrieveM3U8(url(path), std::nullopt, [&](const auto& m, const auto&) {
            model = m;
            done = true;
        });
        runMain([&] { return done; });
        return model;
    };
    Data want;
    for (int i = 0; i < 6; ++i) {
        Data s = sized(i, 20000);
        want.insert(want.end(), s.begin(), s.end());
    }
    for (const std::string path : {"/r/master_6_20000.m3u8", "/r2/rellist_6_20000.m3u8"}) {
        SCOPED_TRACE(path);
        auto model = retrieve(path);
        ASSERT_TRUE(model && model->mainMediaPlaylist);
        ASSERT_EQ(model->mainMediaPlaylist->segments.size(), 6u);
        EXPECT_EQ(model->mainMediaPlaylist->segments[0].URI, url("/moved/20000_0.ts"));
        auto& m = LVHLSManager::sharedInstance();
        m.resetManager(true);
        m.setMediaUrl(url(path));
        // Stream mode.
        ASSERT_TRUE(m.downloadAsStream(*model));
        auto& task = LVHLSStreamTask::sharedInstance();
        task.setSleep([](Duration) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        ASSERT_TRUE(waitFor([&] { return task.taskState() == HLSStreamTaskState::Finished; }));
        auto [r, streamed] = readStream(0, 120000);
        EXPECT_EQ(r, NPT_SUCCESS);
        EXPECT_TRUE(streamed == want);
        // File mode.
        m.resetManager(false);
        std::optional<bool> probed;
        m.getStreamSize(*model, nullptr, [&](bool ok) { probed = ok; });
        ASSERT_TRUE(runMain([&] { return probed.has_value(); }, 60s));
        ASSERT_EQ(probed, true);
        ASSERT_TRUE(m.downloadAsFile(*model));
        auto [r2, file] = readStream(0, 120000);
        EXPECT_EQ(r2, NPT_SUCCESS);
        EXPECT_TRUE(file == want);
        m.resetManager(true);
    }
}

TEST_F(HLSFileModeTest, AWindowPausedMidSegmentResumesWithoutItsPartialBytes) {
    // Segment 1 sends its first half, then waits for the gate: window 0 is
    // mid-segment when a second window pauses it.
    set("gate=0");
    write("trickle.m3u8", "#EXTM3U\n#EXTINF:2,\n/sized/100000/0.ts\n#EXTINF:2,\n/trickle/200000/1.ts\n"
                          "#EXTINF:2,\n/sized/100000/2.ts\n#EXTINF:2,\n/sized/100000/3.ts\n#EXT-X-ENDLIST\n");
    auto& m = fileMode("/trickle.m3u8");
    ASSERT_EQ(m.streamLength(), 500000);
    auto w0 = m.tasks().front();
    ASSERT_TRUE(waitFor([&] { return w0->cacheLength() == 200000; }));
    // A reconnect at the cached end joins the window.
    EXPECT_EQ(m.taskWithOffset(w0->cachedEnd()), w0);
    EXPECT_EQ(m.tasks().size(), 1u);
    // A read past the cached end waits; a second window pauses window 0.
    auto waiting = std::async(std::launch::async, [&] { return w0->readDataFromOffset(250000, 1000); });
    // The read has begun (a read that finds its window paused would resume it).
    ASSERT_TRUE(waitFor([&] { return w0->readingOffset() == 250000; }));
    auto w1 = m.taskWithOffset(300000);
    ASSERT_TRUE(w1);
    ASSERT_NE(w1, w0);
    w1->resumeTask();
    EXPECT_EQ(w0->taskState(), HLSFileTaskState::Paused);
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);  // still waiting, not ended empty
    // A read resumes window 0; then the segment comes whole.
    auto resumed = offMain([&] { return w0->readDataFromOffset(0, 1000); });
    ASSERT_TRUE(resumed);
    Data zero = sized(0, 100000);
    EXPECT_TRUE(*resumed == Data(zero.begin(), zero.begin() + 1000));
    set("gate=1");
    auto late = offMain([&] { return waiting.get(); });
    ASSERT_TRUE(late);
    Data one = sized(1, 200000);
    EXPECT_TRUE(*late == Data(one.begin() + 150000, one.begin() + 151000));
    ASSERT_TRUE(waitFor([&] { return w0->taskState() == HLSFileTaskState::Finished; }));
    std::ifstream in(w0->cacheFilePath(), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    Data want = sized(0, 100000);
    want.insert(want.end(), one.begin(), one.end());
    for (int i : {2, 3}) {
        Data seg = sized(i, 100000);
        want.insert(want.end(), seg.begin(), seg.end());
    }
    EXPECT_EQ(file.size(), want.size());
    EXPECT_TRUE(Data(file.begin(), file.end()) == want);
    m.resetManager(true);
}

TEST_F(HLSFileModeTest, AWriteThatFallsShortFailsTheWindowWithTheError) {
    struct Failed : LVHLSManagerDelegate {
        std::atomic<int> calls{0};
        std::int64_t segment = 0;
        std::optional<Error> error;
        void HLSFileTaskSegmentDownloadFailed(LVHLSFileTask&, std::int64_t n, const Error& e) override {
            segment = n;
            error = e;
            ++calls;
        }
    } failed;
    auto& m = fileMode("/sizedlist/10/500000.m3u8", false);
    m.setDelegate(&failed);
    // A full disk, as this process sees it: writes past 1,200,000 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit{1200000, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_TRUE(m.downloadAsFile(parse(get(url("/sizedlist/10/500000.m3u8")), url("/sizedlist/10/500000.m3u8"))));
    auto w = m.tasks().front();
    bool ended = waitFor([&] { return failed.calls > 0; });
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(ended);
    EXPECT_EQ(failed.segment, 3);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, URLErrorCode::CannotWriteToFile);
    EXPECT_EQ(w->taskState(), HLSFileTaskState::Failed);
    // Whole segments only: the partial third one went.
    EXPECT_EQ(w->cacheLength(), 1000000);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(w->cacheFilePath())), 1000000);
    m.setDelegate(nullptr);
    m.resetManager(true);
}

} // namespace
