// The progressive relay (manager, windows, URL input stream) against the
// URL-loading test origin on the loopback interface. Session callbacks run on
// the main loop, which the test thread pumps while reads block other threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"
#include "server/NPT_URLInputStream.h"
#include "server/RelayCacheFile.h"
#include "tests/platform/net/TestOrigin.h"

using namespace lv;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

// A function-local static, because the main loop is given this clock's address in SetUpTestSuite
// and keeps using it from one test to the next. Only RunLoop::advance in the grace-period test
// moves time by hand.
lv::ManualClock& mainClock() {
    static lv::ManualClock clock;
    return clock;
}

// The value depends on the absolute offset in the medium, so a read from the wrong place shows up
// as wrong bytes: pattern(299000, 1000) starts with 299000 % 251 = 59. As 251 does not divide 4096
// or 65,536, data shifted by such a block differs too; a 64 KiB shift changes a byte's expected
// value by 25 (mod 251).
Data pattern(std::int64_t start, std::int64_t count) {
    Data d;
    d.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = start; i < start + count; ++i) d.push_back(static_cast<std::uint8_t>(i % 251));
    return d;
}

// Writes `size` pattern bytes (i % 251) to `path`.
void writePattern(const std::string& path, std::int64_t size) {
    // The block length is a multiple of 251, so writing the same block again carries the pattern
    // on without a seam. For 50 MiB that is 50 blocks of 1,028,096 bytes and a last write cut to
    // 1,024,000.
    Data block = pattern(0, 251 * 4096);
    std::ofstream f(path, std::ios::binary);
    for (std::int64_t pos = 0; pos < size;) {
        std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), size - pos);
        f.write(reinterpret_cast<const char*>(block.data()), n);
        pos += n;
    }
}

// Counts what the manager reports, for tests to wait on while they pump the main loop. The manager
// gets a plain pointer to it, so it has to live until TearDown has removed the manager. The counts
// add up over a whole test, also across begin() calls, unless the test sets them back itself.
class Recorder : public LVProxyManagerDelegate {
public:
    std::atomic<int> responses{0}, completions{0}, failures{0};
    std::optional<Error> error;
    std::function<void()> onDownloaded;
    void ProxyTaskDidReceiveResponse(LVProxyTask&) override { ++responses; }
    void ProxyTaskDownloaded(std::int64_t, std::int64_t) override {
        // The hook is empty in most tests, and calling an empty std::function throws.
        if (onDownloaded) onDownloaded();
    }
    void ProxyTaskDidComplete(LVProxyTask&) override { ++completions; }
    void ProxyTaskDidFailWithError(LVProxyTask&, const Error& e) override {
        // The count rises before the error is stored. A test that waits for the count still finds
        // the error, because the callback runs to its end inside the pump before the condition is
        // looked at again.
        ++failures;
        error = e;
    }
};

// The origin, the temporary directory and the main loop's clock are shared by the suite, while the
// manager is set up before each test and removed after it. Files a test writes under base_/origin
// stay until the suite ends, so tests use different file names.
class ProxyRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp fills in the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/lumivo-relay-test-XXXXXX";
        base_ = mkdtemp(tmpl);
        std::filesystem::create_directories(base_ + "/home");
        std::filesystem::create_directories(base_ + "/origin");
        Sandbox::setRoot(base_ + "/home");
        // The stored user agent is what the origin is later expected to see in the User-Agent
        // header of the relay's range requests.
        UserDefaults::standard().setObject(Value("LumivoTest/1.0 (WebView)"), "WebViewUserAgent");
        RunLoop::main().setClock(&mainClock());
        origin_ = new nettest::TestOrigin(base_ + "/origin");
    }
    static void TearDownTestSuite() {
        // The origin goes first, since it serves files out of the directory that is removed next.
        delete origin_;
        std::filesystem::remove_all(base_);
    }
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against an origin
        // that has no port.
        ASSERT_GT(origin_->port(), 0);
        auto& m = LVProxyManager::sharedInstance();
        m.setDelegate(&rec);
        // A fixed 10 GiB keeps the cache cap independent of the machine's disk. Tests that want
        // the 100 MiB cap replace this provider with one that reports 800 MiB.
        m.setFreeSpaceProvider([] { return std::int64_t(10) * 1024 * MiB; });
    }
    void TearDown() override {
        // The manager is removed before the queue is drained, so callbacks already queued run
        // while rec still exists and do not spill into the next test.
        LVProxyManager::removeInstance();
        RunLoop::main().dispatchPending();
    }

    static std::string url(const std::string& path) { return origin_->url(path); }

    // The browser's start: reset, the medium's URL with a Referer, window 1 at 0.
    LVProxyTaskRef begin(const std::string& path) {
        auto& m = LVProxyManager::sharedInstance();
        m.resetManager();
        m.initWithUrl(url(path));
        m.setInitialRequestHeader("Referer", "http://page.example/video");
        auto first = m.createTaskWithOffset(0);
        first->startTask();
        return first;
    }

    // Gives true once `done` holds and false when the time runs out. With a condition that is
    // never true it serves as a plain wait during which callbacks still run, as in the 300 ms and
    // 500 ms pauses below. Call it on the test thread, which plays the main thread.
    static bool pump(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(30)) {
        return RunLoop::main().runUntil(done, timeout);
    }

    // Runs `f` on another thread while the main loop runs here.
    template <class F>
    auto offMain(F f) {
        // The async policy is needed: a deferred task would never report ready in the poll below.
        // Lambdas may capture the caller's locals by reference, because this function does not
        // return before `f` has.
        auto fut = std::async(std::launch::async, f);
        pump([&] { return fut.wait_for(0ms) == std::future_status::ready; }, 60s);
        return fut.get();
    }

    // Asks the origin for its request log and keeps the entries whose path equals `path`, query
    // included, in the log's order. Tests rely on that order when they take reqs[0] as window 1
    // and reqs[1] as the later request.
    std::vector<Value> requestsFor(const std::string& path) {
        std::mutex mx;
        std::condition_variable cv;
        bool done = false;
        std::string body;
        auto t = URLSession::sharedSession().dataTaskWithRequest(
            URLRequest(url("/_log")), [&](const Data& d, const URLResponse*, const std::optional<Error>&) {
                std::lock_guard l(mx);
                body.assign(d.begin(), d.end());
                done = true;
                cv.notify_all();
            });
        t->resume();
        std::unique_lock l(mx);
        // This waits on the condition variable without pumping the main loop, so the completion
        // handler has to arrive on another thread. It sets `done` under the same mutex, which
        // keeps a wake-up from being lost between the check and the wait.
        cv.wait_for(l, 10s, [&] { return done; });
        std::vector<Value> out;
        // An answer that does not parse leaves the list empty, so the callers' size assertions
        // fail instead of an index going out of range.
        if (auto v = Json::parse(body))
            for (const auto& r : (*v)["requests"].asArray())
                if (r["path"].asString() == path) out.push_back(r);
        return out;
    }

    // gtest builds a new fixture object for each test, so the counts start at zero there; the
    // statics below are shared.
    Recorder rec;
    static std::string base_;
    static nettest::TestOrigin* origin_;
};

std::string ProxyRelayTest::base_;
nettest::TestOrigin* ProxyRelayTest::origin_ = nullptr;

TEST_F(ProxyRelayTest, AnOffsetPicksTheWindowWithinItsMarginOrStartsAnother) {
    // The origin paces the medium (16 KiB every 50 ms), so however slowly the
    // main loop comes to the pause, the first window holds only a part of it
    // and there are offsets beyond it to choose from.
    writePattern(base_ + "/origin/choice.bin", 50 * MiB);
    auto& m = LVProxyManager::sharedInstance();
    const std::string path = "/file/choice.bin?slow=1";
    auto w1 = begin(path);
    ASSERT_TRUE(pump([&] { return w1->cacheLength() >= 60000; }));
    w1->pauseTask();
    std::int64_t held = w1->cacheLength();
    // Guards the offsets chosen below: held + 70000 must still lie inside the medium, since an
    // offset at or past its end could not give the second window this test needs.
    ASSERT_LT(held + 70000, 50 * MiB);
    EXPECT_EQ(m.fileLength(), 50 * MiB);
    EXPECT_EQ(rec.responses, 1);
    // Within cacheLength + 65,536: window 1, which then waits for its download.
    EXPECT_EQ(m.createTaskWithOffset(held + 30000), w1);
    // Beyond: a new window there, window 1 paused.
    std::int64_t at = held + 70000;
    auto w2 = m.createTaskWithOffset(at);
    ASSERT_TRUE(w2);
    EXPECT_NE(w2, w1);
    EXPECT_EQ(w2->taskIndex(), 2);
    EXPECT_EQ(w2->cacheOffset(), at);
    EXPECT_EQ(w1->taskState(), ProxyTaskState::Paused);
    w2->startTask();
    auto data = offMain([&] { return w2->readDataWithOffset(at, 1000); });
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(at, 1000));
    auto reqs = requestsFor(path);
    ASSERT_EQ(reqs.size(), 2u);
    // Window 1 starts at 0 and asks without a Range header. The second window names its range up
    // to the medium's last byte, which for 50 MiB is 52,428,799, the length minus one.
    EXPECT_FALSE(reqs[0]["headers"]["Range"].isString());
    EXPECT_EQ(reqs[1]["headers"]["Range"].asString(), "bytes=" + std::to_string(at) + "-" + std::to_string(50 * MiB - 1));
    for (const auto& r : reqs) {
        EXPECT_EQ(r["headers"]["Referer"].asString(), "http://page.example/video");
        EXPECT_EQ(r["headers"]["X-Playback-Session-Id"].asString(), m.sessionID());
        EXPECT_EQ(r["headers"]["User-Agent"].asString(), "LumivoTest/1.0 (WebView)");
    }
    // A seek to exactly the medium's length gets no window.
    EXPECT_FALSE(m.createTaskWithOffset(50 * MiB));
}

TEST_F(ProxyRelayTest, WithoutALengthNothingIsReadableBeforeTheEnd) {
    auto w = begin("/nolen/300000?slow=1");
    ASSERT_TRUE(pump([&] { return w->cacheLength() > 0; }));
    EXPECT_EQ(LVProxyManager::sharedInstance().fileLength(), 0);
    // Some bytes are already cached at this point, yet the read gives nothing: while the length is
    // unknown it does not hand out a part. The slow origin keeps the download running until this
    // check is done.
    EXPECT_FALSE(offMain([&] { return w->readDataWithOffset(0, 100); }));
    ASSERT_TRUE(pump([&] { return rec.completions == 1; }));
    EXPECT_EQ(LVProxyManager::sharedInstance().fileLength(), 300000);
    // Asks for 5,000 bytes where 1,000 are left. Once the length is known from the finished
    // download, the read is cut at the end instead of failing.
    auto data = offMain([&] { return w->readDataWithOffset(299000, 5000); });
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(299000, 1000));
}

TEST_F(ProxyRelayTest, PastTheCapAReadTrimsNinetyPercentOfWhatWasRead) {
    writePattern(base_ + "/origin/trim.bin", 120 * MiB);
    // Room for 1 GiB while the first 20 MiB are read: how far the download
    // has come by the last of those reads depends on the machine, and no read
    // before the one at 80 MiB may trim. Then 800 MiB free: the cap is 100 MiB.
    auto freeBytes = std::make_shared<std::atomic<std::int64_t>>(std::int64_t(2048) * MiB);
    // The provider holds its own share of the counter, as the manager keeps it until TearDown,
    // after this test's locals are gone.
    LVProxyManager::sharedInstance().setFreeSpaceProvider([freeBytes] { return freeBytes->load(); });
    auto w = begin("/file/trim.bin");
    // Read 20 MiB first, so that 120 MiB can arrive without the 100 MiB pause.
    ASSERT_TRUE(pump([&] { return LVProxyManager::sharedInstance().fileLength() > 0; }));
    std::int64_t read = offMain([&] {
        std::int64_t pos = 0;
        while (pos < 20 * MiB) {
            // One read may return fewer bytes than asked, so the loop goes on from what arrived.
            // It stops at nothing or an empty answer, and the assertion on `read` then tells that
            // 20 MiB were not reached.
            auto d = w->readDataWithOffset(pos, 20 * MiB - pos);
            if (!d || d->empty()) break;
            pos += static_cast<std::int64_t>(d->size());
        }
        return pos;
    });
    ASSERT_EQ(read, 20 * MiB);
    ASSERT_TRUE(pump([&] { return rec.completions == 1; }, 60s));
    ASSERT_EQ(w->cacheLength(), 120 * MiB);
    *freeBytes = std::int64_t(800) * MiB;
    EXPECT_EQ(LVProxyManager::sharedInstance().maxCacheFileSize(), 100 * MiB);
    // This read ends exactly at 80 MiB with 120 MiB in the file, over the 100 MiB cap, so it
    // triggers the trim. Its own bytes must come back right although the front of the file is cut
    // by the same call.
    auto data = offMain([&] { return w->readDataWithOffset(80 * MiB - 1000, 1000); });
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(80 * MiB - 1000, 1000));
    // Ninety percent of the 80 MiB read so far is 72 MiB, or 75,497,472 bytes. The window then
    // starts there, holds 120 - 72 = 48 MiB, and its reading offset, counted from the window's
    // start, is 80 - 72 = 8 MiB. Reads still name offsets in the whole medium.
    std::int64_t cut = static_cast<std::int64_t>(80 * MiB * 0.9);
    EXPECT_EQ(w->cacheOffset(), cut);
    EXPECT_EQ(w->cacheLength(), 120 * MiB - cut);
    EXPECT_EQ(w->readingOffset(), 80 * MiB - cut);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(w->cacheFilePath())), 120 * MiB - cut);
    auto after = offMain([&] { return w->readDataWithOffset(cut + 5, 10); });
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, pattern(cut + 5, 10));
    EXPECT_FALSE(offMain([&] { return w->readDataWithOffset(cut - 1, 10); }));  // trimmed away
    EXPECT_FALSE(std::filesystem::exists(w->cacheFilePath() + ".trim"));
}

TEST_F(ProxyRelayTest, TheGracePeriodKeepsAWindowPickedAgainWithinFiveSeconds) {
    auto& m = LVProxyManager::sharedInstance();
    auto w = begin("/bytes/100000");
    ASSERT_TRUE(pump([&] { return rec.completions == 1; }));
    std::string path = w->cacheFilePath();
    // Taking and giving back a reference brings the count to zero, which starts the five seconds.
    // The local `w` does not count as a user of the window in this sense.
    w->AddReference();
    w->Release();
    RunLoop::main().advance(seconds(4.9));
    w->AddReference();
    // By now 5.9 s have passed since the first release, so the window would be gone if picking it
    // again had not called off the removal. The next release starts a full new period: it is still
    // there after 4.9 s and gone after 5.1 s, together with its cache file.
    RunLoop::main().advance(seconds(1));
    EXPECT_EQ(m.tasks().size(), 1u);
    w->Release();
    RunLoop::main().advance(seconds(4.9));
    EXPECT_EQ(m.tasks().size(), 1u);
    RunLoop::main().advance(seconds(0.2));
    EXPECT_TRUE(m.tasks().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ProxyRelayTest, AFailureOfAPausedDownloadIsNotReportedAndTheReadGoesOnFromTheDownloadedOffset) {
    // The origin closes the first answer half-way; the window is paused at
    // its first bytes, so the loss falls into the pause.
    const std::int64_t size = 4 * MiB;
    LVProxyTaskRef w;
    bool paused = false;
    // The hook uses `w` by reference before begin() has assigned it. That works because callbacks
    // come from the main loop, which is first pumped after the assignment. The `paused` flag
    // limits it to one pause, or the resumed download would be paused again at its next piece.
    rec.onDownloaded = [&] {
        if (paused) return;
        paused = true;
        w->pauseTask();
    };
    w = begin("/dropfirst/" + std::to_string(size));
    ASSERT_TRUE(pump([&] { return paused; }));
    // Gives the closed connection time to be noticed while the window is paused; the checks after
    // it show that neither the state nor the delegate was touched.
    pump([] { return false; }, 500ms);
    EXPECT_EQ(w->taskState(), ProxyTaskState::Paused);
    EXPECT_EQ(rec.failures, 0);
    std::int64_t held = w->cacheLength();
    ASSERT_GT(held, 0);
    // A read resumes the window; the lost request is asked again at downloadedOffset.
    auto first = offMain([&] { return w->readDataWithOffset(0, held); });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, pattern(0, held));
    ASSERT_TRUE(pump([&] { return rec.completions == 1 || rec.failures > 0; }));
    EXPECT_EQ(rec.failures, 0);
    EXPECT_EQ(w->taskState(), ProxyTaskState::Finished);
    auto rest = offMain([&] { return w->readDataWithOffset(held, size - held); });
    ASSERT_TRUE(rest);
    EXPECT_TRUE(*rest == pattern(held, size - held));
    auto reqs = requestsFor("/dropfirst/" + std::to_string(size));
    ASSERT_EQ(reqs.size(), 2u);
    const std::string range = reqs[1]["headers"]["Range"].asString();
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    // substr(6) skips "bytes=", and stoll stops at the dash. The first answer breaks off half-way,
    // so the repeated request may start at 2,097,152 at the latest; a start above 0 shows that the
    // bytes already held are not fetched again.
    std::int64_t again = std::stoll(range.substr(6));
    EXPECT_GT(again, 0);
    EXPECT_LE(again, size / 2);
    EXPECT_EQ(range, "bytes=" + std::to_string(again) + "-" + std::to_string(size - 1));
}

TEST_F(ProxyRelayTest, AResetEndsABlockedReadWithNil) {
    auto w = begin("/slow/2000000");
    ASSERT_TRUE(pump([&] { return LVProxyManager::sharedInstance().fileLength() > 0; }));
    // Started with std::async and not offMain, because the reset has to happen on this thread
    // while the read is still waiting. At offset 1,900,000 of a slow medium there is nothing to
    // return yet, and the 300 ms let the reader reach its wait.
    auto fut = std::async(std::launch::async, [&] { return w->readDataWithOffset(1900000, 100); });
    pump([] { return false; }, 300ms);
    LVProxyManager::sharedInstance().resetManager();
    pump([&] { return fut.wait_for(0ms) == std::future_status::ready; }, 5s);
    ASSERT_EQ(fut.wait_for(0ms), std::future_status::ready);
    EXPECT_FALSE(fut.get());
}

TEST_F(ProxyRelayTest, ErrorPagesAndWholeFileAnswersLeaveNoWrongByte) {
    auto w = begin("/status/404");
    ASSERT_TRUE(pump([&] { return rec.failures == 1; }));
    EXPECT_EQ(w->taskState(), ProxyTaskState::Failed);
    // The body of the error page must not land in the cache, where it would be served as media.
    EXPECT_EQ(w->cacheLength(), 0);
    ASSERT_TRUE(rec.error);
    EXPECT_NE(rec.error->description.find("404"), std::string::npos);

    // A server that ignores Range: window 2 at 300,000 keeps only its own bytes.
    auto& m = LVProxyManager::sharedInstance();
    auto w1 = begin("/norange/1000000");
    ASSERT_TRUE(pump([&] { return rec.completions >= 1; }));
    auto w2 = m.createTaskWithOffset(1000000 - 1);  // inside window 1
    EXPECT_EQ(w2, w1);
    m.resetManager();
    m.initWithUrl(url("/norange/1000000"));
    // After the reset no answer has told the length, so it is set by hand. That lets a window
    // start at 300,000 without window 1 having run first.
    m.setFileLength(1000000);
    auto late = m.createTaskWithOffset(300000);
    late->startTask();
    ASSERT_TRUE(pump([&] { return late->taskState() == ProxyTaskState::Finished; }));
    // The origin answers with the whole 1,000,000 bytes from 0. The window has to drop the first
    // 300,000 and keep 700,000; storing the answer as it comes would put byte 0 where byte 300,000
    // belongs.
    EXPECT_EQ(late->cacheLength(), 700000);
    auto data = offMain([&] { return late->readDataWithOffset(300000, 700000); });
    ASSERT_TRUE(data);
    EXPECT_TRUE(*data == pattern(300000, 700000));
}

// ---- the input stream ----

TEST_F(ProxyRelayTest, StreamReadsFarIntoALargeMedium) {
    // Both numbers are above 4,294,967,296, so any step that narrowed them to 32 bits would go to
    // a wrong place: 5,000,000,000 would become 705,032,704.
    const std::int64_t size = 6000000000LL, at = 5000000000LL;
    {
        std::ofstream f(base_ + "/origin/six.bin", std::ios::binary);
        // Seeking past the end and writing leaves a hole that reads as zeros, and resize_file
        // extends the file in the same way. The test gets a 6 GB medium without writing 6 GB.
        f.seekp(at);
        f << "FIVE-BILLION";
    }
    std::filesystem::resize_file(base_ + "/origin/six.bin", size);
    auto& m = LVProxyManager::sharedInstance();
    begin("/file/six.bin");
    ASSERT_TRUE(pump([&] { return m.fileLength() == size; }));
    // The string does not select the medium. Bytes come from whatever the shared manager was last
    // given, which is why other tests can pass just "u".
    NPT_URLInputStream stream("http://127.0.0.1/$/url/six.bin");
    NPT_LargeSize got = 0;
    stream.GetSize(got);
    EXPECT_EQ(got, static_cast<NPT_LargeSize>(size));
    EXPECT_EQ(stream.Seek(at), NPT_SUCCESS);
    char buf[12];
    NPT_Size n = 0;
    EXPECT_EQ(offMain([&] { return stream.Read(buf, sizeof buf, &n); }), NPT_SUCCESS);
    EXPECT_EQ(std::string(buf, n), "FIVE-BILLION");
    auto tasks = m.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1]->cacheOffset(), at);
    NPT_Position pos = 0;
    stream.Tell(pos);
    EXPECT_EQ(pos, static_cast<NPT_Position>(at + 12));
    // Stops the windows of a medium this large instead of leaving them to download.
    m.resetManager();
}

TEST_F(ProxyRelayTest, StreamSeeksAndReadsByTheRules) {
    auto& m = LVProxyManager::sharedInstance();
    // Unknown length: any Seek above 0 fails, the size is 0.
    m.resetManager();
    m.initWithUrl(url("/bytes/500000"));
    {
        NPT_URLInputStream s("u");
        EXPECT_EQ(s.Seek(1), NPT_FAILURE);
        // Starts at 1 so that the 0 written by GetSize can be told from a value left untouched.
        NPT_LargeSize size = 1;
        s.GetSize(size);
        EXPECT_EQ(size, 0u);
    }
    auto w = begin("/bytes/500000");
    ASSERT_TRUE(pump([&] { return rec.completions == 1; }));
    // A first Read without Seek reads from 0 through the browser's window.
    NPT_URLInputStream first("u");
    std::vector<char> buf(1000);
    NPT_Size n = 0;
    EXPECT_EQ(offMain([&] { return first.Read(buf.data(), 1000, &n); }), NPT_SUCCESS);
    EXPECT_EQ(Data(buf.begin(), buf.begin() + n), pattern(0, 1000));
    EXPECT_EQ(m.tasks().size(), 1u);
    // The stream's read took up the browser's window and holds one reference to it; no second
    // window was opened.
    EXPECT_EQ(w->referCount(), 1);
    // A Seek to the length succeeds; the next Read is the end.
    NPT_URLInputStream end("u");
    EXPECT_EQ(end.Seek(500000), NPT_SUCCESS);
    EXPECT_EQ(offMain([&] { return end.Read(buf.data(), 10, &n); }), NPT_ERROR_EOS);
    EXPECT_EQ(end.Seek(500001), NPT_FAILURE);
    NPT_LargeSize avail = 0;
    first.GetAvailable(avail);
    // The first stream has read 1,000 of 500,000 bytes, and the other stream's seek to the end has
    // not moved its position.
    EXPECT_EQ(avail, 499000u);
    // Only `first` and `end` are alive: the stream in the inner block is destroyed by now. A
    // stream leaked by an earlier test would show here as well.
    EXPECT_EQ(NPT_URLInputStream::liveStreams(), 2);
}

TEST_F(ProxyRelayTest, TwoConnectionsHoldTheirOwnWindows) {
    const std::int64_t size = 400 * MiB;
    {
        std::ofstream f(base_ + "/origin/two.bin", std::ios::binary);
        f.seekp(300000000);
        f << "SECOND";
    }
    std::filesystem::resize_file(base_ + "/origin/two.bin", size);
    auto& m = LVProxyManager::sharedInstance();
    begin("/file/two.bin");
    ASSERT_TRUE(pump([&] { return m.fileLength() == size; }));
    NPT_URLInputStream a("u"), b("u");
    std::vector<char> buf(6);
    NPT_Size n = 0;
    EXPECT_EQ(offMain([&] { return a.Read(buf.data(), 6, &n); }), NPT_SUCCESS);
    // A window's download pauses with 100 MiB unread, so 300,000,000 lies well past what the first
    // window can reach plus its margin. The seek therefore opens a second window however fast the
    // origin sends.
    EXPECT_EQ(b.Seek(300000000), NPT_SUCCESS);
    EXPECT_EQ(offMain([&] { return b.Read(buf.data(), 6, &n); }), NPT_SUCCESS);
    EXPECT_EQ(std::string(buf.data(), n), "SECOND");
    auto tasks = m.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->taskState(), ProxyTaskState::Paused);  // the second Seek paused the first window
    EXPECT_EQ(tasks[0]->referCount(), 1);
    EXPECT_EQ(tasks[1]->referCount(), 1);
    // The paused window still serves what it has cached.
    EXPECT_EQ(offMain([&] { return a.Read(buf.data(), 6, &n); }), NPT_SUCCESS);
    EXPECT_EQ(n, 6u);
    m.resetManager();
}

TEST_F(ProxyRelayTest, RemovingTheRelayWhileAStreamReadsEndsItsBody) {
    begin("/slow/3000000");
    ASSERT_TRUE(pump([&] { return LVProxyManager::sharedInstance().fileLength() > 0; }));
    std::atomic<std::int64_t> read{0};
    std::atomic<bool> ended{false};
    auto reader = std::async(std::launch::async, [&] {
        // Held by pointer so that the stream can be destroyed on this thread, and before `ended`
        // tells the test that the window has been released.
        auto s = std::make_unique<NPT_URLInputStream>("$/url/x.mp4");
        std::vector<char> buf(64 * 1024);
        NPT_Result r;
        do {
            NPT_Size n = 0;
            r = s->Read(buf.data(), static_cast<NPT_Size>(buf.size()), &n);
            read += n;
        } while (r == NPT_SUCCESS);
        s.reset();  // releases its window
        ended = true;
        return r;
    });
    // Waiting for the first bytes makes sure the manager is removed in the middle of the body and
    // not before the stream has a window.
    ASSERT_TRUE(pump([&] { return read > 0; }));
    LVProxyManager::removeInstance();
    ASSERT_TRUE(pump([&] { return ended.load(); }, 10s));
    EXPECT_NE(reader.get(), NPT_SUCCESS);
    // NPT_ERROR_EOS would also differ from NPT_SUCCESS, so the byte count is what shows that the
    // body was cut short and did not simply finish.
    EXPECT_LT(read, 3000000);
    pump([] { return false; }, 100ms);  // the window's last callbacks
}

TEST_F(ProxyRelayTest, LaterRangesGoWhereTheRedirectLed) {
    const std::string first = "/redirect?to=/bytes/3000000";
    auto w1 = begin(first);
    ASSERT_TRUE(pump([&] { return LVProxyManager::sharedInstance().fileLength() == 3000000; }));
    auto w2 = LVProxyManager::sharedInstance().createTaskWithOffset(2000000);
    ASSERT_TRUE(w2);
    ASSERT_NE(w2, w1);
    w2->startTask();
    auto data = offMain([&] { return w2->readDataWithOffset(2000000, 1000); });
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(2000000, 1000));
    // One request to the redirecting address is enough: the second window goes straight to the
    // address the first was led to. The Referer is sent there as well.
    EXPECT_EQ(requestsFor(first).size(), 1u);
    auto reqs = requestsFor("/bytes/3000000");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1]["headers"]["Range"].asString(), "bytes=2000000-2999999");
    for (const auto& r : reqs) EXPECT_EQ(r["headers"]["Referer"].asString(), "http://page.example/video");
}

// A full disk, as this process sees it: writes past `bytes` fail (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored, the write fails with EFBIG and the relay can handle it.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit is lowered. The hard limit stays, since an unprivileged process
        // could not raise it again and the destructor could not restore the old value. The limit
        // holds for the whole process, not just the cache file.
        rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST_F(ProxyRelayTest, AWriteThatFallsShortFailsTheWindowAndAMediumWithoutLengthStopsAtTheCap) {
    {
        // Scoped to this block: the second half needs a file of more than 100 MiB, so the limit
        // has to be lifted before it starts.
        FileSizeLimit full(1000000);
        auto w = begin("/bytes/3000000");
        ASSERT_TRUE(pump([&] { return rec.failures > 0; }));
        ASSERT_TRUE(rec.error);
        EXPECT_EQ(rec.error->code, URLErrorCode::CannotWriteToFile);
        EXPECT_EQ(w->taskState(), ProxyTaskState::Failed);
        EXPECT_EQ(w->cacheLength(), 1000000);  // what was written, in place
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(w->cacheFilePath())), w->cacheLength());
        // A failed window still serves the bytes it has written; the last 1,000 before the limit
        // are read back.
        auto data = offMain([&] { return w->readDataWithOffset(999000, 1000); });
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, pattern(999000, 1000));
    }
    // An endless origin (no length): the download stops at the 100 MiB cap.
    rec.failures = 0;
    rec.error.reset();
    LVProxyManager::sharedInstance().setFreeSpaceProvider([] { return std::int64_t(800) * MiB; });
    auto w = begin("/endless");
    ASSERT_TRUE(pump([&] { return rec.failures > 0; }, 60s));
    EXPECT_EQ(rec.error->code, URLErrorCode::DataLengthExceedsMaximum);
    EXPECT_GE(w->cacheLength(), 100 * MiB);
    // The download ends with the piece that crosses the cap, so the total may pass 100 MiB a
    // little. Without a length nothing is readable before the end, so no read could make room and
    // the download has to fail.
    EXPECT_LT(w->cacheLength(), 102 * MiB);
    EXPECT_EQ(w->taskState(), ProxyTaskState::Failed);
}

TEST(RelayCacheFile, LeftoversOfAnEarlierRunAreTheRelaysFilesOnly) {
    char tmpl[] = "/tmp/lumivo-leftovers-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // The accepted names carry six digits and a number, or for hls "none" or a UUID and a number,
    // each with an optional ".trim". The second list comes close on purpose: four digits instead
    // of six, a letter where the number belongs, or "abc" as the hls part. These must survive, as
    // the directory may hold files of others.
    const std::vector<std::string> relay = {"download_101010_3.tmp", "stream_235959_12.ts", "stream_000001_1.ts.trim",
                                            "download_101010_3.tmp.trim", "hls_none_0.ts",
                                            "hls_0F8C2E1A-3B4D-4C5E-8F60-718293A4B5C6_17.ts"};
    const std::vector<std::string> other = {"stream_notes.ts", "download_1010_3.tmp", "clip.mp4", "hls_abc_1.ts",
                                            "converted_1.mp4", "stream_101010_x.ts"};
    for (const auto& n : relay) std::ofstream(dir + "/" + n) << "x";
    for (const auto& n : other) std::ofstream(dir + "/" + n) << "x";
    EXPECT_EQ(RelayCacheFile::removeLeftovers(dir), static_cast<int>(relay.size()));
    for (const auto& n : relay) EXPECT_FALSE(std::filesystem::exists(dir + "/" + n)) << n;
    for (const auto& n : other) EXPECT_TRUE(std::filesystem::exists(dir + "/" + n)) << n;
    std::filesystem::remove_all(dir);
}

TEST_F(ProxyRelayTest, ATrimCopiesWhileTheDownloadAndTheMainLoopGoOn) {
    writePattern(base_ + "/origin/trimlive.bin", 300 * MiB);
    LVProxyManager::sharedInstance().setFreeSpaceProvider([] { return std::int64_t(800) * MiB; });
    auto w = begin("/file/trimlive.bin");
    // The download pauses with 100 MiB unread; a read at 99 MiB resumes it
    // and, past the 100 MiB cap, trims the file to its last 11 MiB or so
    // while the download goes on towards its next pause.
    ASSERT_TRUE(pump([&] { return w->taskState() == ProxyTaskState::Paused; }, 60s));
    std::atomic<bool> mainRan{false}, lockFree{false};
    std::atomic<int> copies{0};
    // The hook is set for the whole class and captures this test's locals by reference, so it is
    // cleared right after the read.
    RelayCacheFile::setTrimCopyHook([&] {
        // The hook may be called more than once in a trim; only the first call runs the probe, the
        // others just count.
        if (copies++ > 0) return;
        // While the trim copies it holds no lock: another thread takes the
        // window's lock (as the download's appends do), and the main loop runs.
        auto other = std::async(std::launch::async, [&] { return w->cacheLength(); });
        lockFree = other.wait_for(10s) == std::future_status::ready;
        dispatchMainAsync([&] { mainRan = true; });
        // Waits at most 1000 x 10 ms = 10 s for the posted block. It can run because offMain is
        // pumping the main loop on the test thread while the read is under way.
        for (int i = 0; i < 1000 && !mainRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    auto data = offMain([&] { return w->readDataWithOffset(99 * MiB, 1000); });
    RelayCacheFile::setTrimCopyHook({});
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(99 * MiB, 1000));
    EXPECT_GE(copies, 1);
    EXPECT_TRUE(lockFree);
    EXPECT_TRUE(mainRan);
    // The download goes on to its next pause, its last pieces still landing
    // after it: the file and the count are compared once both have come to rest.
    ASSERT_TRUE(pump([&] { return w->taskState() == ProxyTaskState::Paused; }, 60s));
    auto onDisk = [&] { return static_cast<std::int64_t>(std::filesystem::file_size(w->cacheFilePath())); };
    EXPECT_TRUE(pump([&] { return onDisk() == w->cacheLength(); }, 30s)) << onDisk() << " " << w->cacheLength();
    // The trimmed file holds the right bytes, the ones that came during the copy too.
    const std::int64_t cut = static_cast<std::int64_t>(static_cast<double>(99 * MiB + 1000) * 0.9);
    EXPECT_EQ(w->cacheOffset(), cut);
    // Three places are checked: the first byte kept, a spot shortly before the 100 MiB at which
    // the download first paused, and the end, which arrived later. The list is evaluated before
    // the first read, so cachedEnd() is taken once.
    for (std::int64_t at : {cut, cut + 10 * MiB + 17, w->cachedEnd() - 100}) {
        auto d = offMain([&] { return w->readDataWithOffset(at, 100); });
        ASSERT_TRUE(d) << at;
        EXPECT_EQ(*d, pattern(at, 100)) << at;
    }
}

TEST_F(ProxyRelayTest, ARangeTheCacheFileHoldsLeavesAsItsFile) {
    writePattern(base_ + "/origin/fd.bin", 3 * MiB);
    auto w = begin("/file/fd.bin?slow=1");
    ASSERT_TRUE(pump([&] { return w->cacheLength() > 100000; }));
    NPT_URLInputStream s("$/url/fd.bin");
    ASSERT_EQ(s.Seek(1000), NPT_SUCCESS);
    NPT_Position at = 0;
    {
        // Still downloading: what is cached already leaves as the file's bytes...
        int held = s.GetFileRange(500, at);
        ASSERT_GE(held, 0);
        Data got(500);
        EXPECT_EQ(::pread(held, got.data(), got.size(), static_cast<off_t>(at)), 500);
        EXPECT_EQ(got, pattern(1000, 500));
        ::close(held);
    }
    EXPECT_EQ(w->taskState(), ProxyTaskState::Downloading);
    EXPECT_EQ(s.GetFileRange(3 * MiB - 1000, at), -1);  // ...what is not yet is read as a stream
    // Starting over without the pacing gives a window that finishes, so the same call can be tried
    // on a complete file.
    auto all = begin("/file/fd.bin");
    ASSERT_TRUE(pump([&] { return all->taskState() == ProxyTaskState::Finished; }));
    NPT_URLInputStream t("$/url/fd.bin");
    ASSERT_EQ(t.Seek(2 * MiB + 7), NPT_SUCCESS);
    int fd = t.GetFileRange(500, at);
    ASSERT_GE(fd, 0);
    Data got(500);
    EXPECT_EQ(::pread(fd, got.data(), got.size(), static_cast<off_t>(at)), 500);
    EXPECT_EQ(got, pattern(2 * MiB + 7, 500));
    ::close(fd);
    // From 2 MiB + 7 on, a length of 1 MiB passes the 3 MiB end by at least 7 bytes. The answer is
    // -1 for the whole range, not a shorter one.
    EXPECT_EQ(t.GetFileRange(MiB, at), -1);  // past what the file holds
}

TEST_F(ProxyRelayTest, AStreamSendsItsBodyFromTheCacheFileAsTheDownloadBringsIt) {
    // The paced origin (16 KiB every 50 ms): most of the body is sent while
    // it still comes, a piece at a time, some of it before a block is whole.
    writePattern(base_ + "/origin/send.bin", 400000);
    auto w = begin("/file/send.bin?slow=1");
    ASSERT_TRUE(pump([&] { return w->cacheLength() > 0; }));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    NPT_URLInputStream s("$/url/send.bin");
    ASSERT_EQ(s.Seek(1000), NPT_SUCCESS);
    std::atomic<NPT_LargeSize> sent{0};
    std::atomic<bool> done{false};
    NPT_Result result = NPT_FAILURE;
    // Sending and receiving need a thread each: a full socket buffer blocks SendTo until the other
    // end reads, and this thread must keep the main loop going for the download.
    std::thread sender([&] {
        NPT_LargeSize n = 0;
        result = s.SendTo(pair[0], 300000, n);
        sent = n;
        done = true;
    });
    Data got;
    std::thread receiver([&] {
        std::uint8_t buf[65536];
        for (ssize_t n; got.size() < 300000 && (n = ::read(pair[1], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    });
    // Expects and does not assert, because leaving the test here would destroy two threads that
    // are not joined, which ends the process. `result` is a plain variable and is read only after
    // the join.
    EXPECT_TRUE(pump([&] { return done.load(); }, 60s));
    sender.join();
    receiver.join();
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(result, NPT_SUCCESS);
    EXPECT_EQ(sent.load(), 300000u);
    EXPECT_EQ(got, pattern(1000, 300000));
    NPT_Position at = 0;
    EXPECT_EQ(s.Tell(at), NPT_SUCCESS);
    // SendTo moves the stream's position as a read does: 1,000 from the seek plus the 300,000
    // sent.
    EXPECT_EQ(at, 301000u);
}

} // namespace
