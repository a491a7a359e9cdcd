// The home screen's doors headless on the manual clock: the browser action,
// the pasteboard and news offers, the resume without a renderer; and what a
// start's command line asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/LVLaunchRequests.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AudioServices.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIPasteboard.h"
#include "server/LVMediaPlayerController.h"
#include "shell/SettingsKeys.h"
#include "shell/screens/WebViewController.h"
#include "tests/app/AppTestSupport.h"

namespace {

using namespace apptest;

// Drives the home screen through the fixture's delegate and checks what each action leaves behind:
// a presented alert or viewer, the top of the home navigation stack, the panel's media, or stored
// defaults. Screen tests call Launch() first, because Home() and Tabs() dereference the delegate
// and the key window, then trigger an action and Settle() so that delayed work runs on the manual
// clock. SetUp clears the remembered addresses and the last played item, but not the pasteboard or
// the remote config, so tests that change those put them back. The command line test parses
// arguments and needs no launch.
class HomeEntry : public AppTest {
protected:
    // The pasteboard's detection answers on another thread.
    bool AlertShows() {
        // The real sleep gives the other thread time to answer, and Settle() then runs what it
        // handed to the main loop. With no alert all 200 rounds pass, at least one second of real
        // time, so a false result is slow but not premature.
        for (int i = 0; i < 200 && !Alert(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Settle(0.1);
        }
        return Alert() != nullptr;
    }
    lv::UIAlertController* Alert() {
        // Null both when nothing is presented and when the presented screen is of another kind.
        return dynamic_cast<lv::UIAlertController*>(Tabs().presentedViewController());
    }
};

TEST_F(HomeEntry, APasteboardAddressIsOfferedOnceAndOpensInTheBrowser) {
    Launch();
    lv::UIPasteboard& board = lv::UIPasteboard::generalPasteboard();
    board.setURL("https://video.example.org/watch?v=1");
    Home().checkPasteboard();
    // Fatal on failure, since the lines below dereference Alert().
    ASSERT_TRUE(AlertShows());
    EXPECT_EQ(Alert()->title(), "Open \"https://video.example.org/watch?v=1\"?");
    ASSERT_EQ(Alert()->actions().size(), 2u);
    EXPECT_EQ(Alert()->actions()[0]->style, lv::UIAlertActionStyle::Cancel);
    EXPECT_TRUE(Alert()->performActionWithTitle("OK"));
    Settle();
    EXPECT_EQ(HomeTop(), "wkWebMediaView");
    EXPECT_EQ(lv::UserDefaults::standard().objectForKey("LastWebUrl").asString(), "https://video.example.org/watch?v=1");

    // The same address again, a short one, or text that is no address: no offer.
    for (std::string text : {"https://video.example.org/watch?v=1", "http://ab"}) {
        board.setURL(text);
        Home().checkPasteboard();
        Home()._checkUrlInPasteboard();
        EXPECT_FALSE(AlertShows()) << text;
    }
    board.setString("just some words");
    Home()._checkUrlInPasteboard();
    Settle();
    EXPECT_FALSE(Alert());
    // A new one is offered; "Cancel" leaves the browser's page as it was.
    board.setURL("http://abc");
    Home()._checkUrlInPasteboard();
    // Called directly, the check shows its alert after manual time alone, without the real waiting
    // of AlertShows().
    Settle();
    ASSERT_TRUE(Alert());
    EXPECT_TRUE(Alert()->performActionWithTitle("Cancel"));
    Settle();
    EXPECT_EQ(lv::UserDefaults::standard().objectForKey("LastWebUrl").asString(), "https://video.example.org/watch?v=1");
    // The general pasteboard outlives the test; an address left on it could be offered to a later
    // one.
    board.setItems({});
}

TEST_F(HomeEntry, TheNewsPageOpensOnceAndNeverForAShortValue) {
    lv::RemoteConfig& config = lv::LVDataCenter::sharedInstance().remoteConfig();
    // Set before the launch, so that the check made on appearance already reads the short value
    // and opens nothing.
    config.setDefaults(lv::Dictionary{{"news_url", lv::Value("none")}});
    Launch();  // the screen's appearance checks once
    Home().checkForNews();
    Settle();
    EXPECT_FALSE(HomeNav().presentedViewController());

    config.setDefaults(lv::Dictionary{{"news_url", lv::Value("https://lumivo.app/news/12")}});
    // Drops sounds played earlier, so the single one counted below belongs to this check.
    lv::SystemSounds::clearPlayed();
    Home().checkForNews();
    Settle();
    auto* viewer = dynamic_cast<lv::UINavigationController*>(HomeNav().presentedViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(dynamic_cast<lv::WebViewController*>(viewer->topViewController())->url, "https://lumivo.app/news/12");
    ASSERT_EQ(lv::SystemSounds::played().size(), 1u);
    EXPECT_EQ(lv::SystemSounds::played()[0].sound, 1007u);
    // With the viewer gone, a null presented screen after the next check shows that the same
    // address was not opened again.
    HomeNav().dismissViewControllerAnimated(false);
    Settle();
    Home().checkForNews();
    Settle();
    EXPECT_FALSE(HomeNav().presentedViewController());
    EXPECT_EQ(lv::UserDefaults::standard().objectForKey("newsUrl").asString(), "https://lumivo.app/news/12");
    // The remote config is shared too; this keeps the news page from opening in later launches.
    config.setDefaults(lv::Dictionary{{"news_url", lv::Value("none")}});
}

TEST_F(HomeEntry, WithoutARendererADownloadedSongPlaysInThePanelAndAVideoInThePlayer) {
    Launch();
    lv::UserDefaults& d = lv::UserDefaults::standard();
    // Nothing stored: nothing happens.
    Home().playLastPlayedMedia();
    Settle();
    EXPECT_EQ(HomeNav().viewControllers().size(), 1u);

    // The bytes need not be playable: only the address of the player's item is compared.
    writeFile(D("Downloaded/song.mp3"), "not really");
    // Type 3 leads to the panel and type 2, below, to the player screen. This record has both a
    // web address and a downloaded file, and the file is the one played; position 42.5 arrives as
    // start_pos.
    d.setObject(lv::Value(lv::Dictionary{{"media_type", lv::Value(3)},
                                         {"title", lv::Value("A Song")},
                                         {"media_url", lv::Value("https://music.example.org/song.mp3")},
                                         {"file_downloaded", lv::Value(D("Downloaded/song.mp3"))},
                                         {"position", lv::Value(42.5)}}),
                "lastPlayedMedia");
    Home().playLastPlayedMedia();
    Settle();
    auto panel = LVControlView::sharedInstance();
    EXPECT_EQ(panel->mediaInfo().get("start_pos").asDouble(), 42.5);
    EXPECT_EQ(panel->mediaInfo().get("title").asString(), "A Song");
    ASSERT_TRUE(panel->avPlayer && panel->avPlayer->currentItem());
    EXPECT_EQ(panel->avPlayer->currentItem()->URL(), lv::FileURL::fileURLWithPath(D("Downloaded/song.mp3")));

    // A video: the player screen, from the stored address.
    d.setObject(lv::Value(lv::Dictionary{{"media_type", lv::Value(2)},
                                         {"title", lv::Value("Clip")},
                                         {"media_url", lv::Value(lv::FileURL::fileURLWithPath(D("none.mp4")))},
                                         {"position", lv::Value(0)}}),
                "lastPlayedMedia");
    // Position 0 gives no start_pos. The check comes before Settle(), so the 42.5 of the song must
    // be gone by the time the call returns.
    Home().playLastPlayedMedia();
    EXPECT_FALSE(panel->mediaInfo().contains("start_pos"));
    Settle();
    auto* player = dynamic_cast<LVMediaPlayerController*>(HomeNav().topViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->dicMedia().get("title").asString(), "Clip");
    // No such file is written; the screen is only asked which media it was given.
    EXPECT_EQ(player->dicMedia().get("media_url").asString(), lv::FileURL::fileURLWithPath(D("none.mp4")));
    HomeNav().popToRootViewControllerAnimated(false);
    Settle();
}

TEST_F(HomeEntry, TheLastPlayedRowsButtonForgetsTheItemElseSharesOrThanks) {
    Launch();
    lv::UserDefaults& d = lv::UserDefaults::standard();
    d.setObject(lv::Value(lv::Dictionary{{"title", lv::Value("Old")}}), "lastPlayedMedia");
    d.setBool(true, lv::SettingsKey::AppRated);
    // Forgetting the item ends the action: although the app counts as rated, no share sheet
    // follows.
    Home().onClearHistory();
    Settle();
    EXPECT_TRUE(d.objectForKey("lastPlayedMedia").isNull());
    EXPECT_FALSE(Tabs().presentedViewController());
    // Nothing to forget, once rated: the share sheet.
    Home().onClearHistory();
    Settle();
    EXPECT_TRUE(dynamic_cast<lv::UIActivityViewController*>(Tabs().presentedViewController()));
    // Clears the sheet, so that whatever is presented after the next call comes from that call.
    Tabs().dismissViewControllerAnimated(false);
    Settle();
    // Not rated: the thanks popup.
    d.setBool(false, lv::SettingsKey::AppRated);
    Home().onClearHistory();
    Settle();
    // The popup's own class is not checked, only that something is presented and that it is not
    // the share sheet.
    EXPECT_TRUE(lv::UIInspector::findAllByClass(*App().keyWindow(), "UIActivityViewController").empty());
    EXPECT_TRUE(Tabs().presentedViewController());
}

TEST_F(HomeEntry, AStartsCommandLineNamesQuickActionsDocumentsAndLinks) {
    std::vector<std::string> args{"--shortcut", "TWO", "notes/a.txt", "/abs/b c.pdf", "file:///x/y.mp3",
                                  "https://lumivo.app/en/web?u=abc", "--frobnicate"};
    std::string error;
    auto requests = LVLaunchRequests::Parse(args, "/home/me", &error);
    ASSERT_TRUE(requests) << error;
    EXPECT_EQ(requests->shortcuts, std::vector<std::string>{"TWO"});
    EXPECT_EQ(requests->documents, (std::vector<std::string>{"file:///home/me/notes/a.txt", "file:///abs/b%20c.pdf",
                                                             "file:///x/y.mp3"}));
    EXPECT_EQ(requests->links, std::vector<std::string>{"https://lumivo.app/en/web?u=abc"});
    // What it does not know stays for the caller to refuse.
    EXPECT_EQ(args, std::vector<std::string>{"--frobnicate"});

    // An option without its value fails the whole parse, and the message names the option.
    std::vector<std::string> missing{"--shortcut"};
    EXPECT_FALSE(LVLaunchRequests::Parse(missing, "/", &error));
    EXPECT_NE(error.find("--shortcut"), std::string::npos);
}

} // namespace
