// The settings screens as the user meets them: the settings tab beside the
// home screen in a tab bar, driven with taps and read through the
// inspector; the choice list, the advanced switches, the device-name alert,
// the cache (real files in the sandbox, sentinels outside it), the language
// (the restart alert ends a child process), contact, review and share, and
// the one service restart after leaving the tab, counted by the media
// manager's "ServiceStart" in the test LAN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/LVUIStyle.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsRegistry.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/settings/OptionsAdvancedViewController.h"
#include "shell/settings/OptionsSelectViewController.h"
#include "shell/settings/OptionsViewController.h"
#include "tests/platform/ui/services/DesktopEnvironment.h"

namespace fs = std::filesystem;
using namespace lv;

namespace {

// Adding the environment in a static initialiser gets it registered before the tests run.
// GoogleTest owns the object from then on, so nothing here deletes it.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new test::DesktopEnvironment);

// Creates missing parent folders and writes exactly the given number of bytes, replacing an
// existing file. The stream is a temporary that closes at the end of its statement, so the full
// size is on disk on return, which the cache measurements rely on.
void WriteFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Every test starts from the same stored settings and a hand-driven clock, builds the tabs with
// ShowTabs(), and then acts through the helpers, which find cells, footers and alerts in the live
// view tree.
class SettingsScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here skips the test body, while TearDown still runs. An unset variable also
        // fails the comparison rather than crashing it.
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        std::string music = test::desktopRoot() + "/home/Music";
        fs::create_directories(music);
        setenv("LUMIVO_MUSIC_DIR", music.c_str(), 1);
        // With this clock, delayed work becomes due when advance() moves the time, so a test can
        // stop between a tap and the action that follows 0.1 s later.
        RunLoop::main().setClock(&clock_);
        ScreenModel::apply(DeviceProfile::phone());
        UserDefaults& d = UserDefaults::standard();
        // The defaults are shared by all tests of the process, so registering is not enough: the
        // values below are written outright to override whatever an earlier test stored.
        SettingsRegistry::registerDefaults();
        for (const char* key : {SettingsKey::WorkAsServer, SettingsKey::WorkAsRenderer, SettingsKey::StopOnQuit,
                                SettingsKey::AutoSetRenderer, SettingsKey::AppRated})
            d.setBool(false, key);
        d.setObject(Value("Living Room Box"), SettingsKey::DeviceName);
        d.setObject(Value(Array{Value("en-GB")}), SettingsKey::AppleLanguages);
        d.setInteger(1, SettingsKey::PhotoSizeType);
        d.setInteger(2, SettingsKey::VideoSizeType);
        d.setInteger(2, SettingsKey::SlideshowInterval);
        UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);
        // Opened addresses, tracked events and shown banners pile up in shared objects. They are
        // emptied so that a later check can only find what its own test caused.
        UIApplication::sharedApplication().openedURLs.clear();
        Analytics::sharedInstance().trackerWithTrackingId("UA-settings-test");
        Analytics::sharedInstance().clearRecorded();
        NoticeBanner::defaultPresenter().clear();
        LVHelper::resetNotifyLimit();
        // Scenes are registered from scratch for each test, and the settings scenes must be in
        // place before ShowTabs() asks the storyboard for "navOptions".
        UIStoryboard::removeAll();
        OptionsViewController::registerScenes();
        // The home screen may set up further tabs by itself. These two scene names get bare
        // controllers, so that no other real screen is involved.
        for (const char* placeholder : {"navFiles", "navBrowser"})
            UIStoryboard::registerScene(UIStoryboardLumivo::kMain, placeholder, [] {
                return LVNavigationController::sceneWithRoot(std::make_shared<UIViewController>());
            });
        // The fixture is the observer's token and the callback captures it, so the registration
        // must not outlive the fixture.
        NotificationCenter::defaultCenter().addObserver(this, NotificationName::ServiceStart,
                                                        [this](const Notification&) { ++starts_; });
    }
    void TearDown() override {
        // The observer goes first, because the dispatching and shutdown below may still post
        // notifications.
        NotificationCenter::defaultCenter().removeObserver(this);
        RunLoop::main().dispatchPending();
        // Work already queued runs while the scenes still exist, and the second dispatch takes
        // care of what disconnecting them queued.
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
        LocalNetworkMonitor::localWiFi().stopNotifier();
        LVMediaManager::removeInstance();
        // The clock is a member of this fixture, so the run loop has to let go of it before the
        // fixture is destroyed. It comes last because the steps above may still need the time.
        RunLoop::main().setClock(nullptr);
    }

    // The home screen in tab 0 and the settings tab; the settings tab shown
    // when `settings`, else the home screen (which may set up the window's
    // tabs itself: other tabs are placeholders here).
    void ShowTabs(bool settings) {
        home_ = std::make_shared<LVMainViewController>();
        auto homeNav = LVNavigationController::sceneWithRoot(home_);
        auto optionsNav = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navOptions");
        ASSERT_TRUE(optionsNav);
        tabs_ = std::make_shared<LVTabBarController>();
        tabs_->setViewControllers({homeNav, optionsNav});
        tabs_->setSelectedIndex(settings ? 1 : 0);
        window().setRootViewController(tabs_);
        window().makeKeyAndVisible();
        Settle();
        // The search comes after settling, since the home screen may replace the tabs while it
        // appears, and the settings screen made above need not be the one in use.
        FindOptions();
    }
    // The settings tab among the tabs.
    void FindOptions() {
        const auto tabs = tabs_->viewControllers();
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            // Only a navigation controller with the settings screen at its root counts. Its index
            // is kept as well, because it can differ from the 1 that ShowTabs() used.
            auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs[i]);
            if (!nav || nav->viewControllers().empty()) continue;
            if (auto options = std::dynamic_pointer_cast<OptionsViewController>(nav->viewControllers().front())) {
                optionsNav_ = nav;
                options_ = options;
                optionsTab_ = long(i);
            }
        }
        ASSERT_TRUE(options_) << "no settings tab";
    }
    // Lets the measurement of the cache come back, and the layout settle.
    void Settle() {
        advance(0.01);
        // The condition is never true, so the loop keeps running until its 200 ms limit and work
        // finished elsewhere can be delivered.
        RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
        window().layoutIfNeeded();
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    void advance(double s) { RunLoop::main().advance(seconds(s)); }
    // Scrolls the row into view and lays the table out first, so that there is a cell to return.
    // The helpers below call this anew each time and therefore see the table's present content.
    UITableViewCell& Cell(long section, long row) {
        UITableView& table = options_->tableView();
        table.scrollToRowAtIndexPath({section, row}, UITableViewScrollPosition::Middle, false);
        window().layoutIfNeeded();
        UITableViewCell* cell = table.cellForRowAtIndexPath({section, row});
        EXPECT_TRUE(cell) << section << "." << row;
        return *cell;
    }
    // Advances just enough for the tap to be handled. Tests that open an alert or push a screen
    // advance further themselves, by 0.5 or 1 s, to let the transition end.
    void Tap(long section, long row) {
        UITableViewCell& cell = Cell(section, row);
        UIEventDriver(window()).tap(cell);
        advance(0.01);
    }
    // A row without a detail label gives "(none)", which keeps it apart from a row whose value is
    // empty, as the language row is for an unmatched language.
    std::string Detail(long section, long row) {
        UILabel* label = Cell(section, row).detailTextLabel();
        return label ? label->text() : std::string("(none)");
    }
    // The on or off state is read from the identifier of the accessory view, "checkbox_sel" or
    // "checkbox_nor"; a row without an accessory gives an empty string.
    std::string Box(long section, long row) {
        UIView* box = Cell(section, row).accessoryView();
        return box ? box->accessibilityIdentifier() : std::string();
    }
    std::string Footer(long section) {
        UITableView& table = options_->tableView();
        table.scrollToRowAtIndexPath({section, 0}, UITableViewScrollPosition::Top, false);
        window().layoutIfNeeded();
        // Footers are looked up by section number, "options.footer.2" for the cache, after
        // scrolling there so that the label exists.
        UIView* label = UIInspector::findByIdentifier(table, "options.footer." + std::to_string(section));
        return label ? dynamic_cast<UILabel*>(label)->text() : std::string("(no footer)");
    }
    // Null when nothing is presented, and also when the topmost controller is something other than
    // an alert.
    UIAlertController* PresentedAlert() {
        return dynamic_cast<UIAlertController*>(tabs_->topPresentedViewController());
    }
    // True when one event since SetUp matches all three texts exactly. Neither the order nor the
    // number of matches is looked at.
    bool Tracked(const std::string& category, const std::string& action, const std::string& label) {
        for (const auto& e : Analytics::sharedInstance().events())
            if (e.category == category && e.action == action && e.label == label) return true;
        return false;
    }

    ManualClock clock_;
    std::shared_ptr<LVMainViewController> home_;
    std::shared_ptr<UINavigationController> optionsNav_;
    std::shared_ptr<OptionsViewController> options_;
    std::shared_ptr<LVTabBarController> tabs_;
    long optionsTab_ = 1;
    // Counts service starts since SetUp or since a test last set it to zero; later checks in the
    // same test are cumulative.
    int starts_ = 0;
};

// Lets a shell read the os-release file, so that its quoting is undone as the format intends, and
// prints one variable. The field is pasted into the command, so it must be a plain variable name
// such as "NAME". An undefined one gives an empty string.
std::string OsRelease(const char* field) {
    std::string command = std::string(". /etc/os-release 2>/dev/null || . /usr/lib/os-release; printf %s \"$") + field + "\"";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

// Titles, values, check boxes, footers and text sizes on a phone and a pad;
// stored indexes beyond their lists are shown modulo the list's length.
TEST_F(SettingsScreens, TableReadsTheSettingsOnPhoneAndPad) {
    struct Device {
        const char* name;
        DeviceProfile profile;
        double text, detail, footer;
    };
    const Device devices[] = {{"phone", DeviceProfile::phone(), 16, 13, 13},
                              {"pad", DeviceProfile::pad(), 18, 15, 15},
                              {"small phone", DeviceProfile::smallPhone(), 15, 12, 12}};
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        // The profile has to be applied before the screen is built, since its text sizes depend on
        // the device.
        ScreenModel::apply(device.profile);
        UserDefaults& d = UserDefaults::standard();
        d.setInteger(6, SettingsKey::PhotoSizeType);       // 6 % 4 = 2
        d.setInteger(9, SettingsKey::VideoSizeType);       // 9 % 5 = 4
        d.setInteger(13, SettingsKey::SlideshowInterval);  // 13 % 5 = 3
        // Two switches are on and the renderer stays off from SetUp, so both box images are seen
        // in one pass.
        d.setBool(true, SettingsKey::WorkAsServer);
        d.setBool(true, SettingsKey::StopOnQuit);
        // The first language decides, and its region does not matter: "de-AT" has to show as
        // Deutsch although plain "en" follows.
        d.setObject(Value(Array{Value("de-AT"), Value("en")}), SettingsKey::AppleLanguages);
        ShowTabs(true);
        EXPECT_EQ(options_->title(), "Settings");

        const std::vector<std::vector<std::string>> titles = {
            {"OPT_LANGUAGE", "PHOTO_SIZE", "VIDEO_QUALITY", "Slideshow Interval", "OPT_STOP_ON_QUIT", "OPT_ADVANCED"},
            {"OPT_DEVICE_NAME", "OPT_AS_RENDERER", "OPT_AS_SERVER"},
            {"OPT_CLEAR_CACHE"},
            {"OPT_HELP", "OPT_CONTACT", "OPT_REVIEW", "OPT_SHARE", "OPT_SHARE_WITH_FRIENDS"}};
        ASSERT_EQ(options_->tableView().numberOfSections(), 4);
        for (long s = 0; s < 4; ++s) {
            // The row count is asserted before the cells are fetched, so a shorter section stops
            // the test here instead of asking for rows that do not exist.
            ASSERT_EQ(options_->tableView().numberOfRowsInSection(s), long(titles[s].size()));
            for (long r = 0; r < long(titles[s].size()); ++r) {
                const std::string& key = titles[s][r];
                // Keys written as words are their own English text.
                if (key.find(' ') == std::string::npos) EXPECT_NE(NSLocalizedString(key), key) << "a text for " << key;
                EXPECT_EQ(Cell(s, r).textLabel().text(), NSLocalizedString(key));
            }
        }
        EXPECT_EQ(Cell(1, 2).textLabel().text(), "Work as media server") << "as the README names it";
        EXPECT_EQ(Cell(1, 1).textLabel().text(), "Work as media renderer") << "as the README names it";
        EXPECT_EQ(Detail(0, 0), "Deutsch");
        // The wrapped indexes pick the text: 6 becomes 2 and shows 1080p, 9 becomes 4 and shows
        // 360p, and 13 becomes 3 and shows 10s.
        EXPECT_EQ(Detail(0, 1), "1080p");
        EXPECT_EQ(Detail(0, 2), "360p");
        EXPECT_EQ(Detail(0, 3), "10s");
        EXPECT_EQ(Detail(1, 0), "Living Room Box");
        EXPECT_EQ(Box(0, 4), "checkbox_sel");
        EXPECT_EQ(Box(1, 1), "checkbox_nor");
        EXPECT_EQ(Box(1, 2), "checkbox_sel");
        // Compared by address: the accessory must be the controller's own clear button, the one
        // that is enabled and disabled after measuring.
        EXPECT_EQ(Cell(2, 0).accessoryView(), options_->btnClear.get());
        EXPECT_EQ(Cell(0, 0).textLabel().font().pointSize(), device.text);
        EXPECT_EQ(Cell(0, 1).detailTextLabel()->font().pointSize(), device.detail);

        EXPECT_EQ(Footer(1), NSLocalizedString("MSG_AS_SERVER_INFO"));
        // What the sandbox holds is not fixed here, so the numbers come from the controller and
        // only the wording is checked. The cache test further down checks exact figures.
        EXPECT_EQ(Footer(2), std::to_string(options_->cacheFilesCount) + " files, " +
                                 LVDataCenter::getReadableFileSize(options_->cacheSize));
        // The footer reads as name, version, a dot, build number, then the system's name and
        // version in brackets. All of these are read at run time, so the check holds on another
        // system or build.
        EXPECT_EQ(Footer(3), "Lumivo " + Bundle::mainBundle().shortVersion() + "." +
                                 Bundle::mainBundle().buildVersion() + " (" + OsRelease("NAME") + " " +
                                 OsRelease("VERSION_ID") + ")");
        auto* footer = dynamic_cast<UILabel*>(UIInspector::findByIdentifier(options_->tableView(), "options.footer.3"));
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->font().pointSize(), device.footer);
        EXPECT_EQ(footer->frame().origin.x, 20);
        EXPECT_EQ(footer->frame().size.height, 20);
        // The window is emptied and the scenes are dropped, so that the next pass builds its
        // screen anew for the next device.
        window().setRootViewController(nullptr);
        UIApplication::sharedApplication().disconnectAllScenes();
    }
    EXPECT_FALSE(Analytics::sharedInstance().screenViews().empty());
    EXPECT_EQ(Analytics::sharedInstance().screenViews().front(), "Options");
}

// The server switch toggled twice: one restart when the user moves to
// another tab, none when nothing changed since; then the renderer switch.
TEST_F(SettingsScreens, ServiceChangesRestartOnceWhenTheTabIsLeft) {
    // The home screen comes first because the service has to be running before a restart can be
    // observed; the two assertions below make sure of that.
    ShowTabs(false);
    ASSERT_TRUE(LocalNetworkMonitor::localWiFi().isReachable()) << "veth0 is up in the test LAN";
    ASSERT_TRUE(LVMediaManager::shareInstance().isStarted());
    tabs_->setSelectedIndex(optionsTab_);
    Settle();
    // Merely opening the settings must not ask for a restart.
    EXPECT_FALSE(options_->restartServiceNeeded);
    // Starts during launch are not of interest, so counting begins here.
    starts_ = 0;

    // Stop on quit is read when the program goes to the background: no restart.
    Tap(0, 4);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKey::StopOnQuit));
    // boolForKey would also answer from a registered default. The stored object shows that the tap
    // really wrote the value.
    EXPECT_EQ(UserDefaults::standard().storedObjectForKey(SettingsKey::StopOnQuit), Value(true));
    EXPECT_EQ(Box(0, 4), "checkbox_sel");
    EXPECT_FALSE(options_->restartServiceNeeded);

    Tap(1, 2);
    EXPECT_EQ(Box(1, 2), "checkbox_sel");
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKey::WorkAsServer));
    Tap(1, 2);
    EXPECT_EQ(Box(1, 2), "checkbox_nor");
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKey::WorkAsServer));
    // Back where it was, and still a change to restart for.
    EXPECT_TRUE(options_->restartServiceNeeded);
    // A list setting alone would not restart.
    EXPECT_EQ(starts_, 0);

    tabs_->setSelectedIndex(0);
    // The request is cleared as soon as the tab is left, before the delayed restart runs, so a
    // second change of tab cannot ask for it again.
    EXPECT_FALSE(options_->restartServiceNeeded);
    ASSERT_TRUE(tabs_->HUD);
    EXPECT_EQ(tabs_->HUD->label().text(), "Restarting");
    EXPECT_EQ(starts_, 0) << "the restart waits 0.1 s";
    advance(0.1);
    EXPECT_EQ(starts_, 1);
    EXPECT_FALSE(tabs_->HUD) << "hidden once restarted";
    EXPECT_TRUE(LVMediaManager::shareInstance().isStarted());
    advance(2);
    // Two more seconds and a further wait would bring out a late second restart.
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(starts_, 1);

    // Back and away again with nothing changed: no restart.
    tabs_->setSelectedIndex(optionsTab_);
    Settle();
    tabs_->setSelectedIndex(0);
    advance(1);
    EXPECT_EQ(starts_, 1);

    // The renderer switch restarts with the renderer hosted.
    tabs_->setSelectedIndex(optionsTab_);
    Settle();
    Tap(1, 1);
    EXPECT_EQ(Box(1, 1), "checkbox_sel");
    EXPECT_TRUE(options_->restartServiceNeeded);
    tabs_->setSelectedIndex(0);
    advance(0.1);
    // The count goes from 1 to 2, so the renderer switch also causes exactly one restart.
    EXPECT_EQ(starts_, 2);
    EXPECT_TRUE(LVMediaManager::shareInstance().rendererAdded());
}

// The device name alert: the stored name, all of it selected 0.1 s after
// the alert opens; "OK" with an empty or the same name does nothing.
TEST_F(SettingsScreens, DeviceNameIsStoredOnlyWhenNewAndNotEmpty) {
    ShowTabs(true);
    struct Case {
        const char* typed;
        const char* button;
        const char* stored;
        bool restart;
    };
    // The cases build on one another. The first three must leave both the name and the restart
    // flag untouched; the flag stays set once raised, so the accepted new name has to come last.
    const Case cases[] = {{"", "OK", "Living Room Box", false},
                          {"Living Room Box", "OK", "Living Room Box", false},
                          {"Attic", "Cancel", "Living Room Box", false},
                          {"Attic", "OK", "Attic", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.button);
        Tap(1, 0);
        // Half a second covers the opening of the alert as well as the selection that follows it.
        advance(0.5);
        UIAlertController* alert = PresentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "Device name");
        ASSERT_EQ(alert->textFields().size(), 1u);
        UITextField* field = alert->textFields().front();
        std::string stored = UserDefaults::standard().stringForKey(SettingsKey::DeviceName);
        EXPECT_EQ(field->text(), stored);
        // The whole name is selected so that typing replaces it. Comparing with the byte length
        // works because these names are plain ASCII: "Living Room Box" gives 15.
        EXPECT_EQ(field->selectedRange().length, stored.size());
        field->setText(c.typed);
        ASSERT_TRUE(alert->performActionWithTitle(c.button));
        advance(0.5);
        EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKey::DeviceName), c.stored);
        EXPECT_EQ(options_->restartServiceNeeded, c.restart);
        // The row is read again after each case, because storing a name must also refresh the
        // table.
        EXPECT_EQ(Detail(1, 0), c.stored);
    }
}

// The choice lists: pushed with the stored row checked; a row pops the list
// and then sets the setting (the same row again still writes it).
TEST_F(SettingsScreens, ChoiceListsShowAndStoreTheSetting) {
    ShowTabs(true);
    struct Case {
        long row;
        const char* key;
        const char* title;
        long stored, chosen;
        const char* shown;
    };
    // The stored indexes are the ones SetUp wrote. The last case picks the row that is already
    // chosen, to cover choosing the same value again.
    const Case cases[] = {{1, SettingsKey::PhotoSizeType, "Photo Size", 1, 3, "720p"},
                          {2, SettingsKey::VideoSizeType, "Video Quality", 2, 0, "Original"},
                          {3, SettingsKey::SlideshowInterval, "Slideshow Interval", 2, 2, "8s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Tap(0, c.row);
        advance(1);
        auto* list = dynamic_cast<OptionsSelectViewController*>(optionsNav_->topViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->title(), c.title);
        EXPECT_EQ(list->selectedItem, c.stored);
        // The list does not know which setting it edits; it reports the row to the settings
        // screen.
        EXPECT_EQ(list->selectDelegate.get(), options_.get());
        window().layoutIfNeeded();
        UITableViewCell* checked = list->tableView().cellForRowAtIndexPath({0, c.stored});
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->accessoryType(), UITableViewCellAccessoryType::Checkmark);
        EXPECT_EQ(checked->reuseIdentifier(), "SelectionItemCell");
        EXPECT_EQ(checked->textLabel().font().pointSize(), 15.2);
        // The setting is overwritten behind the open list, so the value checked below can only
        // come from the tap. Otherwise the case that picks 2 again would pass without any write.
        UserDefaults::standard().setInteger(-1, c.key);
        UITableViewCell* row = list->tableView().cellForRowAtIndexPath({0, c.chosen});
        ASSERT_TRUE(row);
        UIEventDriver(window()).tap(*row);
        advance(1);
        EXPECT_EQ(optionsNav_->topViewController(), options_.get());
        EXPECT_EQ(UserDefaults::standard().integerForKey(c.key), c.chosen);
        EXPECT_EQ(Detail(0, c.row), c.shown);
        // The tracked label is the text shown to the user, such as "720p", and not the stored
        // index.
        EXPECT_TRUE(Tracked("Settings", c.key, c.shown));
    }
}

// The list on its own: it pops before it tells its delegate, and asks a
// popup for 0.7 of the screen's width and at most 0.75 of its height.
TEST_F(SettingsScreens, ChoiceListPopsBeforeTellingAndCapsItsPopupSize) {
    // Notes which controller is on top at the moment of the call. Looking only after the tap could
    // not tell whether the pop came before or after it.
    struct Recorder : OptionsSelectViewDelegate {
        UINavigationController* nav = nullptr;
        UIViewController* topWhenTold = nullptr;
        long row = -1;
        void OnSelectionItemSelected(long r) override {
            row = r;
            topWhenTold = nav->topViewController();
        }
    } recorder;
    auto root = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(root);
    // The callback dereferences this pointer, so it is set before any row can be tapped.
    recorder.nav = nav.get();
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    auto list = std::make_shared<OptionsSelectViewController>();
    EXPECT_EQ(list->selectedItem, -1);
    // Forty rows are taller than three quarters of the screen, so the height limit takes effect.
    for (int i = 0; i < 40; ++i) list->selectionItems.push_back("item " + std::to_string(i));
    list->selectedItem = 1;
    list->selectDelegate = &recorder;
    nav->pushViewController(list, false);
    advance(1);
    window().layoutIfNeeded();
    CGSize screen = UIScreen::mainScreen().bounds().size;
    EXPECT_DOUBLE_EQ(list->contentSizeInPopup.width, 0.7 * screen.width);
    EXPECT_DOUBLE_EQ(list->contentSizeInPopup.height, 0.75 * screen.height);
    // In landscape the screen's width becomes its height, so the limit is 0.75 of the portrait
    // width.
    EXPECT_DOUBLE_EQ(list->landscapeContentSizeInPopup.height, 0.75 * screen.width);
    UIEventDriver(window()).tap(*list->tableView().cellForRowAtIndexPath({0, 2}));
    advance(1);
    EXPECT_EQ(recorder.row, 2);
    EXPECT_EQ(recorder.topWhenTold, root.get());

    auto shortList = std::make_shared<OptionsSelectViewController>();
    shortList->selectionItems = {"a", "b", "c"};
    // Asking for the view loads it, which is enough for the size to be worked out without showing
    // the list. Three rows stay under the limit, so the height is simply three row heights.
    shortList->view();
    EXPECT_DOUBLE_EQ(shortList->contentSizeInPopup.height, 3 * shortList->tableView().rowHeight);
}

// The advanced switches: each tag writes its own setting.
TEST_F(SettingsScreens, AdvancedSwitchesWriteTheirSettings) {
    ShowTabs(true);
    // One setting is on and the others are off, so the loop covers switching in both directions.
    // They are written before the screen opens, because its switches show the values found then.
    UserDefaults::standard().setBool(true, SettingsKey::StopBeforePlay);
    UserDefaults::standard().setBool(false, SettingsKey::AutoTS2MP4);
    UserDefaults::standard().setBool(false, SettingsKey::PlayVideoUsingAVPlayer);
    Tap(0, 5);
    advance(1);
    auto* advanced = dynamic_cast<OptionsAdvancedViewController*>(optionsNav_->topViewController());
    ASSERT_TRUE(advanced);
    EXPECT_EQ(advanced->title(), "Advanced");
    // The tags are part of the contract between the switches and the code that stores them: a
    // wrong pairing would make one switch write another's setting.
    const std::pair<int, const char*> bound[] = {{0, SettingsKey::AutoSetRenderer},
                                                 {10, SettingsKey::StopBeforePlay},
                                                 {20, SettingsKey::AutoTS2MP4},
                                                 {30, SettingsKey::PlayVideoUsingAVPlayer}};
    for (const auto& [tag, key] : bound) {
        SCOPED_TRACE(key);
        auto* toggle = dynamic_cast<UISwitch*>(
            UIInspector::findByIdentifier(advanced->view(), "advanced.switch." + std::to_string(tag)));
        ASSERT_TRUE(toggle);
        // Read before the tap, since the expected result is the opposite of whatever was stored.
        bool before = UserDefaults::standard().boolForKey(key);
        EXPECT_EQ(toggle->tag(), tag);
        EXPECT_EQ(toggle->isOn(), before);
        UIEventDriver(window()).tap(*toggle);
        advance(0.5);
        EXPECT_EQ(UserDefaults::standard().boolForKey(key), !before);
        EXPECT_EQ(UserDefaults::standard().storedObjectForKey(key), Value(!before));
    }
    // A tag that belongs to no switch has no setting. Neighbours such as 1 and 11 must not be
    // rounded to 0 or 10.
    EXPECT_EQ(OptionsAdvancedViewController::SettingForTag(1), nullptr);
    EXPECT_EQ(OptionsAdvancedViewController::SettingForTag(11), nullptr);
    // None of the four advanced settings needs the service to restart.
    EXPECT_FALSE(options_->restartServiceNeeded);
}

// Traditional Chinese matches no code: the row is empty and English is
// preselected. The extra row runs contact and stores nothing; a language is
// stored and the restart alert's "OK" ends the process with status 0.
TEST_F(SettingsScreens, LanguageChoiceStoresAndQuitsOrAsksForHelp) {
    // In this style GoogleTest starts the test program afresh for the exit check instead of only
    // forking it, which matters in a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set before the screen is built, so that the row is drawn for this language from the start.
    UserDefaults::standard().setObject(Value(Array{Value("zh-Hant")}), SettingsKey::AppleLanguages);
    ShowTabs(true);
    EXPECT_EQ(Detail(0, 0), "");
    Tap(0, 0);
    advance(1);
    auto* list = dynamic_cast<OptionsSelectViewController*>(optionsNav_->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectedItem, 0);
    EXPECT_EQ(list->selectionItems.front(), "English");
    // The list holds every application language plus one last row that asks for help. That row's
    // index equals the number of languages, so it must never be used to look one up.
    ASSERT_EQ(list->selectionItems.size(), LVDataCenter::sharedInstance().appLanguageNames().size() + 1);
    EXPECT_EQ(list->selectionItems.back(), OptionsViewController::kHelpTranslating);

    // Help with the translation: a mail, and the languages stay.
    list->tableView().scrollToRowAtIndexPath({0, long(list->selectionItems.size()) - 1},
                                             UITableViewScrollPosition::Bottom, false);
    window().layoutIfNeeded();
    UIEventDriver(window()).tap(*list->tableView().cellForRowAtIndexPath({0, long(list->selectionItems.size()) - 1}));
    advance(1);
    EXPECT_EQ(optionsNav_->topViewController(), options_.get());
    EXPECT_TRUE(test::recorderSaw("mailto:"));
    EXPECT_EQ(UserDefaults::standard().arrayForKey(SettingsKey::AppleLanguages), (Array{Value("zh-Hant")}));
    EXPECT_TRUE(Tracked("Settings", "Language", "helpTranslate"));
    // The language did not change, so no restart is offered.
    EXPECT_EQ(PresentedAlert(), nullptr);

    // Español (3).
    options_->selectionItemIndex = 0;
    options_->OnSelectionItemSelected(3);
    advance(0.5);
    EXPECT_EQ(UserDefaults::standard().arrayForKey(SettingsKey::AppleLanguages), (Array{Value("es")}));
    // The chosen language replaces the whole stored array instead of being put in front of
    // "zh-Hant".
    EXPECT_EQ(UserDefaults::standard().storedObjectForKey(SettingsKey::AppleLanguages), Value(Array{Value("es")}));
    EXPECT_EQ(Detail(0, 0), "Español");
    EXPECT_TRUE(Tracked("Settings", "Language", "es"));
    UIAlertController* alert = PresentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), NSLocalizedString("OPT_RESTART_APP"));
    ASSERT_EQ(alert->actions().size(), 1u);
    // The block runs in a child process, so this one survives the exit. If "OK" fails to quit
    // within a second, status 3 is returned, which is not the expected 0, and the check fails.
    EXPECT_EXIT(
        {
            alert->performActionWithTitle("OK");
            advance(1);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The cache: a few bytes keep the trash button off; clearing empties the
// sandbox's caches and tmp folder and nothing outside the sandbox.
TEST_F(SettingsScreens, ClearingTheCacheStaysInsideTheSandbox) {
    const fs::path caches = Sandbox::cachesPath(), tmp = Sandbox::temporaryPath();
    // Leftovers of earlier tests would spoil the exact counts below. The error code variants keep
    // a missing folder from throwing.
    for (const fs::path& folder : {caches, tmp}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
    }
    WriteFile(tmp / "small.part", 1000);
    ShowTabs(true);
    // The file is counted although it is too small to enable the button, so the button follows an
    // amount and not merely the presence of files.
    EXPECT_EQ(options_->cacheFilesCount, 1);
    EXPECT_EQ(options_->cacheSize, 1000u);
    EXPECT_FALSE(options_->btnClear->isEnabled());

    // Outside the sandbox: the user's own cache and the system's temporary folder.
    const fs::path userCache = fs::path(std::getenv("HOME")) / ".cache" / "keep.me";
    WriteFile(userCache, 10);
    // The process number keeps two runs on one machine from sharing, and deleting, the same
    // folder.
    const fs::path systemTmp = fs::temp_directory_path() / ("lumivo-settings-keep-" + std::to_string(getpid()));
    WriteFile(systemTmp / "keep.me", 10);
    // A link inside the cache that points out of it.
    fs::create_directory_symlink(systemTmp, caches / "outside");
    WriteFile(fs::path(ImageCache::sharedImageCache().directory()) / "cached-icon", 2000);
    WriteFile(fs::path(LVDataCenter::ourCachePath()) / "relay" / "segment.ts", 3000);
    WriteFile(caches / "other" / "thing", 500);
    WriteFile(tmp / "sub" / "upload.tmp", 24);

    // Measured again when the screen comes back.
    optionsNav_->pushViewController(std::make_shared<UIViewController>(), false);
    advance(0.5);
    optionsNav_->popViewControllerAnimated(false);
    Settle();
    EXPECT_EQ(options_->cacheFilesCount, 6);  // the link counts as an entry, not its target's files
    // 1000 + 2000 + 3000 + 500 + 24 bytes from the five files, with the link adding nothing.
    // Divided by 1024 this is about 6.37, shown as 6.4 KB.
    EXPECT_EQ(options_->cacheSize, 6524u);
    EXPECT_TRUE(options_->btnClear->isEnabled());
    EXPECT_EQ(Footer(2), "6 files, 6.4 KB");

    UIEventDriver(window()).tap(*options_->btnClear);
    advance(0.5);
    auto alerts = UIInspector::findAllByClass(window(), "AlertView");
    ASSERT_EQ(alerts.size(), 1u);
    auto* ask = dynamic_cast<AlertView*>(alerts.front());
    EXPECT_NE(UIInspector::dump(*ask).find(NSLocalizedString("ASK_CLEAR_CACHE")), std::string::npos);
    ASSERT_TRUE(ask->tapButtonWithTitle("OK"));
    // Passes just beyond the closing of the alert, so the waiting message is up while the delayed
    // clearing has not yet run.
    advance(AlertView::kDuration + 0.02);
    ASSERT_TRUE(options_->HUD);
    EXPECT_EQ(options_->HUD->label().text(), "Please wait...");
    EXPECT_TRUE(fs::exists(tmp / "small.part")) << "cleared 0.1 s later";
    advance(0.1);
    EXPECT_EQ(options_->cacheFilesCount, 0);
    EXPECT_EQ(options_->cacheSize, 0u);
    EXPECT_FALSE(options_->btnClear->isEnabled());
    // More than one progress view may be in the window at this moment, the waiting one and the one
    // that reports the end, so any of them may carry the text.
    bool done = false;
    for (UIView* hud : UIInspector::findAllByClass(window(), "ProgressHUD"))
        done |= dynamic_cast<ProgressHUD*>(hud)->label().text() == "Completed!";
    EXPECT_TRUE(done) << UIInspector::dump(window());
    EXPECT_EQ(Footer(2), "0 files, 0 B");

    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(tmp, ec));
    EXPECT_FALSE(fs::exists(LVDataCenter::ourCachePath() + "/relay"));
    EXPECT_FALSE(fs::exists(caches / "other"));
    // exists() follows a link and would report a dangling one as missing, so the link itself is
    // tested too.
    EXPECT_FALSE(fs::exists(caches / "outside", ec) || fs::is_symlink(caches / "outside"));
    EXPECT_TRUE(fs::exists(userCache));
    // The link was removed as an entry while its target was left alone.
    EXPECT_TRUE(fs::exists(systemTmp / "keep.me"));
    fs::remove_all(systemTmp, ec);
}

// Contact, review and share from the about section.
TEST_F(SettingsScreens, AboutRowsContactReviewAndShare) {
    ShowTabs(true);
    // The row hands a mail address to the desktop, where the test environment's recorder sees it.
    Tap(3, 1);
    EXPECT_TRUE(test::recorderSaw("mailto:"));
    EXPECT_TRUE(Tracked("Actions", "Options - buttonPress", "Contact"));

    // Review: the store page's review form; rated once the user left for it.
    Tap(3, 2);
    // Asserted first, since taking the last element of an empty list is undefined.
    ASSERT_FALSE(UIApplication::sharedApplication().openedURLs.empty());
    const std::string review = UIApplication::sharedApplication().openedURLs.back();
    EXPECT_NE(review.find("?action=write-review"), std::string::npos) << review;
    EXPECT_TRUE(test::recorderSaw(review));
    // Six seconds pass with the application still active, meaning the user never went to the
    // store, so the rating must not be recorded.
    advance(6);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKey::AppRated)) << "still active";
    Tap(3, 2);
    // The second attempt goes to the background after the tap and now counts. The state is set
    // back to active below, so that the sharing part runs in front.
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
    advance(6);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKey::AppRated));
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);

    // Share, from both rows: a popover from the middle of the touched cell.
    for (long row : {3L, 4L}) {
        SCOPED_TRACE(row);
        // The reference is kept because the popover's source view is compared with this very cell
        // by address.
        UITableViewCell& cell = Cell(3, row);
        EXPECT_EQ(cell.selectionStyle, row == 4 ? UITableViewCellSelectionStyle::None
                                                : UITableViewCellSelectionStyle::Default);
        Tap(3, row);
        advance(1);
        auto* sheet = dynamic_cast<UIActivityViewController*>(tabs_->topPresentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->modalPresentationStyle, UIModalPresentationStyle::Popover);
        EXPECT_EQ(sheet->popoverPresentationController().sourceView, &cell);
        CGRect at = sheet->popoverPresentationController().sourceRect;
        EXPECT_EQ(at.size.width, 1);
        EXPECT_EQ(at.size.height, 1);
        // The one-point source rectangle sits in the middle: a cell of 320 by 44 points would give
        // (160, 22).
        EXPECT_DOUBLE_EQ(at.origin.x, cell.bounds().size.width / 2);
        EXPECT_DOUBLE_EQ(at.origin.y, cell.bounds().size.height / 2);
        ASSERT_TRUE(sheet->completionWithItemsHandler);
        // Both rows run in one test, so the banner and the notification limit from the first row
        // are cleared before the second is checked.
        NoticeBanner::defaultPresenter().clear();
        LVHelper::resetNotifyLimit();
        // A cancelled share must stay silent. Pending work is dispatched before looking, so that a
        // banner which was merely queued would be noticed.
        sheet->completionWithItemsHandler("", false, std::nullopt);
        RunLoop::main().dispatchPending();
        EXPECT_TRUE(NoticeBanner::defaultPresenter().shown().empty());
        // The handler is called by hand with a finished activity, so nothing is really shared.
        sheet->completionWithItemsHandler(UIActivityTypeCopyToPasteboard, true, std::nullopt);
        advance(0.1);
        ASSERT_EQ(NoticeBanner::defaultPresenter().shown().size(), 1u);
        EXPECT_EQ(NoticeBanner::defaultPresenter().shown()[0].title, "Completed!");
        EXPECT_EQ(NoticeBanner::defaultPresenter().shown()[0].iconName, "thanks");
        EXPECT_TRUE(Tracked("Actions", "Options - Shared", UIActivityTypeCopyToPasteboard));
        // The sheet is removed before the next row, which would otherwise find the old one still
        // on top.
        sheet->dismissViewControllerAnimated(false);
        advance(1);
    }
    EXPECT_TRUE(Tracked("Actions", "Options - buttonPress", "Share"));
    EXPECT_EQ(Cell(2, 0).selectionStyle, UITableViewCellSelectionStyle::None);
    EXPECT_FALSE(options_->tableView().indexPathForSelectedRow()) << "rows are deselected at once";
}

// The settings screen on the phone in the light and the dark style, for a
// person to look at (build/test-output/shell); the checked box is drawn in
// the application's colour.
TEST_F(SettingsScreens, ScreenshotsLightAndDark) {
    // The theme is installed before the tabs are built, because bars take their look when they are
    // created.
    LVUIStyle::setNavBarStyle(false);
    LVUIStyle::setBottomBarStyle();
    LVUIStyle::setGlobalStyle();
    // Turns one box on, so that there is a checked one to sample further down.
    UserDefaults::standard().setBool(true, SettingsKey::WorkAsServer);
    ShowTabs(true);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/shell";
    fs::create_directories(dir);
    // Indexed by the style, 0 for light and 1 for dark, so that the two passes can be compared
    // after the loop.
    double background[2] = {0, 0};
    for (bool dark : {false, true}) {
        window().setOverrideUserInterfaceStyle(dark ? UIUserInterfaceStyle::Dark : UIUserInterfaceStyle::Light);
        options_->tableView().scrollToRowAtIndexPath({0, 0}, UITableViewScrollPosition::Top, false);
        advance(1);
        window().layoutIfNeeded();
        // Drawn at scale 2, so the positions in points below are doubled to reach the right pixel.
        UIImage shot = UIViewRenderer::imageOfView(window(), 2);
        ASSERT_TRUE(UIViewRenderer::writePNG(window(), dir + "/settings-phone-" + (dark ? "dark" : "light") + ".png", 2));
        const Bitmap* bits = shot.CGImage();
        ASSERT_TRUE(bits);
        // Below the first section, beside its footer's text, the grouped
        // table's background; the rows stand out from it in both styles.
        CGRect cellFrame = Cell(0, 0).frameInWindow();
        CGRect last = Cell(0, 5).frameInWindow();
        // Five points in from the left edge and three points below the last row, which is outside
        // the rows and beside the footer's text.
        RGBA p = bits->pixel(int((last.minX() + 5) * 2), int((last.maxY() + 3) * 2));
        // The mean of the three channels serves as brightness from 0 to 255.
        background[dark] = (p.r + p.g + p.b) / 3.0;
        RGBA row = bits->pixel(int((cellFrame.minX() + 5) * 2), int((cellFrame.minY() + 4) * 2));
        EXPECT_GT(std::abs((row.r + row.g + row.b) / 3.0 - background[dark]), 10) << (dark ? "dark" : "light");
        // The checked box of "Work as media server".
        UIView* box = Cell(1, 2).accessoryView();
        ASSERT_TRUE(box);
        // Fetching the cell may have scrolled the table, so the window is laid out and drawn again
        // before the box is sampled.
        window().layoutIfNeeded();
        shot = UIViewRenderer::imageOfView(window(), 2);
        CGRect f = box->frameInWindow();
        // The sample lies 30 percent in from the box's left and top edges, away from its middle.
        RGBA c = shot.CGImage()->pixel(int((f.minX() + f.width() * 0.3) * 2), int((f.minY() + f.height() * 0.3) * 2));
        // The light value is expected in both passes, so the box keeps one colour in the dark
        // style too. A tolerance of 30 in 255 leaves room for drawing differences.
        UIColor app = LVUIStyle::color("Color.MainApp").resolved(false);
        EXPECT_NEAR(c.r, app.red * 255, 30);
        EXPECT_NEAR(c.b, app.blue * 255, 30);
    }
    // The styles must really differ: the light background has to be more than 60 levels brighter
    // than the dark one.
    EXPECT_GT(background[0], background[1] + 60) << "light " << background[0] << ", dark " << background[1];
    // The forced style and the themed bars are undone, so that they do not carry over into another
    // test.
    window().setOverrideUserInterfaceStyle(UIUserInterfaceStyle::Unspecified);
    LVUIStyle::setNavBarStyle(true);
}

} // namespace
