// The WiFi transfer server on port 8080 in the test LAN, with curl as the
// browser: pages and their markers, the document root, refusals, and digest
// authentication.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/WSPasswordStore.h"
#include "tests/files/WiFiTestSupport.h"

using wifitest::Reply;

namespace {

// Adds nothing to the shared fixture; it only gives this suite a name of its own.
class WiFiPagesLanTest : public wifitest::WiFiServerTest {};

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    auto a = text.find(open);
    if (a == std::string::npos) return "<none>";
    a += open.size();
    return text.substr(a, text.find(close, a) - a);
}

std::string crumbsOf(const Reply& r) { return between(r.body, "<div class=\"crumbs\"><a href=\"/\">Home</a>", "</div>"); }

TEST_F(WiFiPagesLanTest, RootAndIndexAreTheDocumentsFolderPage) {
    start();
    for (const char* path : {"/", "/index.html"}) {
        Reply r = curl(path);
        EXPECT_EQ(r.status, 200) << path;
        // The root page reports its path as "/", while the same folder asked for as /uploads
        // reports "" (see the next test).
        EXPECT_EQ(between(r.body, "data-path=\"", "\""), "/") << path;
        EXPECT_EQ(crumbsOf(r), "") << path;
        EXPECT_NE(r.body.find("<title>Lumivo - Files</title>"), std::string::npos) << r.body.substr(0, 300);
        EXPECT_EQ(r.body.find("%%H_"), std::string::npos) << "every text marker is filled";
    }
}

TEST_F(WiFiPagesLanTest, FolderPagesCarryCrumbsAndTheirPath) {
    std::filesystem::create_directories(doc("a/b"));
    std::filesystem::create_directories(doc("a/uploads/c"));
    start();
    Reply r = curl("/uploads/a/b");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(crumbsOf(r), "<span>>></span><a href=\"/uploads/a\">a</a><span>>></span><a href=\"/uploads/a/b\">b</a>");
    EXPECT_EQ(between(r.body, "data-path=\"", "\""), "a/b");

    // Only the leading /uploads belongs to the URL scheme. A real folder of that name further down
    // has to stay in the path, so a replacement of every "uploads" would fail here.
    r = curl("/uploads/a/uploads/c");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(between(r.body, "data-path=\"", "\""), "a/uploads/c");

    EXPECT_EQ(curl("/uploads").status, 200);
    EXPECT_EQ(between(curl("/uploads").body, "data-path=\"", "\""), "");
    EXPECT_EQ(curl("/uploads/missing").status, 404);
}

TEST_F(WiFiPagesLanTest, NamesWithMarkupAreEscapedAndLinksEncoded) {
    std::filesystem::create_directories(doc("<b onclick=x>&\"q\"'"));
    start();
    // The quote in the name is sent as %27, because curl() puts the path between single quotes for
    // the shell. The "=" goes out bare here and comes back as %3D in the link, so the link is
    // encoded from the decoded name and not copied from the request.
    Reply r = curl("/uploads/%3Cb%20onclick=x%3E%26%22q%22%27");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("<b onclick"), std::string::npos);
    EXPECT_EQ(crumbsOf(r),
              "<span>>></span><a href=\"/uploads/%3Cb%20onclick%3Dx%3E%26%22q%22%27\">&lt;b onclick=x&gt;&amp;&quot;q&quot;&#39;</a>");
    EXPECT_EQ(between(r.body, "data-path=\"", "\""), "&lt;b onclick=x&gt;&amp;&quot;q&quot;&#39;");

    // The upload page's destination comes from the request itself.
    r = curl("/upload?to=%22%3E%3Cscript%3Ealert(1)%3C/script%3E");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
    // Decoded, the parameter starts with a double quote and ">", which would end the attribute if
    // written as is. It has to come back as entities, still inside data-target.
    EXPECT_EQ(between(r.body, "data-target=\"", "\""), "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;");
}

TEST_F(WiFiPagesLanTest, StaticAssetsAndTheirTypes) {
    start();
    struct Case {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/style.css", 200, "text/css"},
        {"/files.js", 200, "text/javascript"},
        {"/missing.css", 404, ""},
        {"/../../etc/passwd", 404, ""},
        {"/%2e%2e/%2e%2e/etc/passwd", 404, ""},
        // Inside the Web folder, but outside the documents folder once joined.
        {"/uploads/a/../../style.css", 404, ""},
    };
    // The type is compared for 200 replies only, so the empty types of the 404 rows are never
    // looked at. The dotted paths reach the server unshortened because curl() passes --path-as-is.
    for (const auto& c : cases) {
        Reply r = curl(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.status == 200) EXPECT_EQ(r.header("content-type"), c.type) << c.path;
    }
}

TEST_F(WiFiPagesLanTest, MethodsOtherThanGetHeadPostAre405) {
    start();
    EXPECT_EQ(curl("/index.html", "-X PUT --data x").status, 405);
    EXPECT_EQ(curl("/index.html", "-X DELETE").status, 405);
    // -I sends a HEAD request, which is answered like GET.
    EXPECT_EQ(curl("/index.html", "-I").status, 200);
}

TEST_F(WiFiPagesLanTest, ForeignHostsAndCrossSitePostsAre403) {
    start();
    // The zeroed array is one byte longer than the size passed to gethostname, so the name stays
    // terminated even if it is cut off.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"-H 'Host: evil.example'", 403},
        {"-H 'Host: evil.example:8080'", 403},
        {"-H 'Host: " + std::string(name) + ".local:8080'", 200},
        {"-H 'Host: " + std::string(name) + ":8080'", 200},
        {"-H 'Host: 10.1.2.3:8080'", 200},
        {"", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(curl("/", c.args).status, c.status) << c.args;

    // Built from host_, the address curl really connects to, so that Origin and Referer match the
    // Host header of the same request.
    std::string ours = "http://" + host_;
    struct Post {
        std::string headers;
        int status;
    } posts[] = {
        {"-H 'Origin: http://evil.example'", 403},
        {"-H 'Origin: null'", 403},
        {"-H 'Referer: http://evil.example/page.html'", 403},
        {"-H 'Origin: " + ours + "'", 200},
        {"-H 'Referer: " + ours + "/sendtext'", 200},
        {"", 200},
    };
    // --data turns the request into a POST. The last row has neither Origin nor Referer and is
    // accepted: only a header that names another site, or "null", leads to the refusal.
    for (const auto& p : posts)
        EXPECT_EQ(curl("/sendtext?send", "--data stext=hi " + p.headers).status, p.status) << p.headers;
}

TEST_F(WiFiPagesLanTest, DigestAuthenticationWhenAPasswordIsSet) {
    lv::UserDefaults& defaults = lv::UserDefaults::standard();
    // The defaults must be set before start(), since starting the server is what moves the
    // password out of them.
    defaults.setObject(lv::Value("secret"), lv::SettingsKey::Password);
    defaults.setObject(lv::Value("user"), lv::SettingsKey::Username);
    defaults.synchronize();
    start();
    // The password moved into the credential file and left the defaults.
    EXPECT_TRUE(defaults.storedObjectForKey(lv::SettingsKey::Password).isNull());
    // The defaults file is searched as well, because a value dropped from memory alone could still
    // be on disk.
    EXPECT_EQ(wifitest::slurp(lv::UserDefaults::standard().path()).find("secret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(WSPasswordStore::path().c_str(), &st), 0);
    // st_mode also carries the file type; the mask leaves the permission bits, so 0100600 becomes
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(wifitest::slurp(WSPasswordStore::path()), "secret");

    Reply r = curl("/");
    EXPECT_EQ(r.status, 401);
    // rfind with position 0 matches at the start only, so this is a prefix test. The "testbox" in
    // the realm below is the device name registered by SetUp.
    EXPECT_EQ(r.header("www-authenticate").rfind("Digest ", 0), 0u) << r.header("www-authenticate");
    EXPECT_NE(r.header("www-authenticate").find("realm=\"Lumivo@testbox\""), std::string::npos);
    // With --digest, curl first asks without credentials, receives the 401 with its challenge and
    // then repeats the request. curl() keeps the last reply, hence 200 here and 401 for a wrong
    // name or password.
    EXPECT_EQ(curl("/", "--digest -u user:secret").status, 200);
    EXPECT_EQ(curl("/style.css", "--digest -u user:secret").status, 200);
    EXPECT_EQ(curl("/sendtext?send", "--digest -u user:secret --data stext=x").status, 200);
    EXPECT_EQ(curl("/", "--digest -u other:secret").status, 401);
    EXPECT_EQ(curl("/", "--digest -u user:wrong").status, 401);
    // The right name and password sent the Basic way are still refused.
    EXPECT_EQ(curl("/", "--basic -u user:secret").status, 401);
}

TEST_F(WiFiPagesLanTest, AnEmptyPasswordDefaultRemovesTheStoredOne) {
    ASSERT_TRUE(WSPasswordStore::setPassword("old"));
    // An empty default is not the same as no default: it clears the stored "old" at start, after
    // which pages are served without a login.
    lv::UserDefaults::standard().setObject(lv::Value(""), lv::SettingsKey::Password);
    start();
    EXPECT_TRUE(lv::UserDefaults::standard().storedObjectForKey(lv::SettingsKey::Password).isNull());
    EXPECT_FALSE(std::filesystem::exists(WSPasswordStore::path()));
    EXPECT_EQ(curl("/").status, 200);
}

TEST_F(WiFiPagesLanTest, PortHeldMeansNotRunning) {
    // The test takes port 8080 itself. The socket has to listen and not just be bound, as on Linux
    // two sockets with SO_REUSEADDR may share a port while neither listens.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8080);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    testing::internal::CaptureStderr();
    // Called directly because start() asserts that the server is running, which must not be the
    // case here.
    server_.startServer();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server_.isRunning());
    EXPECT_NE(log.find("Error starting HTTP Server"), std::string::npos) << log;
    ::close(fd);
    // The same server object is used again once the port is free, so a failed start followed by a
    // stop must leave it able to start.
    server_.stopServer();
    // Started without a Bonjour daemon (the test's bus does not exist): it still serves.
    testing::internal::CaptureStderr();
    server_.startServer();
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(server_.isRunning());
    EXPECT_NE(log.find("Started HTTP Server on port 8080"), std::string::npos) << log;
    EXPECT_NE(log.find("Setting document root: "), std::string::npos) << log;
    EXPECT_EQ(curl("/").status, 200);
}

} // namespace
