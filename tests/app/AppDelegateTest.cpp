// The application delegate headless on the manual clock: the launch
// sequence, quick actions and the desktop entry, opened documents (where
// they are kept and how they are revealed in the Files tab), links to our
// web page and push payloads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/ui/DesktopEntry.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/screens/WebViewController.h"
#include "tests/app/AppTestSupport.h"

namespace {

using namespace apptest;

class Delegate : public AppTest {};

TEST_F(Delegate, LaunchRunsItsSequenceAndBuildsTheWindow) {
    lv::UserDefaults& d = lv::UserDefaults::standard();
    // An earlier version ran and was rated; the user reads Japanese.
    d.setObject(lv::Value("0.9"), lv::SettingsKey::AppVersion);
    d.setInteger(7, lv::SettingsKey::SuccessCount);
    d.setBool(true, lv::SettingsKey::AppRated);
    d.setObject(lv::Value(lv::Array{lv::Value("ja-JP"), lv::Value("en")}), "AppleLanguages");
    lv::UIApplication::sharedApplication().applicationIconBadgeNumber = 5;
    Launch();
    d.removeObjectForKey("AppleLanguages");

    EXPECT_EQ(d.integerForKey(lv::SettingsKey::SuccessCount), 0);
    EXPECT_FALSE(d.boolForKey(lv::SettingsKey::AppRated));
    EXPECT_EQ(d.storedObjectForKey(lv::SettingsKey::AppVersion).asString(), lv::Bundle::mainBundle().shortVersion());
    EXPECT_TRUE(lv::isCJKLanguage.load());
    EXPECT_EQ(App().applicationIconBadgeNumber, 0);
    ASSERT_TRUE(delegate_->tracker);
    EXPECT_EQ(delegate_->tracker->trackingId(), LVAppDelegate::kTrackingIdDefault);
    EXPECT_TRUE(lv::Messaging::isConfigured());
    EXPECT_EQ(lv::UNUserNotificationCenter::currentNotificationCenter().delegate, delegate_.get());

    // The four quick actions, in order.
    ASSERT_EQ(App().shortcutItems.size(), 4u);
    const char* types[] = {"ONE", "TWO", "THREE", "FOUR"};
    const char* icons[] = {"3dtouch_photo", "3dtouch_music", "3dtouch_file", "3dtouch_web"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(App().shortcutItems[i].type, types[i]);
        EXPECT_EQ(App().shortcutItems[i].iconName, icons[i]);
    }
    EXPECT_EQ(App().shortcutItems[3].localizedTitle, "Web");

    // The window: the tabs, the home screen first and on screen.
    LVMainViewController* home = delegate_->getMainViewController(false);
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->isViewLoaded());
    EXPECT_EQ(Tabs().selectedIndex(), 0);
    EXPECT_EQ(Tabs().viewControllers().size(), 4u);
    // No UPnP service at launch (nor here, without a network).
    EXPECT_FALSE(LVMediaManager::shareInstance().isStarted());
    // English again for the tests after this one.
    lv::isCJKLanguage = false;
}

TEST_F(Delegate, TheDesktopEntryCarriesTheQuickActionsAndIsValid) {
    Launch();
    std::string path = xdg_ + "/applications/org.lumivo.Lumivo.desktop";
    std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("Actions=ONE;TWO;THREE;FOUR;"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Action TWO]\nName=Music\nIcon=3dtouch_music\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" --shortcut FOUR\n"), std::string::npos) << text;
    std::string command = "desktop-file-validate '" + path + "' > " + xdg_ + "/validate.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(xdg_ + "/validate.log");

    // An Exec argument with reserved characters is quoted and escaped.
    EXPECT_EQ(lv::DesktopEntry::ExecArgument("/opt/my apps/lumivo"), "\"/opt/my apps/lumivo\"");
    EXPECT_EQ(lv::DesktopEntry::ExecArgument("/a$b\"c%"), "\"/a\\$b\\\"c%%\"");
    EXPECT_EQ(lv::DesktopEntry::ExecArgument("/usr/bin/lumivo"), "/usr/bin/lumivo");
}

TEST_F(Delegate, QuickActionsMapToTheirScreensAndAnUnknownOneOpensTheBrowser) {
    struct Case {
        const char* type;
        int code;
    } cases[] = {{"ONE", 0}, {"TWO", 1}, {"THREE", 2}, {"FOUR", 3}, {"", 3}, {"FIVE", 3}, {"one", 3}};
    for (const Case& c : cases) EXPECT_EQ(LVAppDelegate::ActionCodeForShortcutType(c.type), c.code) << c.type;

    Launch();
    // From the Files tab with a screen presented over the tabs.
    Tabs().setSelectedIndex(1);
    Tabs().presentViewController(std::make_shared<StandIn>("sheet"), false);
    Settle();
    bool completed = false;
    delegate_->performActionForShortcutItem(App(), {"SOMETHING", "", ""}, [&](bool) { completed = true; });
    EXPECT_TRUE(completed);
    // The home screen comes to the front at once and acts 0.5 s later.
    EXPECT_EQ(Tabs().selectedIndex(), 0);
    Settle(0.4);
    EXPECT_EQ(HomeTop(), "");
    Settle(0.2);
    EXPECT_EQ(HomeTop(), "wkWebMediaView");
    EXPECT_FALSE(Tabs().presentedViewController());
    // Without an address the browser opens its own page.
    EXPECT_TRUE(lv::UserDefaults::standard().objectForKey("LastWebUrl").isNull());
    EXPECT_TRUE(HomeNav().topViewController()->hidesBottomBarWhenPushed);

    // The music one replaces it with the music screens.
    delegate_->performActionForShortcutItem(App(), {"TWO", "", ""}, {});
    Settle();
    EXPECT_EQ(HomeTop(), "musicStandIn");
    EXPECT_EQ(HomeNav().viewControllers().size(), 2u);
}

// Where an opened document is kept: the rule and its mends.
TEST_F(Delegate, OpenedDocumentsAreKeptByWholeFolders) {
    writeFile(D("Inbox/a.pdf"), "inbox");
    writeFile(D("Music/b.mp3"), "music");
    writeFile(D("Inbox-old/c.txt"), "old inbox");
    writeFile(docs_ + ".bak/d.txt", "beside");
    writeFile(D("Music/../Inbox/e.txt"), "dotted");
    writeFile(Outside("f.txt"), "outside");
    fs::create_directory_symlink(D("Inbox"), Outside("inbox-link"));
    writeFile(Outside("inbox-link/g.txt"), "linked");

    struct Case {
        std::string path, stored;
        bool sourceKept;
    } cases[] = {
        {D("Inbox/a.pdf"), D("Shared/a.pdf"), false},          // delivered: moved
        {D("Music/b.mp3"), D("Music/b.mp3"), true},            // already ours: in place
        {D("Inbox-old/c.txt"), D("Inbox-old/c.txt"), true},    // not the inbox
        {docs_ + ".bak/d.txt", D("Shared/d.txt"), true},       // not the documents folder
        {D("Music/../Inbox/e.txt"), D("Shared/e.txt"), false}, // ".." resolved: the inbox
        {Outside("f.txt"), D("Shared/f.txt"), true},           // someone else's: copied
        {Outside("inbox-link/g.txt"), D("Shared/g.txt"), false},  // a link into the inbox
    };
    for (const Case& c : cases) {
        std::string before = readFile(c.path);
        auto stored = LVAppDelegate::StoreOpenedDocument(c.path);
        ASSERT_TRUE(stored) << c.path;
        EXPECT_EQ(*stored, c.stored) << c.path;
        EXPECT_EQ(readFile(*stored), before) << c.path;
        EXPECT_EQ(fs::exists(c.path), c.sourceKept) << c.path;
    }
    EXPECT_FALSE(LVAppDelegate::StoreOpenedDocument(Outside("missing.txt")));
    EXPECT_FALSE(fs::exists(D("Shared/missing.txt")));
}

TEST_F(Delegate, ATakenNameKeepsTheOldFileAndANewerVersionBesideIt) {
    writeFile(D("Shared/report.txt"), "version 1");
    writeFile(Outside("same/report.txt"), "version 1");
    writeFile(Outside("new/report.txt"), "version 2");
    writeFile(D("Inbox/report.txt"), "version 3");

    // The same bytes again: the stored file is it, nothing is added.
    EXPECT_EQ(LVAppDelegate::StoreOpenedDocument(Outside("same/report.txt")), D("Shared/report.txt"));
    EXPECT_FALSE(fs::exists(D("Shared/report(1).txt")));
    // Other bytes: the next free numbered name, the old file untouched.
    EXPECT_EQ(LVAppDelegate::StoreOpenedDocument(Outside("new/report.txt")), D("Shared/report(1).txt"));
    EXPECT_EQ(LVAppDelegate::StoreOpenedDocument(D("Inbox/report.txt")), D("Shared/report(2).txt"));
    EXPECT_EQ(readFile(D("Shared/report.txt")), "version 1");
    EXPECT_EQ(readFile(D("Shared/report(1).txt")), "version 2");
    EXPECT_EQ(readFile(D("Shared/report(2).txt")), "version 3");
    EXPECT_TRUE(fs::exists(Outside("new/report.txt")));
    EXPECT_FALSE(fs::exists(D("Inbox/report.txt")));
}

TEST_F(Delegate, AnOpenedDocumentIsRevealedInTheFilesTab) {
    Launch();
    writeFile(D("Inbox/movie.mp4"), "m");
    writeFile(D("Music/Live/song.mp3"), "s");
    writeFile(D("Music/other.mp3"), "o");

    // Not a file, or nothing: refused.
    EXPECT_FALSE(delegate_->openURL(App(), ""));
    EXPECT_FALSE(delegate_->openURL(App(), "https://example.org/a.mp4"));
    EXPECT_FALSE(delegate_->openURL(App(), Url(Outside("missing.mp4"))));
    Settle();
    EXPECT_EQ(Tabs().selectedIndex(), 0);

    // From the inbox: moved to "Shared", the tab enters it and selects it.
    EXPECT_TRUE(delegate_->openURL(App(), Url(D("Inbox/movie.mp4"))));
    Settle();
    EXPECT_EQ(Tabs().selectedIndex(), 1);
    EXPECT_EQ(FilesTop().path(), D("Shared"));
    EXPECT_EQ(SelectedFile(), "movie.mp4");

    // Another folder shown: back to the root, then down to the file's folder.
    EXPECT_TRUE(delegate_->openURL(App(), Url(D("Music/Live/song.mp3"))));
    Settle();
    EXPECT_EQ(FilesTop().path(), D("Music/Live"));
    EXPECT_EQ(FilesNav().viewControllers().size(), 3u);
    EXPECT_EQ(SelectedFile(), "song.mp3");
    EXPECT_TRUE(fs::exists(D("Music/Live/song.mp3")));

    // A folder on the way of the shown one: one level up from the root.
    EXPECT_TRUE(delegate_->openURL(App(), Url(D("Music/other.mp3"))));
    Settle();
    EXPECT_EQ(FilesTop().path(), D("Music"));
    EXPECT_EQ(SelectedFile(), "other.mp3");

    // The shown folder itself: reloaded, nothing pushed. A file added
    // meanwhile shows after the reload.
    writeFile(D("Music/new.mp3"), "n");
    delegate_->getMainViewController(false)->performAction(2, lv::Value(D("Music/new.mp3")));
    Settle();
    EXPECT_EQ(FilesNav().viewControllers().size(), 2u);
    EXPECT_EQ(SelectedFile(), "new.mp3");

    // A screen over the tabs: nothing is revealed (the file stays stored).
    Tabs().setSelectedIndex(0);
    Tabs().presentViewController(std::make_shared<StandIn>("sheet"), false);
    Settle();
    writeFile(Outside("late.txt"), "l");
    EXPECT_TRUE(delegate_->openURL(App(), Url(Outside("late.txt"))));
    Settle();
    EXPECT_EQ(Tabs().selectedIndex(), 0);
    EXPECT_TRUE(fs::exists(D("Shared/late.txt")));
}

TEST_F(Delegate, ARevealNeverEntersALockedFolderNorAFolderThatOnlyBeginsAlike) {
    writeFile(D("Private/secret.txt"), "s");
    writeFile(D("Musical/a.mp3"), "a");
    writeFile(D("Music/b.mp3"), "b");
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("/Private")}), "lockedFolders");
    Launch();

    EXPECT_TRUE(delegate_->openURL(App(), Url(D("Private/secret.txt"))));
    Settle();
    EXPECT_EQ(Tabs().selectedIndex(), 1);
    EXPECT_EQ(FilesTop().path(), docs_);
    EXPECT_EQ(FilesNav().viewControllers().size(), 1u);
    EXPECT_EQ(SelectedFile(), "");

    // "Musical" is not inside "Music".
    Home().performAction(2, lv::Value(D("Music/b.mp3")));
    Settle();
    ASSERT_EQ(FilesTop().path(), D("Music"));
    Home().performAction(2, lv::Value(D("Musical/a.mp3")));
    Settle();
    EXPECT_EQ(FilesTop().path(), D("Musical"));
    EXPECT_EQ(FilesNav().viewControllers().size(), 2u);
    EXPECT_EQ(SelectedFile(), "a.mp3");
}

TEST_F(Delegate, LinksToOurPageOpenTheBrowserAndOthersGoToTheSystem) {
    struct Case {
        const char* url;
        std::optional<std::string> reference;
    } cases[] = {
        {"https://lumivo.app/web?u=abc", std::nullopt},          // two components
        {"https://lumivo.app/en/web?u=abc", "abc"},
        {"https://www.LUMIVO.app/en/WEB/more?x=1&u=a%2Bb%3D", "a+b="},
        {"https://lumivo.app/en/web?uu=1", std::nullopt},
        {"https://lumivo.app/en/site?u=abc", std::nullopt},
        {"https://example.org/en/web?u=abc", std::nullopt},
        {"https://lumivo.app/en/web?u=", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LVAppDelegate::BrowserLinkReference(c.url, "lumivo.app"), c.reference) << c.url;

    Launch();
    EXPECT_FALSE(delegate_->continueUserActivity(App(), {"lv.other", "https://lumivo.app/en/web?u=abc"}));
    EXPECT_TRUE(delegate_->continueUserActivity(App(), {lv::NSUserActivityTypeBrowsingWeb, "https://lumivo.app/web"}));
    Settle();
    EXPECT_EQ(RecordingDesktop::opened(), std::vector<std::string>{"https://lumivo.app/web"});
    EXPECT_EQ(HomeTop(), "");

    EXPECT_TRUE(
        delegate_->continueUserActivity(App(), {lv::NSUserActivityTypeBrowsingWeb, "https://lumivo.app/en/web?u=abc"}));
    Settle();
    EXPECT_EQ(HomeTop(), "wkWebMediaView");
    EXPECT_EQ(lv::UserDefaults::standard().objectForKey("LastWebUrl").asString(),
              "data:application/octet-stream;base64,abc");
    EXPECT_EQ(RecordingDesktop::opened().size(), 1u);

    // A reference that makes no address: the browser opens its own page.
    lv::UserDefaults::standard().removeObjectForKey("LastWebUrl");
    EXPECT_TRUE(delegate_->continueUserActivity(
        App(), {lv::NSUserActivityTypeBrowsingWeb, "https://lumivo.app/en/web?u=two%20words"}));
    Settle();
    EXPECT_EQ(HomeTop(), "wkWebMediaView");
    EXPECT_TRUE(lv::UserDefaults::standard().objectForKey("LastWebUrl").isNull());
}

TEST_F(Delegate, PushPayloadsOpenThePageViewerOrTheSystemBrowser) {
    Launch();
    struct Case {
        lv::Dictionary payload;
        bool viewer;
        const char* system;
    } cases[] = {
        {{{"url", lv::Value("https://news.example.org/a")}}, true, nullptr},
        {{{"url", lv::Value("https://news.example.org/b")}, {"open", lv::Value("safari")}}, false,
         "https://news.example.org/b"},
        {{{"url", lv::Value("https://news.example.org/c")}, {"open", lv::Value("app")}}, true, nullptr},
        {{{"url", lv::Value("mailto:team@example.org")}}, false, "mailto:team@example.org"},
        {{{"title", lv::Value("only text")}}, false, nullptr},
    };
    for (const Case& c : cases) {
        RecordingDesktop::opened().clear();
        delegate_->didReceiveRemoteNotification(c.payload);
        // Never inside the platform's callback.
        EXPECT_FALSE(HomeNav().presentedViewController());
        Settle();
        auto* viewer = dynamic_cast<lv::UINavigationController*>(HomeNav().presentedViewController());
        EXPECT_EQ(viewer != nullptr, c.viewer);
        if (viewer) {
            auto* page = dynamic_cast<lv::WebViewController*>(viewer->topViewController());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->url, c.payload.get("url").asString());
            HomeNav().dismissViewControllerAnimated(false);
            Settle();
        }
        EXPECT_EQ(RecordingDesktop::opened(), c.system ? std::vector<std::string>{c.system} : std::vector<std::string>{});
    }

    // A tapped notification and one that arrives in front go the same way.
    lv::UNNotificationResponse response;
    response.notification.request.content.userInfo = lv::Dictionary{{"url", lv::Value("https://example.org/t")}};
    bool done = false;
    delegate_->didReceiveNotificationResponse(lv::UNUserNotificationCenter::currentNotificationCenter(), response,
                                              [&] { done = true; });
    EXPECT_TRUE(done);
    Settle();
    EXPECT_TRUE(HomeNav().presentedViewController());
}

TEST_F(Delegate, OnlyOurBackgroundDownloadSessionIsCompleted) {
    LVAppDelegate delegate;
    struct Case {
        std::string identifier;
        bool completed;
    } cases[] = {{LVAppDelegate::kBackgroundSessionDefault, true},
                 {std::string(LVAppDelegate::kBackgroundSessionDefault) + ".2", true},
                 {"org.example.other", false},
                 {"", false}};
    for (const Case& c : cases) {
        bool called = false;
        delegate.handleEventsForBackgroundURLSession(App(), c.identifier, [&] { called = true; });
        EXPECT_EQ(called, c.completed) << c.identifier;
    }
    EXPECT_EQ(delegate.supportedInterfaceOrientationsForWindow(App(), nullptr), 26u);
}

TEST_F(Delegate, AWindowOfAnotherShapeGivesNoHomeScreen) {
    Launch();
    lv::UIWindow* w = App().keyWindow();
    auto tabs = w->rootViewController()->shared_from_this();
    w->setRootViewController(std::make_shared<StandIn>("root"));
    EXPECT_EQ(delegate_->getMainViewController(true), nullptr);
    auto wrong = std::make_shared<lv::UITabBarController>();
    wrong->setViewControllers({std::make_shared<StandIn>("tab")});
    w->setRootViewController(wrong);
    EXPECT_EQ(delegate_->getMainViewController(false), nullptr);
    w->setRootViewController(tabs);
    EXPECT_TRUE(delegate_->getMainViewController(false));
}

} // namespace
