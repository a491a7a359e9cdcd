/*
 * These tests drive an HTTP server through real loopback sockets and check what a client sees:
 * status lines, headers, bodies, timing and refusals. A fixture registers a set of small handlers,
 * starts the server on a port it picks, and hands that port to each of its tests. Requests go out
 * either as raw text, where the exact bytes of the reply matter, or through the project's own
 * client, whose decoding, limits and abort are tested along the way. Handlers report back to the
 * tests through atomics in the fixture, because they run outside the test's thread. The last tests
 * work without the fixture: they check the Host header rules, the choice of port, the address text
 * and the connection guard's decisions directly.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/NPT_MemoryStream.h"
#include "platform/kit/NPT_MhdGlue.h"
#include "platform/kit/PLT_HttpConnectionGuard.h"
#include "platform/kit/PLT_HttpHostCheck.h"
#include "platform/kit/PLT_HttpServer.h"

namespace {

// A stream of `size` bytes of 'x' that says it does not know its size
// (answering `reported` from GetSize), as relays of live sources do. It can
// name a read size for the server, and records the largest read asked.
class UnsizedStream : public NPT_InputStream {
public:
    // The two pointers are borrowed, so what they point to must outlive the stream; either may be
    // null, which turns that record off.
    UnsizedStream(NPT_Size size, NPT_LargeSize reported, std::atomic<int>* destroyed, NPT_Size preferred = 0,
                  std::atomic<NPT_Size>* largest = nullptr)
        : left_(size), reported_(reported), destroyed_(destroyed), preferred_(preferred), largest_(largest) {}
    // The count is how a test learns that the server let go of the stream, since the response owns
    // it through a reference.
    ~UnsizedStream() override { if (destroyed_) ++*destroyed_; }
    NPT_Size GetPreferredReadSize() override { return preferred_; }
    // Hands out at most what is left, so the final read may be short, and only the read after it
    // reports the end of the stream. With 5000 bytes left and a buffer of 4096, the reads give
    // 4096, then 904, then NPT_ERROR_EOS.
    NPT_Result Read(void* buffer, NPT_Size n, NPT_Size* read) override {
        // Recorded before the end check, so the size asked by the read that meets the end counts
        // too.
        if (largest_ && n > *largest_) *largest_ = n;
        if (left_ == 0) return NPT_ERROR_EOS;
        NPT_Size k = std::min(n, left_);
        memset(buffer, 'x', k);
        left_ -= k;
        if (read) *read = k;
        return NPT_SUCCESS;
    }
    NPT_Result Seek(NPT_Position) override { return NPT_ERROR_NOT_SUPPORTED; }
    NPT_Result Tell(NPT_Position& p) override { p = 0; return NPT_SUCCESS; }
    // Succeeds even when the size is unknown: the value itself, not the result code, has to tell
    // the server so.
    NPT_Result GetSize(NPT_LargeSize& s) override { s = reported_; return NPT_SUCCESS; }
    NPT_Result GetAvailable(NPT_LargeSize& a) override { a = left_; return NPT_SUCCESS; }

private:
    NPT_Size left_;
    NPT_LargeSize reported_;
    std::atomic<int>* destroyed_;
    NPT_Size preferred_;
    std::atomic<NPT_Size>* largest_;
};

// Sends a raw request over loopback and reads until the server closes.
std::string rawExchange(NPT_UInt16 port, const std::string& request, int timeout_seconds = 5) {
    // The reply is returned as it came, with status line, headers and any chunk framing. The
    // request should make the server close the connection, by "Connection: close" or HTTP/1.0; on
    // a connection kept open the call returns only once the receive timeout has passed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty string, so the caller's check on the reply fails rather
    // than the helper itself.
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return "";
    }
    // The limit applies to each recv, not to the whole exchange. When it runs out, recv returns
    // -1, the loop ends as it does on a close, and the bytes received so far are returned.
    timeval tv{timeout_seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    send(fd, request.data(), request.size(), 0);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

NPT_HttpUrl local(NPT_UInt16 port, const char* path) { return NPT_HttpUrl("127.0.0.1", port, path); }

// Each test gets its own fixture, and so its own server, port and counters. Handlers shared by
// several tests are registered here; a test can add more while the server is running.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts what the server parsed from the request and the connection into the body, so one
        // string comparison covers the method, target, both addresses and the User-Agent.
        server_.AddRequestHandler("/hello", [](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx,
                                               NPT_HttpResponse& res) {
            const NPT_String* agent = req.GetHeaders().GetHeaderValue("User-Agent");
            NPT_String body = NPT_String::Format("%s %s from %s to %s ua=%s", req.GetMethod().GetChars(),
                                                 req.GetUrl().ToRequestString().GetChars(),
                                                 ctx.GetRemoteAddress().GetIpAddress().ToString().GetChars(),
                                                 ctx.GetLocalAddress().ToString().GetChars(),
                                                 agent ? agent->GetChars() : "-");
            res.GetEntity()->SetInputStream(body);
            res.GetEntity()->SetContentType("text/plain");
            return NPT_SUCCESS;
        });
        // The query picks the way to fail: two results that have a status of their own, one that
        // has none, and, for any other query, an exception that the server must turn into a
        // response.
        server_.AddRequestHandler("/fail", [](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                              NPT_HttpResponse&) {
            NPT_String q = req.GetUrl().GetQuery();
            if (q == "missing") return NPT_ERROR_NO_SUCH_ITEM;
            if (q == "denied") return NPT_ERROR_PERMISSION_DENIED;
            if (q == "eos") return NPT_ERROR_EOS;
            throw std::runtime_error("handler bug");
        });
        // The final true makes the handler serve the paths below "/tree" as well. Echoing the path
        // shows which one the server arrived at after parsing the target.
        server_.AddRequestHandler("/tree", [](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                              NPT_HttpResponse& res) {
            res.GetEntity()->SetInputStream(req.GetUrl().GetPath());
            return NPT_SUCCESS;
        }, true);
        server_.AddRequestHandler("/stream", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                    NPT_HttpResponse& res) {
            // Both 0 and the largest 64-bit value stand for an unknown size, so "zero" and "max"
            // exercise the two forms. "known" reports the true 5000 and serves as the contrast.
            NPT_LargeSize reported = req.GetUrl().GetQuery() == "max" ? ~0ULL : 0;
            if (req.GetUrl().GetQuery() == "known") reported = 5000;
            res.GetEntity()->SetInputStream(NPT_InputStreamReference(new UnsizedStream(5000, reported, &destroyed_)));
            return NPT_SUCCESS;
        });
        // 600,000 bytes of a stream that names the read size in the query.
        server_.AddRequestHandler("/blocks", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                    NPT_HttpResponse& res) {
            // The query must be a decimal number, as stoul throws on anything else; 0 means the
            // stream names no size.
            NPT_Size preferred = static_cast<NPT_Size>(std::stoul(req.GetUrl().GetQuery().GetChars()));
            res.GetEntity()->SetInputStream(
                NPT_InputStreamReference(new UnsizedStream(600000, 600000, nullptr, preferred, &largestRead_)));
            return NPT_SUCCESS;
        });
        server_.AddRequestHandler("/echo", [](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                              NPT_HttpResponse& res) {
            res.GetEntity()->SetInputStream(req.GetEntity()->GetBody());
            return NPT_SUCCESS;
        });
        server_.AddRequestHandler("/big", [](NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse& res) {
            res.GetEntity()->SetInputStream(NPT_String('b', 300000));
            return NPT_SUCCESS;
        });
        // The 1500 ms must stay longer than the client's 300 ms timeout and the 1200 ms bound on
        // an abort, or the tests of those could pass on a normal answer.
        server_.AddRequestHandler("/slow", [](NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return NPT_SUCCESS;
        });
        // Lies between the bodies the tests send: 3 and 7 bytes pass, 5000 bytes are refused.
        server_.SetMaxRequestBodySize(1000);
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with a
        // port of 0.
        ASSERT_EQ(server_.Start(), NPT_SUCCESS);
        port_ = server_.GetPort();
        ASSERT_NE(port_, 0);
    }

    PLT_HttpServer server_;
    NPT_UInt16 port_ = 0;
    std::atomic<int> destroyed_{0};
    std::atomic<NPT_Size> largestRead_{0};
};

TEST_F(HttpServerTest, AnswersWithAddressesAndIdentity) {
    NPT_HttpClient client;
    NPT_HttpResponse res;
    NPT_String body;
    ASSERT_EQ(client.Get(local(port_, "/hello?a=1"), body, &res), NPT_SUCCESS);
    // The client's User-Agent, echoed in the body, and the server's Server header carry the same
    // identity string.
    EXPECT_EQ(body, NPT_String::Format("GET /hello?a=1 from 127.0.0.1 to 127.0.0.1:%u ua=UPnP/1.0 DLNADOC/1.50 "
                                       "Lumivo/1.0.5.13", port_));
    EXPECT_EQ(*res.GetHeaders().GetHeaderValue("Server"), "UPnP/1.0 DLNADOC/1.50 Lumivo/1.0.5.13");
    EXPECT_EQ(*res.GetHeaders().GetHeaderValue("Content-Type"), "text/plain");
}

TEST_F(HttpServerTest, MapsResultsAndPathsToStatus) {
    struct Case { const char* path; unsigned status; };
    // "eos" has no status of its own and ends as 500, like the exception. "/hello/x" fails because
    // "/hello" was registered for the exact path only, and "/treehouse" because a subtree matches
    // whole path segments, not a bare text prefix.
    const Case cases[] = {
        {"/fail?missing", 404}, {"/fail?denied", 403}, {"/fail?eos", 500}, {"/fail?throw", 500},
        {"/nothing", 404}, {"/hello/x", 404}, {"/tree", 200}, {"/tree/a/b", 200}, {"/treehouse", 404},
    };
    NPT_HttpClient client;
    for (const auto& c : cases) {
        NPT_HttpRequest req(local(port_, c.path), "GET");
        NPT_HttpResponse res;
        // SendRequest succeeds for 404 and 500 too: its result tells whether an exchange took
        // place, and the status is read separately.
        ASSERT_EQ(client.SendRequest(req, res), NPT_SUCCESS) << c.path;
        EXPECT_EQ(res.GetStatusCode(), c.status) << c.path;
    }
}

TEST_F(HttpServerTest, HeaderWithoutValueGoesOut) {
    server_.AddRequestHandler("/bare", [](NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse& res) {
        res.GetHeaders().SetHeader("EXT", "");
        return NPT_SUCCESS;
    });
    std::string out = rawExchange(port_, "GET /bare HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // Adding 2 keeps the line end of the last header and drops the blank line and body, so the
    // search below looks at headers only. The leading line break in the searched text ties the
    // match to the start of a header name.
    std::string head = out.substr(0, out.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nEXT:"), std::string::npos) << out;
    NPT_HttpClient client;
    NPT_HttpRequest req(local(port_, "/bare"), "GET");
    NPT_HttpResponse res;
    ASSERT_EQ(client.SendRequest(req, res), NPT_SUCCESS);
    const NPT_String* ext = res.GetHeaders().GetHeaderValue("EXT");
    // A missing header gives a null pointer and an empty one a pointer to an empty string, so this
    // check has to come before the dereference.
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(*ext, "");
}

TEST_F(HttpServerTest, AbsoluteFormTargetsAreServedByTheirPath) {
    struct Case { const char* target; const char* status; const char* body; };
    // The scheme is matched without regard to case, and the host and port inside the target do not
    // have to be this server's. A target without a path finds no handler and gives 404, while a
    // scheme other than http is a malformed request and gives 400.
    const Case cases[] = {
        {"http://127.0.0.1/tree/a?x=1", "HTTP/1.1 200", "/tree/a"},
        {"HTTP://somewhere:99/tree/b", "HTTP/1.1 200", "/tree/b"},
        {"http://127.0.0.1", "HTTP/1.1 404", ""},
        {"ftp://127.0.0.1/tree/a", "HTTP/1.1 400", ""},
    };
    for (const auto& c : cases) {
        std::string out = rawExchange(port_, std::string("GET ") + c.target +
                                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(out.rfind(c.status, 0), 0u) << c.target << "\n" << out;
        EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), c.body) << c.target;
    }
}

TEST_F(HttpServerTest, HeadKeepsLengthAndSendsNoBody) {
    std::string out = rawExchange(port_, "HEAD /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(out.find("HTTP/1.1 200"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: "), std::string::npos) << out;
    // The length header still describes the body a GET would have had, while nothing may follow
    // the blank line.
    EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), "");
}

TEST_F(HttpServerTest, UnknownSizeBodiesGoOutWithoutContentLength) {
    for (const char* q : {"zero", "max"}) {
        std::string path = std::string("/stream?") + q;
        // Only the headers of this reply are checked, because the raw body still contains the
        // chunk framing.
        std::string v11 = rawExchange(port_, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(v11.find("Content-Length"), std::string::npos) << v11.substr(0, 300);
        EXPECT_NE(v11.find("Transfer-Encoding: chunked"), std::string::npos) << v11.substr(0, 300);
        // HTTP/1.0 has no chunked coding, so the end of the connection marks the end of the body,
        // which can be compared byte for byte. No Host header is needed in this version.
        std::string v10 = rawExchange(port_, "GET " + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(v10.find("Content-Length"), std::string::npos);
        EXPECT_EQ(v10.substr(v10.find("\r\n\r\n") + 4), std::string(5000, 'x'));
        NPT_HttpClient client;
        NPT_String body;
        ASSERT_EQ(client.Get(local(port_, path.c_str()), body), NPT_SUCCESS);
        EXPECT_EQ(body.GetLength(), 5000u);
    }
    std::string known = rawExchange(port_, "GET /stream?known HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(known.find("Content-Length: 5000"), std::string::npos);
    // Every stream was released when its response ended.
    for (int i = 0; i < 100 && destroyed_.load() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Two queries with three requests each make 6 streams, and "known" adds the seventh. A client
    // can have its whole reply before the server releases the stream, so the loop above polls for
    // up to about a second.
    EXPECT_EQ(destroyed_.load(), 7);
}

TEST_F(HttpServerTest, AStreamBodyIsReadInTheBlockItNames) {
    // {named size, largest read the server may ask}: 0 keeps the usual 64 KiB.
    for (auto [named, largest] : {std::pair<NPT_Size, NPT_Size>{0, 65536}, {262144, 262144}, {16384, 16384}}) {
        // Cleared for each case, as the stream only ever raises the value and the 262144 of one
        // case would hide the 16384 of the next.
        largestRead_ = 0;
        std::string path = "/blocks?" + std::to_string(named);
        std::string v11 = rawExchange(port_, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(v11.find("Content-Length: 600000"), std::string::npos) << named;
        EXPECT_EQ(v11.substr(v11.find("\r\n\r\n") + 4), std::string(600000, 'x')) << named;
        // Equality checks both directions: a larger read would exceed the named block, and a
        // smaller maximum would mean the server ignored it. The body of 600000 bytes is longer
        // than each block, so a full-sized read can occur.
        EXPECT_EQ(largestRead_.load(), largest) << named;
    }
}

TEST_F(HttpServerTest, BoundsBodiesAndTime) {
    NPT_HttpClient client;
    NPT_HttpRequest post(local(port_, "/echo"), "POST");
    post.GetEntity()->SetInputStream(NPT_String("payload"));
    NPT_HttpResponse res;
    ASSERT_EQ(client.SendRequest(post, res), NPT_SUCCESS);
    EXPECT_EQ(res.GetEntity()->GetBody(), "payload");

    NPT_HttpRequest huge(local(port_, "/echo"), "POST");
    huge.GetEntity()->SetInputStream(NPT_String('p', 5000));
    ASSERT_EQ(client.SendRequest(huge, res), NPT_SUCCESS);
    // The response object is reused from the first POST, so this also shows that its status is
    // replaced.
    EXPECT_EQ(res.GetStatusCode(), 413u);

    NPT_String body;
    client.SetMaxBodySize(100000);
    // The limit belongs to the client and stays set for the requests that follow; 300000 bytes
    // exceed it.
    EXPECT_EQ(client.Get(local(port_, "/big"), body), NPT_ERROR_BODY_TOO_LARGE);
    // The connection is made at once on loopback, so it is the 300 ms limit that ends the wait for
    // the 1500 ms handler.
    client.SetTimeouts(1000, 300);
    EXPECT_EQ(client.Get(local(port_, "/slow"), body), NPT_ERROR_TIMEOUT);
    // An abort from another thread ends a request in flight at once.
    client.SetTimeouts(1000, 10000);
    auto started = std::chrono::steady_clock::now();
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.Abort();
    });
    EXPECT_EQ(client.Get(local(port_, "/slow"), body), NPT_ERROR_CANCELLED);
    aborter.join();
    // The abort comes after about 100 ms. Ending before 1200 ms shows that the client waited
    // neither for the handler's 1500 ms nor for its own 10 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
    // An abort stays in force: even a request started afterwards is cancelled, until ResetAbort
    // clears it.
    EXPECT_EQ(client.Get(local(port_, "/hello"), body), NPT_ERROR_CANCELLED);
    client.ResetAbort();
    // Relies on nothing listening on port 1, or on port 2 should the server itself have port 1.
    // Being refused rather than cancelled shows that the reset let the request reach the network.
    EXPECT_EQ(client.Get(local(port_ == 1 ? 2 : 1, "/"), body), NPT_ERROR_CONNECTION_REFUSED);
}

TEST_F(HttpServerTest, OversizedBodyIsRefusedBeforeContinue) {
    // Only the headers are sent, so the refusal has to come from the announced length. Were an
    // interim reply sent first, the output would start with status 100 instead of 413.
    std::string out = rawExchange(port_, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n"
                                         "Expect: 100-continue\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 413", 0), 0u) << out;
    EXPECT_EQ(out.find("100 Continue"), std::string::npos) << out;
    // A body within the limit still gets its "100 Continue".
    out = rawExchange(port_, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
                             "Expect: 100-continue\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(out.rfind("HTTP/1.1 100", 0), 0u) << out;
    EXPECT_NE(out.find("abc"), std::string::npos) << out;
    // The path has a handler, so the 403 can only come from the foreign name in the Host header.
    out = rawExchange(port_, "GET /hello HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 403", 0), 0u) << out;
}

TEST_F(HttpServerTest, ABurstOfConnectionsIsServedAllAtOnce) {
    // Each request waits in its handler until all of the burst are inside
    // theirs: every connection needs a worker of its own at the same time.
    constexpr int kBurst = 12;
    // The handler captures these locals by reference, so the clients must be joined before the
    // test returns.
    std::mutex mutex;
    std::condition_variable all;
    int inside = 0;
    server_.AddRequestHandler("/together", [&](NPT_HttpRequest&, const NPT_HttpRequestContext&,
                                               NPT_HttpResponse& res) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        all.notify_all();
        // Waiting releases the mutex, which lets the other handlers enter and count themselves;
        // the twelfth wakes them all. With fewer workers than connections the count stops short,
        // and the wait ends after 20 s with false. The clients' 30 s timeout is longer, so they
        // receive "alone" rather than an empty reply.
        bool met = all.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= kBurst; });
        res.GetEntity()->SetInputStream(met ? "met" : "alone");
        return NPT_SUCCESS;
    });
    // Sized in advance, so each thread writes to its own element without a lock and nothing moves
    // while they run.
    std::vector<std::string> answers(kBurst);
    std::vector<std::thread> clients;
    for (int i = 0; i < kBurst; ++i)
        clients.emplace_back([&, i] {
            answers[i] = rawExchange(port_, "GET /together HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                     30);
        });
    for (auto& t : clients) t.join();
    for (const auto& a : answers) EXPECT_NE(a.find("\r\n\r\nmet"), std::string::npos) << a;
    // And the pool still takes a connection after the burst.
    EXPECT_NE(rawExchange(port_, "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                  .rfind("HTTP/1.1 200", 0),
              std::string::npos);
}

TEST(HttpHostCheck, OnlyAddressesAndThisMachinesNames) {
    using V = PLT_HttpHostCheck::Verdict;
    // Each case is checked for a machine named "box.lan". Its first label alone, that label under
    // "local" and the full name pass, in any case and with a closing dot; the same labels in front
    // of another domain do not. An address passes with a port that is a number in range, so "http"
    // and 99999 fail. A missing or empty Host is an error in HTTP/1.1, while HTTP/1.0 may leave it
    // out.
    struct Case {
        const char* host;
        bool http11;
        V verdict;
    } cases[] = {
        {"192.0.2.10", true, V::Accept},
        {"192.0.2.10:49152", true, V::Accept},
        {"[fe80::1]:8080", true, V::Accept},
        {"[::1]", true, V::Accept},
        {"box", true, V::Accept},
        {"BOX.local", true, V::Accept},
        {"box.local.", true, V::Accept},
        {"box.lan", true, V::Accept},
        {"box.lan:80", true, V::Accept},
        {"localhost:8080", true, V::Accept},
        {"evil.example", true, V::Foreign},
        {"box.evil.example", true, V::Foreign},
        {"box.local.evil.example", true, V::Foreign},
        {"192.0.2.10.nip.io", true, V::Foreign},
        {"192.0.2.10:http", true, V::Foreign},
        {"192.0.2.10:99999", true, V::Foreign},
        {"[::1", true, V::Foreign},
        {"[evil.example]", true, V::Foreign},
        {"[::1]x", true, V::Foreign},
        {"boxx", true, V::Foreign},
        {"", true, V::Missing},
        {nullptr, true, V::Missing},
        {nullptr, false, V::Accept},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PLT_HttpHostCheck::Check(c.host, c.http11, "box.lan"), c.verdict) << (c.host ? c.host : "(none)");
    // When the machine's own name is empty, foreign names are still turned away.
    EXPECT_EQ(PLT_HttpHostCheck::Check("evil.example", true, ""), V::Foreign);
}

TEST(HttpServerPort, BusyPortFallsBackToRandomLowPort) {
    // Port 0 lets the system choose a free port. This server has to stay alive through the test,
    // because it is what keeps the port busy.
    PLT_HttpServer holder(NPT_IpAddress::Any, 0);
    ASSERT_EQ(holder.Start(), NPT_SUCCESS);
    NPT_UInt16 busy = holder.GetPort();

    // The last argument decides what a busy port leads to: false makes Start fail, true lets it
    // move to a port from 1024 to 2047.
    PLT_HttpServer strict(NPT_IpAddress::Any, busy, false);
    EXPECT_EQ(strict.Start(), NPT_ERROR_BIND_FAILED);

    PLT_HttpServer rebinding(NPT_IpAddress::Any, busy, true);
    ASSERT_EQ(rebinding.Start(), NPT_SUCCESS);
    EXPECT_GE(rebinding.GetPort(), 1024);
    EXPECT_LE(rebinding.GetPort(), 2047);
    EXPECT_NE(rebinding.GetPort(), busy);
    // A second Start on a running server is rejected instead of binding again.
    EXPECT_EQ(rebinding.Start(), NPT_ERROR_INVALID_STATE);
}

// The guard counts connections by the text of their client address: one
// address, one text, the same one inet_ntop writes.
TEST(HttpConnectionGuard, ClientAddressTextIsTheDottedQuad) {
    // The samples cover both ends of the range and parts of one, two and three digits, so padding
    // or a dropped zero would show.
    for (const char* text : {"0.0.0.0", "127.0.0.1", "10.0.9.10", "192.168.100.255", "255.255.255.255", "1.20.100.7"}) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, text, &a.sin_addr), 1);
        EXPECT_EQ(NPT_MhdAddressText(reinterpret_cast<const sockaddr*>(&a)), text);
    }
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1", &b.sin6_addr), 1);
    EXPECT_EQ(NPT_MhdAddressText(reinterpret_cast<const sockaddr*>(&b)), "fe80::1");
}

// The guard's choice when every slot is taken: a newcomer that holds fewer
// than another address gets a slot, for which the address holding the most
// gives up its oldest connection without a request under way; one that
// holds as many as the others (or its cap) is refused.
TEST(HttpConnectionGuard, AFullServerCutsTheOldestIdleConnectionOfTheAddressHoldingTheMost) {
    // Four slots in all and at most three for one address, so the first address can reach its cap
    // while one slot is still free.
    PLT_HttpConnectionGuard guard(std::chrono::seconds(60), 4, 3);
    struct Connection {
        int server = -1, client = -1;
    };
    Connection k[6];
    // The guard gets the server end of a socket pair and knows the connection by the address of
    // its array element, which therefore must not move. ASSERT_EQ returns from the lambda only,
    // not from the test.
    auto open = [&](int i, const char* address) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        k[i] = {fds[0], fds[1]};
        guard.Opened(&k[i], k[i].server, address);
    };
    // recv gives 0 once the server end has been shut down and -1 while it is open with nothing to
    // read. MSG_DONTWAIT keeps the second case from blocking.
    auto cut = [&](int i) {
        char c;
        return recv(k[i].client, &c, 1, MSG_DONTWAIT) == 0;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(guard.Admit("192.0.2.21"));
        open(i, "192.0.2.21");
    }
    guard.HeaderDone(&k[0]);  // a request under way: never cut for another
    ASSERT_TRUE(guard.Admit("192.0.2.22"));
    open(3, "192.0.2.22");
    EXPECT_FALSE(guard.Admit("192.0.2.21")) << "at its cap";

    // All four slots are taken, three by the first address. Connection 0 is the oldest but has a
    // request under way, so connection 1 is the one cut.
    EXPECT_TRUE(guard.Admit("192.0.2.22")) << "holds one against three";
    EXPECT_TRUE(cut(1));
    EXPECT_FALSE(cut(0) || cut(2) || cut(3));
    open(4, "192.0.2.22");
    // The guard ends a connection but still counts it until told that it closed, so Closed follows
    // each cut to keep the counts true.
    guard.Closed(&k[1]);

    EXPECT_TRUE(guard.Admit("192.0.2.23")) << "a new address";
    // The two older addresses now hold two each. Connection 0 is still busy, and 2 was opened
    // before 3 and 4, so it goes first.
    EXPECT_TRUE(cut(2)) << "the oldest idle one of the two holding two";
    EXPECT_FALSE(cut(0) || cut(3) || cut(4));
    open(5, "192.0.2.23");
    guard.Closed(&k[2]);
    EXPECT_FALSE(guard.Admit("192.0.2.22")) << "two against one and one: no one gives way";
    // This address holds one against the other's two and is refused too: taking a slot would
    // merely swap the two counts. The earlier grants were one against three and none against two,
    // so a gap of two is enough and a gap of one is not.
    EXPECT_FALSE(guard.Admit("192.0.2.23"));
    for (Connection& c : k) {
        // Both ends are still the test's to close, including those of the connections that were
        // cut.
        close(c.server);
        close(c.client);
    }
    guard.Stop();
}

} // namespace
