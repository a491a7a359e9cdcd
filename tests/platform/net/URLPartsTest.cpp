// The pieces of URL loading that need no server: URL resolution, response
// fields, header lines and the error table.
#include <gtest/gtest.h>

#include "platform/net/HttpHeaderLine.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"

using namespace lv;

namespace {

// Feeds tables of inputs to helpers that work on plain values and compares what comes back, with
// no transfer or run loop involved. References are resolved against one base URL, and header lines
// are classified one at a time. Responses are given a URL and headers first, and their derived
// fields are read after deriveFields has run. libcurl results are turned into errors of the URL
// domain, each with a code and a description.
TEST(URL, ResolvesReferencesAgainstABase) {
    auto base = URL::withString("http://h.example/a/b/list.m3u8?x=1");
    ASSERT_TRUE(base);
    struct Row {
        const char* ref;
        const char* want;
    } rows[] = {
        {"seg.ts", "http://h.example/a/b/seg.ts"},
        {"../c/seg.ts", "http://h.example/a/c/seg.ts"},
        {"/root.ts", "http://h.example/root.ts"},
        {"//cdn.example/x.ts", "http://cdn.example/x.ts"},
        {"https://o.example/y.ts?q", "https://o.example/y.ts?q"},
        {"?only=query", "http://h.example/a/b/list.m3u8?only=query"},
    };
    // "../c/seg.ts" climbs from /a/b/ to /a/ and gives /a/c/seg.ts. "//cdn.example/x.ts" takes
    // just the scheme from the base. "?only=query" keeps the path up to list.m3u8 and replaces
    // x=1, while the path references drop the base's query.
    for (const auto& r : rows) {
        auto u = URL::withString(r.ref, *base);
        ASSERT_TRUE(u) << r.ref;
        EXPECT_EQ(u->absoluteString(), r.want) << r.ref;
    }
    // With no base to supply a scheme, a string without one gives no URL at all.
    EXPECT_FALSE(URL::withString("no scheme here"));
    EXPECT_EQ(URL::withString("HTTP://H.example/x%20y/clip.mp4")->lastPathComponent(), "clip.mp4");
    // The component comes back percent-decoded, so %20 is a space here.
    EXPECT_EQ(URL::withString("http://h.example/dir/my%20file.mp4")->lastPathComponent(), "my file.mp4");
    // Schemes are matched without regard to case.
    EXPECT_TRUE(URL::withString("HTTPS://h.example/")->isHTTP());
    EXPECT_FALSE(URL::withString("file:///etc/passwd")->isHTTP());
}

TEST(URLResponse, DerivesLengthTypeAndASafeFileName) {
    struct Row {
        const char* url;
        const char* disposition;  // nullptr: none
        const char* want;
    } rows[] = {
        {"http://h/v/clip.mp4?x=1", nullptr, "clip.mp4"},
        {"http://h/", nullptr, "Unknown"},
        {"http://h/a", "attachment; filename=\"../../x\"", "x"},
        {"http://h/a", "attachment; filename=\"..\\\\..\\\\win.txt\"", "win.txt"},
        {"http://h/a", "attachment; filename=..", "a"},
        {"http://h/a", "attachment; filename*=UTF-8''caf%C3%A9%20menu.pdf; filename=\"fallback.pdf\"", "café menu.pdf"},
        {"http://h/a", "inline; filename=plain.txt", "plain.txt"},
        {"http://h/a", "attachment; filename=\"semi;colon.txt\"", "semi;colon.txt"},
        {"http://h/a", "attachment; filename=\"ctl\x01name\"", "ctlname"},
        {"http://h/%2e%2e", nullptr, "Unknown"},
    };
    // Both kinds of slash separate folders and just the last part is kept, so "..\..\win.txt"
    // gives win.txt. A name of ".." is dropped for the URL's last component, "a"; when that is no
    // use either, as with %2e%2e, the result is Unknown. The encoded filename* wins over the plain
    // filename, a semicolon inside quotes does not end the value, and control characters are
    // removed.
    for (const auto& r : rows) {
        URLResponse resp;
        resp.url = r.url;
        if (r.disposition) resp.headers.add("Content-Disposition", r.disposition);
        resp.deriveFields();
        EXPECT_EQ(resp.suggestedFilename, r.want) << r.url << " " << (r.disposition ? r.disposition : "");
    }
    URLResponse resp;
    resp.url = "http://h/x";
    // The lower-case name must still be found. The length is 5 GiB, which does not fit in 32 bits.
    resp.headers.add("content-length", "5368709120");
    resp.headers.add("Content-Type", "Video/MP4; Charset=UTF-8");
    resp.deriveFields();
    EXPECT_EQ(resp.expectedContentLength, 5368709120LL);
    // The type is cut at the semicolon, and both it and the charset are lowered in case.
    EXPECT_EQ(resp.MIMEType, "video/mp4");
    EXPECT_EQ(resp.textEncodingName, "utf-8");
    // -1 stands for an unknown length. The whole value has to be a number in range: "12abc" must
    // not be read as 12, nor the oversized one be wrapped or clamped.
    for (const char* bad : {"-1", "12abc", "", "99999999999999999999999"}) {
        URLResponse r;
        r.headers.add("Content-Length", bad);
        r.deriveFields();
        EXPECT_EQ(r.expectedContentLength, -1) << bad;
    }
    // 255 bytes is the usual limit for one file name on Linux, so the 400 are cut to that.
    EXPECT_EQ(URLResponse::safeFileName(std::string(400, 'a')).size(), 255u);
}

TEST(HttpHeaderLine, ReadsStatusFieldsAndTheEnd) {
    auto s = HttpHeaderLine::parse("HTTP/1.1 206 Partial Content\r\n");
    EXPECT_EQ(s.kind, HttpHeaderLine::Kind::Status);
    EXPECT_EQ(s.statusCode, 206);
    EXPECT_EQ(s.reason, "Partial Content");
    EXPECT_EQ(s.protocol, "HTTP/1.1");
    auto f = HttpHeaderLine::parse("Content-Range:  bytes 0-1/2 \r\n");
    EXPECT_EQ(f.kind, HttpHeaderLine::Kind::Field);
    EXPECT_EQ(f.name, "Content-Range");
    // Blanks on both sides of the value are trimmed, along with the line ending.
    EXPECT_EQ(f.value, "bytes 0-1/2");
    EXPECT_EQ(HttpHeaderLine::parse("\r\n").kind, HttpHeaderLine::Kind::End);
    // A line that starts with a blank has no field name of its own, so it is not reported as a
    // field.
    EXPECT_EQ(HttpHeaderLine::parse(" folded").kind, HttpHeaderLine::Kind::Other);
    EXPECT_EQ(HttpHeaderLine::parse("no colon").kind, HttpHeaderLine::Kind::Other);
    // HTTP/2 status lines carry no reason phrase; the code must be read without one. A code that
    // is not a number gives 0.
    EXPECT_EQ(HttpHeaderLine::parse("HTTP/2 200").statusCode, 200);
    EXPECT_EQ(HttpHeaderLine::parse("HTTP/1.1 abc").statusCode, 0);
}

TEST(URLError, OneTableForLibcurlResults) {
    struct Row {
        CURLcode curl;
        long code;
    } rows[] = {
        {CURLE_ABORTED_BY_CALLBACK, -999}, {CURLE_OPERATION_TIMEDOUT, -1001}, {CURLE_COULDNT_RESOLVE_HOST, -1003},
        {CURLE_COULDNT_CONNECT, -1004},    {CURLE_RECV_ERROR, -1005},         {CURLE_PARTIAL_FILE, -1005},
        {CURLE_WEIRD_SERVER_REPLY, -1011}, {CURLE_UNSUPPORTED_PROTOCOL, -1002}, {CURLE_TOO_MANY_REDIRECTS, -1007},
        {CURLE_OUT_OF_MEMORY, -1},
    };
    // CURLE_RECV_ERROR and CURLE_PARTIAL_FILE share -1005, so the libcurl result cannot be
    // recovered from the code.
    for (const auto& r : rows) {
        Error e = urlErrorFromCurl(r.curl);
        EXPECT_EQ(e.code, r.code) << curl_easy_strerror(r.curl);
        EXPECT_EQ(e.domain, URLErrorDomain);
        EXPECT_FALSE(e.description.empty());
    }
    EXPECT_EQ(makeURLError(-1001).description, "The request timed out.");
}

} // namespace
