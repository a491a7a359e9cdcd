// URL sessions against a real HTTP origin on the loopback interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "tests/platform/net/TestOrigin.h"

using namespace lv;
using namespace std::chrono_literals;

namespace {

// Drives URL sessions end to end against an origin process that the fixture starts for each test,
// together with a temporary folder. Sessions made by the fixture deliver on its run loop, so
// callbacks reach a test while it runs that loop. A test either fetches one request to its end or
// uses a Recorder, which logs delegate calls in order and can hold the response or act inside the
// first data callback. Bodies are checked against a computed byte pattern. The shared session
// delivers elsewhere and is awaited with a condition variable.
std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

// The byte at offset i of the full body is i % 251, so the expected bytes of a range follow from
// its start. As 251 is a prime, the pattern does not repeat in step with buffer sizes: data
// shifted by 16384 bytes would be off by 69 and show up as a mismatch.
Data pattern(std::int64_t start, std::int64_t count) {
    Data d;
    for (std::int64_t i = start; i < start + count; ++i) d.push_back(static_cast<std::uint8_t>(i % 251));
    return d;
}

// What fetch copies out of the completion handler. If the wait runs out, done stays false while
// data and error look like an empty success, so done is what tells the two apart.
struct Result {
    bool done = false;
    Data data;
    std::optional<URLResponse> response;
    std::optional<Error> error;
};

// Everything a delegate hears, in order.
class Recorder : public URLSessionDelegate {
public:
    // When set, the response's answer is stored in held and the transfer waits until the test
    // calls it. Otherwise the recorder allows the transfer at once.
    bool holdResponse = false;
    DispositionHandler held;
    std::vector<std::string> events;
    Data data;
    std::optional<URLResponse> response;
    std::optional<Error> error;
    // A count and not a flag, so that a second completion for the same task would be noticed.
    int completions = 0;
    std::function<void()> onFirstData;
    std::vector<std::string> redirects;

    void didReceiveResponse(URLSession&, URLSessionTask&, const URLResponse& r, DispositionHandler h) override {
        events.push_back("response");
        response = r;
        if (holdResponse) held = std::move(h);
        else h(URLSessionResponseDisposition::Allow);
    }
    void didReceiveData(URLSession&, URLSessionTask&, const Data& d) override {
        events.push_back("data");
        data.insert(data.end(), d.begin(), d.end());
        if (onFirstData) {
            // The function is moved to a local and the member cleared before the call. It
            // therefore runs once, and it stays alive for the whole call even when it cancels the
            // task or destroys the session.
            auto f = std::move(onFirstData);
            onFirstData = nullptr;
            f();
        }
    }
    void willPerformHTTPRedirection(URLSession&, URLSessionTask&, const URLResponse&, const std::string& to) override {
        events.push_back("redirect");
        redirects.push_back(to);
    }
    void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>& e) override {
        events.push_back("complete");
        error = e;
        ++completions;
    }
};

class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID in the name keeps test processes that run side by side out of each
        // other's folder.
        tmp = std::filesystem::temp_directory_path() / ("lv-net-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(tmp);
        origin = std::make_unique<nettest::TestOrigin>(tmp.string());
        // The port stays 0 when the origin did not start or did not report one. Stopping here
        // avoids a row of misleading connection errors.
        ASSERT_GT(origin->port(), 0);
    }
    void TearDown() override {
        // The origin is stopped first because it was given this folder to work with.
        origin.reset();
        std::filesystem::remove_all(tmp);
    }

    // Callbacks are queued to the fixture's loop. A test that does not run the loop thus plays the
    // part of a busy delegate queue. The loop is a member, so it outlives a session held in a test
    // body.
    std::unique_ptr<URLSession> session(URLSessionDelegate* delegate = nullptr) {
        return std::make_unique<URLSession>(URLSessionConfiguration::defaultSessionConfiguration(), delegate,
                                            URLSession::onRunLoop(loop));
    }

    // Sends one request and runs the loop until its completion, for at most 20 seconds. The
    // response pointer may be null, for instance after a connection failure, so it is copied into
    // an optional. A body longer than cap ends in an error.
    Result fetch(URLSession& s, const URLRequest& request, std::int64_t cap = URLSession::kDefaultMaxBodyLength) {
        Result result;
        auto task = s.dataTaskWithRequest(
            request,
            [&](const Data& d, const URLResponse* r, const std::optional<Error>& e) {
                result.done = true;
                result.data = d;
                if (r) result.response = *r;
                result.error = e;
            },
            cap);
        task->resume();
        loop.runUntil([&] { return result.done; }, 20s);
        return result;
    }

    // Keeps the loop delivering for the given time, so that a callback which should not come has a
    // chance to show itself. The predicate ends the wait at the deadline; the extra second is just
    // an upper limit above it.
    void settle(std::chrono::milliseconds d = 300ms) {
        auto until = std::chrono::steady_clock::now() + d;
        loop.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, d + 1s);
    }

    RunLoop loop;
    std::filesystem::path tmp;
    std::unique_ptr<nettest::TestOrigin> origin;
};

TEST_F(URLSessionTest, OriginSeesTheHeadersAsSentAndRangesAreServed) {
    auto s = session();
    URLRequest request(origin->url("/echo"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10);
    request.setValue("http://page.example/watch", "Referer");
    request.setValue("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "X-Playback-Session-Id");
    request.setValue("Mozilla/5.0 (Lumivo test)", "User-Agent");
    request.setValue("bytes=100-", "Range");
    Result r = fetch(*s, request);
    ASSERT_TRUE(r.done);
    ASSERT_FALSE(r.error) << r.error->description;
    // The origin answers with the request headers it received, as JSON. The test therefore sees
    // what was really sent and not just what was set on the request.
    std::string body = text(r.data);
    EXPECT_NE(body.find("\"Referer\": \"http://page.example/watch\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"X-Playback-Session-Id\": \"3F2504E0-4F89-11D3-9A0C-0305E82C3301\""), std::string::npos);
    EXPECT_NE(body.find("\"User-Agent\": \"Mozilla/5.0 (Lumivo test)\""), std::string::npos);
    EXPECT_NE(body.find("\"Range\": \"bytes=100-\""), std::string::npos);
    EXPECT_EQ(r.response->MIMEType, "application/json");

    URLRequest ranged(origin->url("/bytes/1000"));
    // Both ends of a byte range are included, so 100-199 is 100 bytes and the expected pattern
    // starts at offset 100.
    ranged.setValue("bytes=100-199", "Range");
    Result part = fetch(*s, ranged);
    ASSERT_FALSE(part.error);
    EXPECT_EQ(part.response->statusCode, 206);
    EXPECT_EQ(part.response->expectedContentLength, 100);
    EXPECT_EQ(part.data, pattern(100, 100));
}

TEST_F(URLSessionTest, HeadGivesTheLengthWithoutABody) {
    auto s = session();
    URLRequest request(origin->url("/bytes/123456"), URLRequestCachePolicy::UseProtocolCachePolicy, 10);
    request.HTTPMethod = "HEAD";
    Result r = fetch(*s, request);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.response->statusCode, 200);
    // The length comes from the header, although no body follows. The missing bytes must not be
    // taken for a broken transfer.
    EXPECT_EQ(r.response->expectedContentLength, 123456);
    EXPECT_TRUE(r.data.empty());
}

TEST_F(URLSessionTest, TransportFailuresHaveTheirCodes) {
    auto s = session();
    // An origin that never answers: the idle time-out, not the 30 s of the origin.
    auto start = std::chrono::steady_clock::now();
    Result idle = fetch(*s, URLRequest(origin->url("/idle"), URLRequestCachePolicy::UseProtocolCachePolicy, 0.5));
    ASSERT_TRUE(idle.error);
    EXPECT_EQ(idle.error->code, URLErrorCode::TimedOut);
    EXPECT_EQ(idle.error->domain, URLErrorDomain);
    // Five seconds leaves a slow machine plenty of room over the 0.5 second time-out, yet is far
    // below the origin's own 30.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // A port nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the kernel picks a free one, which getsockname then
    // reads back. The socket never listens and is closed again, so a connection to that port is
    // refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    Result closed = fetch(*s, URLRequest("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/"));
    ASSERT_TRUE(closed.error);
    EXPECT_EQ(closed.error->code, URLErrorCode::CannotConnectToHost);

    // A body cut off before its announced length.
    Result dropped = fetch(*s, URLRequest(origin->url("/drop/200000")));
    // Part of the 200000 bytes may have arrived, but a short body has to end as an error and not
    // as a success with less data.
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->code, URLErrorCode::NetworkConnectionLost);

    // A body above the caller's cap.
    Result big = fetch(*s, URLRequest(origin->url("/bytes/5000")), 1000);
    ASSERT_TRUE(big.error);
    // 5000 bytes against a cap of 1000: the fetch fails instead of returning the first 1000.
    EXPECT_EQ(big.error->code, URLErrorCode::DataLengthExceedsMaximum);
}

TEST_F(URLSessionTest, OnlyHttpIsFetchedRedirectsIncluded) {
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the first request.
    std::ofstream(tmp / "secret.txt") << "secret";
    auto s = session();
    // A direct file URL, another scheme, and an HTTP address that redirects to a file. The file
    // does exist, so an error here comes from the scheme and not from a missing target.
    for (std::string url : {"file://" + (tmp / "secret.txt").string(), std::string("ftp://127.0.0.1/x"),
                            origin->url("/redirect?to=file://" + (tmp / "secret.txt").string())}) {
        Result r = fetch(*s, URLRequest(url));
        ASSERT_TRUE(r.done) << url;
        ASSERT_TRUE(r.error) << url;
        EXPECT_EQ(r.error->code, URLErrorCode::UnsupportedURL) << url;
        // The body is checked as well, since an error delivered along with the file's text would
        // still be wrong.
        EXPECT_EQ(text(r.data).find("secret"), std::string::npos);
    }
    Result bad = fetch(*s, URLRequest("not a url"));
    ASSERT_TRUE(bad.error);
    // Text that is not a URL has its own code, apart from that of a well-formed URL with a scheme
    // that is not fetched.
    EXPECT_EQ(bad.error->code, URLErrorCode::BadURL);
}

TEST_F(URLSessionTest, RedirectsKeepTheHeadersAndAreNoticed) {
    Recorder rec;
    auto s = session(&rec);
    // The inner ? and = are escaped so that they stay part of the outer "to" value. The first hop
    // leads to /redirect?to=/echo and the second to /echo, which makes two redirects.
    URLRequest request(origin->url("/redirect?to=/redirect%3Fto%3D/echo"));
    request.setValue("http://page.example/", "Referer");
    request.setValue("ID-1", "X-Playback-Session-Id");
    auto task = s->dataTaskWithRequest(request);
    task->resume();
    loop.runUntil([&] { return rec.completions > 0; }, 10s);
    ASSERT_FALSE(rec.error);
    ASSERT_EQ(rec.redirects.size(), 2u);
    EXPECT_EQ(rec.redirects[1], origin->url("/echo"));
    // The response names the address finally reached, not the one requested.
    EXPECT_EQ(rec.response->url, origin->url("/echo"));
    std::string body = text(rec.data);
    EXPECT_NE(body.find("\"Referer\": \"http://page.example/\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"X-Playback-Session-Id\": \"ID-1\""), std::string::npos);
    // The first event is a redirect and not a response: the 3xx answers are not passed to the
    // delegate as the task's response.
    EXPECT_EQ(rec.events.front(), "redirect");
    EXPECT_EQ(rec.events.back(), "complete");
}

TEST_F(URLSessionTest, TheResponseHoldsTheTransferUntilAnswered) {
    Recorder rec;
    rec.holdResponse = true;
    auto s = session(&rec);
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/bytes/300000")));
    task->resume();
    loop.runUntil([&] { return bool(rec.held); }, 10s);
    ASSERT_TRUE(rec.held);
    // Time for data to arrive if the transfer were not held. The log must still contain the
    // response alone afterwards.
    settle();
    EXPECT_EQ(rec.events, std::vector<std::string>{"response"});
    rec.held(URLSessionResponseDisposition::Allow);
    loop.runUntil([&] { return rec.completions > 0; }, 10s);
    EXPECT_FALSE(rec.error);
    // The full body from offset 0 shows that nothing was lost while the answer was pending.
    EXPECT_EQ(rec.data, pattern(0, 300000));

    // Refusing cancels: -999 and no body.
    Recorder refuse;
    refuse.holdResponse = true;
    auto s2 = session(&refuse);
    auto t2 = s2->dataTaskWithRequest(URLRequest(origin->url("/bytes/300000")));
    t2->resume();
    loop.runUntil([&] { return bool(refuse.held); }, 10s);
    refuse.held(URLSessionResponseDisposition::Cancel);
    loop.runUntil([&] { return refuse.completions > 0; }, 10s);
    ASSERT_TRUE(refuse.error);
    EXPECT_EQ(refuse.error->code, URLErrorCode::Cancelled);
    EXPECT_TRUE(refuse.data.empty());
}

TEST_F(URLSessionTest, CancelGivesMinus999AndNothingAfter) {
    Recorder rec;
    auto s = session(&rec);
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/slow/1000000")));
    std::size_t eventsAtCancel = 0;
    // Cancelling from inside the first data callback is the hard case, as more data may already be
    // on its way. The count is taken after this data event was logged: with a response and one
    // chunk it is 2, and the final log must hold 3.
    rec.onFirstData = [&] {
        task->cancel();
        eventsAtCancel = rec.events.size();
    };
    task->resume();
    loop.runUntil([&] { return rec.completions > 0; }, 10s);
    settle();
    ASSERT_EQ(rec.completions, 1);
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->code, URLErrorCode::Cancelled);
    EXPECT_EQ(rec.events.size(), eventsAtCancel + 1);  // only the completion
    // A cancelled task also ends in Completed; the error is what marks it as cancelled.
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
    task->cancel();  // a second cancel changes nothing
    settle(100ms);
    EXPECT_EQ(rec.completions, 1);
}

TEST_F(URLSessionTest, NothingArrivesWhileSuspendedAndEverythingAfterResume) {
    Recorder rec;
    auto s = session(&rec);
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/slow/400000")));
    // Suspends from within the delivery of the first chunk, while the origin is still sending.
    rec.onFirstData = [&] { task->suspend(); };
    task->resume();
    loop.runUntil([&] { return !rec.data.empty(); }, 10s);
    // Counted after the suspension. Anything delivered during the next 800 ms would make the log
    // longer.
    std::size_t seen = rec.events.size();
    settle(800ms);
    EXPECT_EQ(rec.events.size(), seen);
    EXPECT_EQ(task->state(), URLSessionTask::State::Suspended);
    task->resume();
    loop.runUntil([&] { return rec.completions > 0; }, 20s);
    EXPECT_FALSE(rec.error);
    // Comparing every byte shows that whatever came in around the suspension was neither dropped
    // nor delivered twice.
    EXPECT_EQ(rec.data, pattern(0, 400000));
}

TEST_F(URLSessionTest, ABusyQueueGetsTheWaitingBytesJoinedInOrder) {
    // The origin writes 16 KiB at a time; while the delegate's queue is held
    // up, what arrives joins the chunk still waiting, at most 1 MiB a chunk.
    Recorder rec;
    auto s = session(&rec);
    constexpr std::int64_t kSize = 3 * 1024 * 1024 + 12345;
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/nolen/" + std::to_string(kSize))));
    task->resume();
    loop.runUntil([&] { return !rec.events.empty(); }, 10s);  // the response, answered
    // The queue is busy elsewhere until the whole body is in.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         task->countOfBytesReceived() < kSize && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    // The chunks waiting in the queue can be delivered from here on, because the sleeping loop
    // above did not run the run loop.
    loop.runUntil([&] { return rec.completions > 0; }, 20s);
    EXPECT_FALSE(rec.error);
    EXPECT_EQ(rec.data, pattern(0, kSize));
    auto chunks = std::count(rec.events.begin(), rec.events.end(), std::string("data"));
    // The body is 3158073 bytes, a little over 3 MiB, so chunks of at most 1 MiB make four the
    // minimum. Passed on one by one, writes of 16 KiB would give about 193. The upper bound leaves
    // room for uneven joining.
    EXPECT_GE(chunks, 4);
    EXPECT_LE(chunks, 12) << "the waiting bytes were not joined";
}

TEST_F(URLSessionTest, ABodySinkTakesTheBytesOnTheTransferThreadAndTheDelegateHearsTheirCount) {
    // Adds the reports of written bytes to the recorder's log, so their order relative to the
    // completion can be checked.
    struct Counter : Recorder {
        std::int64_t written = 0;
        void didWriteData(URLSession&, URLSessionTask&, std::int64_t n) override {
            events.push_back("written");
            written += n;
        }
    };
    constexpr std::int64_t kSize = 2 * 1024 * 1024 + 777;
    // The first pass accepts the whole body, the second has the sink refuse partway.
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        Counter rec;
        auto s = session(&rec);
        Data sunk;
        std::thread::id sinkThread;
        auto task = s->dataTaskWithRequest(URLRequest(origin->url("/bytes/" + std::to_string(kSize))));
        // Runs on another thread than the test. Nothing locks sunk or sinkThread: the test reads
        // them after the loop has delivered the completion.
        task->setBodySink([&](const std::uint8_t* b, std::size_t n) {
            sinkThread = std::this_thread::get_id();
            // Returning false ends the transfer with CannotWriteToFile. The first piece is
            // accepted so that the failure comes in the middle of a body and there are written
            // bytes to report.
            if (refuse && !sunk.empty()) return false;  // a full disk at the second piece
            sunk.insert(sunk.end(), b, b + n);
            return true;
        });
        task->resume();
        loop.runUntil([&] { return rec.completions > 0; }, 20s);
        EXPECT_TRUE(rec.data.empty());  // no body through the delivery queue
        EXPECT_NE(sinkThread, std::this_thread::get_id());
        // Holds in both passes: a refused piece is not counted, and the bytes accepted before it
        // are still reported.
        EXPECT_EQ(rec.written, static_cast<std::int64_t>(sunk.size()));
        if (!refuse) {
            // Heard in reports of up to a megabyte, not one per piece
            // libcurl hands over (128 of 16 KiB); the last before the end.
            auto reports = std::count(rec.events.begin(), rec.events.end(), std::string("written"));
            EXPECT_GE(reports, 2);
            EXPECT_LE(reports, 12);
            // Guards the index below: with fewer than two events the unsigned subtraction would
            // wrap round.
            ASSERT_GE(rec.events.size(), 2u);
            EXPECT_EQ(rec.events.back(), "complete");
            EXPECT_EQ(rec.events[rec.events.size() - 2], "written");
        }
        if (refuse) {
            ASSERT_TRUE(rec.error);
            EXPECT_EQ(rec.error->code, URLErrorCode::CannotWriteToFile);
            EXPECT_LT(static_cast<std::int64_t>(sunk.size()), kSize);
        } else {
            EXPECT_FALSE(rec.error);
            EXPECT_EQ(sunk, pattern(0, kSize));
        }
    }
}

TEST_F(URLSessionTest, RangesPastFourGiBOfASparseFile) {
    // The size and the offset both exceed 32 bits. An offset cut to 32 bits would land at
    // 123456789, inside the hole, and return zeros instead of the marker. The LL on the first
    // factor makes the whole product 64-bit.
    const std::int64_t size = 5LL * 1024 * 1024 * 1024;
    const std::int64_t at = 4LL * 1024 * 1024 * 1024 + 123456789;
    {
        // Seeking past the end before writing leaves a hole, so the file takes up little real disk
        // space where the file system supports that. The block closes the stream before the file
        // is resized.
        std::ofstream f(tmp / "sparse.bin", std::ios::binary);
        f.seekp(at);
        f << "MARKER-64";
    }
    // Extends the file to its full 5 GiB without writing data, so the marker is not at the end.
    std::filesystem::resize_file(tmp / "sparse.bin", size);
    auto s = session();
    URLRequest head(origin->url("/file/sparse.bin"));
    head.HTTPMethod = "HEAD";
    Result h = fetch(*s, head);
    ASSERT_FALSE(h.error);
    EXPECT_EQ(h.response->expectedContentLength, size);

    URLRequest request(origin->url("/file/sparse.bin"));
    // The marker is 9 characters long and both ends of a range are included, hence at + 8.
    request.setValue("bytes=" + std::to_string(at) + "-" + std::to_string(at + 8), "Range");
    Result r = fetch(*s, request);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(text(r.data), "MARKER-64");
    // The header repeats the range and ends with the size of the whole file, not of the part.
    EXPECT_EQ(*r.response->valueForHTTPHeaderField("Content-Range"),
              "bytes " + std::to_string(at) + "-" + std::to_string(at + 8) + "/" + std::to_string(size));
}

TEST_F(URLSessionTest, DownloadLandsUnderASafeName) {
    auto s = session();
    std::filesystem::create_directories(tmp / "a" / "downloads");
    std::int64_t lastTotal = 0;
    int progressCalls = 0;
    std::string suggested, landed;
    bool done = false;
    std::optional<Error> error;
    DownloadTaskHandlers h;
    // Just the second argument, the total so far, and the number of calls are kept.
    h.progress = [&](std::int64_t, std::int64_t total, std::int64_t) {
        ++progressCalls;
        lastTotal = total;
    };
    // The caller chooses the full path once the response is known, here from the suggested name.
    // The name is joined to the folder as it stands, so it must not contain any folder parts of
    // its own.
    h.destination = [&](const URLResponse& r) {
        suggested = r.suggestedFilename;
        return (tmp / "a" / "downloads" / r.suggestedFilename).string();
    };
    h.completion = [&](const URLResponse*, const std::string& path, const std::optional<Error>& e) {
        landed = path;
        error = e;
        done = true;
    };
    auto task = s->downloadTaskWithRequest(URLRequest(origin->url("/disposition?name=../../x")), h);
    task->resume();
    loop.runUntil([&] { return done; }, 10s);
    ASSERT_FALSE(error);
    EXPECT_EQ(suggested, "x");
    EXPECT_EQ(landed, (tmp / "a" / "downloads" / "x").string());
    std::ifstream in(landed);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "disposition body\n");
    EXPECT_GE(progressCalls, 1);
    // "disposition body" and its newline make 17 bytes, so the last progress report covers the
    // whole file.
    EXPECT_EQ(lastTotal, 17);
    // "../../x" from a/downloads would be tmp/x: inside our own folder, so
    // nothing else on the machine can make it exist.
    EXPECT_FALSE(std::filesystem::exists(tmp / "x"));

    // A larger body in several chunks; a failed one leaves no file.
    done = false;
    // The handlers write to the same locals for each download. Without resetting done the wait
    // would return at once, and without resetting the count the calls of the first download would
    // be included.
    progressCalls = 0;
    h.destination = [&](const URLResponse&) { return (tmp / "a" / "downloads" / "big.bin").string(); };
    auto big = s->downloadTaskWithRequest(URLRequest(origin->url("/bytes/3000000")), h);
    big->resume();
    loop.runUntil([&] { return done; }, 10s);
    ASSERT_FALSE(error);
    EXPECT_EQ(std::filesystem::file_size(tmp / "a" / "downloads" / "big.bin"), 3000000u);
    EXPECT_GT(progressCalls, 1);
    done = false;
    auto failed = s->downloadTaskWithRequest(URLRequest(origin->url("/drop/3000000")), h);
    // Removes the file of the download that succeeded before the failing one is resumed. Otherwise
    // the last check would find that file and say nothing about the failed download.
    std::filesystem::remove(tmp / "a" / "downloads" / "big.bin");
    failed->resume();
    loop.runUntil([&] { return done; }, 10s);
    ASSERT_TRUE(error);
    // On failure the completion is given an empty path along with the error.
    EXPECT_TRUE(landed.empty());
    EXPECT_FALSE(std::filesystem::exists(tmp / "a" / "downloads" / "big.bin"));
}

TEST_F(URLSessionTest, ADestroyedSessionCallsNothing) {
    Recorder rec;
    auto s = session(&rec);
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/slow/1000000")));
    task->resume();
    loop.runUntil([&] { return !rec.data.empty(); }, 10s);
    // Destroys the session in mid-transfer while the task handle is still held. Unlike
    // invalidateAndCancel, this must not even produce a completion with the cancelled code, which
    // is why completions stays 0 below.
    s.reset();
    std::size_t seen = rec.events.size();
    settle(500ms);
    EXPECT_EQ(rec.events.size(), seen);
    EXPECT_EQ(rec.completions, 0);

    // Destroyed from inside its own callback.
    Recorder inside;
    auto s2 = session(&inside);
    auto t2 = s2->dataTaskWithRequest(URLRequest(origin->url("/slow/1000000")));
    // The destructor runs on the thread that is delivering this very callback. If it waited for
    // running callbacks to end here, it would wait for itself and never return.
    inside.onFirstData = [&] { s2.reset(); };
    t2->resume();
    loop.runUntil([&] { return !s2; }, 10s);
    std::size_t seen2 = inside.events.size();
    settle(500ms);
    EXPECT_EQ(inside.events.size(), seen2);

    // Destroyed on another thread while a callback runs: the destructor waits for it.
    std::atomic<bool> inCallback{false}, callbackEnded{false}, destroyed{false};
    Recorder slow;
    auto s3 = session(&slow);
    slow.onFirstData = [&] {
        // Tells the other thread that the callback is under way. The 300 ms then give the
        // destructor time to return too early, in which case callbackEnded would still be false
        // when it is checked.
        inCallback = true;
        std::this_thread::sleep_for(300ms);
        callbackEnded = true;
    };
    auto t3 = s3->dataTaskWithRequest(URLRequest(origin->url("/slow/1000000")));
    t3->resume();
    // A second thread is needed because the test's own thread is inside the callback, run by the
    // loop, at the moment the session is destroyed.
    std::thread killer([&] {
        while (!inCallback) std::this_thread::sleep_for(1ms);
        s3.reset();
        destroyed = true;
        EXPECT_TRUE(callbackEnded.load());
    });
    loop.runUntil([&] { return destroyed.load(); }, 10s);
    // The thread uses locals of this test by reference, so it has to finish before they go away.
    killer.join();
    std::size_t seen3 = slow.events.size();
    settle(300ms);
    EXPECT_EQ(slow.events.size(), seen3);
}

TEST_F(URLSessionTest, InvalidatedSessionCancelsItsTasks) {
    Recorder rec;
    auto s = session(&rec);
    auto task = s->dataTaskWithRequest(URLRequest(origin->url("/slow/1000000")));
    task->resume();
    loop.runUntil([&] { return !rec.data.empty(); }, 10s);
    // Here the session lives on, and a running task does hear its end: one completion with the
    // cancelled code.
    s->invalidateAndCancel();
    loop.runUntil([&] { return rec.completions > 0; }, 10s);
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->code, URLErrorCode::Cancelled);
    // A task made after the invalidation is still a usable object. Resuming it leads to a
    // completion with the cancelled code, so a caller waiting for the result is not left hanging.
    auto late = s->dataTaskWithRequest(URLRequest(origin->url("/echo")));
    late->resume();
    loop.runUntil([&] { return rec.completions > 1; }, 10s);
    EXPECT_EQ(rec.error->code, URLErrorCode::Cancelled);
}

TEST_F(URLSessionTest, SharedSessionDeliversOnItsOwnQueue) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread::id deliveredOn;
    Data body;
    // This session does not use the fixture's loop. Its handler runs on another thread, so the
    // locals it fills are guarded by the mutex.
    auto task = URLSession::sharedSession().dataTaskWithRequest(
        URLRequest(origin->url("/bytes/10")), [&](const Data& d, const URLResponse*, const std::optional<Error>&) {
            std::lock_guard l(m);
            body = d;
            deliveredOn = std::this_thread::get_id();
            done = true;
            cv.notify_all();
        });
    task->resume();
    // The handler may have finished before this lock is taken. The wait tests done first, so a
    // notification that came too early is not missed.
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return done; }));
    // The lock is still held here, which makes reading the body and the thread ID sound.
    EXPECT_EQ(body, pattern(0, 10));
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

} // namespace
