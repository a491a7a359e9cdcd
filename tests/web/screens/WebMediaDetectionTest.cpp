// Detected web media with real WebKitGTK pages in the window host under
// Xvfb: the page script reports playing elements (autoplay, in a frame,
// added by script), the screen types them by address or by a HEAD request,
// retrieves HLS playlists and offers their variants, answers "CanPlay",
// ignores malformed posts, and takes photos from a long press (real X input
// by xdotool) and from an address copied with xclip. A python3 origin sets
// type, disposition and status per path and logs every request with its
// headers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/web/screens/BrowserSceneSupport.h"
#include "tests/web/screens/RuleOriginSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// Set up once for the whole test program: one temporary directory holds the sandbox, the served
// site and the request log, and one origin serves the site to every test. Pages, rules and logged
// requests therefore outlive a single test, so tests that count requests use addresses of their
// own.
class DetectionWorld : public ::testing::Environment {
public:
    // Static so that the fixture's static helpers can reach them. They are empty until SetUp has
    // run, so nothing may read them during static initialisation.
    static inline std::string root, origin, port;

    void SetUp() override {
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-detect-XXXXXX";
        // mkdtemp replaces the six X's in place, which is why it is given the string's own
        // writable buffer.
        root = mkdtemp(tmpl.data());
        // Comes before any test touches user defaults or temporary files, so that these land under
        // the test root.
        Sandbox::setRoot(root + "/sandbox");
        fs::create_directories(root + "/site");
        makeMedia(root + "/site");
        std::string error;
        // The site is complete before the server starts, and the address and port are read only
        // after a successful start.
        ASSERT_TRUE(server_.start(root + "/site", root + "/requests.log", error)) << error;
        origin = server_.origin();
        port = server_.port();
    }
    void TearDown() override {
        // The server is stopped before its site and log are deleted. The error_code overload keeps
        // a failed removal from throwing out of the teardown.
        server_.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    // Runs through a shell, hence the single quotes that callers put around paths. A non-zero exit
    // status fails the set-up and prints the arguments.
    static void ffmpeg(const std::string& args) {
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y " + args).c_str()), 0) << args;
    }
    // Generates the media instead of keeping binaries with the tests. The clip and the song both
    // last 4 seconds, and the clip's length is what the duration check compares with.
    static void makeMedia(const fs::path& d) {
        // faststart moves the index to the front of the file, so a player knows the duration
        // before it has read all of it.
        ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 4 -c:v libx264 -pix_fmt yuv420p -movflags +faststart '" +
               (d / "clip.mp4").string() + "'");
        ffmpeg("-f lavfi -i sine=frequency=440:duration=4 -c:a libmp3lame -b:a 64k '" + (d / "song.mp3").string() + "'");
        ffmpeg("-f lavfi -i color=c=red:size=32x24 -frames:v 1 '" + (d / "photo.jpg").string() + "'");
        ffmpeg("-f lavfi -i color=c=blue:size=40x30 -frames:v 1 '" + (d / "other.png").string() + "'");
        fs::create_directories(d / "Img");
        fs::create_directories(d / "a");
        fs::create_directories(d / "b");
        // Upper-case letters in both directory and name let the long-press test notice an address
        // whose case was changed on the way.
        fs::copy_file(d / "photo.jpg", d / "Img" / "Photo.JPG");
        // Two different pictures share the file name image.jpg, so that saving both into one
        // directory forces a name conflict. Their bytes differ, which shows whether one has
        // overwritten the other.
        fs::copy_file(d / "photo.jpg", d / "a" / "image.jpg");
        fs::copy_file(d / "other.png", d / "b" / "image.jpg");
        // A PNG header of 20000 x 20000 pixels.
        std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x02\0\0\0", 29);
        // The explicit length of 29 in the string above is needed because the header contains zero
        // bytes: 8 of signature, 4 of length, 4 of chunk name and 13 of header data. The file
        // claims 400 million pixels but carries no image data.
        writeFile(d / "huge.png", huge);
    }
    RuleOrigin server_;
};

// Registration happens during static initialisation, before main runs the tests. GoogleTest owns
// the object and deletes it; the variable exists only to make the call happen.
const auto* const world = ::testing::AddGlobalTestEnvironment(new DetectionWorld);

// A bare root controller, so that the browser is pushed on top of something, as in the navigation
// stack.
struct Opener : UIViewController {};

// The zero margin makes CSS coordinates start at the web view's corner, which longPress relies on.
// The title matters too, because item titles are built from it.
std::string titled(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body style=\"margin:0\">" + body + "</body></html>";
}

// Each test gets a fresh window, navigation stack and media manager around the shared origin. A
// test normally calls open() first, since itemFor, detected, script and longPress all go through
// browser_.
class WebMediaDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WKWebView::hasDisplay());
        prepareBrowserScene();
        // The log is shared with the recording parts, which also receive the address of cp_ so
        // that tests can change the renderers later. The parts must be in place before the shared
        // manager is first started.
        log_ = std::make_shared<std::vector<std::string>>();
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        // The rules file lives in the shared site, so it is emptied here to keep one test's types
        // and statuses out of the next.
        writeFile(site() / "rules.json", "{}");
        // Fired haptics are recorded globally; clearing them makes the count start at zero for
        // each test.
        UIImpactFeedbackGenerator::clearFiredImpacts();
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        opener_ = std::make_shared<Opener>();
        nav_ = LVNavigationController::sceneWithRoot(opener_);
        UIWindow& w = *UIApplication::sharedApplication().keyWindow();
        w.setRootViewController(nav_);
        w.makeKeyAndVisible();
        host_->open();
        // Xlib surface ids and pointer positions mean something only once the window is mapped, so
        // tests must not begin earlier.
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
    }
    void TearDown() override {
        // The screen goes first, then the controllers beneath it, then the window that hosted
        // them. The loop is pumped briefly after the scenes are disconnected, so that work already
        // queued runs while the shared control view and media manager still exist.
        browser_.reset();
        nav_.reset();
        opener_.reset();
        host_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        pumpFor(0.1);
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
    }

    static fs::path site() { return fs::path(DetectionWorld::root) / "site"; }
    static std::string at(const std::string& path) { return DetectionWorld::origin + path; }

    // The browser pushed with `page` (written under `path`) open.
    LVWebMediaViewController& open(const std::string& path, const std::string& page) {
        // The leading slash is dropped because joining a filesystem path with an absolute one
        // would discard the site directory: "/video.html" becomes "video.html" under site.
        writeFile(site() / path.substr(1), page);
        // The start address is passed through user defaults, so it has to be stored before the
        // controller is created and loads its view.
        UserDefaults::standard().setObject(Value(at(path)), SettingsKey::LastWebUrl);
        browser_ = std::dynamic_pointer_cast<LVWebMediaViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
        nav_->pushViewController(browser_, false);
        UIApplication::sharedApplication().keyWindow()->layoutIfNeeded();
        host_->setNeedsRedraw();
        // Waits for the address as well as the end of loading, since a browser that has not
        // started yet is not loading either. EXPECT is used because ASSERT cannot appear in a
        // function that returns a value.
        EXPECT_TRUE(pumpUntil(
            [&] { return browser_->webBrowser && browser_->webBrowser->URL() == at(path) && !browser_->webBrowser->isLoading(); },
            30));
        // Puts the native web widget at its laid-out place, so that real pointer input meets the
        // page where longPress computes it.
        host_->placeHostedWidgets();
        return *browser_;
    }
    void rules(const std::string& json) { writeFile(site() / "rules.json", json); }

    static std::vector<Dictionary> requestsFor(const std::string& path) {
        return RuleOrigin::requestsFor(DetectionWorld::root + "/requests.log", path);
    }
    // Looks an item up by its current media_url and returns null if there is none. Choosing an HLS
    // variant replaces that address, so an item must be fetched before the choice to be followed
    // across it.
    WebMediaItemRef itemFor(const std::string& url) const {
        for (const auto& i : browser_->mediaItems)
            if (i->stringForKey("media_url") == url) return i;
        return nullptr;
    }
    // Detection is asynchronous, through the page script and sometimes a request as well, so the
    // loop is pumped until the item appears or the time runs out.
    bool detected(const std::string& url, double seconds = 20) {
        return pumpUntil([&] { return itemFor(url) != nullptr; }, seconds);
    }
    // Turns the asynchronous evaluation into a blocking call by pumping the loop until the
    // callback arrives. Script errors are dropped, so a failing script yields an empty Value.
    // Callers end action scripts with "1" so that the result is a plain number instead of, say,
    // the promise that play() returns.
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
    // xdotool addresses windows by X id, so this works only with GDK's X11 backend.
    std::string xid() const {
        return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
    }
    // Holds the pointer down for a second at a point of the page (CSS pixels).
    void longPress(double x, double y) {
        // The pointer position is the sum of three offsets: the web view's frame in the window,
        // the widget's place inside that frame, and the CSS point. This holds while the page is
        // neither scrolled nor zoomed.
        CGRect f = browser_->webBrowser->frameInWindow(), part = browser_->webBrowser->hostedWidgetRect();
        // The loop keeps running while xdotool does, because the window has to handle the X events
        // it sends. With --sync the button goes down only after the pointer has arrived.
        ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", xid(),
                                   std::to_string(int(f.minX() + part.minX() + x)),
                                   std::to_string(int(f.minY() + part.minY() + y)), "mousedown", "1"}),
                  0);
        // The button stays down while the loop runs, so the press is timed by the real event
        // handling and not by a simulated gesture.
        pumpFor(1.2);
        ASSERT_EQ(runWhilePumping({"xdotool", "mouseup", "1"}), 0);
    }
    static std::size_t haptics() { return UIImpactFeedbackGenerator::firedImpacts().size(); }

    managertest::Log log_;
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<LVNavigationController> nav_;
    std::shared_ptr<LVWebMediaViewController> browser_;
};

TEST_F(WebMediaDetectionTest, AnAutoplayingVideoIsTypedByItsAddressAndListedOnce) {
    // The query string checks that type and name come from the path alone: "clip.mp4?sig=1" must
    // give the name clip.mp4 and the type MP4, while media_url keeps the query.
    auto& b = open("/video.html", titled("Video", "<video src=\"clip.mp4?sig=1\" poster=\"/photo.jpg\" autoplay muted "
                                                  "playsinline width=160 height=120></video>"));
    const std::string url = at("/clip.mp4?sig=1");
    ASSERT_TRUE(detected(url));
    WebMediaItemRef item = itemFor(url);
    EXPECT_EQ(item->integerForKey("media_type"), 2);
    // The item title joins the page title and the file name without its extension.
    EXPECT_EQ(item->stringForKey("title"), "Video - clip");
    EXPECT_EQ(item->stringForKey("file_name"), "clip.mp4");
    EXPECT_EQ(item->stringForKey("file_type"), "MP4");
    EXPECT_EQ(item->stringForKey("thumbnail_url"), at("/photo.jpg"));
    EXPECT_NEAR(item->doubleForKey("duration"), 4, 0.5);
    // Typed by its address: no request of ours (WebKit's own come as GETs).
    for (const auto& r : requestsFor("/clip.mp4?sig=1")) EXPECT_EQ(r.stringForKey("method"), "GET");
    EXPECT_EQ(b.currentItem, item);  // handed on to be played at once
    ASSERT_TRUE(b.btnList->view());
    EXPECT_EQ(UIBadge::badgeOf(*b.btnList->view()), "1");
    EXPECT_TRUE(b.btnList->enabled);

    // The same address again: a haptic each time, still one item.
    const std::size_t before = haptics();
    script("var v = document.querySelector('video'); v.pause(); v.currentTime = 0; v.play(); 1");
    b.onAVDetected(Value(Dictionary{{"url", Value(url)}, {"is_video", Value(true)}}));
    EXPECT_TRUE(pumpUntil([&] { return haptics() >= before + 2; }, 15));
    EXPECT_EQ(b.mediaItems.size(), 1u);
}

TEST_F(WebMediaDetectionTest, AudioInAFrameAndAVideoAddedLaterAreReported) {
    // The frame's document has to exist before the outer page is opened, because opening loads
    // both.
    writeFile(site() / "audio.html", titled("Audio", "<audio src=\"/song.mp3\" autoplay muted></audio>"));
    // The video is created half a second after the page's script runs, so it can be found only if
    // the page is watched for new elements and not just scanned once.
    auto& b = open("/mixed.html",
                   titled("Mixed", "<iframe src=\"/audio.html\"></iframe><script>setTimeout(function () {"
                                   "var v = document.createElement('video'); v.muted = true; v.autoplay = true;"
                                   "v.src = '/clip.mp4?late'; document.body.appendChild(v); }, 500);</script>"));
    ASSERT_TRUE(detected(at("/song.mp3")));
    ASSERT_TRUE(detected(at("/clip.mp4?late")));
    WebMediaItemRef song = itemFor(at("/song.mp3")), late = itemFor(at("/clip.mp4?late"));
    EXPECT_EQ(song->integerForKey("media_type"), 3);
    EXPECT_EQ(song->stringForKey("file_type"), "MP3");
    // The outer page's title is used, not the title "Audio" of the frame that contains the
    // element.
    EXPECT_EQ(song->stringForKey("title"), "Mixed - song");
    // An audio element has no poster, so the key must be missing altogether and not merely empty.
    EXPECT_FALSE(song->contains("thumbnail_url"));
    EXPECT_EQ(late->integerForKey("media_type"), 2);
    EXPECT_EQ(late->stringForKey("file_type"), "MP4");
    EXPECT_EQ(UIBadge::badgeOf(*b.btnList->view()), "2");
}

TEST_F(WebMediaDetectionTest, AnAddressWithoutTypeIsAskedWithHead) {
    // The page plays the first through WebKit; the other two are reported here.
    rules(R"({"/play?id=5": {"type": "video/mp4", "file": "clip.mp4"}, "/gone?id=6": {"status": 404, "type": "video/mp4"},
              "/dl?id=7": {"type": "video/MP4", "disposition": "attachment; filename=\"../../my clip.mp4\""}})");
    auto& b = open("/head.html", titled("Head", "<video src=\"/play?id=5\" autoplay muted></video>"));
    ASSERT_TRUE(detected(at("/play?id=5")));
    b.onAVDetected(Value(Dictionary{{"url", Value(at("/gone?id=6"))}, {"is_video", Value(false)}}));
    b.onAVDetected(Value(Dictionary{{"url", Value(at("/dl?id=7"))}, {"is_video", Value(1)}}));
    ASSERT_TRUE(detected(at("/gone?id=6")));
    ASSERT_TRUE(detected(at("/dl?id=7")));
    // How each name comes about: "play" gains .mp4 from the reported type; "gone" stays bare and
    // untyped because of its 404; and "../../my clip.mp4" is cut to its last component, so the
    // disposition cannot point outside the target directory.
    const struct {
        const char* path;
        const char* name;
        const char* type;
    } cases[] = {{"/play?id=5", "play.mp4", "MP4"}, {"/gone?id=6", "gone", ""}, {"/dl?id=7", "my clip.mp4", "MP4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WebMediaItemRef item = itemFor(at(c.path));
        EXPECT_EQ(item->integerForKey("media_type"), 2);
        EXPECT_EQ(item->stringForKey("file_name"), c.name);
        EXPECT_EQ(item->stringForKey("file_type"), c.type);
        // The log also holds WebKit's own GETs for the address the page plays, so only HEAD
        // requests are counted. Exactly one each shows that an address is not asked twice.
        std::vector<Dictionary> heads;
        for (const auto& r : requestsFor(c.path))
            if (r.stringForKey("method") == "HEAD") heads.push_back(r);
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].dictionaryForKey("headers").stringForKey("Referer"), at("/head.html"));
    }
    // The page's own user agent, as the browser stored it.
    const std::string agent = UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent);
    EXPECT_NE(agent.find("AppleWebKit"), std::string::npos);
    // The page never mentions this address, so every request logged for it came from the program,
    // and all must carry the browser's user agent.
    for (const auto& r : requestsFor("/gone?id=6")) EXPECT_EQ(r.dictionaryForKey("headers").stringForKey("User-Agent"), agent);
    EXPECT_FALSE(b.HUD);
}

// Each variant string brings its tag line and its address line, both ending in a newline, so
// joining them after the header gives a complete master playlist.
std::string master(const std::vector<std::string>& variants) {
    std::string text = "#EXTM3U\n";
    for (const auto& v : variants) text += v;
    return text;
}

TEST_F(WebMediaDetectionTest, HlsPlaylistsOfferTheirVariantsAndLiveListsSayLive) {
    // The end tag marks a finished recording. The live playlist below differs in lacking it, and
    // that is what makes the item live.
    const std::string vod = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXT-X-ENDLIST\n";
    writeFile(site() / "hi.m3u8", vod);
    writeFile(site() / "mid.m3u8", vod);
    writeFile(site() / "lo.m3u8", vod);
    writeFile(site() / "live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n");
    // The variants are deliberately out of order (2000000, 400000, 800000), and the middle one has
    // no resolution, to test both sorting and labelling.
    writeFile(site() / "master.m3u8",
              master({"#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhi.m3u8\n",
                      "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180\nlo.m3u8\n",
                      "#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid.m3u8\n"}));
    writeFile(site() / "one.m3u8", master({"#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid.m3u8\n"}));
    auto& b = open("/hls.html", titled("HLS", "hls"));
    auto report = [&](const std::string& path) {
        b.onAVDetected(Value(Dictionary{{"url", Value(at(path))}, {"is_video", Value(true)}}));
    };

    report("/master.m3u8");
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<UIAlertController*>(b.presentedViewController()); }, 20));
    auto* sheet = dynamic_cast<UIAlertController*>(b.presentedViewController());
    EXPECT_EQ(sheet->title(), "Video Quality");
    // Three variants, lowest bandwidth first, and Cancel. Bits become bytes for the label: 2000000
    // / 8 = 250000 bytes, and 250000 / 1024 is about 244 KB/s. Without a resolution the label is
    // the rate alone.
    ASSERT_EQ(sheet->actions().size(), 4u);
    EXPECT_EQ(sheet->actions()[0]->title, "320 x 180, " + LVDataCenter::getReadableFileSize(50000) + "/s");
    EXPECT_EQ(sheet->actions()[1]->title, LVDataCenter::getReadableFileSize(100000) + "/s");
    EXPECT_EQ(sheet->actions()[2]->title, "1280 x 720, 244 KB/s");
    EXPECT_EQ(sheet->actions()[3]->style, UIAlertActionStyle::Cancel);
    // Taken before a choice is made, because afterwards the item's address is that of the variant
    // and a lookup by the master's address would fail.
    WebMediaItemRef item = itemFor(at("/master.m3u8"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->boolForKey("hls"));
    EXPECT_EQ(item->stringForKey("file_type"), "HLS");
    EXPECT_NE(b.currentItem, item);  // waits for the choice
    ASSERT_TRUE(sheet->performActionWithTitle("1280 x 720, 244 KB/s"));
    ASSERT_TRUE(pumpUntil([&] { return b.currentItem == item; }, 20));
    EXPECT_EQ(item->stringForKey("media_url"), at("/hi.m3u8"));
    ASSERT_TRUE(item->hlsModel && item->hlsModel->mainMediaPlaylist);
    EXPECT_EQ(item->hlsModel->mainMediaPlaylist->originalURL, at("/hi.m3u8"));
    auto hi = requestsFor("/hi.m3u8");
    ASSERT_FALSE(hi.empty());
    // The variant is requested with the master playlist as its referrer, not the page. The last
    // request is examined because it is the most recent one.
    EXPECT_EQ(hi.back().dictionaryForKey("headers").stringForKey("Referer"), at("/master.m3u8"));
    EXPECT_FALSE(item->boolForKey("hls_live"));

    // One variant: played without asking.
    report("/one.m3u8");
    // With a single variant the item keeps the master's address, unlike after a choice from the
    // sheet, where it takes the variant's.
    ASSERT_TRUE(pumpUntil([&] { return b.currentItem && b.currentItem->stringForKey("media_url") == at("/one.m3u8"); }, 20));
    EXPECT_FALSE(b.presentedViewController());

    // This is a media playlist without a master above it, so there is nothing to choose and it is
    // played directly.
    report("/live.m3u8");
    ASSERT_TRUE(pumpUntil([&] { return b.currentItem && b.currentItem->stringForKey("media_url") == at("/live.m3u8"); }, 20));
    EXPECT_TRUE(b.currentItem->boolForKey("hls_live"));
    EXPECT_EQ(b.currentItem->stringForKey("file_type"), "LIVE");
    EXPECT_EQ(b.controlPanel->mediaTypeIcon(), std::optional<std::string>("LIVE"));
    // The three playlists reported so far give three items; the variants read on the way are not
    // listed separately.
    EXPECT_EQ(b.mediaItems.size(), 3u);
    EXPECT_FALSE(b.HUD);

    // A playlist that cannot be had stays listed, with the error shown.
    report("/missing.m3u8");
    ASSERT_TRUE(detected(at("/missing.m3u8")));
    EXPECT_FALSE(itemFor(at("/missing.m3u8"))->hlsModel);
}

// A page's stream read while the drop of the relays that its opening
// scheduled is still due: the drop runs first, it cannot cut the reading off.
// The master comes slowly (its second half 1.5 s after the first), so its
// reading outlasts the second after which that drop falls due.
TEST_F(WebMediaDetectionTest, AStreamReadJustAfterThePageOpenedIsNotCutOffByTheRelaysDrop) {
    writeFile(site() / "steady.m3u8",
              "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXT-X-ENDLIST\n");
    // Comment lines pad the master to at least 70000 bytes, so a large part of it is still to come
    // when the pause begins. They change nothing in the playlist's meaning.
    std::string slow = master({"#EXT-X-STREAM-INF:BANDWIDTH=800000\nsteady.m3u8\n"});
    while (slow.size() < 70000) slow += "# a comment the reader passes over\n";
    writeFile(site() / "slow.m3u8", slow);
    rules(R"({"/slow.m3u8": {"type": "application/x-mpegURL", "file": "slow.m3u8", "delay": 1.5}})");
    auto& b = open("/slow.html", titled("Slow", "slow"));
    b.onAVDetected(Value(Dictionary{{"url", Value(at("/slow.m3u8"))}, {"is_video", Value(true)}}));
    // Waits for the model as well as the item, since a reading cut off halfway would leave the
    // item without one.
    ASSERT_TRUE(pumpUntil([&] { return b.currentItem && b.currentItem->hlsModel; }, 30));
    EXPECT_EQ(b.currentItem->stringForKey("media_url"), at("/slow.m3u8"));
    ASSERT_TRUE(b.currentItem->hlsModel->mainMediaPlaylist);
    // The item keeps the address of the master, while the model's main playlist is the single
    // variant found inside it.
    EXPECT_EQ(b.currentItem->hlsModel->mainMediaPlaylist->originalURL, at("/steady.m3u8"));
    rules("{}");
}

TEST_F(WebMediaDetectionTest, EveryHlsStreamAPageOffersIsListedAndItsPlaylistRead) {
    const std::string vod = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n#EXT-X-ENDLIST\n";
    // "typed" has no extension, so only the declared type can reveal it as a playlist. Two names
    // lie in a subdirectory, which has to be created before writing.
    for (const char* name : {"el.m3u8", "typed", "fetched.m3u8", "linked.m3u8", "v/lo.m3u8", "v/hi.m3u8"}) {
        fs::create_directories((site() / name).parent_path());
        writeFile(site() / name, vod);
    }
    writeFile(site() / "v/master.m3u8",
              master({"#EXT-X-STREAM-INF:BANDWIDTH=400000\nlo.m3u8\n", "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhi.m3u8\n"}));
    // The rule is keyed by path and query together, and serves the file without an extension under
    // the HLS type.
    rules(R"({"/typed?id=2": {"type": "application/x-mpegURL", "file": "typed"}})");
    // The four ways: an element's address, a source of that type, a player's
    // own requests (the master playlist, then one of its variants, as players
    // on Media Source Extensions do; and one by fetch), a link.
    auto& b = open("/offers.html",
                   titled("Offers", "<video src=\"/el.m3u8\" muted></video>"
                                    "<video muted><source src=\"/typed?id=2\" type=\"application/x-mpegURL\"></video>"
                                    "<a id=\"link\" href=\"/linked.m3u8\">watch</a><script>"
                                    "var x = new XMLHttpRequest(); x.open('GET', '/v/master.m3u8');"
                                    "x.onload = function () { var y = new XMLHttpRequest(); y.open('GET', '/v/hi.m3u8');"
                                    "y.onload = function () { window.variantRead = 1; }; y.send(); }; x.send();"
                                    "fetch('/fetched.m3u8').then(function (r) { return r.text(); });</script>"));
    // Clicking from script starts a real navigation to a playlist, which the screen has to turn
    // into a detected item instead of leaving the page.
    script("document.getElementById('link').click(); 1");
    const std::vector<std::string> offered = {"/el.m3u8", "/typed?id=2", "/v/master.m3u8", "/fetched.m3u8", "/linked.m3u8"};
    for (const auto& path : offered) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(detected(at(path)));
        WebMediaItemRef item = itemFor(at(path));
        EXPECT_EQ(item->integerForKey("media_type"), 2);
        EXPECT_TRUE(item->boolForKey("hls"));
        EXPECT_EQ(item->stringForKey("file_type"), "HLS");
        // The program read the playlist itself.
        EXPECT_TRUE(pumpUntil([&] { return item->hlsModel.has_value(); }, 20));
    }
    // The page sets this flag once its player has read the variant. Only then, and after a short
    // wait for a late report, does the variant's absence from the list prove anything.
    ASSERT_TRUE(pumpUntil([&] { return script("window.variantRead === 1") == Value(true); }));
    pumpFor(0.5);
    // The variant the page's player read belongs to its master.
    EXPECT_FALSE(itemFor(at("/v/hi.m3u8")));
    // One item for each of the five offers; six would mean that the variant had been counted as a
    // stream of its own.
    EXPECT_EQ(b.mediaItems.size(), offered.size());
    // The link left the page where it was, without an error.
    EXPECT_EQ(b.webBrowser->URL(), at("/offers.html"));
    EXPECT_EQ(b.btnNavTitle->currentTitle(), "Offers");
}

TEST_F(WebMediaDetectionTest, UnmutedMediaThePageStartsPlayAndAreDetected) {
    // The promise's outcome is kept in window.played: "yes" if playing began, otherwise the
    // error's name, such as NotAllowedError when autoplay is refused. A failing comparison thus
    // shows the reason.
    auto& b = open("/sound.html", titled("Sound", "<audio src=\"/song.mp3\"></audio><script>"
                                                  "document.querySelector('audio').play().then(function () {"
                                                  "window.played = 'yes'; }, function (e) { window.played = e.name; });"
                                                  "</script>"));
    ASSERT_TRUE(detected(at("/song.mp3")));
    EXPECT_EQ(itemFor(at("/song.mp3"))->integerForKey("media_type"), 3);
    EXPECT_EQ(script("window.played"), Value("yes"));
    EXPECT_EQ(script("document.querySelector('audio').muted"), Value(false));
    EXPECT_EQ(b.currentItem, itemFor(at("/song.mp3")));

    // A page the first opens plays by itself too.
    writeFile(site() / "opened.html", titled("Opened", "<audio src=\"/song.mp3?opened\"></audio><script>"
                                                      "document.querySelector('audio').play().then(function () {"
                                                      "window.played = 'yes'; }, function (e) { window.played = e.name; });"
                                                      "</script>"));
    // No user gesture precedes this call, so it also requires that the browser lets scripts open
    // windows.
    script("window.open('/opened.html'); 1");
    ASSERT_TRUE(pumpUntil([&] { return b.webBrowsers.size() == 2; }, 20));
    ASSERT_TRUE(detected(at("/song.mp3?opened")));
    // script() runs in whichever browser the screen holds as current at that moment, so it is not
    // tied to the page that open() loaded.
    EXPECT_EQ(script("window.played"), Value("yes"));
}

TEST_F(WebMediaDetectionTest, APageCannotHaveThisMachinesFilesListedFetchedOrCast) {
    // A renderer is selected so that anything cast would reach the recording log, which is
    // searched at the end.
    cp_->renderers = {managertest::Device("TV", "u1")};
    LVMediaManager::shareInstance().setMediaRenderer(0);
    auto& b = open("/local.html", titled("Local", "local"));
    // Every case of the scheme, as media, poster and photo.
    script("var h = window.webkit.messageHandlers.theApp;"
           "['FILE:///etc/passwd.mp4', 'File:///etc/passwd.mp4', 'file:///etc/passwd.mp4', 'fIlE:///etc/hosts.mp3',"
           " ' file:///etc/passwd.mp4'].forEach(function (u) {"
           "  h.postMessage({method: 'OnMediaPlaying', params: {url: u, is_video: true}}); });"
           "h.postMessage({method: 'OnMediaPlaying', params: {url: '" + at("/clip.mp4?cover") + "', is_video: true,"
           " poster: 'FILE:///etc/passwd.jpg'}}); 1");
    for (const char* photo : {"FILE:///etc/hostname.jpg", "File:///etc/hostname.jpg", "file:///etc/hostname.jpg"})
        b.onPhotoDetected(photo);
    // The acceptable post was sent last, so its arrival shows that the queue has moved past the
    // others. The extra half second leaves room for anything slower.
    ASSERT_TRUE(detected(at("/clip.mp4?cover")));
    pumpFor(0.5);
    ASSERT_EQ(b.mediaItems.size(), 1u);
    EXPECT_FALSE(b.mediaItems[0]->contains("thumbnail_url"));
    // Lines are copied and lower-cased so that one search finds every spelling of the scheme. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (std::string line : *log_) {
        for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(line.find("file:"), std::string::npos) << line;
    }
}

TEST_F(WebMediaDetectionTest, CanPlayIsAnsweredAndHostilePostsChangeNothing) {
    // A frame of another origin ("localhost") tries to break out of the quotes.
    writeFile(site() / "evil.html",
              titled("Evil", "<script>window.webkit.messageHandlers.theApp.postMessage({method: 'CanPlay', "
                             "callBackID: \"x'); window.top.pwned = 1; ('\"});</script>"));
    // Each answer is appended to a list, so the test sees how many came as well as what they said.
    // Callback "7" is registered before the post that names it.
    auto& b = open("/bridge.html",
                   titled("Bridge", "<iframe src=\"http://localhost:" + DetectionWorld::port + "/evil.html\"></iframe>"
                                    "<script>function ask() { theApp.callbacks['7'] = function (r) { "
                                    "window.answers = (window.answers || []).concat([r]); };"
                                    "window.webkit.messageHandlers.theApp.postMessage({method: 'CanPlay', "
                                    "callBackID: '7'}); }</script>"));
    // The log shows that the frame was fetched; the short wait after it gives the frame's script
    // time to run and its post time to be handled.
    ASSERT_TRUE(pumpUntil([&] { return !requestsFor("/evil.html").empty(); }, 20));
    pumpFor(0.5);
    script("ask(); 1");
    ASSERT_TRUE(pumpUntil([&] { return script("(window.answers || []).length").asInteger() == 1; }));
    // The answer follows the manager's state at the time of asking: false with no renderer
    // selected, then true for the same question once one is.
    EXPECT_EQ(script("JSON.stringify(window.answers[0])"), Value("{\"return\":false}"));
    cp_->renderers = {managertest::Device("TV", "u1")};
    LVMediaManager::shareInstance().setMediaRenderer(0);
    ASSERT_TRUE(LVMediaManager::shareInstance().hasMediaRenderer());
    script("ask(); 1");
    ASSERT_TRUE(pumpUntil([&] { return script("(window.answers || []).length").asInteger() == 2; }));
    EXPECT_EQ(script("JSON.stringify(window.answers[1])"), Value("{\"return\":true}"));
    EXPECT_EQ(script("typeof window.pwned"), Value("undefined"));

    // Posts of the wrong shapes are ignored; a bad duration reads as none.
    const std::string typed = at("/clip.mp4?typed");
    // Each post breaks a different expectation: no dictionary at all, a numeric address, text in
    // place of parameters, a numeric method. The last has a usable address with a bad duration and
    // poster. The title is set at the end, which shows that the page's script ran through.
    script("var h = window.webkit.messageHandlers.theApp; h.postMessage('OnMediaPlaying');"
           "h.postMessage({method: 'OnMediaPlaying', params: {url: 5}});"
           "h.postMessage({method: 'OnMediaPlaying', params: 'x'});"
           "h.postMessage({method: 42});"
           "h.postMessage({method: 'OnMediaPlaying', params: {url: '" + typed + "', duration: 'x', poster: 7}});"
           "document.title = 'still here'; 1");
    ASSERT_TRUE(detected(typed));
    EXPECT_EQ(b.mediaItems.size(), 1u);
    // Values of the wrong type leave their keys out entirely; they are not stored as zero or empty
    // text.
    EXPECT_FALSE(itemFor(typed)->contains("duration"));
    EXPECT_FALSE(itemFor(typed)->contains("thumbnail_url"));
    // The post had no is_video entry, so the item counts as audio even though its address ends in
    // .mp4.
    EXPECT_EQ(itemFor(typed)->integerForKey("media_type"), 3);
    EXPECT_TRUE(pumpUntil([&] { return b.webBrowser->title() == "still here"; }));
}

TEST_F(WebMediaDetectionTest, ALongPressTakesAnImageWithItsCaseOrOpensAFrame) {
    writeFile(site() / "target.html", titled("Target", "target"));
    auto& b = open("/press.html",
                   titled("Press", "<img src=\"/Img/Photo.JPG\" style=\"position:absolute;left:0;top:0;width:200px;"
                                   "height:150px\"><iframe src=\"/target.html\" style=\"position:absolute;left:0;"
                                   "top:200px;width:200px;height:150px;border:0\"></iframe>"));
    pumpFor(0.5);
    longPress(100, 75);
    const std::string url = at("/Img/Photo.JPG");
    ASSERT_TRUE(detected(url));
    WebMediaItemRef photo = itemFor(url);
    EXPECT_EQ(photo->integerForKey("media_type"), 1);
    EXPECT_EQ(photo->stringForKey("thumbnail_url"), url);
    EXPECT_EQ(photo->stringForKey("file_name"), "Photo.JPG");
    EXPECT_EQ(photo->stringForKey("file_type"), "JPG");
    EXPECT_EQ(photo->stringForKey("file_downloaded"), Sandbox::temporaryPath() + "/Photo.JPG");
    // Comparing the bytes shows that the original file was saved, not a re-encoded or scaled
    // picture.
    EXPECT_EQ(slurp(photo->stringForKey("file_downloaded")), slurp(site() / "photo.jpg"));
    auto gets = requestsFor("/Img/Photo.JPG");
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().dictionaryForKey("headers").stringForKey("Referer"), at("/press.html"));

    // Pressing a frame navigates the browser to the frame's own address, so the page under test is
    // replaced from here on.
    longPress(100, 275);
    EXPECT_TRUE(pumpUntil([&] { return b.webBrowser->URL() == at("/target.html"); }, 20)) << b.webBrowser->URL();
    EXPECT_EQ(b.mediaItems.size(), 1u);  // loading a frame is no new site
}

TEST_F(WebMediaDetectionTest, PhotosGetFilesOfTheirOwnAndBadOnesNone) {
    // The first rule offers a misleading name, timg.jpg, for PNG data; the expected result is
    // shot.png, taken from the path and the real type. The second sends a perfectly good picture
    // with status 404, so only the status can rule it out.
    rules(R"({"/c/shot?id=1": {"type": "image/png", "file": "other.png", "disposition": "inline; filename=\"timg.jpg\""},
              "/e/missing.jpg": {"status": 404, "type": "text/html", "file": "photo.jpg"}})");
    auto& b = open("/photos.html", titled("Photos", "photos"));
    // All five are reported without waiting in between, so the two files called image.jpg are
    // fetched at the same time and compete for one name.
    for (const char* path : {"/a/image.jpg", "/b/image.jpg", "/c/shot?id=1", "/huge.png", "/e/missing.jpg"})
        b.onPhotoDetected(at(path));
    ASSERT_TRUE(detected(at("/c/shot?id=1")));
    ASSERT_TRUE(detected(at("/a/image.jpg")));
    ASSERT_TRUE(detected(at("/b/image.jpg")));
    // Photos that must not appear can only be checked after their requests were made, and the
    // second that follows lets the responses be processed.
    pumpUntil([&] { return requestsFor("/e/missing.jpg").size() && requestsFor("/huge.png").size(); });
    pumpFor(1);
    EXPECT_EQ(b.mediaItems.size(), 3u);
    EXPECT_FALSE(itemFor(at("/huge.png")));
    EXPECT_FALSE(itemFor(at("/e/missing.jpg")));
    const std::string tmp = Sandbox::temporaryPath();
    WebMediaItemRef a = itemFor(at("/a/image.jpg")), bb = itemFor(at("/b/image.jpg")), c = itemFor(at("/c/shot?id=1"));
    // Which of the two keeps the plain name depends on which arrives first, so only the difference
    // is checked. The byte comparisons then tie each file to its own address.
    EXPECT_NE(a->stringForKey("file_name"), bb->stringForKey("file_name"));
    EXPECT_EQ(slurp(a->stringForKey("file_downloaded")), slurp(site() / "a/image.jpg"));
    EXPECT_EQ(slurp(bb->stringForKey("file_downloaded")), slurp(site() / "b/image.jpg"));
    // A renamed photo must still lie directly in the temporary directory, not in a subdirectory.
    EXPECT_EQ(fs::path(bb->stringForKey("file_downloaded")).parent_path(), fs::path(tmp));
    EXPECT_EQ(c->stringForKey("file_name"), "shot.png");
    EXPECT_EQ(c->stringForKey("file_type"), "PNG");
    EXPECT_EQ(c->stringForKey("file_downloaded"), tmp + "/shot.png");
    EXPECT_EQ(a->stringForKey("file_type"), "JPG");
}

TEST_F(WebMediaDetectionTest, AnAddressCopiedByAnotherProgramBecomesAPhoto) {
    auto& b = open("/copy.html", titled("Copy", "copy"));
    const std::string url = at("/photo.jpg");
    // xclip keeps the clipboard in the foreground until the test ends it.
    ChildProcess xclip({"/usr/bin/bash", "-c", "printf %s '" + url + "' | exec xclip -quiet -selection clipboard"}, {});
    ASSERT_TRUE(detected(url, 20));
    EXPECT_EQ(itemFor(url)->integerForKey("media_type"), 1);
    EXPECT_EQ(b.mediaItems.size(), 1u);
}

TEST_F(WebMediaDetectionTest, SavingOnAPageSendsItsAddressAndNamesAPlaylistByItsTitle) {
    auto& b = open("/concert.html", titled("Concert", "<p>Tonight</p>"));
    // The title can arrive after loading has finished, and the proposed file name depends on it.
    ASSERT_TRUE(pumpUntil([&] { return b.currentPageTitle() == "Concert"; }));
    WebMediaItem stream;
    stream.set("file_name", Value("index.m3u8"));
    // A generic name such as index.m3u8 says nothing about the content, so the page title is used,
    // with the extension of the joined transport stream.
    EXPECT_EQ(b.proposedHLSFileName(stream), "Concert.ts");
    // A download carries the page's address and user agent.
    auto song = std::make_shared<WebMediaItem>();
    song->set("media_type", Value(3));
    song->set("media_url", Value(at("/song.mp3")));
    song->set("title", Value("Song"));
    song->set("file_name", Value("song.mp3"));
    song->set("file_type", Value("MP3"));
    b.downloadMediaItem(song, Sandbox::temporaryPath() + "/song.mp3");
    // The key file_downloaded is set when the download has finished, so it serves as the
    // completion signal.
    ASSERT_TRUE(pumpUntil([&] { return song->contains("file_downloaded"); }));
    // Other tests fetch the same song and the log is shared, so the last GET is the one that
    // belongs to this download.
    std::vector<Dictionary> gets;
    for (const auto& r : requestsFor("/song.mp3"))
        if (r.stringForKey("method") == "GET") gets.push_back(r);
    ASSERT_FALSE(gets.empty());
    const Dictionary headers = gets.back().dictionaryForKey("headers");
    EXPECT_EQ(headers.stringForKey("Referer"), at("/concert.html"));
    EXPECT_EQ(headers.stringForKey("User-Agent"), UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent));
    EXPECT_FALSE(headers.stringForKey("X-Playback-Session-Id").empty());
}

} // namespace
} // namespace lv::test
