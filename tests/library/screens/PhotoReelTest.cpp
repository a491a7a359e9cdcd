// The wrapping pager on the main loop's manual clock: the window of three
// pages, wrapping, jumps and transitions, the full-size image of an asset
// and what the delegate hears; drags and taps go through a real window.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/screens/PhotoReel.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/media/MusicFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/PHAsset.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "tests/cast/ManagerTestSupport.h"

using namespace lv;

namespace {

struct Recorder : PhotoReelDelegate {
    std::vector<std::string> calls;
    std::map<std::int64_t, UIImage> supplied;
    std::optional<UIImage> itemImageForPhotoReel(std::int64_t i) override {
        auto it = supplied.find(i);
        if (it == supplied.end()) return std::nullopt;
        return it->second;
    }
    void photoReelDelegateWillBeginDragging(PhotoReel&, std::int32_t p) override { add("drag", p); }
    void photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t p) override { add("page", p); }
    void photoReelDelegateDidSelectImageView(PhotoReel&, std::int32_t p) override { add("tap", p); }
    void photoReelDelegateDidDoubleClickImageView(PhotoReel&, std::int32_t p) override { add("double", p); }
    void add(const char* what, std::int32_t p) { calls.push_back(std::string(what) + " " + std::to_string(p)); }
    // Everything but the scroll steps, which come in numbers.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

UIImage Solid(int w, int h, std::uint8_t shade) {
    auto b = Bitmap::create(w, h);
    b->fill({shade, shade, shade, 255});
    return UIImage::imageWithBitmap(std::move(*b));
}

// An image item per page, told apart by their widths (10, 11, 12...).
std::vector<PhotoReel::Item> Images(int n) {
    std::vector<PhotoReel::Item> out;
    for (int i = 0; i < n; ++i) out.emplace_back(Solid(10 + i, 10, 100));
    return out;
}

std::vector<int> Widths(const PhotoReel& reel) {
    std::vector<int> out;
    for (const auto& image : reel.curImages()) out.push_back(static_cast<int>(image.size().width));
    return out;
}

class PhotoReelTest : public ::testing::Test {
protected:
    void SetUp() override { managertest::UseManualMainClock(); }
    std::shared_ptr<PhotoReel> Make(std::vector<PhotoReel::Item> items, int start) {
        auto reel = std::make_shared<PhotoReel>(CGRect{{0, 0}, {300, 200}}, 1, std::move(items), start);
        reel->setDelegate(&delegate_);
        reel->refreshScrollView();
        return reel;
    }
    // A finished page move as the paging scroll view makes it.
    void Swipe(PhotoReel& reel, int direction) {
        reel.scrollView().setContentOffset({300.0 * (1 + direction), 0});
    }
    void Advance(double s) { RunLoop::main().advance(seconds(s)); }
    Recorder delegate_;
};

TEST_F(PhotoReelTest, OneItemIsASinglePageThatNeverMoves) {
    auto reel = Make(Images(1), 1);
    EXPECT_EQ(reel->scrollView().contentSize().width, 300);
    EXPECT_EQ(Widths(*reel), (std::vector<int>{10, 10, 10}));
    Swipe(*reel, 1);
    Swipe(*reel, -1);
    EXPECT_EQ(reel->curPage(), 1);
    EXPECT_TRUE(delegate_.take().empty());
    // Content of the other counts: n + 1 pages.
    EXPECT_EQ(Make(Images(4), 1)->scrollView().contentSize().width, 1500);
}

TEST_F(PhotoReelTest, PagesWrapAtBothEndsAndTwoItemsAlternate) {
    auto two = Make(Images(2), 1);
    EXPECT_EQ(Widths(*two), (std::vector<int>{11, 10, 11}));
    for (int direction : {1, 1, -1}) {
        Swipe(*two, direction);
        EXPECT_EQ(two->scrollView().contentOffset().x, 300) << "re-centred";
    }
    EXPECT_EQ(two->curPage(), 2);
    EXPECT_EQ(Widths(*two), (std::vector<int>{10, 11, 10}));

    auto three = Make(Images(3), 3);
    EXPECT_EQ(Widths(*three), (std::vector<int>{11, 12, 10}));
    Swipe(*three, 1);
    EXPECT_EQ(three->curPage(), 1);
    EXPECT_EQ(Widths(*three), (std::vector<int>{12, 10, 11}));
    Swipe(*three, -1);
    Swipe(*three, -1);
    EXPECT_EQ(three->curPage(), 2);
    EXPECT_EQ(Widths(*three), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(three->getImageView()->image().size().width, 11);
    EXPECT_EQ(three->validPageValue(0), 3);
    EXPECT_EQ(three->validPageValue(4), 1);
    EXPECT_EQ(three->validPageValue(7), 7);
}

TEST_F(PhotoReelTest, JumpsAndTransitionsReportThePageOnce) {
    auto reel = Make(Images(5), 2);
    reel->setCurPage(2);
    EXPECT_TRUE(delegate_.take().empty());
    reel->setCurPage(5);
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"page 5"}));
    EXPECT_EQ(Widths(*reel), (std::vector<int>{13, 14, 10}));

    // Two pages away, and the wrap from the last to the first: a jump without effect.
    reel->scrollToPage(3, "fade");
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"page 3"}));
    EXPECT_FALSE(reel->scrollView().layer().animationForKey("animation"));
    reel->setCurPage(5);
    delegate_.take();
    reel->scrollToPage(1, "push");
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"page 1"}));

    // One page on: the transition of that type, and the scroll handling moves the page.
    struct Case { std::string effect; std::int32_t page; std::string type, subtype; double duration; };
    for (const Case& c : {Case{"fade", 2, "fade", "fromRight", 0.3}, Case{"pushRight", 1, "push", "fromLeft", 0.5},
                          Case{"cube", 2, "cube", "fromRight", 0.5}}) {
        reel->scrollToPage(c.page, c.effect);
        auto t = std::dynamic_pointer_cast<CATransition>(reel->scrollView().layer().animationForKey("animation"));
        ASSERT_TRUE(t) << c.effect;
        EXPECT_EQ(t->type, c.type);
        EXPECT_EQ(t->subtype, c.subtype);
        EXPECT_DOUBLE_EQ(t->duration, c.duration);
        EXPECT_EQ(reel->curPage(), c.page);
        EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"page " + std::to_string(c.page)}));
        Advance(1);
    }
}

TEST_F(PhotoReelTest, ImagesComeFromTheDelegateTheItemOrThePlaceholder) {
    delegate_.supplied[1] = Solid(40, 10, 50);
    std::vector<PhotoReel::Item> items{std::string("a song"), std::string("another"), Solid(30, 10, 9)};
    auto reel = Make(items, 1);
    ASSERT_EQ(reel->curImages().size(), 3u);
    EXPECT_EQ(reel->curImages()[0].size().width, 30);
    EXPECT_EQ(reel->curImages()[1].name(), "error_placeholder");
    EXPECT_EQ(reel->curImages()[2].size().width, 40);
}

class PhotoReelAssetTest : public PhotoReelTest {
protected:
    void SetUp() override {
        PhotoReelTest::SetUp();
        dir_ = test::makeTempDir("photo-reel");
        for (int i = 0; i < 3; ++i) {
            auto r = std::make_shared<PHAssetRecord>();
            r->localIdentifier = "asset" + std::to_string(i);
            r->mediaType = PHAssetMediaType::Image;
            r->pixelWidth = 1200 + i;
            r->pixelHeight = 900;
            r->filePath = dir_ + "/" + r->localIdentifier + ".png";
            auto b = Bitmap::create(r->pixelWidth, r->pixelHeight);
            b->fill({200, 10, 10, 255});
            auto png = *encodePNG(*b);
            ASSERT_TRUE(AtomicFile::write(r->filePath, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
            assets_.emplace_back(PHAsset(r));
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    bool WaitForMainLoop(const std::function<bool()>& done) {
        return RunLoop::main().runUntil(done, std::chrono::seconds(20));
    }
    std::string dir_;
    std::vector<PhotoReel::Item> assets_;
};

TEST_F(PhotoReelAssetTest, TheFullSizeImageFollowsOnlyWhileItsPageShows) {
    auto reel = Make(assets_, 1);
    EXPECT_LE(reel->getImageView()->image().size().width, 256);
    // Settled on page 2: 0.1 s later the full-size image replaces the thumbnail.
    reel->setCurPage(2);
    // Held here: the reel lets a view go when its window of pages moves on.
    auto second = std::static_pointer_cast<UIImageView>(reel->getImageView()->sharedFromThis());
    Advance(0.1);
    EXPECT_EQ(second->tag(), 1);
    ASSERT_TRUE(WaitForMainLoop([&] { return second->image().size().width == 1201; }));

    // A result that comes after the user moved on is dropped.
    reel->setCurPage(3);
    auto third = std::static_pointer_cast<UIImageView>(reel->getImageView()->sharedFromThis());
    reel->showFullsizeImage();
    Swipe(*reel, -1);
    auto back = std::static_pointer_cast<UIImageView>(reel->getImageView()->sharedFromThis());
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_LE(third->image().size().width, 256);
    EXPECT_LE(back->image().size().width, 256);
    // Scrolling cancels a load not yet started.
    reel->setCurPage(1);
    Swipe(*reel, 1);
    Advance(0.2);
    EXPECT_EQ(reel->getImageView()->tag(), 0);
    RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_LE(reel->getImageView()->image().size().width, 256);
}

TEST_F(PhotoReelTest, DragsSettleOnTheNextPageAndTapsReportThePage) {
    ScreenModel::apply(DeviceProfile::phone());
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto reel = std::make_shared<PhotoReel>(CGRect{{0, 0}, {300, 200}}, 1, Images(3), 1);
    reel->setDelegate(&delegate_);
    root->view().addSubview(reel);
    reel->refreshScrollView();
    UIEventDriver finger(*window);
    finger.drag({250, 100}, {40, 100}, 0.2);
    Advance(2);
    EXPECT_EQ(reel->curPage(), 2);
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"drag 1", "page 2"}));
    EXPECT_EQ(reel->scrollView().contentOffset().x, 300);

    finger.tap({150, 100});
    Advance(1);
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"tap 2"}));

    // A drag back by a page and a quarter, still moving as the finger lifts:
    // the pager re-centres under the finger, which goes on from there, and
    // the throw carries it on to the next page: two pages back.
    finger.drag({10, 100}, {380, 100}, 2.0, 40);
    Advance(2);
    EXPECT_EQ(reel->curPage(), 3);
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"drag 2", "page 3"}));
    EXPECT_EQ(reel->scrollView().contentOffset().x, 300);

    // A quick swipe back, the settling drawn frame by frame: its last frames
    // come close to the page's edge, where the pager re-centres, and the
    // reel still moves by one page only.
    finger.drag({20, 100}, {290, 100}, 0.1, 8);
    for (int i = 0; i < 120; ++i) Advance(1.0 / 60);
    EXPECT_EQ(reel->curPage(), 2);
    EXPECT_EQ(delegate_.take(), (std::vector<std::string>{"drag 3", "page 2"}));
    EXPECT_EQ(reel->scrollView().contentOffset().x, 300);
    UIApplication::sharedApplication().disconnectAllScenes();
}

} // namespace
