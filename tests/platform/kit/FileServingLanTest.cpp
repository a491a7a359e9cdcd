// File serving over the test LAN, checked with curl as the client.
#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Serves a temporary folder and an endless-looking stream through a real HTTP server and checks
// the replies that curl, and in one test raw sockets, get back. The fixture builds the folder, the
// delegate that maps request paths to files, and the server, then points the curl wrapper at the
// port the server was given. A request thus runs from the shell through the server and the
// delegate to a file, and comes back as a status, a header map and a body. Two tests start a
// second server over the same delegate to set their own connection limits.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    // A missing header and an empty one both read as an empty string, which lets the range table
    // expect "" where no Content-Range is sent. Use Has where the difference matters.
    std::string Header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

// No "'" in arguments: they are passed through a shell.
class Curl {
public:
    explicit Curl(std::string dir) : m_Dir(std::move(dir)) {}
    // Runs one curl process and parses the two files it leaves, one for headers and one for the
    // body. The -g and --path-as-is options stop curl from expanding brackets and from collapsing
    // "..", so the probes reach the server exactly as written. SetHost must have been called
    // first, since the URL is built from it.
    Reply Get(const std::string& path, const std::string& args = "") const
    {
        std::string head = m_Dir + "/curl.head", body = m_Dir + "/curl.body";
        // Both files are reused by each call on the same folder. Removing them first keeps a
        // failed transfer from being read as the previous reply.
        std::remove(head.c_str());
        std::remove(body.c_str());
        kittest::run("curl -s -g --path-as-is --max-time 20 -D " + head + " -o " + body + " " + args + " 'http://" +
            m_Host + path + "'");
        Reply r;
        std::istringstream lines(kittest::slurp(head));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Each status line starts a new header block, so after an interim reply such as 100
            // only the last block counts. In "HTTP/1.1 206 Partial Content" the text after the
            // first space begins with 206, and atoi stops at the next space.
            if (line.rfind("HTTP/", 0) == 0) {
                r.headers.clear();
                r.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
            } else if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // The cast matters because tolower is undefined for negative values, which a plain
                // char can hold.
                for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // Only the first colon splits the line, so times such as 10:00:00 stay whole. A
                // header that is sent twice keeps its last value.
                r.headers[name] = value;
            }
        }
        r.body = kittest::slurp(body);
        return r;
    }
    void SetHost(const std::string& host) { m_Host = host; }

private:
    std::string m_Dir;
    std::string m_Host;
};

// A body of unknown length, like a relay's.
class UnsizedStream : public NPT_InputStream {
public:
    explicit UnsizedStream(std::string data) : m_Data(std::move(data)) {}
    // Hands out at most 333 bytes a call, so a caller has to loop: 5000 bytes take fifteen full
    // reads and one of 5. The end is reported only by the call after the last byte, with a count
    // of zero.
    NPT_Result Read(void* buffer, NPT_Size n, NPT_Size* got) override
    {
        if (got) *got = 0;
        if (m_Pos >= m_Data.size()) return NPT_ERROR_EOS;
        NPT_Size k = std::min<NPT_Size>({n, 333, NPT_Size(m_Data.size() - m_Pos)});
        memcpy(buffer, m_Data.data() + m_Pos, k);
        m_Pos += k;
        if (got) *got = k;
        return NPT_SUCCESS;
    }
    // Without seeking, a stream can be read just once, which is why the handler in SetUp makes a
    // new one for each request.
    NPT_Result Seek(NPT_Position) override { return NPT_ERROR_NOT_SUPPORTED; }
    NPT_Result Tell(NPT_Position& p) override { p = m_Pos; return NPT_SUCCESS; }
    // The call succeeds, and the largest 64-bit value stands for an unknown size.
    // StreamOfUnknownSize relies on this to get a chunked reply.
    NPT_Result GetSize(NPT_LargeSize& s) override { s = UINT64_MAX; return NPT_SUCCESS; }
    NPT_Result GetAvailable(NPT_LargeSize& a) override { a = 0; return NPT_SUCCESS; }

private:
    std::string m_Data;
    size_t m_Pos = 0;
};

// Since 31 is odd, any 256 bytes in a row hold each byte value once, so a body shifted by one byte
// no longer matches. Two seeds below 256 differ at every position, which tells the files apart:
// seed 1 starts 1, 32, 63 and seed 2 starts 2, 33, 64.
std::string Pattern(size_t size, int seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 31 + seed) & 0xFF);
    return s;
}

class FileServingLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here leaves SetUp at once and the test body is not run, but TearDown
        // still is. That is why TearDown checks what has been created.
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside tests/lan/lan-run.sh";
        char tmpl[] = "/tmp/lumivo-serve-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_Dir = tmpl;
        m_Root = m_Dir + "/root";
        mkdir(m_Root.c_str(), 0755);
        mkdir((m_Root + "/Movies").c_str(), 0755);
        mkdir((m_Dir + "/outside").c_str(), 0755);
        m_Clip = Pattern(10000, 1);
        Write(m_Root + "/clip.mp4", m_Clip);
        Write(m_Root + "/My Clip #1.mp4", Pattern(300, 2));
        // The percent signs in this name and the next are literal characters on disk. They show
        // whether a path is decoded once, twice or not at all.
        Write(m_Root + "/a%b.mp3", Pattern(200, 3));
        Write(m_Root + "/x%41.mp4", Pattern(100, 4));
        Write(m_Root + "/Movies/one.mov", Pattern(50, 5));
        Write(m_Dir + "/outside/secret.txt", "TOP SECRET");
        // A known modification time: 2021-03-04 10:00:00 UTC.
        utimbuf times{1614852000, 1614852000};
        utime((m_Root + "/clip.mp4").c_str(), &times);

        m_Delegate = std::make_unique<PLT_FileMediaServerDelegate>("/", m_Root.c_str());
        // Port 0 lets the system choose a free port, so GetPort gives a usable number only after
        // Start.
        m_Server = std::make_unique<PLT_HttpServer>(NPT_IpAddress::Any, 0);
        // The handler keeps a bare pointer and does not own the delegate, which therefore has to
        // outlive the server.
        auto* delegate = m_Delegate.get();
        m_Server->AddRequestHandler(
            "/",
            [delegate](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx, NPT_HttpResponse& resp) {
                return delegate->ProcessFileRequest(req, ctx, resp);
            },
            true);
        m_Unsized = Pattern(5000, 6);
        // The handler captures its own copy of the data, so it does not depend on the fixture's
        // member while requests run.
        std::string unsized = m_Unsized;
        m_Server->AddRequestHandler("/stream", [unsized](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                         NPT_HttpResponse& resp) {
            NPT_InputStreamReference stream(new UnsizedStream(unsized));
            resp.GetEntity()->SetContentType("video/MP2T");
            const NPT_String* range = req.GetHeaders().GetHeaderValue("Range");
            // A null range means the request had no Range header. The helper sets up the body in
            // both cases.
            return NPT_HttpFileRequestHandler::SetupResponseBody(resp, stream, range ? range->GetChars() : nullptr);
        });
        ASSERT_EQ(m_Server->Start(), NPT_SUCCESS);
        m_Curl = std::make_unique<Curl>(m_Dir);
        m_Curl->SetHost(std::string(std::getenv("LUMIVO_LAN_ADDR")) + ":" + std::to_string(m_Server->GetPort()));
    }
    void TearDown() override
    {
        // Stopping comes first, so that no request is still reading the folder while it is
        // deleted.
        if (m_Server) m_Server->Stop();
        // The folder name is empty if SetUp stopped before creating it, and then there is nothing
        // to remove.
        if (!m_Dir.empty()) kittest::run("rm -rf '" + m_Dir + "'");
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next line runs. Binary mode keeps the pattern bytes unchanged.
    static void Write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

    std::string m_Dir, m_Root, m_Clip, m_Unsized;
    // Members are destroyed in reverse order, so the server goes before the delegate its handler
    // points to. Keep this order.
    std::unique_ptr<PLT_FileMediaServerDelegate> m_Delegate;
    std::unique_ptr<PLT_HttpServer> m_Server;
    std::unique_ptr<Curl> m_Curl;
};

TEST_F(FileServingLan, WholeFileHeadAndRanges)
{
    // The path starts with an encoded "%" segment, the same prefix that BuildResourceUri puts
    // before the path of a file relative to the root.
    auto whole = m_Curl->Get("/%25/clip.mp4");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, m_Clip);
    EXPECT_EQ(whole.Header("content-length"), "10000");
    EXPECT_EQ(whole.Header("content-type"), "video/mp4");
    EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
    EXPECT_EQ(whole.Header("last-modified"), "Thu, 04 Mar 2021 10:00:00 GMT");
    EXPECT_EQ(whole.Header("cache-control"), "max-age=0,must-revalidate");
    EXPECT_EQ(whole.Header("transfermode.dlna.org"), "Streaming");
    // This header is sent only on request; IfModifiedSinceAndDlnaHeaders asks for it with
    // getcontentFeatures.dlna.org.
    EXPECT_FALSE(whole.Has("contentfeatures.dlna.org"));
    EXPECT_TRUE(whole.Has("date"));

    auto head = m_Curl->Get("/%25/clip.mp4", "-I");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "10000");
    // With -I curl writes the headers where the body would go; no byte of the file may follow.
    EXPECT_EQ(head.body.find(m_Clip.substr(0, 50)), std::string::npos);

    // The first and length fields name the slice of the clip expected as the body. The error rows
    // use 0 and 0, which makes an empty slice, so those replies must have no body.
    struct Case {
        const char* range;
        int status;
        const char* content_range;
        size_t first, length;
    };
    // The clip has 10000 bytes, numbered 0 to 9999. A suffix of 500 starts at 10000 - 500 = 9500,
    // and one of 20000 is cut to the whole file. An end past the file is cut to 9999, while a
    // start at 10000 or later, or a suffix of zero, gives 416. A range that does not parse or runs
    // backwards gives 400.
    const Case cases[] = {
        {"bytes=0-", 206, "bytes 0-9999/10000", 0, 10000},
        {"bytes=100-199", 206, "bytes 100-199/10000", 100, 100},
        {"bytes=-500", 206, "bytes 9500-9999/10000", 9500, 500},
        {"bytes=9000-20000", 206, "bytes 9000-9999/10000", 9000, 1000},
        {"bytes=10000-", 416, "bytes */10000", 0, 0},
        {"bytes=20000-30000", 416, "bytes */10000", 0, 0},
        {"bytes=abc", 400, "", 0, 0},
        {"bytes=5-1", 400, "", 0, 0},
        {"bytes=0-0", 206, "bytes 0-0/10000", 0, 1},
        {"bytes=9999-9999", 206, "bytes 9999-9999/10000", 9999, 1},
        {"bytes=-20000", 206, "bytes 0-9999/10000", 0, 10000},
        {"bytes=-1", 206, "bytes 9999-9999/10000", 9999, 1},
        {"bytes=-0", 416, "bytes */10000", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r = m_Curl->Get("/%25/clip.mp4", std::string("-H 'Range: ") + c.range + "'");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.Header("content-range"), c.content_range);
        EXPECT_EQ(r.body, m_Clip.substr(c.first, c.length));
    }
    // HEAD of a range: the headers of the part, no body.
    auto head_range = m_Curl->Get("/%25/clip.mp4", "-I -H 'Range: bytes=100-199'");
    // The length is that of the part, 199 - 100 + 1 = 100, and not that of the file.
    EXPECT_EQ(head_range.status, 206);
    EXPECT_EQ(head_range.Header("content-length"), "100");
    EXPECT_EQ(head_range.body.find(m_Clip.substr(100, 50)), std::string::npos);
}

TEST_F(FileServingLan, IfModifiedSinceAndDlnaHeaders)
{
    auto older = m_Curl->Get("/%25/clip.mp4", "-H 'If-Modified-Since: Wed, 03 Mar 2021 10:00:00 GMT'");
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(older.body, m_Clip);
    // The first date equals the file's modification time, so an equal date already counts as
    // unmodified. The other three write one later moment in the three date forms HTTP allows.
    for (const char* newer : {"Thu, 04 Mar 2021 10:00:00 GMT", "Fri, 05 Mar 2021 10:00:00 GMT",
                              "Friday, 05-Mar-21 10:00:00 GMT", "Fri Mar  5 10:00:00 2021"}) {
        SCOPED_TRACE(newer);
        auto r = m_Curl->Get("/%25/clip.mp4", std::string("-H 'If-Modified-Since: ") + newer + "'");
        EXPECT_EQ(r.status, 304);
        EXPECT_TRUE(r.body.empty());
    }
    // A range request always gets its bytes.
    auto ranged = m_Curl->Get("/%25/clip.mp4",
                              "-H 'If-Modified-Since: Fri, 05 Mar 2021 10:00:00 GMT' -H 'Range: bytes=0-9'");
    // The date alone would have given a 304, as the loop above shows; the Range header takes
    // precedence over it.
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, m_Clip.substr(0, 10));
    // A date that does not parse is ignored.
    EXPECT_EQ(m_Curl->Get("/%25/clip.mp4", "-H 'If-Modified-Since: yesterday'").status, 200);

    auto dlna = m_Curl->Get("/%25/clip.mp4",
                            "-H 'getcontentFeatures.dlna.org: 1' -H 'transferMode.dlna.org: Interactive'");
    EXPECT_EQ(dlna.status, 200);
    EXPECT_EQ(dlna.Header("contentfeatures.dlna.org"),
              "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000");
    EXPECT_EQ(dlna.Header("transfermode.dlna.org"), "Interactive");
    auto mp3 = m_Curl->Get("/%25/a%25b.mp3", "-H 'getcontentFeatures.dlna.org: 1'");
    EXPECT_EQ(mp3.status, 200);
    EXPECT_EQ(mp3.Header("content-type"), "audio/mpeg");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the value open.
    EXPECT_EQ(mp3.Header("contentfeatures.dlna.org").rfind("DLNA.ORG_PN=MP3;", 0), 0u);

    // Seeking by time is refused with 406 and an empty body instead of being ignored and answered
    // with the whole file.
    auto seek = m_Curl->Get("/%25/clip.mp4", "-H 'TimeSeekRange.dlna.org: npt=10-'");
    EXPECT_EQ(seek.status, 406);
    EXPECT_TRUE(seek.body.empty());
}

TEST_F(FileServingLan, EncodedNamesMethodsAndTraversalProbes)
{
    NPT_HttpUrl base("127.0.0.1", m_Server->GetPort(), "/");
    auto uri = m_Delegate->BuildResourceUri(base, std::getenv("LUMIVO_LAN_ADDR"), "My Clip #1.mp4");
    auto path = uri.std().substr(uri.std().find('/', 7));
    EXPECT_EQ(path, "/%25/My%20Clip%20%231.mp4");
    auto named = m_Curl->Get(path);
    EXPECT_EQ(named.status, 200);
    EXPECT_EQ(named.body, Pattern(300, 2));
    // A client that sent the URI back decoded: no second decoding.
    auto decoded = m_Curl->Get("/%/x%41.mp4");
    EXPECT_EQ(decoded.status, 200);
    EXPECT_EQ(decoded.body, Pattern(100, 4));
    EXPECT_EQ(m_Curl->Get("/%25/Movies/one.mov").status, 200);

    EXPECT_EQ(m_Curl->Get("/%25/clip.mp4", "-X POST -d x=1").status, 500);
    EXPECT_EQ(m_Curl->Get("/%25/clip.mp4", "-X DELETE").status, 500);
    EXPECT_EQ(m_Curl->Get("/%25/missing.mp4").status, 404);
    EXPECT_EQ(m_Curl->Get("/%25/Movies").status, 404);  // a folder is no file

    // The probes climb out with plain and encoded dots, slashes and backslashes, from the root and
    // from a subfolder. Those with "/./", "//" and an encoded zero byte lead to or start with an
    // existing file, and they are refused as well: a path has to be in its plain form to be
    // served.
    for (const char* probe : {"/../outside/secret.txt", "/%25/../outside/secret.txt", "/%/../outside/secret.txt",
                              "/%25/..%2Foutside%2Fsecret.txt", "/%25/%2e%2e/outside/secret.txt",
                              "/%25%2F..%2Foutside%2Fsecret.txt", "/%2E%2E/outside/secret.txt",
                              "/%25/Movies/../../outside/secret.txt", "/%25/./clip.mp4", "/%25//clip.mp4",
                              "/%25/..%5Coutside%5Csecret.txt", "/%25/clip.mp4%00.txt"}) {
        SCOPED_TRACE(probe);
        auto r = m_Curl->Get(probe);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
    // The kit's own check, whatever path a delegate hands it.
    NPT_HttpRequest request(NPT_HttpUrl("127.0.0.1", 1, "/x"), "GET");
    NPT_HttpResponse response;
    EXPECT_EQ(PLT_HttpServer::ServeFile(request, {}, response, (m_Root + "/../outside/secret.txt").c_str()),
              NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(PLT_HttpServer::ServeFile(request, {}, response, (m_Root + "/./clip.mp4").c_str()),
              NPT_ERROR_NO_SUCH_ITEM);
}

TEST_F(FileServingLan, SeveralRequestsOverOneConnection)
{
    // Several requests over one connection, as a renderer probing ranges does:
    // a range, a 304, a 416, a 404 and a whole body must each leave the
    // connection usable for the next.
    std::string url = "http://" + std::string(std::getenv("LUMIVO_LAN_ADDR")) + ":" +
                      std::to_string(m_Server->GetPort());
    // Each --next starts a fresh set of request options, so the Range of one request does not
    // carry over to the next. The redirect at the end adds curl's verbose log to the output, where
    // the reuse messages are counted.
    std::string out = kittest::run("curl -sv --max-time 20 -o /dev/null -H 'Range: bytes=0-99' '" + url +
                            "/%25/clip.mp4' --next -s -o /dev/null -H 'If-Modified-Since: Fri, 05 Mar 2021 10:00:00 GMT' '" +
                            url + "/%25/clip.mp4' --next -s -o /dev/null -H 'Range: bytes=20000-' '" + url +
                            "/%25/clip.mp4' --next -s -o /dev/null '" + url + "/%25/missing.mp4' --next -s -o " + m_Dir +
                            "/last.body '" + url + "/%25/clip.mp4' 2>&1");
    size_t reused = 0;
    for (size_t at = out.find("Re-using existing connection"); at != std::string::npos;
         at = out.find("Re-using existing connection", at + 1))
        ++reused;
    // Five requests over one connection mean four reuses. If one reply closed the connection, the
    // count would drop to three.
    EXPECT_EQ(reused, 4u) << out;
    EXPECT_EQ(kittest::slurp(m_Dir + "/last.body"), m_Clip);
}

TEST_F(FileServingLan, FileLargerThanFourGigabytes)
{
    // Sparse: 5 GiB on paper, a few bytes on disk.
    const unsigned long long size = 5ull << 30, mark = (4ull << 30) + 7;
    std::string big = m_Root + "/big.mp4";
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(size) + " '" + big + "'").c_str()), 0);
    // With bs=1 the seek counts in bytes. Without conv=notrunc dd would cut the file off behind
    // the mark and lose the 5 GiB size.
    ASSERT_EQ(std::system(("printf 'MARK' | dd of='" + big + "' bs=1 seek=" + std::to_string(mark) +
                           " conv=notrunc status=none").c_str()),
              0);

    auto head = m_Curl->Get("/%25/big.mp4", "-I");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(size));

    auto ranged = m_Curl->Get("/%25/big.mp4", "-H 'Range: bytes=" + std::to_string(mark) + "-" +
                                                  std::to_string(mark + 3) + "'");
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.Header("content-range"), "bytes " + std::to_string(mark) + "-" + std::to_string(mark + 3) +
                                                  "/" + std::to_string(size));
    // An offset cut to 7 would land in the hole of the sparse file and return four zero bytes
    // instead of the mark.
    EXPECT_EQ(ranged.body, "MARK");

    auto tail = m_Curl->Get("/%25/big.mp4", "-H 'Range: bytes=-4'");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.Header("content-range"),
              "bytes " + std::to_string(size - 4) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    // The count is given because a string built from a literal would end at its first zero byte.
    EXPECT_EQ(tail.body, std::string(4, '\0'));

    // HEAD checks the length without fetching the rest of the file, which is 1073741824 - 7 =
    // 1073741817 bytes.
    auto open_ended = m_Curl->Get("/%25/big.mp4", "-I -H 'Range: bytes=" + std::to_string(mark) + "-'");
    EXPECT_EQ(open_ended.status, 206);
    EXPECT_EQ(open_ended.Header("content-length"), std::to_string(size - mark));
}

TEST_F(FileServingLan, StreamOfUnknownSize)
{
    auto whole = m_Curl->Get("/stream");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, m_Unsized);
    // With no known length, HTTP/1.1 marks the end of the body by chunking. The HTTP/1.0 request
    // below has no chunking to rely on, yet must get the same bytes.
    EXPECT_FALSE(whole.Has("content-length"));
    EXPECT_EQ(whole.Header("transfer-encoding"), "chunked");
    // Without a known total no range can be answered: the whole body comes.
    auto ranged = m_Curl->Get("/stream", "-H 'Range: bytes=100-199'");
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, m_Unsized);
    auto http10 = m_Curl->Get("/stream", "--http1.0");
    EXPECT_EQ(http10.status, 200);
    EXPECT_EQ(http10.body, m_Unsized);
}

std::vector<std::string> SystemAddresses()
{
    // Interface order as the system lists it: "ip -o -4 addr" goes by interface index.
    std::vector<std::string> out;
    std::istringstream lines(kittest::run("ip -o -4 addr show"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string index, name, family, cidr;
        f >> index >> name >> family >> cidr;
        out.push_back(name + " " + cidr.substr(0, cidr.find('/')));
    }
    return out;
}

TEST_F(FileServingLan, DeviceAddressesAndAllIpResources)
{
    // Interfaces that must not count: link-local only, no multicast, point-to-point.
    ASSERT_EQ(std::system("ip link add lvll0 type veth peer name lvll1 && ip addr add 169.254.3.4/16 dev lvll0 &&"
                          " ip link set lvll0 up && ip link set lvll1 up &&"
                          " ip link add lvnm0 type veth peer name lvnm1 && ip addr add 198.51.100.9/24 dev lvnm0 &&"
                          " ip link set lvnm0 multicast off up && ip link set lvnm1 up &&"
                          " ip tuntap add dev lvtun0 mode tun && ip addr add 203.0.113.5/32 dev lvtun0 &&"
                          " ip link set lvtun0 up"),
              0);
    NPT_List<NPT_IpAddress> ips;
    ASSERT_EQ(PLT_UPnPMessageHelper::GetIPAddresses(ips), NPT_SUCCESS);
    std::vector<std::string> got, expected;
    for (const auto& ip : ips) got.push_back(ip.ToString().std());
    // The interfaces added above have names starting with "lv", so the "veth" prefix leaves them
    // and the loopback out. The comparison below checks the order too, not just the set.
    for (const auto& entry : SystemAddresses())
        if (entry.rfind("veth", 0) == 0) expected.push_back(entry.substr(entry.find(' ') + 1));
    EXPECT_EQ(got, expected);
    // This has to stop the test, because the code below indexes both addresses.
    ASSERT_EQ(got.size(), 2u);  // 192.0.2.10 and 192.0.2.11

    // A request that came in on the address listed second gets it first.
    NPT_IpAddress local;
    local.Parse(got[1].c_str());
    // The first address is the local end of the connection and the second the client. The host and
    // port of the local end reappear in the resource URIs, so they show 1314 and not the port of
    // the running server.
    NPT_HttpRequestContext context(NPT_SocketAddress(local, 1314), NPT_SocketAddress(NPT_IpAddress(192, 0, 2, 99), 5555));
    // The caller owns the returned object. With these flags the title loses its extension and the
    // item gets one resource for each address; the later call with the last two flags swapped
    // keeps the extension and gives a single resource.
    std::unique_ptr<PLT_MediaObject> item(
        m_Delegate->BuildFromFilePath((m_Root + "/My Clip #1.mp4").c_str(), context, true, false, true));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_Title, "My Clip #1");
    // Object IDs are the path relative to the root, put after "0", the ID of the root itself. The
    // root's own parent is "-1", as checked further down.
    EXPECT_EQ(item->m_ObjectID, "0/My Clip #1.mp4");
    EXPECT_EQ(item->m_ParentID, "0");
    EXPECT_EQ(item->m_ObjectClass, "object.item.videoItem");
    ASSERT_EQ(item->m_Resources.size(), 2u);
    EXPECT_EQ(item->m_Resources[0].m_Uri, "http://" + got[1] + ":1314/%25/My%20Clip%20%231.mp4");
    EXPECT_EQ(item->m_Resources[1].m_Uri, "http://" + got[0] + ":1314/%25/My%20Clip%20%231.mp4");
    EXPECT_EQ(item->m_Resources[0].m_Size, 300u);
    std::string didl;
    // With ALLIP in the filter, the resources of both addresses are written out.
    PLT_Didl::ToDidl(*item, "*,ALLIP", didl);
    EXPECT_NE(didl.find(got[0]), std::string::npos);
    EXPECT_NE(didl.find(got[1]), std::string::npos);

    std::unique_ptr<PLT_MediaObject> one(
        m_Delegate->BuildFromFilePath((m_Root + "/My Clip #1.mp4").c_str(), context, true, true, false));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->m_Title, "My Clip #1.mp4");
    ASSERT_EQ(one->m_Resources.size(), 1u);
    EXPECT_EQ(one->m_Resources[0].m_Uri, "http://" + got[1] + ":1314/%25/My%20Clip%20%231.mp4");

    std::unique_ptr<PLT_MediaObject> folder(m_Delegate->BuildFromFilePath((m_Root + "/Movies").c_str(), context));
    // The check for a container must come first, since the static_cast on the next line does no
    // check of its own.
    ASSERT_TRUE(folder && folder->IsContainer());
    EXPECT_EQ(static_cast<PLT_MediaContainer&>(*folder).m_ChildrenCount, 1);
    EXPECT_EQ(folder->m_ObjectID, "0/Movies");
    std::unique_ptr<PLT_MediaObject> root(m_Delegate->BuildFromFilePath(m_Root.c_str(), context));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->m_Title, "Root");
    EXPECT_EQ(root->m_ParentID, "-1");
    // A null result covers both a missing file and an existing one outside the root.
    EXPECT_EQ(m_Delegate->BuildFromFilePath((m_Root + "/nothing.mp4").c_str(), context), nullptr);
    EXPECT_EQ(m_Delegate->BuildFromFilePath((m_Dir + "/outside/secret.txt").c_str(), context), nullptr);

    // Fetching the resource URI the item carries, as a renderer would.
    auto fetched = m_Curl->Get(item->m_Resources[0].m_Uri.substr(item->m_Resources[0].m_Uri.find('/', 7)));
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, Pattern(300, 2));
}

} // namespace

TEST_F(FileServingLan, SymbolicLinksAreFollowedOnlyInsideTheRoot)
{
    // Links to elsewhere: a system folder, a system file, a file beside the root.
    ASSERT_EQ(symlink("/etc", (m_Root + "/etc-link").c_str()), 0);
    // The link names end in .mp3, a type the server does deliver, so the 404 below comes from
    // where the link leads and not from the extension.
    ASSERT_EQ(symlink("/etc/passwd", (m_Root + "/passwd.mp3").c_str()), 0);
    // A relative target is resolved from the folder that holds the link, so this leads to the file
    // beside the root.
    ASSERT_EQ(symlink("../outside/secret.txt", (m_Root + "/secret.mp3").c_str()), 0);
    // Links whose targets stay inside.
    ASSERT_EQ(symlink("clip.mp4", (m_Root + "/same.mp4").c_str()), 0);
    ASSERT_EQ(symlink("Movies", (m_Root + "/Films").c_str()), 0);

    EXPECT_EQ(m_Curl->Get("/%25/etc-link/passwd").status, 404);
    EXPECT_EQ(m_Curl->Get("/%25/etc-link/hostname").status, 404);
    EXPECT_EQ(m_Curl->Get("/%25/passwd.mp3").status, 404);
    EXPECT_EQ(m_Curl->Get("/%25/secret.mp3").status, 404);
    auto same = m_Curl->Get("/%25/same.mp4");
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.body, m_Clip);
    EXPECT_EQ(m_Curl->Get("/%25/Films/one.mov").status, 200);

    // Listing: nothing outside is described or counted.
    NPT_HttpRequestContext context;
    // Wraps each result in an owning pointer, so objects built only for a comparison are freed
    // again.
    auto build = [&](const std::string& path) {
        return std::unique_ptr<PLT_MediaObject>(m_Delegate->BuildFromFilePath(path.c_str(), context));
    };
    EXPECT_EQ(build(m_Root + "/etc-link"), nullptr);
    EXPECT_EQ(build(m_Root + "/etc-link/passwd"), nullptr);
    EXPECT_EQ(build(m_Root + "/passwd.mp3"), nullptr);
    EXPECT_EQ(build(m_Root + "/secret.mp3"), nullptr);
    EXPECT_NE(build(m_Root + "/same.mp4"), nullptr);
    EXPECT_NE(build(m_Root + "/Films"), nullptr);
    auto root = build(m_Root);
    ASSERT_NE(root, nullptr);
    auto* container = static_cast<PLT_MediaContainer*>(root.get());
    // clip.mp4, "My Clip #1.mp4", a%b.mp3, x%41.mp4, Movies, same.mp4, Films.
    EXPECT_EQ(container->m_ChildrenCount, 7);
}

// The threads of this process, from /proc.
size_t ThreadCount()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A server of its own over the same folder, with room for `clients` connections from one address.
std::unique_ptr<PLT_HttpServer> StartFileServer(PLT_FileMediaServerDelegate* delegate, NPT_Cardinal clients)
{
    auto server = std::make_unique<PLT_HttpServer>(NPT_IpAddress::Any, 0, false, clients);
    // All clients of these tests connect from one address, so the limit per address has to be as
    // high as the total, or the server would turn some away.
    server->SetMaxClientsPerAddress(clients);
    server->AddRequestHandler(
        "/",
        [delegate](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx, NPT_HttpResponse& resp) {
            return delegate->ProcessFileRequest(req, ctx, resp);
        },
        true);
    // Null tells the caller that the server did not start. On success the port is read from the
    // server, as it was left to the system.
    if (NPT_FAILED(server->Start())) return nullptr;
    return server;
}

TEST_F(FileServingLan, TwoHundredParallelRangeDownloads)
{
    const std::string big = Pattern(2 << 20, 7);
    Write(m_Root + "/big.mp4", big);
    // Room for 256 connections leaves a margin over the 200 downloads, so none is refused for lack
    // of a slot.
    auto server = StartFileServer(m_Delegate.get(), 256);
    ASSERT_TRUE(server);
    const std::string url =
        "http://" + std::string(std::getenv("LUMIVO_LAN_ADDR")) + ":" + std::to_string(server->GetPort()) + "/%25/big.mp4";
    // Ranges of different lengths, a few of them overlapping, all at once.
    constexpr int kDownloads = 200;
    std::string script;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (int i = 0; i < kDownloads; ++i) {
        // The start stays below 2097152 - 70000 and the length is at most 65536, so a range cannot
        // run past the file, and adding 1 keeps it from being empty. For i = 1 the start is 10007
        // and the length 332, which asks for bytes 10007-10338.
        size_t first = size_t(i) * 10007 % (big.size() - 70000), length = 1 + size_t(i) * 331 % 65536;
        ranges.emplace_back(first, length);
        // The trailing "&" puts each curl in the background, and the final "wait" holds the shell
        // until all have ended. Each writes to a part file of its own, while the status codes
        // share one output.
        script += "curl -s --max-time 60 -o '" + m_Dir + "/part" + std::to_string(i) + "' -w '%{http_code}\\n' -r " +
                  std::to_string(first) + "-" + std::to_string(first + length - 1) + " '" + url + "' & ";
    }
    std::string codes = kittest::run(script + "wait");
    EXPECT_EQ(std::count(codes.begin(), codes.end(), '\n'), kDownloads);
    size_t at = 0, answered = 0;
    // The codes arrive in the order the downloads finish, so they are counted and not matched to a
    // range. Each line has to be exactly "206".
    for (size_t nl; (nl = codes.find('\n', at)) != std::string::npos; at = nl + 1) answered += codes.compare(at, nl - at, "206") == 0;
    EXPECT_EQ(answered, size_t(kDownloads)) << codes;
    for (int i = 0; i < kDownloads; ++i) {
        SCOPED_TRACE(i);
        // Each part is compared with its own range, so bodies mixed up between connections would
        // fail even if all statuses are right.
        EXPECT_EQ(kittest::slurp(m_Dir + "/part" + std::to_string(i)), big.substr(ranges[i].first, ranges[i].second));
    }
}

TEST_F(FileServingLan, SlowClientsHoldOneWorkerEach)
{
    // Large enough that a client reading nothing leaves its worker blocked on a full socket.
    const std::string big = Pattern(32 << 20, 8);
    Write(m_Root + "/big.mp4", big);
    // Five slots hold the three stalled clients and leave two for the short requests, which come
    // one at a time.
    auto server = StartFileServer(m_Delegate.get(), 5);
    ASSERT_TRUE(server);
    // Counted after the server has started, so the threads it starts with are part of the base and
    // only later ones add to the difference.
    const size_t before = ThreadCount();

    constexpr int kSlow = 3;
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        // The small buffer is set before connect, because the window offered to the server is
        // settled from the start of the connection. It keeps the kernel from taking in much of the
        // body unread.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(server->GetPort());
        inet_pton(AF_INET, std::getenv("LUMIVO_LAN_ADDR"), &sa.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        // With "Connection: close" the server ends the connection after the body, so the reading
        // loop below can run until recv returns 0 without working out the length.
        std::string request = "GET /%25/big.mp4 HTTP/1.1\r\nHost: " + std::string(std::getenv("LUMIVO_LAN_ADDR")) +
                              "\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        slow.push_back(fd);
    }
    // While the three stall in their bodies, new connections one after the
    // other are all answered: the listener and the free workers are not held.
    Curl curl(m_Dir);
    curl.SetHost(std::string(std::getenv("LUMIVO_LAN_ADDR")) + ":" + std::to_string(server->GetPort()));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        auto r = curl.Get("/%25/clip.mp4", "-r 100-199");
        EXPECT_EQ(r.status, 206);
        EXPECT_EQ(r.body, m_Clip.substr(100, 100));
    }
    // A worker per stalled client and one for the requests, at most: the pool
    // started no thread per connection.
    EXPECT_LE(ThreadCount(), before + kSlow + 1);
    // The stalled clients still get their whole bodies once they read.
    for (int fd : slow) {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
        close(fd);
        // The blank line ends the headers, and the body starts four characters after its position.
        auto end = got.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(got.compare(0, 15, "HTTP/1.1 200 OK"), 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 32 MiB each.
        EXPECT_TRUE(got.compare(end + 4, std::string::npos, big) == 0);
    }
}
