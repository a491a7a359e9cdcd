// Playing from the server browser in the two-host test LAN: minidlna on the
// other host over a generated folder (photos, two videos, songs with
// creators, a ".ts" clip, a text file, a folder of 101 songs), gmediarender
// there as the renderer, and a content directory of our own on this host
// that lists items it refuses to describe one by one. The main loop runs on
// the manual clock: the slideshow, the delayed casts and the walk move when
// the test says; each cast is read back from gmediarender itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_MediaServerDelegate.h"
#include "platform/kit/PLT_UPnP.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/BrowserPeerSupport.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;
using browserpeer::Answer;
using browserpeer::Container;

namespace {

// Answers from kit threads, for a while of real time; the clock stays.
bool Wait(const std::function<bool()>& done, double seconds) {
    // The result tells whether `done` came true within the limit, so callers can assert on it. A
    // predicate that is constantly false turns the call into a plain pause during which posted
    // answers are still handled.
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}
// Moves the timers first, then gives 0.05 s of real time, so that answers which the fired timers
// asked of the kit's threads can reach the main loop before the caller looks.
void Advance(double seconds) {
    lv::RunLoop::main().advance(lv::seconds(seconds));
    Wait([] { return false; }, 0.05);
}

// Our own content directory: "0" lists a text file, a song, three ".ts"
// clips (one our built-in server serves, one whose name decodes to
// "../x.ts", one whose URL holds a line break) and a folder "Sub" with one
// song (minidlna names its transport streams ".mpg"); no object is described alone
// (BrowseMetadata of an item fails), so the control point cannot resolve an
// item once it has browsed elsewhere.
class OwnDirectory : public PLT_MediaServerDelegate {
public:
    // SetUp fills `fileUrl` and `clipUrl` once the built-in server can name them; `songUrl` stays
    // empty until the cast test copies a song's URL out of minidlna's listing. Each browse builds
    // its answer from the current values, so a URL has to be set before the folder that shows it
    // is opened.
    std::string fileUrl, songUrl, clipUrl;

    NPT_Result OnBrowseMetadata(PLT_ActionReference& action, const char* id, const char* filter, NPT_UInt32,
                                NPT_UInt32, const char*, const NPT_HttpRequestContext&) override {
        std::string didl = PLT_Didl::HEADER;
        if (std::string(id) == "0") {
            PLT_Didl::ToDidl(*Container("0", "-1", "Own Root", -1), filter, didl);
        } else if (std::string(id) == "0/sub") {
            PLT_Didl::ToDidl(*Container("0/sub", "0", "Sub", -1), filter, didl);
        } else {
            action->SetError(701, "No Such Object");
            return NPT_FAILURE;
        }
        return Answer(action, didl + PLT_Didl::FOOTER, 1, 1);
    }

    NPT_Result OnBrowseDirectChildren(PLT_ActionReference& action, const char* id, const char* filter,
                                      NPT_UInt32, NPT_UInt32, const char*, const NPT_HttpRequestContext&) override {
        std::string didl = PLT_Didl::HEADER;
        // The start and count of the request are ignored and the whole folder goes out in one
        // answer. `n` is kept by hand and sent as both counts, so a new entry means raising it
        // too: "0" has one folder and five items, hence 6.
        std::size_t n = 0;
        if (std::string(id) == "0") {
            PLT_Didl::ToDidl(*Container("0/sub", "0", "Sub", -1), filter, didl);
            PLT_Didl::ToDidl(*Item("0/txt", "notes.txt", "object.item", fileUrl, "text/plain", ""), filter, didl);
            PLT_Didl::ToDidl(*Item("0/lost", "Lost Song", "object.item.audioItem.musicTrack", songUrl, "audio/mpeg", "Bea"),
                             filter, didl);
            // The slash is encoded inside the last path segment, so cutting the URL at "/" first
            // and decoding afterwards yields "../x.ts", a name with a folder step in it.
            PLT_Didl::ToDidl(*Item("0/up", "Up", "object.item.videoItem", "http://192.0.2.11:8200/MediaItems/..%2Fx.ts",
                                   "video/mp2t", ""),
                             filter, didl);
            // Copied as it is into a playlist, this URL would add a second segment line of its
            // own, which is why the browser has to refuse it whole.
            PLT_Didl::ToDidl(*Item("0/nl", "Broken", "object.item.videoItem",
                                   "http://192.0.2.11:8200/a.ts\n#EXTINF:1,\nhttp://192.0.2.11:9/b.ts", "video/mp2t", ""),
                             filter, didl);
            PLT_Didl::ToDidl(*Item("0/clip", "Clip", "object.item.videoItem", clipUrl, "video/mp2t", ""), filter, didl);
            n = 6;
        } else if (std::string(id) == "0/sub") {
            PLT_Didl::ToDidl(*Item("0/sub/s", "Other Song", "object.item.audioItem.musicTrack", songUrl, "audio/mpeg", ""),
                             filter, didl);
            n = 1;
        } else {
            action->SetError(701, "No Such Object");
            return NPT_FAILURE;
        }
        return Answer(action, didl + PLT_Didl::FOOTER, n, n);
    }

private:
    static std::unique_ptr<PLT_MediaObject> Item(const std::string& id, const std::string& title, const char* cls,
                                                 const std::string& url, const char* mime, const std::string& creator) {
        auto item = std::make_unique<PLT_MediaItem>();
        item->m_ObjectID = id;
        item->m_ParentID = "0";
        item->m_Title = title;
        item->m_ObjectClass = cls;
        item->m_Creator = creator;
        // An empty creator adds no artist entry, so "Lost Song" is the one item that names a
        // person.
        if (!creator.empty()) item->m_Artists.push_back({creator, ""});
        PLT_MediaItemResource res;
        res.m_Uri = url;
        // A protocolInfo has four fields parted by colons; for a song this gives
        // "http-get:*:audio/mpeg:*".
        res.m_ProtocolInfo = PLT_ProtocolInfo(std::string("http-get:*:") + mime + ":*");
        item->m_Resources.push_back(res);
        return item;
    }
};

class BrowserPlaybackPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable reads as null, which ASSERT_STREQ takes as a mismatch, so outside the
        // LAN the test ends here before it has started a process or removed a folder.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIStoryboard::removeAll();
        LVBrowserViewController::registerScene();
        // Favourites and other settings left by an earlier test would change what the browser
        // shows, so the folder goes before any screen is built.
        std::filesystem::remove_all(lv::LVDataCenter::settingsPath());
        auto& defaults = lv::UserDefaults::standard();
        defaults.setBool(false, lv::SettingsKey::StopBeforePlay);
        defaults.setBool(false, lv::SettingsKey::StopOnQuit);
        defaults.setInteger(0, lv::SettingsKey::SlideshowInterval);  // 3 s

        // The generated folder.
        const std::string media = dir_.path() + "/media";
        std::filesystem::create_directories(media + "/Photos");
        std::filesystem::create_directories(media + "/Hundred");
        // With errors as the only log level and stderr joined to the output, an empty result means
        // that ffmpeg had nothing to complain about; the callers compare with "".
        auto ffmpeg = [](const std::string& args) {
            return run("ffmpeg -loglevel error -y " + args + " 2>&1");
        };
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(ffmpeg("-f lavfi -i testsrc=size=160x120:rate=1 -frames:v 1 '" + media + "/Photos/p" +
                             std::to_string(i) + ".jpg'"), "");
        for (const char* v : {"v1", "v2"})
            ASSERT_EQ(ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -pix_fmt yuv420p '" + media + "/" + v + ".mp4'"), "");
        ASSERT_EQ(ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mpeg2video '" + media + "/clip.ts'"), "");
        // The tag title "SongAnn" and the file name "songAnn" differ in one letter's case, so a
        // later search for "SongAnn" finds the row only if the server lists by tag.
        for (const char* s : {"Ann", "Bob"})
            ASSERT_EQ(ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame -b:a 32k -metadata artist=" +
                             std::string(s) + " -metadata title=Song" + s + " '" + media + "/song" + s + ".mp3'"), "");
        std::ofstream(media + "/notes.txt") << "plain text\n";
        // One file more than a page of 100, so h100 arrives with the second page. The copies share
        // one tag title, which is why the test addresses these rows by number and not by title.
        for (int i = 0; i < 101; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/h%03d.mp3", i);
            std::filesystem::copy_file(media + "/songAnn.mp3", media + "/Hundred" + name);
        }
        std::filesystem::create_directories(dir_.path() + "/db");
        std::ofstream(dir_.path() + "/minidlna.conf") << "media_dir=" << media << "\n"
                                                      << "db_dir=" << dir_.path() << "/db\n"
                                                      << "log_dir=" << dir_.path() << "/db\n"
                                                      << "port=8200\n"
                                                      << "network_interface=" << env("LUMIVO_LAN_PEER_IFACE", "veth1") << "\n"
                                                      << "friendly_name=Playback Media\n"
                                                      << "inotify=no\n";
        // nsenter enters just the network namespace of the peer. The file system remains the one
        // seen here, so the paths of the generated folder, the configuration and the log hold on
        // both sides.
        minidlna_ = std::make_unique<Peer>(
            std::vector<std::string>{"nsenter", "-t", peerPid_, "-n", "minidlnad", "-f", dir_.path() + "/minidlna.conf",
                                     "-d", "-R", "-P", dir_.path() + "/minidlna.pid"},
            dir_.path() + "/minidlna.log");
        // inotify is off, so the first scan decides what gets listed; a browse before its end
        // could find a folder half filled.
        ASSERT_TRUE(Wait([&] {
            return slurp(dir_.path() + "/minidlna.log").find("Scanning " + media + " finished") != std::string::npos;
        }, kittest::kPatience)) << slurp(dir_.path() + "/minidlna.log");

        // Our own directory on this host.
        own_ = new PLT_MediaConnect("Playback Own", false, "6c1d8e2f-3a4b-4c5d-9e6f-8091a2b3c4d5");
        // `ownRef_` holds the device from here on and `own_` is a plain pointer to the same
        // object. The delegate is set before the stack starts, so the first browse already finds
        // it.
        ownRef_ = PLT_DeviceHostReference(own_);
        own_->SetDelegate(&directory_);
        ownUpnp_.AddDevice(ownRef_);
        ASSERT_EQ(ownUpnp_.Start(), NPT_SUCCESS);

        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        // A text file our built-in server serves, for our directory's file item.
        std::ofstream(lv::Sandbox::documentsPath() + "/notes.txt") << "plain text\n";
        // The built-in server has to be running before it can name a URL for a path of its own, so
        // these lines follow start() and addServer().
        directory_.fileUrl =
            m.GetMediaFileURL(lv::Dictionary{{"svrPath", lv::Value("$/Files/notes.txt")}}).value_or("");
        ASSERT_FALSE(directory_.fileUrl.empty());
        std::filesystem::copy_file(media + "/clip.ts", lv::Sandbox::documentsPath() + "/clip.ts",
                                   std::filesystem::copy_options::overwrite_existing);
        directory_.clipUrl = m.GetMediaFileURL(lv::Dictionary{{"svrPath", lv::Value("$/Files/clip.ts")}}).value_or("");
    }
    // The screens go first, with 2 s for their pending timers, while the manager and the panel
    // they use still exist. Our own stack is stopped before the peers are ended and before
    // `directory_`, which it calls, is destroyed.
    void TearDown() override {
        if (HasFailure())
            for (const std::string& log : rendererLogs_) std::cerr << "---- " << log << "\n" << slurp(log);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        Advance(2);
        nav_.reset();
        LVControlView::sharedInstance()->detach();
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
        ownUpnp_.Stop();
        renderers_.clear();
        minidlna_.reset();
        lv::UIStoryboard::removeAll();
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::SlideshowInterval);
    }

    // gmediarender `name` on the other host, ready; its base URL.
    std::string StartRenderer(const std::string& name, const std::string& uuid, const std::string& port) {
        // The port names the log, so two renderers don't write into one file. The position in
        // `rendererLogs_` is the number by which Casts and GivenMetadata address a renderer.
        std::string log = dir_.path() + "/" + port + ".log";
        rendererLogs_.push_back(log);
        std::vector<std::string> argv = peertest::PeerRendererArgv(name, uuid, port);
        argv.push_back("--logfile=stdout");
        renderers_.push_back(std::make_unique<Peer>(argv, log));
        EXPECT_TRUE(kittest::rendererReady(*renderers_.back(), log));
        return "http://" + std::string(env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11")) + ":" + port;
    }
    void SelectRenderer(const std::string& uuid) {
        LVMediaManager& m = LVMediaManager::shareInstance();
        int index = peertest::FindRenderer(m, uuid);
        ASSERT_GE(index, 0) << uuid;
        m.setMediaRenderer(index);
        // A row that is still selected is cast to the new renderer 1 s after the choice; 1.2 s
        // puts that cast inside this call instead of in the middle of the caller's next step.
        Advance(1.2);
    }
    // The items gmediarender `renderer` (in start order) was given since the
    // last call, by its own log: waits (bounded) for `n` of them, then a
    // moment for more.
    std::vector<std::string> Casts(std::size_t renderer, std::size_t n) {
        auto all = [&] {
            std::vector<std::string> out;
            std::istringstream in(slurp(rendererLogs_[renderer]));
            const std::string mark = "| transport] AVTransportURI: ";
            for (std::string line; std::getline(in, line);)
                if (std::size_t at = line.find(mark); at != std::string::npos && line.size() > at + mark.size())
                    out.push_back(line.substr(at + mark.size()));
            return out;
        };
        std::size_t& seen = seen_[renderer];
        // With `n` = 0 this wait is over at once, and the 0.3 s after it is what gives an unwanted
        // cast the time to show up in the log.
        Wait([&] { return all().size() >= seen + n; }, kittest::kPatience);
        Wait([] { return false; }, 0.3);
        std::vector<std::string> got = all();
        // The smaller of the two numbers keeps the start inside the list even if the log reads
        // shorter than last time.
        std::vector<std::string> fresh(got.begin() + static_cast<long>(std::min(seen, got.size())), got.end());
        seen = got.size();
        return fresh;
    }
    using Strings = std::vector<std::string>;
    // The metadata gmediarender `renderer` was given with `url` last, by its log
    // (it replaces the item's own with the stream's tags once it plays).
    std::string GivenMetadata(std::size_t renderer, const std::string& url) {
        std::istringstream in(slurp(rendererLogs_[renderer]));
        std::string found;
        // Set by a line with the wanted URL and cleared by the first metadata line after it, so
        // metadata given with another URL is passed over. A later match replaces an earlier one;
        // without any the result is empty.
        bool after = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("| transport] AVTransportURI: " + url) != std::string::npos) {
                after = true;
            } else if (std::size_t at = line.find("| transport] AVTransportURIMetaData: ");
                       after && at != std::string::npos) {
                found = line.substr(at);
                after = false;
            }
        }
        return found;
    }

    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    LVBrowserViewController& root() { return *dynamic_cast<LVBrowserViewController*>(nav_->viewControllers()[0].get()); }
    LVBrowserViewController& top() { return *dynamic_cast<LVBrowserViewController*>(nav_->topViewController()); }
    std::size_t depth() { return nav_->viewControllers().size(); }
    // The browser tab on screen, server `name` selected.
    void ShowServer(const std::string& name) {
        LVMediaManager& m = LVMediaManager::shareInstance();
        auto index = [&] {
            lv::Array list = m.getMediaServerList();
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i]["name"].asString() == name) return static_cast<std::int64_t>(i);
            return std::int64_t(-1);
        };
        // The deadline is in real time, as the main clock stands still unless it is advanced. A
        // new search goes out after each 3 s without the server, in case an announcement was
        // missed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kittest::kPatience);
        while (index() < 0 && std::chrono::steady_clock::now() < end)
            if (!Wait([&] { return index() >= 0; }, 3)) m.DiscoverOnce();
        ASSERT_GE(index(), 0) << name;
        // The navigation controller is built on the first call only; a later call just switches
        // the server under the same screens.
        if (!nav_) {
            nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
                lv::UIStoryboard::storyboardWithName("Main").instantiateViewControllerWithIdentifier("navBrowser"));
            window().setRootViewController(nav_);
            window().makeKeyAndVisible();
            Advance(1);
            if (root().castMenu) root().castMenu->close();
            Advance(1);
        }
        m.setMediaServer(index());
        // The name alone is not enough: the listing arrives separately, and the row helpers need
        // it.
        ASSERT_TRUE(Wait([&] { return root().serverName == name && root().mediaCollection(); }, kittest::kPatience));
        Advance(1);
    }
    long Row(const std::string& title) {
        const auto& c = top().mediaCollection();
        if (!c) return -1;
        // The collection's key order is the order of the table's rows, so the position found here
        // can be tapped directly. Of several equal titles the first one counts.
        long row = 0;
        for (const std::string& key : c->allKeysOrdered()) {
            if ((*c->objectForKey(key))["Title"].asString() == title) return row;
            ++row;
        }
        return -1;
    }
    std::string Url(long row) {
        const auto& c = *top().mediaCollection();
        return (*c.objectForKey(c.allKeysOrdered()[static_cast<std::size_t>(row)]))["url"].asString();
    }
    bool Open(const std::string& title) {
        long row = Row(title);
        if (row < 0) {
            ADD_FAILURE() << "no " << title;
            return false;
        }
        std::size_t before = depth();
        Tap(row);
        Advance(1);
        // Both conditions are needed, since the new browser is pushed before its first page has
        // come. The comma expression settles the push for another second and then yields true.
        return Wait([&] { return depth() == before + 1 && top().mediaCollection(); }, kittest::kPatience) &&
               (Advance(1), true);
    }
    void Tap(long row) {
        top().tableViewDidSelectRowAtIndexPath(top().tableView(), lv::NSIndexPath::indexPathForRow(row, 0));
    }
    bool Toast(const std::string& text) {
        lv::UIView* toast = lv::ToastMessage::current(top().view());
        return toast && lv::UIInspector::findByText(*toast, text);
    }

    std::string peerPid_;
    kittest::TempDir dir_;
    std::unique_ptr<Peer> minidlna_;
    std::vector<std::unique_ptr<Peer>> renderers_;
    std::vector<std::string> rendererLogs_;
    std::map<std::size_t, std::size_t> seen_;
    // Declared before the device and its stack, so it is destroyed after them and the device's
    // delegate pointer stays valid.
    OwnDirectory directory_;
    PLT_MediaConnect* own_ = nullptr;
    PLT_DeviceHostReference ownRef_;
    PLT_UPnP ownUpnp_;
    std::shared_ptr<lv::UINavigationController> nav_;
};

TEST_F(BrowserPlaybackPeer, CastsToGmediarender) {
    StartRenderer("Playback TV", "7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e6", "49520");
    ShowServer("Playback Media");
    SelectRenderer("7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e6");
    ASSERT_TRUE(root().hasMediaRenderer);
    ASSERT_TRUE(Open("Browse Folders"));

    // Photos: a first tap casts once; a second starts the slideshow, every 3 s the next photo.
    ASSERT_TRUE(Open("Photos"));
    ASSERT_EQ(top().mediaCollection()->count(), 3u);
    const long p1 = Row("p1"), p2 = Row("p2"), p3 = Row("p3");
    ASSERT_EQ(p1, 0);
    Tap(p1);
    Advance(0.15);
    EXPECT_EQ(Casts(0, 1), Strings{Url(p1)});
    EXPECT_FALSE(top().autoPlay());
    Advance(5);
    EXPECT_EQ(Casts(0, 0), Strings{});
    Tap(p1);
    EXPECT_TRUE(Toast("Playing"));
    EXPECT_TRUE(top().autoPlay());
    Advance(0.15);
    EXPECT_EQ(Casts(0, 1), Strings{Url(p1)});
    // 0.15 s and 2.8 s make 2.95 s since the second tap, just short of the 3 s interval; the next
    // 0.3 s carry the clock to 3.25 s and p2 goes out.
    Advance(2.8);
    EXPECT_EQ(Casts(0, 0), Strings{});
    Advance(0.3);
    EXPECT_EQ(Casts(0, 1), Strings{Url(p2)});
    EXPECT_EQ(top().selectedFileIndex(), p2);
    Advance(3.1);
    EXPECT_EQ(Casts(0, 1), Strings{Url(p3)});
    // Another photo tapped ends it.
    Tap(p2);
    EXPECT_TRUE(Toast("Stopped"));
    EXPECT_FALSE(top().autoPlay());
    // Seven seconds span two intervals, so a slideshow that was still running would have added
    // casts to the single one expected.
    Advance(7);
    EXPECT_EQ(Casts(0, 1), Strings{Url(p2)});
    EXPECT_EQ(top().selectedFileIndex(), p2);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // The hundred and one: sequential goes into the next page 2 s later, repeat all wraps.
    ASSERT_TRUE(Open("Hundred"));
    ASSERT_EQ(top().mediaCollection()->count(), 100u);
    ASSERT_FALSE(top().gotAllMedia());
    LVControlView::sharedInstance()->setPlayMode(0);
    Tap(99);
    EXPECT_TRUE(top().autoPlay());
    Advance(0.15);
    EXPECT_EQ(Casts(0, 1), Strings{Url(99)});
    // The end of the song is reported by hand; nobody has to wait for the 3 s of sound.
    top().onEndOfPlay();
    Advance(0.15);
    ASSERT_TRUE(Wait([&] { return top().mediaCollection()->count() == 101; }, kittest::kPatience));
    // 1.65 s after the end nothing may have gone yet; the following 0.5 s bring it to 2.15 s, past
    // the 2 s pause before row 100.
    Advance(1.5);
    EXPECT_EQ(Casts(0, 0), Strings{});
    Advance(0.5);
    EXPECT_EQ(Casts(0, 1), Strings{Url(100)});
    EXPECT_EQ(top().selectedFileIndex(), 100);
    LVControlView::sharedInstance()->setPlayMode(2);
    top().onEndOfPlay();
    Advance(0.15);
    EXPECT_EQ(Casts(0, 1), Strings{Url(0)});
    EXPECT_EQ(top().mediaCollection()->count(), 101u);
    LVControlView::sharedInstance()->setPlayMode(0);
    // A URL that gmediarender can really fetch is borrowed for our own directory, which is first
    // browsed further down.
    directory_.songUrl = Url(5);

    // Another renderer chosen while a row is selected gets that item 1 s later.
    StartRenderer("Playback Den", "7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e7", "49521");
    int index = peertest::FindRenderer(LVMediaManager::shareInstance(), "7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e7");
    ASSERT_GE(index, 0);
    LVMediaManager::shareInstance().setMediaRenderer(index);
    Advance(0.9);
    EXPECT_EQ(Casts(1, 0), Strings{});
    Advance(0.3);
    EXPECT_EQ(Casts(1, 1), Strings{Url(0)});
    SelectRenderer("7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e6");
    // Switching back gave the TV the selected row once more; reading it here moves the mark past
    // it, so the later counts start from zero.
    Casts(0, 0);

    // Our own directory: a file gives only a haptic; the unresolvable song
    // goes as an online item of our server with its own URL, title and creator.
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);
    ShowServer("Playback Own");
    const long txt = Row("notes.txt"), lost = Row("Lost Song");
    ASSERT_GE(txt, 0);
    ASSERT_GE(lost, 0);
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    Tap(txt);
    Advance(2);
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts().size(), 1u);
    EXPECT_EQ(Casts(0, 0), Strings{});
    // Into "Sub" and back: the control point's last listing is not this one any more.
    ASSERT_TRUE(Open("Sub"));
    nav_->popViewControllerAnimated(false);
    Advance(1);
    Tap(lost);
    Advance(0.15);
    EXPECT_EQ(Casts(0, 1), Strings{directory_.songUrl});
    std::string meta = GivenMetadata(0, directory_.songUrl);
    EXPECT_NE(meta.find("<dc:title>Lost Song</dc:title>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("<dc:creator>Bea</dc:creator>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("/Online/"), std::string::npos) << meta;

    // Renderers known and none selected: the menu; the renderer chosen casts the file.
    LVMediaManager::shareInstance().setMediaRenderer(-1);
    Advance(1.2);
    Tap(txt);
    ASSERT_TRUE(top().castMenu && top().castMenu->isOpen());
    // The menu lists the renderers in the manager's order, so the manager's index can be used to
    // pick the menu's row.
    int tvIndex = peertest::FindRenderer(LVMediaManager::shareInstance(), "7d2e9f30-4b5c-4d6e-8f70-91a2b3c4d5e6");
    ASSERT_GE(tvIndex, 0);
    ASSERT_TRUE(top().castMenu->selectItemAtIndex(static_cast<std::size_t>(tvIndex)));
    Advance(1);
    EXPECT_EQ(Casts(0, 1), Strings{directory_.fileUrl});
    EXPECT_FALSE(top().autoPlay());
}

TEST_F(BrowserPlaybackPeer, PlaysHereWithoutARenderer) {
    ShowServer("Playback Media");
    ASSERT_EQ(LVMediaManager::shareInstance().getMediaRenderCount(), 0);
    ASSERT_TRUE(Open("Browse Folders"));

    // A song in the panel, fetched from minidlna's URL.
    const long song = Row("SongAnn");
    ASSERT_GE(song, 0) << "the songs are listed by their tag titles";
    Tap(song);
    LVControlView& panel = *LVControlView::sharedInstance();
    ASSERT_TRUE(panel.avPlayer);
    ASSERT_TRUE(panel.avPlayer->currentItem());
    EXPECT_EQ(panel.avPlayer->currentItem()->URL(), Url(song));
    EXPECT_TRUE(Wait([&] { return lv::CMTimeGetSeconds(panel.avPlayer->currentTime()) > 0.2; }, kittest::kPatience));
    EXPECT_EQ(panel.mediaAuthor().value_or(""), "Ann");
    EXPECT_TRUE(top().autoPlay());

    // A video with the view out of the key window: nothing.
    const long video = Row("v1");
    ASSERT_GE(video, 0);
    // The browser's stack is alive but no longer in the window, the state in which a video must be
    // neither pushed nor presented.
    auto other = std::make_shared<lv::UIViewController>();
    window().setRootViewController(other);
    Advance(1);
    Tap(video);
    Advance(1);
    EXPECT_EQ(nav_->topViewController(), &top());
    EXPECT_EQ(other->presentedViewController(), nullptr);
    window().setRootViewController(nav_);
    Advance(1);

    // Our own directory: a name that decodes to "../x.ts" stays in the
    // cache folder; a URL with a line break plays nothing.
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);
    ShowServer("Playback Own");
    const std::string cache = lv::LVDataCenter::ourCachePath();
    // This is where "../x.m3u8" would land if it were joined to the cache path. A leftover is
    // removed first, so that finding the file later can only be the doing of this run.
    const std::filesystem::path outside = std::filesystem::path(cache).parent_path() / "x.m3u8";
    std::filesystem::remove(outside);

    // The ".ts" clip through a playlist our server serves.
    Tap(Row("Clip"));
    Advance(1);
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    const std::string served = player->dicMedia().stringForKey("media_url");
    EXPECT_NE(served.find("Cached/clip.m3u8"), std::string::npos) << served;
    // Fetching the playlist over HTTP checks in one go that the file was written, that its URL is
    // right and that the server hands it out unchanged.
    EXPECT_EQ(run("curl -s --max-time 5 '" + served + "'"),
              "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\n" + directory_.clipUrl + "\n#EXT-X-ENDLIST");
    EXPECT_EQ(player->dicMedia().stringForKey("title"), "Clip");
    // Just the title and the URL: the clip has no art, so there is no entry for a poster.
    EXPECT_EQ(player->dicMedia().size(), 2u);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    Tap(Row("Up"));
    Advance(1);
    player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(cache + "/_x.m3u8"));
    EXPECT_EQ(run("curl -s --max-time 5 '" + player->dicMedia().stringForKey("media_url") + "'"),
              "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\nhttp://192.0.2.11:8200/MediaItems/..%2Fx.ts\n"
              "#EXT-X-ENDLIST");
    nav_->popViewControllerAnimated(false);
    Advance(1);
    // The number of files is compared before and after the tap, which catches a playlist written
    // under whatever name.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cache)) ++files;
    Tap(Row("Broken"));
    Advance(1);
    EXPECT_EQ(nav_->topViewController(), &top());
    std::size_t after = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cache)) ++after;
    EXPECT_EQ(after, files);
}

} // namespace
