// Casting detected media from the browser screen without a display, on the
// main loop's manual clock with the media manager's recording control point:
// the list and item sheets, the cast step's timeline, the progressive relay
// against a python3 origin on loopback, the buffer rule, the names after a
// seek, the HUD's tap to cancel, the drop of the relays that a new cast
// cancels, and playing a photo here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIAlertController.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIWindow.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "server/LVHLSManager.h"
#include "server/LVMediaPlayerController.h"
#include "server/LVProxyManager.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/RemoteConfigKeys.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/server/ServerTestWorld.h"
#include "tests/web/screens/RuleOriginSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// An empty root under the browser, which is pushed on top of it as a second screen.
struct Opener : UIViewController {};

// Builds an item by hand with the keys these tests rely on. The type is 1 for a photo, 2 for a
// video and 3 for audio.
WebMediaItemRef mediaItem(int type, const std::string& url, const std::string& title, const std::string& fileType) {
    auto item = std::make_shared<WebMediaItem>();
    item->set("media_type", Value(type));
    item->set("media_url", Value(url));
    item->set("title", Value(title));
    item->set("file_name", Value(fs::path(url).filename().string()));
    item->set("file_type", Value(fileType));
    return item;
}

// Gives the item a ready playlist model, so the sheets can be tested without fetching anything.
WebMediaItemRef hlsItem(const std::string& url, bool live) {
    auto item = mediaItem(2, url, "Stream", live ? "LIVE" : "HLS");
    item->set("hls", Value(true));
    // For a finished stream the key is left out, not set to false.
    if (live) item->set("hls_live", Value(true));
    M3U8PlaylistModel model;
    model.mainMediaPlaylist = M3U8MediaPlaylist{};
    // A finished HLS playlist carries an end mark and a live one does not, hence the negation.
    model.mainMediaPlaylist->endList = !live;
    item->hlsModel = model;
    return item;
}

// Two clocks matter here. Delays and animations run on the main loop's manual clock, which moves
// only through Advance. Network work runs in real time on other threads, so tests that need it
// alternate Settle with short sleeps until the result has arrived. Commands to the renderer are
// not sent anywhere: the recording control point writes them to log_, and commands() takes them
// out again.
class WebMediaCastTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        // The manual clock comes before the manager and the screens, so that the delays they
        // schedule are measured on it.
        managertest::UseManualMainClock();
        ScreenModel::apply(DeviceProfile::phone());
        UserDefaults::standard().setBool(false, SettingsKey::StopOnQuit);
        UserDefaults::standard().setBool(false, SettingsKey::StopBeforePlay);
        UserDefaults::standard().removeObjectForKey(SettingsKey::LastWebUrl);
        WebBrowserSettings::shared().DefaultHomePage = "";
        WebBrowserSettings::shared().DefaultHomePageChina = "";
        setSaving(false);
        // The parts must be set before shareInstance() is first called, because the manager is
        // built from them. The control point's address comes back through cp_.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        LVMediaManager::shareInstance().addServer();  // as the home screen does
        UIStoryboard::removeAll();
        LVWebMediaViewController::registerScene();
        browser_ = std::dynamic_pointer_cast<LVWebMediaViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
        opener_ = std::make_shared<Opener>();
        nav_ = LVNavigationController::sceneWithRoot(opener_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Settle();
        nav_->pushViewController(browser_, false);
        Advance(1);
        ASSERT_TRUE(browser_->isViewLoaded());
    }
    void TearDown() override {
        // The panel is a shared object that outlives a test unless it is detached and reset here.
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        // Half a minute on the manual clock lets delays that are still pending run out while the
        // browser and the managers they refer to exist.
        Advance(30);
        UIApplication::sharedApplication().disconnectAllScenes();
        browser_.reset();
        nav_.reset();
        opener_.reset();
        LVProxyManager::removeInstance();
        LVHLSManager::removeInstance();
        LVMediaManager::removeInstance();
        // Comes after the manager is gone, so that the next one built does not get recording parts
        // tied to this test's log.
        LVMediaManager::setParts({});
    }
    // Switches the "Save to Files" offer through the remote configuration's defaults. SetUp turns
    // it off, so a test that needs it must turn it on.
    static void setSaving(bool on) {
        Dictionary d;
        d.set(RemoteConfigKey::save_web_media, Value(on));
        LVDataCenter::sharedInstance().remoteConfig().setDefaults(d);
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { RunLoop::main().advance(seconds(s)); }
    // Runs the work that is already due without moving the clock, so a pending delay does not come
    // any closer.
    void Settle() { RunLoop::main().advance(Duration::zero()); }
    void selectRenderer() {
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        LVMediaManager::shareInstance().setMediaRenderer(0);
        // The browser's flag is set by hand next to the manager's choice, so a test does not
        // depend on when the browser hears of the change.
        browser_->hasMediaRenderer = true;
        Advance(2);  // the mixin's call after the change finds nothing to cast yet
        // Starts the test with an empty log, so that what commands() returns next belongs to the
        // cast under test.
        log_->clear();
    }
    // Null when nothing is presented and also when the presented screen is not an alert, so it
    // doubles as the check for "no sheet".
    UIAlertController* sheet() { return dynamic_cast<UIAlertController*>(browser_->presentedViewController()); }
    // Gives the titles in the order shown, or an empty list without a sheet, so a missing sheet
    // shows up as a plain mismatch.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        if (auto* s = sheet())
            for (const auto& a : s->actions()) out.push_back(a->title);
        return out;
    }
    // Closes the sheet through its own "Cancel" action and leaves a second for the dismissal, so
    // that the next sheet can be presented.
    void dismiss() {
        if (auto* s = sheet()) s->performActionWithTitle("Cancel");
        Advance(1);
    }
    // The commands sent so far, without the delegate's and the polls' lines.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        // The exchange empties the log while reading it, so each call returns only the lines since
        // the previous one; a caller that needs the history must collect it. Lines beginning with
        // "delegate" are dropped. Those beginning with "get_" do come through.
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("delegate", 0) != 0) out.push_back(c);
        return out;
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Borrowed: it points into the parts handed to the manager and must not be used once the
    // manager is removed.
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<LVNavigationController> nav_;
    std::shared_ptr<LVWebMediaViewController> browser_;
};

TEST_F(WebMediaCastTest, TheSheetsOfferWhatTheRendererAndTheSettingsAllow) {
    auto& b = *browser_;
    selectRenderer();
    auto mp4 = mediaItem(2, "http://o.example/clip.mp4", "Clip", "MP4");
    b.mediaItems = {mp4};
    // One item: its own sheet at once.
    b.onBtnList(nullptr);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->message(), "Clip");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Play", "Download and Play", "Cancel"}));
    dismiss();

    // Saving is on in all three cases. The live stream still gets no "Save to Files", as it has no
    // end, while the finished playlist gets two ways to download, as a stream and as a file.
    const struct {
        const char* name;
        WebMediaItemRef item;
        bool saving;
        std::vector<std::string> actions;
    } cases[] = {
        {"live HLS", hlsItem("http://o.example/live.m3u8", true), true, {"Play", "Download and Play", "Cancel"}},
        {"HLS",
         hlsItem("http://o.example/vod.m3u8", false),
         true,
         {"Play", "Download and Play (as stream)", "Download and Play (as file)", "Save to Files", "Cancel"}},
        {"MP4 saving", mp4, true, {"Play", "Download and Play", "Save to Files", "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSaving(c.saving);
        c.item->set("local_proxy", Value(true));  // the choice keys go first
        b.onMediaItemSelected(c.item);
        // A choice left over from an earlier sheet must not steer the next cast, so opening the
        // sheet clears the key.
        EXPECT_FALSE(c.item->contains("local_proxy"));
        EXPECT_EQ(titles(), c.actions);
        dismiss();
    }

    // More items: the list, the current one marked, durations shown.
    auto song = mediaItem(3, "http://o.example/song.mp3", "Song", "MP3");
    // 75 seconds are one minute and 15 seconds, shown as "[01:15]". The clip has no duration, so
    // its title stays bare.
    song->set("duration", Value(75.0));
    b.mediaItems = {mp4, song};
    b.currentItem = mp4;
    b.onBtnList(nullptr);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title(), "Detected Media");
    // The two items and "Cancel".
    ASSERT_EQ(sheet()->actions().size(), 3u);
    EXPECT_EQ(sheet()->actions()[0]->title, "Clip");
    EXPECT_TRUE(sheet()->actions()[0]->checked);
    EXPECT_EQ(sheet()->actions()[0]->style, UIAlertActionStyle::Destructive);
    EXPECT_EQ(sheet()->actions()[1]->title, "Song [01:15]");
    EXPECT_FALSE(sheet()->actions()[1]->checked);
    ASSERT_TRUE(sheet()->performActionWithTitle("Song [01:15]"));
    Advance(1);
    // Choosing from the list leads to the item's own sheet. Saving is still on from the last case
    // above, so it is offered here too.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Play", "Download and Play", "Save to Files", "Cancel"}));
    dismiss();
}

// SetUp leaves saving off and no renderer is chosen, so there is nothing to ask and each kind of
// media goes straight to its own way of playing.
TEST_F(WebMediaCastTest, WithoutRendererOrSavingItemsPlayHereAtOnce) {
    auto& b = *browser_;
    auto photo = mediaItem(1, "http://o.example/p.jpg", "", "JPG");
    // Without a title the viewer has to fall back on the file name, which is the "p.jpg" expected
    // below.
    photo->remove("title");
    // The file need not exist: the test looks only at which path is handed on, and the downloaded
    // copy must win over the address.
    photo->set("file_downloaded", Value("/nonexistent/p.jpg"));
    b.mediaItems = {photo};
    b.onBtnList(nullptr);
    Advance(1);
    EXPECT_FALSE(sheet());
    EXPECT_EQ(b.currentItem, photo);
    auto* viewer = dynamic_cast<PhotoBrowser*>(nav_->topViewController());
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->enableGrid);
    ASSERT_EQ(viewer->delegate()->numberOfPhotosInPhotoBrowser(*viewer), 1u);
    EXPECT_EQ(viewer->delegate()->photoBrowserPhotoAtIndex(*viewer, 0)->filePath, "/nonexistent/p.jpg");
    EXPECT_EQ(viewer->delegate()->photoBrowserTitleForPhotoAtIndex(*viewer, 0), "p.jpg");
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // A video goes to the player screen without the tab bar.
    auto video = mediaItem(2, "http://o.example/v.mp4", "Video", "MP4");
    video->set("thumbnail_url", Value("http://o.example/v.jpg"));
    b.mediaItems = {video};
    b.onBtnList(nullptr);
    Advance(1);
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->hidesBottomBarWhenPushed);
    // The whole dictionary is compared, so an extra key would fail as well. The item's
    // "thumbnail_url" arrives under the name "thumb_url".
    EXPECT_EQ(player->dicMedia(), (Dictionary{{"title", Value("Video")},
                                              {"media_url", Value("http://o.example/v.mp4")},
                                              {"thumb_url", Value("http://o.example/v.jpg")}}));
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // Audio plays in the panel, from its downloaded file when there is one.
    auto song = mediaItem(3, "http://o.example/s.mp3", "Song", "MP3");
    song->set("file_downloaded", Value("/nonexistent/s.mp3"));
    b.mediaItems = {song};
    b.onBtnList(nullptr);
    Advance(0.1);
    // No screen is pushed for audio, so the browser stays on top.
    EXPECT_EQ(nav_->topViewController(), browser_.get());
    ASSERT_TRUE(b.controlPanel->avPlayer && b.controlPanel->avPlayer->currentItem());
    EXPECT_EQ(b.controlPanel->avPlayer->currentItem()->URL(), "/nonexistent/s.mp3");
    EXPECT_EQ(b.controlPanel->title(), "Song");
}

// Each step is pinned between two checks, one just before it is due and one just after. Since
// commands() empties the log, every check sees only its own stretch of time.
TEST_F(WebMediaCastTest, TheCastStepOpensThenPlaysThenPollsOnTheClock) {
    auto& b = *browser_;
    selectRenderer();
    UserDefaults::standard().setBool(true, SettingsKey::StopBeforePlay);  // a Stop first, the open 0.1 s later
    auto mp4 = mediaItem(2, "http://o.example/clip.mp4", "Clip", "MP4");
    ASSERT_TRUE(b.playMediaItem(mp4));
    EXPECT_EQ(b.currentItem, mp4);
    EXPECT_EQ(commands(), (std::vector<std::string>{"stop"}));
    // At 0.05 s the open is not due yet; the next step brings the clock to 0.11 s, just past the
    // 0.1 s delay.
    Advance(0.05);
    EXPECT_TRUE(commands().empty());
    Advance(0.06);
    EXPECT_EQ(commands(), (std::vector<std::string>{"open http://o.example/clip.mp4"}));
    // This brings the clock to 0.56 s, with the play still outstanding. The next step ends at 0.66
    // s, so the play has to fall between the two, about half a second after the open.
    Advance(0.45);
    EXPECT_TRUE(commands().empty());
    Advance(0.1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"play"}));
    Advance(1.0);
    auto polls = commands();
    EXPECT_FALSE(polls.empty());
    for (const auto& c : polls) EXPECT_EQ(c.rfind("get_", 0), 0u) << c;
    // Watches on to about 9.2 s to make sure that the polling does not send a second play.
    Advance(7.5);
    for (const auto& c : commands()) EXPECT_NE(c, "play");
    // The panel describes the item.
    EXPECT_EQ(b.controlPanel->title(), "Clip");
    EXPECT_EQ(b.controlPanel->mediaTypeIcon(), std::optional<std::string>("MP4"));
    EXPECT_EQ(b.controlPanel->mediaInfo().stringForKey("media_url"), "http://o.example/clip.mp4");
    // Only a relayed cast sets this key, and here the renderer gets the page's own address.
    EXPECT_FALSE(b.controlPanel->mediaInfo().contains("proxy"));
}

TEST_F(WebMediaCastTest, WithoutASelectedRendererTheMenuOpensAndItsChoiceCasts) {
    auto& b = *browser_;
    auto mp4 = mediaItem(2, "http://o.example/clip.mp4", "Clip", "MP4");
    // No renderer known: the notice once, nothing sent.
    EXPECT_FALSE(b.playMediaItem(mp4));
    EXPECT_EQ(b.currentItem, mp4);
    // With no renderers to list there is no menu at all, yet the item is already the current one.
    EXPECT_FALSE(b.castMenu);
    cp_->renderers = {managertest::Device("Living room TV", "u1")};
    Advance(1);
    log_->clear();
    // A renderer known but none chosen: the menu, and the choice casts the item.
    EXPECT_FALSE(b.playMediaItem(mp4));
    Advance(1);
    ASSERT_TRUE(b.castMenu && b.castMenu->isOpen());
    // The tap goes through the window's event handling, so the menu's view must really be there to
    // be hit.
    UIEventDriver(window()).tap(*b.castMenu->itemViewAtIndex(0));
    Advance(1);
    EXPECT_EQ(LVMediaManager::shareInstance().currentRendererIndex(), 0);
    EXPECT_TRUE(b.hasMediaRenderer);
    auto sent = commands();
    // Looks for the open anywhere among the lines, since the second that has passed may have
    // brought other commands as well.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "open http://o.example/clip.mp4"), sent.end());
}

TEST_F(WebMediaCastTest, ACopiedPictureStandsInForAPhotoThatCannotBeFetched) {
    const std::string dir = servertest::World::get().base + "/copy-origin";
    fs::create_directories(dir);
    RuleOrigin origin;
    std::string error;
    ASSERT_TRUE(origin.start(dir, dir + "/requests.log", error)) << error;
    auto& b = *browser_;
    auto bitmap = Bitmap::create(8, 6);
    ASSERT_TRUE(bitmap);
    const std::string url = origin.origin() + "/gone/pic.png";  // 404 at the origin
    PasteboardItem copied;
    // The pasteboard carries both the address and the picture. The address is tried first, and the
    // picture is used only because the origin answers 404.
    copied.url = url;
    copied.image = UIImage::imageWithBitmap(std::move(*bitmap));
    UIPasteboard::generalPasteboard().setItems({copied});
    WebMediaItemRef item;
    // The fetch runs in real time, so this polls up to 500 times with 10 ms sleeps, about five
    // seconds. The manual clock does not move.
    for (int i = 0; i < 500 && !item; ++i) {
        Settle();
        for (const auto& m : b.mediaItems)
            if (m->stringForKey("media_url") == url) item = m;
        usleep(10000);
    }
    ASSERT_TRUE(item);
    // Proves that the address was really asked for before the picture took its place.
    EXPECT_FALSE(RuleOrigin::requestsFor(dir + "/requests.log", "/gone/pic.png").empty());
    EXPECT_EQ(item->stringForKey("file_type"), "PNG");
    const std::string data = slurp(item->stringForKey("file_downloaded"));
    ASSERT_GE(data.size(), 8u);
    // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of
    // 1.
    EXPECT_EQ(data.substr(1, 3), "PNG");
    // The pasteboard is shared by the whole process, so the picture is removed before another
    // test's browser can find it.
    UIPasteboard::generalPasteboard().setItems({});
    origin.stop();
}

TEST_F(WebMediaCastTest, ThePanelsThumbnailIsFetchedOnceAndKeptInTheImageCache) {
    const std::string dir = servertest::World::get().base + "/thumb-origin";
    fs::create_directories(dir);
    auto bitmap = Bitmap::create(4, 3);
    ASSERT_TRUE(bitmap);
    auto png = UIImagePNGRepresentation(UIImage::imageWithBitmap(std::move(*bitmap)));
    ASSERT_TRUE(png);
    writeFile(dir + "/poster.png", std::string(png->begin(), png->end()));
    RuleOrigin origin;
    std::string error;
    ASSERT_TRUE(origin.start(dir, dir + "/requests.log", error)) << error;
    auto& b = *browser_;
    auto video = mediaItem(2, "http://o.example/v.mp4", "Video", "MP4");
    video->set("thumbnail_url", Value(origin.origin() + "/poster.png"));
    // The result does not matter: no renderer is chosen, but the panel is filled with the item's
    // details all the same.
    b.playMediaItem(video);
    for (int i = 0; i < 500 && b.controlPanel->thumbnail().isNil(); ++i) {
        Settle();
        usleep(10000);
    }
    ASSERT_FALSE(b.controlPanel->thumbnail().isNil());
    // The poster is 4 by 3 pixels, so its width shrinks to the height of 3.
    EXPECT_EQ(b.controlPanel->thumbnail().pixelWidth(), 3);  // the panel shows a square
    EXPECT_EQ(b.controlPanel->mediaInfo().stringForKey("thumbnail_url"), origin.origin() + "/poster.png");
    EXPECT_TRUE(ImageCache::sharedImageCache().diskImageDataExistsWithKey(origin.origin() + "/poster.png"));
    // The next time it comes from the cache's disk store, at once.
    origin.stop();
    // A different video with the same thumbnail address: the cache goes by the picture's address,
    // not by the item.
    auto again = mediaItem(2, "http://o.example/w.mp4", "Other", "MP4");
    again->set("thumbnail_url", Value(origin.origin() + "/poster.png"));
    b.playMediaItem(again);
    // Checked without running the loop in between, so the picture must be set before playMediaItem
    // returns.
    EXPECT_FALSE(b.controlPanel->thumbnail().isNil());
}

TEST_F(WebMediaCastTest, DownloadAndPlayCastsTheRelayOnceTheOriginAnswers) {
    const std::string dir = servertest::World::get().base + "/origin";
    fs::create_directories(dir);
    // The bytes need not be a real video, because the recording control point plays nothing.
    writeFile(dir + "/clip.mp4", std::string(300000, 'v'));
    RuleOrigin origin;
    std::string error;
    ASSERT_TRUE(origin.start(dir, dir + "/requests.log", error)) << error;
    UserDefaults::standard().setObject(Value("LumivoTest/1.0 (WebView)"), SettingsKey::WebViewUserAgent);
    auto& b = *browser_;
    selectRenderer();
    auto item = mediaItem(2, origin.origin() + "/clip.mp4", "Clip", "MP4");
    b.mediaItems = {item};
    b.onBtnList(nullptr);
    ASSERT_TRUE(sheet() && sheet()->performActionWithTitle("Download and Play"));
    Advance(1);
    EXPECT_TRUE(item->boolForKey("local_proxy"));
    // Collects the lines over all rounds, since commands() hands each one out only once.
    std::vector<std::string> sent;
    for (int i = 0; i < 500; ++i) {
        Settle();
        for (auto& c : commands()) sent.push_back(c);
        if (std::any_of(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("open ", 0) == 0; })) break;
        usleep(10000);
    }
    auto open = std::find_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("open ", 0) == 0; });
    ASSERT_NE(open, sent.end());
    // The renderer must be given the relay's address and not the origin's.
    EXPECT_NE(open->find("/%25/url/"), std::string::npos) << *open;
    EXPECT_FALSE(item->boolForKey("local_connected"));  // the next choice starts a new relay
    EXPECT_TRUE(b.controlPanel->mediaInfo().boolForKey("proxy"));
    auto gets = RuleOrigin::requestsFor(dir + "/requests.log", "/clip.mp4");
    ASSERT_FALSE(gets.empty());
    // The relay asks in the browser's name, so the origin sees the same client as for the page.
    EXPECT_EQ(gets[0].dictionaryForKey("headers").stringForKey("User-Agent"), "LumivoTest/1.0 (WebView)");
    b.controlPanel->stop();  // resets the relay
    // The relay lets go of the browser when playback stops, so no later progress is reported to
    // it.
    EXPECT_FALSE(LVProxyManager::sharedInstance().delegate());
    origin.stop();
}

// An ffmpeg-made HLS VOD of three 2 s segments, served on loopback.
class WebMediaHlsCastTest : public WebMediaCastTest {
protected:
    void SetUp() override {
        WebMediaCastTest::SetUp();
        dir_ = servertest::World::get().base + "/hls-origin";
        // The stream is encoded once per process and its folder is reused by the later tests.
        static bool made = false;
        if (!made) {
            fs::create_directories(dir_);
            // At 10 frames a second "-g 20" puts a key frame every 2 s, which lets the segments be
            // cut exactly there: 60 frames make three of them.
            ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 6 -c:v libx264 "
                                   "-g 20 -f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename '" +
                                   dir_ + "/seg%d.ts' '" + dir_ + "/vod.m3u8'")
                                      .c_str()),
                      0);
            // Set only after ffmpeg has succeeded, so the next test tries again after a failure.
            made = true;
        }
        // Written anew for each test, because the test of the file mode leaves a rule behind that
        // refuses HEAD.
        writeFile(dir_ + "/rules.json", "{}");
        std::string error;
        // The origin appends to its request log, so the log also holds what earlier tests with
        // this folder have asked for.
        ASSERT_TRUE(origin_.start(dir_, dir_ + "/requests.log", error)) << error;
        selectRenderer();
    }
    void TearDown() override {
        origin_.stop();
        WebMediaCastTest::TearDown();
    }
    // Pumps the main loop in real time until `done` (the relays run on threads).
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        // 100 rounds of 10 ms to the second, so the default of 20 s is 2000 rounds. Only real time
        // passes: a delay on the manual clock does not fire in here.
        for (int i = 0; i < int(seconds * 100); ++i) {
            Settle();
            // Gathered before the predicate is asked, so that opens() already sees what this round
            // brought.
            for (auto& c : commands()) sent_.push_back(c);
            if (done()) return true;
            usleep(10000);
        }
        return false;
    }
    std::vector<std::string> opens() const {
        std::vector<std::string> out;
        for (const auto& c : sent_)
            if (c.rfind("open ", 0) == 0) out.push_back(c);
        return out;
    }
    // Fetches the playlist through the real HLS manager and returns the item with its model, ready
    // for the sheet. The query stays part of the address.
    WebMediaItemRef retrieved(const std::string& path = "/vod.m3u8") {
        auto item = mediaItem(2, origin_.origin() + path, "VOD", "HLS");
        item->set("hls", Value(true));
        bool done = false;
        LVHLSManager::sharedInstance().retrieveM3U8(
            item->stringForKey("media_url"), std::nullopt,
            [&](const std::optional<M3U8PlaylistModel>& model, const std::optional<Error>&) {
                // The model is stored only on success, but the wait ends either way, so a failed
                // fetch shows at once in the check below and not as a timeout.
                if (model) item->hlsModel = *model;
                done = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_TRUE(item->hlsModel);
        browser_->mediaItems = {item};
        return item;
    }

    std::string dir_;
    RuleOrigin origin_;
    std::vector<std::string> sent_;
};

TEST_F(WebMediaHlsCastTest, StreamModeCastsAtTheFirstSegmentAndASeekReopensUnderANewName) {
    auto& b = *browser_;
    WebMediaItemRef item = retrieved();
    b.onMediaItemSelected(item);
    ASSERT_TRUE(sheet() && sheet()->performActionWithTitle("Download and Play (as stream)"));
    Advance(1);
    EXPECT_TRUE(item->boolForKey("hls_proxy_stream"));
    ASSERT_TRUE(pumpUntil([&] { return !opens().empty(); })) << (b.HUD ? b.HUD->label().text() : "no HUD");
    EXPECT_FALSE(b.HUD);
    // The name holds the time of day and differs from run to run, so only its beginning and its
    // length are checked.
    const std::string name = item->stringForKey("file_name");
    EXPECT_EQ(name.rfind("stream_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("stream_HHmmss.ts").size()) << name;
    EXPECT_NE(opens()[0].find(name), std::string::npos) << opens()[0];
    EXPECT_TRUE(b.controlPanel->mediaInfo().boolForKey("proxy"));
    EXPECT_TRUE(b.controlPanel->mediaInfo().boolForKey("local_seek_only"));

    b.onMediaSeek(3.5);
    // 3.5 s is cut to whole seconds, giving minute 00 and second 03. The item has its new name at
    // once; the renderer is sent the matching open only later.
    EXPECT_EQ(item->stringForKey("file_name"), "stream_0003.ts");
    EXPECT_TRUE(b.controlPanel->mediaInfo().contains("stream_start_pos"));
    ASSERT_TRUE(pumpUntil([&] { return opens().size() >= 2; }, 5));
    EXPECT_NE(opens()[1].find("stream_0003.ts"), std::string::npos) << opens()[1];
}

TEST_F(WebMediaHlsCastTest, FileModeProbesTheSizesFirstAndFallsBackToAStreamWithoutThem) {
    auto& b = *browser_;
    WebMediaItemRef item = retrieved();
    b.onMediaItemSelected(item);
    ASSERT_TRUE(sheet() && sheet()->performActionWithTitle("Download and Play (as file)"));
    Advance(1);
    ASSERT_TRUE(pumpUntil([&] { return !opens().empty(); })) << (b.HUD ? b.HUD->label().text() : "no HUD");
    EXPECT_EQ(LVHLSManager::sharedInstance().workingMode(), HLSWorkingMode::File);
    // One HEAD for each of the three segments, which is how the sizes become known before the
    // first open. The log outlives a test, so a HEAD for these segments from another test would be
    // counted too.
    int heads = 0;
    for (int i = 0; i < 3; ++i)
        for (const auto& r : RuleOrigin::requestsFor(dir_ + "/requests.log", "/seg" + std::to_string(i) + ".ts"))
            heads += r.stringForKey("method") == "HEAD";
    EXPECT_EQ(heads, 3);
    EXPECT_EQ(item->stringForKey("file_name").rfind("stream_", 0), 0u);

    // An origin that refuses HEAD: "Error", then stream mode.
    b.controlPanel->stop();
    Advance(1);
    // Forgets the first cast's open, or the wait below would end at once.
    sent_.clear();
    // The running origin reads its rules at each request, so this takes effect without a restart.
    // Only HEAD is refused; the playlist and the segments can still be fetched with GET.
    writeFile(dir_ + "/rules.json", R"({"HEAD *": {"status": 405}})");
    // The query makes this a new address, while the origin ignores it when it looks for the file
    // and serves the same playlist.
    item = retrieved("/vod.m3u8?again");
    b.onMediaItemSelected(item);
    ASSERT_TRUE(sheet() && sheet()->performActionWithTitle("Download and Play (as file)"));
    Advance(1);
    ASSERT_TRUE(pumpUntil([&] { return !opens().empty(); }));
    EXPECT_EQ(LVHLSManager::sharedInstance().workingMode(), HLSWorkingMode::Stream);
}

TEST_F(WebMediaCastTest, ACastCancelsTheRelaysDropAskedForJustBefore) {
    auto& b = *browser_;
    selectRenderer();
    // The call creates the manager, so that there is something to drop. instance(), used below,
    // only looks and can return null.
    LVProxyManager::sharedInstance();
    b.resetDetectedMedia();  // a new site: the relays go a second later
    // Halfway through the second, so the drop is still pending when the cast starts.
    Advance(0.5);
    ASSERT_TRUE(b.playMediaItem(mediaItem(2, "http://o.example/clip.mp4", "Clip", "MP4")));
    // Now 2.5 s after the reset, well past the moment when the drop would have come.
    Advance(2);
    EXPECT_TRUE(LVProxyManager::instance());
    // Without a cast in between the drop happens.
    b.resetDetectedMedia();
    // Just beyond the one second delay.
    Advance(1.1);
    EXPECT_FALSE(LVProxyManager::instance());
}

TEST_F(WebMediaCastTest, TheBufferBarNeverJumpsFromAlmostEmptyToAlmostFull) {
    // A value is refused only when it is above 0.9 while the bar stands below 0.1. Both limits are
    // exclusive: 0.95 over 0.1 is taken, and so is 0.9 over 0.
    const struct {
        double f, current;
        bool applied;
    } cases[] = {{0.95, 0.05, false}, {0.95, 0.1, true}, {0.5, 0.05, true}, {0.91, 0.0, false}, {0.9, 0.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(LVWebMediaViewController::acceptsBufferFraction(c.f, c.current), c.applied) << c.f << " " << c.current;
    auto& b = *browser_;
    b.controlPanel->setBufferProgress(0.05);
    // 95 of 100 is 0.95, refused while the bar is at 0.05. After the step to 0.5 the same report
    // is accepted.
    b.ProxyTaskDownloaded(95, 100);
    EXPECT_NEAR(b.controlPanel->bufferProgress(), 0.05, 1e-6);
    b.ProxyTaskDownloaded(50, 100);
    EXPECT_NEAR(b.controlPanel->bufferProgress(), 0.5, 1e-6);
    b.ProxyTaskDownloaded(95, 100);
    EXPECT_NEAR(b.controlPanel->bufferProgress(), 0.95, 1e-6);
}

TEST_F(WebMediaCastTest, StreamNamesFollowTheTimeOfDayAndTheSeekPosition) {
    // 75.9 s is cut to 75, that is minute 01 and second 15.
    EXPECT_EQ(LVWebMediaViewController::streamFileNameForSeek(75.9), "stream_0115.ts");
    // 3725 s are 1 h, 2 min and 5 s. The hours appear only from one hour on, so shorter positions
    // give four digits and not six.
    EXPECT_EQ(LVWebMediaViewController::streamFileNameForSeek(3725), "stream_010205.ts");
    EXPECT_EQ(LVWebMediaViewController::streamFileNameForSeek(0), "stream_0000.ts");
    // Rounding up would give 3600 s and so a name with hours; cutting off keeps it at 59 min 59 s.
    EXPECT_EQ(LVWebMediaViewController::streamFileNameForSeek(3599.9), "stream_5959.ts");
    EXPECT_EQ(LVWebMediaViewController::streamFileNameForTime(9, 5, 7), "stream_090507.ts");
}

TEST_F(WebMediaCastTest, ATapOnTheHudCancelsTheStart) {
    auto& b = *browser_;
    b.hudShowProgressWithTitle("Getting size", true);
    ASSERT_TRUE(b.HUD);
    EXPECT_EQ(b.HUD->mode(), ProgressHUDMode::AnnularDeterminate);
    // The ring starts at a hundredth and not at zero.
    EXPECT_NEAR(b.HUD->progress(), 0.01, 1e-9);
    std::shared_ptr<UIGestureRecognizer> tap;
    // The HUD offers no direct access to its tap recogniser, so the test finds it by type.
    for (const auto& r : b.HUD->gestureRecognizers())
        if (std::dynamic_pointer_cast<UITapGestureRecognizer>(r)) tap = r;
    ASSERT_TRUE(tap);
    b.controlPanel->showInfo("244 KB/s");
    // Fires the recogniser's actions directly, without a touch event.
    tap->sendActions();
    Advance(1.5);
    EXPECT_FALSE(b.HUD);
    // The cancel must also reach the HLS manager and not just hide the HUD.
    EXPECT_EQ(LVHLSManager::sharedInstance().workingMode(), HLSWorkingMode::Idle);
}

} // namespace
} // namespace lv::test
