// The server browser in the test LAN: two minidlna servers on the other host
// (folders three levels deep and a folder of 100 songs) and a content
// directory of our own on this host that answers in pages as the test says.
// The root follows the servers as they come and go, folders page by the
// short-page and announced-count rules, favourites reopen by their path, and
// a server's bye-bye empties the root only when it was the selected one.
// Screenshots of a minidlna root listing and of the favourites popup go to
// build/test-output/cast.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserBookmarksViewController.h"
#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/LVControlView.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_MediaServerDelegate.h"
#include "platform/kit/PLT_UPnP.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "tests/cast/BrowserPeerSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;
using browserpeer::Answer;
using browserpeer::Container;

namespace {

// Polls the condition on the main run loop, which goes on serving the interface and the control
// point meanwhile. The result tells whether it came true in time.
bool Wait(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}
// Lets the main loop work for the given time; the condition is never true, so nothing ends it
// early.
void Spin(double seconds) { Wait([] { return false; }, seconds); }

// "0" holds containers whose names say how they answer: "p94" and "p97"
// announce no child count, "p250" announces 250 and never gives more than 50
// a page, "p40" announces 40.
class PagingDirectory : public PLT_MediaServerDelegate {
public:
    // `children` is the number of songs really served, and `announced` decides whether the
    // container tells it. A `pageLimit` of 0 sets no limit of the server's own; otherwise it caps
    // each answer, however many entries were asked for.
    struct Folder {
        const char* id;
        int children;
        bool announced;
        int pageLimit;
    };
    static constexpr Folder kFolders[] = {{"0/p94", 94, false, 0},   {"0/p97", 97, false, 0},
                                          {"0/p250", 250, true, 50}, {"0/p40", 40, true, 0},
                                          {"0/p2000", 2000, true, 0}};
    // While `hold` is set, a page of "p2000" after its first waits (on the
    // server's connection thread) until the test lets it go.
    void Hold(bool on) {
        // The flag changes under the mutex and the waiting thread is woken to test it again, so
        // letting go takes effect at once instead of after the time limit.
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = on;
        cv_.notify_all();
    }
    // Counts the requests that are really waiting. A request that finds `hold_` clear raises and
    // lowers the count under one lock, so it is never seen here.
    int Held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    // Answers for one object, either the root or one of the folders. The title is the id without
    // its leading "0/", so "0/p94" is shown as "p94", and a folder that does not announce its
    // count passes -1.
    NPT_Result OnBrowseMetadata(PLT_ActionReference& action, const char* id, const char* filter, NPT_UInt32,
                                NPT_UInt32, const char*, const NPT_HttpRequestContext&) override {
        std::string didl = PLT_Didl::HEADER;
        std::unique_ptr<PLT_MediaObject> object;
        if (std::string(id) == "0") object = Container("0", "-1", "Root", static_cast<int>(std::size(kFolders)));
        for (const Folder& f : kFolders)
            if (std::string(id) == f.id) object = Container(f.id, "0", f.id + 2, f.announced ? f.children : -1);
        // An id that matched neither the root nor a folder, a song's id included, gets error 701.
        if (!object) {
            action->SetError(701, "No Such Object");
            return NPT_FAILURE;
        }
        PLT_Didl::ToDidl(*object, filter, didl);
        return Answer(action, didl + PLT_Didl::FOOTER, 1, 1);
    }

    // Serves a slice of a folder beginning at `start`. For p250 with start 50 and count 100 the
    // limit falls to 50, so songs 50 to 99 go out with NumberReturned 50 and TotalMatches 250.
    NPT_Result OnBrowseDirectChildren(PLT_ActionReference& action, const char* id, const char* filter,
                                      NPT_UInt32 start, NPT_UInt32 count, const char*,
                                      const NPT_HttpRequestContext&) override {
        std::string didl = PLT_Didl::HEADER;
        std::size_t returned = 0, total = 0;
        if (std::string(id) == "0") {
            total = std::size(kFolders);
            // A count of 0 asks for everything, here as well as for the songs below.
            for (std::size_t i = start; i < total && (count == 0 || returned < count); ++i, ++returned) {
                const Folder& f = kFolders[i];
                PLT_Didl::ToDidl(*Container(f.id, "0", f.id + 2, f.announced ? f.children : -1), filter, didl);
            }
            return Answer(action, didl + PLT_Didl::FOOTER, returned, total);
        }
        // The first page is never held, so the folder can open normally before the test blocks the
        // next one. The wait ends after 60 seconds even if nobody lets go, and the lock is
        // released before the answer is built.
        if (std::string(id) == "0/p2000" && start > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++held_;
            cv_.wait_for(lock, std::chrono::seconds(60), [this] { return !hold_; });
            --held_;
        }
        for (const Folder& f : kFolders) {
            if (std::string(id) != f.id) continue;
            total = static_cast<std::size_t>(f.children);
            NPT_UInt32 limit = count == 0 ? total : count;
            if (f.pageLimit) limit = std::min<NPT_UInt32>(limit, static_cast<NPT_UInt32>(f.pageLimit));
            // A start at or beyond the end adds no songs and still reports the folder's total.
            for (std::size_t i = start; i < total && returned < limit; ++i, ++returned) {
                PLT_MediaItem item;
                item.m_ObjectID = std::string(f.id) + "/" + std::to_string(i);
                item.m_ParentID = f.id;
                item.m_Title = "Song " + std::to_string(i);
                item.m_ObjectClass = "object.item.audioItem.musicTrack";
                PLT_MediaItemResource res;
                res.m_Uri = "http://192.0.2.10:9/" + std::to_string(i) + ".mp3";
                res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
                item.m_Resources.push_back(res);
                PLT_Didl::ToDidl(item, filter, didl);
            }
            return Answer(action, didl + PLT_Didl::FOOTER, returned, total);
        }
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }

private:
    // Guards `hold_` and `held_`, which the test's thread and the server's connection thread both
    // use.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool hold_ = false;
    int held_ = 0;
};

// Sets up three parties for each test: minidlna in the other host's network namespace, the paging
// directory on this host, and the app's media manager that discovers both. The helpers drive the
// browser through its navigation controller and wait on the main loop for each result.
class BrowserPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        servertest::World::get();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIStoryboard::removeAll();
        LVBrowserViewController::registerScene();
        // Settings files from an earlier run are removed, because the test later expects exactly
        // two favourites and addresses them by position.
        std::filesystem::remove_all(lv::LVDataCenter::settingsPath());

        // One short song, copied wherever a song is needed.
        song_ = dir_.path() + "/song.mp3";
        // With only errors logged and stderr joined to the output, an empty result means that
        // ffmpeg had nothing to complain about.
        ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame -b:a 32k '" +
                      song_ + "' 2>&1"),
                  "");
        const std::string alpha = dir_.path() + "/alpha";
        // Under minidlna's own "Browse Folders" this makes Level 3 the fifth browser on the stack,
        // counting the root.
        std::filesystem::create_directories(alpha + "/Deep/Level 2/Level 3");
        std::filesystem::create_directories(alpha + "/Hundred");
        for (int i = 0; i < 3; ++i)
            std::filesystem::copy_file(song_, alpha + "/Deep/Level 2/Level 3/leaf" + std::to_string(i) + ".mp3");
        // Exactly 100 songs fill one page of the control point, so the page's length alone cannot
        // tell whether more would follow. The padded numbers, h000 to h099, keep the names in
        // order.
        for (int i = 0; i < 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/h%03d.mp3", i);
            std::filesystem::copy_file(song_, alpha + "/Hundred" + name);
        }
        std::filesystem::create_directories(dir_.path() + "/beta/Other");
        std::filesystem::copy_file(song_, dir_.path() + "/beta/Other/b.mp3");
        alpha_ = StartMinidlna("alpha", "Browser Alpha", 8200);
        // Nothing browses the server before its scan is over, as a listing taken earlier could
        // lack folders or songs.
        ASSERT_TRUE(Scanned("alpha"));

        // Our own paging directory on this host.
        pager_ = new PLT_MediaConnect("Browser Pager", false, "5b0c7d1e-2f3a-4b5c-8d6e-7f8091a2b3c4");
        pagerRef_ = PLT_DeviceHostReference(pager_);
        pager_->SetDelegate(&paging_);
        pagerUpnp_.AddDevice(pagerRef_);
        ASSERT_EQ(pagerUpnp_.Start(), NPT_SUCCESS);

        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
    }
    void TearDown() override {
        // The scenes go first and get half a second to settle while the manager and the servers
        // still exist. After that the browser stack, the control view and the manager are dropped,
        // and only then do the servers stop.
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        Spin(0.5);
        nav_.reset();
        LVControlView::sharedInstance()->detach();
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
        pagerUpnp_.Stop();
        alpha_.reset();
        beta_.reset();
        lv::UIStoryboard::removeAll();
    }

    // Writes a configuration for one server and starts it in the other host's network namespace.
    // nsenter -n switches only the network, so both hosts share the files in dir_. The port also
    // makes the uuid unique: 8200 is padded to 000000008200.
    std::unique_ptr<Peer> StartMinidlna(const std::string& name, const std::string& friendly, int port) {
        std::filesystem::create_directories(dir_.path() + "/db-" + name);
        std::string conf = dir_.path() + "/" + name + ".conf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before minidlnad reads it.
        std::ofstream(conf) << "media_dir=A," << dir_.path() << "/" << name << "\n"
                            << "db_dir=" << dir_.path() << "/db-" << name << "\n"
                            << "log_dir=" << dir_.path() << "/db-" << name << "\n"
                            << "port=" << port << "\n"
                            << "network_interface=" << env("LUMIVO_LAN_PEER_IFACE", "veth1") << "\n"
                            << "friendly_name=" << friendly << "\n"
                            << "uuid=4d696e69-444c-164e-9d41-" << std::string(12 - std::to_string(port).size(), '0')
                            << port << "\n"
                            << "inotify=no\n";
        return std::make_unique<Peer>(std::vector<std::string>{"nsenter", "-t", peerPid_, "-n", "minidlnad", "-f", conf,
                                                              "-d", "-R", "-P", dir_.path() + "/" + name + ".pid"},
                                      dir_.path() + "/" + name + ".log");
    }
    // Waits for the log line that names this server's own media folder, and prints the whole log
    // if it does not come within a minute.
    bool Scanned(const std::string& name) {
        std::string log = dir_.path() + "/" + name + ".log";
        bool done = Wait([&] { return slurp(log).find("Scanning " + dir_.path() + "/" + name + " finished") !=
                                      std::string::npos; }, 60);
        if (!done) ADD_FAILURE() << slurp(log);
        return done;
    }
    // The index of the server of that name in the manager's list, searching again meanwhile.
    std::int64_t Listed(const std::string& name, double seconds = 40) {
        // Returns -1 when the name does not turn up in time. The index is a position in the list
        // as it is now, so it should be used at once and looked up anew after servers have come or
        // gone.
        std::int64_t index = -1;
        Wait([&] {
            lv::Array list = LVMediaManager::shareInstance().getMediaServerList();
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i]["name"].asString() == name) index = static_cast<std::int64_t>(i);
            // Only every 40th fruitless poll sends another search, which keeps the network from
            // being flooded while still catching a server that missed the first one.
            if (index < 0 && ++searches_ % 40 == 0) LVMediaManager::shareInstance().DiscoverOnce();
            return index >= 0;
        }, seconds);
        return index;
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    // Builds the navigation controller from the storyboard scene registered in SetUp and puts it
    // on screen. The returned root browser lives as long as `nav_` holds the stack.
    LVBrowserViewController& Show() {
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboard::storyboardWithName("Main").instantiateViewControllerWithIdentifier("navBrowser"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Spin(0.5);
        return root();
    }
    void CloseMenu() {
        if (root().castMenu) root().castMenu->close();
        Spin(0.5);
    }
    // Takes the browser off the screen and brings the same one back, so its appearing code runs
    // again with the servers now known. `nav_` keeps the stack alive in between.
    void Reappear() {
        window().setRootViewController(std::make_shared<lv::UIViewController>());
        Spin(0.3);
        window().setRootViewController(nav_);
        Spin(0.5);
    }
    // The root is the first browser of the stack and top() the last; at depth 1 they are the same
    // object.
    LVBrowserViewController& root() { return *dynamic_cast<LVBrowserViewController*>(nav_->viewControllers()[0].get()); }
    LVBrowserViewController& top() { return *dynamic_cast<LVBrowserViewController*>(nav_->topViewController()); }
    std::size_t depth() { return nav_->viewControllers().size(); }
    void Select(const std::string& name) {
        std::int64_t index = Listed(name);
        ASSERT_GE(index, 0) << name;
        LVMediaManager::shareInstance().setMediaServer(index);
        // All three conditions are needed: the name alone could match while folders of the
        // previous server are still on the stack or the new listing is still to come.
        ASSERT_TRUE(Wait([&] { return root().serverName == name && depth() == 1 && root().mediaCollection(); }, 20));
    }
    // The listed item of that title in the browser on top.
    std::optional<lv::Dictionary> Item(const std::string& title) {
        // Without a listing there is nothing to search, which counts as not found just like an
        // unknown title. The first match wins when titles repeat.
        const auto& c = top().mediaCollection();
        if (!c) return std::nullopt;
        for (const auto& [id, item] : *c)
            if (item["Title"].asString() == title) return item.asDictionary();
        return std::nullopt;
    }
    // Opens the folder of that title from the browser on top; waits for its listing.
    bool Open(const std::string& title) {
        std::optional<lv::Dictionary> item = Item(title);
        if (!item) {
            ADD_FAILURE() << "no " << title;
            return false;
        }
        std::size_t before = depth();
        top().folderPressed(*item);
        // The depth grows before the listing arrives, and the transition may outlast both. Waiting
        // for all three lets the caller pop or open the next folder straight away.
        return Wait([&] { return depth() == before + 1 && top().mediaCollection() && !nav_->isTransitioning(); }, 20);
    }
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        if (const auto& c = top().mediaCollection())
            for (const auto& [id, item] : *c) out.push_back(item["Title"].asString());
        return out;
    }
    std::string output(const std::string& name) {
        std::string d = std::string(LUMIVO_BINARY_DIR) + "/test-output/cast";
        std::filesystem::create_directories(d);
        return d + "/" + name + ".png";
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the peers that use
    // it, and the paging delegate outlives the UPnP host that calls it.
    std::string peerPid_, song_;
    kittest::TempDir dir_;
    std::unique_ptr<Peer> alpha_, beta_;
    PagingDirectory paging_;
    PLT_MediaConnect* pager_ = nullptr;
    PLT_DeviceHostReference pagerRef_;
    PLT_UPnP pagerUpnp_;
    std::shared_ptr<lv::UINavigationController> nav_;
    int searches_ = 0;
};

TEST_F(BrowserPeer, ServersFoldersPagesAndFavourites) {
    // Before any server is known: no arrow, the empty-state label.
    LVBrowserViewController& b = Show();
    // Checked only while the list is still empty, since a server may already have been found
    // during the half second that Show() spins.
    if (LVMediaManager::shareInstance().getMediaServerCount() == 0) {
        EXPECT_TRUE(b.navButton()->imageView().isHidden());
        EXPECT_FALSE(b.emptyLabel()->isHidden());
    }
    ASSERT_GE(Listed("Browser Alpha"), 0);
    ASSERT_GE(Listed("Browser Pager"), 0);
    EXPECT_FALSE(b.navButton()->imageView().isHidden());
    // Servers becoming known must not select one of them.
    EXPECT_FALSE(b.serverName);

    // Two servers, none selected: the menu opens by itself.
    Reappear();
    EXPECT_TRUE(b.isServerMenuOpen());
    CloseMenu();

    // minidlna's root.
    Select("Browser Alpha");
    EXPECT_EQ(b.title(), "Browser Alpha");
    EXPECT_TRUE(b.emptyLabel()->isHidden());
    // The listing's titles are printed on failure, which shows what minidlna offered instead.
    ASSERT_TRUE(Item("Browse Folders")) << ::testing::PrintToString(Titles());
    window().layoutIfNeeded();
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), output("browser-minidlna-root"), 2));

    // Down to the deep folder; its parent's favourite, then the hundred.
    ASSERT_TRUE(Open("Browse Folders"));
    ASSERT_TRUE(Open("Deep"));
    ASSERT_TRUE(Open("Level 2"));
    // A folder is made a favourite from its parent's listing, so Level 3 is looked up here and not
    // opened. This becomes favourite 0.
    std::optional<lv::Dictionary> level3 = Item("Level 3");
    ASSERT_TRUE(level3);
    top().favoriteActionForMediaItem(*level3);
    // From depth 4 (root, Browse Folders, Deep, Level 2) two pops lead back to Browse Folders,
    // where Hundred is listed.
    nav_->popViewControllerAnimated(false);
    nav_->popViewControllerAnimated(false);
    Spin(0.5);
    ASSERT_EQ(depth(), 2u);
    // minidlna announces no child count under the control point's filter: a
    // first page of 100 offers more.
    ASSERT_TRUE(Open("Hundred"));
    // An estimate of 0 goes with a count that was not announced. All 100 songs are there, yet the
    // full page leaves the folder open for more.
    EXPECT_EQ(top().estimatedMediaCount, 0);
    EXPECT_EQ(top().mediaCollection()->count(), 100u);
    EXPECT_FALSE(top().gotAllMedia());
    std::optional<lv::Dictionary> hundred;
    nav_->popViewControllerAnimated(false);
    Spin(0.5);
    // The entry belongs to the parent's listing, so it can be found only after the pop. It becomes
    // favourite 1.
    hundred = Item("Hundred");
    ASSERT_TRUE(hundred);
    top().favoriteActionForMediaItem(*hundred);
    nav_->popToRootViewControllerAnimated(false);
    Spin(0.5);
    Reappear();
    // Favourites exist now, and after appearing again the root shows their button on the left.
    ASSERT_EQ(b.navigationItem()->leftBarButtonItem(), b.favoritesButton());

    // The popup, then the deep favourite reopened by its path.
    b.onBtnFav(nullptr);
    Spin(1);
    auto* popup = dynamic_cast<lv::PopupController*>(b.presentedViewController());
    ASSERT_TRUE(popup);
    auto& list = dynamic_cast<LVBrowserBookmarksViewController&>(popup->contentController());
    ASSERT_EQ(list.tableView().numberOfRowsInSection(0), 2);
    window().layoutIfNeeded();
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), output("browser-favourites-popup"), 2));
    // Row 0 is the favourite added first. Its path rebuilds the whole stack: root, Browse Folders,
    // Deep, Level 2 and Level 3 make a depth of 5.
    list.tableViewDidSelectRowAtIndexPath(list.tableView(), {0, 0});
    ASSERT_TRUE(Wait([&] { return depth() == 5 && top().mediaCollection(); }, 20));
    EXPECT_EQ(top().dirTitle, "Level 3");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"leaf0", "leaf1", "leaf2"}));
    // Back one level: the folder below loads then, from the server's answer.
    nav_->popViewControllerAnimated(false);
    // The levels in between were created from the path without a listing, so the one below is
    // waited for after the pop.
    ASSERT_TRUE(Wait([&] { return top().mediaCollection().has_value(); }, 20));
    EXPECT_EQ(top().dirTitle, "Level 2");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Level 3"}));
    nav_->popToRootViewControllerAnimated(false);
    Spin(0.5);

    // The hundred again, from its favourite.
    b.openFavoriteEntry((*LVBrowserViewController::favoriteFolders()["Browser Alpha"])[1]);
    // Entry 1 is Hundred, two levels below the root, hence depth 3. Opened this way it must show
    // the same full page and the same open end as before.
    ASSERT_TRUE(Wait([&] { return depth() == 3 && top().mediaCollection(); }, 20));
    EXPECT_EQ(top().dirTitle, "Hundred");
    EXPECT_EQ(top().mediaCollection()->count(), 100u);
    EXPECT_FALSE(top().gotAllMedia());

    // Our paging directory: selecting it pops to its root. The control point
    // fills a page of 100 from the server's pages of 50.
    Select("Browser Pager");
    struct Case {
        const char* title;
        std::size_t first;
        bool complete;
    };
    // p94 and p97 announce nothing, so the page's length decides: 94 of 100 counts as short and
    // ends the folder, while 97 does not. p250 shows 100 of its announced 250, and p40 has reached
    // its announced 40.
    const Case cases[] = {{"p94", 94, true}, {"p97", 97, false}, {"p250", 100, false}, {"p40", 40, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Open(c.title)) << c.title;
        EXPECT_EQ(top().mediaCollection()->count(), c.first) << c.title;
        EXPECT_EQ(top().gotAllMedia(), c.complete) << c.title;
        nav_->popViewControllerAnimated(false);
        Spin(0.3);
    }

    // A page of a folder of 2000 that the server holds: the window answers
    // meanwhile (a tap on Back pops the folder while the page is still on
    // its way), and nothing waits for it.
    ASSERT_TRUE(Open("p2000"));
    // Kept because top() changes once Back is tapped; the pointer is not used after that tap.
    LVBrowserViewController* big = &top();
    EXPECT_EQ(big->mediaCollection()->count(), 100u);
    paging_.Hold(true);
    // Lets the held page go on every way out of the test, also when an ASSERT returns early.
    // Otherwise the server's thread could stay in its wait while TearDown stops the server.
    struct Release {
        PagingDirectory& paging;
        ~Release() { paging.Hold(false); }
    } release{paging_};
    // Songs take rows 0 to 99, so row 100 is the one after them that asks for the next page.
    big->tableViewDidSelectRowAtIndexPath(big->tableView(), lv::NSIndexPath::indexPathForRow(100, 0));
    // A count of 1 shows that the request has reached the server and is stuck there, while this
    // thread is free to go on.
    ASSERT_TRUE(Wait([&] { return paging_.Held() == 1; }, kittest::kPatience));
    EXPECT_TRUE(big->loadingMore());
    window().layoutIfNeeded();
    lv::UIView* back = lv::UIInspector::findByIdentifier(nav_->navigationBar(), "back");
    ASSERT_TRUE(back) << lv::UIInspector::dump(nav_->navigationBar());
    // The driver taps in window coordinates, so the button's bounds are converted first and the
    // tap goes to their centre.
    lv::CGRect at = back->convertRectToView(back->bounds(), &window());
    lv::UIEventDriver(window()).tap(lv::CGPoint{at.minX() + at.width() / 2, at.minY() + at.height() / 2});
    ASSERT_TRUE(Wait([&] { return depth() == 1u && !nav_->isTransitioning(); }, 30));
    // The page must still be held now; a 0 would mean that the pop came only after the answer.
    EXPECT_EQ(paging_.Held(), 1);  // still on its way
    // The late answer now arrives for a folder that has left the stack, and the half second gives
    // it time to do so before the test goes on.
    paging_.Hold(false);
    Spin(0.5);

    // Other servers come and go: nothing changes.
    Select("Browser Alpha");
    // One level is opened so that an unwanted return to the root would show in the depth.
    ASSERT_TRUE(Open("Browse Folders"));
    beta_ = StartMinidlna("beta", "Browser Beta", 8201);
    ASSERT_TRUE(Scanned("beta"));
    ASSERT_GE(Listed("Browser Beta"), 0);
    pagerUpnp_.Stop();
    beta_->Stop(5);
    // Each lookup gets only 0.2 seconds, so the outer wait can repeat them. Both servers have to
    // be missing from the list in the same round.
    ASSERT_TRUE(Wait([&] { return Listed("Browser Beta", 0.2) < 0 && Listed("Browser Pager", 0.2) < 0; }, 20));
    Spin(0.5);
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(b.serverName.value_or(""), "Browser Alpha");
    EXPECT_EQ(top().dirTitle, "Browse Folders");

    // The selected one says bye-bye: back to the root without a server.
    alpha_->Stop(5);
    // The name is cleared first; the pause after it leaves time for the stack to return to the
    // root before the depth is checked.
    ASSERT_TRUE(Wait([&] { return !b.serverName; }, 20));
    Spin(0.5);
    EXPECT_EQ(depth(), 1u);
    // The old listing has to go as well, so that the empty label shows and the title falls back to
    // "/", as with no server selected.
    EXPECT_FALSE(b.mediaCollection());
    EXPECT_FALSE(b.emptyLabel()->isHidden());
    EXPECT_EQ(b.dirTitle, "/");
}

} // namespace
