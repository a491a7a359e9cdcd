// The WiFi transfer server in the test LAN with curl as the browser: names
// with the characters that URLs and forms give a meaning to travel whole;
// upload answers tell the truth; uploaded pages never run in the server's
// origin; links never lead a request outside; and one client cannot lock
// out the others or guess the password quickly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "files/WSPasswordStore.h"
#include "platform/foundation/Json.h"
#include "platform/webserver/HTTPFileResponse.h"
#include "tests/files/WiFiTestSupport.h"
#include "tests/lan/HoldingClients.h"

using wifitest::Reply;

namespace {

// As the pages encode: a name as one component, a path component by component.
std::string enc(const std::string& name) { return HTTPFileResponse::percentEscape(name, false); }
// Slashes remain separators here, whereas enc() treats its argument as one component.
std::string encPath(const std::string& path) { return HTTPFileResponse::percentEscape(path, true); }

// Every entry below `dir` (links not followed) with the content of its files.
std::set<std::string> tree(const std::string& dir) {
    // A sorted set makes two trees comparable whatever order the directory returns its entries in.
    // Content is part of an entry, so a changed file counts as a difference too.
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = std::filesystem::relative(it->path(), dir).string();
        // Links must be tested first: is_directory() follows a link and would report one that
        // points to a folder as a folder.
        if (it->is_symlink()) out.insert(rel + " -> link");
        else if (it->is_directory()) out.insert(rel + "/");
        else out.insert(rel + " = " + wifitest::slurp(it->path().string()));
    }
    return out;
}

class WiFiNamesLanTest : public wifitest::WiFiServerTest {
protected:
    // The path must already be percent-encoded, since it goes into the URL as it is. A reply that
    // is not JSON fails the test here and yields an empty dictionary, so callers go on without a
    // crash.
    lv::Dictionary listing(const std::string& encodedPath) {
        Reply r = curl("/uploads/getlist?path=" + encodedPath + "&pageSize=50");
        auto v = lv::Json::parse(r.body);
        EXPECT_TRUE(v) << r.body;
        return v ? v->asDictionary() : lv::Dictionary();
    }
    // Keeps the order of the server's answer. The tests call it on folders with a single file, so
    // they do not depend on sorting.
    std::vector<std::string> names(const std::string& encodedPath) {
        std::vector<std::string> out;
        lv::Dictionary list = listing(encodedPath);
        for (const auto& e : list.get("data").asArray()) out.push_back(e.asDictionary().get("name").asString());
        return out;
    }
    Reply upload(const std::string& encodedTarget, const std::string& fileName, const std::string& content) {
        // The source lies in root_ beside the documents folder, so it does not appear in a tree of
        // the documents.
        wifitest::spit(root_ + "/upload.src", content);
        // The escaped quotes survive the shell and reach curl, which then takes a name with commas
        // as a whole. The name still sits inside shell double quotes, so it must not contain a
        // dollar sign, backtick, quote or backslash.
        return curl("/uploads/uploadfile?to=" + encodedTarget,
                    "-F \"file=@" + root_ + "/upload.src;filename=\\\"" + fileName + "\\\"\"");
    }
    // The HTTP status is 200 for refused uploads too, so only the body tells. A body that is not
    // JSON counts as failure.
    static bool succeeded(const Reply& r) {
        auto v = lv::Json::parse(r.body);
        return v && v->asDictionary().get("success").asBool();
    }
};

TEST_F(WiFiNamesLanTest, NamesWithSpecialCharactersTravelWhole) {
    // A folder that shares its name with the text before the comma in "Smith, John.pdf". Were the
    // delete list split inside that name, this folder would be hit.
    wifitest::spit(doc("Smith/photo.jpg"), "photo");
    wifitest::spit(doc("Smith, John.pdf"), "pdf");
    wifitest::spit(doc("Tom & Jerry/cat.txt"), "cat");
    wifitest::spit(doc("x=1/inner.txt"), "inner");
    wifitest::spit(doc("root.txt"), "root");
    std::filesystem::create_directories(doc("a+b"));
    std::filesystem::create_directories(doc("Q#1"));
    wifitest::spit(doc("50% off?/Größe ü.txt"), "g");
    start();
    // Taken before the first request and then edited along with each change. The comparison at the
    // end also reveals side effects on entries no step was meant to touch.
    std::set<std::string> expected = tree(docs_);

    EXPECT_EQ(names(encPath("Tom & Jerry")), std::vector<std::string>{"cat.txt"});
    EXPECT_EQ(names(enc("x=1")), std::vector<std::string>{"inner.txt"});
    EXPECT_EQ(names(encPath("50% off?")), std::vector<std::string>{"Größe ü.txt"});
    // Paths inside JSON are plain text, so the percent sign and question mark come back unescaped.
    EXPECT_EQ(listing(encPath("50% off?")).get("data").asArray()[0].asDictionary().get("path").asString(),
              "50% off?/Größe ü.txt");
    EXPECT_EQ(curl("/download?file=uploads/" + encPath("50% off?/Größe ü.txt")).body, "g");
    EXPECT_EQ(curl("/download?file=uploads/" + encPath("Tom & Jerry/cat.txt")).body, "cat");
    Reply page = curl("/uploads/" + encPath("Tom & Jerry"));
    EXPECT_EQ(page.status, 200);
    // In the page the ampersand has to be escaped for HTML, in addition to the URL encoding used
    // in the request.
    EXPECT_NE(page.body.find("data-path=\"Tom &amp; Jerry\""), std::string::npos);
    Reply uploadPage = curl("/upload?to=" + enc("Q#1"));
    // An unencoded "#" would begin the URL's fragment, which a client does not send, and the
    // server would see the target "Q".
    EXPECT_NE(uploadPage.body.find("data-target=\"Q#1\""), std::string::npos) << uploadPage.body;

    for (const std::string folder : {"a+b", "Q#1", "50% off?"}) {
        // The multipart file name is not percent-encoded, so the "%" in "50%.txt" must be kept
        // literally.
        Reply r = upload(enc(folder), "r&d, 50%.txt", "up " + folder);
        EXPECT_TRUE(succeeded(r)) << folder << ": " << r.body;
        expected.insert(folder + "/r&d, 50%.txt = up " + folder);
    }

    // curl encodes only what follows the first "=", so the second one in "new=c&t=1 +.txt" travels
    // as part of the value.
    Reply renamed = curl("/uploads/dir", "--data-urlencode type=changename --data-urlencode \"path=Tom & Jerry\" "
                                         "--data-urlencode old=cat.txt --data-urlencode \"new=c&t=1 +.txt\"");
    EXPECT_EQ(renamed.body, "{\"success\":true}");
    expected.erase("Tom & Jerry/cat.txt = cat");
    expected.insert("Tom & Jerry/c&t=1 +.txt = cat");

    // The list keeps its comma form, each name encoded.
    std::string items = enc("Smith, John.pdf") + "," + encPath("Tom & Jerry/c&t=1 +.txt");
    // The names are encoded twice. The form decoding undoes one layer, the list is split at its
    // bare commas, and then each name is decoded. The comma in "Smith, John.pdf" is still %2C when
    // the split happens. The argument needs no shell quotes because encoding leaves no spaces or
    // ampersands.
    EXPECT_EQ(curl("/delete", "--data-urlencode items=" + items).status, 302);
    expected.erase("Smith, John.pdf = pdf");
    expected.erase("Tom & Jerry/c&t=1 +.txt = cat");

    // Shows among other things that Smith/photo.jpg survived the deletion.
    EXPECT_EQ(tree(docs_), expected);
}

TEST_F(WiFiNamesLanTest, UploadsThatCannotBeStoredAnswerFailure) {
    wifitest::spit(doc("afile"), "a file, not a folder");
    std::filesystem::create_directories(doc("existing/inner"));
    start();
    Reply ok = upload("", "fine.txt", "fine");
    EXPECT_EQ(ok.body, "{\"success\": true}");
    struct Case {
        // The three ways to fail: the target is a file, the file name belongs to a folder, and the
        // target folder does not exist.
        std::string target, fileName;
    } cases[] = {{"afile", "x.txt"}, {"", "existing"}, {"nowhere/deeper", "y.txt"}};
    for (const auto& c : cases) {
        Reply r = upload(c.target, c.fileName, "lost");
        // The request itself is answered normally; the failure is in the JSON, whose error must
        // name the file.
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(succeeded(r)) << c.target << "/" << c.fileName << ": " << r.body;
        auto v = lv::Json::parse(r.body);
        ASSERT_TRUE(v);
        EXPECT_NE(v->asDictionary().get("error").asString().find(c.fileName), std::string::npos) << r.body;
    }
    EXPECT_EQ(wifitest::slurp(doc("afile")), "a file, not a folder");
    EXPECT_TRUE(std::filesystem::is_directory(doc("existing/inner")));
    // An upload does not create missing target folders, not even the first level.
    EXPECT_FALSE(std::filesystem::exists(doc("nowhere")));
    // The content had already been received when storing failed, so the temporary copy must be
    // removed on that path as well.
    EXPECT_TRUE(std::filesystem::is_empty(lv::Sandbox::temporaryPath()));
}

TEST_F(WiFiNamesLanTest, UploadedFilesNeverRunInTheServersOrigin) {
    start();
    // `attachment` is true for the types a browser could run script from when it opens them
    // directly. PAGE.HTM shows that the extension is matched without regard to case.
    struct Case {
        std::string name, type;
        bool attachment;
    } cases[] = {
        {"page.html", "text/html", true},     {"PAGE.HTM", "text/html", true},
        {"pic.svg", "image/svg+xml", true},   {"feed.xml", "text/xml", true},
        {"code.js", "text/javascript", true}, {"note.txt", "text/plain", false},
        {"photo.jpg", "image/jpeg", false},   {"blob.unknown", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        // The same script text goes into each file, so the type can come only from the name:
        // photo.jpg is served as image/jpeg in spite of its content.
        ASSERT_TRUE(succeeded(upload("", c.name, "<script>fetch('/delete')</script>"))) << c.name;
        Reply shown = curl("/uploads/" + enc(c.name));
        EXPECT_EQ(shown.status, 200) << c.name;
        EXPECT_EQ(shown.header("content-type"), c.type) << c.name;
        // Keeps the browser from guessing HTML from the content of a file served as text or as an
        // image.
        EXPECT_EQ(shown.header("x-content-type-options"), "nosniff") << c.name;
        // rfind with position 0 tests for a prefix, so the check accepts a header that goes on
        // with a file name.
        EXPECT_EQ(shown.header("content-disposition").rfind("attachment", 0) == 0, c.attachment) << c.name;
        Reply saved = curl("/download?file=uploads/" + enc(c.name));
        EXPECT_EQ(saved.header("content-type"), c.type) << c.name;
        EXPECT_EQ(saved.header("x-content-type-options"), "nosniff") << c.name;
        // The download route sends an attachment for harmless types as well, unlike the display
        // route above.
        EXPECT_EQ(saved.header("content-disposition"), "attachment; filename=" + enc(c.name)) << c.name;
    }
    // The pages themselves are still shown.
    EXPECT_EQ(curl("/").header("content-disposition"), "");
}

TEST_F(WiFiNamesLanTest, LinksLeadingOutsideAreRefused) {
    // Beside the documents folder and not part of the shared folder, so no request may read or
    // change it.
    std::string outside = root_ + "/outside";
    wifitest::spit(outside + "/secret.txt", "secret");
    std::filesystem::create_directories(outside + "/sub");
    // One link to a folder and one to a file, because a path can pass through a link or end at
    // one.
    std::filesystem::create_directory_symlink(outside, doc("out"));
    std::filesystem::create_symlink(outside + "/secret.txt", doc("pw"));
    wifitest::spit(lv::Sandbox::appGroupPath() + "/inside.txt", "shared");
    std::filesystem::create_directory_symlink(lv::Sandbox::appGroupPath(), doc("Sharing"));
    start();
    std::set<std::string> before = tree(outside);

    for (const char* path : {"/download?file=uploads/pw", "/download?file=uploads/out/secret.txt", "/uploads/pw",
                             "/uploads/out/secret.txt", "/uploads/out", "/uploads/out/sub"})
        EXPECT_EQ(curl(path).status, 404) << path;
    // A list request for a linked folder is answered with an empty list, not with an error.
    EXPECT_EQ(listing("out").get("total").asInteger(), 0);
    EXPECT_EQ(listing("out/sub").get("total").asInteger(), 0);
    // Creating and renaming inside the linked folder are refused, and so is renaming the link
    // itself.
    for (const char* form : {"type=new&path=out&name=made", "type=new&path=out/sub&name=made",
                             "type=changename&path=out&old=secret.txt&new=moved.txt",
                             "type=changename&path=&old=pw&new=pw2"})
        EXPECT_EQ(curl("/uploads/dir", std::string("--data '") + form + "'").body, "{\"success\":false}") << form;
    // The answer is a redirect even when nothing was deleted, so the result has to be read from
    // the tree and the link below.
    EXPECT_EQ(curl("/delete", "--data 'items=out/secret.txt,out/sub,pw'").status, 302);
    EXPECT_FALSE(succeeded(upload("out", "planted.txt", "x")));
    EXPECT_FALSE(succeeded(upload("out/sub", "planted.txt", "x")));
    // The target name is itself a link. Writing through it would change secret.txt, and replacing
    // it would remove the link; both are checked next.
    EXPECT_FALSE(succeeded(upload("", "pw", "overwritten")));
    EXPECT_EQ(tree(outside), before);
    EXPECT_TRUE(std::filesystem::is_symlink(doc("pw")));

    // The "Sharing" link is the one allowed to leave.
    EXPECT_EQ(names("Sharing"), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(curl("/download?file=uploads/Sharing/inside.txt").body, "shared");
    EXPECT_TRUE(succeeded(upload("Sharing", "up.txt", "via sharing")));
    EXPECT_EQ(wifitest::slurp(lv::Sandbox::appGroupPath() + "/up.txt"), "via sharing");
    // Creating a folder through this link works, in contrast to the same form with path=out above.
    EXPECT_EQ(curl("/uploads/dir", "--data 'type=new&path=Sharing&name=made'").body, "{\"success\":true}");
    EXPECT_TRUE(std::filesystem::is_directory(lv::Sandbox::appGroupPath() + "/made"));

    // A name with a NUL (or another control character) is refused, not cut short.
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a" + std::string(1, '\0') +
                       "b.txt\"\r\n\r\nnul\r\n--XyZ--\r\n";
    // The body goes through a file because a command-line argument cannot contain a NUL.
    wifitest::spit(root_ + "/nul.body", body);
    Reply nul = curl("/uploads/uploadfile?to=", "-H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @" +
                                                    root_ + "/nul.body");
    EXPECT_FALSE(succeeded(nul)) << nul.body;
    // "a" is what would remain if the name were cut at the NUL.
    EXPECT_FALSE(std::filesystem::exists(doc("a")));
    EXPECT_EQ(curl("/download?file=uploads/a%00b.txt").status, 404);
}

// Guessing is slowed down per address: twelve connections guessing at once
// from one address for ten seconds get no more tries than one would, and
// the right password still logs in after the wait.
TEST_F(WiFiNamesLanTest, PasswordGuessesAreSlowedDownPerAddress) {
    // The user name and password are in place before the server starts, so the first guess already
    // meets the login.
    lv::UserDefaults::standard().setObject(lv::Value("user"), lv::SettingsKey::Username);
    ASSERT_TRUE(WSPasswordStore::setPassword("secret"));
    start();
    using Clock = std::chrono::steady_clock;
    // Needs LUMIVO_LAN_ADDR in the environment. All guessers use this URL and therefore come from
    // one address.
    const std::string url = "http://" + std::string(std::getenv("LUMIVO_LAN_ADDR")) + ":" +
                            std::to_string(WSWebServer::kPort) + "/";
    // Atomic because twelve threads add to it.
    std::atomic<int> refused{0};
    std::vector<std::thread> guessers;
    auto until = Clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 12; ++i) {
        guessers.emplace_back([&, i] {
            const std::string out = root_ + "/guess" + std::to_string(i);
            while (Clock::now() < until) {
                // The limit of 10 seconds ends a request that is being held back, so a thread
                // finishes at most about that long after `until`. Each thread writes to its own
                // output file and tries its own wrong password.
                wifitest::run("curl -s -o /dev/null --max-time 10 -w '%{http_code}' --digest -u user:wrong" +
                              std::to_string(i) + " '" + url + "' > " + out);
                // Only a completed refusal within the time window counts; a request that curl gave
                // up on does not report 401.
                if (wifitest::slurp(out) == "401" && Clock::now() < until) ++refused;
            }
        });
    }
    for (auto& t : guessers) t.join();
    EXPECT_GE(refused.load(), 1);
    // Ten refusals in ten seconds are one per second for all twelve connections together. A limit
    // per connection would allow about 120.
    EXPECT_LE(refused.load(), 10) << "guesses answered within ten seconds";
    // The longer limit leaves room for the wait the guesses have built up. The login after it
    // shows that a success clears that wait.
    EXPECT_EQ(curl("/", "--digest -u user:secret --max-time 20").status, 200);
    EXPECT_EQ(curl("/", "--digest -u user:secret").status, 200) << "and with no wait after it";
}

using lantest::connectFrom;

// Whether the server closed `fd` within `ms` (end of stream or reset).
bool closedWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Nothing to read within the time means that the connection is still open.
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    // Zero is the end of the stream and a negative result a reset. A byte received means the
    // server answered, which does not count as closed; that byte is consumed.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(WiFiNamesLanTest, OneClientCannotTakeEverySlot) {
    start();
    const char* lan = std::getenv("LUMIVO_LAN_ADDR");
    ASSERT_NE(lan, nullptr) << "runs in the test LAN";
    std::vector<int> held;
    // The 17 connections share one source address and send nothing.
    for (int i = 0; i < 17; ++i) held.push_back(connectFrom("127.0.0.1", "127.0.0.1", WSWebServer::kPort));
    // Only the first check waits, for 300 ms, which gives the server time to close any of them;
    // the other 15 then look without waiting.
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(closedWithin(held[i], i == 0 ? 300 : 0)) << "connection " << i;
    EXPECT_TRUE(closedWithin(held[16], 2000)) << "the 17th from one address is refused";
    // Another address is served meanwhile.
    Reply r = curl("/", "--max-time 5");
    EXPECT_EQ(r.status, 200);
    for (int fd : held) ::close(fd);
}

// Eight addresses holding every slot they can with idle connections, and
// opening them again as fast as they are cut, leave room for another host.
TEST_F(WiFiNamesLanTest, AFewAddressesCannotKeepAnotherHostOut) {
    start();
    const char* lan = std::getenv("LUMIVO_LAN_ADDR");
    ASSERT_NE(lan, nullptr) << "runs in the test LAN";
    // These addresses are used as sources by the holder, while curl below comes from a different
    // one.
    std::vector<std::string> attackers = lantest::addPeerAddresses(31, 8);
    ASSERT_EQ(attackers.size(), 8u);
    lantest::IdleConnectionHolder holder(attackers, lan, WSWebServer::kPort, 16);
    auto full = std::chrono::steady_clock::now();
    // Reopened connections show that the server is cutting idle ones and that the holder is
    // replacing them. The loop looks every 50 ms and gives up after 20 seconds.
    while (holder.reopened() < 16 && std::chrono::steady_clock::now() - full < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(holder.reopened(), 16) << "the attackers fill every slot";
    int answered = 0;
    // The holder stays active through all ten requests. Each one must succeed, so a single slot
    // that happened to be free is not enough.
    for (int i = 0; i < 10; ++i) answered += curl("/", "--max-time 8").status == 200 ? 1 : 0;
    EXPECT_EQ(answered, 10);
}

TEST_F(WiFiNamesLanTest, SlowHeadersAreCutAtTheDeadline) {
    wifitest::spit(root_ + "/web/index.html", "served");
    // A separate server with a short deadline, so the test does not have to wait for the default
    // one.
    HTTPServer server;
    server.setDocumentRoot(root_ + "/web");
    server.setHeaderDeadline(std::chrono::milliseconds(1500));
    // Port 0 lets the system pick a free port, which is known only after start().
    server.setPort(0);
    ASSERT_TRUE(server.start());
    std::uint16_t port = server.listeningPort();
    std::vector<int> slow;
    for (int i = 0; i < 70; ++i) {
        int fd = connectFrom("127.0.0.1", "127.0.0.1", port);
        // Connections that could not be made are left out, which is why the count below is
        // compared with slow.size() and not with 70.
        if (fd >= 0) {
            (void)!::write(fd, "GET / HT", 8);
            // Each of these has sent "GET / HT", the beginning of a request line that never ends.
            slow.push_back(fd);
        }
    }
    std::string other = "curl -s --max-time 5 -o " + root_ + "/other.body 'http://" + std::string(std::getenv("LUMIVO_LAN_ADDR")) +
                        ":" + std::to_string(port) + "/index.html'";
    // Runs while the slow connections are held, and must be answered within 5 seconds all the
    // same.
    EXPECT_EQ(wifitest::run(other), 0);
    EXPECT_EQ(wifitest::slurp(root_ + "/other.body"), "served");
    auto t0 = std::chrono::steady_clock::now();
    int cut = 0;
    // The sockets are checked one after another, but their deadlines run at the same time, so
    // after the first has been cut the rest should take almost no time.
    for (int fd : slow) cut += closedWithin(fd, 8000) ? 1 : 0;
    EXPECT_EQ(cut, static_cast<int>(slow.size())) << "every slow header is dropped";
    // Bounds the whole loop. Deadlines that ran in turn would need 70 times 1.5 seconds, or 105.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    for (int fd : slow) ::close(fd);
    server.stop();
}

} // namespace
