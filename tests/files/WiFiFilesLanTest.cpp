// The documents-folder routes of the WiFi transfer server in the test LAN,
// with curl as the browser: listing, thumbnails, folder commands,
// downloads, deletion, sent text and uploads.
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <mutex>

#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/NotificationNames.h"
#include "tests/files/WiFiTestSupport.h"

using wifitest::Reply;

namespace {

// The tests share one pattern: lay out the documents folder, call start(), send requests through
// curl(), then compare the replies with what is on disk. The helpers here read the listing's JSON
// and the size of a PNG reply.
class WiFiFilesLanTest : public wifitest::WiFiServerTest {
protected:
    // Failures are recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
    // function that returns a value. A body that is not JSON therefore yields an empty Value and
    // the test goes on.
    lv::Value listing(const std::string& query) {
        Reply r = curl("/uploads/getlist?" + query);
        EXPECT_EQ(r.status, 200) << query;
        auto v = lv::Json::parse(r.body);
        EXPECT_TRUE(v) << r.body;
        return v ? *v : lv::Value();
    }
    // Counts the entries of the requested page, while total() gives those of the whole folder:
    // with 22 entries, page 2 of size 10 has a count of 2 and a total of 22.
    static std::size_t pageCount(const lv::Value& list) { return list.asDictionary().get("data").asArray().size(); }
    static std::int64_t total(const lv::Value& list) { return list.asDictionary().get("total").asInteger(); }

    // Width and height of a PNG body.
    static std::pair<int, int> pngSize(const std::string& png) {
        // PNG numbers are big-endian. After the 8-byte signature and the 8 bytes of chunk length
        // and type, the width starts at byte 16 and the height at byte 20; the bytes 0, 0, 0, 96
        // give 96.
        auto be = [&](std::size_t at) {
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        // The last byte read is at index 23, so the length check keeps be() inside the body. A
        // shorter reply gives 0 by 0, which fails a size comparison instead of reading past the
        // end.
        return png.size() > 24 ? std::make_pair(be(16), be(20)) : std::make_pair(0, 0);
    }
};

TEST_F(WiFiFilesLanTest, ListingPagesAndRefusals) {
    // These 19 photos, two folders and one song make the 22 entries expected below; the dot file
    // is left out of the total.
    for (int i = 0; i < 19; ++i) wifitest::spit(doc("list/f" + std::to_string(i) + ".jpg"), "x");
    std::filesystem::create_directories(doc("list/dirA"));
    std::filesystem::create_directories(doc("list/dirB"));
    wifitest::spit(doc("list/song.mp3"), "x");
    wifitest::spit(doc("list/.hidden"), "x");
    start();
    // Pages count from 0, so at size 10 page 1 holds entries 10 to 19, page 2 the last two and
    // page 3 none. Negative or huge numbers give an empty page but keep the total of 22; the
    // largest pair would overflow if multiplied in 32 bits. A path that is missing, is a file or
    // climbs out of the documents folder gives 0 for both.
    struct Case {
        std::string query;
        std::size_t count;
        std::int64_t total;
    } cases[] = {
        {"path=list", 10, 22},
        {"path=/list&pageIndex=2&pageSize=10", 2, 22},
        {"path=list&pageIndex=1&pageSize=10", 10, 22},
        {"path=list&pageIndex=3&pageSize=10", 0, 22},
        {"path=list&pageIndex=-1&pageSize=10", 0, 22},
        {"path=list&pageIndex=0&pageSize=-5", 0, 22},
        {"path=list&pageIndex=2147483647&pageSize=2147483647", 0, 22},
        {"path=list&pageIndex=99999999999&pageSize=10", 0, 22},
        {"path=list&pageSize=100&junk&a=b=c", 22, 22},
        {"path=../..", 0, 0},
        {"path=list/../../..", 0, 0},
        {"path=missing", 0, 0},
        {"path=list/song.mp3", 0, 0},
    };
    for (const auto& c : cases) {
        lv::Value list = listing(c.query);
        EXPECT_EQ(pageCount(list), c.count) << c.query;
        EXPECT_EQ(total(list), c.total) << c.query;
    }
    // The folder has been listed already, so a total kept from before would still say 22. Page 2
    // now holds entries 20, 21 and 22.
    wifitest::spit(doc("list/z.txt"), "x");
    lv::Value list = listing("path=list&pageIndex=2&pageSize=10");
    EXPECT_EQ(pageCount(list), 3u) << "23 entries, page 2 of 10";
    EXPECT_EQ(total(list), 23);

    // Folders first with four keys, files with five.
    list = listing("path=list&pageSize=30");
    const lv::Array& data = list.asDictionary().get("data").asArray();
    ASSERT_EQ(data.size(), 23u);
    const lv::Dictionary& dir = data[0].asDictionary();
    EXPECT_EQ(dir.get("type").asString(), "dir");
    EXPECT_EQ(dir.size(), 4u);
    // rfind with position 0 is a prefix test. It accepts dirA or dirB, so the order between the
    // two folders is left open, but the path must come without a leading slash.
    EXPECT_EQ(dir.get("path").asString().rfind("list/dir", 0), 0u);
    std::map<std::string, std::string> types;
    for (const auto& e : data) {
        const lv::Dictionary& d = e.asDictionary();
        types[d.get("name").asString()] = d.get("type").asString();
        // The fifth key is the size, which folders lack. Each fixture file here holds a single
        // "x", hence "1 B".
        if (d.get("type").asString() != "dir") {
            EXPECT_EQ(d.size(), 5u);
            EXPECT_EQ(d.get("size").asString(), "1 B");
        }
        EXPECT_FALSE(d.get("date").asString().empty());
    }
    EXPECT_EQ(types["song.mp3"], "music");
    EXPECT_EQ(types["f3.jpg"], "photo");
    EXPECT_EQ(types["z.txt"], "file");
    EXPECT_EQ(types.count(".hidden"), 0u);
}

TEST_F(WiFiFilesLanTest, Thumbnails) {
    ASSERT_EQ(wifitest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -pix_fmt yuv420p " +
                            doc("movie.mp4")),
              0);
    ASSERT_EQ(wifitest::run("ffmpeg -v error -y -f lavfi -i color=red:size=120x120 -frames:v 1 " + doc("red.png")), 0);
    wifitest::spit(doc("blob.bin"), "no type");
    start();
    Reply movie = curl("/uploads?thumb=movie.mp4");
    ASSERT_EQ(movie.status, 200);
    EXPECT_EQ(movie.header("content-type"), "image/jpeg");
    // JPEG data begins with these three bytes, so the body is checked as well as the declared
    // type.
    EXPECT_EQ(movie.body.substr(0, 3), "\xFF\xD8\xFF");

    Reply blob = curl("/uploads?thumb=blob.bin");
    ASSERT_EQ(blob.status, 200);
    EXPECT_EQ(blob.header("content-type"), "image/png");
    EXPECT_EQ(pngSize(blob.body), std::make_pair(96, 96));

    Reply red = curl("/uploads?thumb=red.png");
    ASSERT_EQ(red.status, 200);
    EXPECT_EQ(red.header("content-type"), "image/png");
    wifitest::spit(root_ + "/thumb.png", red.body);
    // No light-grey border: the corner is the photo's red.
    ASSERT_EQ(wifitest::run("ffmpeg -v error -y -i " + root_ + "/thumb.png -vf crop=1:1:0:0 -f rawvideo -pix_fmt rgb24 " +
                            root_ + "/corner.rgb"),
              0);
    // One cropped pixel in rgb24 is three bytes: red, green, blue. The limits leave room for small
    // colour shifts, while a light-grey corner would fail on green, which must stay below 60.
    std::string corner = wifitest::slurp(root_ + "/corner.rgb");
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_GT(static_cast<unsigned char>(corner[0]), 200);
    EXPECT_LT(static_cast<unsigned char>(corner[1]), 60);
    // A path outside the documents folder gets the type icon, not the file.
    Reply outside = curl("/uploads?thumb=../../etc/x.jpg");
    EXPECT_EQ(outside.header("content-type"), "image/png");
}

TEST_F(WiFiFilesLanTest, FolderCommands) {
    wifitest::spit(doc("sub/old.txt"), "x");
    wifitest::spit(doc("sub/taken.txt"), "y");
    start();
    // The rows run in order and build on each other. The first renames old.txt to new.txt, and the
    // next two try to move that new.txt onto a taken name and out of the folder. Asking twice for
    // "New" succeeds both times, the second folder becoming "New - 1".
    struct Case {
        std::string form;
        std::string answer;
    } cases[] = {
        {"type=changename&path=sub&old=old.txt&new=new.txt", "{\"success\":true}"},
        {"type=changename&path=sub&old=new.txt&new=taken.txt", "{\"success\":false}"},
        {"type=changename&path=sub&old=new.txt&new=../../../x", "{\"success\":false}"},
        {"type=changename&path=sub&old=missing&new=b", "{\"success\":false}"},
        {"type=changename&path=sub", "{\"success\":false}"},
        {"type=new&path=sub&name=New", "{\"success\":true}"},
        {"type=new&path=sub&name=New", "{\"success\":true}"},
        {"type=new&path=nowhere&name=x", "{\"success\":false}"},
        {"type=new&path=../..&name=x", "{\"success\":false}"},
        {"type=other&path=sub&name=x", "{\"success\":false}"},
    };
    // The single quotes keep the shell from acting on the & between fields, so a form in this
    // table must not contain a single quote itself.
    for (const auto& c : cases) EXPECT_EQ(curl("/uploads/dir", "--data '" + c.form + "'").body, c.answer) << c.form;
    EXPECT_TRUE(std::filesystem::exists(doc("sub/new.txt")));
    // A rename onto an existing name has to be refused without overwriting it, so the old content
    // is still there.
    EXPECT_EQ(wifitest::slurp(doc("sub/taken.txt")), "y");
    EXPECT_TRUE(std::filesystem::is_directory(doc("sub/New")));
    EXPECT_TRUE(std::filesystem::is_directory(doc("sub/New - 1")));
}

TEST_F(WiFiFilesLanTest, DownloadsAndNamesWithPlusAndSpace) {
    // The two names differ in one character, and so do their contents; the body of a reply tells
    // which of them the server opened.
    wifitest::spit(doc("d/a b.txt"), "space");
    wifitest::spit(doc("d/a+b.txt"), "plus");
    start();
    Reply r = curl("/download?file=uploads/d/a%20b.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "space");
    // The name goes into the header still percent-encoded, with %20 for the space.
    EXPECT_EQ(r.header("content-disposition"), "attachment; filename=a%20b.txt");
    EXPECT_EQ(curl("/download?file=uploads/d/missing.txt").status, 404);
    // The file parameter must start with "uploads/"; the same existing file without that prefix is
    // not found.
    EXPECT_EQ(curl("/download?file=d/a%20b.txt").status, 404);
    EXPECT_EQ(curl("/download?file=uploads/../../../etc/passwd").status, 404);

    // %2B stands for a real plus, while a bare + in the path is read as a space and so reaches "a
    // b.txt".
    EXPECT_EQ(curl("/uploads/d/a%2Bb.txt").body, "plus");
    EXPECT_EQ(curl("/uploads/d/a+b.txt").body, "space");
    EXPECT_EQ(curl("/uploads/d/a%20b.txt").body, "space");
    // Both ends of a byte range are included: bytes 1 and 2 of "space" are "pa".
    EXPECT_EQ(curl("/uploads/d/a%20b.txt", "-r 1-2").body, "pa");
}

TEST_F(WiFiFilesLanTest, DeletionNeverRemovesTheDocumentsFolder) {
    wifitest::spit(doc("one.txt"), "1");
    wifitest::spit(doc("two/inner.txt"), "2");
    wifitest::spit(doc("keep.txt"), "k");
    wifitest::spit(doc("a"), "a");
    std::filesystem::create_directories(lv::Sandbox::appGroupPath() + "/kept");
    // This link leads out of the documents folder to the app group folder. The "kept" folder
    // behind it shows whether a deletion followed the link.
    std::filesystem::create_symlink(lv::Sandbox::appGroupPath(), doc("Sharing"));
    start();
    Reply r = curl("/delete", "--data 'items=one.txt,two'");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/");
    EXPECT_FALSE(std::filesystem::exists(doc("one.txt")));
    EXPECT_FALSE(std::filesystem::exists(doc("two")));
    // These forms hold empty names, the documents folder itself or its parents, and the link. If
    // an empty name were joined to the folder's path, it would mean the whole folder. The answer
    // is 302 in each case, so the disk has to show what was spared.
    for (const char* form : {"items=", "items=a,", "items=.", "items=,,", "items=two/..", "items=Sharing",
                             "items=Sharing/.", "items=../.."}) {
        EXPECT_EQ(curl("/delete", std::string("--data '") + form + "'").status, 302) << form;
        EXPECT_TRUE(std::filesystem::is_directory(docs_)) << form;
        EXPECT_EQ(wifitest::slurp(doc("keep.txt")), "k") << form;
        EXPECT_TRUE(std::filesystem::is_directory(lv::Sandbox::appGroupPath() + "/kept")) << form;
    }
    // The form "items=a," must still delete its one real name, although an empty one follows.
    EXPECT_FALSE(std::filesystem::exists(doc("a")));
    // Without posted fields "delete" is a file of the Web folder (none).
    EXPECT_EQ(curl("/delete").status, 404);
    // A form body over 1 MiB is refused whole.
    std::string big(1100 * 1024, 'x');
    // The body is over 1100 * 1024 = 1126400 bytes, above the limit of 1048576. The real name
    // comes first, so a server that acted on the part it had already read would delete keep.txt.
    wifitest::spit(root_ + "/big.form", "items=keep.txt," + big);
    EXPECT_EQ(curl("/delete", "--data-binary @" + root_ + "/big.form").status, 413);
    EXPECT_TRUE(std::filesystem::exists(doc("keep.txt")));
}

TEST_F(WiFiFilesLanTest, SentTextIsPosted) {
    // Guards the list against an observer call arriving on a thread other than the test's.
    std::mutex m;
    std::vector<std::string> texts;
    lv::NotificationCenter::defaultCenter().addObserver(this, lv::NotificationName::HttpTextReceived,
                                                        [&](const lv::Notification& n) {
                                                            std::lock_guard<std::mutex> lock(m);
                                                            texts.push_back(n.object.asString());
                                                        });
    start();
    // The + decodes to a space, %21 to "!" and %26 to "&". Decoding must follow the split into
    // fields, or the text would end at the "&".
    EXPECT_EQ(curl("/sendtext?send", "--data 'stext=hello+world%21%26more'").body, "{result:'success'}");
    // A form without "stext" gets the same answer but posts nothing, which is why one text is
    // expected at the end.
    EXPECT_EQ(curl("/sendtext?send", "--data 'other=1'").body, "{result:'success'}");
    Reply page = curl("/sendtext");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Lumivo - Send text</title>"), std::string::npos);
    // The observer refers to the local mutex and list, so it must go before they do, and before an
    // ASSERT that could leave the test early.
    lv::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "hello world!&more");
}

TEST_F(WiFiFilesLanTest, UploadsWithCurl) {
    wifitest::spit(root_ + "/ten.bin", "0123456789");
    wifitest::spit(root_ + "/image.jpeg", "jpegdata");
    std::filesystem::create_directories(doc("Docs"));
    std::filesystem::create_directories(doc("existing/inner"));
    start();
    // The extra field "note" has no file name and must not disturb the upload beside it.
    Reply r = curl("/uploads/uploadfile?to=Docs", "-F 'file=@" + root_ + "/ten.bin' -F note=x");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"success\": true}");
    EXPECT_EQ(wifitest::slurp(doc("Docs/ten.bin")), "0123456789");
    // Two files in one body.
    curl("/uploads/uploadfile?to=", "-F 'a=@" + root_ + "/ten.bin;filename=one.bin' -F 'b=@" + root_ +
                                        "/image.jpeg;filename=two.bin'");
    // An empty "to" means the documents folder itself. Comparing both contents shows that the body
    // was split exactly at the boundary.
    EXPECT_EQ(wifitest::slurp(doc("one.bin")), "0123456789");
    EXPECT_EQ(wifitest::slurp(doc("two.bin")), "jpegdata");
    // A folder is never replaced by an upload.
    curl("/uploads/uploadfile?to=", "-F 'file=@" + root_ + "/ten.bin;filename=existing'");
    EXPECT_TRUE(std::filesystem::is_directory(doc("existing/inner")));
    // Neither the finished uploads nor the refused one may leave anything in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(lv::Sandbox::temporaryPath()));
}

TEST_F(WiFiFilesLanTest, ACutConnectionLeavesNoTemporaryFile) {
    start();
    // A body announced far longer than what is sent; curl gives up after a second.
    std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.bin\"\r\n\r\n";
    // The part's header names a file, so the upload begins, but no closing boundary follows and
    // only about 100 KB of the announced 10 MB are sent.
    wifitest::spit(root_ + "/partial", head + std::string(100000, 'p'));
    // The exit status is not checked, as curl is expected to stop at its time limit.
    wifitest::run("curl -s --max-time 1 -H 'Content-Type: multipart/form-data; boundary=XyZ' -H "
                  "'Content-Length: 10000000' --data-binary @" + root_ + "/partial 'http://" + host_ +
                  "/uploads/uploadfile?to=' > /dev/null 2>&1");
    // The server notices the closed connection some time after curl has exited, so the test polls
    // for up to 50 * 100 ms = 5 s before it judges the folder.
    for (int i = 0; i < 50 && !std::filesystem::is_empty(lv::Sandbox::temporaryPath()); ++i)
        ::usleep(100 * 1000);
    EXPECT_TRUE(std::filesystem::is_empty(lv::Sandbox::temporaryPath()));
    EXPECT_FALSE(std::filesystem::exists(doc("cut.bin")));
}

} // namespace
