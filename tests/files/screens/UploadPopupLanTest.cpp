// The WiFi transfer popup over the Files tab, inside the test LAN with the
// real WiFi transfer server on port 8080 (its Bonjour on a system bus that is
// not the host's) and curl as the computer's browser: the address it shows,
// the upload count, sent text, the reload on closing, and a port held by
// another socket. A private desktop stands in for the browser that opens
// sent web addresses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/screens/LVFilesViewController.h"
#include "files/screens/LVUploadViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/ui/services/DesktopEnvironment.h"
#include "tests/server/ServerTestWorld.h"

namespace {

namespace fs = std::filesystem;
using kittest::run;

// Runs while globals are initialised, before RUN_ALL_TESTS, so googletest sets this desktop up
// ahead of the first test. Googletest owns the object and deletes it; the pointer is just what a
// namespace-scope initialiser needs.
const auto* const desktop = ::testing::AddGlobalTestEnvironment(new lv::test::DesktopEnvironment);

class UploadPopup : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with popup_ and nav_ still being null.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        servertest::World::get();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        docs_ = lv::LVDataCenter::docPath();
        // The documents folder outlives a single test, so it is emptied first. The exact file
        // lists compared later depend on that.
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        LVFilesViewController::registerScenes();
        // The scenes are registered just above, before the storyboard is asked for one by name.
        // The cast gives a null nav_ if the scene is of another type.
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Run(0.3);
        // Read once, so host_ keeps the address the link had at setup. A test that changes the
        // address has to build its own URL instead of calling Curl.
        host_ = lv::LVHelper::getIPAddress() + ":8080";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before curl reads it.
        std::ofstream(dir_.path() + "/one.bin") << "0123456789";
    }
    // Dismissing comes first and the loop runs before popup_ is released, so work queued by the
    // closing still finds its objects. A test that closed the popup with the stop button still
    // holds it, so dismiss is also called on a closed one.
    void TearDown() override {
        if (popup_) popup_->dismiss(false);
        Run(0.3);
        popup_.reset();
        nav_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        lv::UIStoryboard::removeAll();
    }
    // The condition is never true, so this runs the loop for the full time. RunUntil below returns
    // as soon as its condition holds and gives false after ten seconds.
    void Run(double s) { lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(s)); }
    bool RunUntil(const std::function<bool()>& done) { return lv::RunLoop::main().runUntil(done, lv::seconds(10)); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    // Works while the list is on top of the navigation stack. The popup is presented, not pushed,
    // so this also holds while it is open.
    LVFilesViewController& List() { return *dynamic_cast<LVFilesViewController*>(nav_->topViewController()); }
    // Replaces popup_, and the returned screen belongs to that popup: use the reference only while
    // popup_ is held. The cast throws if the content is another screen, which fails the test.
    LVUploadViewController& Open() {
        popup_ = LVUploadViewController::presentInPopup(List(), false);
        Run(0.5);
        return dynamic_cast<LVUploadViewController&>(popup_->contentController());
    }
    // The URL is quoted here, so "?" is not read by the shell, while args go in raw and need their
    // own quotes. The -g option keeps curl from expanding brackets and braces in the URL.
    std::string Curl(const std::string& path, const std::string& args) {
        return run("curl -s -g --max-time 20 " + args + " 'http://" + host_ + path + "'");
    }

    kittest::TempDir dir_;
    std::string docs_, host_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<lv::PopupController> popup_;
};

TEST_F(UploadPopup, ShowsTheAddressCountsUploadsAndReloadsTheListOnClosing) {
    LVUploadViewController& screen = Open();
    ASSERT_TRUE(screen.webServer && screen.webServer->isRunning());
    EXPECT_TRUE(lv::UIApplication::sharedApplication().idleTimerDisabled);
    EXPECT_EQ(popup_->contentSizeInPortrait, (lv::CGSize{300, 300}));
    EXPECT_TRUE(popup_->isNavigationBarHidden());
    EXPECT_TRUE(screen.prefersStatusBarHidden());

    // The address, styled from "http" to "8080".
    const lv::NSAttributedString& text = screen.lblMsg->attributedText();
    const std::string address = "http://" + host_;
    const std::size_t at = text.string().find(address);
    ASSERT_NE(at, std::string::npos) << text.string();
    EXPECT_NE(text.string().find("iPhone"), std::string::npos) << text.string();
    bool styled = false;
    for (const lv::NSAttributedStringSpan& span : text.spans())
        if (span.location == at && span.length == address.size() && span.foregroundColor) {
            styled = true;
            EXPECT_EQ(*span.foregroundColor, lv::UIColor::colorWithRGBA(0, 122.0 / 255.0, 1, 1));
            ASSERT_TRUE(span.font);
            EXPECT_EQ(span.font->pointSize(), 15);
            EXPECT_EQ(*span.font, lv::LVUIStyle::italicFontOfSize(15));
        }
    EXPECT_TRUE(styled);
    EXPECT_EQ(screen.btnStop->currentTitle(), lv::NSLocalizedString("FILE_UPLOAD_STOP"));

    // Three files from the computer's browser: the badge counts them.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        Curl("/uploads/uploadfile?to=", "-F 'file=@" + dir_.path() + "/one.bin;filename=" + name + "'");
    // Curl returning does not mean that the screen has counted the file yet, so the loop runs
    // until the third one arrives.
    EXPECT_TRUE(RunUntil([&] { return screen.filesUploaded == 3; }));
    EXPECT_EQ(lv::UIBadge::badgeOf(*screen.imageView), "3");
    EXPECT_EQ(List().files().value().size(), 1u) << "the list waits for the popup to close";

    // Closing stops the server, lets the screen sleep and reloads the list.
    lv::UIEventDriver(window()).tap(*screen.btnStop);
    Run(1);
    EXPECT_FALSE(popup_->presentingViewController());
    EXPECT_FALSE(screen.webServer->isRunning());
    EXPECT_FALSE(lv::UIApplication::sharedApplication().idleTimerDisabled);
    // The uploads went in as a, b, c and come back reversed, after the "Sharing" entry that this
    // test did not create.
    EXPECT_EQ(List().files().value(), (std::vector<std::string>{"Sharing", "c.txt", "b.txt", "a.txt"}));
    // With nothing listening curl prints 000 as the code, so the check is for anything but 200.
    EXPECT_NE(Curl("/", "-o /dev/null -w '%{http_code}'"), "200");
    popup_.reset();

    // Opened again: a new server and no badge.
    LVUploadViewController& again = Open();
    // This server needs port 8080 again, so it also shows that the first one let go of it.
    EXPECT_TRUE(again.webServer && again.webServer->isRunning());
    EXPECT_EQ(again.filesUploaded, 0);
    EXPECT_EQ(lv::UIBadge::badgeOf(*again.imageView), "");
}

TEST_F(UploadPopup, SentWebAddressesOpenAndOtherTextIsOffered) {
    LVUploadViewController& screen = Open();
    ASSERT_TRUE(screen.webServer->isRunning());
    auto& app = lv::UIApplication::sharedApplication();
    // The application object is shared between tests, so addresses opened earlier are dropped
    // first.
    app.openedURLs.clear();
    // The capitals show that the scheme is recognised in either case and that the address is
    // passed on unchanged.
    EXPECT_EQ(Curl("/sendtext?send", "--data 'stext=HTTPS://EXAMPLE.TEST'"), "{result:'success'}");
    EXPECT_TRUE(RunUntil([&] { return !app.openedURLs.empty(); }));
    EXPECT_EQ(app.openedURLs, (std::vector<std::string>{"HTTPS://EXAMPLE.TEST"}));
    // openedURLs is the app's own record; the recorder's log shows that the request reached the
    // desktop too.
    EXPECT_TRUE(lv::test::recorderSaw("EXAMPLE.TEST")) << lv::test::readFile(lv::test::recorderLog());
    EXPECT_EQ(popup_->presentedViewController(), nullptr);

    EXPECT_EQ(Curl("/sendtext?send", "--data 'stext=hello'"), "{result:'success'}");
    EXPECT_TRUE(RunUntil([&] { return popup_->presentedViewController() != nullptr; }));
    auto* sheet = dynamic_cast<lv::UIActivityViewController*>(popup_->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_EQ(sheet->activityItems()[0].text, "hello");
    // The sheet over the popup leaves the transfer running.
    Run(0.5);
    EXPECT_TRUE(screen.webServer->isRunning());
    // Still the one address from before, so "hello" was not opened as well.
    EXPECT_EQ(app.openedURLs.size(), 1u);
}

TEST_F(UploadPopup, APortHeldElsewhereShowsTheFailureAndNoAddress) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(8080);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // Listening matters: on Linux a bound socket that does not listen can still share its port
    // when both sides set SO_REUSEADDR. INADDR_ANY takes the port on every local address. This has
    // to happen before Open, which starts the server.
    ASSERT_EQ(::listen(holder, 1), 0);
    LVUploadViewController& screen = Open();
    EXPECT_FALSE(screen.webServer->isRunning());
    const std::string text = screen.lblMsg->attributedText().string();
    EXPECT_EQ(text.find("http://"), std::string::npos) << text;
    EXPECT_EQ(text.find(":8080"), std::string::npos) << text;
    // Checked before the search below, because an empty error would be found in any text.
    EXPECT_FALSE(screen.webServer->lastError().empty());
    EXPECT_NE(text.find(screen.webServer->lastError()), std::string::npos) << text;
    // The stop button still closes it.
    lv::UIEventDriver(window()).tap(*screen.btnStop);
    Run(1);
    EXPECT_FALSE(popup_->presentingViewController());
    ::close(holder);
}

TEST_F(UploadPopup, AfterALinkFlapTheServerAnswersAtTheAddressShown) {
    lv::LocalNetworkMonitor& monitor = lv::LocalNetworkMonitor::localWiFi();
    ASSERT_TRUE(monitor.startNotifier());
    LVUploadViewController& screen = Open();
    ASSERT_TRUE(screen.webServer->isRunning());
    // As if the server had gone with the network.
    screen.webServer->stopServer();
    // Taken before the link goes down, so the change cannot be posted unseen. Waiting for it keeps
    // the loss and the return apart as two events.
    const unsigned before = monitor.postedCount();
    auto ip = [](const std::string& args) { return std::system(("ip " + args).c_str()); };
    ASSERT_EQ(ip("link set veth0 down"), 0);
    ASSERT_TRUE(RunUntil([&] { return monitor.postedCount() > before; }));
    // The interface comes back with another address.
    ASSERT_EQ(ip("addr flush dev veth0"), 0);
    ASSERT_EQ(ip("addr add 192.0.2.20/24 dev veth0"), 0);
    ASSERT_EQ(ip("link set veth0 up"), 0);
    // Linux drops a link's routes when it goes down, so the default route and the multicast range
    // are set again by hand.
    ip("route replace default dev veth0");
    ip("route replace 224.0.0.0/4 dev veth0");
    const std::string shown = "http://192.0.2.20:8080";
    // Twenty seconds instead of RunUntil's ten, as both the new address and the server's restart
    // must come through.
    EXPECT_TRUE(lv::RunLoop::main().runUntil(
        [&] { return screen.lblMsg->attributedText().string().find(shown) != std::string::npos; }, lv::seconds(20)))
        << screen.lblMsg->attributedText().string();
    EXPECT_TRUE(screen.webServer->isRunning());
    // Uses the new address, because host_ still holds the old one.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' --max-time 20 '" + shown + "/'"), "200");
    // The popup is still there.
    EXPECT_TRUE(popup_->presentingViewController());
    // The LAN as it was, for the next test.
    ip("addr flush dev veth0");
    ip("addr add 192.0.2.10/24 dev veth0");
    ip("route replace default dev veth0");
    ip("route replace 224.0.0.0/4 dev veth0");
    monitor.stopNotifier();
}

} // namespace
