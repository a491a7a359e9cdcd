// Real WebKitGTK pages in the window host under Xvfb, served by python3's
// http.server on loopback: user scripts in frames posting to a handler,
// script results as our values, a rule list that keeps an image from ever
// being asked for, new windows, window.close(), alert and confirm panels,
// observed title and URL, the error codes of a refused connection and of an
// unknown scheme, a pull at the page's top, long presses reaching the
// page's ancestors, and the page in a picture of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/platform/web/WebTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/web/WKContentRuleListStore.h"
#include "platform/web/WKWebView.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// Runs real WebKitGTK pages in the GTK window host and checks what delegates, script handlers,
// observers and pixels say about them. Small recorder types store each callback as it comes. The
// fixture hands one navigation recorder and one UI recorder to the pages it makes, and the tests
// read them after pumping the main loop until the awaited callback has arrived. One loopback
// server and one temporary folder serve the whole suite, while the window, the blue container and
// the pages are made anew for each test. Most tests first load() a page and then look at titles,
// messages, panels or colours.
struct Navigation : WKNavigationDelegate {
    // Only grows: load() compares it with the count it saw before asking, so one test can load
    // several pages in turn.
    int finished = 0;
    // Failures before and after the page's first content go into the same list, so a test tells
    // them apart by order of arrival.
    std::vector<Error> failures;
    void didFinishNavigation(WKWebView&) override { ++finished; }
    void didFailProvisionalNavigation(WKWebView&, const Error& e) override { failures.push_back(e); }
    void didFailNavigation(WKWebView&, const Error& e) override { failures.push_back(e); }
};

// Answers the page's requests for new windows and panels and notes them in order. Pages it creates
// report to this same object, so the opening and the closing of a child end up in one place.
struct Pages : WKUIDelegate {
    // Owns the new pages, which keeps them alive after the callback returns and lets a test
    // compare them with what closed.
    std::vector<std::shared_ptr<WKWebView>> opened;
    std::vector<std::string> openedURLs;
    // Plain pointers used for identity only; the pages themselves are owned by the list of opened
    // ones.
    std::vector<WKWebView*> closed;
    std::vector<std::string> panels;
    // Read when the confirm panel comes up, so a test can change it between two loads.
    bool confirmAnswer = true;
    std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView&, std::shared_ptr<WKWebViewConfiguration> c,
                                                              const WKNavigationAction& a,
                                                              const WKWindowFeatures&) override {
        // A link with target="_blank" has no frame to go to, and that is what brings the request
        // to this method.
        EXPECT_FALSE(a.targetFrame.has_value());
        openedURLs.push_back(a.request.url);
        // Made from the configuration handed in, which is how the child comes to share its
        // opener's content controller. It has an empty frame and is put in no window, yet its
        // script still runs.
        auto page = UIView::make<WKWebView>(CGRect{}, c);
        page->UIDelegate = this;
        opened.push_back(page);
        return page;
    }
    void webViewDidClose(WKWebView& v) override { closed.push_back(&v); }
    void runJavaScriptAlertPanelWithMessage(WKWebView&, const std::string& m, const WKFrameInfo&,
                                            std::function<void()> done) override {
        panels.push_back("alert " + m);
        // Answered later, as an alert a person dismisses.
        RunLoop::main().schedule(seconds(0.05), done);
    }
    void runJavaScriptConfirmPanelWithMessage(WKWebView&, const std::string& m, const WKFrameInfo&,
                                              std::function<void(bool)> done) override {
        panels.push_back("confirm " + m);
        // Answered inside the call, unlike the alert, so the test covers both an immediate and a
        // late answer.
        done(confirmAnswer);
    }
};

struct Messages : WKScriptMessageHandler {
    std::vector<Value> bodies;
    void userContentController(WKUserContentController&, const WKScriptMessage& m) override {
        EXPECT_EQ(m.name, "probe");
        bodies.push_back(m.body);
    }
};

// Fixture in two layers: the static members last for the suite, the others for one test. A test
// calls page() for a view in the window, load() to fill it and evaluate() to ask it something; all
// the waiting is done by pumping the main loop.
class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/lumivo-web-XXXXXX";
        home_ = mkdtemp(tmpl);
        // Set before a test asks for anything under the sandbox, so that what is written there is
        // deleted with the temporary folder at the end.
        Sandbox::setRoot(home_ + "/sandbox");
        fs::create_directories(home_ + "/site");
        writePages(home_ + "/site");
        std::string error;
        ASSERT_TRUE(server_.start(home_ + "/site", home_ + "/requests.log", error)) << error;
        origin_ = server_.origin();
    }
    static void TearDownTestSuite() {
        // The server reads its pages from the folder and logs into it, so it stops before the
        // folder is removed.
        server_.stop();
        fs::remove_all(home_);
    }
    static void writePages(const fs::path& d) {
        // Two documents in one load: the outer page and its iframe each run the user script, which
        // gives two messages.
        writeFile(d / "frame.html", "<html><body><p>top</p><iframe src=\"inner.html\"></iframe></body></html>");
        writeFile(d / "inner.html", "<html><body><p>inner</p></body></html>");
        writeFile(d / "titled.html", "<html><head><title>First Title</title></head><body>t</body></html>");
        writeFile(d / "images.html", "<html><body><img src=\"blocked.png\"><img src=\"allowed.png\"></body></html>");
        // The content need not be a picture, because the rule list test looks only at which paths
        // the server was asked for.
        writeFile(d / "blocked.png", "not really");
        writeFile(d / "allowed.png", "not really");
        // With no margin the link covers page points (0, 0) to (300, 200). A click at window point
        // (100, 180) falls on page point (100, 80), well inside it.
        writeFile(d / "popup.html",
                  "<html><body style=\"margin:0\"><a id=\"a\" href=\"child.html\" target=\"_blank\" "
                  "style=\"display:block;width:300px;height:200px;background:#0a0\">open</a></body></html>");
        writeFile(d / "child.html", "<html><body>child<script>setTimeout(function(){window.close();}, 200);</script></body></html>");
        // alert and confirm hold up the page's script until they are answered, so the title is set
        // last and carries the confirm's answer.
        writeFile(d / "dialogs.html",
                  "<html><body><script>alert('hello'); var r = confirm('sure?'); document.title = 'confirmed ' + r;"
                  "</script></body></html>");
        // Pure red for the colour checks, and 2000 pixels tall in a view of 500 so that it can be
        // scrolled.
        writeFile(d / "red.html", "<html><body style=\"margin:0;background:#ff0000;height:2000px\"></body></html>");
    }

    void SetUp() override {
        ASSERT_TRUE(WKWebView::hasDisplay());
        // Comes before the host is built; the container, the clicks and the screen picture all
        // count on a window of 390 x 844.
        ScreenModel::apply(DeviceProfile::phone());
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        UIWindow& w = *UIApplication::sharedApplication().keyWindow();
        container_ = UIView::make<UIView>(CGRect{{0, 0}, {390, 844}});
        // Blue tells the surroundings from the red page in the pixel test.
        container_->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 1, 1));
        w.addSubview(container_);
        host_->open();
        // Clicks and XGetImage need a window that is really on screen, so setup ends only once GTK
        // has mapped it.
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
    }
    // Pages go first, then the container and the host that showed them. The last dispatch runs
    // work that the teardown left queued on the main loop, so that it does not run inside the next
    // test.
    void TearDown() override {
        views_.clear();
        container_.reset();
        host_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
    }

    // A page in the window at (0, 100), 390 x 500.
    std::shared_ptr<WKWebView> page(std::shared_ptr<WKWebViewConfiguration> c = nullptr) {
        auto v = UIView::make<WKWebView>(CGRect{{0, 100}, {390, 500}}, std::move(c));
        // Both delegates are members of the fixture, so the views must be gone before the fixture
        // is; TearDown clears them.
        v->navigationDelegate = &navigation_;
        v->UIDelegate = &pages_;
        container_->addSubview(v);
        host_->setNeedsRedraw();
        views_.push_back(v);
        return v;
    }
    // Gives true once one more navigation has finished than before the request. A failed load does
    // not raise that count, so it pumps until the limit and gives false.
    bool load(WKWebView& v, const std::string& path) {
        int before = navigation_.finished;
        v.loadRequest(URLRequest(origin_ + path, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30));
        return pumpUntil([&] { return navigation_.finished > before; }, 30);
    }
    // Turns the callback of evaluateJavaScript into a return value by pumping until it has been
    // called. A null error pointer means the caller does not care about the error.
    Value evaluate(WKWebView& v, const std::string& script, std::optional<Error>* error = nullptr) {
        bool done = false;
        Value result;
        v.evaluateJavaScript(script, [&](const Value& r, const std::optional<Error>& e) {
            result = r;
            // Also written on success, as an empty optional, so one variable can be passed to call
            // after call without keeping an old error.
            if (error) *error = e;
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        return result;
    }
    // The main loop goes on while the tool runs, since the window that receives the click belongs
    // to this same process.
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runWhilePumping(args);
    }
    // The X window number in decimal, as xdotool's --window takes it; the mouse positions then
    // count from the window's corner.
    std::string xid() {
        return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
    }

    static std::string home_;
    static std::string origin_;
    static LoopbackOrigin server_;
    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<UIView> container_;
    std::vector<std::shared_ptr<WKWebView>> views_;
    Navigation navigation_;
    Pages pages_;
};

std::string WebViewTest::home_;
std::string WebViewTest::origin_;
LoopbackOrigin WebViewTest::server_;

TEST_F(WebViewTest, UserScriptsInEveryFramePostToTheirHandler) {
    auto configuration = std::make_shared<WKWebViewConfiguration>();
    auto messages = std::make_shared<Messages>();
    // The first handler keeps the name: a second one under "probe" is refused, and the messages
    // below still reach the first.
    ASSERT_TRUE(configuration->userContentController->addScriptMessageHandler(messages, "probe"));
    EXPECT_FALSE(configuration->userContentController->addScriptMessageHandler(std::make_shared<Messages>(), "probe"));
    // The closing false means not only the main frame, so the script also runs inside the iframe.
    configuration->userContentController->addUserScript(
        {"window.webkit.messageHandlers.probe.postMessage({path: location.pathname, top: window === window.top});",
         WKUserScriptInjectionTime::AtDocumentEnd, false});
    auto v = page(configuration);
    ASSERT_TRUE(load(*v, "/frame.html"));
    // Script messages travel apart from the navigation callbacks, so they are awaited on their
    // own. Their order is not fixed, hence the set below.
    ASSERT_TRUE(pumpUntil([&] { return messages->bodies.size() >= 2; }));
    std::set<std::string> seen;
    for (const Value& b : messages->bodies) {
        const Dictionary& d = b.asDictionary();
        seen.insert(d.stringForKey("path") + (d.boolForKey("top") ? " top" : " frame"));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"/frame.html top", "/inner.html frame"}));
}

TEST_F(WebViewTest, ScriptsAnswerDictionariesNumbersAndErrors) {
    auto v = page();
    ASSERT_TRUE(load(*v, "/titled.html"));
    std::optional<Error> error;
    // The parentheses make the braces an object literal; without them JavaScript would read a
    // block.
    Value dict = evaluate(*v, "({name: 'lumivo', count: 3, nested: {ok: true}})", &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(dict.isDictionary());
    EXPECT_EQ(dict.asDictionary().stringForKey("name"), "lumivo");
    EXPECT_EQ(dict.asDictionary().integerForKey("count"), 3);
    Value number = evaluate(*v, "6 * 7", &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(number.asInteger(), 42);
    EXPECT_DOUBLE_EQ(evaluate(*v, "1.5").asDouble(), 1.5);
    evaluate(*v, "throw new Error('boom')", &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, WKErrorDomain);
    EXPECT_EQ(error->code, WKErrorCode::JavaScriptExceptionOccurred);
    // undefined comes back as null with no error, which keeps it apart from the exception just
    // before.
    EXPECT_TRUE(evaluate(*v, "undefined", &error).isNull());
    EXPECT_FALSE(error);
}

TEST_F(WebViewTest, ARuleListKeepsTheImageFromTheOrigin) {
    std::shared_ptr<WKContentRuleList> list;
    std::optional<Error> error;
    bool done = false;
    WKContentRuleListStore::defaultStore().compileContentRuleListForIdentifier(
        "testRules", R"([{"trigger":{"url-filter":"blocked\\.png"},"action":{"type":"block"}}])",
        [&](std::shared_ptr<WKContentRuleList> l, std::optional<Error> e) {
            list = l;
            error = e;
            done = true;
        });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 30));
    ASSERT_TRUE(list) << (error ? error->description : "");
    EXPECT_TRUE(fs::exists(WKContentRuleListStore::defaultStore().folder()));

    // A bad list is refused with an error.
    done = false;
    WKContentRuleListStore::defaultStore().compileContentRuleListForIdentifier(
        "bad", "[{\"trigger\":{}}]", [&](std::shared_ptr<WKContentRuleList> l, std::optional<Error> e) {
            EXPECT_FALSE(l);
            EXPECT_TRUE(e);
            done = true;
        });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 30));

    auto configuration = std::make_shared<WKWebViewConfiguration>();
    configuration->userContentController->addContentRuleList(list);
    auto v = page(configuration);
    ASSERT_TRUE(load(*v, "/images.html"));
    // The result is not checked here, since the expectations below print the log if the entry
    // never came. The allowed image stands second in the page, so its request shows that the page
    // had got to its images.
    pumpUntil([&] { return slurp(home_ + "/requests.log").find("/allowed.png") != std::string::npos; });
    std::string log = slurp(home_ + "/requests.log");
    EXPECT_NE(log.find("GET /allowed.png"), std::string::npos) << log;
    // Judged by the server's log and not by the page: an image fetched and then hidden would still
    // fail here.
    EXPECT_EQ(log.find("/blocked.png"), std::string::npos) << log;
}

TEST_F(WebViewTest, ANewWindowLinkAsksTheUIDelegateAndWindowCloseIsTold) {
    auto v = page();
    ASSERT_TRUE(load(*v, "/popup.html"));
    // The click goes to the screen, so the page's widget has to stand at the view's frame and be
    // shown before it.
    host_->placeHostedWidgets();
    pumpFor(0.5);
    // A real click on the link (the page starts at y = 100 in the window).
    ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", xid(), "100", "180", "click", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return !pages_.opened.empty(); }, 20));
    EXPECT_EQ(pages_.openedURLs.at(0), origin_ + "/child.html");
    // The new page shares the opener's configuration.
    EXPECT_EQ(pages_.opened[0]->configuration()->userContentController, v->configuration()->userContentController);
    // The child closes itself.
    ASSERT_TRUE(pumpUntil([&] { return !pages_.closed.empty(); }, 20));
    EXPECT_EQ(pages_.closed[0], pages_.opened[0].get());
}

TEST_F(WebViewTest, AlertAndConfirmGoThroughTheUIDelegate) {
    auto v = page();
    ASSERT_TRUE(load(*v, "/dialogs.html"));
    // The title is told apart from the end of the load, so it is pumped for. After the second load
    // the old "confirmed true" cannot satisfy the wait for "confirmed false".
    ASSERT_TRUE(pumpUntil([&] { return v->title() == "confirmed true"; })) << v->title();
    // Compared before the second load, because the list is not cleared and would then hold four
    // entries.
    EXPECT_EQ(pages_.panels, (std::vector<std::string>{"alert hello", "confirm sure?"}));
    pages_.confirmAnswer = false;
    ASSERT_TRUE(load(*v, "/dialogs.html"));
    ASSERT_TRUE(pumpUntil([&] { return v->title() == "confirmed false"; })) << v->title();
}

TEST_F(WebViewTest, TitleAndURLChangesAreObservedOnceEach) {
    auto v = page();
    std::vector<std::pair<Value, Value>> titles, urls;
    // Observers are added before the load so that the very first change is seen too.
    v->addObserver("title", [&](const Value& o, const Value& n) { titles.push_back({o, n}); });
    v->addObserver("URL", [&](const Value& o, const Value& n) { urls.push_back({o, n}); });
    std::vector<bool> loading;
    v->addObserver("loading", [&](const Value&, const Value& n) { loading.push_back(n.asBool()); });
    ASSERT_TRUE(load(*v, "/titled.html"));
    // Gives a repeated notification time to arrive; without it the counts of one below would prove
    // little.
    pumpFor(0.3);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].first.asString(), "");
    EXPECT_EQ(titles[0].second.asString(), "First Title");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_TRUE(urls[0].first.isNull());
    EXPECT_EQ(urls[0].second.asString(), origin_ + "/titled.html");
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(v->URL(), origin_ + "/titled.html");
    ASSERT_TRUE(load(*v, "/red.html"));
    // Two loads make two history entries with the page on the second: there is a way back and none
    // forward.
    EXPECT_TRUE(v->canGoBack());
    EXPECT_FALSE(v->canGoForward());
}

TEST_F(WebViewTest, ARefusedConnectionAndAnUnknownSchemeGiveTheirCodes) {
    auto v = page();
    v->loadRequest(URLRequest("http://127.0.0.1:" + std::to_string(closedPort()) + "/"));
    ASSERT_TRUE(pumpUntil([&] { return navigation_.failures.size() == 1; }, 30));
    // Foundation's number for a host that cannot be connected to; the one below stands for a URL
    // that is not supported.
    EXPECT_EQ(navigation_.failures[0].code, -1004) << navigation_.failures[0].description;
    v->loadRequest(URLRequest("lumivo-nowhere://page"));
    ASSERT_TRUE(pumpUntil([&] { return navigation_.failures.size() == 2; }, 30));
    EXPECT_EQ(navigation_.failures[1].code, -1002) << navigation_.failures[1].description;
    EXPECT_EQ(navigation_.finished, 0);
}

TEST_F(WebViewTest, APullAtThePageTopFiresTheRefreshControlAndLongPressesReachAncestors) {
    auto v = page();
    ASSERT_TRUE(load(*v, "/red.html"));
    auto refresh = std::make_shared<UIControl>();
    int pulls = 0;
    refresh->addTarget(this, [&](UIControl*, UIEvent*) { ++pulls; }, UIControlEventValueChanged);
    v->scrollView().setRefreshControl(refresh);
    pumpFor(0.3);
    UIEventDriver driver(*UIApplication::sharedApplication().keyWindow());
    // The page covers y 100 to 600 of the window, so this is a pull of 250 points that begins and
    // ends on it.
    driver.drag({195, 150}, {195, 400});
    EXPECT_EQ(pulls, 1);
    // Scrolled down, the same pull only scrolls.
    evaluate(*v, "window.scrollTo(0, 500); 0");
    driver.drag({195, 150}, {195, 160});  // a touch start asks where the page is
    // The page's answer about its scroll position comes later, so it gets time to arrive before
    // the long pull.
    pumpFor(0.3);
    driver.drag({195, 150}, {195, 400});
    EXPECT_EQ(pulls, 1);

    int presses = 0;
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        // The handler is called for other states of the same press too; counting only the
        // beginning gives one per press.
        if (g.state() == UIGestureRecognizerState::Began) ++presses;
    });
    container_->addGestureRecognizer(press);
    host_->placeHostedWidgets();
    // Mouse button 3 on the page has to arrive as a long press. The recognizer sits on the
    // container, so the press must travel up from the web view.
    ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", xid(), "195", "300", "click", "3"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));
}

TEST_F(WebViewTest, ThePageAppearsInARenderAtItsFrame) {
    auto v = page();
    ASSERT_TRUE(load(*v, "/red.html"));
    host_->placeHostedWidgets();
    pumpFor(0.5);
    bool done = false;
    v->takeSnapshot([&](const UIImage&) { done = true; });
    // The tree is drawn only after the snapshot has arrived. The image passed to the callback is
    // not used; the one the view keeps is checked instead.
    ASSERT_TRUE(pumpUntil([&] { return done; }, 20));
    ASSERT_TRUE(v->lastSnapshot());
    UIWindow& w = *UIApplication::sharedApplication().keyWindow();
    // At scale 1 one pixel is one point, so the positions below are window coordinates.
    UIImage render = UIViewRenderer::imageOfView(w, 1);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/web";
    fs::create_directories(dir);
    auto png = UIImagePNGRepresentation(render);
    ASSERT_TRUE(png);
    writeFile(dir + "/page-in-window.png", std::string(png->begin(), png->end()));
    const Bitmap* b = render.CGImage();
    // The page spans y 100 to 600: 350 lies on it, 50 above it and 700 below it.
    RGBA inside = b->pixel(195, 350), outside = b->pixel(195, 50), below = b->pixel(195, 700);
    EXPECT_GT(inside.r, 230);
    EXPECT_LT(inside.g, 30);
    EXPECT_LT(inside.b, 30);
    EXPECT_GT(outside.b, 230);  // the container's blue around the page
    EXPECT_GT(below.b, 230);

    // On screen the page is the WebKit widget itself, seen through the
    // drawing at the view's frame, with a drawn view above it.
    auto badge = UIView::make<UIView>(CGRect{{20, 300}, {40, 40}});
    badge->setBackgroundColor(UIColor::colorWithRGBA(0, 1, 0, 1));
    container_->addSubview(badge);
    host_->setNeedsRedraw();
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // Declared outside the loop because the expectations after it judge the last sample. The name
    // page hides the fixture's method from here on.
    RGBA page{}, drawn{}, around{};
    // The compositor shows the new frame when it gets to it: look again for
    // a while (a loaded machine can take more than one frame's time).
    for (int attempt = 0; attempt < 40; ++attempt) {
        pumpFor(0.25);
        // Reads the window's pixels back from the X server, so it shows what is on screen and not
        // what our renderer would draw.
        XImage* shot = XGetImage(display,
                                 gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))), 0,
                                 0, 390, 844, AllPlanes, ZPixmap);
        ASSERT_TRUE(shot);
        auto rgb = [&](int x, int y) {
            unsigned long p = XGetPixel(shot, x, y);
            // Takes the pixel as 0xRRGGBB: 0xff0000 gives red 255, green 0 and blue 0.
            return RGBA{std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t(p & 0xff), 255};
        };
        page = rgb(195, 350);
        drawn = rgb(40, 320);
        around = rgb(195, 50);
        XDestroyImage(shot);
        // Ends early once all three colours are right. Otherwise the loop runs 40 times 0.25 s,
        // about ten seconds, and the expectations below name the colour that is off.
        if (page.r > 230 && page.b < 30 && drawn.g > 230 && drawn.r < 30 && around.b > 230) break;
    }
    EXPECT_GT(page.r, 230);
    EXPECT_LT(page.b, 30);
    EXPECT_GT(drawn.g, 230);
    EXPECT_LT(drawn.r, 30);
    EXPECT_GT(around.b, 230);
}

} // namespace
} // namespace lv::test
