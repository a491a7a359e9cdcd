// The page viewer and the help page with a real WebKitGTK view in the window
// host under Xvfb, pages served by python3's http.server on loopback (the
// default home page and the help addresses point at it): the home page and
// the bar's title, back and forward over the history, a new-window link kept
// in the viewer, closing presented and pushed, the application links with
// `authorize` (a recording handler in a private XDG folder), markup with a
// base URL, a refused connection, the help page by language, and a picture
// of the viewer on the phone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "shell/LVNavigationController.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/screens/PageViewerSettings.h"
#include "shell/screens/WebViewController.h"
#include "tests/platform/web/WebTestSupport.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// One private desktop and origin for the whole binary, in place before GLib
// reads the XDG folders: a recording program is the desktop's handler of
// "lumivo:" links (and of nothing else); the origin serves the pages.
class ViewerWorld : public ::testing::Environment {
public:
    // SetUp fills both before the first test runs. `root` is the temporary folder that holds
    // pages, logs and settings. `origin` carries no trailing slash, because the tests append paths
    // that begin with one, such as "/a.html".
    static inline std::string root, origin;

    // The order matters: the pages are written before the server starts, and the settings come
    // last because their addresses need the origin, which is known once the server runs. A failed
    // ASSERT_TRUE leaves the function at once, so `origin` then stays empty.
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, hence a writable string and not a
        // literal.
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-viewer-XXXXXX";
        root = mkdtemp(tmpl.data());
        std::string data = root + "/data", config = root + "/config";
        fs::create_directories(data + "/applications");
        fs::create_directories(config);
        std::string script = root + "/recorder.sh";
        // The script appends each argument as a line of its own, so one opened link leaves exactly
        // that link and a newline in recorder.log. The temporary stream closes at the end of the
        // statement, so the text is on disk before chmod and before anything runs it.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << root
                              << "/recorder.log'; done\n";
        chmod(script.c_str(), 0755);
        // `%u` in Exec is replaced by a single URL, which becomes the one argument the script
        // records.
        std::ofstream(data + "/applications/recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script
            << " %u\nMimeType=x-scheme-handler/lumivo;\nNoDisplay=true\n";
        // This index is normally generated by the desktop's own tools. None of them runs on the
        // private folder, so it is written by hand to tie the scheme to the desktop entry.
        std::ofstream(data + "/applications/mimeinfo.cache") << "[MIME Cache]\nx-scheme-handler/lumivo=recorder.desktop;\n";
        std::ofstream(config + "/mimeapps.list") << "[Default Applications]\nx-scheme-handler/lumivo=recorder.desktop\n";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        Sandbox::setRoot(root + "/sandbox");

        fs::create_directories(root + "/site");
        writePages(root + "/site");
        std::string error;
        ASSERT_TRUE(server_.start(root + "/site", root + "/requests.log", error)) << error;
        origin = server_.origin();

        PageViewerSettings& settings = PageViewerSettings::shared();
        settings.defaultHomePage = origin + "/home.html";
        settings.helpPage = origin + "/help-en.html";
        settings.helpPageChina = origin + "/help-zh.html";
        Analytics::sharedInstance().trackerWithTrackingId("viewer-test");
    }
    // The server goes first, since it reads its pages from `root` and writes its log there. The
    // error_code overload makes a failed removal pass quietly instead of throwing out of the
    // teardown.
    void TearDown() override {
        server_.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    // The pages a, b and c form a chain in which the link has the same id, so one script line
    // steps forward from either a or b. Each page has its own title, which the tests wait for or
    // compare with the bar.
    static void writePages(const fs::path& d) {
        auto titled = [](const std::string& title, const std::string& body) {
            return "<html><head><title>" + title + "</title></head><body style=\"margin:0\">" + body + "</body></html>";
        };
        writeFile(d / "home.html", titled("Home", "home"));
        writeFile(d / "a.html", titled("A", "<a id=\"next\" href=\"b.html\">b</a>"));
        writeFile(d / "b.html", titled("B", "<a id=\"next\" href=\"c.html\">c</a>"));
        writeFile(d / "c.html", titled("C", "c"));
        // With the body margin at 0 the link covers the page from (0, 0) to (300, 300), so a click
        // 100 points in from the top left corner lands on it.
        writeFile(d / "popup.html",
                  titled("Popup", "<a id=\"a\" href=\"child.html\" target=\"_blank\" "
                                  "style=\"display:block;width:300px;height:300px;background:#0a0\">open</a>"));
        writeFile(d / "child.html", titled("Child", "child"));
        writeFile(d / "help-en.html", titled("Help", "help"));
        writeFile(d / "help-zh.html", titled("Help zh", "help"));
        // Not an image at all: the markup test looks for the request in the server's log and never
        // at the picture.
        writeFile(d / "pixel.png", "not really");
        // At 2000 pixels high the coloured block reaches past the bottom of the phone's screen, so
        // the picture test can sample the colour near the top of the page and far down.
        writeFile(d / "shot.html",
                  titled("Lumivo", "<div style=\"background:#ffcc00;height:2000px;font:32px sans-serif;"
                                   "padding:20px\">A page in the viewer</div>"));
    }

    LoopbackOrigin server_;
};

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object and deletes it; nothing here may do so.
const auto* const world = ::testing::AddGlobalTestEnvironment(new ViewerWorld);

// The screen the viewers are opened from, at the root of the window's stack.
struct Opener : UIViewController, UIViewControllerLV {};

// Each test gets a new window host and a new navigation stack, while the server, its request log
// and the recorder's log last for the whole binary. A name that a test expects to be absent from a
// log must therefore not be used by another test.
class PageViewerTest : public ::testing::Test {
protected:
    // The phone profile is applied before the host is created, and the host exists before the key
    // window is dereferenced. The viewer's scene is registered again after removeAll so that
    // makeViewer can find it.
    void SetUp() override {
        ASSERT_TRUE(WKWebView::hasDisplay());
        ScreenModel::apply(DeviceProfile::phone());
        UIStoryboard::removeAll();
        WebViewController::registerScene();
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        opener_ = std::make_shared<Opener>();
        nav_ = LVNavigationController::sceneWithRoot(opener_);
        UIWindow& w = *UIApplication::sharedApplication().keyWindow();
        w.setRootViewController(nav_);
        w.makeKeyAndVisible();
        host_->open();
        // The window is mapped by the event loop some time after open() returns. The loop is
        // pumped until then, because the click test needs a real window on the display.
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
    }
    // The controllers are released before the host that shows them. The null Value at the end
    // takes back the language set by the help test, so it does not carry over into later tests.
    void TearDown() override {
        nav_.reset();
        opener_.reset();
        host_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
        UserDefaults::standard().setObject(Value(), "AppleLanguages");
    }

    // Goes through the storyboard instead of the constructor, so the scene's registration is
    // exercised too. The cast yields null if the identifier gives another type.
    static std::shared_ptr<WebViewController> makeViewer() {
        return std::dynamic_pointer_cast<WebViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("webView"));
    }
    // Presented in its own navigation controller, as every opener does.
    std::shared_ptr<WebViewController> present(std::shared_ptr<WebViewController> viewer) {
        // Presenting without animation and laying out at once lets a caller check the title, the
        // address and the frames on return, before the page has loaded.
        nav_->presentViewController(std::make_shared<LVNavigationController>(viewer), false);
        UIApplication::sharedApplication().keyWindow()->layoutIfNeeded();
        host_->setNeedsRedraw();
        return viewer;
    }
    // The address is set before the viewer is presented. With nullopt `url` is left untouched,
    // which is the case where the viewer has to pick the home page itself.
    std::shared_ptr<WebViewController> presentAt(const std::optional<std::string>& path) {
        auto viewer = makeViewer();
        if (path) viewer->url = ViewerWorld::origin + *path;
        return present(viewer);
    }
    // The page at `path` finished loading (the arrows follow a finished page).
    static bool showing(WebViewController& v, const std::string& path) {
        // Both conditions are needed: the address can change while the page is still loading, and
        // a browser that has not started yet is not loading either. The result is false if the
        // page does not get there in time.
        return pumpUntil([&] { return v.browser->URL() == ViewerWorld::origin + path && !v.browser->isLoading(); },
                         30);
    }
    // Polled, because the buttons may be updated a little after the browser reports the end of
    // loading.
    static bool arrows(WebViewController& v, bool back, bool forward) {
        return pumpUntil([&] { return v.btnBack->enabled == back && v.btnForward->enabled == forward; }, 10);
    }
    static void script(WebViewController& v, const std::string& js) {
        bool done = false;
        // The appended 0 gives the evaluation a plain number as its result, whatever `js` itself
        // returns. A script error counts as done too, since the callback ignores its arguments; a
        // test must check the effect of its script separately.
        v.browser->evaluateJavaScript(js + "; 0", [&](const Value&, const std::optional<Error>&) { done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
    }
    static std::string requests() { return slurp(ViewerWorld::root + "/requests.log"); }
    // Waits for the dismissal and returns false if something is still presented when the time is
    // up. A test that expects the viewer to stay therefore sits through the whole wait.
    bool closed() {
        return pumpUntil([&] { return nav_->presentedViewController() == nullptr; }, 10);
    }
    // Where the page widget lies in the window: the browser's safe area.
    static CGRect pageInWindow(WebViewController& v) {
        // The widget's rectangle is relative to the browser, so the browser's own position is
        // added. A browser at y 0 whose page part starts at y 100 gives y 100 in the window.
        CGRect f = v.browser->frameInWindow(), part = v.browser->hostedWidgetRect();
        return {{f.minX() + part.minX(), f.minY() + part.minY()}, part.size};
    }
    // Counts `v` itself and then its whole subtree, so calling it on the window covers presented
    // screens as well.
    static int webViewsIn(UIView& v) {
        int n = dynamic_cast<WKWebView*>(&v) ? 1 : 0;
        for (const auto& s : v.subviews()) n += webViewsIn(*s);
        return n;
    }

    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<LVNavigationController> nav_;
};

TEST_F(PageViewerTest, WithoutAnAddressTheHomePageLoadsAndItsTitleChangesTitleTheBar) {
    // Cleared first so that the comparison below can demand exactly one screen view, the one
    // recorded by this viewer.
    Analytics::sharedInstance().clearRecorded();
    auto v = presentAt(std::nullopt);
    EXPECT_EQ(v->navigationItem()->title, "Loading");
    // The viewer was given no address, so it has written the default home page into its own `url`
    // already, before the page arrives.
    EXPECT_EQ(v->url, ViewerWorld::origin + "/home.html");
    EXPECT_EQ(Analytics::sharedInstance().screenViews(), (std::vector<std::string>{"Web"}));
    // The bar: no system back button, the two arrows, the close button.
    auto item = v->navigationItem();
    EXPECT_TRUE(item->hidesBackButton);
    ASSERT_EQ(item->leftBarButtonItems.size(), 2u);
    EXPECT_EQ(item->leftBarButtonItems[0], v->btnBack);
    EXPECT_EQ(item->leftBarButtonItems[0]->image.name(), "chevron.backward");
    EXPECT_EQ(item->leftBarButtonItems[1]->image.name(), "chevron.forward");
    ASSERT_TRUE(item->rightBarButtonItem());
    EXPECT_EQ(item->rightBarButtonItem()->image.name(), "xmark.circle");
    // The browser is the lowest view and fills the viewer.
    EXPECT_EQ(v->view().subviews().front(), v->browser);
    EXPECT_EQ(v->browser->frame(), v->view().bounds());

    ASSERT_TRUE(showing(*v, "/home.html"));
    EXPECT_NE(requests().find("GET /home.html"), std::string::npos);
    ASSERT_TRUE(pumpUntil([&] { return item->title == "Home"; })) << item->title;

    // The same title again changes nothing (the marker stays); a new one titles the bar.
    item->title = "marker";
    script(*v, "document.title = 'Home'");
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrong update would show up.
    pumpFor(0.3);
    EXPECT_EQ(item->title, "marker");
    script(*v, "document.title = 'Changed by script'");
    EXPECT_TRUE(pumpUntil([&] { return item->title == "Changed by script"; })) << item->title;
}

// The history grows to a, b, c. At c there is only a way back, at b both ways, at a only the way
// forward, and one step forward to b enables both again.
TEST_F(PageViewerTest, BackAndForwardWaitForTheFirstPageThenFollowTheHistory) {
    auto v = presentAt("/a.html");
    EXPECT_FALSE(v->btnBack->enabled);
    EXPECT_FALSE(v->btnForward->enabled);
    ASSERT_TRUE(showing(*v, "/a.html"));
    EXPECT_TRUE(arrows(*v, false, false));
    script(*v, "document.getElementById('next').click()");
    ASSERT_TRUE(showing(*v, "/b.html"));
    EXPECT_TRUE(arrows(*v, true, false));
    script(*v, "document.getElementById('next').click()");
    ASSERT_TRUE(showing(*v, "/c.html"));
    EXPECT_TRUE(arrows(*v, true, false));

    v->btnBack->trigger(nullptr);
    ASSERT_TRUE(showing(*v, "/b.html"));
    EXPECT_TRUE(arrows(*v, true, true));
    v->btnBack->trigger(nullptr);
    ASSERT_TRUE(showing(*v, "/a.html"));
    EXPECT_TRUE(arrows(*v, false, true));
    v->btnForward->trigger(nullptr);
    ASSERT_TRUE(showing(*v, "/b.html"));
    EXPECT_TRUE(arrows(*v, true, true));
}

TEST_F(PageViewerTest, ANewWindowLinkLoadsInTheSameViewer) {
    auto v = presentAt("/popup.html");
    ASSERT_TRUE(showing(*v, "/popup.html"));
    // The page's widget must lie at its final place before its rectangle is turned into click
    // coordinates; the pumping that follows lets the move take effect.
    host_->placeHostedWidgets();
    pumpFor(0.5);
    // A real click on the link, inside the page's top-left block.
    CGRect page = pageInWindow(*v);
    // With `--window` xdotool takes coordinates relative to that X window, so positions in the
    // window can be used without knowing where it sits on the screen.
    std::string xid =
        std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
    // The loop keeps running while xdotool does, so the window can react to the pointer meanwhile.
    // The 0 is the exit status of a successful run.
    ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", xid, std::to_string(int(page.minX() + 100)),
                               std::to_string(int(page.minY() + 100)), "click", "1"}),
              0);
    ASSERT_TRUE(showing(*v, "/child.html")) << v->browser->URL();
    EXPECT_NE(requests().find("GET /child.html"), std::string::npos);
    // The link asks for a new window, yet there is still one web view, and the enabled back arrow
    // shows that the child joined the same history.
    EXPECT_EQ(webViewsIn(*UIApplication::sharedApplication().keyWindow()), 1);
    EXPECT_TRUE(arrows(*v, true, false));
}

// The same button has two outcomes. The first viewer is the root of a presented stack, so closing
// dismisses that stack; the second lies above the opener in the window's own stack, so closing
// pops it and leaves the opener on top.
TEST_F(PageViewerTest, CloseDismissesAtTheRootAndPopsWhenPushed) {
    auto presented = presentAt("/home.html");
    ASSERT_TRUE(showing(*presented, "/home.html"));
    presented->navigationItem()->rightBarButtonItem()->trigger(nullptr);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(presented->browser->isLoading());

    auto pushed = makeViewer();
    pushed->url = ViewerWorld::origin + "/a.html";
    nav_->pushViewController(pushed, false);
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    ASSERT_TRUE(showing(*pushed, "/a.html"));
    pushed->navigationItem()->rightBarButtonItem()->trigger(nullptr);
    EXPECT_TRUE(pumpUntil([&] { return nav_->viewControllers().size() == 1; }));
    EXPECT_EQ(nav_->topViewController(), opener_.get());
}

TEST_F(PageViewerTest, AuthorizedLinksGoToTheSystemOrCloseTheViewer) {
    // Takes what follows the last colon: an origin ending in ":8080" gives "8080".
    const std::string port = ViewerWorld::origin.substr(ViewerWorld::origin.rfind(':') + 1);
    // A store link closes the viewer; nothing is asked of anyone.
    auto v = presentAt("/home.html");
    v->authorize = true;
    ASSERT_TRUE(showing(*v, "/home.html"));
    // The store link names the test server's own port. Had the viewer tried to fetch it over HTTP,
    // "store-item" could turn up in the request log, where the check below expects nothing.
    script(*v, "location.href = 'itmss://127.0.0.1:" + port + "/store-item'");
    EXPECT_TRUE(closed());
    EXPECT_EQ(requests().find("store-item"), std::string::npos);
    EXPECT_EQ(slurp(ViewerWorld::root + "/recorder.log"), "");

    // Our own link reaches its handler, then the viewer closes.
    v = presentAt("/home.html");
    v->authorize = true;
    ASSERT_TRUE(showing(*v, "/home.html"));
    script(*v, "location.href = 'lumivo://open/item?id=7'");
    // The whole log is compared, so the handler must have received this link once and unchanged.
    // That works because the log was still empty after the store link.
    EXPECT_TRUE(pumpUntil([&] { return slurp(ViewerWorld::root + "/recorder.log") == "lumivo://open/item?id=7\n"; }))
        << slurp(ViewerWorld::root + "/recorder.log");
    EXPECT_TRUE(closed());
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs.back(), "lumivo://open/item?id=7");

    // The companion's link without a handler is allowed: the page goes on to
    // it (and fails), the viewer stays.
    v = presentAt("/home.html");
    v->authorize = true;
    ASSERT_TRUE(showing(*v, "/home.html"));
    bool started = false;
    // Loading may begin and fail between two polls of pumpUntil, so the observer latches the first
    // true value and later false values do not clear it.
    v->browser->addObserver("loading", [&](const Value&, const Value& n) { started = started || n.asBool(); });
    // Taken before the link is followed: an unchanged count afterwards shows that the link was not
    // recorded as opened by the application.
    std::size_t opened = UIApplication::sharedApplication().openedURLs.size();
    script(*v, "location.href = '" + PageViewerSettings::shared().companionURLScheme + "://cast'");
    EXPECT_TRUE(pumpUntil([&] { return started; }));
    pumpUntil([&] { return !v->browser->isLoading(); });
    EXPECT_EQ(nav_->presentedViewController(), v->navigationController());
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs.size(), opened);

    // Without `authorize` a store link is only a page that fails to load.
    v->authorize = false;
    script(*v, "location.href = 'itmss://127.0.0.1:" + port + "/store-item'");
    pumpFor(0.5);
    EXPECT_EQ(nav_->presentedViewController(), v->navigationController());
}

TEST_F(PageViewerTest, MarkupWithItsBaseURLAndARefusedConnection) {
    auto v = makeViewer();
    // The trailing slash makes this the folder that relative links start from: "pixel.png" in the
    // markup becomes `origin` + "/pixel.png", the request awaited below.
    v->url = ViewerWorld::origin + "/";
    v->html = "<html><head><title>Markup</title></head><body><img src=\"pixel.png\"></body></html>";
    present(v);
    EXPECT_NE(v->navigationItem()->title, "Loading");
    ASSERT_TRUE(pumpUntil([&] { return v->navigationItem()->title == "Markup"; })) << v->navigationItem()->title;
    EXPECT_TRUE(pumpUntil([&] { return requests().find("GET /pixel.png") != std::string::npos; })) << requests();
    EXPECT_TRUE(closed() == false);

    nav_->dismissViewControllerAnimated(false);
    auto refused = makeViewer();
    refused->url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    present(refused);
    // Gives the load time to start. Without it the next wait could end at once on a browser that
    // has not begun loading.
    pumpFor(0.2);
    ASSERT_TRUE(pumpUntil([&] { return !refused->browser->isLoading(); }, 30));
    pumpFor(0.3);
    // No page ever finished, so there is no new title for the bar and no history for the arrows.
    EXPECT_EQ(refused->navigationItem()->title, "Loading");
    EXPECT_FALSE(refused->btnBack->enabled);
    EXPECT_FALSE(refused->btnForward->enabled);
}

// The language is stored before showHelp runs, and the address of the presented viewer tells which
// page was chosen. Closing the viewer at the end of each round frees `nav_` to present the next
// one.
TEST_F(PageViewerTest, ShowHelpPresentsTheHelpPageOfTheFirstLanguage) {
    const std::pair<const char*, const char*> cases[] = {{"zh-Hans", "/help-zh.html"}, {"en", "/help-en.html"}};
    for (const auto& [language, path] : cases) {
        SCOPED_TRACE(language);
        UserDefaults::standard().setObject(Value(Array{Value(std::string(language))}), "AppleLanguages");
        opener_->showHelp();
        // dynamic_cast turns a null pointer into null, so the assertion also catches the case
        // where nothing was presented.
        auto* stack = dynamic_cast<LVNavigationController*>(nav_->presentedViewController());
        ASSERT_TRUE(stack);
        ASSERT_EQ(stack->viewControllers().size(), 1u);
        auto* viewer = dynamic_cast<WebViewController*>(stack->topViewController());
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->url, ViewerWorld::origin + path);
        EXPECT_FALSE(viewer->authorize);
        ASSERT_TRUE(showing(*viewer, path));
        viewer->onClose(nullptr);
        EXPECT_TRUE(closed());
    }
}

TEST_F(PageViewerTest, APictureOfTheViewerOnThePhone) {
    auto v = presentAt("/shot.html");
    ASSERT_TRUE(showing(*v, "/shot.html"));
    ASSERT_TRUE(pumpUntil([&] { return v->navigationItem()->title == "Lumivo"; }));
    host_->placeHostedWidgets();
    pumpFor(0.5);
    bool done = false;
    // The picture passed to the callback is dropped; the test waits for the snapshot to complete
    // before it renders the window.
    v->browser->takeSnapshot([&](const UIImage&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 20));
    UIWindow& w = *UIApplication::sharedApplication().keyWindow();
    w.layoutIfNeeded();
    // At scale 1 a point is one pixel, so frames in window coordinates can be used directly to
    // address pixels below.
    UIImage render = UIViewRenderer::imageOfView(w, 1);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/shell";
    fs::create_directories(dir);
    auto png = UIImagePNGRepresentation(render);
    ASSERT_TRUE(png);
    writeFile(dir + "/page-viewer.png", std::string(png->begin(), png->end()));
    // The page's yellow below the bar; the bar itself is not the page.
    const Bitmap* b = render.CGImage();
    // The block's colour #ffcc00 is (255, 204, 0); the limits leave some room for differences in
    // drawing.
    RGBA inside = b->pixel(195, 600);
    EXPECT_GT(inside.r, 230);
    EXPECT_GT(inside.g, 180);
    EXPECT_LT(inside.b, 40);
    UIView* close = v->navigationItem()->rightBarButtonItem()->view();
    ASSERT_TRUE(close);
    CGRect c = close->frameInWindow();
    EXPECT_GT(c.width(), 0);
    // The browser fills the viewer, but its page starts below the bar, which
    // covers none of it.
    EXPECT_EQ(v->browser->frame(), v->view().bounds());
    CGRect page = pageInWindow(*v);
    CGRect bar = v->navigationController()->navigationBar().frameInWindow();
    // The half point of slack absorbs rounding between the widget's position and the bar's frame.
    EXPECT_GE(page.minY(), bar.maxY() - 0.5);
    EXPECT_LT(c.maxY(), page.minY() + 0.5);
    // Two pixels below the page's upper edge and halfway across: the block has to begin right
    // there, which it would not if the bar hid the start of the page.
    RGBA top = b->pixel(int(page.minX() + page.width() / 2), int(page.minY()) + 2);
    EXPECT_GT(top.r, 230);
    EXPECT_LT(top.b, 40);
}

} // namespace
} // namespace lv::test
