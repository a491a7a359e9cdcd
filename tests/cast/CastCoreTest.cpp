// The cast mixin on a test screen inside a navigation controller and a tab
// bar controller, on the main loop's manual clock, with the media manager's
// recording control point: the menus and their items, what a choice does
// and when, the no-renderer alert, the life cycle, the height and icon rules,
// and pictures of the open menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using managertest::RecordingCtrlPoint;

namespace {

// The same kind of recording screen as in the peer test; the unnamed namespace keeps the two
// definitions apart when both are linked into one program. It forwards the view life cycle to the
// mixin, acts as its cast delegate, and can be given to the panel as its delegate. Its calls list
// keeps the callbacks in order of arrival until a test clears it.
class CastScreen : public lv::UIViewController, public lv::UIViewControllerLV, public CastCore,
                   public CastCoreViewDelegate, public LVControlViewDelegate {
public:
    std::string className() const override { return "CastScreen"; }
    void viewDidLoad() override {
        // This is the title that must return once the menu has replaced it with its own and
        // closed.
        setTitle("Files");
        cast_viewDidLoad(lv::MediaType::Files);
        AddCastButton();
    }
    void viewWillAppear(bool animated) override { cast_viewWillAppear(animated); }
    void viewWillDisappear(bool animated) override { cast_viewWillDisappear(animated); }
    bool respondsToSelector(CastCoreViewDelegate::Selector) const override { return true; }
    bool respondsToSelector(LVControlViewDelegate::Selector) const override { return false; }
    void newRendererSelected() override { calls.push_back("newRendererSelected"); }
    void playCurrentMedia() override { calls.push_back("playCurrentMedia"); }
    std::vector<std::string> calls;
};

// Builds one entry of the renderer list in the form that the manager hands to the menu. An empty
// host leaves the address off the row's title.
lv::Value Renderer(const std::string& name, const std::string& uuid, const std::string& host,
                   const std::string& icon = "") {
    return lv::Value(lv::Dictionary{
        {"name", lv::Value(name)}, {"uuid", lv::Value(uuid)}, {"icon", lv::Value(icon)}, {"host", lv::Value(host)}});
}

// Puts a loaded CastScreen inside a navigation controller inside a tab bar controller, since the
// menu changes both bars. Time moves only when a test calls Advance or Settle, so delays can be
// checked to a fraction of a second. Tests fill cp_ with devices, act on screen_, and read the
// manager's commands from log_.
class CastCoreTest : public ::testing::Test {
protected:
    // The order matters. The manual clock comes before anything that could start a timer, and the
    // recording parts are set before shareInstance() is first called, so that the manager is built
    // with them. The screen is created last, when the manager is already running.
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        screen_ = std::make_shared<CastScreen>();
        nav_ = std::make_shared<lv::UINavigationController>(screen_);
        tabs_ = std::make_shared<lv::UITabBarController>();
        tabs_->setViewControllers({nav_});
        window().setRootViewController(tabs_);
        window().makeKeyAndVisible();
        Settle();
        ASSERT_TRUE(screen_->isViewLoaded());
    }
    // The panel is detached while its screen still exists. The 30 seconds then let delayed work
    // run out before the window and screens go, so none of it fires in the next test. The manager
    // is removed before the parts are cleared, which leaves the next user of the manager without
    // this test's recorder.
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        screen_.reset();
        nav_.reset();
        tabs_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Advancing by zero runs what is already due without moving the clock.
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    // Opens the renderer menu as the cast button does and lets it land.
    DropDownMenu& OpenRendererMenu() {
        // One second is longer than the opening animation, so the menu is at rest on return. The
        // result is a plain reference to what castMenu holds; a test that needs the menu after the
        // screen disappears must keep its own shared_ptr.
        screen_->onSelectRenderer(nullptr);
        Advance(1);
        EXPECT_TRUE(screen_->castMenu && screen_->castMenu->isOpen());
        return *screen_->castMenu;
    }
    // Gives tag and title of each row in display order, so one comparison checks texts, order and
    // indexes together.
    std::vector<std::pair<std::int64_t, std::string>> Items(const DropDownMenu& menu) {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const auto& item : menu.items) out.emplace_back(item->tag, item->title);
        return out;
    }
    // Empties the log and returns only what was commanded since the last call, leaving out queries
    // and delegate entries. For example, the entries "get_x", "setmr 1", "stop" give {"setmr 1",
    // "stop"}. Tests also call it and ignore the result, just to start from an empty log.
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("get_", 0) != 0 && c.rfind("delegate", 0) != 0) out.push_back(c);
        return out;
    }

    // Shared with the recording control point, which writes to it; Commands() swaps out the
    // contents and keeps the same vector.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Filled in through the address passed in SetUp and not owned here. Tests set its device lists
    // before they open a menu.
    RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<CastScreen> screen_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<lv::UITabBarController> tabs_;
};

TEST_F(CastCoreTest, LoadingArmsTheFlagsAndPutsTheCastButtonOnTheRight) {
    EXPECT_EQ(screen_->mediaType, lv::MediaType::Files);
    EXPECT_TRUE(screen_->showMediaRendererMenu);
    EXPECT_TRUE(screen_->showNoMediaRendererMsg);
    EXPECT_EQ(screen_->castDelegate(), static_cast<CastCoreViewDelegate*>(screen_.get()));
    EXPECT_EQ(screen_->controlPanel, LVControlView::sharedInstance());
    auto button = screen_->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->image.name(), "airplayvideo");
    EXPECT_FALSE(screen_->hasMediaRenderer);

    // A fresh mixin reads NO and 0 before loading.
    CastScreen unloaded;
    EXPECT_EQ(unloaded.mediaType, 0u);
    EXPECT_FALSE(unloaded.showMediaRendererMenu || unloaded.showNoMediaRendererMsg || unloaded.hasMediaRenderer);
    EXPECT_FALSE(unloaded.castMenu || unloaded.controlPanel || unloaded.castDelegate());

    // The notice shows once per armed period; "ServiceStart" arms it again.
    screen_->notifyNoRendererIfNeeded();
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    EXPECT_EQ(lv::StatusBarNotice::currentMessage(), "No TV or speaker found");
    Advance(3);
    EXPECT_FALSE(lv::StatusBarNotice::isShowing());
    // The first notice used up its flag, so this call stays silent although there is still no
    // renderer.
    screen_->notifyNoRendererIfNeeded();
    EXPECT_FALSE(lv::StatusBarNotice::isShowing());
    // Only the message flag was used up by the notice. The menu flag is cleared by hand, so that
    // the checks below show the notification arming both.
    screen_->showMediaRendererMenu = false;
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::ServiceStart);
    EXPECT_TRUE(screen_->showMediaRendererMenu);
    EXPECT_TRUE(screen_->showNoMediaRendererMsg);
}

TEST_F(CastCoreTest, RendererMenuListsTheRenderersAndThisDevice) {
    // The second renderer has no host, which covers the title without the " - host" part.
    cp_->renderers = {Renderer("Kitchen", "u1", "192.0.2.11"), Renderer("Bedroom", "u2", "")};
    DropDownMenu& menu = OpenRendererMenu();
    const std::string device = lv::UIDevice::currentDevice().name();
    using List = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ(Items(menu), (List{{0, "Kitchen - 192.0.2.11"}, {1, "Bedroom"}, {-1, device}}));
    // Three rows fit on the phone's screen, so the row height is not reduced.
    EXPECT_EQ(menu.itemHeight, 48);
    // While it shows: "Play on" and no tab bar.
    EXPECT_EQ(screen_->navigationItem()->title, "Play on");
    EXPECT_TRUE(tabs_->tabBar().isHidden());
    ASSERT_TRUE(menu.menuView() && menu.menuView()->window());
    // Under the navigation bar.
    lv::CGRect bar = nav_->navigationBar().frame();
    EXPECT_DOUBLE_EQ(menu.menuView()->frame().origin.y, bar.origin.y + bar.size.height);

    // Nothing selected, nothing chosen yet: no item in the highlight colour.
    for (const auto& item : menu.items) EXPECT_FALSE(item->textColor) << item->title;

    // The backdrop closes it; the title and the tab bar come back.
    lv::UIEventDriver(window()).tap(lv::CGPoint{200, 700});
    Advance(1);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(screen_->navigationItem()->title, "Files");
    EXPECT_FALSE(tabs_->tabBar().isHidden());
    EXPECT_TRUE(screen_->calls.empty());
}

TEST_F(CastCoreTest, ChoosingARendererTellsThePanelAndThenTheScreen) {
    cp_->renderers = {Renderer("Kitchen", "u1", "192.0.2.11"), Renderer("Bedroom", "u2", "192.0.2.12")};
    auto panel = screen_->controlPanel;
    // Cleared so that a later PanelAutoHiddenTag can only have been set by this choice.
    panel->setTag(0);
    lv::Analytics::sharedInstance().trackerWithTrackingId("test");
    // Leaves only events recorded from here on, so the last one belongs to the choice made below.
    lv::Analytics::sharedInstance().clearRecorded();
    std::vector<std::int64_t> handled;
    ASSERT_TRUE(screen_->SelectRendererWithCompletionHandler([&](std::int64_t tag) { handled.push_back(tag); }, true));
    Advance(1);
    // A second request while it is open changes nothing.
    std::shared_ptr<DropDownMenu> menu = screen_->castMenu;
    // Answers true, since a menu is showing, but keeps the first menu and its handler: the null
    // handler passed here does not replace the one that later receives tag 1.
    EXPECT_TRUE(screen_->SelectRendererWithCompletionHandler(nullptr, true));
    EXPECT_EQ(screen_->castMenu, menu);
    lv::UIEventDriver(window()).tap(*menu->itemViewAtIndex(1));
    // The steps are spread over time. By 0.3 s the menu has closed, the renderer is selected and
    // the panel has been told; by 0.8 s the completion handler has run; by 1.4 s the screen has
    // had its two callbacks. The empty lists checked in between hold the order in place.
    Advance(0.3);  // the menu slides up, then the item acts
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(screen_->showMediaRendererMenu);
    EXPECT_EQ(LVMediaManager::shareInstance().currentRendererIndex(), 1);
    EXPECT_TRUE(screen_->hasMediaRenderer);
    EXPECT_EQ(panel->tag(), PanelAutoHiddenTag);  // onRendererSelected
    EXPECT_TRUE(screen_->calls.empty());
    EXPECT_TRUE(handled.empty());
    Advance(0.5);
    EXPECT_EQ(handled, std::vector<std::int64_t>{1});
    Advance(0.6);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"newRendererSelected", "playCurrentMedia"}));
    auto events = lv::Analytics::sharedInstance().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().category, "Actions");
    EXPECT_EQ(events.back().action, "MediaView - selectRenderer");
    EXPECT_EQ(events.back().label, "Bedroom");

    // The selected renderer is highlighted next time; choosing it again
    // tells the panel nothing but still calls the screen back.
    screen_->calls.clear();
    panel->setTag(0);
    DropDownMenu& again = OpenRendererMenu();
    EXPECT_FALSE(again.items[0]->textColor);
    ASSERT_TRUE(again.items[1]->textColor);
    EXPECT_EQ(*again.items[1]->textColor, CastCore::highlightColor());
    // Drops the commands of the first choice, so that the list compared below starts with the
    // second.
    Commands();
    ASSERT_TRUE(again.selectItemAtIndex(1));
    Advance(2);
    // The selection did not change, so the panel's tag stays 0, although the command is sent again
    // and the screen is called back.
    EXPECT_EQ(panel->tag(), 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{"setmr 1"});
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"newRendererSelected", "playCurrentMedia"}));

    // Another renderer: the panel stops the old one and selects the new.
    panel->setTag(0);
    OpenRendererMenu().selectItemAtIndex(0);
    Advance(2);
    EXPECT_EQ(panel->tag(), PanelAutoHiddenTag);
    // The log shows the new selection before the stop. Swapping the two would change which
    // renderer is current when the stop is issued.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"setmr 0", "stop"}));
}

TEST_F(CastCoreTest, ChoosingThisDeviceStopsAndDeselects) {
    cp_->renderers = {Renderer("Kitchen", "u1", "192.0.2.11")};
    // Selects directly through the manager and not through a menu. The screen on show still
    // reacts, so its delayed callbacks are waited for and cleared before the part under test.
    LVMediaManager::shareInstance().setMediaRenderer(0);
    Settle();
    Advance(2);
    screen_->calls.clear();
    Commands();
    DropDownMenu& menu = OpenRendererMenu();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_TRUE(menu.items[0]->textColor);  // the selected renderer
    EXPECT_FALSE(menu.items[1]->textColor);
    // Row 1 is this device here, because a single renderer takes row 0; its tag is -1.
    menu.selectItemAtIndex(1);
    Advance(2);
    // The item's Stop, the deselection, then the panel's own stop as the renderer is gone.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"stop", "setmr -1", "stop"}));
    EXPECT_EQ(LVMediaManager::shareInstance().currentRendererIndex(), -1);
    EXPECT_FALSE(screen_->hasMediaRenderer);
    // No renderer left selected: armed again, and the screen is not called back.
    EXPECT_TRUE(screen_->showMediaRendererMenu);
    EXPECT_TRUE(screen_->showNoMediaRendererMsg);
    EXPECT_TRUE(screen_->calls.empty());
    DropDownMenu& next = OpenRendererMenu();
    EXPECT_FALSE(next.items[0]->textColor);
    // With no renderer selected the highlight moves to this device. It does not do so on a fresh
    // screen where nothing has been chosen yet.
    ASSERT_TRUE(next.items[1]->textColor);
    EXPECT_EQ(*next.items[1]->textColor, CastCore::highlightColor());
}

TEST_F(CastCoreTest, NoRendererShowsTheAlertAndNeverCallsTheHandler) {
    bool called = false;
    // The recorder's renderer list is empty, so the request fails at once: it returns false,
    // creates no menu and leaves the title alone. The alert is the only answer the user gets, and
    // the handler stays uncalled even after the alert is dismissed.
    EXPECT_FALSE(screen_->SelectRendererWithCompletionHandler([&](std::int64_t) { called = true; }, true));
    EXPECT_FALSE(screen_->castMenu);
    Advance(1);
    auto alerts = lv::UIInspector::findAllByClass(window(), "AlertView");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(lv::UIInspector::findByText(*alerts[0], "No TV or speaker found"));
    EXPECT_TRUE(lv::UIInspector::findByText(*alerts[0], "OK"));
    EXPECT_TRUE(lv::UIInspector::findByText(*alerts[0], "Help"));
    auto* alert = dynamic_cast<lv::AlertView*>(alerts[0]);
    EXPECT_EQ(alert->transitionStyle, lv::AlertViewTransition::Bounce);
    // Only OK is pressed here; the checks below confirm that it closes the alert and presents
    // nothing else.
    EXPECT_TRUE(alert->tapButtonWithTitle("OK"));
    Advance(1);
    EXPECT_TRUE(lv::UIInspector::findAllByClass(window(), "AlertView").empty());
    EXPECT_FALSE(nav_->presentedViewController());
    EXPECT_FALSE(called);
    EXPECT_EQ(screen_->navigationItem()->title, "Files");
}

TEST_F(CastCoreTest, DisappearingClosesTheMenuQuietlyAndLeavingDetaches) {
    cp_->renderers = {Renderer("Kitchen", "u1", "192.0.2.11")};
    int closed = 0;
    // Closed at once when it sits still, without its handler.
    ASSERT_TRUE(screen_->SelectRendererWithCompletionHandler(nullptr, false, nullptr,
                                                              [&](DropDownMenu&) { ++closed; }));
    Advance(1);
    // The screen drops castMenu when it disappears, so this copy keeps the menu alive for the
    // checks that follow.
    std::shared_ptr<DropDownMenu> menu = screen_->castMenu;
    screen_->cast_viewWillDisappear(false);
    EXPECT_FALSE(screen_->castMenu);
    EXPECT_FALSE(menu->bounce);
    Advance(1);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(closed, 0);
    // Still animating: closed 0.5 s later.
    ASSERT_TRUE(screen_->SelectRendererWithCompletionHandler(nullptr, false, nullptr,
                                                              [&](DropDownMenu&) { ++closed; }));
    menu = screen_->castMenu;
    // The second case depends on this: no time has passed since the menu opened, so it is still
    // sliding in and cannot be closed at once.
    ASSERT_TRUE(menu->isAnimating());
    screen_->cast_viewWillDisappear(false);
    // Stops just short of the 0.5 s delay to show that the menu is still open, before the next
    // step passes it.
    Advance(0.45);
    EXPECT_TRUE(menu->isOpen());
    Advance(1);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(closed, 0);

    // Disappearing under a pushed screen keeps the delegate and the panel.
    auto panel = screen_->controlPanel;
    panel->setDelegate(screen_.get());
    panel->attachToViewController(screen_.get());
    auto leaving = std::make_shared<CastScreen>();
    // screen_ disappears but stays in the stack under the new screen, so it must keep its delegate
    // and its hold on the panel.
    nav_->pushViewController(leaving, false);
    Settle();
    EXPECT_TRUE(screen_->castDelegate());
    EXPECT_EQ(panel->delegate(), static_cast<LVControlViewDelegate*>(screen_.get()));
    // Leaving the stack detaches the panel and drops the delegate.
    panel->detach();
    // There is one shared panel, so it is handed from the covered screen to the one about to
    // leave; otherwise the pop would have nothing to detach.
    panel->setDelegate(leaving.get());
    panel->attachToViewController(leaving.get());
    EXPECT_TRUE(leaving->castDelegate());
    // The local shared_ptr keeps the popped screen alive, so its cleared delegate can still be
    // read and is not merely gone with the object.
    nav_->popViewControllerAnimated(false);
    Settle();
    EXPECT_FALSE(leaving->castDelegate());
    EXPECT_FALSE(panel->delegate());
    EXPECT_FALSE(panel->viewController());
    EXPECT_TRUE(screen_->castDelegate());
}

TEST_F(CastCoreTest, AScreenOffScreenOnlyUpdatesItsFlags) {
    cp_->renderers = {Renderer("Kitchen", "u1", "192.0.2.11")};
    auto away = std::make_shared<CastScreen>();
    // Asking for the view loads it and runs viewDidLoad, so the mixin listens for changes, but
    // without a window the screen counts as not on show.
    away->view();  // loaded, never shown
    ASSERT_FALSE(away->view().window());
    auto panel = away->controlPanel;
    panel->setTag(0);
    LVMediaManager::shareInstance().setMediaRenderer(0);
    // Checked before the clock moves: the flag is updated during setMediaRenderer itself, while
    // callbacks to a screen on show come later.
    EXPECT_TRUE(away->hasMediaRenderer);
    Advance(2);
    EXPECT_TRUE(away->calls.empty());
    // The on-screen one reacted (and was called back).
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"newRendererSelected", "playCurrentMedia"}));
}

TEST_F(CastCoreTest, ServerMenuSelectsAtOnceWithoutAHandler) {
    // No server: NO, no alert.
    EXPECT_FALSE(screen_->SelectServerWithCompletionHandler(nullptr, [](DropDownMenu&) {}, [](DropDownMenu&) {}));
    Advance(1);
    EXPECT_TRUE(lv::UIInspector::findAllByClass(window(), "AlertView").empty());

    cp_->servers = {managertest::Device("Music", "s1"), managertest::Device("Films", "s2")};
    int appeared = 0, disappeared = 0;
    ASSERT_TRUE(screen_->SelectServerWithCompletionHandler(
        nullptr, [&](DropDownMenu&) { ++appeared; }, [&](DropDownMenu&) { ++disappeared; }));
    // The appearance handler runs before the request returns, with no time having passed.
    EXPECT_EQ(appeared, 1);
    EXPECT_EQ(screen_->navigationItem()->title, "Files");
    Advance(1);
    Commands();
    screen_->castMenu->selectItemAtIndex(1);
    Advance(0.3);
    EXPECT_EQ(disappeared, 1);
    // Without a completion handler the menu sends the selection itself, as soon as it has closed.
    EXPECT_EQ(Commands(), std::vector<std::string>{"setms 1"});

    // With a handler the caller selects, 0.5 s later.
    std::vector<std::int64_t> handled;
    ASSERT_TRUE(screen_->SelectServerWithCompletionHandler(
        [&](std::int64_t tag) { handled.push_back(tag); }, [](DropDownMenu&) {}, [](DropDownMenu&) {}));
    Advance(1);
    screen_->castMenu->selectItemAtIndex(0);
    Advance(0.3);
    EXPECT_TRUE(handled.empty());
    Advance(0.5);
    EXPECT_EQ(handled, std::vector<std::int64_t>{0});
    // With a handler the menu only passes on the tag; it sends no command, so selecting the server
    // is left to the caller.
    EXPECT_TRUE(Commands().empty());
}

TEST(CastCoreRules, MenuHeightForLongLists) {
    // On the 667 point screen 12 rows of 48 need 576 and keep their height, while 13 need 624,
    // more than the 603 available, and shrink to (667 - 100) / 13, about 43.6. Shrinking divides
    // the screen height less 100 by the count. A count of 0 returns the item height and must never
    // reach that division.
    struct Case {
        double screen;
        std::size_t count;
        double item, expected;
    } cases[] = {
        {667, 30, 48, (667 - 100) / 30.0},  // 18.9 pt
        {667, 12, 48, 48},                  // 576 fits in 603
        {667, 13, 48, (667 - 100) / 13.0},  // 624 does not
        {844, 16, 48, 48},
        {1180, 30, 54, (1180 - 100) / 30.0},
        {667, 0, 48, 48},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CastCore::menuItemHeight(c.screen, c.count, c.item), c.expected) << c.screen << " " << c.count;
    // Repeats the first case against a written-out number, 567 / 30 = 18.9, so the check does not
    // rest on the same formula. The tolerance allows for rounding.
    EXPECT_NEAR(CastCore::menuItemHeight(667, 30, 48), 18.9, 1e-9);
}

TEST(CastCoreRules, IconsAreFetchedOnlyFromTheDevicesOwnHostOverHttp) {
    // Two conditions must hold together: the scheme is http or https, and the URL's host equals
    // the device's host exactly. Letter case and port do not matter, as the first and third rows
    // show. A host that merely starts with the address fails, a relative path has no host to
    // compare, and an empty device host matches nothing.
    struct Case {
        const char* url;
        const char* host;
        bool allowed;
    } cases[] = {
        {"http://192.0.2.11:8200/icons/sm.png", "192.0.2.11", true},
        {"https://192.0.2.11/icon.jpg", "192.0.2.11", true},
        {"HTTP://Tv.Local/icon.png", "tv.local", true},
        {"http://192.0.2.99/icon.png", "192.0.2.11", false},  // another host
        {"http://192.0.2.11.evil.example/icon.png", "192.0.2.11", false},
        {"file:///etc/passwd", "192.0.2.11", false},
        {"ftp://192.0.2.11/icon.png", "192.0.2.11", false},
        {"/icon.png", "192.0.2.11", false},
        {"http://192.0.2.11/icon.png", "", false},  // a device without a known host
        {"", "192.0.2.11", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CastCore::iconFetchAllowed(c.url, c.host), c.allowed) << c.url;
}

TEST_F(CastCoreTest, PicturesOfTheOpenRendererMenu) {
    cp_->renderers = {Renderer("Living room TV", "u1", "192.0.2.11"), Renderer("Kitchen speaker", "u2", "192.0.2.12")};
    LVMediaManager::shareInstance().setMediaRenderer(0);
    Advance(2);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/cast";
    std::filesystem::create_directories(dir);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the menu opens, so that the menu is built and drawn in the style under test.
        window().setOverrideUserInterfaceStyle(dark ? lv::UIUserInterfaceStyle::Dark : lv::UIUserInterfaceStyle::Light);
        DropDownMenu& menu = OpenRendererMenu();
        // Finishes pending layout, so the picture shows final positions.
        window().layoutIfNeeded();
        std::string path = dir + (dark ? "/cast-menu-dark.png" : "/cast-menu-light.png");
        ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), path, 2));
        // The first row is drawn in the menu's background: near white, or the dark grey.
        lv::UIImage shot = lv::UIViewRenderer::imageOfView(*menu.itemViewAtIndex(1), 1);
        ASSERT_TRUE(shot);
        // Must be closed before the next pass: a request made while a menu is open keeps the old
        // one, and the dark picture would show the light pass's menu.
        menu.close();
        Advance(1);
    }
    // The window belongs to the shared application and not to this test, so the override is taken
    // back.
    window().setOverrideUserInterfaceStyle(lv::UIUserInterfaceStyle::Unspecified);
}

} // namespace
