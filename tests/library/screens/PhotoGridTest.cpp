// The photo grid, headless on the main loop's manual clock, over the photo
// fixture folder plus albums made here (python3-pil and ffmpeg): sections and
// headers of an album and of a moment list, the footer's counts, durations,
// preheating of the caching manager, library changes through real files and
// inotify, and the zooms to the viewer and back.
#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "library/screens/LVAssetGridCell.h"
#include "library/screens/LVAssetGridFooterView.h"
#include "library/screens/LVAssetGridHeaderView.h"
#include "library/screens/LVPhotoViewController.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/library/screens/PhotoViewerSupport.h"

namespace fs = std::filesystem;
using lv::NSIndexPath;

namespace {

// Albums for the grid: 24 photos, 23 photos and 2 videos, 25 videos, and
// "March" with 40 photos on each of three days (one moment each).
void BuildGridAlbumsOnce() {
    // A function-local static runs its initializer once per process, so the albums are built for
    // the first test and shared by the later ones. Tests must leave them as they found them.
    static bool built = [] {
        // The shared fixture library is built first; the albums below are added to the same photo
        // folder.
        photoviewertest::BuildLibraryOnce();
        const std::string root = servertest::World::get().photos;
        // The script travels inside the double quotes of the command, so its Python uses single
        // quotes throughout; a double quote would end it early. The stills of an album or day are
        // dated one minute apart. For March the day is d + 1, so D0, D1 and D2 fall on 1, 2 and 3
        // March 2019.
        std::string py = "/usr/bin/python3 -c \"\n"
                         "import os\nfrom PIL import Image\n"
                         "root='" + root + "'\n"
                         "def still(rel, date):\n"
                         "    p=os.path.join(root, rel); os.makedirs(os.path.dirname(p), exist_ok=True)\n"
                         "    ex=Image.Exif(); ex[0x8769]={36867: date}\n"
                         "    Image.new('RGB', (64, 48), (30, 120, 200)).save(p, exif=ex.tobytes())\n"
                         "for i in range(24): still('Grid24/P%02d.JPG' % i, '2018:01:01 10:%02d:00' % i)\n"
                         "for i in range(23): still('Grid25/P%02d.JPG' % i, '2018:02:01 10:%02d:00' % i)\n"
                         "for d in range(3):\n"
                         "    for i in range(40): still('March/D%d_%02d.JPG' % (d, i), '2019:03:%02d 10:%02d:00' % (d + 1, i))\n"
                         "\"";
        // A fatal assertion would return without a value, which this lambda returning bool cannot
        // do. A failed command is therefore recorded and the building goes on.
        EXPECT_EQ(lv::test::run(py), 0);
        // The clip is made beside the photo folder, not in it, so the source file does not count
        // as a video of the library.
        const std::string clip = root + "/../clip.mp4";
        EXPECT_EQ(lv::test::run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 1 "
                                "-c:v libx264 -pix_fmt yuv420p '" + clip + "'"),
                  0);
        // Grid25 needs no such call, because the script above has already made its folder.
        fs::create_directories(root + "/Videos25");
        // copy_file throws when the target exists, so these loops depend on being run once over a
        // fresh folder.
        for (int i = 0; i < 25; ++i) fs::copy_file(clip, root + "/Videos25/V" + std::to_string(i) + ".MP4");
        for (int i = 0; i < 2; ++i) fs::copy_file(clip, root + "/Grid25/V" + std::to_string(i) + ".MP4");
        // The reload follows the last file, so that the library knows the complete albums before a
        // test looks one up by title.
        lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
        return true;
    }();
    (void)built;
}

lv::PHAssetCollection Album(const std::string& title) {
    auto albums = lv::PHPhotoLibrary::sharedPhotoLibrary().fetchAssetCollectionsWithType(
        lv::PHAssetCollectionType::Album, lv::PHAssetCollectionSubtypeAny, nullptr);
    for (const auto& a : albums)
        if (a.localizedTitle() == title) return a;
    // The failure is not fatal, since a value has to be returned: the test carries on with a
    // default-made collection and is still reported as failed.
    ADD_FAILURE() << "no album " << title;
    return {};
}

// The cluster of moments whose first moment starts on that day ("2019-03-01").
lv::PHCollectionList Cluster(const std::string& month) {
    // The lookup is a substring search in the identifiers, so a month such as "2022-08" is enough.
    // If several clusters contain the text, the first one fetched wins.
    auto lists = lv::PHPhotoLibrary::sharedPhotoLibrary().fetchMomentListsWithSubtype(
        lv::PHCollectionListSubtypeMomentListCluster, nullptr);
    for (const auto& l : lists)
        if (l.localIdentifier().find(month) != std::string::npos) return l;
    ADD_FAILURE() << "no cluster " << month;
    return {};
}

// Gives every test a fresh navigation controller over a plain root in the key window. Push stores
// the newest grid in grid_, and Visible, HeaderSize and FooterSize read that member, so they speak
// of the last grid pushed and need a Push before them.
class PhotoGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildGridAlbumsOnce();
        // From here time moves when a test advances it, so animations and delays can be examined
        // halfway.
        managertest::UseManualMainClock();
        // The screen profile is applied before any controller exists, because the widths expected
        // below, such as 390, depend on it.
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        // Push gets the grid from the storyboard by identifier, so its scene has to be registered
        // before that, and the viewer's before a cell is tapped.
        LVPhotosViewController::registerScene();
        LVPhotoViewController::registerScene();
        root_ = std::make_shared<lv::UIViewController>();
        nav_ = std::make_shared<lv::LVNavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Advance(0);
    }
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        // Half a minute on the manual clock lets animations and delayed work run out while the
        // controllers they refer to are still held; the scenes and pointers go afterwards.
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        grid_.reset();
        nav_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // The returned reference lives no longer than the controller. Once a grid has been popped, the
    // next Push replaces the fixture's pointer to it, so references from earlier calls must not be
    // used after that.
    LVPhotosViewController& Push(lv::PHCollection collection) {
        grid_ = std::dynamic_pointer_cast<LVPhotosViewController>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("photoCollectionView"));
        EXPECT_TRUE(grid_);
        // The collection is handed over before the push, so that the grid has it by the time its
        // view is loaded and laid out.
        grid_->photoCollection = std::move(collection);
        nav_->pushViewController(grid_, false);
        Advance(0);
        // Layout is forced here because the cells, headers and footers that the tests look up
        // exist only after it.
        grid_->collectionView().layoutIfNeeded();
        return *grid_;
    }
    template <class T>
    std::vector<T*> Visible(const std::string& kind) {
        // Views of another class are dropped by the cast, so an empty result means that no view of
        // type T is showing, not that the kind has no views at all.
        std::vector<T*> out;
        for (auto* v : grid_->collectionView().visibleSupplementaryViewsOfKind(kind))
            if (auto* t = dynamic_cast<T*>(v)) out.push_back(t);
        return out;
    }
    lv::CGSize HeaderSize(long section) {
        // The layout's question is put to the grid directly, which gives an answer for sections
        // that are off screen too. The result is dereferenced unchecked, so the grid must return a
        // size.
        auto& cv = grid_->collectionView();
        return *grid_->collectionViewLayoutReferenceSizeForHeaderInSection(cv, cv.collectionViewLayout(), section);
    }
    lv::CGSize FooterSize(long section) {
        auto& cv = grid_->collectionView();
        return *grid_->collectionViewLayoutReferenceSizeForFooterInSection(cv, cv.collectionViewLayout(), section);
    }

    std::shared_ptr<lv::UIViewController> root_;
    std::shared_ptr<lv::LVNavigationController> nav_;
    std::shared_ptr<LVPhotosViewController> grid_;
};

TEST_F(PhotoGridTest, AnAlbumIsOneSectionAndAMomentListOneHeadedSectionPerMoment) {
    auto& album = Push(Album("Holiday"));
    EXPECT_EQ(album.title(), "Holiday");
    EXPECT_EQ(album.collectionView().numberOfSections(), 1);
    // Photos and videos share the section: two photos and one video make three items.
    EXPECT_EQ(album.collectionView().numberOfItemsInSection(0), 3);
    EXPECT_EQ(HeaderSize(0).height, 0);
    EXPECT_EQ(album.photosCount(), 2);
    EXPECT_EQ(album.videosCount(), 1);
    // Phone cells: four across with one point between them.
    EXPECT_DOUBLE_EQ(album.gridCellWidth(), (390 - 3) * 0.25);
    EXPECT_EQ(Visible<LVAssetGridHeaderView>(lv::UICollectionElementKindSectionHeader).size(), 0u);
    // The lookup gives null for an item without a cell, and the cast gives null for another class;
    // the assertion after it stops the test before the pointer is used.
    auto* video = dynamic_cast<LVAssetGridCell*>(album.collectionView().cellForItemAtIndexPath({0, 2}));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->duration(), std::optional<std::string>("00:01"));
    EXPECT_FALSE(video->assetBadgeImage().isNil());
    auto* favourite = dynamic_cast<LVAssetGridCell*>(album.collectionView().cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(favourite);
    EXPECT_TRUE(favourite->favorite());
    EXPECT_FALSE(favourite->assetFavImageView->isHidden());
    // The pop is not animated, and a second passes before the next grid is pushed, so the two do
    // not overlap.
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // The moments of August 2022: three untitled days, each a section under its dates.
    const lv::PHCollectionList cluster = Cluster("2022-08");
    auto& moments = Push(cluster);
    ASSERT_EQ(moments.collectionView().numberOfSections(), 3);
    // The header height goes from 0 for an album to 50 for a moment; the title below takes 40 of
    // it.
    EXPECT_EQ(HeaderSize(0).height, 50);
    auto headers = Visible<LVAssetGridHeaderView>(lv::UICollectionElementKindSectionHeader);
    ASSERT_EQ(headers.size(), 3u);
    // The visible headers are not taken to be in section order, so each day's header is searched
    // for by its text.
    for (long s = 0; s < 3; ++s) {
        const lv::PHAssetCollection day = moments.collectionResult().objectAtIndex(static_cast<std::size_t>(s));
        // The expected texts hold for untitled moments: the dates move up into the title, and the
        // subtitle stays empty with a zero frame.
        ASSERT_FALSE(day.localizedTitle());
        const std::string want = lv::LVHelper::getDateIntervalStringFrom(*day.startDate(), *day.endDate(), 3);
        bool found = false;
        for (auto* h : headers)
            if (h->title->text() == want) {
                found = true;
                EXPECT_EQ(h->title->frame().height(), 40);
                EXPECT_EQ(h->subTitle->text(), "");
                EXPECT_EQ(h->subTitle->frame(), lv::CGRect{});
            }
        EXPECT_TRUE(found) << want;
    }
}

TEST_F(PhotoGridTest, TheFooterCountsFromTwentyFiveItemsOn) {
    // 24 items are one short of the threshold, so the footer has no height and no view is made for
    // it.
    auto& small = Push(Album("Grid24"));
    EXPECT_EQ(FooterSize(0).height, 0);
    EXPECT_EQ(Visible<LVAssetGridFooterView>(lv::UICollectionElementKindSectionFooter).size(), 0u);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // Photos and videos count together towards the threshold: 23 + 2 = 25, though neither kind
    // reaches it alone.
    auto& mixed = Push(Album("Grid25"));
    EXPECT_EQ(mixed.photosCount(), 23);
    EXPECT_EQ(mixed.videosCount(), 2);
    EXPECT_EQ(FooterSize(0).height, 50);
    auto footers = Visible<LVAssetGridFooterView>(lv::UICollectionElementKindSectionFooter);
    ASSERT_EQ(footers.size(), 1u);
    EXPECT_EQ(footers[0]->title->text(), "23 Photos, 2 Videos");
    nav_->popViewControllerAnimated(false);
    Advance(1);

    Push(Album("Videos25"));
    footers = Visible<LVAssetGridFooterView>(lv::UICollectionElementKindSectionFooter);
    ASSERT_EQ(footers.size(), 1u);
    EXPECT_EQ(footers[0]->title->text(), "25 Videos");
    // The rows cover the thousands separator, the singular for exactly one, and leaving out a kind
    // whose count is zero along with its comma.
    const std::tuple<std::int64_t, std::int64_t, const char*> counts[] = {
        {12345, 0, "12,345 Photos"}, {1, 0, "1 Photo"}, {0, 1, "1 Video"}, {0, 2, "2 Videos"},
        {1, 1, "1 Photo, 1 Video"}, {2, 1, "2 Photos, 1 Video"},
    };
    for (const auto& [photos, videos, want] : counts)
        EXPECT_EQ(LVPhotosViewController::assetsCountText(photos, videos), want) << photos << " " << videos;
    (void)small;
}

TEST_F(PhotoGridTest, DurationsShowHoursFromAnHourOn) {
    // Fractions are cut off, not rounded, so 59.9 gives 00:59. The hours field appears at 3600
    // exactly, and 36061 = 10 * 3600 + 60 + 1 gives 10:01:01.
    const std::pair<double, const char*> cases[] = {
        {59, "00:59"}, {59.9, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3600, "01:00:00"}, {36061, "10:01:01"}, {0, "00:00"},
    };
    for (const auto& [seconds, want] : cases) EXPECT_EQ(LVAssetGridCell::durationText(seconds), want) << seconds;
}

TEST_F(PhotoGridTest, TheDifferenceOfTwoAreasIsWhatCameAndWhatWent) {
    using R = lv::CGRect;
    // Rectangles are written as origin, then size. In the first case the area 0 to 1000 becomes
    // 100 to 1100, so 1000 to 1100 came and 0 to 100 went.
    struct Case { R before, after; std::vector<R> added, removed; } cases[] = {
        // moved down by 100
        {{{0, 0}, {390, 1000}}, {{0, 100}, {390, 1000}}, {{{0, 1000}, {390, 100}}}, {{{0, 0}, {390, 100}}}},
        // moved up by 300
        {{{0, 500}, {390, 1000}}, {{0, 200}, {390, 1000}}, {{{0, 200}, {390, 300}}}, {{{0, 1200}, {390, 300}}}},
        // apart: all of the new one came, all of the old one went
        {{{0, 0}, {390, 500}}, {{0, 2000}, {390, 500}}, {{{0, 2000}, {390, 500}}}, {{{0, 0}, {390, 500}}}},
        // grown at both ends
        {{{0, 100}, {390, 100}}, {{0, 0}, {390, 300}}, {{{0, 200}, {390, 100}}, {{0, 0}, {390, 100}}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<R> added, removed;
        // The callback for removed areas comes before the one for added areas; swapping them would
        // compile just as well.
        LVPhotosViewController::computeDifferenceBetweenRect(
            c.before, c.after, [&](R r) { removed.push_back(r); }, [&](R r) { added.push_back(r); });
        // The vectors are compared in order, so the area grown at both ends must report its lower
        // strip, 200 to 300, before the upper one, 0 to 100.
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(removed, c.removed);
    }
}

TEST_F(PhotoGridTest, PreheatingFollowsAThirdOfAScreenWithTheCellsRequest) {
    auto& grid = Push(Album("March"));
    Advance(0);  // the first appearance's move to the bottom
    auto& cv = grid.collectionView();
    // The album holds 120 photos in one section; without more than a screen of content the
    // scrolling below would show nothing.
    ASSERT_GT(cv.contentSize().height, cv.bounds().height());
    // The content's end lies just above the bottom inset (the bars), not under it.
    EXPECT_NEAR(cv.contentOffset().y + cv.bounds().height() - cv.adjustedContentInset().bottom, cv.contentSize().height, 0.5);
    const double h = cv.bounds().height();
    const lv::CGRect first = grid.previousPreheatRect();
    // The area is two screens high with the visible one in its middle. With h = 800 and the bounds
    // starting at 2000 it runs from 1600 to 3200, half a screen beyond either edge.
    EXPECT_EQ(first, (lv::CGRect{{0, cv.bounds().minY() - h / 2}, {cv.bounds().width(), 2 * h}}));

    // A quarter of a screen up: the area stays; another quarter: it follows.
    cv.setContentOffset({0, cv.contentOffset().y - h / 4});
    EXPECT_EQ(grid.previousPreheatRect(), first);
    cv.setContentOffset({0, cv.contentOffset().y - h / 4});
    // The distance counts from where the area was last set, not from the last scroll: h/4 is under
    // a third of a screen, but h/4 + h/4 = h/2 is over it.
    EXPECT_NE(grid.previousPreheatRect(), first);
    EXPECT_EQ(grid.previousPreheatRect().minY(), cv.bounds().minY() - h / 2);

    // What is on screen is cached at the cells' size, mode and options, so the cells come from the cache.
    std::vector<NSIndexPath> visible = cv.indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    auto assets = grid.assetsAtIndexPaths(visible);
    ASSERT_TRUE(assets);
    // Loading takes real time, so the loop is run until the last visible asset is cached, for at
    // most 30 seconds. The size, mode and options must match the cells' request, or the check
    // would ask about other cache entries.
    ASSERT_TRUE(lv::RunLoop::main().runUntil(
        [&] {
            for (const auto& a : *assets)
                if (!grid.imageManager().isCached(a, grid.thumbnailSize(), lv::PHImageContentMode::AspectFit, nullptr))
                    return false;
            return true;
        },
        lv::seconds(30)));
    // The rest of the area too (preheating goes a few at a time): the cells
    // laid out around the visible ones are in it.
    lv::DispatchQueue::global().waitIdle();
    // The counters are read once the queue is idle, so that late preheating does not disturb the
    // differences taken below.
    const auto before = grid.imageManager().counters();
    cv.reloadData();
    cv.layoutIfNeeded();
    Advance(0);
    // At least one hit per visible cell: cells laid out just outside the screen may ask as well,
    // so the number can be higher, while the misses must not change at all.
    EXPECT_GE(grid.imageManager().counters().hits - before.hits, visible.size());
    EXPECT_EQ(grid.imageManager().counters().misses, before.misses);
    auto* cell = dynamic_cast<LVAssetGridCell*>(cv.cellForItemAtIndexPath(visible.front()));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->thumbnailImage().pixelWidth(), 64);  // the photo itself, never enlarged
    // An empty list of paths gives no value rather than an empty vector, so callers have to test
    // the optional.
    EXPECT_EQ(grid.assetsAtIndexPaths({}), std::nullopt);

    // A memory warning lets everything go.
    grid.didReceiveMemoryWarning();
    // The area is reset together with the cache; a remembered area would stand for images that are
    // no longer held.
    EXPECT_EQ(grid.previousPreheatRect(), lv::CGRect{});
    EXPECT_EQ(grid.imageManager().counters().cachedImages, 0u);
}

// Keeps the changes the library reports, so that a test can deliver one again by hand. The list is
// filled under the lock because the report may come on another thread than the test's.
class ChangeRecorder : public lv::PHPhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange(const lv::PHChange& change) override {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(change);
    }
    std::mutex mutex;
    std::vector<lv::PHChange> changes;
};

TEST_F(PhotoGridTest, APhotoCopiedIntoAnEmptyAlbumAppearsAndAPendingReloadTakesFurtherChanges) {
    auto& grid = Push(Album("Empty"));
    ASSERT_EQ(grid.collectionView().numberOfItemsInSection(0), 0);
    ChangeRecorder recorder;
    lv::PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(&recorder);
    const std::string photos = servertest::World::get().photos;
    fs::copy_file(photos + "/IMG_0042.JPG", photos + "/Empty/IMG_0042.JPG");
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return grid.reloadPending(); }, lv::seconds(20)));
    // The counts still show the old state: they change with the reload, not when the change is
    // noticed.
    EXPECT_EQ(grid.photosCount(), 0);
    // The same change again while the reload is pending starts nothing more.
    ASSERT_TRUE(lv::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            return !recorder.changes.empty();
        },
        lv::seconds(20)));
    lv::PHPhotoLibrary::sharedPhotoLibrary().unregisterChangeObserver(&recorder);
    // The recorded change goes straight to the grid, whose reload is still pending; it has to be
    // absorbed by that reload.
    grid.photoLibraryDidChange(recorder.changes.front());
    Advance(0.1);
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return grid.reloadCount() == 1; }, lv::seconds(20)));
    grid.collectionView().layoutIfNeeded();
    EXPECT_EQ(grid.collectionView().numberOfItemsInSection(0), 1);
    EXPECT_EQ(grid.photosCount(), 1);
    EXPECT_FALSE(grid.reloadPending());
    EXPECT_TRUE(grid.collectionView().cellForItemAtIndexPath({0, 0}));
    Advance(1);
    // The condition is never true, so this simply runs the loop for 0.3 seconds, giving a wrongly
    // started second reload the chance to show up in the count.
    lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(0.3));
    EXPECT_EQ(grid.reloadCount(), 1);
    // The album is built once per process, so the photo is taken out again to leave it empty.
    fs::remove(photos + "/Empty/IMG_0042.JPG");
}

TEST_F(PhotoGridTest, TheViewerZoomsOutOfTheCellAndBackIntoTheItemItShows) {
    auto& grid = Push(Cluster("2019-03"));
    Advance(0);
    auto& cv = grid.collectionView();
    ASSERT_EQ(cv.numberOfSections(), 3);
    // At the bottom after the first appearance: tap the last photo.
    const NSIndexPath last{2, 39};
    // A cell exists only for an item near the screen, so this also confirms that the grid opened
    // at the bottom.
    auto* cell = dynamic_cast<LVAssetGridCell*>(cv.cellForItemAtIndexPath(last));
    ASSERT_TRUE(cell);
    lv::UIEventDriver finger(window());
    finger.tap(*cell);
    // Held by the test: the viewer is looked at again once the grid has popped it.
    auto viewerRef = std::dynamic_pointer_cast<LVPhotoViewController>(nav_->viewControllers().back());
    LVPhotoViewController* viewer = viewerRef.get();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(grid.focusedIndexPath, std::optional<NSIndexPath>(last));
    EXPECT_EQ(viewer->photoAssets.size(), 120u);
    // The viewer gets the sections as one flat list. Item 39 of section 2 is number 2 * 40 + 39 =
    // 119, counted from zero.
    EXPECT_EQ(viewer->startPosition, 119);
    EXPECT_EQ(viewer->title(), grid.title());
    // During the zoom the cell's picture and the viewer's are hidden under the moving copy.
    EXPECT_TRUE(cell->imageView->isHidden());
    ASSERT_TRUE(viewer->imageView());
    EXPECT_TRUE(viewer->imageView()->isHidden());
    Advance(1);
    EXPECT_FALSE(cell->imageView->isHidden());
    EXPECT_FALSE(viewer->imageView()->isHidden());
    EXPECT_DOUBLE_EQ(viewer->view().alpha(), 1);
    EXPECT_EQ(viewer->view().frame(), nav_->view().bounds());
    // The moving copy is an image view placed directly in the navigation view, so none may be left
    // there when the zoom is over.
    for (auto& v : nav_->view().subviews()) EXPECT_NE(v->className(), "UIImageView");

    // Paged to the first photo of the first day, then back: that cell comes into view before the zoom.
    viewer->reelView->setCurPage(1);
    // Pages of the reel count from one and asset indexes from zero, so page 1 is asset 0.
    ASSERT_EQ(viewer->lastAssetIndex(), 0);
    // The grid is still at its bottom, so the first item has no cell yet; the pop has to scroll
    // there before it can find a target for the zoom.
    ASSERT_FALSE(cv.cellForItemAtIndexPath({0, 0}));
    nav_->popViewControllerAnimated(true);
    // The flat index is turned back into section and item as the pop starts, without the clock
    // moving.
    EXPECT_EQ(grid.focusedIndexPath, std::optional<NSIndexPath>(NSIndexPath{0, 0}));
    auto* first = dynamic_cast<LVAssetGridCell*>(cv.cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->imageView->isHidden());
    // The copy on top ends on the cell's picture.
    auto copy = std::dynamic_pointer_cast<lv::UIImageView>(nav_->view().subviews().back());
    ASSERT_TRUE(copy);
    // The frame already holds its end value while the animation is under way. The copy lives in
    // the navigation view, so the cell's picture is converted to those coordinates for the
    // comparison.
    EXPECT_EQ(copy->frame(), first->imageView->convertRectToView(first->imageView->bounds(), &nav_->view()));
    Advance(1);
    EXPECT_EQ(nav_->topViewController(), &grid);
    EXPECT_FALSE(first->imageView->isHidden());
    EXPECT_FALSE(copy->superview());
    // The picture hidden for the zoom is shown again even in the popped viewer, which the test's
    // own pointer keeps alive for this check.
    EXPECT_FALSE(viewer->imageView()->isHidden());
}

} // namespace
