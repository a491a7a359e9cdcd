// The server browser on the main loop's manual clock with the media
// manager's recording control point, which answers browses from a small
// tree of its own: the screen's states, the paging rules, folders pushed and
// popped in step with the control point's stack, the favourites and their
// file, and the favourites popup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Sandbox.h"
#include "cast/screens/LVBrowserBookmarksViewController.h"
#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "server/LVMediaPlayerController.h"
#include "shell/SettingsKeys.h"
#include "platform/net/ImageCache.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "cast/screens/UIBrowserTableCell.h"
#include "platform/graphics/Bitmap.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/NotificationNames.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

using managertest::Device;

// The recording control point with a directory stack and containers of the
// test's making: "0" is the root; every other id lists `size[id]` children.
class TreeCtrlPoint : public managertest::RecordingCtrlPoint {
public:
    using RecordingCtrlPoint::RecordingCtrlPoint;
    // The id is what follows "cd ", so "cd f1/f2" pushes "f1/f2". Nothing checks that the folder
    // exists; an unknown one lists as empty.
    void HandleCmd_cd(const std::string& command) override {
        RecordingCtrlPoint::HandleCmd_cd(command);
        stack.push_back(command.substr(3));
    }
    void HandleCmd_cdup() override {
        RecordingCtrlPoint::HandleCmd_cdup();
        // The root stays even when there is one step back too many, so stack.back() has something
        // to return at every browse.
        if (stack.size() > 1) stack.pop_back();
    }
    void HandleCmd_setms(std::int64_t index) override {
        RecordingCtrlPoint::HandleCmd_setms(index);
        // Whatever server is chosen, its listing starts at the root again, just as the browser
        // expects after a change of server.
        stack = {"0"};
    }
    lv::BrowseCollection getMediaCollection() override {
        browsed.push_back(stack.back());
        // The large count stands for "everything". A failing folder is turned into an empty
        // collection here, while getMediaCollectionFrom passes the failure on as no value.
        return Page(stack.back(), 0, 1 << 20).value_or(lv::BrowseCollection());
    }
    std::optional<lv::BrowseCollection> getMediaCollectionFrom(std::int64_t start, std::int64_t count) override {
        browsed.push_back(stack.back());
        return Page(stack.back(), start, count);
    }
    // As the control point's own thread would: the answer comes on a later
    // turn of the main loop, or, while `holding`, when the test lets it go.
    void getMediaCollectionFromAsync(std::int64_t start, std::int64_t count, BrowseDone done) override {
        // The page is read now and only its delivery waits. It therefore belongs to the folder
        // that was current at the request, even if a "cd" follows before it is delivered, and
        // `browsed` grows at once, which the tests use to count requests. A count of 0 asks for
        // the whole listing.
        std::optional<lv::BrowseCollection> answer =
            count == 0 ? std::optional<lv::BrowseCollection>(getMediaCollection()) : getMediaCollectionFrom(start, count);
        auto deliver = [done, answer] { done(answer); };
        if (holding) held.push_back(deliver);
        else lv::RunLoop::main().post(deliver);
    }
    void release() {
        // The held answers are posted to the main loop, not called from here, so they arrive on a
        // later turn like the others. `holding` is left as it is: requests made afterwards are
        // held again until the test clears it.
        for (auto& d : std::exchange(held, {})) lv::RunLoop::main().post(d);
    }
    bool holding = false;
    std::vector<std::function<void()>> held;
    std::optional<lv::BrowseCollection> Page(const std::string& id, std::int64_t start, std::int64_t count) {
        // A failing id wins over both kinds of content, and a list in `items` wins over a number
        // in `size`. An id known to none of them is an empty folder, not a failure.
        if (failing.count(id)) return std::nullopt;
        std::int64_t n = size.count(id) ? size[id] : 0;
        // Zero means no limit. With 90, a request for 100 objects gets 90, like a server that caps
        // its answers.
        if (pageLimit) count = std::min<std::int64_t>(count, pageLimit);
        lv::BrowseCollection c;
        if (items.count(id)) {
            const std::vector<lv::Value>& list = items[id];
            for (std::int64_t i = start; i < static_cast<std::int64_t>(list.size()) && i < start + count; ++i)
                c.setObject(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(i)]["ID"].asString());
            return c;
        }
        // A start at or past the end leaves the loop without a turn and yields an empty page: for
        // a folder of 95, the page from 95 on has nothing in it.
        for (std::int64_t i = start; i < n && i < start + count; ++i) {
            // Ids carry their whole path except for the root: the first child of "0" is "f0", the
            // first child of "big" is "big/f0".
            std::string child = (id == "0" ? "" : id + "/") + "f" + std::to_string(i);
            c.setObject(lv::Value(lv::Dictionary{{"ID", lv::Value(child)},
                                                 {"Title", lv::Value("Folder " + std::to_string(i))},
                                                 {"IsContainer", lv::Value(true)},
                                                 {"ChildrenCount", lv::Value(std::int64_t(3))}}),
                        child);
        }
        return c;
    }
    // Holds at least the root at all times, as the only pop is guarded and a change of server puts
    // the root back.
    std::vector<std::string> stack{"0"};
    std::vector<std::string> browsed;
    std::map<std::string, std::int64_t> size;
    std::set<std::string> failing;
    std::int64_t pageLimit = 0;
    std::map<std::string, std::vector<lv::Value>> items;  // containers of media items

    // A listed item's own object, its "url" the resource; none for the ids
    // the test made unresolvable.
    PLT_MediaObject* getMediaInfo(const std::string& id) override {
        if (unresolved.count(id)) return nullptr;
        for (const auto& [container, list] : items)
            for (const lv::Value& v : list)
                if (v["ID"].asString() == id) {
                    auto object = std::make_unique<PLT_MediaItem>();
                    object->m_ObjectID = id;
                    PLT_MediaItemResource resource;
                    resource.m_Uri = v["url"].asString();
                    object->m_Resources.push_back(resource);
                    // The object is kept in `objects` and the caller gets a plain pointer. Since
                    // the vector holds pointers, its growth doesn't move objects handed out
                    // earlier; they live as long as the control point.
                    objects.push_back(std::move(object));
                    return objects.back().get();
                }
        return nullptr;
    }
    std::set<std::string> unresolved;
    std::vector<std::unique_ptr<PLT_MediaObject>> objects;
};

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIStoryboard::removeAll();
        LVBrowserViewController::registerScene();
        std::filesystem::remove_all(lv::LVDataCenter::settingsPath());
        // The factories have to be in place before the manager starts and makes its parts. The
        // control point belongs to the manager; `cp_` is just a way in for the tests and is of no
        // use once the instance has been removed.
        LVMediaManager::setParts({[this] { return std::make_unique<managertest::FakeEngine>(log_); },
                                  [this] {
                                      auto made = std::make_unique<TreeCtrlPoint>(log_);
                                      cp_ = made.get();
                                      return made;
                                  }});
        LVMediaManager::shareInstance().start();
        // Three folders at the root by default, f0 to f2. Tests that need another tree change it
        // before the listing in question is read.
        cp_->size["0"] = 3;
    }
    void TearDown() override {
        // Delayed calls of the screens run out while the screens and the manager still exist; the
        // second pause does the same for what the closing of the scenes sets off.
        Advance(5);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        Advance(5);
        nav_.reset();
        LVControlView::sharedInstance()->detach();
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
        // The factories capture this fixture, so they are taken back before it is gone.
        LVMediaManager::setParts({});
        lv::UIStoryboard::removeAll();
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    // The tab's navigation controller from "navBrowser", on screen.
    LVBrowserViewController& Show() {
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboard::storyboardWithName("Main").instantiateViewControllerWithIdentifier("navBrowser"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Advance(1);
        // The layout is forced, so positions read or tapped right afterwards are real ones.
        window().layoutIfNeeded();
        return root();
    }
    LVBrowserViewController& root() { return *dynamic_cast<LVBrowserViewController*>(nav_->viewControllers()[0].get()); }
    LVBrowserViewController& top() { return *dynamic_cast<LVBrowserViewController*>(nav_->topViewController()); }
    std::size_t depth() { return nav_->viewControllers().size(); }
    void Servers(std::initializer_list<const char*> names) {
        cp_->servers.clear();
        int i = 0;
        // The uuid follows the position in the list: "Kitchen" is uuid-0 and "Attic" is uuid-1.
        // Changing the list notifies nobody; a test that wants the browser to notice has to post
        // the notification or let the screen appear again.
        for (const char* n : names) cp_->servers.push_back(Device(n, "uuid-" + std::to_string(i++)));
    }
    void Post(const char* name, const lv::Value& object) {
        lv::NotificationCenter::defaultCenter().postNotificationName(name, object);
        Advance(0.1);
    }
    // Appear again: another tab in front, then this one.
    void Reappear() {
        auto other = std::make_shared<lv::UIViewController>();
        window().setRootViewController(other);
        // The second with the other screen in front completes the disappearance, so that what
        // follows counts as a new appearance.
        Advance(1);
        window().setRootViewController(nav_);
        Advance(1);
    }
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        // The log is emptied by each call, including the lines that are filtered out. Tests also
        // call this without using the result, to forget what came before. "cd" matches "cdup" too.
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("cd", 0) == 0 || c.rfind("setms", 0) == 0) out.push_back(c);
        return out;
    }
    void CloseMenu() {
        if (root().castMenu) root().castMenu->close();
        Advance(1);
    }
    void SelectFirstServer() {
        LVMediaManager::shareInstance().setMediaServer(0);
        Advance(0.1);
    }
    lv::Dictionary Folder(const std::string& id, const std::string& title) {
        // No "ChildrenCount" here, so a folder opened from this dictionary has no announced size
        // unless the test adds one.
        return {{"ID", lv::Value(id)}, {"Title", lv::Value(title)}, {"IsContainer", lv::Value(true)}};
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    TreeCtrlPoint* cp_ = nullptr;
    std::shared_ptr<lv::UINavigationController> nav_;
};

TEST(BrowserPaging, ShortPagesAndTheAnnouncedCount) {
    struct Case {
        std::int64_t received, estimated;
        bool complete;
    };
    // Without an announced count the page itself decides: 94 objects end the folder, 95 and more
    // leave the next page open. An announced count takes precedence, so 94 of 120 is unfinished
    // although the page is short, and 100 of an announced 40 is finished although the page is
    // full.
    const Case cases[] = {
        {94, 0, true},   {95, 0, false},   {99, 0, false}, {100, 0, false}, {0, 0, true},
        {50, 250, false}, {200, 250, false}, {250, 250, true}, {40, 40, true}, {100, 40, true},
        {94, 120, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LVBrowserViewController::GotAllMedia(c.received, c.estimated), c.complete)
            << c.received << " of " << c.estimated;
}

TEST_F(Browser, OneServerIsSelectedOnEveryAppearance) {
    Servers({"Only One"});
    LVBrowserViewController& b = Show();
    EXPECT_EQ(b.serverName.value_or(""), "Only One");
    EXPECT_EQ(b.title(), "Only One");
    EXPECT_EQ(b.dirTitle, "Only One");
    ASSERT_TRUE(b.mediaCollection());
    EXPECT_EQ(b.mediaCollection()->count(), 3u);
    EXPECT_TRUE(b.emptyLabel()->isHidden());
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setms 0"}));
    // Coming back selects the single server once more, hence a second "setms 0" and a second read
    // of the root, but no further screen.
    Reappear();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setms 0"}));
    EXPECT_EQ(cp_->browsed, (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(b.isServerMenuOpen());
    // The panel is attached here, the cast button enabled while the stack runs.
    EXPECT_EQ(LVControlView::sharedInstance()->viewController(), &b);
    ASSERT_TRUE(b.navigationItem()->rightBarButtonItem());
    EXPECT_TRUE(b.navigationItem()->rightBarButtonItem()->enabled);

    // The end of a photo slideshow says so; of songs it does not.
    for (std::uint64_t type : {std::uint64_t(3), std::uint64_t(1)}) {
        Advance(2);
        b.setCurrentMediaItemsType(type);
        b.setAutoPlay(true);
        b.setAutoPlay(false);
        lv::UIView* toast = lv::ToastMessage::current(b.view());
        EXPECT_EQ(toast != nullptr, type == 1) << type;
        if (toast) EXPECT_NE(lv::UIInspector::findByText(*toast, "Stopped"), nullptr);
    }
}

TEST_F(Browser, TwoServersOpenTheMenuNoneShowsTheEmptyState) {
    // None: no arrow, the empty-state label, a notice.
    LVBrowserViewController& b = Show();
    EXPECT_TRUE(b.navButton()->imageView().isHidden());
    EXPECT_FALSE(b.emptyLabel()->isHidden());
    EXPECT_FALSE(b.serverName);
    EXPECT_FALSE(b.isServerMenuOpen());
    // The title button then offers the alert.
    b.onNavButton(nullptr);
    Advance(1);
    ASSERT_EQ(lv::UIInspector::findAllByClass(window(), "AlertView").size(), 1u);
    EXPECT_NE(lv::UIInspector::findByText(window(), "No media server found"), nullptr);

    // A server appears: the arrow comes back, nothing is selected.
    Servers({"Kitchen", "Attic"});
    Post(lv::NotificationName::mediaServerAdded, lv::Value("Kitchen"));
    EXPECT_FALSE(b.navButton()->imageView().isHidden());
    EXPECT_EQ(Commands(), std::vector<std::string>{});

    // Two and none selected: the menu opens by itself, the title asks and
    // the arrow points up.
    Reappear();
    EXPECT_TRUE(b.isServerMenuOpen());
    EXPECT_EQ(b.title(), "Select a media server");
    // `a` is the cosine of the rotation, so -1 is half a turn: the arrow stands on its head while
    // the menu is open.
    EXPECT_DOUBLE_EQ(b.navButton()->imageView().transform().a, -1);
    EXPECT_FALSE(b.serverName);
    // A second request while it is open changes nothing.
    EXPECT_TRUE(b.selectMediaServer());
    // Chosen: the title and the arrow come back, the server follows 0.5 s later.
    ASSERT_TRUE(b.castMenu->selectItemAtIndex(1));
    // At 0.3 s the menu has closed but the choice has not gone out; the next step reaches 0.8 s,
    // past the half second after which the server is selected.
    Advance(0.3);
    EXPECT_FALSE(b.isServerMenuOpen());
    EXPECT_EQ(b.title(), "Servers");
    EXPECT_TRUE(b.navButton()->imageView().transform().isIdentity());
    EXPECT_EQ(Commands(), std::vector<std::string>{});
    Advance(0.5);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setms 1"}));
    EXPECT_EQ(b.title(), "Attic");
    EXPECT_EQ(b.serverName.value_or(""), "Attic");
}

// The menu that opens by itself on the first visit drops down under the
// navigation bar: its first row can be seen and tapped.
TEST_F(Browser, OnTheFirstVisitTheServerMenuLiesUnderTheBar) {
    Servers({"Kitchen", "Attic"});
    // As the home screen sets the tabs up: another tab first, then this one.
    nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
        lv::UIStoryboard::storyboardWithName("Main").instantiateViewControllerWithIdentifier("navBrowser"));
    auto tabs = std::make_shared<lv::UITabBarController>();
    // The browser's tab is second, so its view has not appeared in the window before the tap. That
    // makes the menu open during the very first appearance.
    tabs->setViewControllers({std::make_shared<lv::UIViewController>(), nav_});
    window().setRootViewController(tabs);
    window().makeKeyAndVisible();
    Advance(1);
    window().layoutIfNeeded();
    // A tap on the tab's button, as a person chooses it.
    lv::UIEventDriver touch(window());
    lv::CGRect tabBar = tabs->tabBar().convertRectToView(tabs->tabBar().bounds(), &window());
    // With two tabs of equal width the middle of the second lies at three quarters of the bar; 20
    // points below the bar's top edge is on the button.
    touch.tap(lv::CGPoint{tabBar.minX() + tabBar.width() * 3 / 4, tabBar.minY() + 20});
    Advance(1);
    ASSERT_EQ(tabs->selectedIndex(), 1);
    LVBrowserViewController& b = root();
    ASSERT_TRUE(b.isServerMenuOpen());
    lv::UIView* menu = b.castMenu->menuView();
    ASSERT_TRUE(menu);
    lv::UINavigationBar& bar = nav_->navigationBar();
    lv::CGRect barFrame = bar.convertRectToView(bar.bounds(), &window());
    lv::CGRect menuFrame = menu->convertRectToView(menu->bounds(), &window());
    EXPECT_GT(barFrame.maxY(), 40);  // below the status bar
    // Both frames are converted to window coordinates first, as the bar and the menu have
    // different parents. Equal edges mean no gap and no row hidden under the bar.
    EXPECT_DOUBLE_EQ(menuFrame.minY(), barFrame.maxY());
    lv::UIView* first = b.castMenu->itemViewAtIndex(0);
    ASSERT_TRUE(first);
    lv::CGRect row = first->convertRectToView(first->bounds(), &window());
    // The tap goes to the middle of the first row as it lies in the window, so it fails if another
    // view covers the row.
    touch.tap(lv::CGPoint{row.minX() + row.width() / 2, row.minY() + row.height() / 2});
    Advance(1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setms 0"}));
    EXPECT_EQ(b.serverName.value_or(""), "Kitchen");
}

TEST_F(Browser, RemovalOfTheSelectedServerOnlyReturnsToTheNoServerState) {
    Servers({"Kitchen", "Attic"});
    LVBrowserViewController& b = Show();
    // With two servers the menu opens by itself; it is closed so that the selection below is made
    // through the manager.
    CloseMenu();
    SelectFirstServer();
    EXPECT_EQ(b.serverName.value_or(""), "Kitchen");
    b.folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    ASSERT_EQ(depth(), 2u);

    // Another server leaving changes nothing.
    Post(lv::NotificationName::mediaServerRemoved, lv::Value("Attic"));
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(b.serverName.value_or(""), "Kitchen");

    // The selected one: every folder popped (without cdup), the root empty.
    Commands();
    Post(lv::NotificationName::mediaServerRemoved, lv::Value("Kitchen"));
    Advance(1);
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(b.serverName);
    EXPECT_FALSE(b.mediaCollection());
    EXPECT_EQ(b.title(), "Servers");
    EXPECT_EQ(b.dirTitle, "/");
    EXPECT_FALSE(b.emptyLabel()->isHidden());
    EXPECT_EQ(Commands(), std::vector<std::string>{});
}

TEST_F(Browser, FoldersFollowTheControlPointsStack) {
    Servers({"Kitchen", "Attic"});
    // 94 objects are one short of the size at which another page is supposed, so f1 counts as
    // complete after its first page.
    cp_->size["f1"] = 94;
    cp_->size["f1/f2"] = 120;
    LVBrowserViewController& b = Show();
    CloseMenu();
    SelectFirstServer();
    Commands();

    b.folderPressed(lv::Dictionary{});  // no ID: nothing
    b.folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    ASSERT_EQ(depth(), 2u);
    LVBrowserViewController& f1 = top();
    EXPECT_EQ(f1.dirID.value_or(""), "f1");
    EXPECT_EQ(f1.serverName.value_or(""), "Kitchen");
    EXPECT_EQ(f1.title(), "Folder 1");
    ASSERT_TRUE(f1.mediaCollection());
    EXPECT_EQ(f1.mediaCollection()->count(), 94u);
    EXPECT_TRUE(f1.gotAllMedia());
    // Pulled down: the same folder read again, the spinner ended.
    std::size_t browses = cp_->browsed.size();
    ASSERT_TRUE(f1.refreshControl());
    f1.refreshControl()->beginRefreshing();
    f1.refreshControl()->sendActionsForControlEvents(lv::UIControlEventValueChanged);
    // The request is recorded at once while the answer waits for the next turn of the main loop,
    // so the spinner can be seen between the two; Advance(0) then runs the waiting answer without
    // moving the clock.
    EXPECT_EQ(cp_->browsed.size(), browses + 1);
    EXPECT_EQ(cp_->browsed.back(), "f1");
    EXPECT_TRUE(f1.refreshControl()->isRefreshing());  // until the answer comes
    Advance(0);
    EXPECT_FALSE(f1.refreshControl()->isRefreshing());

    lv::Dictionary f2 = Folder("f1/f2", "Folder 2");
    // The announced 120 becomes the new screen's estimate. Its first page brings 100, so 20 are
    // still to come.
    f2.set("ChildrenCount", lv::Value(std::int64_t(120)));
    f1.folderPressed(f2);
    Advance(1);
    LVBrowserViewController& leaf = top();
    EXPECT_EQ(leaf.estimatedMediaCount, 120);
    EXPECT_EQ(leaf.mediaCollection()->count(), 100u);
    EXPECT_FALSE(leaf.gotAllMedia());
    EXPECT_EQ(cp_->stack, (std::vector<std::string>{"0", "f1", "f1/f2"}));

    // The leaf's navigation menu: itself (disabled), then the way back.
    std::shared_ptr<lv::UIMenu> menu = leaf.navButton()->menu;
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->children.size(), 2u);
    auto* self = dynamic_cast<lv::UIAction*>(menu->children[0].get());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->title, "Folder 2");
    EXPECT_TRUE(self->isDisabled());
    auto* section = dynamic_cast<lv::UIMenu*>(menu->children[1].get());
    ASSERT_TRUE(section && section->displaysInline());
    ASSERT_EQ(section->children.size(), 2u);
    // The way back runs from the nearest folder up to the root, and the root goes by the server's
    // name.
    EXPECT_EQ(section->children[0]->title, "Folder 1");
    EXPECT_EQ(section->children[1]->title, "Kitchen");

    // The root's entry shows the server's icon once the image downloader has it on disk.
    cp_->servers[0] = lv::Value(lv::Dictionary{{"name", lv::Value("Kitchen")}, {"uuid", lv::Value("uuid-0")},
                                               {"icon", lv::Value("http://192.0.2.11/kitchen.png")}});
    // A large icon, shown at the size of the rows' folder symbol.
    lv::UIImage icon = lv::UIImage::systemImageNamed(
        "star.fill", lv::UIImageSymbolConfiguration::configurationWithPointSize(120));
    ASSERT_GT(icon.size().width, 60);
    lv::ImageCache::sharedImageCache().storeImage(icon, {}, "http://192.0.2.11/kitchen.png");
    LVMediaManager::shareInstance().setMediaServer(0);
    Advance(1);
    EXPECT_EQ(depth(), 1u);
    b.folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    std::shared_ptr<lv::UIMenu> withIcon = top().navButton()->menu;
    // f1 lies directly under the root, so the way back has a single entry and the root's is at
    // index 0.
    auto* rootEntry = dynamic_cast<lv::UIMenu*>(withIcon->children[1].get())->children[0].get();
    EXPECT_EQ(rootEntry->title, "Kitchen");
    EXPECT_TRUE(rootEntry->image);
    EXPECT_NE(rootEntry->image.name(), "folder");
    lv::CGSize folder = lv::UIImage::systemImageNamed("folder").size();
    // The larger side is compared, so a wide and a tall icon are held to the same limit; half a
    // point is left for rounding.
    EXPECT_LE(std::max(rootEntry->image.size().width, rootEntry->image.size().height),
              std::max(folder.width, folder.height) + 0.5);
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);
    // Without the stored image the server's entry has nothing on disk to show, which returns the
    // menus below to the ordinary case.
    lv::ImageCache::sharedImageCache().removeImageForKey("http://192.0.2.11/kitchen.png");
    b.folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    top().folderPressed(f2);
    Advance(1);
    menu = top().navButton()->menu;
    section = dynamic_cast<lv::UIMenu*>(menu->children[1].get());
    Commands();

    // Back to the root by the menu: each popped folder steps the stack back.
    auto* toRoot = dynamic_cast<lv::UIAction*>(section->children[1].get());
    // The action's handler is called directly in place of a tap in the menu. Two folders are
    // popped at once, and each one has to send its own "cdup", or the control point would remain
    // two levels deeper than the screens.
    toRoot->handler(*toRoot);
    Advance(1);
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"cdup", "cdup"}));
    EXPECT_EQ(cp_->stack, (std::vector<std::string>{"0"}));

    // A folder whose first page fails has no listing and the empty label.
    cp_->failing.insert("f0");
    // The folder is pushed all the same; a failed page leaves the collection unset, which differs
    // from an empty folder that has one with no entries.
    b.folderPressed(Folder("f0", "Folder 0"));
    Advance(1);
    EXPECT_FALSE(top().mediaCollection());
    EXPECT_FALSE(top().emptyLabel()->isHidden());
}

TEST_F(Browser, SelectingAServerWhileFoldersArePushedPopsWithoutCdup) {
    Servers({"Kitchen", "Attic"});
    Show();
    CloseMenu();
    SelectFirstServer();
    root().folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    top().folderPressed(Folder("f1/f2", "Folder 2"));
    Advance(1);
    ASSERT_EQ(depth(), 3u);
    Commands();
    LVMediaManager::shareInstance().setMediaServer(1);
    Advance(1);
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(root().serverName.value_or(""), "Attic");
    EXPECT_EQ(root().title(), "Attic");
    // A "cdup" per popped folder would now step back in the new server's stack, so the change of
    // server has to be the single command.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setms 1"}));
    EXPECT_EQ(cp_->stack, (std::vector<std::string>{"0"}));
}

TEST_F(Browser, FavouritesAreKeptOnceAndReplayedRootToLeaf) {
    Servers({"Kitchen", "Attic"});
    LVBrowserViewController& b = Show();
    CloseMenu();
    SelectFirstServer();
    EXPECT_FALSE(b.navigationItem()->leftBarButtonItem());

    // From the root listing: a one-element stack, "Saved!" and the file.
    b.favoriteActionForMediaItem(Folder("f1", "Folder 1"));
    EXPECT_NE(lv::ToastMessage::current(b.view()), nullptr);
    // A reference to the shared map, so the checks below see later additions without asking again.
    auto& favorites = LVBrowserViewController::favoriteFolders();
    ASSERT_EQ(favorites["Kitchen"]->size(), 1u);
    EXPECT_EQ(LVBrowserViewController::favoriteEntryPath((*favorites["Kitchen"])[0]), "Folder 1");
    EXPECT_EQ((*favorites["Kitchen"])[0]["Stack"].asArray().size(), 1u);
    // The "Saved!" toast has to be gone before the second attempt, otherwise the check for no
    // toast would find the first one.
    Advance(2);
    // Twice: one entry, nothing shown.
    std::filesystem::remove(LVBrowserViewController::favoriteFoldersPath());
    b.favoriteActionForMediaItem(Folder("f1", "Folder 1"));
    EXPECT_EQ(lv::ToastMessage::current(b.view()), nullptr);
    EXPECT_EQ(favorites["Kitchen"]->size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(LVBrowserViewController::favoriteFoldersPath()));

    // Three levels deep, added from the middle folder's listing.
    b.folderPressed(Folder("f1", "Folder 1"));
    Advance(1);
    top().folderPressed(Folder("f1/f2", "Folder 2"));
    Advance(1);
    // The stack of the entry is made from the open screens, f1 and f1/f2, with the chosen folder
    // added as the last element.
    top().favoriteActionForMediaItem(Folder("f1/f2/f3", "Folder 3"));
    ASSERT_EQ(favorites["Kitchen"]->size(), 2u);
    EXPECT_EQ(LVBrowserViewController::favoriteEntryPath((*favorites["Kitchen"])[1]), "Folder 1/Folder 2/Folder 3");
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);
    // The favourites button is put on the bar when the screen appears, so it takes another
    // appearance to see it.
    Reappear();
    EXPECT_EQ(b.navigationItem()->leftBarButtonItem(), b.favoritesButton());

    // Replayed: three "cd" root to leaf, three browsers, only the leaf loads.
    Commands();
    cp_->browsed.clear();
    b.openFavoriteEntry((*favorites["Kitchen"])[1]);
    Advance(1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"cd f1", "cd f1/f2", "cd f1/f2/f3"}));
    ASSERT_EQ(depth(), 4u);
    EXPECT_EQ(top().dirTitle, "Folder 3");
    EXPECT_EQ(top().estimatedMediaCount, 0);
    EXPECT_EQ(cp_->browsed, (std::vector<std::string>{"f1/f2/f3"}));
    // Index 0 is the root, 1 is f1 and 2 is f1/f2. The folders in between are pushed without a
    // listing, which spares the server a browse for each of them.
    auto* middle = dynamic_cast<LVBrowserViewController*>(nav_->viewControllers()[2].get());
    EXPECT_FALSE(middle->mediaCollection());
    // Going back loads the middle folder then, the stack popped to it.
    nav_->popViewControllerAnimated(false);
    Advance(1);
    EXPECT_EQ(cp_->browsed.back(), "f1/f2");
    EXPECT_EQ(cp_->stack.back(), "f1/f2");

    // The file, read back by python's plistlib.
    std::string script = "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                         "print(len(d['Kitchen']), '|'.join(e['Name'] for e in d['Kitchen'][1]['Stack']), "
                         "d['Kitchen'][1]['ID'])";
    // Python's error text would join the output and show in the comparison. The script prints the
    // number of entries, then the names and the id of the second one, the three-level favourite.
    std::string cmd = "python3 -c \"" + script + "\" '" + LVBrowserViewController::favoriteFoldersPath() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[512] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_EQ(out, "2 Folder 1|Folder 2|Folder 3 f1/f2/f3\n");
}

TEST_F(Browser, FavouritesPopupDeletesAndOpens) {
    Servers({"Kitchen", "Attic"});
    LVBrowserViewController& b = Show();
    CloseMenu();
    SelectFirstServer();
    b.favoriteActionForMediaItem(Folder("f1", "Folder 1"));
    b.favoriteActionForMediaItem(Folder("f2", "Folder 2"));
    Advance(2);
    Reappear();
    ASSERT_EQ(b.navigationItem()->leftBarButtonItem(), b.favoritesButton());

    // Chosen: the folder opens only once the popup has closed.
    b.onBtnFav(nullptr);
    Advance(1);
    auto* popup = dynamic_cast<lv::PopupController*>(b.presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->style(), lv::PopupStyle::BottomSheet);
    auto& list = dynamic_cast<LVBrowserBookmarksViewController&>(popup->contentController());
    EXPECT_EQ(list.title(), "Favourites");
    EXPECT_EQ(list.tableView().numberOfRowsInSection(0), 2);
    // The trash button on the popup's bar.
    window().layoutIfNeeded();
    EXPECT_NE(lv::UIInspector::findByIdentifier(popup->view(), "bookmarks.clear"), nullptr);
    Commands();
    // Row 1 is the second favourite, f2. The choice is only remembered at this point: pushing a
    // folder while the popup is still on screen would set two transitions against each other, so
    // no command may have gone yet.
    list.tableViewDidSelectRowAtIndexPath(list.tableView(), {0, 1});
    EXPECT_EQ(Commands(), std::vector<std::string>{});
    EXPECT_EQ(depth(), 1u);
    Advance(1);
    EXPECT_EQ(b.presentedViewController(), nullptr);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"cd f2"}));
    EXPECT_EQ(depth(), 2u);
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);

    // Swiped away one by one: the last one takes the button and is written.
    b.onBtnFav(nullptr);
    Advance(1);
    popup = dynamic_cast<lv::PopupController*>(b.presentedViewController());
    ASSERT_TRUE(popup);
    auto& list2 = dynamic_cast<LVBrowserBookmarksViewController&>(popup->contentController());
    auto swipe = list2.tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(list2.tableView(), {0, 0});
    ASSERT_EQ(swipe->actions.size(), 1u);
    EXPECT_EQ(swipe->actions[0]->style, lv::UIContextualActionStyle::Destructive);
    EXPECT_EQ(swipe->actions[0]->image.name(), "delete.left.fill");
    // After this deletion the second favourite has moved up to row 0, so the same index is used
    // again for the last one.
    list2.deleteRow(0);
    EXPECT_EQ(b.navigationItem()->leftBarButtonItem(), b.favoritesButton());
    list2.deleteRow(0);
    EXPECT_FALSE(b.navigationItem()->leftBarButtonItem());
    // Deleting row by row leaves the clear button as it was, whereas clearing the list in one go
    // disables it. The popup also stays open on the empty list.
    EXPECT_TRUE(list2.clearButton()->enabled);
    EXPECT_NE(b.presentedViewController(), nullptr);
    std::optional<lv::Value> file = lv::PropertyList::readFile(LVBrowserViewController::favoriteFoldersPath());
    ASSERT_TRUE(file);
    // The server's key stays in the file with an empty array; it is not dropped together with its
    // last entry.
    EXPECT_TRUE((*file)["Kitchen"].asArray().empty());
    // A tap on the background closes without a handler.
    list2.backgroundViewDidTap(nullptr);
    Advance(1);
    EXPECT_EQ(b.presentedViewController(), nullptr);
    EXPECT_EQ(depth(), 1u);
}

TEST_F(Browser, AFileThatCannotBeReadIsKeptAside) {
    std::filesystem::create_directories(lv::LVDataCenter::settingsPath());
    const std::string path = LVBrowserViewController::favoriteFoldersPath();
    struct Case {
        std::string content;
        bool aside;
        std::size_t kept;
    };
    // A file that is no readable dictionary is moved aside as a whole. One that can be read stays
    // where it is and is sifted entry by entry: of the third case the first "a" remains, while the
    // repeated "a", the integer id, the bare string, the stack holding a string and the value of
    // "L" are left out.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>K</key><array>", true, 0},  // cut short
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", true, 0},  // not a dictionary
        // One good entry among entries of other shapes and a duplicate.
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>K</key><array>"
         "<dict><key>ID</key><string>a</string><key>Stack</key><array><dict><key>ID</key><string>a</string>"
         "<key>Name</key><string>A</string></dict></array></dict>"
         "<dict><key>ID</key><string>a</string><key>Stack</key><array/></dict>"
         "<dict><key>ID</key><integer>3</integer><key>Stack</key><array/></dict>"
         "<string>x</string>"
         "<dict><key>ID</key><string>b</string><key>Stack</key><array><string>y</string></array></dict>"
         "</array><key>L</key><string>z</string></dict></plist>",
         false, 1},
    };
    for (const Case& c : cases) {
        // Removed before each case, so the file found below comes from this load and not from the
        // previous one.
        std::filesystem::remove(path + ".damaged");
        std::ofstream(path, std::ios::trunc) << c.content;
        LVBrowserViewController::loadFavoriteFolders();
        auto& f = LVBrowserViewController::favoriteFolders();
        EXPECT_EQ(std::filesystem::exists(path + ".damaged"), c.aside) << c.content;
        EXPECT_EQ(std::filesystem::exists(path), !c.aside);
        std::size_t kept = 0;
        for (auto& [server, list] : f) kept += list->size();
        EXPECT_EQ(kept, c.kept) << c.content;
    }
    // What was kept aside stays as it was.
    std::ofstream(path, std::ios::trunc) << "garbage";
    // Read back byte for byte: the damaged file is moved and not rewritten, so its owner can still
    // look into it.
    LVBrowserViewController::loadFavoriteFolders();
    std::ifstream in(path + ".damaged");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "garbage");
}

TEST_F(Browser, PopupSizeFollowsTheRows) {
    struct Case {
        std::size_t entries;
        double height;
    };
    // The phone: 390 x 844 pt, rows of 58 pt; three quarters is 633 pt.
    const Case cases[] = {{0, 58}, {1, 58}, {5, 290}, {40, 633}};
    for (const Case& c : cases) {
        auto list = std::make_shared<LVBrowserBookmarksViewController>();
        list->selectionItems = std::make_shared<lv::Array>();
        for (std::size_t i = 0; i < c.entries; ++i)
            list->selectionItems->push_back(lv::Value(lv::Dictionary{
                {"ID", lv::Value(std::to_string(i))},
                {"Stack", lv::Value(lv::Array{lv::Value(lv::Dictionary{{"ID", lv::Value("x")}, {"Name", lv::Value("x")}})})}}));
        // Asking for the view loads it, and with that the popup sizes and the clear button come
        // into being; before this line they would not be set.
        list->view();
        EXPECT_DOUBLE_EQ(list->contentSizeInPopup.width, 390);
        EXPECT_DOUBLE_EQ(list->contentSizeInPopup.height, c.height) << c.entries;
        EXPECT_DOUBLE_EQ(list->landscapeContentSizeInPopup.width, 844);
        EXPECT_EQ(list->clearButton() != nullptr, c.entries > 0);
    }
    struct Row {
        lv::DeviceProfile profile;
        double height;
    };
    for (const Row& r : {Row{lv::DeviceProfile::phone(), 58}, Row{lv::DeviceProfile::smallPhone(), 50},
                         Row{lv::DeviceProfile::pad(), 80}}) {
        lv::ScreenModel::apply(r.profile);
        EXPECT_DOUBLE_EQ(LVBrowserBookmarksViewController::RowHeight(), r.height);
    }
    // The screen model is shared by the whole process, so the phone has to be put back after the
    // loop over the devices.
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    // Clearing: one update, the button disabled, the shared list empty.
    auto shared = std::make_shared<lv::Array>(lv::Array{lv::Value(lv::Dictionary{{"ID", lv::Value("a")}})});
    auto list = std::make_shared<LVBrowserBookmarksViewController>();
    // The list and the test hold the same array. Clearing therefore has to empty it in place;
    // giving the list a new array would leave the browser's favourites as they were.
    list->selectionItems = shared;
    int updates = 0;
    list->didUpdateHandler = [&] { ++updates; };
    list->view();
    list->onBtnClear(nullptr);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(shared->empty());
    EXPECT_FALSE(list->clearButton()->enabled);
    // An entry with an empty stack shows an empty text.
    EXPECT_EQ(LVBrowserViewController::favoriteEntryPath(lv::Value(lv::Dictionary{{"Stack", lv::Value(lv::Array{})}})), "");
}

} // namespace

// ---- The listing: cells, the "more" row, paging, thumbnails ----

namespace {

lv::Value Item(const std::string& id, const std::string& title, std::int64_t type, lv::Dictionary extra = {}) {
    lv::Dictionary d{{"ID", lv::Value(id)}, {"Title", lv::Value(title)}, {"Type", lv::Value(type)},
                     {"url", lv::Value("http://127.0.0.1:9/" + id)}, {"album_art_url", lv::Value("")}};
    // Applied last, so an extra with the same key replaces a default, as the tests do with "url"
    // and "album_art_url".
    for (const auto& [k, v] : extra) d.set(k, v);
    return lv::Value(d);
}

// A bitmap image of one colour.
lv::UIImage Solid(int w, int h, lv::RGBA colour) {
    auto bitmap = lv::Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap->setPixel(x, y, colour);
    return lv::UIImage::imageWithBitmap(std::move(*bitmap));
}

} // namespace

class BrowserList : public Browser {
protected:
    // Opens folder `id` (announced with `announced` children, 0: none) below the root.
    LVBrowserViewController& Open(const std::string& id, std::int64_t announced = 0) {
        // A single server is selected by Show() without a menu in the way, so the folder can be
        // opened right after it.
        Servers({"Kitchen"});
        Show();
        lv::Dictionary folder = Folder(id, "Media");
        if (announced) folder.set("ChildrenCount", lv::Value(announced));
        root().folderPressed(folder);
        Advance(1);
        window().layoutIfNeeded();
        return top();
    }
    lv::UITableViewCellRef Cell(LVBrowserViewController& b, long row) {
        // The cell is asked of the data source and not of the table, so it is made anew on each
        // call and works for rows outside the visible part. It is not necessarily the cell on
        // screen.
        return b.tableViewCellForRowAtIndexPath(b.tableView(), lv::NSIndexPath::indexPathForRow(row, 0));
    }
    long Rows(LVBrowserViewController& b) { return b.tableViewNumberOfRowsInSection(b.tableView(), 0); }
    std::string output(const std::string& name) {
        std::string d = std::string(LUMIVO_BINARY_DIR) + "/test-output/cast";
        std::filesystem::create_directories(d);
        return d + "/" + name + ".png";
    }
};

TEST_F(BrowserList, CellsByType) {
    lv::Date when = lv::Date::dateWithTimeIntervalSince1970(1700000000);
    std::string size4m = lv::LVDataCenter::getReadableFileSize(4000000);
    std::string size12 = lv::LVDataCenter::getReadableFileSize(12);
    cp_->items["m"] = {
        Item("s1", "Song A", 3, {{"duration", lv::Value(185.0)}, {"size", lv::Value(std::int64_t(4000000))},
                                 {"creator", lv::Value("Ann")}, {"date", lv::Value(when)}}),
        Item("s2", "Song B", 3, {{"duration", lv::Value(185.0)}, {"resolution", lv::Value("2ch")},
                                 {"size", lv::Value(std::int64_t(4000000))}, {"creator", lv::Value("unknown")},
                                 {"date", lv::Value(when)}}),
        Item("v1", "Movie", 2, {{"duration", lv::Value(3725.0)}, {"resolution", lv::Value("1920x1080")}}),
        Item("p1", "Photo", 1, {{"date", lv::Value(when)}}),
        Item("t1", "notes.txt", 5, {{"size", lv::Value(std::int64_t(12))}}),
        Item("l1", "Mix", 6),
        Item("x1", "Odd", 9),
        lv::Value(lv::Dictionary{{"ID", lv::Value("d1")}, {"Title", lv::Value("Sub")},
                                 {"TitleWithCount", lv::Value("Sub (3)")}, {"IsContainer", lv::Value(true)}}),
    };
    LVBrowserViewController& b = Open("m");
    ASSERT_EQ(Rows(b), 8);  // 8 objects: a short page, no "more" row
    EXPECT_EQ(b.numberOfSectionsInTableView(b.tableView()), 1);

    // The date as the song with an unknown creator shows it.
    auto unknown = Cell(b, 1);
    std::string withDate = unknown->detailTextLabel()->text();
    // 185 s are 3 x 60 + 5, shown as 03:05. The parts follow in the order duration, resolution,
    // size, then creator or date.
    std::string prefix = "03:05; 2ch; " + size4m + "; ";
    ASSERT_EQ(withDate.rfind(prefix, 0), 0u) << withDate;
    std::string date = withDate.substr(prefix.size());
    EXPECT_FALSE(date.empty());

    struct Row {
        long row;
        std::string title, detail;
        bool picture;
        lv::UITableViewCellAccessoryType accessory;
    };
    const auto None = lv::UITableViewCellAccessoryType::None;
    // A known creator keeps the date out of the first row. 3725 s are 1 h, 2 min and 5 s. The text
    // file has no duration or resolution, yet its size keeps the separator in front. The unknown
    // type 9 has no picture, and the folder prefers "TitleWithCount" to "Title".
    const Row rows[] = {
        {0, "Song A", "03:05; " + size4m + "; Ann", true, None},
        {2, "Movie", "01:02:05; 1920x1080", true, None},
        {3, "Photo", date, true, None},
        {4, "notes.txt", "; " + size12, true, None},
        {5, "Mix", "", true, None},
        {6, "Odd", "", false, None},
        {7, "Sub (3)", "", true, lv::UITableViewCellAccessoryType::DisclosureIndicator},
    };
    for (const Row& r : rows) {
        auto cell = Cell(b, r.row);
        ASSERT_TRUE(cell) << r.row;
        EXPECT_EQ(cell->reuseIdentifier(), "MediaCell");
        EXPECT_EQ(cell->textLabel().text(), r.title) << r.row;
        EXPECT_EQ(cell->detailTextLabel()->text(), r.detail) << r.row;
        EXPECT_EQ(static_cast<bool>(cell->imageView().image()), r.picture) << r.row;
        EXPECT_EQ(cell->accessoryType(), r.accessory) << r.row;
        EXPECT_EQ(cell->accessoryView(), nullptr);
    }
    // Defaults by type when nothing else is known.
    cp_->items["n"] = {Item("a", "P", 1), Item("b", "V", 2), Item("c", "M", 3)};
    b.folderPressed(Folder("n", "N"));
    Advance(1);
    LVBrowserViewController& n = top();
    EXPECT_EQ(Cell(n, 0)->detailTextLabel()->text(), "Image");
    EXPECT_EQ(Cell(n, 1)->detailTextLabel()->text(), "Video");
    EXPECT_EQ(Cell(n, 2)->detailTextLabel()->text(), "Music");
    nav_->popViewControllerAnimated(false);
    Advance(1);
    window().layoutIfNeeded();
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), output("browser-item-cells"), 2));
}

// A page of a large folder on its way keeps the window answering: the list
// stays, its "more" row spins, and a tap on another row opens that folder
// at once; the page joins the list when it comes.
TEST_F(BrowserList, WhileAPageLoadsATapOnAnotherRowAnswers) {
    Servers({"Kitchen"});
    LVBrowserViewController& r = Show();
    cp_->size["big"] = 2000;
    cp_->holding = true;
    r.folderPressed(Folder("big", "Big"));
    Advance(1);
    LVBrowserViewController& b = top();
    // The first page in flight: the refresh control spins, the tab answers.
    EXPECT_TRUE(b.loadingList());
    EXPECT_TRUE(b.refreshControl()->isRefreshing());
    // The first page is let go, but holding goes on, so the page asked for next stays on its way
    // for as long as the test wants.
    cp_->release();
    Advance(0.1);
    ASSERT_FALSE(b.loadingList());
    // 100 folders and the "more" row, which therefore has index 100.
    ASSERT_EQ(Rows(b), 101);

    b.tableViewDidSelectRowAtIndexPath(b.tableView(), lv::NSIndexPath::indexPathForRow(100, 0));
    Advance(0.2);
    ASSERT_TRUE(b.loadingMore());
    ASSERT_EQ(cp_->held.size(), 1u);  // the page is on its way
    Commands();
    window().layoutIfNeeded();
    // Taken from the table this time, because the tap below needs the cell that is really on
    // screen.
    lv::UITableViewCell* first = b.tableView().cellForRowAtIndexPath(lv::NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(first);
    lv::CGRect row = first->convertRectToView(first->bounds(), &window());
    lv::UIEventDriver touch(window());
    touch.tap(lv::CGPoint{row.minX() + row.width() / 2, row.minY() + row.height() / 2});
    // Nothing but the turn of the loop passes, so "cd big/f0" proves that the tap did not wait for
    // the page.
    Advance(0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"cd big/f0"}));
    Advance(1);
    EXPECT_EQ(depth(), 3u);
    // The screen underneath keeps its request open although another folder covers it.
    EXPECT_TRUE(b.loadingMore());

    cp_->holding = false;
    // Two answers are held by now, the page of "big" and the listing of the new folder. The page
    // was read while "big" was current, so it joins the right list: 200 rows and the "more" row.
    cp_->release();
    Advance(0.1);
    EXPECT_FALSE(b.loadingMore());
    EXPECT_EQ(Rows(b), 201);
}

TEST_F(BrowserList, TheMoreRowAndPaging) {
    // The root never shows it.
    cp_->size["0"] = 120;
    Servers({"Kitchen"});
    LVBrowserViewController& r = Show();
    // All 120 folders and no extra row, although the number is past a page of 100.
    EXPECT_EQ(Rows(r), 120);

    // 95 on the first page: the row shows ". . ."; a tap loads the next page, which is empty.
    cp_->size["f95"] = 95;
    r.folderPressed(Folder("f95", "F95"));
    Advance(1);
    LVBrowserViewController& b = top();
    ASSERT_EQ(Rows(b), 96);
    // Rows count from 0, so the one after 95 objects has index 95. It comes from a cell type of
    // its own, with the dots in a label that is found by its tag.
    auto more = Cell(b, 95);
    EXPECT_EQ(more->reuseIdentifier(), "MoreMediaCell");
    lv::UIView* label = more->viewWithTag(100);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(dynamic_cast<lv::UILabel*>(label)->text(), ". . .");
    std::size_t browses = cp_->browsed.size();
    b.tableViewDidSelectRowAtIndexPath(b.tableView(), lv::NSIndexPath::indexPathForRow(95, 0));
    EXPECT_TRUE(b.loadingMore());
    auto spinning = Cell(b, 95);
    EXPECT_FALSE(lv::UIInspector::findAllByClass(*spinning, "UIActivityIndicatorView").empty());
    if (lv::UIView* hidden = spinning->viewWithTag(100)) EXPECT_TRUE(hidden->isHidden());
    Advance(0.2);
    // One more request, from object 95 on, which brings nothing. The empty page marks the folder
    // as complete and the extra row disappears, leaving 95.
    EXPECT_EQ(cp_->browsed.size(), browses + 1);
    EXPECT_FALSE(b.loadingMore());
    EXPECT_TRUE(b.gotAllMedia());
    EXPECT_EQ(Rows(b), 95);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // 250 announced, pages of 100, 100 and 50.
    cp_->size["f250"] = 250;
    lv::Dictionary f = Folder("f250", "F250");
    f.set("ChildrenCount", lv::Value(std::int64_t(250)));
    r.folderPressed(f);
    Advance(1);
    LVBrowserViewController& p = top();
    // With 100 loaded the extra row is row 100, with 200 it is row 200. The last page adds 50 and
    // reaches the announced 250.
    for (long loaded : {100L, 200L}) {
        ASSERT_EQ(Rows(p), loaded + 1);
        p.tableViewDidSelectRowAtIndexPath(p.tableView(), lv::NSIndexPath::indexPathForRow(loaded, 0));
        Advance(0.2);
    }
    EXPECT_EQ(p.mediaCollection()->count(), 250u);
    EXPECT_TRUE(p.gotAllMedia());
    EXPECT_EQ(Rows(p), 250);
    // Complete: neither trigger loads again.
    browses = cp_->browsed.size();
    // Row 250 no longer exists, as the last one is 249. Neither a tap there nor the end of a drag
    // may ask again once the listing is complete.
    p.tableViewDidSelectRowAtIndexPath(p.tableView(), lv::NSIndexPath::indexPathForRow(250, 0));
    p.scrollViewDidEndDragging(p.tableView(), false);
    Advance(0.2);
    EXPECT_EQ(cp_->browsed.size(), browses);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // A server that gives 90 of the first 100 keeps the row until 250 arrived.
    cp_->pageLimit = 90;
    r.folderPressed(f);
    Advance(1);
    LVBrowserViewController& s = top();
    EXPECT_EQ(s.mediaCollection()->count(), 90u);
    EXPECT_EQ(Rows(s), 91);
}

TEST_F(BrowserList, ADragPagesOnlyPast65Points) {
    cp_->size["f"] = 100;
    LVBrowserViewController& b = Open("f");
    lv::UITableView& table = b.tableView();
    window().layoutIfNeeded();
    double content = table.contentSize().height;
    double frame = table.frame().size.height;
    // The arithmetic below needs a list that is taller than the screen.
    ASSERT_GT(content, frame);
    std::size_t browses = cp_->browsed.size();
    // The offset plus the height of the frame is the lower visible edge; this puts it 60 points
    // below the content, 5 short of the distance that loads. The second drag goes to 70.
    table.setContentOffset({0, content + 60 - frame}, false);
    b.scrollViewDidEndDragging(table, false);
    Advance(0.2);
    EXPECT_FALSE(b.loadingMore());
    EXPECT_EQ(cp_->browsed.size(), browses);
    table.setContentOffset({0, content + 70 - frame}, false);
    b.scrollViewDidEndDragging(table, false);
    EXPECT_TRUE(b.loadingMore());
    Advance(0.2);
    EXPECT_EQ(cp_->browsed.size(), browses + 1);
    EXPECT_TRUE(b.gotAllMedia());  // the next page was empty
}

TEST_F(BrowserList, ThumbnailsAreShownOnlyOnTheirOwnCell) {
    cp_->items["m"] = {
        Item("p", "Photo", 1),
        Item("v", "Movie", 2, {{"album_art_url", lv::Value("http://127.0.0.1:9/art/v.jpg")}}),
        Item("s", "Song", 3),
    };
    // The key is the address of the picture: the photo falls back to its own URL, the video uses
    // its art, and a song without art has no key and so no thumbnail to fetch.
    EXPECT_EQ(LVBrowserViewController::thumbnailKey(cp_->items["m"][0]), "http://127.0.0.1:9/p");
    EXPECT_EQ(LVBrowserViewController::thumbnailKey(cp_->items["m"][1]), "http://127.0.0.1:9/art/v.jpg");
    EXPECT_EQ(LVBrowserViewController::thumbnailKey(cp_->items["m"][2]), "");
    LVBrowserViewController& b = Open("m");
    const lv::Value* video = b.mediaCollection()->objectForKey("v");
    const lv::Value* photo = b.mediaCollection()->objectForKey("p");
    ASSERT_TRUE(video && photo);

    // A video's thumbnail carries the play sign: white in the middle of a black picture.
    auto cell = std::dynamic_pointer_cast<UIBrowserTableCell>(Cell(b, 1));
    ASSERT_TRUE(cell);
    // The item is passed along with the cell, so that the late image can be compared with what the
    // cell shows by then.
    b.delaySetImage(Solid(120, 80, {0, 0, 0, 255}), cell.get(), video);
    Advance(1.5);
    lv::UIImage shown = cell->imageView().image();
    ASSERT_TRUE(shown.CGImage());
    const lv::Bitmap* px = shown.CGImage();
    lv::RGBA middle = px->pixel(px->width() / 2, px->height() / 2);
    lv::RGBA corner = px->pixel(1, 1);
    // The source is plain black, so brightness in the middle can only come from the play sign. The
    // sums run over three channels: more than 450 there, less than 120 in the corner.
    EXPECT_GT(middle.r + middle.g + middle.b, 3 * 150);
    EXPECT_LT(corner.r + corner.g + corner.b, 3 * 40);
    EXPECT_TRUE(b.thumbnailCache()->objectForKey("http://127.0.0.1:9/art/v.jpg"));

    // One arriving after its cell was reused for another item: cached, not shown.
    auto reused = std::dynamic_pointer_cast<UIBrowserTableCell>(Cell(b, 2));
    b.delaySetImage(Solid(60, 60, {255, 0, 0, 255}), reused.get(), photo);
    // The image was asked for the photo and the cell now stands for the video. The test changes
    // `dicMedia` by hand, which is the field that ties a cell to its item.
    reused->dicMedia = video;  // the cell went on to another row meanwhile
    lv::UIImage before = reused->imageView().image();
    Advance(1.5);
    // Compared by the bitmap's address and not by its look: the very same picture has to be there
    // still.
    EXPECT_EQ(reused->imageView().image().CGImage(), before.CGImage());
    EXPECT_TRUE(b.thumbnailCache()->objectForKey("http://127.0.0.1:9/p"));
    // The cached one shows at once the next time the photo's row is drawn.
    auto again = Cell(b, 0);
    EXPECT_EQ(again->imageView().image().CGImage(),
              b.thumbnailCache()->objectForKey("http://127.0.0.1:9/p").CGImage());
}

TEST_F(BrowserList, SmallPhoneCellLayoutAndContextMenus) {
    // The device is changed before the screen is built, so the cells take the small phone's
    // measures from the start.
    lv::ScreenModel::apply(lv::DeviceProfile::smallPhone());
    cp_->items["m"] = {Item("p", "Photo", 1),
                       lv::Value(lv::Dictionary{{"ID", lv::Value("d")}, {"Title", lv::Value("Sub")},
                                                {"IsContainer", lv::Value(true)}})};
    LVBrowserViewController& b = Open("m");
    EXPECT_DOUBLE_EQ(b.tableViewHeightForRowAtIndexPath(b.tableView(), lv::NSIndexPath::indexPathForRow(0, 0)), 54);
    auto cell = Cell(b, 0);
    cell->setFrame(lv::CGRect{{0, 0}, {320, 54}});
    cell->layoutSubviews();
    lv::CGRect image = cell->imageView().frame();
    EXPECT_DOUBLE_EQ(image.size.width, 40);
    EXPECT_DOUBLE_EQ(image.size.height, 40);
    // The picture is centred in the row: (54 - 40) / 2 = 7.
    EXPECT_DOUBLE_EQ(image.origin.y, 7);
    EXPECT_LE(image.origin.x + 40, cell->textLabel().frame().origin.x + 1);
    EXPECT_EQ(cell->imageView().contentMode(), lv::UIViewContentMode::ScaleAspectFill);

    auto titles = [&](long row) {
        std::vector<std::string> out;
        auto config = b.tableViewContextMenuConfigurationForRowAtIndexPath(
            b.tableView(), lv::NSIndexPath::indexPathForRow(row, 0), lv::CGPoint{});
        if (!config) return out;
        auto menu = config->actionProvider({});
        for (const auto& e : menu->children) out.push_back(e->title);
        return out;
    };
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Play on This Device", "Save to Files", "Share"}));
    EXPECT_EQ(titles(1), (std::vector<std::string>{"Add to Favourites"}));
    EXPECT_TRUE(titles(5).empty());
    EXPECT_EQ(b.contextMenuForItem(nullptr), nullptr);
}

// ---- Saving items into "Downloaded" from an HTTP server on loopback ----

class BrowserDownload : public BrowserList {
protected:
    void SetUp() override {
        BrowserList::SetUp();
        tmp_ = std::filesystem::temp_directory_path() / ("lumivo-browser-dl-" + std::to_string(::getpid()));
        std::filesystem::remove_all(tmp_);
        std::filesystem::create_directories(tmp_);
        const char* old = std::getenv("TMPDIR");
        // Kept as an optional value, since an unset variable and an empty one are different things
        // to put back.
        oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        std::filesystem::remove_all(lv::LVDataCenter::downloadPath());
        // The child writes its port into this pipe. The server picks the port itself, so nothing
        // has to be agreed on beforehand and parallel runs don't collide.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::string script = std::string(LUMIVO_SOURCE_DIR) + "/tests/cast/browser_http.py";
            ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The port, up to its newline; the pipe stays open while the server runs.
        portPipe_ = out[0];
        // Read byte by byte up to the newline, at most 16 of them, so the read doesn't wait for
        // more output from a server that stays up. If the child ends early, the line is empty,
        // atoi gives 0 and the assertion below fails.
        std::string line;
        char c = 0;
        while (line.size() < 16 && ::read(portPipe_, &c, 1) == 1 && c != '\n') line += c;
        port_ = std::atoi(line.c_str());
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        // `pid_` starts at -1, and kill() with -1 would signal every process the user may signal;
        // without this check a failed setup would end in that.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (portPipe_ >= 0) ::close(portPipe_);
        if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ec;
        // A folder left without write permission could not be emptied. The error code keeps a
        // missing folder or a plain file in its place from throwing during the clean-up.
        std::filesystem::permissions(lv::LVDataCenter::downloadPath(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(lv::LVDataCenter::downloadPath(), ec);
        std::filesystem::remove_all(tmp_, ec);
        BrowserList::TearDown();
    }
    std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    lv::Value Media(const std::string& path, const std::string& title = "Clip") {
        return Item("i", title, 2, {{"url", lv::Value(Url(path))}});
    }
    // Runs the main loop until the download has ended (bounded), noting the
    // highest progress the HUD showed.
    void Finish(LVBrowserViewController& b) {
        // The download runs on a thread of its own, so real time has to pass as well as the clock:
        // at most 1500 rounds with a sleep of 5 ms each.
        for (int i = 0; i < 1500 && b.downloadOperation(); ++i) {
            // Read before and after the step, because the HUD can be gone once the step has
            // handled the end of the download, and the last value would be missed.
            if (b.HUD) maxProgress_ = std::max(maxProgress_, b.HUD->progress());
            Advance(0.01);
            if (b.HUD) maxProgress_ = std::max(maxProgress_, b.HUD->progress());
            ::usleep(5000);
        }
        EXPECT_FALSE(b.downloadOperation());
        int status = 0;
        // With WNOHANG a result of 0 means that the child is still running, so a failed download
        // can be told from a server that has gone.
        EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the HTTP server has gone " << status;
        Advance(0.1);
    }
    void Download(LVBrowserViewController& b, const lv::Value& item) {
        b.downloadMedia(item, LVBrowserViewController::downloadTempPath());
        Finish(b);
    }
    std::vector<std::string> Saved() {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code a folder that doesn't exist, or a file in its place, gives no entries
        // and no exception, so nothing saved reads as an empty list.
        for (const auto& e : std::filesystem::directory_iterator(lv::LVDataCenter::downloadPath(), ec))
            out.push_back(e.path().filename().string());
        // A directory is read in no fixed order. By byte value "(" comes before ".", so
        // "song(1).mp3" precedes "song.mp3", and capitals come before small letters.
        std::sort(out.begin(), out.end());
        return out;
    }
    // What stays in the system's temporary folder and the program's own.
    std::size_t TmpEntries() {
        std::size_t n = 0;
        std::error_code ec;
        // Both folders are counted together, so a leftover shows up wherever the transfer may have
        // put it.
        for (const std::string& folder : {tmp_.string(), lv::Sandbox::temporaryPath()})
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder, ec)) ++n;
        return n;
    }
    // The cancelled transfer drops its own partial file once its thread has
    // stopped: wait (bounded) for the temporary folder to empty.
    std::size_t TmpEntriesSettled() {
        // Up to 400 rounds of 5 ms, about 2 s, and then the count is returned as it is, so a file
        // that stays fails the caller's check.
        for (int i = 0; i < 400 && TmpEntries() != 0; ++i) {
            Advance(0.01);
            ::usleep(5000);
        }
        return TmpEntries();
    }
    std::string Read(const std::string& name) {
        std::ifstream in(lv::LVDataCenter::downloadPath() + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Shows(const std::string& text) { return lv::UIInspector::findByText(window(), text) != nullptr; }
    bool Noticed(const std::string& text) {
        for (const auto& banner : lv::NoticeBanner::defaultPresenter().shown())
            if (banner.title == text) return true;
        return false;
    }

    std::filesystem::path tmp_;
    std::optional<std::string> oldTmp_;
    pid_t pid_ = -1;
    int portPipe_ = -1;
    int port_ = 0;
    double maxProgress_ = 0;
};

TEST(BrowserDownloadNames, SavedNamesAreOneSafeComponent) {
    struct Case {
        std::string url, title, name;
    };
    // The last part of the path is decoded and cut again at a slash, so "x%2Fy.mp3" gives "y.mp3".
    // A result of ".." gives way to the title, a slash in the title becomes "_", and if the title
    // is ".." as well the name is "download". A query stays in the name, and a zero byte turns
    // into "_".
    const Case cases[] = {
        {"http://h/a/song.mp3", "T", "song.mp3"},
        {"http://h/a/My%20Song.mp3", "T", "My Song.mp3"},
        {"http://h/a/b.mp4?x=1&y=2", "T", "b.mp4?x=1&y=2"},
        {"http://h/a/%2E%2E", "Clip", "Clip"},
        {"http://h/a/..", "Clip", "Clip"},
        {"http://h/a/x%2Fy.mp3", "T", "y.mp3"},
        {"http://h/a/", "My/Title", "a"},
        {"http://h/", "My/Title", "My_Title"},
        {"http://h", "..", "download"},
        {"http://h/a/b%00c", "T", "b_c"},
    };
    for (const Case& c : cases) {
        lv::Value item(lv::Dictionary{{"url", lv::Value(c.url)}, {"Title", lv::Value(c.title)}});
        EXPECT_EQ(LVBrowserViewController::downloadFileName(item), c.name) << c.url;
    }
    // With its extension this name has 404 bytes, more than the 255 that common file systems take.
    // The cut has to come out of the stem, so that the type can still be told from the ending.
    std::string longName(400, 'a');
    lv::Value item(lv::Dictionary{{"url", lv::Value("http://h/" + longName + ".mp3")}});
    std::string name = LVBrowserViewController::downloadFileName(item);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
}

TEST_F(BrowserDownload, SavedTwiceUnderFreeNames) {
    cp_->items["m"] = {Item("p", "Photo", 1)};
    LVBrowserViewController& b = Open("m");
    Download(b, Media("/files/song.mp3"));
    Download(b, Media("/files/song.mp3"));
    // The name was taken the second time, so a number goes in front of the extension and the first
    // file is left alone.
    EXPECT_EQ(Saved(), (std::vector<std::string>{"song(1).mp3", "song.mp3"}));
    // The test server answers these requests with the requested path as the body, which shows
    // which request ended up in which file.
    EXPECT_EQ(Read("song.mp3"), "/files/song.mp3");
    EXPECT_EQ(Read("song(1).mp3"), "/files/song.mp3");
    EXPECT_EQ(TmpEntries(), 0u);
    // A query is part of the name; ".." from the server gives the title.
    Download(b, Media("/files/b.mp4?x=1"));
    Download(b, Media("/files/%2E%2E"));
    EXPECT_EQ(Saved(), (std::vector<std::string>{"Clip", "b.mp4?x=1", "song(1).mp3", "song.mp3"}));
    EXPECT_EQ(Read("b.mp4?x=1"), "/files/b.mp4?x=1");
    // Without a length the ring fills at once.
    maxProgress_ = 0;
    Download(b, Media("/nolen/stream.ts"));
    EXPECT_DOUBLE_EQ(maxProgress_, 1.0);
    // The size shows that a transfer of unannounced length was read to its end: 4 x 300000 =
    // 1200000 bytes.
    EXPECT_EQ(Read("stream.ts").size(), 4u * 300000u);
    EXPECT_EQ(TmpEntries(), 0u);
}

// A link and a file planted at every name the download could meet stay as
// they are: the system's temporary folder is not used under a server's
// name, "Downloaded" takes a free name, and the temporary file is new and
// the user's own.
TEST_F(BrowserDownload, PlantedLinksAndFilesStayUntouched) {
    namespace fs = std::filesystem;
    cp_->items["m"] = {Item("p", "Photo", 1)};
    LVBrowserViewController& b = Open("m");
    // Both links lead to this file, so its text changes if a write follows either of them.
    const std::string victim = tmp_.string() + "/victim.txt";
    std::ofstream(victim) << "keep me";
    const std::string downloaded = lv::LVDataCenter::downloadPath();
    fs::create_directories(downloaded);
    fs::create_symlink(victim, tmp_.string() + "/linked.mp3");
    std::ofstream(tmp_.string() + "/planted.mp3") << "planted";
    std::ofstream(downloaded + "/linked.mp3") << "earlier";
    fs::create_symlink(victim, downloaded + "/linked(1).mp3");

    std::string temp = LVBrowserViewController::downloadTempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fs::path(temp).parent_path().string(), lv::Sandbox::temporaryPath());
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report the file behind it.
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Read and write for the owner and nothing for others. The file exists, empty, from the moment
    // the path is handed out, so nobody else can take the name in between.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // This call makes a file too, and nothing uses it. It is cleared away below, as the last check
    // expects the folder to be empty.
    EXPECT_NE(LVBrowserViewController::downloadTempPath(), temp);  // a new one each time
    fs::remove(temp);
    for (const auto& e : fs::directory_iterator(lv::Sandbox::temporaryPath())) fs::remove(e.path());

    Download(b, Media("/files/linked.mp3"));
    Download(b, Media("/files/planted.mp3"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    EXPECT_TRUE(fs::is_symlink(tmp_.string() + "/linked.mp3"));
    std::ifstream planted(tmp_.string() + "/planted.mp3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "planted");
    EXPECT_EQ(Read("linked.mp3"), "earlier");
    EXPECT_TRUE(fs::is_symlink(downloaded + "/linked(1).mp3"));
    // "linked.mp3" is taken by a file and "linked(1).mp3" by a link, so 2 is the first free
    // number. A link counts as taken whatever it points to.
    EXPECT_EQ(Read("linked(2).mp3"), "/files/linked.mp3");
    EXPECT_EQ(Read("planted.mp3"), "/files/planted.mp3");
    EXPECT_TRUE(fs::is_empty(lv::Sandbox::temporaryPath()));
}

TEST_F(BrowserDownload, CancelErrorsAndAFailedMoveSaveNothing) {
    cp_->items["m"] = {Item("p", "Photo", 1)};
    LVBrowserViewController& b = Open("m");
    // The confirmation first.
    b.downloadActionForMediaItem(Media("/files/a.mp3"));
    Advance(0.5);
    EXPECT_TRUE(Shows("Save to Files?"));
    // The alert is taken away without an answer, so that the download below is started by the test
    // and not by the alert.
    for (lv::UIView* alert : lv::UIInspector::findAllByClass(window(), "AlertView")) alert->removeFromSuperview();

    // A tap on the HUD while the body trickles in.
    lv::Value slow = Media("/slow/big.bin");
    b.downloadMedia(slow, LVBrowserViewController::downloadTempPath());
    // The tap has to hit a transfer that is under way, so the loop waits for more than one per
    // cent of progress before it goes on.
    for (int i = 0; i < 400 && (!b.HUD || b.HUD->progress() <= 0.01); ++i) {
        Advance(0.01);
        ::usleep(5000);
    }
    ASSERT_TRUE(b.HUD);
    b.handleHudSingleTap();
    // The operation is dropped at once, while its thread may take a moment longer to stop; hence
    // the patient count of temporary files further down.
    EXPECT_FALSE(b.downloadOperation());
    Advance(0.5);
    EXPECT_TRUE(Noticed("Cancelled"));
    EXPECT_TRUE(Saved().empty());
    EXPECT_EQ(TmpEntriesSettled(), 0u);

    // 404: its text as a notice, no error page saved.
    Advance(3);
    Download(b, Media("/missing/x.mp3"));
    Advance(0.5);
    EXPECT_TRUE(Noticed("The server answered with HTTP status 404."));
    EXPECT_TRUE(Saved().empty());
    EXPECT_EQ(TmpEntries(), 0u);

    // "Downloaded" is a plain file: the move fails, is reported, and leaves nothing.
    Advance(3);
    std::string downloaded = lv::LVDataCenter::downloadPath();
    std::filesystem::remove_all(downloaded);
    // A file where the folder should be makes the last step fail after a transfer that went well.
    // The temporary file has to go in this case too.
    std::ofstream(downloaded) << "not a folder";
    Download(b, Media("/files/c.mp3"));
    EXPECT_FALSE(Shows("Saved!"));
    EXPECT_TRUE(Shows(std::strerror(ENOTDIR)));  // the HUD's error state
    EXPECT_EQ(TmpEntries(), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(downloaded));
}

TEST_F(BrowserDownload, APhotoWithoutArtTakesItsOwnURLAndTheSelectedRowAnimates) {
    cp_->items["m"] = {Item("p", "Photo", 1, {{"url", lv::Value(Url("/png/p.png"))}}),
                       Item("s", "Song", 3, {{"url", lv::Value(Url("/files/s.mp3"))}})};
    LVBrowserViewController& b = Open("m");
    std::string key = Url("/png/p.png");
    // The thumbnail is fetched over HTTP by the table itself, since the photo has no art; the loop
    // ends as soon as it is in the cache, after 1000 rounds at the latest.
    for (int i = 0; i < 1000 && !b.thumbnailCache()->objectForKey(key); ++i) {
        Advance(0.02);
        ::usleep(5000);
    }
    lv::UIImage thumb = b.thumbnailCache()->objectForKey(key);
    ASSERT_TRUE(thumb.CGImage());
    const lv::Bitmap* px = thumb.CGImage();
    lv::RGBA middle = px->pixel(px->width() / 2, px->height() / 2);
    // The served picture is green, so a strong green and a weak red tell it from a placeholder.
    EXPECT_GT(middle.g, 150);
    EXPECT_LT(middle.r, 60);
    auto* cell = b.tableView().cellForRowAtIndexPath(lv::NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->imageView().image().CGImage(), thumb.CGImage());

    // The played song's row: highlighted, and the animation while the renderer plays.
    b.setSelectedFileIndex(1);
    b.setCurrentMediaItemsType(3);
    cp_->state = 3;
    b.addMusicPlayingAnimation();
    ASSERT_TRUE(b.musicPlayingView());
    EXPECT_EQ(b.musicPlayingView()->animationImages.size(), 4u);
    auto song = Cell(b, 1);
    EXPECT_EQ(song->accessoryView(), b.musicPlayingView());
    EXPECT_TRUE(b.musicPlayingView()->isAnimating());
    EXPECT_EQ(Cell(b, 0)->accessoryView(), nullptr);
    b.removeMusicPlayingAnimation();
    EXPECT_FALSE(b.musicPlayingView()->isAnimating());
    b.resetSelectedRow();
    EXPECT_EQ(b.selectedFileIndex(), -1);
    EXPECT_EQ(b.currentMediaItemsType(), 0u);
    // The view that carries the animation is shared by the rows, so once nothing is selected the
    // row has to be drawn without it.
    EXPECT_EQ(Cell(b, 1)->accessoryView(), nullptr);
}

TEST_F(BrowserList, OurServersOneFolderRoot) {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    manager.addServer();
    ASSERT_TRUE(manager.getMediaServer());
    // The fake list gets a device with the uuid of the real built-in server; that match is how the
    // browser knows the server as our own.
    std::string uuid = manager.getMediaServer()->serverUUID();
    cp_->servers = {Device("This Phone", uuid)};
    cp_->size["0"] = 1;
    // With this setting off, a single folder at our server's root reads as "No items", with the
    // folder's own title on the second line. The cell is drawn anew after the switch and then has
    // the title back.
    lv::UserDefaults::standard().setBool(false, "WorkAsServer");
    LVBrowserViewController& b = Show();
    ASSERT_TRUE(b.isOurServer());
    auto cell = Cell(b, 0);
    EXPECT_EQ(cell->textLabel().text(), "No items");
    EXPECT_EQ(cell->detailTextLabel()->text(), "Folder 0");
    std::filesystem::create_directories(std::string(LUMIVO_BINARY_DIR) + "/test-output/cast");
    EXPECT_TRUE(lv::UIViewRenderer::writePNG(window(), std::string(LUMIVO_BINARY_DIR) + "/test-output/cast/browser-own-server.png", 2));
    lv::UserDefaults::standard().setBool(true, "WorkAsServer");
    EXPECT_EQ(Cell(b, 0)->textLabel().text(), "Folder 0");
    lv::UserDefaults::standard().setBool(false, "WorkAsServer");
    // Inside: an item's title is cut before " (", a folder's kept whole.
    cp_->items["f0"] = {Item("a", "Song (Live)", 3),
                        lv::Value(lv::Dictionary{{"ID", lv::Value("d")}, {"Title", lv::Value("Box (2)")},
                                                 {"IsContainer", lv::Value(true)}})};
    b.folderPressed(Folder("f0", "Folder 0"));
    Advance(1);
    EXPECT_EQ(Cell(top(), 0)->textLabel().text(), "Song");
    EXPECT_EQ(Cell(top(), 1)->textLabel().text(), "Box (2)");
}

// ---- Playback: taps, the next row by play mode, the walk and local play ----

namespace {

lv::Value Container(const std::string& id) {
    return lv::Value(lv::Dictionary{{"ID", lv::Value(id)}, {"Title", lv::Value("Sub " + id)},
                                    {"IsContainer", lv::Value(true)}});
}

// The same address that Item() gives by default, so the expected casts can be written by id.
std::string U(const std::string& id) { return "http://127.0.0.1:9/" + id; }

} // namespace

class BrowserPlayback : public BrowserList {
protected:
    void TearDown() override {
        // The stored interval would carry over into later tests, which rely on the default.
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::SlideshowInterval);
        BrowserList::TearDown();
    }
    void WithRenderer(bool select = true) {
        cp_->renderers = {Device("TV", "r1")};
        LVMediaManager::shareInstance().setMediaRenderer(select ? 0 : -1);
        // Choosing a renderer sets off a delayed call after 1 s. It is let through before the log
        // is emptied, so the casts counted later come from the test's own taps.
        Advance(1.5);
        log_->clear();
    }
    void Tap(LVBrowserViewController& b, long row) {
        b.tableViewDidSelectRowAtIndexPath(b.tableView(), lv::NSIndexPath::indexPathForRow(row, 0));
    }
    // The URLs sent with SetAVTransportURI since the last call.
    std::vector<std::string> Opened() {
        std::vector<std::string> out;
        // The whole log is emptied, other commands included; a test that looks for "stop" has to
        // do so before calling this.
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("open ", 0) == 0) out.push_back(c.substr(5));
        return out;
    }
    bool Toast(LVBrowserViewController& b, const std::string& text) {
        lv::UIView* toast = lv::ToastMessage::current(b.view());
        return toast && lv::UIInspector::findByText(*toast, text);
    }
    LVControlView& panel() { return *LVControlView::sharedInstance(); }
};

TEST_F(BrowserPlayback, NextRowByPlayMode) {
    cp_->items["m"] = {Container("d"), Item("p1", "P1", 1), Item("f", "notes.txt", 5), Item("v", "V", 2),
                       Item("s", "S", 3), Item("l", "Mix", 6), Item("p2", "P2", 1)};
    cp_->items["one"] = {Item("p", "P", 1), Item("f", "F", 5), Container("d2")};
    cp_->items["single"] = {Item("v", "V", 2)};
    LVBrowserViewController& b = Open("m");
    EXPECT_EQ(b.getItemMediaType(0), 0u);
    EXPECT_EQ(b.getItemMediaType(3), 2u);
    // The listing has rows 0 to 6, so 7 is out of range and answers like a folder, with type 0.
    EXPECT_EQ(b.getItemMediaType(7), 0u);

    struct Case {
        long selected;
        std::int64_t mode;
        long next;
    };
    // Folders, files and playlists are stepped over; 4 is the previous row.
    const Case cases[] = {
        {1, 0, 3}, {3, 0, 4}, {6, 0, -1}, {6, 2, 1}, {4, 2, 6}, {4, 3, 4}, {3, 4, 1},
        {1, 4, -1}, {1, 9, -1}, {-1, 0, -1}, {-1, 2, -1}, {-1, 3, -1},
    };
    for (const Case& c : cases) {
        b.setSelectedFileIndex(c.selected);
        EXPECT_EQ(b.nextPlayIndexByPlayMode(c.mode), c.next) << c.selected << " mode " << c.mode;
    }
    // Shuffle draws among the other playable rows.
    b.setSelectedFileIndex(1);
    std::set<long> drawn;
    // If the three rows are equally likely, the chance that 80 draws miss a given one is (2/3)^80,
    // below 1e-14, so the check doesn't fail by bad luck. The current row must not be drawn while
    // there are others.
    for (int i = 0; i < 80; ++i) drawn.insert(b.nextPlayIndexByPlayMode(1));
    EXPECT_EQ(drawn, (std::set<long>{3, 4, 6}));

    // The only playable row among others: shuffle yields it instead of
    // drawing for ever; repeat all comes back to it.
    b.folderPressed(Folder("one", "One"));
    Advance(1);
    LVBrowserViewController& one = top();
    one.setSelectedFileIndex(0);
    // The other two rows are a file and a folder, so there is nothing else to draw and the current
    // row is the answer.
    EXPECT_EQ(one.nextPlayIndexByPlayMode(1), 0);
    EXPECT_EQ(one.nextPlayIndexByPlayMode(2), 0);
    EXPECT_EQ(one.nextPlayIndexByPlayMode(0), -1);
    EXPECT_EQ(one.nextPlayIndexByPlayMode(4), -1);

    // One row: sequential and previous end, the others replay it.
    one.folderPressed(Folder("single", "Single"));
    Advance(1);
    LVBrowserViewController& single = top();
    single.setSelectedFileIndex(0);
    for (std::int64_t mode : {0, 4}) EXPECT_EQ(single.nextPlayIndexByPlayMode(mode), -1) << mode;
    for (std::int64_t mode : {1, 2, 3}) EXPECT_EQ(single.nextPlayIndexByPlayMode(mode), 0) << mode;

    // The root listing never walks.
    root().setSelectedFileIndex(0);
    EXPECT_EQ(root().nextPlayIndexByPlayMode(0), -1);
    EXPECT_EQ(root().nextPlayIndexByPlayMode(3), -1);
}

TEST_F(BrowserPlayback, PhotoSlideshowOnTheRenderer) {
    cp_->items["m"] = {Item("p1", "P1", 1), Item("f", "notes.txt", 5), Item("p2", "P2", 1), Container("d"),
                       Item("p3", "P3", 1), Item("s", "Song", 3, {{"duration", lv::Value(185.0)}, {"creator", lv::Value("Ann")}})};
    lv::UserDefaults::standard().setInteger(1, lv::SettingsKey::SlideshowInterval);  // 5 s
    LVBrowserViewController& b = Open("m");
    WithRenderer();

    // A first tap casts the photo once.
    Tap(b, 0);
    EXPECT_EQ(b.selectedFileIndex(), 0);
    EXPECT_EQ(b.currentMediaItemsType(), 1u);
    EXPECT_FALSE(b.autoPlay());
    // The tap selects the row at once, but the open goes out a moment later. Each cast below is
    // therefore looked for after 0.25 s.
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("p1")});
    EXPECT_FALSE(Toast(b, "Playing"));
    EXPECT_EQ(panel().mediaInfo().stringForKey("media_url"), U("p1"));
    EXPECT_EQ(panel().mediaInfo().get("media_type").asInteger(), 1);
    // Row 0 has nothing before it, while p2 further down makes a next item.
    EXPECT_FALSE(panel().hasPrevPlayItem());
    EXPECT_TRUE(panel().hasNextPlayItem());
    Advance(10);
    EXPECT_EQ(Opened(), std::vector<std::string>{});

    // A second tap: "Playing", and every 5 s the next photo, over the file and the folder.
    Tap(b, 0);
    EXPECT_TRUE(b.autoPlay());
    EXPECT_TRUE(Toast(b, "Playing"));
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("p1")});
    // With the 0.25 s from before this is 5.05 s after the tap and still too early, as the short
    // delay of the open comes on top of the 5 s. At 5.40 s the next photo is out.
    Advance(4.8);
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    Advance(0.35);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("p2")});
    EXPECT_EQ(b.selectedFileIndex(), 2);
    EXPECT_TRUE(b.autoPlay());
    Advance(5.1);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("p3")});
    EXPECT_EQ(b.selectedFileIndex(), 4);

    // A tap on another photo ends it.
    Tap(b, 2);
    EXPECT_FALSE(b.autoPlay());
    EXPECT_TRUE(Toast(b, "Stopped"));
    // Four intervals of 5 s: a slideshow that went on would have shown itself several times.
    Advance(20);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("p2")});

    // An interval setting out of range takes the first (3 s); the walk goes
    // on by the play mode into the song, which plays through.
    lv::UserDefaults::standard().setInteger(7, lv::SettingsKey::SlideshowInterval);
    // The first tap selects p3 and casts it, the second starts the slideshow and casts it again,
    // which is why it is expected twice. With 3 s in place of 5 the song follows between 3.05 and
    // 3.35 s.
    Tap(b, 4);
    Tap(b, 4);
    Advance(3.05);
    EXPECT_EQ(Opened(), (std::vector<std::string>{U("p3"), U("p3")}));
    Advance(0.3);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("s")});
    EXPECT_EQ(b.selectedFileIndex(), 5);
    EXPECT_TRUE(b.autoPlay());
    EXPECT_EQ(panel().mediaAuthor().value_or(""), "Ann");
    // Duration and creator come from the listing, so the panel has them before the renderer has
    // reported anything.
    EXPECT_DOUBLE_EQ(panel().mediaDuration(), 185);
    // A song has no slideshow step, but a second state poll 8.5 s after its open.
    Advance(8.6);
    EXPECT_EQ(Opened(), std::vector<std::string>{});

    // Stop ends a slideshow and, from the button, the selection.
    Tap(b, 0);
    Tap(b, 0);
    Advance(0.25);
    ASSERT_TRUE(b.autoPlay());
    EXPECT_EQ(Opened(), (std::vector<std::string>{U("p1"), U("p1")}));
    b.onBtnStop(&panel());
    EXPECT_FALSE(b.autoPlay());
    EXPECT_EQ(b.selectedFileIndex(), -1);
    // Long enough for any valid step of the old slideshow, so no timer may have outlived the stop.
    Advance(10);
    EXPECT_EQ(Opened(), std::vector<std::string>{});
}

TEST_F(BrowserPlayback, AFileIsCastOnlyFromTheRendererMenu) {
    cp_->items["m"] = {Item("f", "notes.txt", 5), Item("v", "Film", 2, {{"album_art_url", lv::Value(U("art.jpg"))}})};
    LVBrowserViewController& b = Open("m");
    WithRenderer();
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    Tap(b, 0);
    Advance(2);
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts(),
              std::vector<lv::UIImpactFeedbackStyle>{lv::UIImpactFeedbackStyle::Medium});
    EXPECT_EQ(Opened(), std::vector<std::string>{});

    // Renderers known, none selected: the menu; the renderer chosen casts the file.
    WithRenderer(false);
    Tap(b, 0);
    ASSERT_TRUE(b.castMenu && b.castMenu->isOpen());
    // The single renderer is entry 0, and this device follows as entry 1.
    ASSERT_TRUE(b.castMenu->selectItemAtIndex(0));
    Advance(2);
    // Cast by the menu's handler, and again by the renderer change's call-back.
    EXPECT_EQ(Opened(), (std::vector<std::string>{U("f"), U("f")}));
    EXPECT_FALSE(b.autoPlay());

    // This device chosen from the menu: the video plays here, in the player.
    WithRenderer(false);
    Tap(b, 1);
    ASSERT_TRUE(b.castMenu && b.castMenu->isOpen());
    ASSERT_TRUE(b.castMenu->selectItemAtIndex(1));
    Advance(1.5);
    // The renderer is not involved in playing here: the item goes to the player with its title,
    // its URL and the art as poster.
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->dicMedia(), (lv::Dictionary{{"title", lv::Value("Film")}, {"media_url", lv::Value(U("v"))},
                                                  {"thumb_url", lv::Value(U("art.jpg"))}}));
    EXPECT_TRUE(player->hidesBottomBarWhenPushed);
}

TEST_F(BrowserPlayback, TheWalkPagesWrapsAndStops) {
    std::vector<lv::Value> songs;
    for (int i = 0; i < 100; ++i) songs.push_back(Item("s" + std::to_string(i), "Song", 3));
    // Rows 0 to 99 fill the first page. The second begins with a text file in row 100, so the walk
    // has to step over it and go on with row 101.
    songs.push_back(Item("f", "notes.txt", 5));
    songs.push_back(Item("s101", "Song", 3));
    cp_->items["m"] = songs;
    cp_->items["one"] = {Item("v", "V", 2)};
    cp_->items["few"] = {Container("d"), Item("a", "A", 3), Item("b", "B", 3), Item("c", "C", 3)};
    LVBrowserViewController& b = Open("m");
    WithRenderer();
    ASSERT_FALSE(b.gotAllMedia());

    // Sequential at the last loaded row: the next page, then its first playable row 2 s later.
    Tap(b, 99);
    EXPECT_TRUE(b.autoPlay());
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("s99")});
    b.onEndOfPlay();
    EXPECT_TRUE(b.loadingMore());
    Advance(0.25);
    // The page is in, but the cast waits for its 2 s, so nothing has been opened so far.
    EXPECT_EQ(b.mediaCollection()->count(), 102u);
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    Advance(2);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("s101")});
    EXPECT_EQ(b.selectedFileIndex(), 101);

    // Repeat all wraps to the first loaded row instead of loading.
    nav_->popViewControllerAnimated(false);
    Advance(1);
    // Opened anew, the folder is back to its first page of 100, which is the state the next check
    // needs.
    root().folderPressed(Folder("m", "Media"));
    Advance(1);
    LVBrowserViewController& again = top();
    panel().setPlayMode(2);
    Tap(again, 99);
    Advance(0.25);
    Opened();
    again.onEndOfPlay();
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("s0")});
    // Still 100: wrapping round must not load the second page, although the folder has one.
    EXPECT_EQ(again.mediaCollection()->count(), 100u);

    // One row: repeat one replays it, sequential stops the panel and clears the selection.
    again.folderPressed(Folder("one", "One"));
    Advance(1);
    LVBrowserViewController& one = top();
    panel().setPlayMode(3);
    Tap(one, 0);
    Advance(0.25);
    Opened();
    one.onEndOfPlay();
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("v")});
    panel().setPlayMode(0);
    one.onEndOfPlay();
    EXPECT_EQ(one.selectedFileIndex(), -1);
    // Looked up in the log itself, since Opened() below throws away everything that is not an
    // open.
    EXPECT_NE(std::find(log_->begin(), log_->end(), "stop"), log_->end());
    Advance(1);
    EXPECT_EQ(Opened(), std::vector<std::string>{});

    // Previous at the first playable row clears the selection and disables
    // the button; Next in shuffle still takes the next row in order.
    one.folderPressed(Folder("few", "Few"));
    Advance(1);
    LVBrowserViewController& few = top();
    Tap(few, 1);
    Advance(0.25);
    Opened();
    // Row 1 is the first playable one, so the button would be off already. It is switched on by
    // hand to show that the handler turns it off.
    panel().setHasPrevPlayItem(true);
    few.onBtnPrev(nullptr);
    EXPECT_EQ(few.selectedFileIndex(), -1);
    EXPECT_FALSE(panel().hasPrevPlayItem());
    Advance(1);
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    panel().setPlayMode(1);
    Tap(few, 1);
    Advance(0.25);
    Opened();
    // The button asks for the next row in order, whatever the play mode; the shuffle applies when
    // a song ends by itself. So b in row 2 follows a in row 1.
    few.onBtnNext(nullptr);
    Advance(0.25);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("b")});
    EXPECT_EQ(few.selectedFileIndex(), 2);
    EXPECT_TRUE(panel().hasPrevPlayItem());

    // Another renderer chosen meanwhile gets the selected item 1 s later.
    cp_->renderers = {Device("TV", "r1"), Device("Other", "r2")};
    LVMediaManager::shareInstance().setMediaRenderer(1);
    // 0.9 s is just short of the second after which the new renderer is given the item, and 1.2 s
    // is past it.
    Advance(0.9);
    EXPECT_EQ(Opened(), std::vector<std::string>{});
    Advance(0.3);
    EXPECT_EQ(Opened(), std::vector<std::string>{U("b")});
}

TEST_F(BrowserPlayback, LocalPlayOnlyInTheKeyWindow) {
    cp_->items["m"] = {Item("v", "Film", 2), Item("p1", "P1", 1), Item("s", "Song", 3), Item("p2", "P2", 1),
                       Item("l", "Mix", 6)};
    LVBrowserViewController& b = Open("m");
    const auto& items = *b.mediaCollection();
    // A copy of the value, so it stays good when the listing is replaced.
    auto item = [&](const char* id) { return *items.objectForKey(id); };

    // A photo opens the photo browser on the photos of the listing.
    b.setCurrentMediaItemsType(1);
    b.playMediaLocally(item("p2"));
    Advance(1);
    auto* photos = dynamic_cast<lv::PhotoBrowser*>(nav_->topViewController());
    ASSERT_TRUE(photos);
    // p2 is in row 3 of the listing but second among the photos, hence index 1. The photo browser
    // counts photos only, and index 2 is past its end.
    EXPECT_EQ(photos->currentIndex(), 1u);
    EXPECT_FALSE(photos->displayNavArrows);
    EXPECT_FALSE(photos->startOnGrid);
    EXPECT_EQ(b.numberOfPhotosInPhotoBrowser(*photos), 2u);
    EXPECT_EQ(b.photoBrowserTitleForPhotoAtIndex(*photos, 1), "P2");
    ASSERT_TRUE(b.photoBrowserPhotoAtIndex(*photos, 0));
    EXPECT_FALSE(b.photoBrowserPhotoAtIndex(*photos, 2));
    nav_->popViewControllerAnimated(false);
    Advance(1);
    // The photos gathered for the photo browser are let go when the listing comes back.
    EXPECT_TRUE(b.photoItems().empty());

    // A video without art: no poster; a playlist plays nothing.
    b.setCurrentMediaItemsType(2);
    b.playMediaLocally(item("v"));
    Advance(1);
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->dicMedia().contains("thumb_url"));
    nav_->popViewControllerAnimated(false);
    Advance(1);
    b.setCurrentMediaItemsType(6);
    b.playMediaLocally(item("l"));
    Advance(1);
    EXPECT_EQ(nav_->topViewController(), &b);

    // Out of the key window: videos and photos do nothing.
    window().setRootViewController(std::make_shared<lv::UIViewController>());
    Advance(1);
    for (auto [id, type] : {std::pair{"v", 2}, std::pair{"p1", 1}}) {
        b.setCurrentMediaItemsType(static_cast<std::uint64_t>(type));
        b.playMediaLocally(item(id));
        Advance(1);
        EXPECT_EQ(nav_->topViewController(), &b) << id;
    }
}

TEST(BrowserPlaybackRecords, SegmentPlaylistsAndOnlineItems) {
    struct Case {
        const char* url;
        std::optional<std::string> name;
    };
    // One safe name in the cache folder, whatever the server's URL decodes to.
    const Case cases[] = {
        {"http://192.0.2.11:8200/MediaItems/Clip.TS", "Clip.m3u8"},
        {"http://h/a/..%2F..%2Fx.ts", "_.._x.m3u8"},
        {"http://h/a/..%2Fx.ts", "_x.m3u8"},
        {"http://h/%2E%2E.ts", "segment.m3u8"},
        {"http://h/dir/", "segment.m3u8"},
        {"http://h/a b.ts?x=1", "a b.m3u8"},
        {"http://h/x.ts\n#EXTINF:1,\nhttp://evil/y.ts", std::nullopt},
        {"http://h/x.ts\r", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LVBrowserViewController::segmentPlaylistName(c.url), c.name) << c.url;
        // Name and text refuse the same URLs, so a caller can't end up with a name for a playlist
        // that has no text.
        EXPECT_EQ(LVBrowserViewController::segmentPlaylistText(c.url).has_value(), c.name.has_value()) << c.url;
    }
    EXPECT_EQ(LVBrowserViewController::segmentPlaylistText("http://h/a.ts"),
              "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\nhttp://h/a.ts\n#EXT-X-ENDLIST");

    lv::Value song(lv::Dictionary{{"ID", lv::Value("1")}, {"Title", lv::Value("One")},
                                  {"url", lv::Value("http://h/m/Song%20One.mp3")}, {"album_art_url", lv::Value("")},
                                  {"creator", lv::Value("Ann")}, {"duration", lv::Value(61.0)}, {"Type", lv::Value(3)}});
    // The file name comes from the URL in decoded form. The last part of the second URL has no
    // extension, so the title stands in for it. Creator and duration are left out where the
    // listing has none, while the thumbnail's key is there even when empty.
    EXPECT_EQ(LVBrowserViewController::onlineItemFor(song),
              (lv::Dictionary{{"title", lv::Value("One")}, {"file_name", lv::Value("Song One.mp3")},
                              {"media_url", lv::Value("http://h/m/Song%20One.mp3")}, {"thumbnail_url", lv::Value("")},
                              {"author", lv::Value("Ann")}, {"duration", lv::Value(61.0)}}));
    lv::Value bare(lv::Dictionary{{"Title", lv::Value("Bare")}, {"url", lv::Value("http://h/m/12345")},
                                  {"album_art_url", lv::Value("http://h/a.jpg")}});
    EXPECT_EQ(LVBrowserViewController::onlineItemFor(bare),
              (lv::Dictionary{{"title", lv::Value("Bare")}, {"file_name", lv::Value("Bare")},
                              {"media_url", lv::Value("http://h/m/12345")},
                              {"thumbnail_url", lv::Value("http://h/a.jpg")}}));
}

TEST_F(BrowserPlayback, ThePanelTheAnimationAndTransportStreams) {
    cp_->items["m"] = {Item("v", "Film", 2), Item("p", "Photo", 1),
                       Item("q", "Query", 2, {{"url", lv::Value("http://127.0.0.1:9/clip.ts?token=1")}}),
                       Item("t", "Upper", 2, {{"url", lv::Value("http://127.0.0.1:9/media/Clip.TS")}})};
    LVBrowserViewController& b = Open("m");
    WithRenderer();
    // A cast shows the panel that hid itself, with room below the rows.
    panel().minimize(false);
    // The tag marks a panel that hid itself, as opposed to one that was put away by hand. The cast
    // brings it back and sets the tag to 0.
    panel().setTag(PanelAutoHiddenTag);
    Tap(b, 0);
    Advance(0.25);
    EXPECT_FALSE(panel().minimized());
    EXPECT_EQ(panel().tag(), 0);
    // The inset keeps the last rows reachable above the open panel and goes back to 0 once the
    // panel is folded away.
    EXPECT_DOUBLE_EQ(b.tableView().contentInset().bottom, 95);
    b.onBtnToggle(nullptr);
    Advance(1);
    EXPECT_TRUE(panel().minimized());
    EXPECT_DOUBLE_EQ(b.tableView().contentInset().bottom, 0);

    // The playing row animates, still while paused, gone when stopped; never for photos.
    cp_->state = 3;
    b.onTransportStateChanged(lv::TransportState::Playing);
    ASSERT_TRUE(b.musicPlayingView());
    EXPECT_EQ(Cell(b, 0)->accessoryView(), b.musicPlayingView());
    EXPECT_TRUE(b.musicPlayingView()->isAnimating());
    b.onTransportStateChanged(lv::TransportState::PausedPlayback);
    EXPECT_FALSE(b.musicPlayingView()->isAnimating());
    b.onTransportStateChanged(lv::TransportState::Stopped);
    EXPECT_FALSE(b.musicPlayingView()->superview());
    EXPECT_FALSE(b.musicPlayingView()->isAnimating());
    Tap(b, 1);
    Advance(0.25);
    b.onTransportStateChanged(lv::TransportState::Playing);
    EXPECT_FALSE(Cell(b, 1)->accessoryView());

    // Played here: a query after ".ts" plays the URL itself; ".TS" goes
    // through the one-segment playlist in the cache folder (whose URL needs
    // our server, which is not running here).
    WithRenderer(false);
    const std::string playlist = lv::LVDataCenter::ourCachePath() + "/Clip.m3u8";
    std::filesystem::remove(playlist);
    // Old text in the file shows whether the playlist is written anew or merely found and reused.
    std::ofstream(playlist) << "stale";
    const auto& items = *b.mediaCollection();
    b.setCurrentMediaItemsType(2);
    b.playVideoLocally(*items.objectForKey("q"));
    Advance(1);
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->dicMedia().stringForKey("media_url"), "http://127.0.0.1:9/clip.ts?token=1");
    nav_->popViewControllerAnimated(false);
    Advance(1);
    b.playVideoLocally(*items.objectForKey("t"));
    Advance(1);
    // The playlist is written first and its URL asked for afterwards. With no server to give one,
    // no player is pushed, yet the file has its new content.
    EXPECT_EQ(nav_->topViewController(), &b);
    std::ifstream in(playlist, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\nhttp://127.0.0.1:9/media/Clip.TS\n#EXT-X-ENDLIST");
    std::filesystem::remove(playlist);

    // The share menu's controller goes with either menu.
    b.shareActionForMediaItem(*items.objectForKey("v"));
    ASSERT_TRUE(b.docController());
    // The controller is held only while its menu is open, so the dismissal has to release it.
    b.documentInteractionControllerDidDismissOpenInMenu(*b.docController());
    EXPECT_FALSE(b.docController());
}
