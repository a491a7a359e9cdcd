// Saving detected media from the browser screen without a display, against a
// python3 origin on loopback: the name dialog, the download with its
// headers, the HUD's cancel and the errors, the names in "Downloaded" (one
// safe component, the first free numbered name, a hard link), photos resized
// without a second request, MP3 files tagged only without artwork (read back
// with mutagen), an ffmpeg-made HLS VOD saved as MP4 (read back with ffprobe)
// or as transport stream, and the desktop notification of a download that
// ends while the application is not active (a notification server on a
// session bus of the test's own).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "server/LVHLSManager.h"
#include "server/LVProxyManager.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/RemoteConfigKeys.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/PrivateSessionBus.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/server/ServerTestWorld.h"
#include "tests/web/screens/RuleOriginSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// An empty root screen, so that the browser is pushed over something, as it would be when opened
// from another screen.
struct Opener : UIViewController {};

// Returns what the shell command prints. The exit status is dropped and a failed popen gives an
// empty string, so the callers append 2>&1 to let a tool's error text show up in the failed
// comparison.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Runs ffmpeg through the shell, hence the single quotes the callers put around paths. The -y
// overwrites what an earlier run left. A failed assertion returns from this helper alone, and the
// caller goes on to its next step.
void ffmpeg(const std::string& args) {
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y " + args).c_str()), 0) << args;
}

// Two names with one inode are hard links to the same file. A path that cannot be read gives 0, so
// two missing files would compare equal; the tests check the folder's listing before they compare
// inodes.
ino_t inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Names sorted by byte, because directory_iterator promises no order: "image(1).jpg" comes before
// "image.jpg", as '(' is 0x28 and '.' is 0x2E. A folder that does not exist gives an empty list
// instead of an exception, so an empty result covers both cases.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The media the origin serves, made once.
class DownloadWorld : public ::testing::Environment {
public:
    // Set in SetUp(), which googletest runs before the first test; it has no value during static
    // initialization.
    static inline std::string site;
    void SetUp() override {
        site = servertest::World::get().base + "/download-site";
        fs::create_directories(site);
        const fs::path d = site;
        ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame -b:a 64k '" + (d / "plain.mp3").string() + "'");
        ffmpeg("-f lavfi -i color=c=green:size=64x64 -frames:v 1 '" + (d / "cover.jpg").string() + "'");
        // The streams are copied, not encoded again, and the picture is attached as an ID3v2.3
        // front cover. This is the file whose artwork must keep the saver from tagging it.
        ffmpeg("-i '" + (d / "plain.mp3").string() + "' -i '" + (d / "cover.jpg").string() +
               "' -map 0 -map 1 -c copy -id3v2_version 3 -metadata:s:v comment='Cover (front)' '" +
               (d / "art.mp3").string() + "'");
        // Exactly twice 1280x720 in both directions, the size the photo test expects after
        // resizing.
        ffmpeg("-f lavfi -i testsrc=size=2560x1440 -frames:v 1 '" + (d / "big.jpg").string() + "'");
        // The same audio under a name without an extension: neither address nor name tells the
        // type, so the answer's MIME type has to.
        fs::copy_file(d / "plain.mp3", d / "song", fs::copy_options::overwrite_existing);
        // 4 MiB, big enough to be still under way, with the origin's delay, when the cancel test
        // taps the HUD.
        writeFile(d / "large.bin", std::string(4 << 20, 'x'));
        // An HLS VOD of three 2 s segments named like most sites' playlists,
        // and one whose segments are no media at all.
        fs::create_directories(d / "vod");
        // At 10 frames a second, -g 20 puts a key frame every 2 s, just where -hls_time 2 wants to
        // cut, so 6 s give three even segments. A list size of 0 keeps all of them in the
        // playlist.
        ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 6 -c:v libx264 -g 20 -f hls -hls_time 2 -hls_list_size 0 "
               "-hls_segment_filename '" + (d / "vod/seg%d.ts").string() + "' '" + (d / "vod/index.m3u8").string() + "'");
        fs::create_directories(d / "bad");
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n";
        for (int i = 0; i < 2; ++i) {
            // Two segments of 50000 zero bytes: they download without trouble but cannot be
            // remuxed. Joined they make the 100000 bytes the failed remux test looks for.
            writeFile(d / "bad" / ("junk" + std::to_string(i) + ".ts"), std::string(50000, '\0'));
            playlist += "#EXTINF:2.0,\njunk" + std::to_string(i) + ".ts\n";
        }
        // The end tag marks the list as complete, a VOD and not a live stream that would be polled
        // for more segments.
        writeFile(d / "bad/index.m3u8", playlist + "#EXT-X-ENDLIST\n");
        // One whose second segment is missing at the origin.
        fs::create_directories(d / "gap");
        // The first segment is a good one, so the save has already written data when the second
        // fails.
        fs::copy_file(d / "vod/seg0.ts", d / "gap/seg0.ts", fs::copy_options::overwrite_existing);
        writeFile(d / "gap/index.m3u8",
                  "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg0.ts\n#EXTINF:2.0,\nmissing.ts\n"
                  "#EXT-X-ENDLIST\n");
    }
};
// Registered during static initialization, before the tests run. Googletest owns the object and
// deletes it.
const auto* const world = ::testing::AddGlobalTestEnvironment(new DownloadWorld);

// Puts the browser on a phone-sized window over a fresh origin, with a control point that records
// its calls. Two kinds of time are at work: Advance() moves the main loop's manual clock, for
// animations and timers, while pumpUntil() lets real time pass, for the network and child
// processes. A test that waits for the wrong kind times out.
class WebMediaDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        // From here on the main loop's time moves through Advance(), so timers fire when a test
        // asks for it.
        managertest::UseManualMainClock();
        ScreenModel::apply(DeviceProfile::phone());
        UserDefaults::standard().setBool(false, SettingsKey::StopOnQuit);
        UserDefaults::standard().setBool(false, SettingsKey::StopBeforePlay);
        // Remuxing is off unless a test turns it on; setting it here also undoes what an earlier
        // test left.
        UserDefaults::standard().setBool(false, SettingsKey::AutoTS2MP4);
        UserDefaults::standard().setObject(Value("Den"), SettingsKey::DeviceName);
        UserDefaults::standard().setObject(Value("LumivoTest/1.0 (WebView)"), SettingsKey::WebViewUserAgent);
        // With this value the photo test expects 2560x1440 to become 1280x720.
        UserDefaults::standard().setObject(Value(3), "PhotoSizeType");
        UserDefaults::standard().removeObjectForKey(SettingsKey::LastWebUrl);
        WebBrowserSettings::shared().DefaultHomePage = "";
        WebBrowserSettings::shared().DefaultHomePageChina = "";
        Dictionary d;
        d.set(RemoteConfigKey::save_web_media, Value(true));
        LVDataCenter::sharedInstance().remoteConfig().setDefaults(d);
        std::error_code ec;
        // The tests compare the whole listing of this folder, so it must start out empty.
        fs::remove_all(LVDataCenter::downloadPath(), ec);
        // Rules written by an earlier test would still apply, and its logged requests would be
        // counted with this one's. Both are reset before the origin starts.
        writeFile(fs::path(DownloadWorld::site) / "rules.json", "{}");
        fs::remove(DownloadWorld::site + "/requests.log", ec);
        std::string error;
        ASSERT_TRUE(origin_.start(DownloadWorld::site, DownloadWorld::site + "/requests.log", error)) << error;

        // The recording parts have to be in place before this test first asks for the manager.
        // They get the address of cp_, which is used further down, after the manager has started.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        LVMediaManager::shareInstance().addServer();
        UIStoryboard::removeAll();
        // The registry has just been emptied, so the scene must be registered again before it is
        // instantiated by its identifier.
        LVWebMediaViewController::registerScene();
        browser_ = std::dynamic_pointer_cast<LVWebMediaViewController>(
            UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
        opener_ = std::make_shared<Opener>();
        nav_ = LVNavigationController::sceneWithRoot(opener_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        // The window's first layout is worked off before the push, which is done without
        // animation.
        Settle();
        nav_->pushViewController(browser_, false);
        Advance(1);
        ASSERT_TRUE(browser_->isViewLoaded());
        // A renderer, so that a saved item is cast to the recording control point.
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        LVMediaManager::shareInstance().setMediaRenderer(0);
        browser_->hasMediaRenderer = true;
        Advance(2);
        // Drops the calls made while setting up, so that an "open" found in the log later comes
        // from the test's own save.
        log_->clear();
    }
    // Goes from the outside in: the control panel first, then the screens, then the managers, and
    // the origin last, so that nothing still running loses the server it talks to.
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        // Lets pending timers and animations run out while the screens they refer to still exist.
        Advance(30);
        UIApplication::sharedApplication().disconnectAllScenes();
        browser_.reset();
        nav_.reset();
        opener_.reset();
        LVProxyManager::removeInstance();
        LVHLSManager::removeInstance();
        LVMediaManager::removeInstance();
        // Clears the recording parts after the manager made from them is gone, so that a later
        // test does not get this test's log.
        LVMediaManager::setParts({});
        origin_.stop();
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { RunLoop::main().advance(seconds(s)); }
    // Runs what is due now without moving the clock.
    void Settle() { RunLoop::main().advance(Duration::zero()); }
    // Checks about every 10 ms of real time, so 20 s are 2000 rounds. The manual clock stands
    // still meanwhile: something due in half a second of it needs Advance(). With a condition that
    // stays false this is a plain wait, used to show that something does not happen.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        for (int i = 0; i < int(seconds * 100); ++i) {
            Settle();
            if (done()) return true;
            usleep(10000);
        }
        return false;
    }
    // Null when nothing is presented and also when the presented screen is no alert, so a test can
    // use it as a condition.
    UIAlertController* alert() { return dynamic_cast<UIAlertController*>(browser_->presentedViewController()); }
    // Answers the name dialog with `text` (nullopt: Cancel).
    void answer(const std::optional<std::string>& text) {
        // These assertions leave this helper alone; the calling test goes on and fails at its next
        // check.
        ASSERT_TRUE(alert());
        ASSERT_EQ(alert()->textFields().size(), 1u);
        if (!text) {
            ASSERT_TRUE(alert()->performActionWithTitle("Cancel"));
        } else {
            alert()->textFields()[0]->setText(*text);
            ASSERT_TRUE(alert()->performActionWithTitle("OK"));
        }
        // Time for the dialog to go away and for its handler to start the save.
        Advance(1);
    }
    bool Shows(const std::string& text) { return UIInspector::findByText(window(), text) != nullptr; }
    // Looks for part of a banner's title, whereas Shows() searches the window's view tree.
    bool Noticed(const std::string& text) {
        for (const auto& banner : NoticeBanner::defaultPresenter().shown())
            if (banner.title.find(text) != std::string::npos) return true;
        return false;
    }
    std::string url(const std::string& path) const { return origin_.origin() + path; }
    std::vector<Dictionary> requestsFor(const std::string& path) {
        return RuleOrigin::requestsFor(DownloadWorld::site + "/requests.log", path);
    }
    // A detected item with the bare minimum. The types used here are 1 for photos, 2 for video and
    // 3 for audio. There is no "file_type", so a test that does not set one leaves the typing to
    // the answer's MIME type.
    static WebMediaItemRef item(int type, const std::string& mediaUrl, const std::string& title,
                                const std::string& fileName) {
        auto i = std::make_shared<WebMediaItem>();
        i->set("media_type", Value(type));
        i->set("media_url", Value(mediaUrl));
        i->set("title", Value(title));
        i->set("file_name", Value(fileName));
        return i;
    }
    static std::string downloaded() { return LVDataCenter::downloadPath(); }
    // Saves a progressive item, answering the dialog, until it is stored.
    void save(const WebMediaItemRef& i, const std::string& typed) {
        browser_->saveMediaItemToFiles(i);
        answer(typed);
        ASSERT_TRUE(pumpUntil([&] { return i->boolForKey("processed") && !entries(downloaded()).empty(); }));
        // The result is ignored on purpose; the wait just keeps the HUD of this save from reaching
        // into the next step.
        pumpUntil([&] { return !browser_->HUD; }, 3);
    }
    // Prints the title, the artist and the number of pictures, such as "Night Song Den 1". If the
    // file has no ID3 tag the Python error text comes back instead and shows in the comparison.
    std::string tags(const std::string& path) {
        return run("/usr/bin/python3 -c \"import sys, mutagen.id3 as i; t = i.ID3(sys.argv[1]); "
                   "print(t.get('TIT2'), t.get('TPE1'), len(t.getall('APIC')))\" '" + path + "' 2>&1");
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Borrowed from the recording parts, not owned here.
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    RuleOrigin origin_;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<LVNavigationController> nav_;
    std::shared_ptr<LVWebMediaViewController> browser_;
};

TEST_F(WebMediaDownloadTest, ADownloadSendsItsHeadersIsTypedAndKeepsOneSafeNameInDownloaded) {
    // The address has no extension, so this header is the one source for the type.
    writeFile(fs::path(DownloadWorld::site) / "rules.json", R"({"/song": {"type": "audio/mpeg"}})");
    // The typed text is cut to its last path component and then gets the extension of the type:
    // "a/../b" becomes "b" and then "b.mp3". Taken as a path, "../../x" would leave the folder.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"song", "song.mp3"}, {"a/../b", "b.mp3"}, {"../../x", "x.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::error_code ec;
        // Emptied for each case, so that the listing below shows this case's file alone and no
        // name needs a number.
        fs::remove_all(downloaded(), ec);
        auto song = item(3, url("/song"), "Night Song", "song");
        browser_->saveMediaItemToFiles(song);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), "File name");
        EXPECT_EQ(alert()->textFields()[0]->text(), "song");
        // Opening the dialog also puts the item's title on the pasteboard, where it can be pasted
        // as the name.
        EXPECT_EQ(UIPasteboard::generalPasteboard().string().value_or(""), "Night Song");
        answer(std::string(c.typed));
        ASSERT_TRUE(pumpUntil([&] { return song->boolForKey("processed"); }));
        // Typed by the answer's MIME type, the file follows the new name, and
        // "Downloaded" holds just that one file.
        EXPECT_EQ(song->stringForKey("file_type"), "MP3");
        EXPECT_EQ(song->stringForKey("file_name"), c.stored);
        EXPECT_EQ(entries(downloaded()), std::vector<std::string>{c.stored});
        EXPECT_EQ(fs::path(song->stringForKey("file_downloaded")).parent_path(), fs::path(Sandbox::temporaryPath()));
        // The stored file is a second name of the temporary one, not a copy, so no data is written
        // twice.
        EXPECT_EQ(inode(song->stringForKey("file_downloaded")), inode(downloaded() + "/" + c.stored));
        // Tagged, having no artwork: the item's title, the device's name, a cover.
        EXPECT_EQ(tags(downloaded() + "/" + c.stored), "Night Song Den 1\n");
        pumpUntil([&] { return !browser_->HUD; }, 3);
    }
    // The third case typed a path upwards; nothing of that name may turn up in the folder above
    // either location.
    EXPECT_FALSE(fs::exists(fs::path(downloaded()).parent_path() / "x.mp3"));
    EXPECT_FALSE(fs::exists(fs::path(Sandbox::temporaryPath()).parent_path() / "x.mp3"));

    auto gets = requestsFor("/song");
    // One request for each of the three cases: a save fetches the medium once.
    ASSERT_EQ(gets.size(), 3u);
    const Dictionary headers = gets[0].dictionaryForKey("headers");
    EXPECT_EQ(headers.stringForKey("User-Agent"), "LumivoTest/1.0 (WebView)");
    // The shape of a random UUID in capitals: version 4 opens the third group, and 8, 9, A or B
    // opens the fourth.
    EXPECT_TRUE(std::regex_match(headers.stringForKey("X-Playback-Session-Id"),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << headers.stringForKey("X-Playback-Session-Id");
    // Each download gets an id of its own, not one kept for the session.
    EXPECT_NE(gets[1].dictionaryForKey("headers").stringForKey("X-Playback-Session-Id"),
              headers.stringForKey("X-Playback-Session-Id"));
    // Then cast like a chosen item.
    EXPECT_TRUE(std::any_of(log_->begin(), log_->end(), [](const std::string& c) { return c.rfind("open ", 0) == 0; }));
}

TEST_F(WebMediaDownloadTest, AnMp3WithArtworkKeepsItsBytes) {
    // The title differs from anything in the file, so tagging it after all would change the bytes.
    auto song = item(3, url("/art.mp3"), "Other", "art.mp3");
    song->set("file_type", Value("MP3"));
    save(song, "art.mp3");
    EXPECT_EQ(slurp(downloaded() + "/art.mp3"), slurp(DownloadWorld::site + "/art.mp3"));
}

TEST_F(WebMediaDownloadTest, ADetectedPhotoIsResizedLinkedWithoutASecondRequestAndNeverOverwritten) {
    // Stands for a photo the browser has already fetched to show it. With "file_downloaded"
    // pointing here, the save has no reason to ask the origin.
    const std::string temp = Sandbox::temporaryPath() + "/image.jpg";
    fs::create_directories(Sandbox::temporaryPath());
    fs::copy_file(DownloadWorld::site + "/big.jpg", temp, fs::copy_options::overwrite_existing);
    auto photo = item(1, url("/big.jpg"), "Big", "image.jpg");
    photo->set("file_type", Value("JPG"));
    photo->set("file_downloaded", Value(temp));
    // The first save takes the user's way through the action menu; the later ones call the save
    // directly.
    browser_->onMediaItemSelected(photo);
    ASSERT_TRUE(alert() && alert()->performActionWithTitle("Save to Files"));
    Advance(0.5);
    EXPECT_FALSE(alert());  // no name asked, nothing fetched
    EXPECT_TRUE(Shows("Saved!"));
    EXPECT_TRUE(requestsFor("/big.jpg").empty());
    ASSERT_EQ(entries(downloaded()), std::vector<std::string>{"image.jpg"});
    // One inode means one content, so the temporary file was resized too, and the size read below
    // holds for both names.
    EXPECT_EQ(inode(downloaded() + "/image.jpg"), inode(temp));
    const UIImage stored = UIImage::imageWithContentsOfFile(downloaded() + "/image.jpg");
    // Half of 2560x1440 in each direction, with the proportions kept.
    EXPECT_EQ(stored.pixelWidth(), 1280);
    EXPECT_EQ(stored.pixelHeight(), 720);
    // Gives the "Saved!" message time to leave before the next save.
    Advance(2);

    // Saved again, and a second photo of the same name: the next free names.
    browser_->saveMediaItemToFiles(photo);
    const std::string other = Sandbox::temporaryPath() + "/other/image.jpg";
    fs::create_directories(fs::path(other).parent_path());
    fs::copy_file(DownloadWorld::site + "/cover.jpg", other, fs::copy_options::overwrite_existing);
    auto second = item(1, url("/cover.jpg"), "Cover", "image.jpg");
    second->set("file_downloaded", Value(other));
    browser_->saveMediaItemToFiles(second);
    EXPECT_EQ(entries(downloaded()), (std::vector<std::string>{"image(1).jpg", "image(2).jpg", "image.jpg"}));
    // The number went to the second photo's own file; the first photo's files were not replaced.
    EXPECT_EQ(inode(downloaded() + "/image(2).jpg"), inode(other));
}

TEST_F(WebMediaDownloadTest, CancelsAndErrorsLeaveNoFile) {
    // The delay keeps the transfer going long enough to be cancelled, and the 500 comes with a
    // text body that could be mistaken for the file.
    writeFile(fs::path(DownloadWorld::site) / "rules.json",
              R"({"/large.bin": {"type": "video/mp4", "delay": 0.05}, "/broken.mp4": {"status": 500, "type": "text/html"}})");
    // The dialog's Cancel starts nothing.
    auto clip = item(2, url("/large.bin"), "Large", "large.mp4");
    clip->set("file_type", Value("MP4"));
    browser_->saveMediaItemToFiles(clip);
    answer(std::nullopt);
    // A request that is not made cannot be waited for, so some real time passes before the log is
    // checked.
    pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(requestsFor("/large.bin").empty());
    EXPECT_FALSE(browser_->downloadTask);

    // A tap on the HUD mid-way: nothing kept, "Cancelled".
    browser_->saveMediaItemToFiles(clip);
    answer(std::string("large.mp4"));
    ASSERT_TRUE(browser_->HUD);
    EXPECT_TRUE(Shows("Downloading"));
    // The tap has to hit a running transfer, so the test waits until the origin has logged the
    // request and then a little longer.
    ASSERT_TRUE(pumpUntil([&] { return !requestsFor("/large.bin").empty(); }));
    pumpUntil([] { return false; }, 0.3);
    browser_->handleHudSingleTap();
    pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(Noticed("Cancelled"));
    EXPECT_FALSE(browser_->downloadTask);
    EXPECT_FALSE(fs::exists(Sandbox::temporaryPath() + "/large.mp4"));
    EXPECT_TRUE(entries(downloaded()).empty());
    // Left on the item, this key would make the next save take a file that is gone for one already
    // downloaded.
    EXPECT_FALSE(clip->contains("file_downloaded"));

    // A 500: its text is no medium; a notice, no file.
    auto broken = item(2, url("/broken.mp4"), "Broken", "broken.mp4");
    broken->set("file_type", Value("MP4"));
    browser_->saveMediaItemToFiles(broken);
    answer(std::string("broken.mp4"));
    ASSERT_TRUE(pumpUntil([] { return StatusBarNotice::currentMessage().find("500") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(Sandbox::temporaryPath() + "/broken.mp4"));
    EXPECT_TRUE(entries(downloaded()).empty());
    EXPECT_FALSE(broken->contains("file_downloaded"));
}

// ---- HLS ----

class WebMediaHlsSaveTest : public WebMediaDownloadTest {
protected:
    // Fetches and parses the playlist the way detection would, and makes the item the browser's
    // sole one. The save needs the parsed model on the item.
    WebMediaItemRef retrieved(const std::string& path) {
        auto i = item(2, url(path), "VOD", "index.m3u8");
        i->set("hls", Value(true));
        i->set("file_type", Value("HLS"));
        bool done = false;
        // The callback writes to locals of this function, so the function pumps until it has run.
        LVHLSManager::sharedInstance().retrieveM3U8(
            i->stringForKey("media_url"), std::nullopt,
            [&](const std::optional<M3U8PlaylistModel>& model, const std::optional<Error>&) {
                if (model) i->hlsModel = *model;
                done = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_TRUE(i->hlsModel);
        browser_->mediaItems = {i};
        return i;
    }
    // Saves the stream under the name proposed; true once "Downloaded" changed.
    bool saveStream(const WebMediaItemRef& i, std::size_t entriesAfter) {
        browser_->saveMediaItemToFiles(i);
        if (!alert()) return false;
        answer(alert()->textFields()[0]->text());
        return pumpUntil([&] { return entries(downloaded()).size() == entriesAfter && !browser_->HUD; }, 30);
    }
    // Gives the container's name and the kind of each stream; ffprobe's errors are mixed in so
    // that they show when a check fails.
    static std::string probe(const std::string& file) {
        return run("ffprobe -v error -show_entries format=format_name:stream=codec_type -of compact '" + file + "' 2>&1");
    }
};

TEST_F(WebMediaHlsSaveTest, AStreamIsSavedAsTransportStreamOrRemuxedToOneMp4) {
    auto vod = retrieved("/vod/index.m3u8");
    // Without a page title "index" stays; a name "Downloaded" holds becomes the date and time.
    EXPECT_EQ(browser_->proposedHLSFileName(*vod), "index.ts");
    fs::create_directories(downloaded());
    // One byte is enough, as it is the name that counts.
    writeFile(downloaded() + "/index.ts", "x");
    EXPECT_TRUE(std::regex_match(browser_->proposedHLSFileName(*vod),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.ts)")));
    fs::remove(downloaded() + "/index.ts");

    // Off: the transport stream itself.
    ASSERT_TRUE(saveStream(vod, 1));
    ASSERT_EQ(entries(downloaded()), std::vector<std::string>{"index.ts"});
    EXPECT_NE(probe(downloaded() + "/index.ts").find("mpegts"), std::string::npos);

    // On: one MP4 under the first free name ("index.mp4" is taken), no .ts.
    UserDefaults::standard().setBool(true, SettingsKey::AutoTS2MP4);
    fs::remove_all(downloaded());
    fs::create_directories(downloaded());
    writeFile(downloaded() + "/index.mp4", "earlier");
    // The first save went on to play the stream; that ends before the same item is saved again.
    browser_->controlPanel->stop();
    // The first save left its transport stream and its file name on the item. Without this reset
    // the second save would start from those results and not from the playlist.
    vod->remove("file_downloaded_ts");
    vod->set("file_name", Value("index.m3u8"));
    // Two files: the "earlier" one and the new MP4. A transport stream left beside it would make
    // three, and the wait would fail.
    ASSERT_TRUE(saveStream(vod, 2));
    EXPECT_EQ(entries(downloaded()), (std::vector<std::string>{"index(1).mp4", "index.mp4"}));
    const std::string info = probe(downloaded() + "/index(1).mp4");
    EXPECT_NE(info.find("mp4"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_type=video"), std::string::npos) << info;
    EXPECT_EQ(slurp(downloaded() + "/index.mp4"), "earlier");
}

TEST_F(WebMediaHlsSaveTest, AFailedRemuxSavesTheTransportStreamAndLeavesNoMp4) {
    UserDefaults::standard().setBool(true, SettingsKey::AutoTS2MP4);
    fs::create_directories(downloaded());
    // An MP4 of the stream's name already there must not pass for the remux.
    writeFile(downloaded() + "/index.mp4", "earlier");
    auto bad = retrieved("/bad/index.m3u8");
    // Again two: the MP4 from before and the transport stream saved in place of the remux.
    ASSERT_TRUE(saveStream(bad, 2));
    EXPECT_EQ(entries(downloaded()), (std::vector<std::string>{"index.mp4", "index.ts"}));
    EXPECT_EQ(slurp(downloaded() + "/index.mp4"), "earlier");
    // Both 50000-byte segments in full: the failed remux has not touched the stream.
    EXPECT_EQ(fs::file_size(downloaded() + "/index.ts"), 100000u);
    // No second name of the stream is left behind in the temporary folder.
    for (const auto& e : entries(Sandbox::temporaryPath())) EXPECT_EQ(e.find(".saving"), std::string::npos) << e;
}

TEST_F(WebMediaHlsSaveTest, ASegmentThatCannotBeFetchedEndsTheSaveWithNothingKept) {
    auto gap = retrieved("/gap/index.m3u8");
    browser_->saveMediaItemToFiles(gap);
    // Typed without an extension; the ".ts" checked below is added by the save.
    answer(std::string("gap"));
    const std::string target = Sandbox::temporaryPath() + "/gap.ts";
    // While the save runs the item names its temporary file under this key; after the failure both
    // the key and the file must be gone.
    EXPECT_EQ(gap->stringForKey("file_ts"), target);
    ASSERT_TRUE(pumpUntil([&] { return Shows("Error"); }));
    EXPECT_FALSE(gap->contains("file_ts"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(entries(downloaded()).empty());
}

// ---- the notification ----

TEST_F(WebMediaDownloadTest, ADownloadEndingWhileInactiveNotifiesOnce) {
    // A session bus of the test's own with the test notification server on it.
    bustest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    const std::string dir = servertest::World::get().base + "/bus";
    fs::create_directories(dir);
    const std::string log = dir + "/notifications.log";
    // Declared after the bus, so it is destroyed first and the server ends while its bus still
    // runs.
    ChildProcess server({"/usr/bin/python3",
                         std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/ui/services/notification-server.py", log},
                        {});
    // The server writes "ready" to its log once it can take calls; a notification sent earlier
    // could be lost.
    EXPECT_TRUE(pumpUntil([&] { return slurp(log).find("ready") != std::string::npos; }, 10));
    // Drops a connection made before, so that the next notification is sent over this test's bus.
    UNUserNotificationCenter::currentNotificationCenter().resetConnection();

    // Set before the save begins, because the notification depends on the application's state when
    // the download ends.
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
    auto song = item(3, url("/plain.mp3"), "Plain", "plain.mp3");
    song->set("file_type", Value("MP3"));
    save(song, "plain.mp3");
    Advance(1);  // the trigger's 0.5 s
    EXPECT_TRUE(pumpUntil([&] { return slurp(log).find("Saved!") != std::string::npos; }, 10));
    // Leaves time for a wrongly sent second notification to reach the log before they are counted.
    pumpUntil([] { return false; }, 0.3);
    // Put back before the checks, so that later tests find the application active.
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);
    std::istringstream lines(slurp(log));
    // The server's log has one line with a "summary" for each notification, so counting those
    // lines counts the notifications.
    int notified = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"summary\"") != std::string::npos) {
            ++notified;
            EXPECT_NE(line.find("\"summary\": \"Lumivo\""), std::string::npos) << line;
            EXPECT_NE(line.find("plain.mp3"), std::string::npos) << line;
        }
    EXPECT_EQ(notified, 1);

    // Lets go of the private bus while it still exists; later tests must not be left with a
    // connection to a bus that is gone.
    UNUserNotificationCenter::currentNotificationCenter().resetConnection();
}

} // namespace
} // namespace lv::test
