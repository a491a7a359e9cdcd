// The photo viewer on the main loop's manual clock, over the photo fixture
// folder (made by python3-pil and ffmpeg), with the media manager's
// recording control point and our media server: the next-index table, the
// slideshow and its stops, paging and dragging, the toolbar menus and texts,
// and the conversion of a video before casting (the converted file read
// back from the cache folder, cancelled from the HUD, kept apart per video).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "cast/LVMediaManager.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVPhotoViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/QLPreviewController.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/library/screens/PhotoViewerSupport.h"
#include "tests/server/ServerTestWorld.h"

using managertest::RecordingCtrlPoint;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class PhotoViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        photoviewertest::BuildLibraryOnce();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        auto& d = lv::UserDefaults::standard();
        d.setBool(false, lv::SettingsKey::StopOnQuit);
        d.setBool(false, lv::SettingsKey::StopBeforePlay);
        d.setInteger(0, lv::SettingsKey::VideoSizeType);
        d.setInteger(0, lv::SettingsKey::SlideshowInterval);
        d.setBool(false, lv::SettingsKey::RotatePortraitVideo);
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        m.addServer();
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        lv::NoticeBanner::defaultPresenter().clear();
        lv::LVHelper::resetNotifyLimit();
        root_ = std::make_shared<lv::UIViewController>();
        nav_ = std::make_shared<lv::LVNavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Advance(0);
        Commands();
    }
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        viewer_.reset();
        nav_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    void SelectRenderer() { LVMediaManager::shareInstance().setMediaRenderer(0); }
    LVPhotoViewController& Push(const Strings& files, std::int64_t start) {
        viewer_ = std::make_shared<LVPhotoViewController>();
        for (const auto& f : files) viewer_->photoAssets.push_back(photoviewertest::Asset(f));
        viewer_->startPosition = start;
        viewer_->setTitle("Album");
        nav_->pushViewController(viewer_, false);
        Advance(0);
        return *viewer_;
    }
    // The URIs pushed to the renderer since the last call.
    Strings Opens() {
        Strings out;
        for (auto& c : Commands())
            if (c.rfind("open ", 0) == 0) out.push_back(c.substr(5));
        return out;
    }
    Strings Commands() {
        Strings out;
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("get_", 0) != 0 && c.rfind("delegate", 0) != 0) out.push_back(c);
        return out;
    }
    // The notices shown so far (they come through the main queue).
    Strings Notices() {
        lv::RunLoop::main().dispatchPending();
        Strings out;
        for (const auto& b : lv::NoticeBanner::defaultPresenter().shown()) out.push_back(b.title);
        return out;
    }
    static bool Holds(const Strings& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    }
    // The URI part of an asset as our server names it.
    static std::string PhotoUri(const std::string& file) {
        return photoviewertest::ServerUriPart(photoviewertest::Asset(file));
    }
    // Chooses the action with that title in one of the viewer's toolbar menus.
    static void Choose(const lv::UIBarButtonItemRef& item, const std::string& title) {
        ASSERT_TRUE(item && item->menu);
        for (auto* a : item->menu->allActions())
            if (a->title == title) return a->handler(*a);
        ADD_FAILURE() << "no action " << title;
    }
    static Strings Titles(const lv::UIBarButtonItemRef& item, std::string* checked = nullptr) {
        Strings out;
        for (auto* a : item->menu->allActions()) {
            out.push_back(a->title);
            if (checked && a->state == lv::UIMenuElementState::On) *checked = a->title;
        }
        return out;
    }
    // Waits (on the system clock) for a conversion's background end to reach the viewer.
    bool WaitForConversion(LVPhotoViewController& v) {
        return lv::RunLoop::main().runUntil([&] { return !v.converting(); }, lv::seconds(60));
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<lv::UIViewController> root_;
    std::shared_ptr<lv::LVNavigationController> nav_;
    std::shared_ptr<LVPhotoViewController> viewer_;
};

TEST_F(PhotoViewerTest, NextIndexFollowsThePlayMode) {
    struct Case { std::size_t n; std::int64_t i; PlayMode mode; std::int64_t next; };
    const Case cases[] = {
        {5, 4, 2, 0}, {5, 4, 0, -1}, {5, 2, 0, 3}, {5, 2, 2, 3}, {5, 2, 3, 2}, {5, 0, 4, -1}, {5, 3, 4, 2},
        {5, 1, 9, -1}, {1, 0, 1, 0}, {1, 0, 2, 0}, {1, 0, 3, 0}, {1, 0, 0, -1}, {1, 0, 4, -1},
    };
    auto& viewer = Push(Strings(5, "IMG_0042.JPG"), 0);
    for (const Case& c : cases) {
        viewer.photoAssets.assign(c.n, photoviewertest::Asset("IMG_0042.JPG"));
        viewer.reelView->setCurPage(static_cast<std::int32_t>(c.i + 1));
        ASSERT_EQ(viewer.lastAssetIndex(), c.i);
        EXPECT_EQ(viewer.nextPlayIndexByPlayMode(c.mode), c.next) << c.n << " items, at " << c.i << ", mode " << c.mode;
    }
    viewer.photoAssets.assign(5, photoviewertest::Asset("IMG_0042.JPG"));
    viewer.reelView->setCurPage(3);
    for (int k = 0; k < 50; ++k) {
        std::int64_t r = viewer.nextPlayIndexByPlayMode(1);
        EXPECT_TRUE(r >= 0 && r < 5 && r != 2) << r;
    }
}

TEST_F(PhotoViewerTest, OneAssetSlideshowCastsAgainUntilSequentialStopsIt) {
    SelectRenderer();
    auto& v = Push({"IMG_0042.JPG"}, 0);
    Advance(0.1);
    Strings first = Opens();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find(PhotoUri("IMG_0042.JPG")), std::string::npos) << first[0];
    EXPECT_FALSE(v.controlPanel->hasNextPlayItem());
    EXPECT_FALSE(v.controlPanel->hasPrevPlayItem());
    Advance(1);

    // The 3 s slideshow: the choice casts at once and every step casts the same photo again.
    Choose(v.btnSlideshow, "3s");
    EXPECT_TRUE(v.autoPlay());
    EXPECT_FALSE(v.reelView->loadThumbnailFirst());
    Advance(0.1);
    EXPECT_EQ(Opens().size(), 1u);
    for (PlayMode mode : {1, 2, 3}) {
        v.controlPanel->setPlayMode(mode);
        Advance(2.8);
        EXPECT_EQ(Opens().size(), 0u) << "mode " << mode;
        Advance(0.2);
        EXPECT_EQ(Opens().size(), 1u) << "mode " << mode;
    }
    // Sequential has no next item: the slideshow stops.
    v.controlPanel->setPlayMode(0);
    Advance(3);
    EXPECT_FALSE(v.autoPlay());
    EXPECT_TRUE(v.reelView->loadThumbnailFirst());
    EXPECT_TRUE(Holds(Notices(), "Stopped"));
    Advance(10);
    EXPECT_EQ(Opens().size(), 0u);
}

TEST_F(PhotoViewerTest, TheEndOfTheLastVideoStopsWithoutASlideshow) {
    SelectRenderer();
    auto& v = Push({"IMG_0042.JPG", "Holiday/IMG_0043.MOV"}, 1);
    Advance(0.1);
    Strings open = Opens();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(open[0].find(PhotoUri("Holiday/IMG_0043.MOV")), std::string::npos) << open[0];
    EXPECT_EQ(v.controlPanel->mediaType(), lv::MediaType::Video);
    Advance(2);
    Commands();
    // The panel reports the video's end in sequential mode: nothing comes next.
    v.controlPanel->setPlayMode(0);
    v.onEndOfPlay();
    EXPECT_TRUE(Holds(Commands(), "stop"));
    EXPECT_TRUE(Holds(Notices(), "Stopped"));
    EXPECT_EQ(v.lastAssetIndex(), 1);
    // A photo's end without a slideshow is ignored.
    v.reelView->setCurPage(1);
    Advance(1);
    Commands();
    lv::NoticeBanner::defaultPresenter().clear();
    lv::LVHelper::resetNotifyLimit();
    v.onEndOfPlay();
    EXPECT_EQ(Commands(), Strings{});
    EXPECT_EQ(Notices(), Strings{});
}

TEST_F(PhotoViewerTest, PagingCancelsTheStepDraggingStopsAndNoRendererHoldsIt) {
    SelectRenderer();
    auto& v = Push({"IMG_0042.JPG", "IMG_0044.JPG", "Screenshot.png", "Holiday/IMG_0100.JPG"}, 2);
    v.controlPanel->setPlayMode(0);
    Advance(1);
    Opens();
    Choose(v.btnSlideshow, "5s");
    Advance(4);
    ASSERT_EQ(Opens().size(), 1u);
    // A page change 4 s into the 5 s step: the pending step goes, the new page is cast 0.5 s later.
    v.reelView->setCurPage(2);
    Advance(0.5);
    Strings paged = Opens();
    ASSERT_EQ(paged.size(), 1u);
    EXPECT_NE(paged[0].find(PhotoUri("IMG_0044.JPG")), std::string::npos) << paged[0];
    Advance(4.9);
    EXPECT_EQ(v.lastAssetIndex(), 1);
    EXPECT_EQ(Opens().size(), 0u);
    // Its own step comes 5 s after its cast, moving on with this visit's effect (start 2: "fade").
    Advance(0.2);
    EXPECT_EQ(v.lastAssetIndex(), 2);
    auto effect = std::dynamic_pointer_cast<lv::CATransition>(v.reelView->scrollView().layer().animationForKey("animation"));
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->type, "fade");
    Advance(0.5);
    Strings stepped = Opens();
    ASSERT_EQ(stepped.size(), 1u);
    EXPECT_NE(stepped[0].find(PhotoUri("Screenshot.png")), std::string::npos) << stepped[0];

    // A finger on the pager stops the slideshow.
    lv::UIEventDriver finger(window());
    finger.drag({200, 400}, {190, 400}, 0.1, 2);
    Advance(0.5);
    EXPECT_FALSE(v.autoPlay());
    EXPECT_TRUE(v.reelView->loadThumbnailFirst());
    EXPECT_TRUE(Holds(Notices(), "Stopped"));
    const std::int64_t at = v.lastAssetIndex();
    Advance(10);
    EXPECT_EQ(v.lastAssetIndex(), at);

    // Without a renderer a slideshow neither casts nor advances.
    LVMediaManager::shareInstance().setMediaRenderer(-1);
    Commands();
    Choose(v.btnSlideshow, "3s");
    EXPECT_TRUE(v.autoPlay());
    Advance(10);
    EXPECT_EQ(v.lastAssetIndex(), at);
    EXPECT_EQ(Opens(), Strings{});
}

TEST_F(PhotoViewerTest, MenusListLastToFirstWithTheSettingCheckedAndTheToolbarFollowsTheItem) {
    lv::UserDefaults::standard().setInteger(3, lv::SettingsKey::SlideshowInterval);
    lv::UserDefaults::standard().setInteger(2, lv::SettingsKey::PhotoSizeType);
    lv::UserDefaults::standard().setInteger(4, lv::SettingsKey::VideoSizeType);
    auto& v = Push({"IMG_0042.JPG", "Holiday/IMG_0043.MOV", "IMG_0044.JPG"}, 0);
    std::string checked;
    EXPECT_EQ(Titles(v.btnSlideshow, &checked), (Strings{"15s", "10s", "8s", "5s", "3s"}));
    EXPECT_EQ(checked, "10s");
    EXPECT_EQ(v.btnSlideshow->menu->title, "Slideshow Interval");
    EXPECT_EQ(Titles(v.btnFormat, &checked), (Strings{"720p", "1080p", "4K", "Original"}));
    EXPECT_EQ(checked, "1080p");
    EXPECT_EQ(v.btnFormat->tag, 0);
    EXPECT_EQ(v.btnInfo->title, "1 / 3");
    EXPECT_FALSE(v.btnRotate->enabled);
    EXPECT_TRUE(v.btnPlay->isHidden());

    // On the video: the quality menu, the rotation and the play button.
    v.reelView->setCurPage(2);
    EXPECT_EQ(v.btnInfo->title, "2 / 3");
    EXPECT_EQ(v.btnFormat->tag, 1);
    EXPECT_EQ(Titles(v.btnFormat, &checked), (Strings{"360p", "480p", "720p", "1080p", "Original"}));
    EXPECT_EQ(checked, "360p");
    EXPECT_EQ(v.btnFormat->menu->title, "Video Quality");
    EXPECT_TRUE(v.btnRotate->enabled);
    EXPECT_FALSE(v.btnPlay->isHidden());
    EXPECT_EQ(v.mediaType, lv::MediaType::Video);

    // A choice is stored and the menu rebuilt around it.
    Choose(v.btnFormat, "Original");
    EXPECT_EQ(lv::UserDefaults::standard().integerForKey(lv::SettingsKey::VideoSizeType), 0);
    Titles(v.btnFormat, &checked);
    EXPECT_EQ(checked, "Original");
    std::string none;
    Titles(v.btnRotate, &none);
    EXPECT_EQ(none, "");  // nothing checked while rotation is off
    Choose(v.btnRotate, "Rotate portrait videos");
    EXPECT_TRUE(lv::UserDefaults::standard().boolForKey(lv::SettingsKey::RotatePortraitVideo));
    EXPECT_EQ(Titles(v.btnRotate, &checked), Strings{"Rotate portrait videos"});
    EXPECT_EQ(checked, "Rotate portrait videos");
    EXPECT_EQ(v.btnRotate->menu->title, "Settings");

    // Back on a photo: the size menu again.
    v.reelView->setCurPage(3);
    EXPECT_EQ(v.btnInfo->title, "3 / 3");
    EXPECT_EQ(v.btnFormat->tag, 0);
    EXPECT_EQ(v.btnFormat->menu->title, "Photo Size");
    EXPECT_FALSE(v.btnRotate->enabled);
    EXPECT_EQ(v.mediaType, lv::MediaType::Photo);
}

TEST_F(PhotoViewerTest, TheConvertedVideoIsCastReusedAndKeptApartPerVideo) {
    SelectRenderer();
    lv::UserDefaults::standard().setInteger(4, lv::SettingsKey::VideoSizeType);
    const std::string cache = lv::LVDataCenter::ourCachePath();
    auto& v = Push({"IMG_0043.MOV", "Holiday/IMG_0043.MOV"}, 0);
    Advance(0.1);
    // The conversion runs: the HUD is up and nothing is cast yet.
    EXPECT_TRUE(v.converting());
    ASSERT_TRUE(v.HUD && v.HUD->isShown());
    EXPECT_EQ(v.HUD->label().text(), "Converting");
    EXPECT_EQ(Opens(), Strings{});
    ASSERT_TRUE(WaitForConversion(v));
    ASSERT_TRUE(v.convertedVideoFile());
    const std::string first = *v.convertedVideoFile();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(cache));
    EXPECT_EQ(fs::path(first).filename().string(),
              lv::LVAssetHelper::convertedVideoFileName(photoviewertest::Asset("IMG_0043.MOV")));
    // The portrait video keeps its display rotation: 360 along its long side.
    EXPECT_EQ(std::max(photoviewertest::VideoWidth(first), photoviewertest::VideoHeight(first)), 360);
    Advance(0.5);
    Strings cast = Opens();
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_NE(cast[0].find("/%25/Cached/" + fs::path(first).filename().string()), std::string::npos) << cast[0];
    EXPECT_DOUBLE_EQ(v.controlPanel->mediaDuration(), photoviewertest::Asset("IMG_0043.MOV").duration());
    Advance(1);
    EXPECT_FALSE(v.btnPlay->isHidden());

    // Cast again with the same quality: the file is reused as it is.
    struct stat before {};
    ASSERT_EQ(stat(first.c_str(), &before), 0);
    Commands();
    v.onPlayPausePressed(v.btnPlay.get());
    EXPECT_FALSE(v.converting());
    Advance(0.1);
    cast = Opens();
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_NE(cast[0].find(fs::path(first).filename().string()), std::string::npos);
    struct stat after {};
    ASSERT_EQ(stat(first.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The other album's video of the same name gets a conversion of its own.
    v.reelView->setCurPage(2);
    Advance(0.5);
    EXPECT_TRUE(v.converting());
    ASSERT_TRUE(WaitForConversion(v));
    ASSERT_TRUE(v.convertedVideoFile());
    const std::string second = *v.convertedVideoFile();
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(photoviewertest::VideoWidth(second), 480);  // 80 x 60 at 360 high
    Advance(0.5);
    cast = Opens();
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_NE(cast[0].find(fs::path(second).filename().string()), std::string::npos) << cast[0];
}

TEST_F(PhotoViewerTest, AHudTapCancelsTheConversionAndLeavesNoFile) {
    SelectRenderer();
    lv::UserDefaults::standard().setInteger(1, lv::SettingsKey::VideoSizeType);
    const std::string cache = lv::LVDataCenter::ourCachePath();
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(cache)) names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = entries();
    auto& v = Push({"Long/IMG_0900.MOV"}, 0);
    Advance(0.1);
    ASSERT_TRUE(v.converting());
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return v.convertSession() != nullptr; }, lv::seconds(30)));
    lv::UIEventDriver finger(window());
    finger.tap(*v.HUD);
    ASSERT_TRUE(WaitForConversion(v));
    EXPECT_TRUE(Holds(Notices(), "Cancelled"));
    EXPECT_FALSE(v.HUD && v.HUD->isShown());
    EXPECT_EQ(entries(), before);
    Advance(1);
    EXPECT_FALSE(v.btnPlay->isHidden());
    Advance(5);
    EXPECT_EQ(Opens(), Strings{});
}

TEST_F(PhotoViewerTest, WithoutARendererTheConversionOpensThePreview) {
    lv::UserDefaults::standard().setInteger(3, lv::SettingsKey::VideoSizeType);
    auto& v = Push({"Holiday/IMG_0043.MOV"}, 0);
    Advance(1);
    EXPECT_FALSE(v.converting());  // entering casts nothing without a renderer
    Choose(v.btnFormat, "480p");
    ASSERT_TRUE(WaitForConversion(v));
    Advance(0.5);
    Advance(1);
    auto* preview = dynamic_cast<lv::QLPreviewController*>(nav_->topViewController());
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->navigationItem()->hidesBackButton);
    EXPECT_TRUE(preview->hidesBottomBarWhenPushed);
    EXPECT_EQ(lv::FileURL::path(preview->currentPreviewItemURL()), v.convertedVideoFile());
    EXPECT_EQ(Opens(), Strings{});
}

TEST_F(PhotoViewerTest, WithoutRenderersTheViewerWarnsAndATapTogglesTheBars) {
    cp_->renderers = {};
    auto& v = Push({"IMG_0042.JPG", "Holiday/IMG_0043.MOV"}, 1);
    Advance(0.2);
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    EXPECT_EQ(lv::StatusBarNotice::currentMessage(), lv::NSLocalizedString("MSG_NO_RENDERER"));
    EXPECT_EQ(v.controlPanel->uiMode(), 1);
    EXPECT_EQ(v.controlPanel->bindButton(), v.btnToggle);
    EXPECT_EQ(v.controlPanel->viewController(), &v);
    Advance(3);
    EXPECT_FALSE(lv::StatusBarNotice::isShowing());
    // The play button warns again on each press; nothing is cast.
    v.onPlayPausePressed(v.btnPlay.get());
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    Advance(3);
    EXPECT_EQ(Opens(), Strings{});

    // A single tap hides both bars, a second one brings them back.
    ASSERT_FALSE(nav_->isNavigationBarHidden());
    ASSERT_FALSE(nav_->isToolbarHidden());
    v.reelView->handleSingleTap();
    Advance(1);
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(nav_->isToolbarHidden());
    v.reelView->handleSingleTap();
    Advance(1);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_FALSE(nav_->isToolbarHidden());

    // Leaving: bars back to normal, the panel let go.
    nav_->popViewControllerAnimated(false);
    Advance(1);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(nav_->isToolbarHidden());
    EXPECT_FALSE(nav_->navigationBar().translucent);
    EXPECT_EQ(v.reelView->delegate(), nullptr);
}

} // namespace
