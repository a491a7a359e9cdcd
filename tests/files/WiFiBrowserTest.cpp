// A real browser against the WiFi transfer server: Debian's headless
// chromium shows a fixture folder's names on the folder page and uploads a
// file through the upload page (driven over the DevTools pipe).
#include "tests/files/WiFiTestSupport.h"

namespace {

// Each test writes its fixture names before start(), then lets a Python script drive the browser
// against the running server. The script leaves what it saw in a text file under root_, so results
// are checked twice: as the page showed them, and as the server left them on disk.
class WiFiBrowserTest : public wifitest::WiFiServerTest {};

TEST_F(WiFiBrowserTest, ChromiumListsAndUploads) {
    ASSERT_TRUE(std::getenv("LUMIVO_LAN")) << "runs inside the test LAN only";
    // The name holds what looks like HTML tags. The shown text must contain it letter for letter,
    // so a page that inserted names as markup would fail here.
    wifitest::spit(doc("holiday <b>notes<i>.txt"), "n");
    wifitest::spit(doc("song.mp3"), "m");
    std::filesystem::create_directories(doc("Docs"));
    start();
    // No D-Bus of the host for the browser either.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-session-bus").c_str(), 1);
    std::string script = std::string(LUMIVO_SOURCE_DIR) + "/tests/files/chromium_drive.py";
    int rc = wifitest::run("python3 " + script + " http://" + host_ + " " + root_ + "/profile " + root_ +
                           "/page.txt");
    ASSERT_EQ(rc, 0);
    std::string shown = wifitest::slurp(root_ + "/page.txt");
    EXPECT_NE(shown.find("holiday <b>notes<i>.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("song.mp3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Docs"), std::string::npos) << shown;
    EXPECT_EQ(wifitest::slurp(doc("Docs/from chromium.txt")), "hello from chromium");
}

TEST_F(WiFiBrowserTest, ChromiumRunsThePagesScriptsOnAwkwardNames) {
    ASSERT_TRUE(std::getenv("LUMIVO_LAN")) << "runs inside the test LAN only";
    wifitest::spit(doc("Tom & Jerry/cat & mouse.txt"), "c");
    std::filesystem::create_directories(doc("a+b"));
    wifitest::spit(doc("Smith/photo.jpg"), "p");
    // The comma matters because "/delete" takes a comma-separated list. Split carelessly, this
    // name would become "Smith" and " John.pdf", and the folder "Smith" with its photo would go
    // instead of the PDF.
    wifitest::spit(doc("Smith, John.pdf"), "pdf");
    // An upload into this path must fail, since a file holds the name; the page has to report the
    // lost file and the old content must survive.
    wifitest::spit(doc("afile"), "a file where a folder should be");
    start();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-session-bus").c_str(), 1);
    std::string script = std::string(LUMIVO_SOURCE_DIR) + "/tests/files/chromium_drive.py";
    int rc = wifitest::run("python3 " + script + " http://" + host_ + " " + root_ + "/profile " + root_ +
                           "/names.txt names");
    ASSERT_EQ(rc, 0);
    std::string shown = wifitest::slurp(root_ + "/names.txt");
    EXPECT_NE(shown.find("in Tom & Jerry: cat & mouse.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("upload into a+b: \u2713 1"), std::string::npos) << shown;
    EXPECT_EQ(wifitest::slurp(doc("a+b/r&d, 50%.txt")), "from the page");
    EXPECT_NE(shown.find("upload into afile: \u2717 lost.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("delete: Delete 1 item? / gone"), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(doc("Smith, John.pdf")));
    EXPECT_EQ(wifitest::slurp(doc("Smith/photo.jpg")), "p");
    EXPECT_EQ(wifitest::slurp(doc("afile")), "a file where a folder should be");
}

} // namespace
