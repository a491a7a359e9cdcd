// The browser as a person uses it, in its window on an X server of the
// test's own, driven by real pointer and key events through that server
// (xdotool), with a web site on the other host of the test LAN and
// gmediarender there as the TV: an address typed into the title opens its
// page, whose title then shows without further input; the page's HLS
// stream is listed and cast through the relay; an unmuted audio the page
// starts is detected and cast; local files a page posts go nowhere; a long
// file name is saved with its extension, its dialog showing it on one line.
// What the window shows is read from grabs of the X screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "server/LVHLSManager.h"
#include "server/LVProxyManager.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/RemoteConfigKeys.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/web/screens/BrowserSceneSupport.h"
#include "tests/web/screens/RuleOriginSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

// Last: Xlib's macros would clash with the names above.
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "8d2f4a6b-1c3e-4f5a-9b7d-0e1f2a3b4c5d";
constexpr const char* kRendererPort = "49497";
const std::string kLongStem(300, 'L');

std::string peerAddress() { return kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11"); }

std::string titled(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body style=\"margin:0\">" + body + "</body></html>";
}

class WindowWorld : public ::testing::Environment {
public:
    static inline std::string root;
    static inline RuleOrigin* origin = nullptr;
    static inline kittest::Peer* renderer = nullptr;

    void SetUp() override {
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the two-host test LAN only";
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-window-XXXXXX";
        root = mkdtemp(tmpl.data());
        Sandbox::setRoot(root + "/sandbox");
        const fs::path site = root + "/site";
        fs::create_directories(site / "hls");
        ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 30 -c:v libx264 -preset "
               "ultrafast -pix_fmt yuv420p -c:a aac -f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename '" +
               (site / "hls" / "seg%02d.ts").string() + "' '" + (site / "hls" / "index.m3u8").string() + "'");
        ffmpeg("-f lavfi -i sine=frequency=660:duration=30 -c:a libmp3lame -b:a 64k '" + (site / "song.mp3").string() + "'");
        ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 4 -c:v libx264 -pix_fmt yuv420p -movflags +faststart '" +
               (site / "clip.mp4").string() + "'");
        // A name longer than a file system takes: served from clip.mp4.
        // The HLS page comes slowly, its title after 200 KB: the bar says
        // "Loading" for a few seconds first.
        writeFile(site / "rules.json", "{\"/" + kLongStem + ".mp4\": {\"file\": \"clip.mp4\", \"type\": \"video/mp4\"},"
                                       " \"/hls.html\": {\"delay\": 1}}");
        writeFile(site / "hls.html", "<html><!--" + std::string(200000, '-') + "--><head><title>Lumivo HLS Test Page"
                                     "</title></head><body style=\"margin:0\"><video src=\"/hls/index.m3u8\" "
                                     "autoplay muted width=320 height=240></video></body></html>");
        writeFile(site / "audio.html", titled("Sound", "<audio src=\"/song.mp3\"></audio><script>"
                                                       "document.querySelector('audio').play();</script>"));
        writeFile(site / "local.html",
                  titled("Local", "<script>['FILE:///etc/passwd.mp4', 'File:///etc/passwd.mp4', 'file:///etc/passwd.mp4']"
                                  ".forEach(function (u) { window.webkit.messageHandlers.theApp.postMessage("
                                  "{method: 'OnMediaPlaying', params: {url: u, is_video: true}}); });"
                                  "document.title = 'Local posted';</script>"));
        writeFile(site / "long.html", titled("Long", "<video src=\"/" + kLongStem + ".mp4\" autoplay muted></video>"));
        origin = new RuleOrigin;
        std::string error;
        ASSERT_TRUE(origin->start(site.string(), root + "/requests.log", error, peerAddress(),
                                  {"/usr/bin/nsenter", "-t", kittest::env("LUMIVO_LAN_PEER_PID", ""), "-n"}))
            << error;
        renderer = new kittest::Peer(peertest::PeerRendererArgv("Window TV", kUuid, kRendererPort), root + "/gmr.log");
        ASSERT_TRUE(renderer->started());
        ASSERT_TRUE(kittest::rendererReady(*renderer, root + "/gmr.log"));
    }
    void TearDown() override {
        delete renderer;
        if (origin) origin->stop();
        delete origin;
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    static void ffmpeg(const std::string& args) {
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y " + args).c_str()), 0) << args;
    }
};

const auto* const world = ::testing::AddGlobalTestEnvironment(new WindowWorld);

struct Opener : UIViewController {};

// What gmediarender answers to an AVTransport action without arguments.
std::string rendererAsk(const std::string& action) {
    const std::string type = "urn:schemas-upnp-org:service:AVTransport:1";
    const std::string file = WindowWorld::root + "/soap-" + action + ".xml";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                        << action << " xmlns:u=\"" << type << "\"><InstanceID>0</InstanceID></u:" << action
                        << "></s:Body></s:Envelope>";
    std::string out;
    runWhilePumping({"/usr/bin/bash", "-c",
                     "curl -s --max-time 5 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" + type +
                         "#" + action + "\"' --data-binary @" + file + " -o " + file + ".out http://" + peerAddress() +
                         ":" + kRendererPort + "/upnp/control/rendertransport1"});
    return slurp(file + ".out");
}

bool rendererPlays(const std::string& uriPart) {
    return rendererAsk("GetTransportInfo").find(">PLAYING<") != std::string::npos &&
           rendererAsk("GetMediaInfo").find(uriPart) != std::string::npos;
}

// Whether the renderer plays `uriPart` and is past `seconds` in it.
bool rendererPlaysPast(const std::string& uriPart, int seconds) {
    if (!rendererPlays(uriPart)) return false;
    const std::string info = rendererAsk("GetPositionInfo");
    const auto at = info.find("<RelTime>");
    if (at == std::string::npos) return false;
    int h = 0, m = 0, s = 0;
    return std::sscanf(info.c_str() + at + 9, "%d:%d:%d", &h, &m, &s) == 3 && h * 3600 + m * 60 + s >= seconds;
}

UIView* findIdentified(UIView& root, const std::string& identifier) {
    if (root.accessibilityIdentifier() == identifier) return &root;
    for (const auto& v : root.subviews())
        if (UIView* found = findIdentified(*v, identifier)) return found;
    return nullptr;
}

// A grab of the window as the X server shows it.
struct Grab {
    UIImage image;
    const Bitmap& bitmap() const { return *image.CGImage(); }
    // Columns of the box whose pixels differ from the box's first pixel
    // (its background), first and last; {-1, -1} when none.
    std::pair<int, int> inkColumns(CGRect box) const {
        if (!image.CGImage()) return {-1, -1};
        const RGBA back = bitmap().pixel(int(box.minX()) + 1, int(box.minY()) + 1);
        int first = -1, last = -1;
        for (int x = int(box.minX()); x < int(box.maxX()); ++x)
            for (int y = int(box.minY()); y < int(box.maxY()); ++y) {
                RGBA p = bitmap().pixel(x, y);
                if (std::abs(p.r - back.r) + std::abs(p.g - back.g) + std::abs(p.b - back.b) > 90) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        return {first, last};
    }
    // The darkest grey level in the box: a toolbar icon is black when enabled, grey when not.
    int darkest(CGRect box) const {
        if (!image.CGImage()) return 255;
        int level = 255;
        for (int y = int(box.minY()); y < int(box.maxY()); ++y)
            for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
                RGBA p = bitmap().pixel(x, y);
                level = std::min(level, (p.r + p.g + p.b) / 3);
            }
        return level;
    }
    // Rows of the box with ink, as above.
    std::vector<int> inkRows(CGRect box) const {
        if (!image.CGImage()) return {};
        const RGBA back = bitmap().pixel(int(box.minX()) + 1, int(box.minY()) + 1);
        std::vector<int> rows;
        for (int y = int(box.minY()); y < int(box.maxY()); ++y)
            for (int x = int(box.minX()); x < int(box.maxX()); ++x) {
                RGBA p = bitmap().pixel(x, y);
                if (std::abs(p.r - back.r) + std::abs(p.g - back.g) + std::abs(p.b - back.b) > 90) {
                    rows.push_back(y);
                    break;
                }
            }
        return rows;
    }
};

class BrowserWindowPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WKWebView::hasDisplay());
        prepareBrowserScene();
        UserDefaults::standard().setBool(false, SettingsKey::StopBeforePlay);
        Dictionary config;
        config.set(RemoteConfigKey::save_web_media, Value(true));
        LVDataCenter::sharedInstance().remoteConfig().setDefaults(config);

        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        nav_ = LVNavigationController::sceneWithRoot(std::make_shared<Opener>());
        UIWindow& w = *UIApplication::sharedApplication().keyWindow();
        w.setRootViewController(nav_);
        w.makeKeyAndVisible();
        host_->open();
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
        browser_ = std::dynamic_pointer_cast<LVWebMediaViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
        nav_->pushViewController(browser_, false);
        ASSERT_TRUE(pumpUntil([&] { return browser_->webBrowser != nullptr; }, 20));
        // The TV, chosen as a person chooses it in the renderer menu.
        int index = -1;
        for (int i = 0; i < 10 && index < 0; ++i) {
            pumpUntil([&] { return (index = rendererIndex()) >= 0; }, 3);
            if (index < 0) m.DiscoverOnce();
        }
        ASSERT_GE(index, 0) << "gmediarender never came";
        m.setMediaRenderer(index);
        ASSERT_TRUE(pumpUntil([&] { return browser_->hasMediaRenderer; }, 10));
        pumpFor(0.5);
    }
    void TearDown() override {
        if (browser_ && browser_->controlPanel) browser_->controlPanel->stop();
        pumpFor(0.5);
        browser_.reset();
        nav_.reset();
        host_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        pumpFor(0.1);
        LVControlView::resetSharedInstance();
        LVProxyManager::removeInstance();
        LVHLSManager::removeInstance();
        LVMediaManager::removeInstance();
    }

    static int rendererIndex() {
        Array list = LVMediaManager::shareInstance().getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == kUuid) return int(i);
        return -1;
    }
    static std::string site(const std::string& path) { return peerAddress() + ":" + WindowWorld::origin->port() + path; }
    static std::vector<Dictionary> requestsFor(const std::string& path) {
        return RuleOrigin::requestsFor(WindowWorld::root + "/requests.log", path);
    }
    WebMediaItemRef itemFor(const std::string& path) const {
        for (const auto& i : browser_->mediaItems)
            if (i->stringForKey("media_url") == "http://" + site(path)) return i;
        return nullptr;
    }

    std::string xid() const {
        return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
    }
    // A click of the pointer at the middle of a view, through the X server.
    void click(UIView& view) {
        CGRect f = view.frameInWindow();
        ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", xid(),
                                   std::to_string(int(f.minX() + f.width() / 2)),
                                   std::to_string(int(f.minY() + f.height() / 2)), "click", "1"}),
                  0);
    }
    void keys(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(runWhilePumping(argv), 0);
    }
    // The address typed into the title as a person types it: a click on the
    // title, the text, Return.
    void typeAddress(const std::string& text) {
        ASSERT_TRUE(browser_->btnNavTitle);
        click(*browser_->btnNavTitle);
        ASSERT_TRUE(pumpUntil([&] { return browser_->tfUrl->isFirstResponder(); }, 5)) << "the address field is not editing";
        keys({"type", "--delay", "30", text});
        // What was typed replaced the address shown, and the field still edits.
        EXPECT_TRUE(pumpUntil([&] { return browser_->tfUrl->text() == text; }, 5)) << browser_->tfUrl->text();
        keys({"key", "Return"});
    }
    // A page opened as the home screen hands one over (the typed way is the first test's).
    void openPage(const std::string& path) {
        UserDefaults::standard().setObject(Value("http://" + site(path)), SettingsKey::LastWebUrl);
        browser_->loadLastWebUrl();
    }
    Grab grab(const std::string& name) {
        pumpFor(0.5);
        const std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/web-window";
        fs::create_directories(dir);
        const std::string path = dir + "/" + name + ".png";
        const std::string geometry = WindowWorld::root + "/geometry";
        runWhilePumping({"/usr/bin/bash", "-c", "xdotool getwindowgeometry --shell " + xid() + " > " + geometry});
        std::map<std::string, int> g;
        std::istringstream lines(slurp(geometry));
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        EXPECT_EQ(runWhilePumping({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                                   std::to_string(g["WIDTH"]) + "x" + std::to_string(g["HEIGHT"]), "-i",
                                   std::string(std::getenv("DISPLAY")) + "+" + std::to_string(g["X"]) + "," +
                                       std::to_string(g["Y"]),
                                   "-frames:v", "1", path}),
                  0);
        UIImage image = UIImage::imageWithContentsOfFile(path);
        EXPECT_TRUE(image.CGImage()) << path;
        return Grab{image};
    }
    // The title's box: the bar between its side buttons.
    CGRect titleBox() {
        CGRect bar = nav_->navigationBar().frameInWindow();
        CGRect title = browser_->btnNavTitle->frameInWindow();
        return {{60, title.minY()}, {bar.width() - 120, title.height()}};
    }

    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<LVNavigationController> nav_;
    std::shared_ptr<LVWebMediaViewController> browser_;
};

TEST_F(BrowserWindowPeerTest, ATypedAddressOpensItsTitleShowsAndItsHlsStreamIsCastThroughTheRelay) {
    typeAddress(site("/hls.html"));
    ASSERT_TRUE(pumpUntil([&] { return !requestsFor("/hls.html").empty(); }, 20)) << "the site was not asked for the page";
    const Grab loading = grab("typed-loading");
    ASSERT_TRUE(browser_->webBrowser->title().empty()) << "the page came too fast to see it loading";
    ASSERT_TRUE(pumpUntil([&] { return browser_->webBrowser->title() == "Lumivo HLS Test Page"; }, 30));
    // No input since the first grab: the bar shows the page's title by itself.
    const Grab loaded = grab("typed-loaded");
    auto before = loading.inkColumns(titleBox()), after = loaded.inkColumns(titleBox());
    ASSERT_GE(after.first, 0);
    EXPECT_GT(after.second - after.first, (before.second - before.first) * 3 / 2)
        << "the title did not change from \"Loading\" on screen";

    // The stream the page offers is listed as HLS, its playlist read.
    ASSERT_TRUE(pumpUntil([&] { return itemFor("/hls/index.m3u8") != nullptr; }, 20));
    WebMediaItemRef item = itemFor("/hls/index.m3u8");
    EXPECT_EQ(item->stringForKey("file_type"), "HLS");
    ASSERT_TRUE(pumpUntil([&] { return item->hlsModel.has_value(); }, 20));
    EXPECT_EQ(browser_->btnList->badgeValue, "1");
    // The list's button shows itself enabled, without input.
    EXPECT_LT(grab("media-listed").darkest(browser_->btnList->view()->frameInWindow()), 60);

    // The list, then "Download and Play (as stream)": through the relay to the TV.
    pumpFor(1);
    click(*browser_->btnList->view());
    UIView* relay = nullptr;
    const std::string action = NSLocalizedString("DOWNLOAD_AND_PLAY") + " (" + NSLocalizedString("AS_STREAM") + ")";
    ASSERT_TRUE(pumpUntil([&] {
        auto* sheet = dynamic_cast<UIAlertController*>(browser_->presentedViewController());
        return sheet && sheet->isViewLoaded() && (relay = findIdentified(sheet->view(), action)) != nullptr;
    }, 10)) << "no sheet with \"" << action << "\"";
    pumpFor(0.5);
    click(*relay);
    // Past most of its 30 s: the TV takes in the whole short stream at once
    // and plays on from its buffers long after the relay's body ended.
    EXPECT_TRUE(pumpUntil([&] { return rendererPlaysPast("/hls/", 20); }, 90)) << slurp(WindowWorld::root + "/gmr.log");
    EXPECT_TRUE(item->boolForKey("hls_proxy"));
}

TEST_F(BrowserWindowPeerTest, AnUnmutedAudioThePageStartsIsCastAndLocalFilesGoNowhere) {
    openPage("/audio.html");
    ASSERT_TRUE(pumpUntil([&] { return itemFor("/song.mp3") != nullptr; }, 20));
    EXPECT_EQ(itemFor("/song.mp3")->integerForKey("media_type"), 3);
    // Detected, it goes to the TV at once.
    EXPECT_TRUE(pumpUntil([&] { return rendererPlays("/song.mp3"); }, 60)) << slurp(WindowWorld::root + "/gmr.log");

    openPage("/local.html");
    ASSERT_TRUE(pumpUntil([&] { return browser_->webBrowser->title() == "Local posted"; }, 20));
    // A page to go back to: the back button shows itself enabled, without input.
    ASSERT_TRUE(pumpUntil([&] { return browser_->webBrowser->canGoBack(); }, 10));
    EXPECT_LT(grab("second-page").darkest(browser_->btnBackward->view()->frameInWindow()), 60);
    pumpFor(2);
    EXPECT_TRUE(browser_->mediaItems.empty());
    std::string info = rendererAsk("GetMediaInfo");
    for (char& c : info) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(info.find("file:"), std::string::npos) << info;
    EXPECT_EQ(slurp(WindowWorld::root + "/gmr.log").find("passwd"), std::string::npos);
}

TEST_F(BrowserWindowPeerTest, ALongNameIsSavedWithItsExtensionAndItsDialogShowsOneLine) {
    openPage("/long.html");
    const std::string path = "/" + kLongStem + ".mp4";
    ASSERT_TRUE(pumpUntil([&] { return itemFor(path) != nullptr; }, 20));
    const std::string expected = std::string(251, 'L') + ".mp4";
    EXPECT_EQ(itemFor(path)->stringForKey("file_name"), expected);
    pumpFor(1);

    click(*browser_->btnList->view());
    UIView* save = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        auto* sheet = dynamic_cast<UIAlertController*>(browser_->presentedViewController());
        return sheet && sheet->isViewLoaded() &&
               (save = findIdentified(sheet->view(), NSLocalizedString("SAVE_TO_FILES"))) != nullptr;
    }, 10));
    pumpFor(0.5);
    click(*save);
    UIAlertController* dialog = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            dialog = dynamic_cast<UIAlertController*>(browser_->presentedViewController());
            return dialog && !dialog->textFields().empty() && dialog->isViewLoaded();
        },
        10));
    pumpFor(1);
    UITextField& field = *dialog->textFields().front();
    EXPECT_EQ(field.text(), expected);
    const Grab shown = grab("long-name-dialog");
    // The name stays on its line inside the field: nothing drawn below it
    // over the buttons.
    CGRect f = field.frameInWindow();
    std::vector<int> rows = shown.inkRows({{f.minX() + 4, f.minY() + 2}, {f.width() - 8, f.height() - 4}});
    ASSERT_FALSE(rows.empty()) << "no name in the field";
    EXPECT_LE(rows.back() - rows.front(), int(f.height())) << "the name wraps";
    UIView* ok = findIdentified(dialog->view(), NSLocalizedString("OK"));
    ASSERT_TRUE(ok);
    CGRect below = ok->frameInWindow();
    below.size.height = std::max(0.0, below.height() - 14);  // the button's label sits in its middle
    auto ink = shown.inkColumns({{below.minX() + 2, below.minY() + 1}, {below.width() - 4, 6}});
    EXPECT_EQ(ink.first, -1) << "the name runs over the buttons";

    click(*ok);
    const fs::path saved = fs::path(LVDataCenter::downloadPath()) / expected;
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(saved); }, 40)) << saved;
    std::string out;
    EXPECT_EQ(kittest::run("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + saved.string() + "'", out), 0);
    EXPECT_NE(out.find("mp4"), std::string::npos) << out;
}

} // namespace
} // namespace lv::test
