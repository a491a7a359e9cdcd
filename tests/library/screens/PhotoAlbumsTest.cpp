// The photo albums screens on the main loop's manual clock, over the photo
// fixture folder (stills with EXIF dates in 2022 to 2024, videos, albums, a
// shared album) and small folders of their own: the tabs the home screen's
// segue opens, opening for videos, the moments' clusters and years, loads on
// appearance and on "AssetLoaded", the empty label and the access alert, the
// rows' texts, posters of reused cells and a picture of the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unicode/locid.h>

#include "library/LVAssetHelper.h"
#include "library/screens/LVGroupCell.h"
#include "library/screens/LVPhotoGroupsViewController.h"
#include "library/screens/LVPhotosTabBarController.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "shell/NotificationNames.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/server/ServerTestWorld.h"

namespace fs = std::filesystem;
using lv::NSIndexPath;
using Strings = std::vector<std::string>;

namespace {

// The fixture as the program's photo library, loaded by the shared helper.
void BuildLibraryOnce() {
    // The lambda runs on the first call and the static keeps its result, so later tests in the
    // same process share one photo library and do not build it again. It returns bool, which is
    // why the check inside is an EXPECT: an ASSERT needs a function that returns void.
    static bool built = [] {
        servertest::World& world = servertest::World::get();
        EXPECT_FALSE(lv::test::makePhotoFixture(world.base, "Pictures").empty());
        // The order matters: the pictures are on disk before the library reads its folder, and the
        // helper loads from the library as it stands after that.
        lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
        lv::LVAssetHelper::sharedInstance().loadAllAssets();
        return true;
    }();
    (void)built;
}

// A photo folder of its own: `stills` names JPEGs below it with their EXIF dates.
struct OwnLibrary {
    // The helper is built on a reference to the library. It is declared after it, so it is
    // destroyed first and does not outlive what it refers to.
    std::string dir;
    std::unique_ptr<lv::PHPhotoLibrary> library;
    std::unique_ptr<lv::LVAssetHelper> helper;
    // With no stills the script is skipped and the folder is not created here, yet library and
    // helper are still built on its path. The test of an unreadable folder depends on this.
    OwnLibrary(const std::string& name, const std::vector<std::pair<std::string, std::string>>& stills) {
        dir = servertest::World::get().base + "/" + name;
        if (!stills.empty()) {
            // The script is put together as text, one picture per entry. Paths go between single
            // quotes without escaping, so the names that tests pass must not contain a quote.
            std::string script = "from PIL import Image\nimport os\n";
            for (const auto& [rel, date] : stills) {
                script += "p=os.path.join('" + dir + "','" + rel + "'); os.makedirs(os.path.dirname(p), exist_ok=True)\n";
                // The date is written as given, so callers use the EXIF form with colons, such as
                // "2023:01:10 12:00:00".
                script += "e=Image.Exif(); e[0x8769]={36867:'" + date + "'}\n";
                script += "Image.new('RGB',(40,30),(20,120,200)).save(p, exif=e.tobytes())\n";
            }
            std::string file = servertest::World::get().base + "/" + name + ".py";
            // The stream is a temporary that is closed at the end of this statement, so the script
            // is complete on disk before Python starts on the next line.
            std::ofstream(file) << script;
            EXPECT_EQ(lv::test::run("/usr/bin/python3 '" + file + "'"), 0);
        }
        lv::PhotoLibraryConfig config;
        config.root = dir;
        // Without watching, a test that changes the folder calls reload() itself before it loads
        // the assets again.
        config.watch = false;
        library = std::make_unique<lv::PHPhotoLibrary>(config);
        helper = std::make_unique<lv::LVAssetHelper>(*library);
        helper->loadAllAssets();
    }
};

// The collection of the grid on top of the stack; nullopt without a grid.
std::optional<std::string> GridCollectionId(lv::UINavigationController& nav) {
    // Gives null both for an empty stack and for a top screen of another type; either way the
    // caller gets nullopt.
    auto* grid = dynamic_cast<LVPhotosViewController*>(nav.topViewController());
    if (!grid) return std::nullopt;
    // The collection is a variant, so the visitor handles whichever kind it holds. A grid whose
    // collection is unset gives an empty string, which stays different from the nullopt of no
    // grid.
    return std::visit([](const auto& c) { return c ? c.localIdentifier() : std::string(); }, grid->photoCollection);
}

// The home screen's place: performs "segueToPhotos" and asks for videos or photos.
class HomeStandIn : public lv::UIViewController {
public:
    // Read while the segue is being prepared, so it has to be set before the segue is performed.
    bool video = false;
    void prepareForSegue(lv::UIStoryboardSegue& segue, lv::UIResponder* sender) override {
        lv::UIViewController::prepareForSegue(segue, sender);
        // The destination is asked for the interface and not for a concrete class; one that does
        // not implement it is left as it is.
        if (auto* target = dynamic_cast<lv::ShowVideoTarget*>(segue.destinationViewController.get()))
            target->setShowVideo(video);
    }
};

// Puts a home screen in a navigation controller in the key window before each test, and takes the
// screens down before the photo folders they show. The helpers open the photo tabs, move between
// them and read their rows, moving the main loop's clock by hand so that loads finish at known
// points.
class PhotoAlbumsTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        BuildLibraryOnce();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        // ICU calls take the status as input too and do nothing when it already holds an error, so
        // it must start as zero. The en_US locale is what the expected dates and the "1,234" in
        // the tests are written for.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        LVPhotosTabBarController::registerScenes();
        LVPhotosViewController::registerScene();
        // The home screen's place: a scene of the main storyboard.
        lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMain, "testHome",
                                        [] { return std::make_shared<HomeStandIn>(); });
        // Works only after the registration above, because the storyboard makes the scene by its
        // identifier. The typed pointer is kept so that tests can set the video flag on it.
        home_ = std::dynamic_pointer_cast<HomeStandIn>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("testHome"));
        nav_ = std::make_shared<lv::LVNavigationController>(home_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Advance(0);
    }
    void TearDown() override {
        // Lets delayed work of the test run out while its screens and libraries still exist.
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        nav_.reset();
        home_.reset();
        Advance(1);
        // Comes after the screens are released and the loop has run once more, since lists made
        // through UseLibrary refer to these helpers and libraries.
        owns_.clear();
        // The lists of the shared library again.
        LVPhotosTabBarController::registerScenes();
    }
    // Dereferenced without a check, and SetUp calls it before makeKeyAndVisible, so the
    // application must already have a key window by then.
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }

    // A folder of its own that outlives the screens showing it.
    OwnLibrary& Own(const std::string& name, const std::vector<std::pair<std::string, std::string>>& stills) {
        // Held by pointer, so the reference returned here stays valid when a later call makes the
        // vector grow.
        owns_.push_back(std::make_unique<OwnLibrary>(name, stills));
        return *owns_.back();
    }

    // Lists made from now on show `own`.
    void UseLibrary(OwnLibrary& own) {
        // The factories below capture plain pointers, so `own` has to live as long as they may be
        // called. TearDown registers the usual scenes again for that reason, after it has cleared
        // the folders.
        lv::LVAssetHelper* helper = own.helper.get();
        lv::PHPhotoLibrary* library = own.library.get();
        // Each call makes a new list and gives it the helper and library before anyone else sees
        // it, so its first load already reads the test's folder.
        auto list = [helper, library] {
            auto l = std::make_shared<LVPhotoGroupsViewController>();
            l->setAssetHelper(*helper, *library);
            return l;
        };
        lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMain, LVPhotoGroupsViewController::kSceneIdentifier,
                                        list);
        // Both scenes are replaced, because the tab controller needs a first list of the test's
        // folder and further lists are made by the list scene's own identifier. The inner factory
        // is captured by value, as it is called long after UseLibrary has returned.
        lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMain, LVPhotosTabBarController::kSceneIdentifier,
                                        [list] {
                                            auto tabs = std::make_shared<LVPhotosTabBarController>();
                                            tabs->setViewControllers({list()});
                                            return tabs;
                                        });
    }

    // The photo screens as the home screen opens them.
    LVPhotosTabBarController& OpenPhotos(bool video = false) {
        // Set before the segue, since prepareForSegue copies it to the destination.
        home_->video = video;
        home_->performSegueWithIdentifier(LVPhotosTabBarController::kSegueToPhotos, nullptr);
        Advance(1);
        // The whole stack is searched and not just its top: when opened for videos, the grid
        // already lies above the tabs.
        for (const auto& c : nav_->viewControllers())
            if (auto* tabs = dynamic_cast<LVPhotosTabBarController*>(c.get())) return *tabs;
        ADD_FAILURE() << "no photo tabs";
        // ADD_FAILURE records the failure but does not return, and a reference must be returned,
        // so an empty controller stands in. It is static so that the reference stays valid.
        static LVPhotosTabBarController none;
        return none;
    }
    LVPhotoGroupsViewController& Tab(LVPhotosTabBarController& tabs, long index) {
        // Selecting a tab makes its list appear, and the second that follows gives a load started
        // by that time to finish. The result is dereferenced unchecked, so the index must belong
        // to a photo list.
        tabs.setSelectedIndex(index);
        Advance(1);
        return *dynamic_cast<LVPhotoGroupsViewController*>(tabs.selectedViewController());
    }
    // Asks the list for a cell for each row instead of reading the visible ones, so rows outside
    // the screen count too. Sections are joined in order: the albums tab gives its smart albums
    // first and then the user's albums.
    static Strings Titles(LVPhotoGroupsViewController& list) {
        Strings out;
        lv::UITableView& table = list.tableView();
        for (long s = 0; s < table.numberOfSections(); ++s)
            for (long r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto cell = list.tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(r, s));
                out.push_back(dynamic_cast<LVGroupCell&>(*cell).lblTitle->text());
            }
        return out;
    }

    std::shared_ptr<HomeStandIn> home_;
    std::shared_ptr<lv::LVNavigationController> nav_;
    // Members are destroyed in reverse order, which would free these before the screens above;
    // TearDown therefore releases the screens first and clears this by hand.
    std::vector<std::unique_ptr<OwnLibrary>> owns_;
};

TEST_F(PhotoAlbumsTest, TheSegueOpensThreeTabsWithTheirItems) {
    LVPhotosTabBarController& tabs = OpenPhotos();
    ASSERT_EQ(tabs.viewControllers().size(), 3u);
    const Strings titles = {"PHOTOS_Photos", "PHOTOS_Shared", "PHOTOS_Albums"};
    const Strings images = {"photo.on.rectangle", "cloud", "photo.stack"};
    const Strings selected = {"photo.fill.on.rectangle.fill", "cloud.fill", "photo.stack.fill"};
    for (long i = 0; i < 3; ++i) {
        auto* list = dynamic_cast<LVPhotoGroupsViewController*>(tabs.viewControllers()[std::size_t(i)].get());
        ASSERT_NE(list, nullptr);
        // A list's group type equals its tab index, and the title and image tables above are in
        // that same order.
        EXPECT_EQ(list->groupType(), i);
        auto item = list->tabBarItem();
        EXPECT_EQ(item->title, lv::NSLocalizedString(titles[std::size_t(i)]));
        EXPECT_EQ(item->image.name(), images[std::size_t(i)]);
        EXPECT_EQ(item->selectedImage.name(), selected[std::size_t(i)]);
    }
    EXPECT_EQ(tabs.selectedIndex(), 0);
    EXPECT_EQ(tabs.preferredStatusBarStyle(), lv::UIStatusBarStyle::LightContent);
    // Each tab names the screen when it shows; only the moments have a right button.
    const Strings screenTitles = {"PHOTOS_Moments", "PHOTOS_iCloud", "PHOTOS_Albums"};
    // Tab 0 is already selected, so the walk starts at 1 and comes back to 0. That makes each step
    // a real change, and shows that the moments' button goes away on the other tabs and returns.
    for (long i : {1, 2, 0}) {
        LVPhotoGroupsViewController& list = Tab(tabs, i);
        EXPECT_EQ(tabs.title(), lv::NSLocalizedString(screenTitles[std::size_t(i)])) << i;
        EXPECT_EQ(tabs.navigationItem()->rightBarButtonItem(), i == 0 ? list.btnRight : nullptr) << i;
    }
}

TEST_F(PhotoAlbumsTest, ForVideosTheAlbumsTabOpensTheVideosAlbumOnce) {
    LVPhotosTabBarController& tabs = OpenPhotos(true);
    EXPECT_EQ(tabs.selectedIndex(), 2);
    auto* albums = dynamic_cast<LVPhotoGroupsViewController*>(tabs.selectedViewController());
    ASSERT_NE(albums, nullptr);
    ASSERT_TRUE(albums->collections);
    // The smart albums: all photos first, then the videos.
    ASSERT_GE(albums->collections->size(), 2u);
    EXPECT_TRUE((*albums->collections)[1].smartAlbumVideos);
    // The request for videos is used up once the album has opened; this is what keeps the later
    // visits to the tab from opening it again.
    EXPECT_FALSE(tabs.showVideo());
    // Home, the tabs and the grid, from bottom to top.
    ASSERT_EQ(nav_->viewControllers().size(), 3u);
    EXPECT_EQ(GridCollectionId(*nav_), (*albums->collections)[1].assetCollection.localIdentifier());

    // Back, another tab and the albums again: nothing more is opened.
    nav_->popViewControllerAnimated(false);
    Advance(1);
    Tab(tabs, 0);
    Tab(tabs, 2);
    EXPECT_EQ(nav_->topViewController(), &tabs);

    // Opened for photos, the albums tab opens nothing by itself.
    nav_->popToRootViewControllerAnimated(false);
    Advance(1);
    LVPhotosTabBarController& photos = OpenPhotos(false);
    EXPECT_EQ(photos.selectedIndex(), 0);
    Tab(photos, 2);
    EXPECT_EQ(nav_->topViewController(), &photos);
}

TEST_F(PhotoAlbumsTest, MomentsStartAsClustersAtTheBottomAndSwitchToYears) {
    // Twelve months of one year: more rows than the screen holds.
    std::vector<std::pair<std::string, std::string>> stills;
    // For m = 1 this gives "IMG_0001.JPG" dated "2023:01:10 12:00:00". One picture in each month
    // makes twelve clusters, but a single row when they are grouped by year.
    for (int m = 1; m <= 12; ++m) {
        char name[32], date[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", m);
        std::snprintf(date, sizeof date, "2023:%02d:10 12:00:00", m);
        stills.emplace_back(name, date);
    }
    OwnLibrary& own = Own("year-of-months", stills);
    UseLibrary(own);
    LVPhotosTabBarController& tabs = OpenPhotos();
    auto& moments = dynamic_cast<LVPhotoGroupsViewController&>(*tabs.selectedViewController());
    EXPECT_TRUE(moments.isMomentCluster);
    EXPECT_EQ(tabs.title(), lv::NSLocalizedString("PHOTOS_Moments"));
    ASSERT_TRUE(moments.btnRight);
    EXPECT_EQ(moments.btnRight->image.name(), "minus.square");
    lv::UITableView& table = moments.tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 12);
    EXPECT_EQ(Titles(moments).front(), "Jan 10, 2023");
    // Scrolled to the end: the last row shows, the first is above the top.
    window().layoutIfNeeded();
    // Guards the next check: if the rows all fitted, there would be nothing to scroll and the
    // offset would prove nothing.
    ASSERT_GT(table.contentSize().height, table.bounds().height());
    // Scrolled so that the content's last point is in the table's bounds.
    EXPECT_EQ(table.contentOffset().y, table.contentSize().height - table.bounds().height());
    EXPECT_NE(table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(11, 0)), nullptr);
    // Passes when no HUD was ever made as well as when one was made and has been taken off its
    // view.
    EXPECT_FALSE(moments.HUD && moments.HUD->superview());

    // The right button: years, and the plus symbol; again: clusters.
    moments.btnRight->action(*moments.btnRight);
    EXPECT_EQ(tabs.title(), lv::NSLocalizedString("PHOTOS_Years"));
    EXPECT_EQ(moments.btnRight->image.name(), "plus.square");
    EXPECT_EQ(tabs.navigationItem()->rightBarButtonItem(), moments.btnRight);
    Advance(0.2);
    EXPECT_FALSE(moments.isMomentCluster);
    EXPECT_EQ(Titles(moments), Strings{"2023"});
    moments.btnRight->action(*moments.btnRight);
    Advance(0.2);
    EXPECT_EQ(moments.btnRight->image.name(), "minus.square");
    EXPECT_EQ(table.numberOfRowsInSection(0), 12);
}

TEST_F(PhotoAlbumsTest, ALoadedListIsNotReloadedOnAppearingButOnAssetLoadedSilently) {
    OwnLibrary& own = Own("shared-later", {{"Shared/Family/IMG_1.JPG", "2021:01:02 03:04:05"}});
    UseLibrary(own);
    LVPhotosTabBarController& tabs = OpenPhotos();
    LVPhotoGroupsViewController& shared = Tab(tabs, 1);
    ASSERT_TRUE(shared.collections);
    EXPECT_EQ(Titles(shared), Strings{"Family"});
    // A copy of the shared pointer, so comparing it tells whether the list was replaced and not
    // just whether its rows look alike. Holding it also keeps the old list alive, so a new one
    // cannot turn up at the same address.
    auto first = shared.collections;
    Tab(tabs, 0);
    Tab(tabs, 1);
    EXPECT_EQ(shared.collections, first);

    // A new shared album, loaded on a background thread that posts "AssetLoaded".
    lv::test::run("cp -r '" + own.dir + "/Shared/Family' '" + own.dir + "/Shared/Trip'");
    // The library has to read the new folder before the helper loads, as this library does not
    // watch the disk.
    own.library->reload();
    // Joined at once because the lambda captures by reference, and so that the load is over before
    // the main loop moves. The list is then refreshed during the advance below.
    std::thread([&] { own.helper->loadAllAssets(); }).join();
    Advance(0.5);
    EXPECT_NE(shared.collections, first);
    EXPECT_EQ(Titles(shared), (Strings{"Family", "Trip"}));
    EXPECT_EQ(shared.authorizationAlert(), nullptr);
    EXPECT_TRUE(shared.lblEmpty->isHidden());

    // A list that is not on screen waits for its next appearance.
    auto before = tabs.viewControllers()[2];
    auto& albums = dynamic_cast<LVPhotoGroupsViewController&>(*before);
    // Null means not loaded yet: the third tab has not been selected in this test.
    EXPECT_FALSE(albums.collections);
    std::thread([] { lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::AssetLoaded); })
        .join();
    Advance(0.5);
    EXPECT_FALSE(albums.collections);
}

TEST_F(PhotoAlbumsTest, AnUnreadableFolderShowsTheLabelAndTheAlertOnEachLoudLoad) {
    OwnLibrary& own = Own("no-such-folder", {});
    UseLibrary(own);
    LVPhotosTabBarController& tabs = OpenPhotos();
    auto& moments = dynamic_cast<LVPhotoGroupsViewController&>(*tabs.selectedViewController());
    // Expects a list on screen whose alert is open, and closes that alert, so a new loud load must
    // come before the next call. An ASSERT that fails in here ends this call and not the whole
    // test.
    auto check = [&](LVPhotoGroupsViewController& list, const char* button) {
        EXPECT_FALSE(list.lblEmpty->isHidden());
        EXPECT_EQ(list.lblEmpty->text(), "No items");
        lv::AlertView* alert = list.authorizationAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(alert->isVisible());
        std::string dump = lv::UIInspector::dump(*alert);
        EXPECT_NE(dump.find(lv::NSLocalizedString("ERR_ALBUM_NOT_ALLOWED")), std::string::npos) << dump;
        EXPECT_NE(dump.find("Lumivo cannot read your photo folder"), std::string::npos) << dump;
        ASSERT_TRUE(alert->tapButtonWithTitle(button));
        Advance(1);
        // Closed; the label and the screens stay, nothing was opened.
        EXPECT_FALSE(alert->isVisible()) << button;
        EXPECT_FALSE(list.lblEmpty->isHidden()) << button;
        EXPECT_TRUE(lv::UIApplication::sharedApplication().openedURLs.empty());
        EXPECT_EQ(nav_->topViewController(), &tabs);
    };
    check(moments, "Cancel");
    // The label's place: as wide as the view, 100 high, 49 above its centre.
    lv::CGRect v = moments.view().bounds(), l = moments.lblEmpty->frame();
    EXPECT_EQ(l.width(), v.width());
    EXPECT_EQ(l.height(), 100);
    // The label is 100 high, so its centre is 50 below its top. In a view 600 high the centre
    // would be at 251 and the top at 201.
    EXPECT_EQ(l.minY() + 50, v.height() / 2 - 49);
    std::filesystem::create_directories(std::string(LUMIVO_BINARY_DIR) + "/test-output/library");
    EXPECT_TRUE(lv::UIViewRenderer::writePNG(window(), std::string(LUMIVO_BINARY_DIR) + "/test-output/library/albums-empty.png", 2));
    // The right button loads again, loudly; so does every other tab's first load.
    moments.btnRight->action(*moments.btnRight);
    Advance(0.5);
    check(moments, "OK");
    check(Tab(tabs, 2), "OK");
    // A silent reload shows no alert.
    moments.loadAssetCollections(true);
    Advance(1);
    // The list still holds the alert from the earlier loud load, so it is the alert's visibility
    // that is checked and not whether there is one.
    EXPECT_FALSE(moments.authorizationAlert()->isVisible());
}

TEST_F(PhotoAlbumsTest, WithoutSharedAlbumsTheSharedTabStaysEmpty) {
    OwnLibrary& own = Own("no-shared", {{"IMG_1.JPG", "2022:03:04 05:06:07"}});
    UseLibrary(own);
    LVPhotosTabBarController& tabs = OpenPhotos();
    LVPhotoGroupsViewController& shared = Tab(tabs, 1);
    ASSERT_TRUE(shared.collections);
    // Set but empty means the load went through and found no shared albums. That differs from
    // null, for a list not loaded, and from the unreadable folder, which brings up the alert as
    // well as the label.
    EXPECT_TRUE(shared.collections->empty());
    EXPECT_EQ(shared.tableView().numberOfSections(), 0);
    EXPECT_FALSE(shared.lblEmpty->isHidden());
    EXPECT_EQ(shared.authorizationAlert(), nullptr);
    // Seen again, it still says so.
    Tab(tabs, 0);
    // Selects the tab that is already showing; its one picture gives the moments a row, so their
    // label stays hidden while the shared tab's is shown again below.
    EXPECT_TRUE(Tab(tabs, 0).lblEmpty->isHidden());
    Tab(tabs, 1);
    EXPECT_FALSE(shared.lblEmpty->isHidden());
}

// ---- row texts ----

lv::PHDate Utc(int y, int mo, int d, int h = 12) {
    // tm counts years from 1900 and months from 0, so August 2022 becomes 122 and 7. timegm reads
    // the fields as UTC, whatever the machine's time zone, and the default hour of noon falls on
    // the same calendar day in zones less than twelve hours away.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return lv::PHDate(double(timegm(&tm)));
}

// A record as the lists hold it for an album, made without any photo folder. The start date serves
// as the end date too, and no key asset is set.
lv::AssetGroupRecord Album(std::optional<std::string> title, std::optional<lv::PHDate> start, std::size_t count) {
    auto r = std::make_shared<lv::PHAssetCollectionRecord>();
    r->localIdentifier = "album/test";
    r->localizedTitle = std::move(title);
    r->startDate = start;
    r->endDate = start;
    lv::AssetGroupRecord record;
    record.isAssetCollection = true;
    record.assetCollection = lv::PHAssetCollection(r);
    record.assetCount = count;
    return record;
}

// The counterpart for a list of moments: isAssetCollection is left at its default, and the subtype
// decides whether the dates are written as years or as a cluster's days.
lv::AssetGroupRecord List(long subtype, std::optional<std::string> title, lv::PHDate start, lv::PHDate end) {
    auto r = std::make_shared<lv::PHCollectionListRecord>();
    r->localIdentifier = "list/test";
    r->subtype = subtype;
    r->localizedTitle = std::move(title);
    r->startDate = start;
    r->endDate = end;
    lv::AssetGroupRecord record;
    record.collectionList = lv::PHCollectionList(r);
    record.collectionCount = 1;
    return record;
}

TEST_F(PhotoAlbumsTest, RowTexts) {
    constexpr long kYear = lv::PHCollectionListSubtypeMomentListYear;
    constexpr long kCluster = lv::PHCollectionListSubtypeMomentListCluster;
    // An en dash between two thin spaces, as it stands between the two ends of a range.
    const std::string dash = "\u2009\u2013\u2009";
    // The cases show where the dates go: a titled cluster has them as subtitle, an untitled one as
    // its title with nothing below. A range drops what its ends share, so August 15 to 17 names
    // month and year once, and August 15 to September 2 the year once. December 31, 2023 is a
    // Sunday and begins the en_US week that holds January 1, 2024.
    struct Case {
        const char* what;
        lv::AssetGroupRecord record;
        std::string title, subtitle;
    } cases[] = {
        {"album", Album("Holiday", Utc(2022, 8, 15), 1234), "Holiday", "1,234"},
        {"untitled album", Album(std::nullopt, Utc(2022, 8, 15), 7), "Monday, August 15, 2022", "7"},
        {"one year", List(kYear, std::nullopt, Utc(2023, 1, 10), Utc(2023, 11, 10)), "2023", ""},
        // A week-based year would call this 2024.
        {"last day of a year", List(kYear, std::nullopt, Utc(2023, 12, 31), Utc(2023, 12, 31)), "2023", ""},
        {"years", List(kYear, std::nullopt, Utc(2021, 1, 3), Utc(2023, 6, 1)), "2021" + dash + "2023", ""},
        {"titled cluster", List(kCluster, "Berlin", Utc(2022, 8, 15), Utc(2022, 8, 17)), "Berlin",
         "Aug 15" + dash + "17, 2022"},
        {"untitled cluster", List(kCluster, std::nullopt, Utc(2022, 8, 15), Utc(2022, 9, 2)),
         "Aug 15" + dash + "Sep 2, 2022", ""},
    };
    for (const Case& c : cases) {
        auto texts = LVPhotoGroupsViewController::rowTexts(c.record);
        EXPECT_EQ(texts.title, c.title) << c.what;
        EXPECT_EQ(texts.subtitle, c.subtitle) << c.what;
    }
}

TEST_F(PhotoAlbumsTest, TheFixtureListsReadAsTheirRows) {
    LVPhotosTabBarController& tabs = OpenPhotos();
    LVPhotoGroupsViewController& moments = Tab(tabs, 0);
    // A cluster per month; the last one at the bottom.
    EXPECT_EQ(Titles(moments), (Strings{"Aug 15" "\u2009\u2013\u2009" "17, 2022", "Dec 31, 2023",
                                        "May 1, 2024", "Jun 10" "\u2009\u2013\u2009" "12, 2024"}));
    moments.btnRight->action(*moments.btnRight);
    Advance(0.5);
    EXPECT_EQ(Titles(moments), (Strings{"2022", "2023", "2024"}));

    LVPhotoGroupsViewController& albums = Tab(tabs, 2);
    lv::UITableView& table = albums.tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    // The first section, the smart albums, has no header; the second, the user's albums, has one
    // with a title.
    EXPECT_EQ(albums.tableViewHeightForHeaderInSection(table, 0), 0);
    EXPECT_EQ(albums.tableViewHeightForHeaderInSection(table, 1), 36);
    EXPECT_EQ(albums.tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 1)), 88);
    auto header = albums.tableViewViewForHeaderInSection(table, 1);
    ASSERT_NE(header, nullptr);
    EXPECT_NE(lv::UIInspector::dump(*header).find(lv::NSLocalizedString("PHOTOS_My Albums")), std::string::npos);
    // The user's albums and the shared ones; the empty "Empty" folder is no
    // album; the smart albums lead with all photos.
    Strings titles = Titles(albums);
    // Makes sure that stepping two back from the end on the next line stays inside the vector.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(Strings(titles.end() - 2, titles.end()), (Strings{"Holiday", "Family"}));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Empty"), 0);
    EXPECT_EQ((*albums.collections)[0].assetCollection.assetCollectionSubtype(),
              lv::PHAssetCollectionSubtypeSmartAlbumUserLibrary);

    // Choosing a row opens the grid.
    albums.tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 1));
    Advance(1);
    EXPECT_EQ(GridCollectionId(*nav_), (*albums.albums)[0].assetCollection.localIdentifier());
    nav_->popViewControllerAnimated(false);
    Advance(1);
    // A moment cluster opens as a list.
    Tab(tabs, 0).tableViewDidSelectRowAtIndexPath(moments.tableView(), NSIndexPath::indexPathForRow(0, 0));
    Advance(1);
    // Checked first because the comparison below needs a grid on top; without one the optional is
    // empty.
    ASSERT_TRUE(GridCollectionId(*nav_));
    // The moments were last switched to years, so their first entry is the one titled "2022" and
    // the grid gets that entry's collection list.
    EXPECT_EQ(GridCollectionId(*nav_), moments.collections->front().collectionList.localIdentifier());
}

TEST_F(PhotoAlbumsTest, APosterForAReusedCellIsDroppedAndAPictureOfTheList) {
    LVPhotosTabBarController& tabs = OpenPhotos();
    LVPhotoGroupsViewController& albums = Tab(tabs, 2);
    ASSERT_TRUE(albums.albums);
    // References into the loaded lists; they hold as long as the tab does not load again and
    // replace those lists.
    const lv::AssetGroupRecord& family = albums.albums->back();
    const lv::AssetGroupRecord& recents = albums.collections->front();
    ASSERT_TRUE(family.keyAsset);
    ASSERT_TRUE(recents.keyAsset);
    // The two posters must come from different pictures, or the checks below could not tell a
    // dropped one from the right one.
    ASSERT_NE(family.keyAsset.localIdentifier(), recents.keyAsset.localIdentifier());

    // Every key asset is cached ahead at the posters' size, mode and options.
    lv::DispatchQueue::global().waitIdle();
    // Taken from the same function as the screen's own requests, since the cache is looked up by
    // size, mode and options together.
    lv::PHImageRequestOptions options = LVPhotoGroupsViewController::posterRequestOptions();
    for (const auto* list : {albums.collections.get(), albums.albums.get()})
        for (const lv::AssetGroupRecord& r : *list)
            EXPECT_TRUE(albums.imageManager->isCached(r.keyAsset, lv::CGSize{72, 72}, lv::PHImageContentMode::AspectFill,
                                                      &options))
                << r.keyAsset.record().relativePath;
    // Read once the caching is over, so the growth measured at the end starts from a settled
    // count.
    auto hitsBefore = albums.imageManager->counters().hits;

    // One cell asked for Family's poster, then reused for a record without a
    // key asset; another asked for Family's, then reused for all photos.
    auto plainCell = std::make_shared<LVGroupCell>(), otherCell = std::make_shared<LVGroupCell>();
    LVGroupCell &plain = *plainCell, &other = *otherCell;
    albums.configureCell(plain, family);
    // A copy, so taking away the key asset leaves the record in the loaded list as it was.
    lv::AssetGroupRecord bare = family;
    bare.keyAsset = {};
    albums.configureCell(plain, bare);
    albums.configureCell(other, family);
    albums.configureCell(other, recents);
    // The main loop does not move between a cell's two calls. Letting the queue and then the loop
    // run now gives a late poster of Family its chance to arrive, and the checks would show it in
    // the wrong cell.
    lv::DispatchQueue::global().waitIdle();
    Advance(0.1);
    EXPECT_TRUE(plain.posterView->stackDisplay());
    EXPECT_EQ(plain.posterView->image().name(), "thumb_photo");
    EXPECT_FALSE(other.posterView->stackDisplay());
    EXPECT_EQ(other.representedAssetIdentifier, recents.keyAsset.localIdentifier());
    lv::CGSize expected = lv::PHImageManager::deliveredSize(
        lv::CGSize{double(recents.keyAsset.pixelWidth()), double(recents.keyAsset.pixelHeight())}, lv::CGSize{72, 72},
        lv::PHImageContentMode::AspectFill, lv::PHImageRequestOptionsResizeMode::Exact);
    EXPECT_EQ(other.posterView->image().pixelWidth(), int(expected.width));
    EXPECT_EQ(other.posterView->image().pixelHeight(), int(expected.height));
    // Three of the four calls had a key asset, Family twice and all photos once, and each should
    // be answered from the cache. At least three are asked for, since the visible list may use the
    // same manager.
    EXPECT_GE(albums.imageManager->counters().hits, hitsBefore + 3);

    // The list with its posters, as a person sees it.
    window().layoutIfNeeded();
    lv::DispatchQueue::global().waitIdle();
    Advance(0.1);
    window().layoutIfNeeded();
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/library";
    fs::create_directories(dir);
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), dir + "/photo-albums.png", 2));
}

} // namespace
