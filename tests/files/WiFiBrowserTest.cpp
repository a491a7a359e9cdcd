// A real browser against the WiFi transfer server: Debian's headless
// chromium shows a fixture folder's names on the folder page and uploads a
// file through the upload page (driven over the DevTools pipe).
#include "tests/files/WiFiTestSupport.h"

namespace {

class WiFiBrowserTest : public wifitest::WiFiServerTest {};

TEST_F(WiFiBrowserTest, ChromiumListsAndUploads) {
    ASSERT_TRUE(std::getenv("LUMIVO_LAN")) << "runs inside the test LAN only";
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

} // namespace
