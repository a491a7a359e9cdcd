// The music library screens on the main loop's manual clock, over libraries
// made by ffmpeg and retagged with TagLib: the tabs the home screen's segue
// opens, the sections of the user's collation, choosing a song or a
// collection, back, the playlists' menu, row texts and marks, the empty and
// the unreadable library, and a picture of song rows with artwork.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "library/screens/LVMusicPlayerController.h"
#include "library/screens/LVMusicTabBarController.h"
#include "library/screens/LVMusicViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/MusicFixture.h"
#include "tests/server/ServerTestWorld.h"

using Strings = std::vector<std::string>;
using lv::NSIndexPath;
namespace fs = std::filesystem;

namespace {

// The fixture songs in the library the program reads.
void BuildLibraryOnce() {
    // The static's initializer runs once per process, so although SetUp calls this before each
    // test, the folder is built and scanned a single time. The files have to exist before the scan
    // that reads them.
    static bool built = [] {
        lv::test::buildMusicFolder(servertest::World::get().music);
        lv::MPMediaLibrary::defaultMediaLibrary().scan();
        return true;
    }();
    (void)built;
}

// A library of its own: one copy of the fixture's MP3 (with its cover) per
// tag set, scanned.
struct Tags {
    // The constructor is not explicit, so a test can write {"Abend"} for a song with a title
    // alone; artist and album then stay empty strings.
    Tags(std::string t, std::string a = {}, std::string al = {})
        : title(std::move(t)), artist(std::move(a)), album(std::move(al)) {}
    std::string title, artist, album;
};
// File i belongs to songs[i], so a test can reach one song's file by its index, for example
// song0.mp3 for the first. The directory is not cleared first, so each test passes a name of its
// own; otherwise files left by a longer list would be scanned as well.
struct OwnLibrary {
    std::string dir;
    std::unique_ptr<lv::MPMediaLibrary> library;
    OwnLibrary(const std::string& name, const std::vector<Tags>& songs) {
        dir = servertest::World::get().base + "/" + name;
        fs::create_directories(dir);
        for (std::size_t i = 0; i < songs.size(); ++i) {
            std::string file = dir + "/song" + std::to_string(i) + ".mp3";
            // Needs the fixture folder from BuildLibraryOnce. Without overwrite_existing,
            // copy_file throws when a file of that name is already there from an earlier run.
            fs::copy_file(servertest::World::get().music + "/Third/song.mp3", file, fs::copy_options::overwrite_existing);
            lv::test::retag(file, {songs[i].title, songs[i].artist, songs[i].album, "", "", "", ""});
        }
        // The library is made and scanned after the last file is tagged, so its contents are
        // complete when the constructor returns.
        library = std::make_unique<lv::MPMediaLibrary>(dir, "");
        library->scan();
    }
};

// Comparing the identifiers checks both which songs a list holds and their order, also where two
// songs share a title.
std::vector<lv::MPMediaEntityPersistentID> IdsOf(const std::vector<lv::MPMediaItem>& songs) {
    std::vector<lv::MPMediaEntityPersistentID> ids;
    for (const auto& s : songs) ids.push_back(s.persistentID());
    return ids;
}

lv::CGPoint Mid(const lv::CGRect& r) { return {r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

Strings TitlesOf(const std::vector<lv::MPMediaItem>& songs) {
    Strings out;
    for (const auto& s : songs) out.push_back(s.title());
    return out;
}

// Each test starts from a navigation controller holding only root_, on a phone profile, in
// English, with time that moves only through Advance. The singletons used here outlive a test, so
// SetUp resets the values that tests read from them and TearDown takes the screens and the manager
// down again.
class MusicListTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        BuildLibraryOnce();
        // From here timers and animations progress only when a test calls Advance, which lets a
        // test look at the middle of an animation.
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::WorkAsServer);
        // Fixes the language, because the tests compare localized titles and sections that depend
        // on the collation. One test replaces the value in a loop; TearDown removes it.
        lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("en-US")}), "AppleLanguages");
        // The recording parts are set before the manager is started, so it starts with them.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        // Tests assert that certain actions leave the published songs and the media type alone,
        // which means something only from a known start: no songs and None.
        lv::LVMusicHelper::sharedInstance().setSelectedMusicPersistenIDs(std::nullopt);
        lv::LVDataCenter::sharedInstance().setCurrentMediaType(lv::MediaType::None);
        // The segue to the music tabs and the scene set in Show rely on these registrations, so
        // they come before any screen is opened.
        LVMusicTabBarController::registerScenes();
        // The home screen's place: a scene of the main storyboard that
        // performs "segueToMusic".
        lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMain, "testHome",
                                        [] { return std::make_shared<lv::UIViewController>(); });
        root_ = lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("testHome");
        nav_ = std::make_shared<lv::LVNavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        // Zero seconds: what is already due gets its turn without the clock moving.
        Advance(0);
    }
    // The order matters: the control panel goes first, then pending work is run off while the
    // screens and the manager still exist, then the scenes and controllers go, and the manager
    // last.
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        // Thirty seconds of manual time, which cost no real waiting, let timers and animations
        // left by the test run out before their targets are released.
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        nav_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        lv::UserDefaults::standard().removeObjectForKey("AppleLanguages");
    }
    // Relies on the application having a key window; SetUp already uses it before making it
    // visible.
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }

    // The music tabs as the home screen opens them.
    LVMusicTabBarController& OpenMusic() {
        // Has to be called while root_ is the screen shown. The second that follows carries the
        // transition past its end, so that topViewController is the tab controller.
        root_->performSegueWithIdentifier(LVMusicTabBarController::kSegueToMusic, nullptr);
        Advance(1);
        auto* tabs = dynamic_cast<LVMusicTabBarController*>(nav_->topViewController());
        EXPECT_NE(tabs, nullptr);
        return *tabs;
    }
    LVMusicViewController& Tab(LVMusicTabBarController& tabs, long index) {
        // The returned reference is owned by the tab controller and is valid only as long as that
        // one lives.
        tabs.setSelectedIndex(index);
        Advance(0.5);
        return *dynamic_cast<LVMusicViewController*>(tabs.selectedViewController());
    }
    // One list of a library of its own, as the first tab of the music tabs.
    LVMusicViewController& Show(long groupType, lv::MPMediaLibrary& library) {
        // The group type and the library are set before the push, so the list has both by the time
        // it is shown. The caller gets a plain reference: the tabs hold the list and nav_ holds
        // the tabs, so it must not be used after they are popped.
        auto list = std::make_shared<LVMusicViewController>();
        list->setGroupType(groupType);
        list->setMediaLibrary(library);
        auto tabs = std::make_shared<LVMusicTabBarController>();
        tabs->setViewControllers({list});
        tabs->setScene(lv::UIStoryboardLumivo::kMain, LVMusicTabBarController::kSceneIdentifier);
        nav_->pushViewController(tabs, false);
        Advance(0.5);
        return *list;
    }
    // A finger on the row, scrolled into view first.
    void TapRow(LVMusicViewController& list, NSIndexPath ip) {
        // The scroll is not animated and the layout is forced, so the rectangle read next is where
        // the row really is. The driver works in window coordinates, hence the conversion from the
        // table's. The second at the end covers a pushed player or the change to a collection's
        // songs.
        lv::UITableView& table = list.tableView();
        table.scrollToRowAtIndexPath(ip, lv::UITableViewScrollPosition::Middle, false);
        table.layoutIfNeeded();
        lv::CGRect r = table.rectForRowAtIndexPath(ip);
        lv::UIEventDriver(window()).tap(table.convertPointToWindow(Mid(r)));
        Advance(1);
    }
    void LongPressRow(LVMusicViewController& list, NSIndexPath ip) {
        // Unlike TapRow this does not scroll, so the row has to be visible already; the tests
        // press rows near the top.
        lv::UITableView& table = list.tableView();
        table.layoutIfNeeded();
        lv::CGRect r = table.rectForRowAtIndexPath(ip);
        lv::UIEventDriver(window()).longPress(table.convertPointToWindow(Mid(r)));
        Advance(0.5);
    }
    // Null when the top screen is something else, so tests assert on the result before they use
    // it.
    LVMusicPlayerController* Player() { return dynamic_cast<LVMusicPlayerController*>(nav_->topViewController()); }
    void PopPlayer() {
        nav_->popViewControllerAnimated(false);
        Advance(1);
    }
    lv::UITableViewCell* Cell(LVMusicViewController& list, NSIndexPath ip) {
        // A table view has cells only for rows in or near view and returns null for others, so the
        // row is brought into view first. The cell belongs to the table, and the scroll position
        // is changed by the call.
        list.tableView().scrollToRowAtIndexPath(ip, lv::UITableViewScrollPosition::Middle, false);
        list.tableView().layoutIfNeeded();
        return list.tableView().cellForRowAtIndexPath(ip);
    }
    Strings RowTitles(LVMusicViewController& list, long section) {
        // Goes through Cell for each row and so leaves the table scrolled towards the section's
        // end. Tests that look at the top afterwards set the offset back.
        Strings out;
        for (long r = 0; r < list.tableView().numberOfRowsInSection(section); ++r)
            out.push_back(Cell(list, {section, r})->textLabel().text());
        return out;
    }

    // Shared with the recording parts that SetUp gives the manager.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<lv::UIViewController> root_;
    std::shared_ptr<lv::LVNavigationController> nav_;
};

TEST_F(MusicListTest, TheHomeScreensSegueOpensFourTabs) {
    LVMusicTabBarController& tabs = OpenMusic();
    ASSERT_EQ(tabs.viewControllers().size(), 4u);
    const Strings titles = {"Playlists", "Artists", "All Music", "Albums"};
    const Strings images = {"music_playlist", "music_artist", "music_songs", "music_albums"};
    for (long i = 0; i < 4; ++i) {
        auto* list = dynamic_cast<LVMusicViewController*>(tabs.viewControllers()[std::size_t(i)].get());
        ASSERT_NE(list, nullptr);
        // The tab's position and its group type are the same number: 0 playlists, 1 artists, 2
        // songs, 3 albums.
        EXPECT_EQ(list->groupType(), i);
        auto item = list->tabBarItem();
        EXPECT_EQ(item->title, titles[std::size_t(i)]);
        EXPECT_EQ(item->image.name(), images[std::size_t(i)]);
        EXPECT_EQ(item->selectedImage.name(), images[std::size_t(i)] + "_highlighted");
        EXPECT_TRUE(item->image && item->selectedImage);
    }
    EXPECT_EQ(tabs.title(), "Playlists");
    EXPECT_EQ(tabs.preferredStatusBarStyle(), lv::UIStatusBarStyle::LightContent);
    LVMusicViewController& songs = Tab(tabs, 2);
    // The tab's title reaches the bar; its tab item keeps its own.
    EXPECT_EQ(tabs.title(), "All Music");
    EXPECT_EQ(songs.tabBarItem()->title, "All Music");
    // The songs tab lists the whole library, and mediaItems is filled as soon as the tab is shown,
    // before any row is chosen.
    EXPECT_EQ(songs.mediaItems->size(), lv::MPMediaLibrary::defaultMediaLibrary().contents()->songs.size());
    EXPECT_EQ(songs.lblNoContent, nullptr);
    // The swipe back may always begin over a list; the navigation controller
    // has its own rule back once the lists are gone.
    lv::UIGestureRecognizerDelegate* swipe = nav_->interactivePopGestureRecognizer().delegate;
    EXPECT_EQ(swipe, static_cast<lv::UIGestureRecognizerDelegate*>(&songs));
    // Back at the top of a tab leaves the music screens.
    nav_->onBtnBack(nullptr);
    Advance(1);
    EXPECT_EQ(nav_->topViewController(), root_.get());
    EXPECT_EQ(nav_->interactivePopGestureRecognizer().delegate, static_cast<lv::UIGestureRecognizerDelegate*>(nav_.get()));
}

// Five songs under A, three under B: the third of B starts the player at 7.
TEST_F(MusicListTest, SectionsFollowTheCollationAndTheStartCountsEarlierSections) {
    // Ten songs. In English and German, Ärger files under A and Ölbaum under O; 1999 begins with
    // no letter and goes to "#", which comes last.
    OwnLibrary lib("sections", {{"Abend"}, {"Alpha"}, {"Apfel"}, {"Axt"}, {"Ärger"}, {"Bach"}, {"Berg"}, {"Burg"},
                                {"Ölbaum"}, {"1999"}});
    struct Case {
        const char* language;
        Strings sections;
        Strings firstSection;
    } cases[] = {
        {"en-US", {"A", "B", "O", "#"}, {"Abend", "Alpha", "Apfel", "Axt", "Ärger"}},
        {"de-DE", {"A", "B", "O", "#"}, {"Abend", "Alpha", "Apfel", "Axt", "Ärger"}},
        // Swedish: Ä and Ö are letters after Z.
        {"sv-SE", {"A", "B", "Ä", "Ö", "#"}, {"Abend", "Alpha", "Apfel", "Axt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before Show, because the sections are built for the language in force when the list
        // is opened. Each round makes a new list for this reason.
        lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value(c.language)}), "AppleLanguages");
        LVMusicViewController& list = Show(LVMusicViewController::kGroupSongs, *lib.library);
        EXPECT_EQ(list.sectionTitles, c.sections);
        EXPECT_EQ(list.sectionIndexTitles, c.sections);
        list.tableView().layoutIfNeeded();
        ASSERT_NE(list.tableView().sectionIndexView(), nullptr);
        EXPECT_EQ(list.tableView().sectionIndexView()->titles, c.sections);
        // Each index title leads to its section's number: "#" is 3 in English and 4 in Swedish,
        // where Ä and Ö have sections of their own.
        for (std::size_t s = 0; s < c.sections.size(); ++s) EXPECT_EQ(list.indexTitleSections[c.sections[s]], long(s));
        ASSERT_EQ(list.tableView().numberOfSections(), long(c.sections.size()));
        EXPECT_EQ(RowTitles(list, 0), c.firstSection);
        EXPECT_EQ(RowTitles(list, 1), (Strings{"Bach", "Berg", "Burg"}));
        // The headers and the index.
        list.tableView().setContentOffset(list.tableView().minimumContentOffset(), false);
        list.tableView().layoutIfNeeded();
        auto* header = dynamic_cast<lv::UILabel*>(list.tableView().headerViewForSection(0)->viewWithTag(1));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), "A");
        EXPECT_EQ(header->textColor(), lv::UIColor::darkGrayColor());
        long last = long(c.sections.size()) - 1;
        // Jumping to the last index title must bring the "#" section's only row into view,
        // otherwise the cell lookup gives null.
        list.tableView().jumpToSectionIndex(last);
        list.tableView().layoutIfNeeded();
        EXPECT_NE(list.tableView().cellForRowAtIndexPath({last, 0}), nullptr);
        EXPECT_EQ(list.tableView().cellForRowAtIndexPath({last, 0})->textLabel().text(), "1999");

        // mediaItems: every song in section order.
        Strings all;
        for (const auto& section : *list.itemsInGroup)
            for (const auto& row : section) all.push_back(row.song.title());
        EXPECT_EQ(TitlesOf(*list.mediaItems), all);

        // Row 2 of section B is 5 songs of A plus 2, so 7. Swedish has five sections and only four
        // songs under A, which would give 6, so it is left out here.
        if (c.sections.size() == 4) {
            TapRow(list, {1, 2});
            LVMusicPlayerController* player = Player();
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->mediaStart, 7);
            EXPECT_EQ(player->mediaItems.at(7).title(), "Burg");
            EXPECT_EQ(IdsOf(player->mediaItems), IdsOf(*list.mediaItems));
            EXPECT_FALSE(player->playlist.has_value());
            // The published identifiers have the same order as the player's songs, so position 7
            // means the same song in both.
            EXPECT_EQ(lv::LVMusicHelper::sharedInstance().selectedMusicPersistenIDs(), IdsOf(*list.mediaItems));
            EXPECT_EQ(lv::LVDataCenter::sharedInstance().currentMediaType(), lv::MediaType::Music);
            PopPlayer();
        }
        // Takes the tabs off again, so the next language starts from the home screen; list is not
        // used after this.
        nav_->popViewControllerAnimated(false);
        Advance(1);
    }
}

TEST_F(MusicListTest, ASongInsideAnAlbumPublishesTheAlbumAndBackReturnsToIt) {
    // 30 albums of one song each, and "Album 20" of three.
    std::vector<Tags> songs;
    // The two-digit number makes the names sort in numeric order, so album n is in row n - 1 and
    // "Album 20" in row 19.
    for (int i = 1; i <= 30; ++i) {
        char album[16];
        std::snprintf(album, sizeof album, "Album %02d", i);
        songs.push_back({"Song " + std::to_string(i), "Ann", album});
    }
    songs.push_back({"Extra one", "Ann", "Album 20"});
    // Has no artist, yet it counts towards the album: the row's text below is "3 songs". In total
    // 32 songs make 30 albums.
    songs.push_back({"Extra two", "", "Album 20"});
    OwnLibrary lib("albums", songs);
    LVMusicViewController& list = Show(LVMusicViewController::kGroupAlbums, *lib.library);
    ASSERT_EQ(list.sectionTitles, Strings{"A"});
    ASSERT_EQ(list.tableView().numberOfRowsInSection(0), 30);
    // A list of collections has no songs of its own to play, so mediaItems stays unset until a
    // collection is opened.
    EXPECT_FALSE(list.mediaItems.has_value());
    lv::UITableViewCell* cell = Cell(list, {0, 19});
    EXPECT_EQ(cell->textLabel().text(), "Album 20");
    EXPECT_EQ(cell->detailTextLabel()->text(), "3 songs");
    EXPECT_EQ(Cell(list, {0, 0})->detailTextLabel()->text(), "1 song");
    EXPECT_EQ(cell->accessoryType(), lv::UITableViewCellAccessoryType::DisclosureIndicator);

    TapRow(list, {0, 19});
    // Opening a collection pushes no new screen: the same controller replaces its rows, and
    // isTopLevel tells the two states apart.
    EXPECT_FALSE(list.isTopLevel);
    EXPECT_EQ(list.title(), "Album 20");
    EXPECT_EQ(list.tabBarController()->title(), "Album 20");
    EXPECT_EQ(list.tabBarItem()->title, "Albums");
    ASSERT_EQ(list.tableView().numberOfSections(), 1);
    EXPECT_TRUE(list.tableView().sectionIndexView() == nullptr || list.tableView().sectionIndexView()->titles.empty());
    // The order within the album is taken from the rows rather than written down here; the player
    // must then have the same one.
    Strings albumSongs = RowTitles(list, 0);
    ASSERT_EQ(albumSongs.size(), 3u);
    EXPECT_EQ(list.contextMenuForItem({0, 0}), nullptr);

    TapRow(list, {0, 1});
    LVMusicPlayerController* player = Player();
    ASSERT_NE(player, nullptr);
    // Inside a collection there is a single section, so the start is simply the row.
    EXPECT_EQ(player->mediaStart, 1);
    EXPECT_EQ(TitlesOf(player->mediaItems), albumSongs);
    EXPECT_EQ(lv::LVMusicHelper::sharedInstance().selectedMusicPersistenIDs(), IdsOf(player->mediaItems));
    PopPlayer();

    // Back: the album list, the chosen album in the middle, the table sliding in from the left.
    list.tableView().setContentOffset({0, 0}, false);
    // With a collection open, back is handled by the list and the tabs stay on top. The checks
    // that follow run without Advance, so the content must have changed within the call itself.
    nav_->onBtnBack(nullptr);
    EXPECT_TRUE(list.isTopLevel);
    EXPECT_FALSE(list.mediaItems.has_value());
    EXPECT_EQ(list.title(), "Albums");
    EXPECT_EQ(list.tabBarController()->title(), "Albums");
    EXPECT_EQ(nav_->topViewController(), list.tabBarController());
    lv::UITableView& table = list.tableView();
    EXPECT_EQ(table.numberOfRowsInSection(0), 30);
    lv::CGRect row = table.rectForRowAtIndexPath({0, 19});
    // The visible part runs from offset + top inset to offset + height - bottom inset, and this is
    // its middle. With offset 500, height 800 and insets 100 and 80 it is 600 to 1220, so 910, the
    // same as 500 + 820 / 2. The tolerance of 30 is about half a phone row of 58.
    double visibleMiddle = table.contentOffset().y + (table.bounds().height() + table.adjustedContentInset().top -
                                                      table.adjustedContentInset().bottom) / 2;
    EXPECT_NEAR(Mid(row).y, visibleMiddle, 30);
    EXPECT_DOUBLE_EQ(table.presentationTransform().tx, -50);
    Advance(0.1);
    // The slide starts at -50. The wide tolerance accepts -40 to -10 after 0.1 s, so the test does
    // not depend on the exact easing curve; after 0.25 s in all the table must be at rest.
    EXPECT_NEAR(table.presentationTransform().tx, -25, 15);
    Advance(0.15);
    EXPECT_DOUBLE_EQ(table.presentationTransform().tx, 0);
}

TEST_F(MusicListTest, PlaylistsOfferTheirMenuAndOtherTabsNone) {
    LVMusicTabBarController& tabs = OpenMusic();
    LVMusicViewController& playlists = Tab(tabs, 0);
    // Empty, Mixed, Road, Zeta: one section, no index.
    EXPECT_EQ(RowTitles(playlists, 0), (Strings{"Empty", "Mixed", "Road", "Zeta"}));
    // No section titles still means one section in the table, not zero, so rows are addressed as
    // {0, row}.
    EXPECT_TRUE(playlists.sectionTitles.empty());
    EXPECT_EQ(playlists.tableView().numberOfSections(), 1);
    EXPECT_EQ(Cell(playlists, {0, 0})->detailTextLabel()->text(), "0 songs");
    EXPECT_EQ(Cell(playlists, {0, 2})->detailTextLabel()->text(), "2 songs");

    // An empty playlist: a configuration with no actions, so nothing shows.
    auto empty = playlists.contextMenuForItem({0, 0});
    ASSERT_NE(empty, nullptr);
    // The expression is true only if there is a provider, it returns a menu and that menu has
    // children. Any of the three missing counts as no actions.
    EXPECT_FALSE(empty->actionProvider && empty->actionProvider({}) && !empty->actionProvider({})->children.empty());
    LongPressRow(playlists, {0, 0});
    EXPECT_FALSE(lv::UIMenuPresenter::isPresenting());

    // Road: one action that opens the player on the playlist, leaving the published songs alone.
    LongPressRow(playlists, {0, 2});
    ASSERT_TRUE(lv::UIMenuPresenter::isPresenting());
    auto actions = lv::UIMenuPresenter::presentedMenu()->allActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->title, "Playlists");
    EXPECT_EQ(actions[0]->image.name(), "music.note.list");
    ASSERT_TRUE(lv::UIMenuPresenter::performActionWithTitle("Playlists"));
    Advance(1);
    LVMusicPlayerController* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->playlist.has_value());
    EXPECT_EQ(player->playlist->name(), "Road");
    EXPECT_EQ(lv::LVDataCenter::sharedInstance().currentMediaType(), lv::MediaType::Playlist);
    // Still unset, as SetUp left it: a playlist reaches the player through its playlist member,
    // while choosing a song publishes identifiers.
    EXPECT_FALSE(lv::LVMusicHelper::sharedInstance().selectedMusicPersistenIDs().has_value());
    PopPlayer();
    // Coming back forgets the playlist.
    EXPECT_FALSE(playlists.currentPlaylist.has_value());

    // Opening a playlist lists its songs; inside it there is no menu.
    TapRow(playlists, {0, 2});
    // Echo stands before Delta: a playlist's songs keep its own order and are not sorted by title.
    EXPECT_EQ(RowTitles(playlists, 0), (Strings{"Echo", "Delta"}));
    EXPECT_EQ(playlists.contextMenuForItem({0, 0}), nullptr);
    nav_->onBtnBack(nullptr);
    Advance(1);

    LVMusicViewController& artists = Tab(tabs, 1);
    ASSERT_GT(artists.tableView().numberOfRowsInSection(0), 0);
    EXPECT_EQ(artists.contextMenuForItem({0, 0}), nullptr);
    LongPressRow(artists, {0, 0});
    EXPECT_FALSE(lv::UIMenuPresenter::isPresenting());
}

TEST_F(MusicListTest, RowTexts) {
    struct Case {
        double seconds;
        const char* text;
    } durations[] = {{3725, "01:02:05"}, {125, "02'05''"}, {3600, "01:00:00"}, {3599.9, "59'59''"},
                     {0, "00'00''"},     {-3, "00'00''"},  {36000 + 61, "10:01:01"}};
    // 3725 is 1 h, 2 min and 5 s, and 125 is 2 min and 5 s. The hour form starts at exactly 3600;
    // 3599.9 is cut to 59'59'' and not rounded up to the hour. A negative duration reads as zero.
    for (const Case& c : durations) EXPECT_EQ(LVMusicViewController::durationText(c.seconds), c.text) << c.seconds;

    // The album is added after " - " only if there is one, a missing artist becomes "Unknown", and
    // two spaces stand before the duration.
    EXPECT_EQ(LVMusicViewController::songDetailText(servertest::makeSong(1, "T", 125, "Ann", "", "", "First")),
              "Ann - First  02'05''");
    EXPECT_EQ(LVMusicViewController::songDetailText(servertest::makeSong(2, "T", 3725, "Ann")), "Ann  01:02:05");
    EXPECT_EQ(LVMusicViewController::songDetailText(servertest::makeSong(3, "T", 125)), "Unknown  02'05''");
    EXPECT_EQ(LVMusicViewController::songDetailText(servertest::makeSong(4, "T", 5, "", "", "", "X")),
              "Unknown - X  00'05''");

    // Row heights and artwork sizes by device.
    struct Device {
        lv::DeviceProfile profile;
        double row, artwork;
    } devices[] = {{lv::DeviceProfile::phone(), 58, 50}, {lv::DeviceProfile::smallPhone(), 50, 40},
                   {lv::DeviceProfile::pad(), 80, 70}};
    for (const Device& d : devices) {
        // Both functions take the device profile at the time of the call, so applying another one
        // changes their result at once.
        lv::ScreenModel::apply(d.profile);
        EXPECT_EQ(LVMusicViewController::rowHeight(), d.row);
        EXPECT_EQ(LVMusicViewController::artworkEdge(), d.artwork);
    }
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
}

TEST_F(MusicListTest, AGoneSongCarriesTheCloudMark) {
    OwnLibrary lib("marks", {{"Gone", "Ann", "First"}, {"Here", "", ""}, {"Locked", "Bob", ""}});
    // Deleted after the scan, so the library still lists the song and only its file is missing.
    fs::remove(lib.dir + "/song0.mp3");
    // Root can read a file whatever its permission bits say, so the locked song can be tested only
    // as an ordinary user.
    bool asRoot = ::geteuid() == 0;
    if (!asRoot) fs::permissions(lib.dir + "/song2.mp3", fs::perms::none);
    LVMusicViewController& list = Show(LVMusicViewController::kGroupSongs, *lib.library);
    // One song to a section, so the three rows are {0, 0}, {1, 0} and {2, 0}.
    ASSERT_EQ(list.sectionTitles, (Strings{"G", "H", "L"}));
    lv::UITableViewCell* gone = Cell(list, {0, 0});
    auto* mark = dynamic_cast<lv::UIImageView*>(gone->accessoryView());
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->frame().size, (lv::CGSize{22, 22}));
    lv::UIImage cloud = list.thumbnailCache->objectForKey(LVMusicViewController::kCloudIconKey);
    ASSERT_TRUE(cloud);
    // Comparing the bitmaps by identity shows that the row uses the cached icon and not a second
    // copy of it.
    EXPECT_EQ(mark->image().CGImage(), cloud.CGImage());
    // Tags and duration come from the scan, so the text is complete although the file is gone.
    EXPECT_EQ(gone->detailTextLabel()->text(), "Ann - First  00'01''");
    // The placeholder stands in for artwork that cannot be read.
    EXPECT_EQ(gone->imageView().image().CGImage(),
              lv::LVDataCenter::sharedInstance().thumbnailForCellOfType(std::string("cell.music")).CGImage());

    lv::UITableViewCell* here = Cell(list, {1, 0});
    EXPECT_EQ(here->accessoryView(), nullptr);
    EXPECT_EQ(here->detailTextLabel()->text(), "Unknown  00'01''");
    if (!asRoot) {
        auto* lock = dynamic_cast<lv::UIImageView*>(Cell(list, {2, 0})->accessoryView());
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->frame().size, (lv::CGSize{25, 25}));
        EXPECT_TRUE(list.thumbnailCache->objectForKey(LVMusicViewController::kLockIconKey));
        // Gives the file back its permissions; with none, an ordinary user's next run could not
        // copy over it.
        fs::permissions(lib.dir + "/song2.mp3", fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(MusicListTest, AnEmptyLibraryShowsTheLabelAndAnUnreadableOneTheAlert) {
    fs::create_directories(servertest::World::get().base + "/empty");
    lv::MPMediaLibrary empty(servertest::World::get().base + "/empty", "");
    // The scan is what makes this library count as empty; one not scanned yet shows no label, as a
    // later test checks.
    empty.scan();
    LVMusicViewController& list = Show(LVMusicViewController::kGroupSongs, empty);
    ASSERT_NE(list.lblNoContent, nullptr);
    EXPECT_EQ(list.lblNoContent->text(), "No items");
    fs::create_directories(std::string(LUMIVO_BINARY_DIR) + "/test-output/library");
    EXPECT_TRUE(lv::UIViewRenderer::writePNG(window(), std::string(LUMIVO_BINARY_DIR) + "/test-output/library/music-empty.png", 2));
    EXPECT_EQ(list.lblNoContent->superview(), &list.view());
    // The label's frame starts 64 points above the top of the list view's own frame.
    EXPECT_EQ(list.lblNoContent->frame().minY(), list.view().frame().minY() - 64);
    EXPECT_EQ(list.tableView().numberOfSections(), 0);
    // Time for an alert to appear, so that its absence means something: an empty library is no
    // reason for one.
    Advance(1);
    EXPECT_EQ(list.authorizationAlert(), nullptr);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    lv::MPMediaLibrary missing(servertest::World::get().base + "/no-such-folder", "");
    // Both buttons do the same here, closing the alert and nothing else, so each gets a fresh list
    // and alert.
    for (const char* button : {"Cancel", "OK"}) {
        LVMusicViewController& refused = Show(LVMusicViewController::kGroupAlbums, missing);
        EXPECT_NE(refused.lblNoContent, nullptr);
        Advance(0.5);
        lv::AlertView* alert = refused.authorizationAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->transitionStyle, lv::AlertViewTransition::Bounce);
        std::string dump = lv::UIInspector::dump(*alert);
        EXPECT_NE(dump.find(lv::NSLocalizedString("ERR_MUSIC_NOT_ALLOWED")), std::string::npos) << dump;
        EXPECT_NE(dump.find("Lumivo cannot read"), std::string::npos) << dump;
        ASSERT_TRUE(alert->tapButtonWithTitle(button));
        Advance(1);
        // The alert is gone, nothing was opened and the screens stay.
        EXPECT_FALSE(alert->isVisible()) << button;
        EXPECT_TRUE(lv::UIApplication::sharedApplication().openedURLs.empty());
        EXPECT_EQ(nav_->topViewController(), refused.tabBarController());
        nav_->popViewControllerAnimated(false);
        Advance(1);
    }
}

// A first start: the lists open while the library is still being read.
// They show that they load, then fill in when the scan ends, on the tab
// shown and on the others.
TEST_F(MusicListTest, ListsOpenedBeforeTheFirstScanFillInWhenItEnds) {
    const std::string dir = servertest::World::get().base + "/unscanned";
    fs::create_directories(dir);
    fs::copy_file(servertest::World::get().music + "/Third/song.mp3", dir + "/one.mp3", fs::copy_options::overwrite_existing);
    // The stream is a temporary and closes at the end of the statement, so the playlist is fully
    // written before the scan reads it.
    std::ofstream(dir + "/Road Trip.m3u") << "one.mp3\n";
    // No scan here, unlike in the other tests: the list has to open on a library whose contents
    // are not known yet.
    lv::MPMediaLibrary library(dir, "");
    LVMusicViewController& playlists = Show(LVMusicViewController::kGroupPlaylists, library);
    EXPECT_EQ(playlists.lblNoContent, nullptr) << "loading is not empty";
    EXPECT_EQ(playlists.tableView().numberOfRowsInSection(0), 0);
    Advance(1);
    EXPECT_EQ(playlists.authorizationAlert(), nullptr);

    library.scanInBackground();
    // Waits until the background scan is over; the Advance after it gives the main loop its turn
    // to update the list.
    library.waitForScans();
    Advance(0.1);
    EXPECT_EQ(RowTitles(playlists, 0), (Strings{"Road Trip"}));
    EXPECT_EQ(playlists.lblNoContent, nullptr);

    // A later change of the library reaches the list shown too.
    fs::copy_file(dir + "/one.mp3", dir + "/two.mp3", fs::copy_options::overwrite_existing);
    std::ofstream(dir + "/Chill.m3u") << "two.mp3\n";
    library.scanInBackground();
    library.waitForScans();
    Advance(0.1);
    EXPECT_EQ(RowTitles(playlists, 0), (Strings{"Chill", "Road Trip"}));
    // The library is a local of this test, so the list that uses it is popped before it goes out
    // of scope.
    nav_->popViewControllerAnimated(false);
    Advance(1);
}

TEST_F(MusicListTest, SongRowsWithArtworkPicture) {
    LVMusicTabBarController& tabs = OpenMusic();
    LVMusicViewController& songs = Tab(tabs, 2);
    window().layoutIfNeeded();
    lv::UITableViewCell* alpha = Cell(songs, {0, 0});
    ASSERT_EQ(alpha->textLabel().text(), "Alpha");
    lv::UIImage art = alpha->imageView().image();
    ASSERT_TRUE(art);
    EXPECT_EQ(art.size(), (lv::CGSize{50, 50}));
    // Thumbnails are cached under the song's persistent identifier in decimal, and the row shows
    // that very bitmap.
    EXPECT_EQ(art.CGImage(), songs.thumbnailCache->objectForKey(std::to_string(songs.mediaItems->at(0).persistentID())).CGImage());
    EXPECT_NE(art.CGImage(),
              lv::LVDataCenter::sharedInstance().thumbnailForCellOfType(std::string("cell.music")).CGImage());
    songs.tableView().setContentOffset(songs.tableView().minimumContentOffset(), false);
    window().layoutIfNeeded();
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/library";
    fs::create_directories(dir);
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), dir + "/music-songs.png", 2));

    // A memory warning drops the thumbnails; they come back when rows show again.
    songs.didReceiveMemoryWarning();
    EXPECT_EQ(songs.thumbnailCache->count(), 0u);
    // Rows are filled again only on a reload, and the layout after it makes the visible ones,
    // which puts their thumbnails back in the cache.
    songs.tableView().reloadData();
    window().layoutIfNeeded();
    EXPECT_GT(songs.thumbnailCache->count(), 0u);
}

} // namespace
