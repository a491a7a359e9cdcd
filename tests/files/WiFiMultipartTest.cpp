// The multipart and form body parser fed directly, in pieces split at every
// offset around the end marker, without a network.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "files/WSHttpConnection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Json.h"
#include "platform/webserver/HTTPDataResponse.h"
#include "platform/webserver/HTTPServer.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "tests/files/WiFiTestSupport.h"

// GCC names an AddressSanitizer build with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMIVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested under its own defined() check because a preprocessor without
// __has_feature cannot parse the call. The macro's one use is to leave out the memory assertion at
// the end of the 2 GiB test.
#define LUMIVO_ASAN 1
#endif
#endif

namespace {

// The value itself starts with four dashes, so a delimiter line in a body starts with six. It is
// 37 characters long, and the offset arithmetic below takes its size from here.
const std::string kBoundary = "----LumivoTestBoundary7MA4YWxkTrZu0gW";

// The CRLF after the body belongs to the delimiter that follows, not to the file. A part is
// therefore complete only when another part or closing() comes after it.
std::string filePart(const std::string& name, const std::string& fileName, const std::string& body) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + body + "\r\n";
}
// With no filename in the header the part is a form field, whose value the tests look up in the
// connection's params.
std::string fieldPart(const std::string& name, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
std::string closing() { return "--" + kBoundary + "--\r\n"; }

// Drives WSHttpConnection in the order a server would: beginRequest, prepareForBodyWithSize,
// processBodyData for each piece, then finishBody. The results are read from the documents folder,
// the temporary folder and the connection's own maps.
class WiFiMultipartTest : public wifitest::WiFiServerTest {
protected:
    // A connection with a request of the given target and headers.
    std::unique_ptr<WSHttpConnection> connection(const std::string& target, bool multipart = true,
                                                 const std::string& agent = "curl/7.88") {
        auto conn = std::make_unique<WSHttpConnection>(http_);
        NPT_HttpRequest request;
        request.SetMethod("POST");
        NPT_HttpUrl url("192.0.2.10", 8080, "/");
        // Without a '?' the whole target is the path and the query stays unset, as for "/delete".
        // For "/uploads/uploadfile?to=" the query is "to=", a parameter that is present but empty.
        auto q = target.find('?');
        url.SetPath(target.substr(0, q).c_str());
        if (q != std::string::npos) url.SetQuery(target.substr(q + 1).c_str());
        request.SetUrl(url);
        if (multipart)
            request.GetHeaders().SetHeader("Content-Type", ("multipart/form-data; boundary=" + kBoundary).c_str());
        else
            request.GetHeaders().SetHeader("Content-Type", "application/x-www-form-urlencoded");
        // The agent can change how a file name is read: the cases with Internet Explorer agents
        // send a full Windows path and expect just its last component to be kept.
        request.GetHeaders().SetHeader("User-Agent", agent.c_str());
        conn->beginRequest(request, NPT_HttpRequestContext());
        return conn;
    }

    // Feeds `body` cut at `cuts` (increasing offsets) and ends it.
    void feed(WSHttpConnection& conn, const std::string& body, std::vector<std::size_t> cuts, bool end = true) {
        // The size announced is that of the string passed in. For a body meant to be incomplete,
        // the caller passes the shortened string.
        conn.prepareForBodyWithSize(body.size());
        std::size_t from = 0;
        // The end of the body serves as the last cut, so the loop also sends the tail, and an
        // empty list sends the body in one piece.
        cuts.push_back(body.size());
        for (std::size_t cut : cuts) {
            // A cut that does not lie past the previous one sends nothing. With cuts {3, 3} on ten
            // bytes the pieces are 0-3 and 3-10, never an empty one.
            if (cut > from) conn.processBodyData(std::string_view(body).substr(from, cut - from));
            from = std::max(from, cut);
        }
        // With `end` false the body stays open, which lets a test abort the connection or destroy
        // it in the middle of a part.
        if (end) conn.finishBody();
    }

    // Counts what uploads have left in the temporary folder. A folder that cannot be opened counts
    // as 0, because the error code stops the loop before its first step.
    std::size_t tmpFiles() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(lv::Sandbox::temporaryPath(), ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    // Handed to each connection and never started. As a fixture member it outlives the
    // connections, which are locals of the test bodies.
    HTTPServer http_;
};

TEST_F(WiFiMultipartTest, TheBoundaryInsideALineOfContentIsContent) {
    // Only a boundary that starts a line delimits a part: the same
    // characters within a line are the file's own, whole or in pieces.
    const std::string content = "ab--" + kBoundary + "cd\r\nx--" + kBoundary + "--\r\nend";
    // The content holds two lookalikes: one in the middle of a line after "ab", and one with the
    // closing dashes on a line that starts with "x". The field after the file shows that the
    // parser did not take the second for the end of the form.
    std::string body = filePart("file", "inside.txt", content) + fieldPart("note", "after") + closing();
    // The cut three bytes into the content leaves "ab-" in the first piece, so the two dashes of
    // the first lookalike arrive separately.
    for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {body.find(content) + 3}, {body.size() / 2}}) {
        // Without this, a file stored by the previous round would satisfy the check even if the
        // current round stored nothing.
        std::filesystem::remove(doc("inside.txt"));
        auto conn = connection("/uploads/uploadfile?to=");
        feed(*conn, body, cuts);
        EXPECT_EQ(wifitest::slurp(doc("inside.txt")), content) << cuts.size();
        EXPECT_EQ(conn->params["note"], "after") << cuts.size();
    }
}

TEST_F(WiFiMultipartTest, PiecesSplitAroundTheEndMarker) {
    const std::string content = "0123456789";
    std::string body = filePart("file", "ten.txt", content) + fieldPart("note", "after") + closing();
    // The marker begins at the CRLF before the dashes. Those two bytes must not end up in the
    // stored file.
    std::size_t marker = body.find("\r\n--" + kBoundary, body.find(content));
    // The marker is 2 + 2 + 37 = 41 bytes long, so the first cut runs from four bytes before it to
    // four bytes after it.
    for (std::size_t a = marker - 4; a <= marker + kBoundary.size() + 8; ++a) {
        // The second cut makes a middle piece of 1, 3 or 40 bytes. With `a` at the marker's start,
        // a 40-byte piece holds all of the marker but its last character, so three pieces have to
        // be joined to recognise it.
        for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
            std::filesystem::remove(doc("ten.txt"));
            auto conn = connection("/uploads/uploadfile?to=");
            std::vector<std::size_t> cuts{a};
            if (extra) cuts.push_back(a + extra);
            // The field part follows in the same data as the file's end
            // marker, or in a later piece (also one that begins right
            // after the marker): it must be read all the same.
            feed(*conn, body, cuts);
            // The message names both cuts, which is enough to repeat a single failing round by
            // hand.
            ASSERT_TRUE(std::filesystem::exists(doc("ten.txt"))) << "cut at " << a << "+" << extra;
            EXPECT_EQ(wifitest::slurp(doc("ten.txt")), content) << "cut at " << a << "+" << extra;
            EXPECT_EQ(conn->params["note"], "after") << "cut at " << a << "+" << extra;
        }
    }
    // Every cut offset of the whole body, one cut each.
    for (std::size_t a = 1; a < body.size(); ++a) {
        std::filesystem::remove(doc("ten.txt"));
        auto conn = connection("/uploads/uploadfile?to=");
        feed(*conn, body, {a});
        EXPECT_EQ(wifitest::slurp(doc("ten.txt")), content) << "cut at " << a;
        // A field's value cut between pieces is read whole.
        EXPECT_EQ(conn->params["note"], "after") << "cut at " << a;
    }
    // Checked once after all rounds, so a temporary file left behind by any one of them shows up
    // here.
    EXPECT_EQ(tmpFiles(), 0u);
}

TEST_F(WiFiMultipartTest, TwoFilesCutAtEveryOffsetAreBothStored) {
    std::string body = filePart("a", "one.txt", "first file") + filePart("b", "two.txt", "second") + closing();
    // The offset just past the first file's end marker: 2 for the CRLF, 2 for the dashes, then the
    // boundary. The next byte is the CR that ends the delimiter line.
    std::size_t endOfFirst = body.find("\r\n--" + kBoundary, body.find("first file")) + 2 + 2 + kBoundary.size();
    std::vector<std::vector<std::size_t>> cutSets;
    for (std::size_t a = 1; a < body.size(); ++a) cutSets.push_back({a});
    // A piece that ends exactly at the first file's end marker (the file
    // opened in an earlier piece), then the rest in one or two pieces.
    for (std::size_t back = 1; back <= 24; ++back) {
        // Since `back` stays below the boundary's 37 characters, the first cut lies within the
        // boundary text and the middle piece is nothing but the marker's tail.
        cutSets.push_back({endOfFirst - back, endOfFirst});
        // The third cut puts the CRLF after the boundary in a piece of its own, so the second
        // file's headers begin with a fresh piece.
        cutSets.push_back({endOfFirst - back, endOfFirst, endOfFirst + 2});
    }
    for (const auto& cuts : cutSets) {
        std::filesystem::remove(doc("one.txt"));
        std::filesystem::remove(doc("two.txt"));
        auto conn = connection("/uploads/uploadfile?to=");
        feed(*conn, body, cuts);
        EXPECT_EQ(wifitest::slurp(doc("one.txt")), "first file") << "cut at " << cuts[0];
        EXPECT_EQ(wifitest::slurp(doc("two.txt")), "second") << "cut at " << cuts[0];
    }
    EXPECT_EQ(tmpFiles(), 0u);
}

TEST_F(WiFiMultipartTest, AFileThenAFieldInOnePiece) {
    // The explicit length of 8 keeps the NUL and what follows it. The content also contains CR LF
    // and two dashes, the first four bytes of an end marker, followed by a "z" that does not
    // match. The parser must hand those bytes back to the file.
    std::string body = filePart("file", "a.bin", std::string("x\0y\r\n--z", 8)) + fieldPart("note", "hello") + closing();
    auto conn = connection("/uploads/uploadfile?to=");
    conn->prepareForBodyWithSize(body.size());
    conn->processBodyData(body);
    // Read before finishBody: a field is available as soon as the delimiter after it has been
    // processed.
    EXPECT_EQ(conn->params["note"], "hello");
    conn->finishBody();
    EXPECT_EQ(wifitest::slurp(doc("a.bin")), std::string("x\0y\r\n--z", 8));
}

TEST_F(WiFiMultipartTest, NamesAndDestinations) {
    // "Docs/Sharing" is an ordinary folder, while the target "Sharing/Docs" leads to the app
    // group's folder. Both exist here, so the cases show that just a leading "Sharing" is special.
    std::filesystem::create_directories(doc("Docs/Sharing"));
    std::filesystem::create_directories(lv::Sandbox::appGroupPath() + "/Docs");
    std::filesystem::create_directories(doc("folder/inside"));
    // One case uploads a file named "folder". This file shows afterwards that the directory was
    // neither replaced nor emptied.
    wifitest::spit(doc("folder/inside/keep.txt"), "keep");
    struct Case {
        std::string target;
        std::string fileName;
        std::string agent;
        std::string expected;  // path that must hold the content; empty: nothing stored
    } cases[] = {
        {"/uploads/uploadfile?to=", "plain.txt", "curl", doc("plain.txt")},
        {"/uploads/uploadfile?to=Sharing/Docs", "s.txt", "curl", lv::Sandbox::appGroupPath() + "/Docs/s.txt"},
        {"/uploads/uploadfile?to=Docs/Sharing", "d.txt", "curl", doc("Docs/Sharing/d.txt")},
        {"/uploads/uploadfile?to=Docs%2FSharing", "e.txt", "curl", doc("Docs/Sharing/e.txt")},
        {"/uploads/uploadfile?to=", "C:\\Users\\me\\photo.jpg", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
         doc("photo.jpg")},
        {"/uploads/uploadfile?to=", "\\\\server\\share\\n.txt", "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)",
         doc("n.txt")},
        {"/uploads/uploadfile?to=../..", "out.txt", "curl", ""},
        {"/uploads/uploadfile?to=", "", "curl", ""},
        {"/uploads/uploadfile?to=", "folder", "curl", ""},
        {"/uploads/uploadfile?to=folder/..", "..", "curl", ""},
    };
    for (const auto& c : cases) {
        auto conn = connection(c.target, true, c.agent);
        feed(*conn, filePart("file", c.fileName, "payload") + closing(), {});
        // Cases with an empty `expected` are not checked in the loop; the assertions after it
        // cover them together.
        if (!c.expected.empty()) {
            EXPECT_EQ(wifitest::slurp(c.expected), "payload") << c.fileName;
        }
    }
    // "../.." must not carry the upload above the documents folder. The next line covers the name
    // "..", which must not replace the documents folder itself.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sandbox/out.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(docs_));
    EXPECT_EQ(wifitest::slurp(doc("folder/inside/keep.txt")), "keep");
    EXPECT_EQ(tmpFiles(), 0u);

    // "image.jpeg" becomes the temporary file's UUID name with ".jpg".
    auto conn = connection("/uploads/uploadfile?to=Docs");
    feed(*conn, filePart("file", "image.jpeg", "jpeg") + closing(), {});
    std::vector<std::string> names;
    // The listing is not recursive and skips directories, so d.txt and e.txt in Docs/Sharing do
    // not count and the renamed image is the one file expected.
    for (auto& e : std::filesystem::directory_iterator(doc("Docs")))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // A UUID in text form has 36 characters, in groups of 8-4-4-4-12, and ".jpg" adds 4. The first
    // hyphen is therefore at index 8.
    EXPECT_EQ(names[0].size(), 36u + 4u) << names[0];
    EXPECT_EQ(names[0].substr(36), ".jpg");
    EXPECT_EQ(names[0][8], '-');
}

TEST_F(WiFiMultipartTest, TruncatedOrCutBodiesReplaceNothing) {
    wifitest::spit(doc("good.txt"), "good");
    std::string noEnd = filePart("file", "good.txt", "truncat");
    // Removing the CRLF that filePart adds makes the body stop right after "truncat", with no
    // trace of an end marker.
    noEnd.resize(noEnd.size() - 2);
    auto conn = connection("/uploads/uploadfile?to=");
    // The body is ended normally here, so it is finishBody that must discard the incomplete file
    // and keep the old one.
    feed(*conn, noEnd, {noEnd.size() / 2});
    EXPECT_EQ(wifitest::slurp(doc("good.txt")), "good");
    EXPECT_EQ(tmpFiles(), 0u);

    conn = connection("/uploads/uploadfile?to=");
    std::string body = filePart("file", "good.txt", std::string(300000, 'z')) + closing();
    // The first 250000 bytes end among the z's, so the file part is open when the data stops.
    std::string cut = body.substr(0, 250000);
    feed(*conn, cut, {1000, 200000}, false);
    // Content gathers in a temporary file, and the destination is untouched until the part is
    // complete.
    EXPECT_EQ(tmpFiles(), 1u);
    conn->bodyDidAbort();
    EXPECT_EQ(tmpFiles(), 0u);
    // Compared inside EXPECT_TRUE, so a failure does not print a string that may be hundreds of
    // kilobytes long.
    EXPECT_TRUE(wifitest::slurp(doc("good.txt")) == "good");

    // A connection that goes away mid-part leaves nothing either.
    conn = connection("/uploads/uploadfile?to=");
    feed(*conn, cut, {1000}, false);
    // Nobody calls finishBody or bodyDidAbort on this connection, so its destructor has to remove
    // the temporary file.
    conn.reset();
    EXPECT_EQ(tmpFiles(), 0u);
}

TEST_F(WiFiMultipartTest, AnUploadThatStoresNothingAnswersFailureWithAReason) {
    // Asks the connection for its answer as the server would after the body. Any other response
    // type yields a text that is not JSON, which stops the test at the parse check.
    auto answer = [](WSHttpConnection& conn) {
        std::unique_ptr<HTTPResponse> r = conn.httpResponseForMethod("POST", "/uploads/uploadfile?to=");
        auto* data = dynamic_cast<HTTPDataResponse*>(r.get());
        return data ? data->data() : std::string("(no data response)");
    };
    const std::string head = "--" + kBoundary + "\r\nContent-Disposition: form-data; ";
    // With ".txt" the name has 304 bytes, over the limit of 255.
    const std::string longName(300, 'n');
    // Each body breaks one rule, and `reason` is the part of the message that tells its refusal
    // from the others. The padded header has over 70000 bytes against a limit of 65536. In the
    // UTF-8 case, byte E9 opens a three-byte sequence but a dot follows.
    struct Case {
        const char* what;
        std::string contentType;  // empty: the test's multipart type
        std::string body;
        std::string reason;       // a piece of the answer's "error"
    } cases[] = {
        {"no boundary", "multipart/form-data", filePart("file", "a.txt", "x") + closing(), "boundary"},
        {"a boundary not in the body", "", "--OtherBoundary\r\nContent-Disposition: form-data; name=\"file\"; "
                                           "filename=\"a.txt\"\r\n\r\nx\r\n--OtherBoundary--\r\n",
         "boundary"},
        {"a header over the limit", "",
         head + "name=\"file\"; filename=\"a.txt\"\r\nX-Pad: " + std::string(70000, 'p') + "\r\n\r\nx\r\n" + closing(),
         "64 KiB"},
        {"a file name over the limit", "", filePart("file", longName + ".txt", "x") + closing(), "255 bytes"},
        {"a header that is not UTF-8", "", filePart("file", "caf\xe9.txt", "x") + closing(), "UTF-8"},
        {"no name=", "", head + "filename=\"a.txt\"\r\n\r\nx\r\n" + closing(), "no name"},
        {"an unquoted file name", "", head + "name=\"file\"; filename=a.txt\r\n\r\nx\r\n" + closing(),
         "a.txt: the file name is not quoted"},
        {"LF-only lines", "",
         "--" + kBoundary + "\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\n\nx\n--" + kBoundary +
             "--\n",
         "LF alone"},
        {"no file chosen", "", filePart("file", "", "") + closing(), "no file was chosen"},
        {"fields only", "", fieldPart("note", "hello") + closing(), "no file"},
    };
    for (const auto& c : cases) {
        auto conn = connection("/uploads/uploadfile?to=");
        if (!c.contentType.empty()) {
            NPT_HttpRequest request;
            request.SetMethod("POST");
            request.SetUrl(NPT_HttpUrl("192.0.2.10", 8080, "/uploads/uploadfile", "to="));
            request.GetHeaders().SetHeader("Content-Type", c.contentType.c_str());
            // Begins a second request on the same connection, replacing the headers that
            // connection() had set.
            conn->beginRequest(request, NPT_HttpRequestContext());
        }
        // Whole, and in two pieces.
        for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, {c.body.size() / 2}}) {
            // The second round reuses the connection without a new beginRequest, so a new body
            // must also clear the state left by the last one.
            feed(*conn, c.body, cuts);
            auto v = lv::Json::parse(answer(*conn));
            ASSERT_TRUE(v) << c.what;
            EXPECT_FALSE(v->asDictionary().get("success").asBool()) << c.what;
            EXPECT_NE(v->asDictionary().get("error").asString().find(c.reason), std::string::npos)
                << c.what << ": " << answer(*conn);
        }
        // The documents folder starts empty and is shared by all cases, so a file stored under any
        // name fails here.
        EXPECT_TRUE(std::filesystem::is_empty(docs_)) << c.what;
        EXPECT_EQ(tmpFiles(), 0u) << c.what;
    }
    // A good upload still succeeds, and a second body on the same
    // connection starts its answer anew.
    auto conn = connection("/uploads/uploadfile?to=");
    // This body is refused for its unquoted file name. Its error must not show in the answer to
    // the good body that follows.
    feed(*conn, head + "name=\"file\"; filename=a.txt\r\n\r\nx\r\n" + closing(), {});
    feed(*conn, filePart("file", "good.txt", "good") + closing(), {});
    EXPECT_EQ(answer(*conn), "{\"success\": true}");
    EXPECT_EQ(wifitest::slurp(doc("good.txt")), "good");
}

TEST_F(WiFiMultipartTest, FormBodiesAreGatheredBeforeParsing) {
    // Pairs are split at "&" and "=" before decoding, so x%26y%3Dz becomes "x&y=z". A raw plus
    // becomes a space while %2B stays a plus. A pair with two equals signs is dropped.
    std::string body = "items=photos%2F2024-trip.jpg,b%2Bc&type=x%26y%3Dz&bad=1=2&plus=a+b";
    // Some of these cuts fall inside an escape such as %2F, which decodes correctly only once the
    // pieces are joined.
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
        auto conn = connection("/delete", false);
        feed(*conn, body, {cut});
        EXPECT_EQ(conn->postedParams["items"], "photos/2024-trip.jpg,b+c") << cut;
        EXPECT_EQ(conn->postedParams["type"], "x&y=z") << cut;
        // Uses count() because looking the key up with [] would insert it.
        EXPECT_EQ(conn->postedParams.count("bad"), 0u);
        EXPECT_EQ(conn->postedParams["plus"], "a b");
    }
}

TEST_F(WiFiMultipartTest, NotificationsOfAnUpload) {
    std::vector<std::string> events;
    std::mutex m;
    auto& nc = lv::NotificationCenter::defaultCenter();
    for (const char* name : {lv::NotificationName::UploadingStarted, lv::NotificationName::UploadingProgress,
                             lv::NotificationName::UploadingFinished})
        nc.addObserver(this, name, [&](const lv::Notification& n) {
            // The lock allows for notifications that arrive on another thread.
            std::lock_guard<std::mutex> lock(m);
            // An object that is not a string, as in the progress notification, is recorded as "#".
            events.push_back(n.name + ":" + (n.object.isString() ? n.object.asString() : std::string("#")));
        });
    auto conn = connection("/uploads/uploadfile?to=");
    // Cut inside the file body: the file writer handles the rest and reports progress.
    std::string body = filePart("file", "n.txt", "abcdef") + closing();
    feed(*conn, body, {body.find("abc") + 2});
    // The observer refers to the local list and mutex, so it must be gone before they are. After
    // this the list can be read without the lock.
    nc.removeObserver(this);
    ASSERT_GE(events.size(), 3u);
    // The start carries the bare file name, the end the full path of the stored file.
    EXPECT_EQ(events.front(), "UploadingStarted:n.txt");
    EXPECT_NE(std::find(events.begin(), events.end(), "UploadingProgress:#"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "UploadingFinished:" + doc("n.txt")), events.end());
}

TEST_F(WiFiMultipartTest, TwoGibibytesInBoundedMemory) {
    auto conn = connection("/uploads/uploadfile?to=");
    std::string head = "--" + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n";
    // 2147483648 bytes, one more than a signed 32-bit integer can hold.
    const std::uint64_t size = 2ull << 30;
    // The 2 is the CRLF between the content and the closing delimiter.
    conn->prepareForBodyWithSize(head.size() + size + 2 + closing().size());
    conn->processBodyData(head);
    // The loop adds up to exactly 2 GiB only if kMaxBodyPiece divides it; otherwise the last piece
    // would overshoot and the size check would fail.
    std::string piece(HTTPConnection::kMaxBodyPiece, 'b');
    struct rusage before {};
    // Measured after `piece` is allocated, so the test's own buffer is not counted as growth.
    getrusage(RUSAGE_SELF, &before);
    for (std::uint64_t sent = 0; sent < size; sent += piece.size()) conn->processBodyData(piece);
    conn->processBodyData("\r\n" + closing());
    conn->finishBody();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(std::filesystem::file_size(doc("big.bin")), size);
#ifndef LUMIVO_ASAN
    // Peak resident size grows by far less than the body (kilobytes). Under
    // AddressSanitizer freed pieces sit in its quarantine, so the figure
    // says nothing there.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
#endif
    std::filesystem::remove(doc("big.bin"));
}

} // namespace
