/*
 * Opens a photo browser on three generated pictures inside a navigation controller and checks
 * paging, zooming, hiding of the controls and the photo grid. The fixture's delegate supplies
 * photos and captions and logs what the browser reports back, while simulated touches and test
 * time drive the rest. One photo is read from a temporary file and the others come from memory, so
 * both sources are used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/PhotoBrowserPage.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIToolbar.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::matchesStored;
using test::UITest;

// Paints a flat colour with a white rectangle of half the size in the middle: for 400 x 300 it
// starts at (100, 75) and measures 200 x 150. That makes scale and cropping visible in stored
// images. The context is used up when the image is taken.
UIImage picture(double w, double h, UIColor c) {
    auto ctx = GraphicsContext::imageContext({w, h}, true, 1);
    ctx->fillRect({{0, 0}, {w, h}}, c);
    ctx->fillRect({{w / 4, h / 4}, {w / 2, h / 2}}, UIColor::whiteColor());
    return std::move(*ctx).takeImage();
}

struct Photos : PhotoBrowserDelegate {
    std::vector<PhotoBrowserPhoto> photos;
    std::vector<std::string> captions;
    std::vector<std::string> log;
    std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override { return photos.size(); }
    std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t i) override {
        // An index past the end yields no photo instead of reading outside the vector.
        if (i >= photos.size()) return std::nullopt;
        return photos[i];
    }
    // Not range checked, so captions needs an entry for each photo, an empty one where there is no
    // caption.
    std::string photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t i) override { return captions[i]; }
    void photoBrowserDidDisplayPhotoAtIndex(PhotoBrowser&, std::size_t i) override {
        log.push_back("display " + std::to_string(i));
    }
    void photoBrowserActionButtonPressedForPhotoAtIndex(PhotoBrowser&, std::size_t i) override {
        log.push_back("action " + std::to_string(i));
    }
};

class PhotoBrowserTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The process id keeps test processes running at the same time from writing or deleting
        // each other's file.
        file_ = std::filesystem::temp_directory_path() / ("lumivo-photo-" + std::to_string(::getpid()) + ".png");
        auto png = UIImagePNGRepresentation(picture(300, 400, {0.2, 0.6, 0.3, 1}));
        AtomicFile::write(file_.string(), std::string(png->begin(), png->end()));
        // The shapes differ on purpose: one is wide, one is moderately tall and one is close to
        // the shape of the screen, because the opening zoom depends on the shape.
        photos_.photos = {PhotoBrowserPhoto::photoWithImage(picture(400, 300, {0.8, 0.3, 0.2, 1})),
                          PhotoBrowserPhoto::photoWithFilePath(file_.string()),
                          PhotoBrowserPhoto::photoWithImage(picture(390, 700, {0.2, 0.3, 0.8, 1}))};
        photos_.captions = {"Beach.jpg", "Garden.png", ""};
        root_ = std::make_shared<UIViewController>();
        nav_ = std::make_shared<UINavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
    }
    void TearDown() override {
        std::filesystem::remove(file_);
        UITest::TearDown();
    }
    // The options and the start index are set before the push, so the browser opens with them. The
    // layout pass at the end creates the pages, which tests can ask for straight away.
    std::shared_ptr<PhotoBrowser> push(std::size_t start) {
        auto b = std::make_shared<PhotoBrowser>(&photos_);
        b->displayNavArrows = true;
        b->enableGrid = true;
        b->setCurrentPhotoIndex(start);
        nav_->pushViewController(b, false);
        window().layoutIfNeeded();
        return b;
    }
    std::filesystem::path file_;
    Photos photos_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<UINavigationController> nav_;
};

TEST_F(PhotoBrowserTest, OpensAtTheStartIndexWithCaptionAndPages) {
    auto b = push(1);
    EXPECT_EQ(b->currentIndex(), 1u);
    // The title counts from 1, the index from 0.
    EXPECT_EQ(b->navigationItem()->title, "2 / 3");
    ASSERT_NE(b->captionLabel(), nullptr);
    EXPECT_EQ(b->captionLabel()->text(), "Garden.png");
    EXPECT_FALSE(b->captionLabel()->isHidden());
    PhotoBrowserPage* page = b->pageAtIndex(1);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(b->pageAtIndex(0), nullptr);
    EXPECT_NE(b->pageAtIndex(2), nullptr);
    // The file's 300 x 400 photo fits (filling would cut most of it off); the
    // 390 x 700 one, close to the page's shape, fills.
    CGSize size = page->bounds().size;
    // Fitting takes the smaller ratio, filling the larger. On a page of 390 x 844, for example,
    // the first photo gets min(1.3, 2.11) = 1.3, and the second max(1, 1.206) = 1.206, which makes
    // it about 470 wide and cuts a little off the sides.
    EXPECT_DOUBLE_EQ(page->zoomScale(), std::min(size.width / 300, size.height / 400));
    EXPECT_DOUBLE_EQ(b->pageAtIndex(2)->zoomScale(), std::max(size.width / 390, size.height / 700));
    EXPECT_TRUE(matchesStored(b->view(), "photo_browser_caption"));

    // A flick to the left pages on.
    UIEventDriver driver(window());
    driver.drag({300, 400}, {150, 400}, 0.1, 5);
    advance(1);
    EXPECT_EQ(b->currentIndex(), 2u);
    // Opening at index 1 logged nothing; only the change of page did.
    EXPECT_EQ(photos_.log, (std::vector<std::string>{"display 2"}));
    EXPECT_TRUE(b->captionLabel()->isHidden());  // no caption there
    EXPECT_EQ(b->pageAtIndex(0), nullptr);        // only the neighbours are kept

    // The arrows and the action button.
    auto item = [&](const std::string& id) -> UIBarButtonItemRef {
        // Looks through the toolbar's current items on each call, so a toolbar rebuilt after
        // paging does no harm.
        for (const auto& i : b->toolbar()->items())
            if (i->accessibilityIdentifier == id) return i;
        return nullptr;
    };
    ASSERT_TRUE(item("photoBrowserNext"));
    // Index 2 is the last photo, so there is nothing to go on to.
    EXPECT_FALSE(item("photoBrowserNext")->enabled);
    // Runs the item's action directly, without a touch on the toolbar.
    item("photoBrowserPrevious")->trigger(nullptr);
    advance(1);
    EXPECT_EQ(b->currentIndex(), 1u);
    item("photoBrowserAction")->trigger(nullptr);
    // Only the last entry is compared, whatever paging back has logged before it.
    EXPECT_EQ(photos_.log.back(), "action 1");
}

TEST_F(PhotoBrowserTest, DoubleTapZoomsAndControlsHide) {
    auto b = push(0);
    PhotoBrowserPage* page = b->pageAtIndex(0);
    ASSERT_NE(page, nullptr);
    double opening = page->zoomScale();
    UIEventDriver driver(window());
    // The middle of the 390 x 844 window.
    CGPoint centre{195, 422};
    driver.tap(centre);
    driver.wait(0.1);
    driver.tap(centre);
    EXPECT_GT(page->zoomScale(), opening);
    // A longer pause than the 0.1 between the taps, so the next tap starts a new double tap
    // instead of continuing the last one.
    driver.wait(0.5);
    driver.tap(centre);
    driver.wait(0.1);
    driver.tap(centre);
    // Zooming out goes to the minimum scale, which need not be the opening scale for a photo that
    // opens filled.
    EXPECT_DOUBLE_EQ(page->zoomScale(), page->minimumZoomScale);

    // The controls hide after five seconds; a single tap brings them back.
    advance(1);
    EXPECT_FALSE(b->areControlsHidden());
    advance(5);
    EXPECT_TRUE(b->areControlsHidden());
    EXPECT_TRUE(b->toolbar()->isHidden());
    EXPECT_TRUE(b->captionLabel()->isHidden());
    // The navigation bar belongs to the surrounding controller, yet it goes together with the
    // browser's own controls.
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    driver.tap(centre);
    advance(0.5);  // the single tap waits until no second tap can come
    EXPECT_FALSE(b->areControlsHidden());
    EXPECT_FALSE(b->toolbar()->isHidden());
}

TEST_F(PhotoBrowserTest, GridAtStartOpensTheTappedPhoto) {
    // Does not use push(), because startOnGrid has to be set before the browser is pushed.
    auto b = std::make_shared<PhotoBrowser>(&photos_);
    b->startOnGrid = true;
    b->alwaysShowControls = true;
    nav_->pushViewController(b, false);
    window().layoutIfNeeded();
    UIView* grid = b->gridView();
    ASSERT_NE(grid, nullptr);
    // The cells are created by the grid's own layout, so it has to run before they are searched
    // for.
    grid->layoutIfNeeded();
    auto cells = UIInspector::findAllByClass(*grid, "UICollectionViewCell");
    ASSERT_EQ(cells.size(), 3u);
    UIEventDriver driver(window());
    // Picks the cell furthest to the right, so the test does not depend on the order of the search
    // result. This works because the three cells share one row.
    UIView* third = cells[0];
    for (UIView* c : cells)
        if (c->frame().minX() > third->frame().minX()) third = c;
    driver.tap(*third);
    EXPECT_EQ(b->gridView(), nullptr);
    EXPECT_EQ(b->currentIndex(), 2u);
    // Twice the five seconds after which the controls would otherwise hide.
    advance(10);
    EXPECT_FALSE(b->areControlsHidden());  // kept visible
}

} // namespace
} // namespace lv
