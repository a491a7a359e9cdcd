// The browser screen with real WebKitGTK pages in the window host under Xvfb,
// served by python3's http.server on loopback (the home page and the search
// templates point at it): the address rules, the start address of the first
// appearance, pages opened by a link (a real click) and closed, the pages
// button, the shipped rule list, navigation errors, pull to refresh and the
// relays, the page script in every frame, the poster (read back with PIL),
// the bookmarks file (read back with plistlib), and leaving the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIActivityViewController.h"
#include "web/screens/BookmarksViewController.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "server/LVProxyManager.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/platform/web/WebTestSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBookmarks.h"
#include "web/screens/WebBrowserSettings.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// Debian's python3, which has python3-pil.
constexpr const char* kPython = "/usr/bin/python3";

// One server, one sandbox and one request log serve the whole test program. The log therefore
// grows from test to test: a check for a new request has to remember the log's length first, as
// the pull to refresh test does, while a check that something was not requested covers the earlier
// tests too.
class BrowserWorld : public ::testing::Environment {
public:
    // Static, so that the free function python() and the tests can read them without holding the
    // environment. Both are empty until SetUp has run and must not be used to build static tables.
    static inline std::string root, origin;

    // The order matters: the sandbox and the pages go under the fresh root, and the origin is
    // known once the server has started. A failed start here is a fatal failure of the
    // environment, after which GoogleTest runs no tests.
    void SetUp() override {
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-browser-XXXXXX";
        // mkdtemp replaces the six X's in the buffer itself, which is why it gets the writable
        // data() of a local string and not a literal.
        root = mkdtemp(tmpl.data());
        Sandbox::setRoot(root + "/sandbox");
        fs::create_directories(root + "/site");
        writePages(root + "/site");
        std::string error;
        ASSERT_TRUE(server_.start(root + "/site", root + "/requests.log", error)) << error;
        origin = server_.origin();
        Analytics::sharedInstance().trackerWithTrackingId("browser-test");
    }
    // The server stops before the directory it serves is removed. The error_code form of
    // remove_all reports a failure instead of throwing out of the teardown.
    void TearDown() override {
        server_.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    static void writePages(const fs::path& d) {
        // The zero margin puts a page's first block at its very corner. The tests that click at
        // 100,100 and read the pixel at 150,150 count on that.
        auto titled = [](const std::string& title, const std::string& body) {
            return "<html><head><title>" + title + "</title></head><body style=\"margin:0\">" + body + "</body></html>";
        };
        writeFile(d / "home.html", titled("Home", "home"));
        writeFile(d / "a.html", titled("A", "a"));
        writeFile(d / "first-bookmark.html", titled("First bookmark", "b"));
        // A file without an extension, named after the path of the search templates. http.server
        // drops the query when it looks for a file, so "/search?q=funny%20cats" is answered with
        // this page while the log keeps the full request.
        writeFile(d / "search", titled("Search", "results"));
        // The link is a 300 by 300 block, large enough for offsets of 100 and 150 to fall well
        // inside it. Its target "_blank" is what asks for a second page, and #0a0 is the colour
        // 0,170,0 that the picture test looks for.
        writeFile(d / "popup.html",
                  titled("Popup", "<a id=\"a\" href=\"child.html\" target=\"_blank\" "
                                  "style=\"display:block;width:300px;height:300px;background:#0a0\">open</a>"));
        writeFile(d / "child.html", titled("Child", "child"));
        // The script's path is the one the rule list has to stop. The image is the counterpart:
        // its request proves that the page got as far as loading its parts, so a missing script
        // request means something.
        writeFile(d / "ads.html", titled("Ads", "<script src=\"/pagead/show_ads.js\"></script>"
                                                "<img src=\"/plain.png\">"));
        // The content need not be a picture, since the test looks for the request and not for the
        // image.
        writeFile(d / "plain.png", "not really");
        // The outer page holds a div that the inner frame fills in. Both come from the same
        // origin, without which the frame could not reach parent.document.
        writeFile(d / "frames.html",
                  titled("Frames", "<div id=\"r\">waiting</div><iframe src=\"inner.html\"></iframe>"));
        // The browser's page script is injected at the end of the document, after an inline script
        // has run. The 300 ms wait lets it arrive first; then the frame reports the types of two
        // of its functions and whether the message handler exists, expected as "function function
        // bridge".
        writeFile(d / "inner.html",
                  titled("Inner", "<script>setTimeout(function () { parent.document.getElementById('r').textContent = "
                                  "typeof setupVideoPlayingListener + ' ' + typeof theApp.methodCallback + ' ' + "
                                  "(window.webkit.messageHandlers.theApp ? 'bridge' : 'none'); }, 300);</script>"));
    }

    LoopbackOrigin server_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may do so.
const auto* const world = ::testing::AddGlobalTestEnvironment(new BrowserWorld);

// The home screen the browser is pushed from.
struct Opener : UIViewController {};

// The output of a python3 program given as text (arguments after it).
std::string python(const std::string& program, const std::vector<std::string>& args = {}) {
    // The program goes through a file, so its quotes and line breaks need no shell escaping. The
    // arguments are put in single quotes, which allows spaces but means that an argument must not
    // contain a single quote itself. Each call overwrites the same file.
    std::string file = BrowserWorld::root + "/program.py";
    writeFile(file, program);
    std::string command = std::string(kPython) + " '" + file + "'";
    for (const auto& a : args) command += " '" + a + "'";
    std::string out;
    // Error output is joined to the normal output, so a Python traceback turns up in the string
    // that the tests compare or print. If the process cannot be started the result is an empty
    // string.
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Each test gets a fresh window host and a navigation stack with a plain root, and pushes the
// browser itself. What must be in place when the screen loads, such as the stored address, the
// home page or the bookmarks file, is therefore set before push().
class BrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WKWebView::hasDisplay());
        ScreenModel::apply(DeviceProfile::phone());
        UIStoryboard::removeAll();
        LVWebMediaViewController::registerScene();
        WebBrowserSettings& s = WebBrowserSettings::shared();
        // Both regions get loopback addresses, so whichever one the screen picks, the home page
        // and the searches stay on the local server.
        s.DefaultHomePage = BrowserWorld::origin + "/home.html";
        s.DefaultHomePageChina = BrowserWorld::origin + "/home.html";
        s.SearchUrlTemplate = BrowserWorld::origin + "/search?q=%@";
        s.SearchUrlTemplateChina = BrowserWorld::origin + "/search?zh=%@";
        // A stored address would win over the home page at the first appearance. Leaving a browser
        // stores one, so a former test has usually left it behind.
        UserDefaults::standard().removeObjectForKey(SettingsKey::LastWebUrl);
        // Clears the language list that the bookmarks test sets for the China region, which would
        // otherwise change the default bookmarks.
        UserDefaults::standard().setObject(Value(), "AppleLanguages");
        std::error_code ec;
        // Without a file the screen starts with its default bookmarks. The file set aside has to
        // go too: while its name is taken, the next damaged file gets a numbered name and the test
        // would look in the wrong place.
        fs::remove(WebBookmarks::filePath(), ec);
        fs::remove(fs::path(LVDataCenter::settingsPath()) / WebBookmarks::kAsideName, ec);
        // A notice left from an earlier test would make the check that no notice is showing fail.
        StatusBarNotice::dismiss();
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        opener_ = std::make_shared<Opener>();
        nav_ = LVNavigationController::sceneWithRoot(opener_);
        UIWindow& w = *UIApplication::sharedApplication().keyWindow();
        w.setRootViewController(nav_);
        w.makeKeyAndVisible();
        host_->open();
        // Opening is not finished when open() returns. The window has to be mapped before pages
        // can be shown in it or a real click can reach it.
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
    }
    // The screen and the stack are released before the host they are shown in. The loop then turns
    // for a moment, so work already queued runs before the shared panel and the media manager are
    // dropped for the next test.
    void TearDown() override {
        browser_.reset();
        nav_.reset();
        opener_.reset();
        host_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        pumpFor(0.1);
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
        UserDefaults::standard().setObject(Value(), "AppleLanguages");
    }

    // Takes the scene from the storyboard by its identifier, as the app does. The result is null
    // if the scene makes a controller of another class.
    static std::shared_ptr<LVWebMediaViewController> makeBrowser() {
        return std::dynamic_pointer_cast<LVWebMediaViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
    }
    // Pushed on the stack, as the home screen does, with its first page made.
    LVWebMediaViewController& push() {
        // The first page does not exist yet when the push returns: layout and a redraw are forced,
        // then the loop turns until webBrowser is set. The wait uses EXPECT because ASSERT can
        // only be used in a function returning void.
        browser_ = makeBrowser();
        nav_->pushViewController(browser_, false);
        UIApplication::sharedApplication().keyWindow()->layoutIfNeeded();
        host_->setNeedsRedraw();
        EXPECT_TRUE(pumpUntil([&] { return browser_->webBrowser != nullptr; }, 30));
        return *browser_;
    }
    // Waits for both the exact address and the end of loading, since the address can change before
    // the page has loaded. The current page is read anew at each turn, so the wait follows a
    // switch to another page. The title may arrive later still, which is why the tests wait for it
    // separately.
    bool showing(const std::string& path) {
        return pumpUntil(
            [&] {
                return browser_->webBrowser && browser_->webBrowser->URL() == BrowserWorld::origin + path &&
                       !browser_->webBrowser->isLoading();
            },
            30);
    }
    // Reads the whole log from the start of the program, not just the running test's part.
    static std::string requests() { return slurp(BrowserWorld::root + "/requests.log"); }
    std::string navTitle() const { return browser_->btnNavTitle->currentTitle(); }
    // Goes the way a user does: the title button opens the field, and the newline at the end of
    // the inserted text is the return key. The field is emptied first because away from the home
    // page it starts with the page's address.
    void type(const std::string& text) {
        browser_->onBtnNavTitle(nullptr);
        ASSERT_TRUE(browser_->tfUrl->isEditing());
        browser_->tfUrl->setText("");
        browser_->tfUrl->insertText(text + "\n");
    }
    // Turns the asynchronous evaluation into a plain call by running the loop until the answer is
    // there. It runs in the current page, which after a popup is the new one. The error is
    // dropped, so a failing script shows up through the value the test compares.
    Value script(const std::string& js) {
        Value out;
        bool done = false;
        browser_->webBrowser->evaluateJavaScript(js, [&](const Value& v, const std::optional<Error>&) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        return out;
    }
    // Removes the screen from the stack and gives its leaving code time to run. browser_ still
    // holds the controller, so a test that needs it destroyed resets that too.
    void pop() {
        nav_->popViewControllerAnimated(false);
        pumpFor(0.2);
    }

    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<LVNavigationController> nav_;
    std::shared_ptr<LVWebMediaViewController> browser_;
};

// The address rule is a static function and needs no window, so this is a plain test. The
// templates it changes are not put back; the browser fixture sets its own before each of its
// tests.
TEST(BrowserAddressTest, TheReturnKeyTurnsTextIntoAnAddress) {
    WebBrowserSettings& s = WebBrowserSettings::shared();
    s.SearchUrlTemplate = "https://search.example/v?q=%@";
    s.SearchUrlTemplateChina = "https://search.example.cn/v?k=%@";
    const struct {
        const char* text;
        bool china;
        const char* address;
    } cases[] = {
        {"cats", false, "https://search.example/v?q=cats"},
        {"cats", true, "https://search.example.cn/v?k=cats"},
        {"funny cats & dogs", false, "https://search.example/v?q=funny%20cats%20&%20dogs"},
        {"caf\xc3\xa9#1", false, "https://search.example/v?q=caf%C3%A9%231"},
        {"a.b", false, "http://a.b"},
        {"example.com/path?x=1", false, "http://example.com/path?x=1"},
        {"http://x.com", false, "http://x.com"},
        {"see https://x.com now", false, "see https://x.com now"},
        {"xhttpy", false, "xhttpy"},
        // The test for "http" is case-sensitive: an upper-case scheme is none.
        {"HTTP://X.COM", false, "http://HTTP://X.COM"},
        {"HTTP", false, "https://search.example/v?q=HTTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LVWebMediaViewController::addressForInput(c.text, c.china), c.address);
    }
}

TEST(BrowserBookmarksFileTest, ReadingKeepsOnlyBookmarksAndMovesDamagedFilesAside) {
    std::string dir = fs::temp_directory_path().string() + "/lumivo-bookmarks-XXXXXX";
    dir = mkdtemp(dir.data());
    const std::string file = dir + "/bookmarks.plist";
    // A missing file is an ordinary empty list, as on a first start.
    EXPECT_TRUE(WebBookmarks::read(file).empty());

    // Five entries, three of them unfit: a bare string, a dictionary without an address and one
    // whose address is a number. "One" and "Two" remain, in the file's order.
    writeFile(file,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
              "<dict><key>title</key><string>One</string><key>url</key><string>https://one.example/</string></dict>"
              "<string>not a bookmark</string>"
              "<dict><key>title</key><string>No address</string></dict>"
              "<dict><key>title</key><string>Number</string><key>url</key><integer>7</integer></dict>"
              "<dict><key>title</key><string>Two</string><key>url</key><string>https://two.example/</string></dict>"
              "</array></plist>");
    Array list = WebBookmarks::read(file);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].asDictionary().stringForKey("title"), "One");
    EXPECT_EQ(list[1].asDictionary().stringForKey("url"), "https://two.example/");
    // Skipping unfit entries does not count as damage, so the file stays where it is.
    EXPECT_FALSE(fs::exists(dir + "/" + WebBookmarks::kAsideName));

    // A cut file and a file of another shape are kept aside, each under its own name.
    const std::string whole = slurp(file);
    // Half of the text ends inside the document and is no longer well-formed XML. The moved copy
    // must hold the very same bytes, so that nothing the user had is lost.
    writeFile(file, whole.substr(0, whole.size() / 2));
    EXPECT_TRUE(WebBookmarks::read(file).empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(slurp(dir + "/" + WebBookmarks::kAsideName), whole.substr(0, whole.size() / 2));
    // This one parses, but its root is a dictionary and not an array. The plain name is already
    // taken by the cut file, so this file gets "(1)" before the extension and does not overwrite
    // the first.
    writeFile(file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    EXPECT_TRUE(WebBookmarks::read(file).empty());
    EXPECT_TRUE(fs::exists(dir + "/bookmarks.unreadable(1).plist"));

    EXPECT_EQ(WebBookmarks::defaults(false).size(), 3u);
    EXPECT_EQ(WebBookmarks::defaults(true).size(), 4u);
    fs::remove_all(dir);
}

TEST_F(BrowserScreenTest, LoadingTheScreenBuildsTheBarsAndThePageAndAttachesThePanel) {
    // Clearing the record first makes the later comparison exact: loading the screen reports one
    // screen view and nothing else.
    Analytics::sharedInstance().clearRecorded();
    // Removing the stored user agent makes sure that the value found further down was written by
    // this screen and not by an earlier one.
    UserDefaults::standard().removeObjectForKey(SettingsKey::WebViewUserAgent);
    auto& b = push();
    EXPECT_EQ(Analytics::sharedInstance().screenViews(), (std::vector<std::string>{"WebMedia"}));
    EXPECT_EQ(b.mediaType, MediaType::Online);
    // The toolbar: the scene's six items with the home button and a space
    // inserted at position 6.
    const auto& items = b.toolbarItems();
    ASSERT_EQ(items.size(), 13u);
    EXPECT_EQ(items[6], b.btnHome);
    EXPECT_TRUE(items[7]->isFlexibleSpace());
    EXPECT_EQ(b.btnHome->image.name(), "ios-home");
    EXPECT_EQ(b.btnBackward->image.name(), "ios-arrow-back");
    EXPECT_EQ(b.btnShowControls->image.name(), "ios-cog");
    EXPECT_EQ(b.btnPages->image.name(), "lmv-upload");
    // Tag 0 means that the button shares. It becomes 1 when a second page turns it into the pages
    // button, as the link test shows.
    EXPECT_EQ(b.btnPages->tag, 0);
    EXPECT_FALSE(b.btnList->enabled);
    // The address field.
    EXPECT_EQ(b.tfUrl->placeholder, NSLocalizedString("URL_INPUT_HINT"));
    EXPECT_EQ(b.tfUrl->keyboardType, UIKeyboardType::URL);
    EXPECT_EQ(b.tfUrl->leftViewMode, UITextFieldViewMode::WhileEditing);
    ASSERT_TRUE(b.tfUrl->leftView());
    EXPECT_EQ(b.tfUrl->leftView()->frame().size, (CGSize{32, 16}));
    EXPECT_EQ(b.navigationItem()->titleView, b.btnNavTitle);
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnPlayOn);

    // One page, with the shipped rule list, the page script and the bridge.
    ASSERT_TRUE(showing("/home.html"));
    ASSERT_EQ(b.webBrowsers.size(), 1u);
    // The rule list and the content controller belong to the screen and not to a page; the pages
    // opened later use the same controller.
    EXPECT_TRUE(b.ourContentRuleList);
    ASSERT_TRUE(b.ourUserContentController);
    EXPECT_EQ(b.webBrowsers[0]->configuration()->userContentController, b.ourUserContentController);
    EXPECT_TRUE(b.ourUserContentController->scriptMessageHandler("theApp"));
    ASSERT_EQ(b.ourUserContentController->userScripts().size(), 1u);
    const WKUserScript& s = b.ourUserContentController->userScripts()[0];
    EXPECT_FALSE(s.forMainFrameOnly);
    EXPECT_EQ(s.injectionTime, WKUserScriptInjectionTime::AtDocumentEnd);
    // The expected text is built from the bundled script itself, so a change to inject.js needs no
    // change here. What counts is the order: the poster's address and the two setup calls come
    // after the script that defines what they use.
    const std::string inject = slurp(Bundle::mainBundle().pathForResource("inject", "js"));
    EXPECT_EQ(s.source, inject + "\nposterUrl = \"" + b.posterUrl +
                            "\";\nsetupVideoPlayingListener();\nsetupAudioPlayingListener();\n");
    // The user agent is not known at once when the page is made, so the test waits for it to be
    // stored.
    EXPECT_TRUE(pumpUntil([] { return !UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent).empty(); }));
    EXPECT_NE(UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent).find("Mozilla"), std::string::npos);

    // The panel: attached in mode 1, bound to the panel's toolbar button.
    ASSERT_TRUE(b.controlPanel);
    EXPECT_EQ(b.controlPanel->viewController(), &b);
    EXPECT_EQ(b.controlPanel->uiMode(), 1);
    EXPECT_EQ(b.controlPanel->bindButton(), b.btnShowControls);
    // The cast selects the delegate base of the controller, so that both sides of the comparison
    // are pointers of the same type.
    EXPECT_EQ(b.controlPanel->delegate(), static_cast<LVControlViewDelegate*>(&b));
    EXPECT_FALSE(nav_->interactivePopGestureRecognizer().isEnabled());
    EXPECT_FALSE(nav_->isToolbarHidden());
}

TEST_F(BrowserScreenTest, ThePageScriptRunsInEveryFrame) {
    // Has to be stored before the push, because the first appearance reads it to choose the page.
    UserDefaults::standard().setObject(Value(BrowserWorld::origin + "/frames.html"), SettingsKey::LastWebUrl);
    auto& b = push();
    ASSERT_TRUE(showing("/frames.html"));
    // Reading the variable in the main frame shows that the script has run there; the div then
    // tells about the inner frame.
    EXPECT_EQ(script("posterUrl"), Value(b.posterUrl));
    // Asked again and again because the frame writes its answer 300 ms after it has loaded. Until
    // then the div says "waiting".
    EXPECT_TRUE(pumpUntil([&] {
        return script("document.getElementById('r').textContent") == Value("function function bridge");
    })) << script("document.getElementById('r').textContent").asString();
}

TEST_F(BrowserScreenTest, TheFirstAppearanceOpensTheHandedOverAddressTheHomePageOrTheFirstBookmark) {
    const std::string a = BrowserWorld::origin + "/a.html";
    // A null address stands for the full address of a.html, which is known only once the server
    // runs. The last two short ones mark the limits: "ab.c" with 4 characters is passed over for
    // the home page, while "ab.cd" with 5 is chosen over the home page and then not loaded, so the
    // page stays empty.
    const struct {
        const char* last;
        bool home;
        std::optional<std::string> loads;
    } cases[] = {
        {"", true, "/home.html"},
        {"ab.c", true, "/home.html"},  // 4 characters: not a candidate
        {nullptr, true, "/a.html"},    // the whole address
        {"", false, "/first-bookmark.html"},
        {"ab.cd", true, std::nullopt},  // 5: the candidate, too short to load
    };
    for (const auto& c : cases) {
        std::string last = c.last ? c.last : a;
        SCOPED_TRACE(last + (c.home ? " with" : " without") + " a home page");
        // Set again on each turn, because leaving the browser at the end of the previous turn
        // stores the address of its page.
        UserDefaults::standard().setObject(Value(last), SettingsKey::LastWebUrl);
        WebBrowserSettings::shared().DefaultHomePage = c.home ? BrowserWorld::origin + "/home.html" : "";
        // The file is written anew for each case because leaving the screen writes the bookmarks.
        // Two entries are needed to show that the first one is taken.
        WebBookmarks::write(WebBookmarks::filePath(),
                            {WebBookmarks::bookmark("First", BrowserWorld::origin + "/first-bookmark.html"),
                             WebBookmarks::bookmark("Second", BrowserWorld::origin + "/a.html")});
        auto& b = push();
        EXPECT_EQ(bool(b.homePageUrl), c.home);
        EXPECT_EQ(bool(b.btnHome), c.home);
        if (c.loads) {
            EXPECT_TRUE(showing(*c.loads)) << b.webBrowser->URL();
        } else {
            // A load that should not happen gives nothing to wait for, so the test allows one
            // second for it to begin and then looks.
            pumpFor(1);
            EXPECT_EQ(b.webBrowser->URL(), "");
            EXPECT_NE(navTitle(), "Loading");
        }
        // The controller is popped and then released, so the next turn's screen is the only one
        // left that could load or store an address.
        pop();
        browser_.reset();
    }
}

TEST_F(BrowserScreenTest, TheAddressFieldLoadsAddressesAndSearches) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    // Tapping the title edits an empty field on the home page.
    b.onBtnNavTitle(nullptr);
    EXPECT_EQ(b.navigationItem()->titleView, b.tfUrl);
    EXPECT_EQ(b.tfUrl->text(), "");
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnCancel);
    EXPECT_TRUE(b.navigationItem()->hidesBackButton);
    // Cancel ends editing and puts the bar back.
    b.btnCancel->trigger(nullptr);
    EXPECT_FALSE(b.tfUrl->isEditing());
    EXPECT_EQ(b.navigationItem()->titleView, b.btnNavTitle);
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnPlayOn);
    EXPECT_FALSE(b.navigationItem()->hidesBackButton);

    type("funny cats");
    // The title changes as soon as the return key is handled, before the server has answered, so
    // no wait is needed here.
    EXPECT_EQ(navTitle(), "Loading");
    ASSERT_TRUE(showing("/search?q=funny%20cats"));
    // The space at the end closes the request's address in the log, so a longer query would not
    // match.
    EXPECT_NE(requests().find("GET /search?q=funny%20cats "), std::string::npos);
    EXPECT_TRUE(pumpUntil([&] { return navTitle() == "Search"; })) << navTitle();

    // An address without a scheme gets "http://".
    type(BrowserWorld::origin.substr(std::string("http://").size()) + "/a.html");
    ASSERT_TRUE(showing("/a.html"));
    // webBrowsersInfo runs parallel to webBrowsers: entry 0 describes page 0. The title reaches it
    // after the page has loaded, hence the wait.
    EXPECT_TRUE(pumpUntil([&] { return b.webBrowsersInfo[0].stringForKey("currentTitle") == "A"; }));
    EXPECT_EQ(b.webBrowsersInfo[0].stringForKey("currentUrl"), BrowserWorld::origin + "/a.html");
    // Away from the home page the field starts with the page's address.
    b.onBtnNavTitle(nullptr);
    EXPECT_EQ(b.tfUrl->text(), BrowserWorld::origin + "/a.html");
    b.onCancel(nullptr);
    EXPECT_TRUE(b.btnBackward->enabled);
    // The history at this point is home, search, a.html, so one step back is the search.
    b.btnBackward->trigger(nullptr);
    ASSERT_TRUE(showing("/search?q=funny%20cats"));
    EXPECT_TRUE(pumpUntil([&] { return b.btnForward->enabled; }));
    b.btnHome->trigger(nullptr);
    ASSERT_TRUE(showing("/home.html"));
}

TEST_F(BrowserScreenTest, ALinkOpensANewPageThatSharesTheHandlerAndPagesClose) {
    UserDefaults::standard().setObject(Value(BrowserWorld::origin + "/popup.html"), SettingsKey::LastWebUrl);
    auto& b = push();
    ASSERT_TRUE(showing("/popup.html"));
    // The page is a widget of its own over the drawn window. It has to be in its final place
    // before a real pointer can hit the link.
    host_->placeHostedWidgets();
    pumpFor(0.5);
    EXPECT_EQ(b.btnPages->tag, 0);
    EXPECT_EQ(b.webBrowser->frame(), b.view().bounds());
    // A real click on the link opens a second page, made current.
    CGRect f = b.webBrowser->frameInWindow(), part = b.webBrowser->hostedWidgetRect();
    // xdotool takes the X11 number of the window, and its mouse position is then relative to that
    // window.
    std::string xid =
        std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
    // This process has to handle the click itself, so its loop keeps turning while the tool runs;
    // --sync makes the tool wait for the pointer to arrive before it clicks.
    ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", xid,
                               std::to_string(int(f.minX() + part.minX() + 100)),
                               std::to_string(int(f.minY() + part.minY() + 100)), "click", "1"}),
              0);
    // The pages button pulses for a second from about when the page is
    // added: looked for at every turn of the loop, before and after.
    bool pulsed = false;
    // The animation is gone again after its second, so a sighting is remembered and a later look
    // cannot undo it.
    auto lookForPulse = [&] {
        if (b.btnPages->view() && b.btnPages->view()->layer().animationForKey("animateOpacity")) pulsed = true;
        return pulsed;
    };
    // The result of the look is ignored here on purpose: this wait ends with the second page,
    // whether or not the pulse has been seen.
    ASSERT_TRUE(pumpUntil(
        [&] {
            lookForPulse();
            return b.webBrowsers.size() == 2;
        },
        20));
    // If the pulse was not caught before, two more seconds are given. The outcome is checked
    // further down.
    pumpUntil(lookForPulse, 2);
    // The bar names the new page at once, never its opener.
    EXPECT_NE(navTitle(), "Popup");
    ASSERT_TRUE(showing("/child.html"));
    EXPECT_TRUE(pumpUntil([&] { return navTitle() == "Child"; })) << navTitle();
    EXPECT_EQ(b.webBrowserIndex, 1);
    EXPECT_EQ(b.webBrowser, b.webBrowsers[1]);
    // The new page shares the opener's content controller, so the page script and the message
    // handler are registered once for all of them.
    EXPECT_EQ(b.webBrowsers[1]->configuration()->userContentController, b.ourUserContentController);
    // The share button turned into the pages button, and pulsed.
    EXPECT_EQ(b.btnPages->tag, 1);
    EXPECT_EQ(b.btnPages->image.name(), "ios-browsers");
    EXPECT_TRUE(pulsed);
    // With two pages the close button takes the place of the play button; with one page left it is
    // the other way round.
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnClose);
    // Changing pages pushes the new one in from the side of its index.
    const std::pair<std::int64_t, const char*> moves[] = {{0, "fromLeft"}, {1, "fromRight"}};
    // The second page is current when the loop starts, so both rounds are real changes: to index
    // 0, coming from the left, and back to index 1, coming from the right.
    for (const auto& [index, side] : moves) {
        b.makeBrowserActive(index);
        auto push = std::dynamic_pointer_cast<CATransition>(b.webBrowser->layer().animationForKey("animation"));
        ASSERT_TRUE(push) << side;
        EXPECT_EQ(push->type, "push");
        EXPECT_EQ(push->subtype, side);
        EXPECT_DOUBLE_EQ(push->duration, 0.2);
    }

    // The pages sheet lists both pages, the current one checked.
    b.btnPages->trigger(nullptr);
    // One action for each page in the order of the list, and Cancel at the end, which makes three.
    auto* sheet = dynamic_cast<UIAlertController*>(b.presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[0]->title, "Popup");
    EXPECT_FALSE(sheet->actions()[0]->checked);
    EXPECT_TRUE(sheet->actions()[1]->checked);
    EXPECT_EQ(sheet->actions()[2]->style, UIAlertActionStyle::Cancel);
    ASSERT_TRUE(sheet->performActionWithTitle("Popup"));
    EXPECT_TRUE(pumpUntil([&] { return b.presentedViewController() == nullptr; }));
    EXPECT_EQ(b.webBrowserIndex, 0);
    EXPECT_EQ(b.webBrowser, b.webBrowsers[0]);

    // Closing the first of two leaves the child page, at index 0.
    auto child = b.webBrowsers[1];
    b.btnClose->trigger(nullptr);
    ASSERT_EQ(b.webBrowsers.size(), 1u);
    EXPECT_EQ(b.webBrowserIndex, 0);
    EXPECT_EQ(b.webBrowser, child);
    EXPECT_EQ(child->superview(), &b.view());
    EXPECT_EQ(b.btnPages->tag, 0);
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnPlayOn);
    // With one page the close button does nothing.
    b.onClosePage(nullptr);
    EXPECT_EQ(b.webBrowsers.size(), 1u);
}

TEST_F(BrowserScreenTest, AScriptWindowClosesItselfAndANewSiteKeepsOnlyTheCurrentPage) {
    UserDefaults::standard().setObject(Value(BrowserWorld::origin + "/home.html"), SettingsKey::LastWebUrl);
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    // The trailing 0 makes the script's result a plain number and not the new window object.
    // Nothing waits for the answer; the second page is the sign that it worked.
    b.webBrowser->evaluateJavaScript("window.open('a.html'); 0");
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowsers.size() == 2; }, 20));
    ASSERT_TRUE(showing("/a.html"));
    auto opener = b.webBrowsers[0];
    // Runs in the new page, as that one is current. A page may close itself because a script
    // opened it.
    script("window.close(); 0");
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowsers.size() == 1; }, 20));
    EXPECT_EQ(b.webBrowser, opener);

    b.webBrowser->evaluateJavaScript("window.open('child.html'); 0");
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowsers.size() == 2; }, 20));
    ASSERT_TRUE(showing("/child.html"));
    // The current page is the second one. It survives and moves to index 0, and the opener is
    // dropped, so it is the current page that stays and not the oldest.
    b.willNavigateNewSite("");
    ASSERT_EQ(b.webBrowsers.size(), 1u);
    EXPECT_EQ(b.webBrowser->URL(), BrowserWorld::origin + "/child.html");
    EXPECT_EQ(b.webBrowserIndex, 0);
    EXPECT_EQ(b.navigationItem()->rightBarButtonItem(), b.btnPlayOn);
}

TEST_F(BrowserScreenTest, TheShippedRuleListBlocksAnAdRequest) {
    UserDefaults::standard().setObject(Value(BrowserWorld::origin + "/ads.html"), SettingsKey::LastWebUrl);
    push();
    ASSERT_TRUE(showing("/ads.html"));
    // This request shows that the page has got to loading its parts. Only after it does the
    // absence of the other one say anything.
    ASSERT_TRUE(pumpUntil([&] { return requests().find("GET /plain.png") != std::string::npos; })) << requests();
    // Half a second more for a script request that might come later than the image's.
    pumpFor(0.5);
    // The whole log can be searched, because ads.html is the one page that names this path and
    // this test is the one that opens it.
    EXPECT_EQ(requests().find("/pagead/"), std::string::npos) << requests();
}

TEST_F(BrowserScreenTest, ARefusedPortShowsErrorAndAnUnknownSchemeNothing) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    ASSERT_TRUE(pumpUntil([&] { return navTitle() == "Home"; }));
    StatusBarNotice::dismiss();
    // The "http" at the end is there for the address rule: it keeps the text as typed. Without it
    // the text has neither a dot nor "http" and would be sent to the search page.
    type("mystery-scheme://nowhere/http");
    // The result is not checked, as an unknown scheme need not start a load at all. The second
    // that follows gives a wrongly shown error time to appear.
    pumpUntil([&] { return !b.webBrowser->isLoading(); }, 10);
    pumpFor(1);
    EXPECT_NE(navTitle(), "Error");
    EXPECT_FALSE(StatusBarNotice::isShowing());

    // Nothing listens on this port, so the connection is refused at once and the test does not
    // depend on a timeout.
    type("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    ASSERT_TRUE(pumpUntil([&] { return navTitle() == "Error"; }, 30)) << navTitle();
    EXPECT_TRUE(StatusBarNotice::isShowing());
    // The notice has to carry a description of the failure; the bare word "Error" belongs to the
    // title.
    EXPECT_FALSE(StatusBarNotice::currentMessage().empty());
    EXPECT_NE(StatusBarNotice::currentMessage(), "Error");
    // The notice goes after its two seconds.
    EXPECT_TRUE(pumpUntil([] { return !StatusBarNotice::isShowing(); }, 10));
}

TEST_F(BrowserScreenTest, PullToRefreshEmptiesTheMediaAndDropsTheRelaysASecondLater) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    // An empty item is enough, and it gives the refresh something to remove.
    b.mediaItems.push_back(std::make_shared<WebMediaItem>());
    // sharedInstance() creates the relays if there are none, while instance() just tells whether
    // they exist. The checks below use the second, as the first would bring them back.
    LVProxyManager::sharedInstance();
    ASSERT_TRUE(LVProxyManager::instance());
    // Earlier loads of home.html are in the log already. Searching from this length on finds the
    // reload and nothing older.
    const auto before = requests().size();
    ASSERT_TRUE(b.refreshControl);
    EXPECT_EQ(b.webBrowser->scrollView().refreshControl(), b.refreshControl.get());
    // Both halves of a pull by hand: the control shows its spinner, then tells its listeners that
    // it was pulled.
    b.refreshControl->beginRefreshing();
    b.refreshControl->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_TRUE(b.mediaItems.empty());
    EXPECT_TRUE(LVProxyManager::instance());  // not at once
    EXPECT_TRUE(pumpUntil([] { return !LVProxyManager::instance(); }, 5));
    // The page reloaded, and its end stopped the spinner.
    EXPECT_TRUE(pumpUntil([&] { return requests().find("GET /home.html", before) != std::string::npos; }));
    EXPECT_TRUE(pumpUntil([&] { return !b.refreshControl->isRefreshing(); }));
}

TEST_F(BrowserScreenTest, ThePosterCarriesItsTextWhereTheRuleDrawsIt) {
    const fs::path poster = fs::path(LVDataCenter::ourCachePath()) / "play_on_tv.jpg";
    std::error_code ec;
    // The screen draws the poster when there is none, so an old one has to go first. The file must
    // exist as soon as push() returns.
    fs::remove(poster, ec);
    push();
    ASSERT_TRUE(fs::exists(poster));
    // White text with its black copy 2 points lower right, centred across,
    // 30 points above the middle; the picture around it keeps its blue.
    std::string out = python(
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGB')\nw, h = im.size\n"
        "def box(test):\n"
        "    pts = [(x, y) for y in range(h) for x in range(w) if test(im.getpixel((x, y)))]\n"
        "    xs = [p[0] for p in pts]; ys = [p[1] for p in pts]\n"
        "    return (min(xs), min(ys), max(xs), max(ys)) if pts else None\n"
        "white = box(lambda p: min(p) > 235)\nblack = box(lambda p: max(p) < 20)\n"
        "print(im.format if hasattr(im, 'format') else '', w, h, white, black, im.getpixel((5, 5)))\n",
        {poster.string()});
    // The Python program prints the size, the bounding boxes of the nearly white and the nearly
    // black pixels, and one pixel near the corner. The limits 235 and 20 leave room for the blur
    // of JPEG compression.
    int w = 0, h = 0, wx0, wy0, wx1, wy1, bx0, by0, bx1, by1, r, g, bl;
    // The first word is skipped and not counted, which leaves 2 numbers for the size, 4 for each
    // box and 3 for the colour, 13 in all. If no white or black pixel is found, Python prints None
    // and the count falls short.
    ASSERT_EQ(std::sscanf(out.c_str(), "%*s %d %d (%d, %d, %d, %d) (%d, %d, %d, %d) (%d, %d, %d)", &w, &h, &wx0,
                          &wy0, &wx1, &wy1, &bx0, &by0, &bx1, &by1, &r, &g, &bl),
              13)
        << out;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // This is the height of the visible letters, which is less than the line's box, so the
    // position is checked with 12 pixels to spare. With letters 30 high the white text should
    // start near (360 - 30) / 2 - 32 = 133.
    const double textHeight = wy1 - wy0;
    EXPECT_GT(textHeight, 15);
    EXPECT_LT(textHeight, 60);
    // The rule's box starts at (H - T) / 2 - 30 for the black text, 2 higher for the white.
    EXPECT_NEAR(wy0, (h - textHeight) / 2 - 32, 12) << out;
    EXPECT_NEAR((wx0 + wx1) / 2.0, w / 2.0, 12) << out;
    // The copy lies 2 to the right and 2 below, and the same again is allowed for blurred edges,
    // so anything from 0 to 4 passes.
    EXPECT_NEAR(bx1 - wx1, 2, 2) << out;
    EXPECT_NEAR(by1 - wy1, 2, 2) << out;
    EXPECT_LT(r, 80);
    EXPECT_GT(bl, 80);

    // An existing poster is kept as it is.
    writeFile(poster, "kept");
    // A second screen is needed, because the poster is dealt with while a screen loads. The text
    // "kept" is no picture, so any redrawing would show.
    pop();
    browser_.reset();
    push();
    EXPECT_EQ(slurp(poster), "kept");
    // Removed so that the next screen draws a real poster again.
    fs::remove(poster, ec);
}

TEST_F(BrowserScreenTest, BookmarksStartWithTheDefaultsAndAreWrittenWhenLeaving) {
    const std::string file = WebBookmarks::filePath();
    // Read with Python's own plist reader, so the file is checked by something other than the code
    // that wrote it. The output is the count on the first line, then one line for each bookmark.
    const std::string readBack =
        "import plistlib, sys\nwith open(sys.argv[1], 'rb') as f: v = plistlib.load(f)\n"
        "print(len(v)); [print(b['title'] + ' ' + b['url']) for b in v]\n";

    // No file: the three defaults, written on leaving.
    auto& b = push();
    ASSERT_EQ(b.arrBookmarks->size(), 3u);
    // The defaults are held in memory at first; loading the screen writes nothing.
    EXPECT_FALSE(fs::exists(file));
    pop();
    std::string out = python(readBack, {file});
    EXPECT_EQ(out.substr(0, 2), "3\n") << out;
    EXPECT_NE(out.find("https://"), std::string::npos) << out;
    browser_.reset();

    // A truncated file is kept aside; the defaults replace it on leaving.
    const std::string whole = slurp(file);
    // Without its last 20 characters the document is not closed and cannot be parsed.
    writeFile(file, whole.substr(0, whole.size() - 20));
    {
        auto& again = push();
        EXPECT_EQ(again.arrBookmarks->size(), 3u);
        const fs::path aside = fs::path(LVDataCenter::settingsPath()) / WebBookmarks::kAsideName;
        // The plain name is expected, without a number, because SetUp removed any earlier file of
        // that name.
        EXPECT_EQ(slurp(aside), whole.substr(0, whole.size() - 20));
        // Deleting every bookmark and leaving writes an empty list.
        again.arrBookmarks->clear();
        pop();
        browser_.reset();
    }
    // The count 0 from a readable file shows that an empty list is written. Had the file been left
    // out, the next start would bring the defaults back.
    out = python(readBack, {file});
    EXPECT_EQ(out, "0\n");

    // The China region's four defaults.
    fs::remove(file);
    // The language has to be set before the push, as the screen picks its defaults while loading.
    // The file had to go too, since an existing one, even empty, is used in place of the defaults.
    UserDefaults::standard().setObject(Value(Array{Value("zh-Hans")}), "AppleLanguages");
    EXPECT_EQ(push().arrBookmarks->size(), 4u);
}

TEST_F(BrowserScreenTest, LeavingStoresTheAddressAndNothingReachesTheGoneScreen) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    type(BrowserWorld::origin + "/a.html");
    ASSERT_TRUE(showing("/a.html"));
    // The drops of the relays due before (the typed address's, an earlier
    // screen's a second after it left) have run.
    pumpFor(1.2);
    // Weak references watch the screen and its page without keeping them alive. They show later
    // whether anything else still does.
    std::weak_ptr<LVWebMediaViewController> weak = browser_;
    std::weak_ptr<WKWebView> page = b.webBrowser;
    // Made just before leaving, so the test has relays whose removal it can watch.
    LVProxyManager::sharedInstance();
    // A reset whose delayed step the leaving cancels.
    b.resetDetectedMedia();
    // The relays stay for the second after the leaving: read at once, as on a
    // busy machine one turn of the loop can take that second.
    nav_->popViewControllerAnimated(false);
    EXPECT_TRUE(LVProxyManager::instance());
    pumpFor(0.2);
    // b may still be used at this point, because browser_ holds the screen although it has left
    // the stack.
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKey::LastWebUrl), BrowserWorld::origin + "/a.html");
    EXPECT_FALSE(b.webBrowser);
    EXPECT_TRUE(b.webBrowsers.empty());
    EXPECT_TRUE(nav_->isToolbarHidden());
    // The last reference of the test. If the screen or the page survives this, a closure or a
    // delegate still holds it.
    browser_.reset();
    pumpFor(0.2);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(page.expired());
    // The relays go a second later all the same.
    EXPECT_TRUE(pumpUntil([] { return !LVProxyManager::instance(); }, 60));
    // A little longer, so that a late callback aimed at the destroyed screen would run while the
    // test is still there to notice.
    pumpFor(0.5);
}

TEST_F(BrowserScreenTest, PageDialogsAskTheUserAndAnswerThePage) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    // The dialogs use the page's title as their own, so it has to be known before the first one
    // opens.
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowser->title() == "Home"; }));
    // Each row is a script, the button to press, the script's result and the number of buttons.
    // The text 'after alert' comes back only if the script goes on once the alert is closed.
    const struct {
        const char* js;
        const char* choice;
        const char* answer;
        std::size_t actions;
    } cases[] = {
        {"alert('Hello'); 'after alert'", "OK", "after alert", 1},
        {"confirm('Sure?') ? 'yes' : 'no'", "Cancel", "no", 2},
        {"confirm('Sure?') ? 'yes' : 'no'", "OK", "yes", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.js) + " " + c.choice);
        Value answer;
        bool done = false;
        // The page's script stands still while the dialog is open, so this answer cannot come
        // until a button has been pressed.
        b.webBrowser->evaluateJavaScript(c.js, [&](const Value& v, const std::optional<Error>&) {
            answer = v;
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<UIAlertController*>(b.presentedViewController()); }));
        auto* alert = dynamic_cast<UIAlertController*>(b.presentedViewController());
        EXPECT_EQ(alert->title(), "Home");
        EXPECT_EQ(alert->message(), std::string(c.js).find("alert") == 0 ? "Hello" : "Sure?");
        ASSERT_EQ(alert->actions().size(), c.actions);
        if (c.actions == 2) EXPECT_EQ(alert->actions()[0]->style, UIAlertActionStyle::Cancel);
        // Proves that the page is really waiting for the user and was not answered in advance.
        EXPECT_FALSE(done);
        ASSERT_TRUE(alert->performActionWithTitle(c.choice));
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_EQ(answer, Value(c.answer));
        EXPECT_TRUE(pumpUntil([&] { return b.presentedViewController() == nullptr; }));
    }
}

TEST_F(BrowserScreenTest, LoadLastWebUrlAndTheNavigateEventOfANewHost) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    ASSERT_TRUE(pumpUntil([&] { return navTitle() == "Home"; }));
    // The load of the home page may have left events behind; from here on the record holds what
    // this test causes.
    Analytics::sharedInstance().clearRecorded();
    // Five characters are too few.
    UserDefaults::standard().setObject(Value("ab.cd"), SettingsKey::LastWebUrl);
    b.loadLastWebUrl();
    // The home page's title stays, which shows that no load was begun.
    EXPECT_NE(navTitle(), "Loading");
    // Another host with a page to go back to is one "Navigate" event.
    const std::string port = BrowserWorld::origin.substr(BrowserWorld::origin.rfind(':') + 1);
    // The same server under another host name. The browser compares hosts, so this counts as a new
    // site although the page comes from the same place.
    const std::string other = "http://localhost:" + port + "/a.html";
    UserDefaults::standard().setObject(Value(other), SettingsKey::LastWebUrl);
    b.loadLastWebUrl();
    EXPECT_EQ(navTitle(), "Loading");
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowser->URL() == other && !b.webBrowser->isLoading(); }, 30));
    // The host alone is kept, without the port.
    EXPECT_EQ(b.currentWebsite, std::optional<std::string>("localhost"));
    ASSERT_TRUE(pumpUntil([] { return !Analytics::sharedInstance().events().empty(); }));
    const auto events = Analytics::sharedInstance().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "Actions");
    EXPECT_EQ(events[0].action, "Navigate");
    EXPECT_EQ(events[0].label, "localhost");
}

TEST_F(BrowserScreenTest, APictureOfTheBrowserOnThePhone) {
    UserDefaults::standard().setObject(Value(BrowserWorld::origin + "/popup.html"), SettingsKey::LastWebUrl);
    auto& b = push();
    ASSERT_TRUE(showing("/popup.html"));
    ASSERT_TRUE(pumpUntil([&] { return navTitle() == "Popup"; }));
    host_->placeHostedWidgets();
    pumpFor(0.5);
    bool done = false;
    // The snapshot's image is not used. The test waits for its answer before it draws the window.
    b.webBrowser->takeSnapshot([&](const UIImage&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 20));
    UIWindow& w = *UIApplication::sharedApplication().keyWindow();
    w.layoutIfNeeded();
    // At scale 1 a point is a pixel, so the positions worked out below can be used directly in the
    // bitmap.
    UIImage render = UIViewRenderer::imageOfView(w, 1);
    // Written to the build directory and not under the test root, which is removed at the end, so
    // the picture can be looked at afterwards.
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/web";
    fs::create_directories(dir);
    auto png = UIImagePNGRepresentation(render);
    ASSERT_TRUE(png);
    writeFile(dir + "/browser.png", std::string(png->begin(), png->end()));
    // The page's green link block under the bar, and the toolbar below.
    CGRect f = b.webBrowser->frameInWindow(), part = b.webBrowser->hostedWidgetRect();
    const Bitmap* bitmap = render.CGImage();
    // 150 points in from the page's corner is the middle of the link block, whose colour is
    // 0,170,0. The limits allow for small differences in drawing.
    RGBA link = bitmap->pixel(int(f.minX() + part.minX() + 150), int(f.minY() + part.minY() + 150));
    EXPECT_LT(link.r, 40);
    EXPECT_GT(link.g, 120);
    CGRect bar = nav_->toolbar().frameInWindow();
    EXPECT_GT(bar.height(), 0);
    // The page's lower edge may not reach into the toolbar; half a point is allowed for rounding.
    EXPECT_LE(part.maxY() + f.minY(), bar.minY() + 0.5);
}

TEST_F(BrowserScreenTest, TheBookmarksOfferOnlyANewPageAndAChoiceLoadsIt) {
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowser->title() == "Home"; }));
    // Added straight to the screen's own list, which the bookmarks screen then shows. It becomes
    // the last row.
    b.arrBookmarks->push_back(WebBookmarks::bookmark("A", BrowserWorld::origin + "/a.html"));
    // Opens the list and hands back its controller, or null if something else or nothing is
    // presented, so the callers assert before using it.
    auto open = [&]() -> BookmarksViewController* {
        b.onBtnBookmark(nullptr);
        pumpFor(0.5);
        auto* nav = dynamic_cast<UINavigationController*>(b.presentedViewController());
        return nav ? dynamic_cast<BookmarksViewController*>(nav->topViewController()) : nullptr;
    };
    BookmarksViewController* list = open();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), NSLocalizedString("WEB_BOOKMARKS"));
    EXPECT_EQ(list->currentUrl.value_or(""), BrowserWorld::origin + "/home.html");
    EXPECT_EQ(list->currentTitle.value_or(""), "Home");
    EXPECT_TRUE(list->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(list->firstOneAsHomepage, !b.homePageUrl);
    // The new bookmark is at the last index, the size less one: with the three defaults before it
    // that is row 3.
    list->tableViewDidSelectRowAtIndexPath(list->tableView(),
                                           NSIndexPath::indexPathForRow(long(b.arrBookmarks->size()) - 1, 0));
    EXPECT_EQ(navTitle(), NSLocalizedString("Loading"));
    ASSERT_TRUE(showing("/a.html"));
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowser->title() == "A"; }));
    EXPECT_TRUE(pumpUntil([&] { return b.presentedViewController() == nullptr; }));

    // The page shown is a bookmark now (the same address text): nothing to add.
    list = open();
    ASSERT_TRUE(list);
    // No address is handed over when the page is in the list already, and without one the list has
    // no button for adding it.
    EXPECT_FALSE(list->currentUrl);
    EXPECT_FALSE(list->navigationItem()->leftBarButtonItem());
    list->onBtnCancel(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return b.presentedViewController() == nullptr; }));
}

TEST_F(BrowserScreenTest, SharingOffersThePageOrAVideosLinkWithItsThumbnail) {
    // The picture is made here, as it has to be a real one. It goes into the served directory, and
    // an empty output means that Python reported no error.
    ASSERT_EQ(python("from PIL import Image\nimport sys\nImage.new('RGB', (40, 30), (200, 10, 10)).save(sys.argv[1])\n",
                     {BrowserWorld::root + "/site/thumb.png"}),
              "");
    auto& b = push();
    ASSERT_TRUE(showing("/home.html"));
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowser->title() == "Home"; }));
    // The sheet can appear late, because a thumbnail has to be fetched from the server first.
    auto sheet = [&]() -> UIActivityViewController* {
        EXPECT_TRUE(pumpUntil([&] { return b.presentedViewController() != nullptr; }, 20));
        return dynamic_cast<UIActivityViewController*>(b.presentedViewController());
    };
    // The old sheet has to be gone before the next share, or the wait for a presented controller
    // would find it again at once.
    auto close = [&] {
        b.dismissViewControllerAnimated(false);
        pumpFor(0.3);
    };

    // An audio item: the page is shared.
    b.currentItem = std::make_shared<WebMediaItem>(Dictionary{{"media_type", Value(3)}, {"title", Value("Song")}});
    b.onBtnShare(nullptr);
    UIActivityViewController* s = sheet();
    ASSERT_TRUE(s);
    // The three parts are the title, the address and a picture, in this order. The same order is
    // used for a video.
    ASSERT_EQ(s->activityItems().size(), 3u);
    EXPECT_EQ(s->activityItems()[0].text, "Home");
    EXPECT_EQ(s->activityItems()[1].text, BrowserWorld::origin + "/home.html");
    EXPECT_EQ(s->activityItems()[2].image.name(), "qrcode");
    close();

    // A video with a thumbnail the page's server has: that image, the link, no copying.
    WebBrowserSettings::shared().SharePageUrl = "https://share.example/v";
    b.currentItem = std::make_shared<WebMediaItem>(Dictionary{
        {"media_type", Value(2)}, {"title", Value("Clip")}, {"thumbnail_url", Value(BrowserWorld::origin + "/thumb.png")}});
    b.onBtnShare(nullptr);
    s = sheet();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->activityItems().size(), 3u);
    EXPECT_NE(s->activityItems()[0].text.find("Clip"), std::string::npos);
    // A search backwards from position 0 can match only at the start, so this checks that the link
    // begins with the set share address and its marker.
    EXPECT_EQ(s->activityItems()[1].text.rfind("https://share.example/v?lmv=1", 0), 0u);
    // The width of 40 identifies the picture made at the start of the test.
    EXPECT_EQ(s->activityItems()[2].image.size().width, 40);
    for (const auto& type : s->availableActivityTypes()) EXPECT_NE(type, UIActivityTypeCopyToPasteboard);
    RecordingNoticeBannerPresenter banners;
    NoticeBanner::setPresenter(&banners);
    // Notices are limited in how often they appear, and one shown earlier could otherwise hold
    // back the one expected here.
    LVHelper::resetNotifyLimit();
    // A share that was given up must show nothing. It is checked first, while the recorder is
    // still empty.
    s->completionWithItemsHandler("", false, std::nullopt);
    pumpFor(0.2);
    EXPECT_TRUE(banners.shown().empty());
    s->completionWithItemsHandler(UIActivityTypeOpenInDefaultApplication, true, std::nullopt);
    pumpFor(0.2);
    // The recorder is a local object, so it is taken out before the test goes on. It can still be
    // read after that.
    NoticeBanner::setPresenter(nullptr);
    ASSERT_FALSE(banners.shown().empty());
    EXPECT_EQ(banners.shown().back().title, NSLocalizedString("Completed!"));
    close();

    // A thumbnail that answers 404: our picture.
    b.currentItem->set("thumbnail_url", Value(BrowserWorld::origin + "/missing.png"));
    b.onBtnShare(nullptr);
    s = sheet();
    ASSERT_TRUE(s);
    // The failed download does not stop the sharing: the sheet still opens, with the bundled
    // picture in the thumbnail's place.
    EXPECT_EQ(s->activityItems()[2].image.name(), "Lumivo_ad");
    close();
}

} // namespace
} // namespace lv::test
