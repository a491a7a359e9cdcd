// The home screen's tiles on a manual clock: the geometry by device, the
// last-played row, what each tile opens (small scenes stand in for the
// other subsystems' screens), the camera's results in "Recorded", the
// rating rule and popup, the share sheet, contact and the review page, and
// the photo-library reload's spacing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "home/LVLikedViewController.h"
#include "home/LVMainViewCell.h"
#include "home/LVMainViewController.h"
#include "library/LVAssetHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "shell/ShowVideoTarget.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using namespace lv;
using kittest::run;

namespace {

// A photo screen standing in for the photo library's.
class PhotosStub : public UIViewController, public ShowVideoTarget {
public:
    void setShowVideo(bool v) override { showVideo = v; }
    std::optional<bool> showVideo;
};

class RecordStub : public UIViewController, public PopupBackgroundTapTarget {
public:
    void backgroundViewDidTap(UIResponder*) override { ++taps; }
    int taps = 0;
};

// Opens nothing: remembers the addresses; "mailto:" has a handler, the chat scheme none.
class RecordingApplications : public DesktopApplications {
public:
    std::optional<DesktopApplication> defaultApplicationForURL(const std::string& url) override {
        if (url.rfind("mailto:", 0) == 0 || url.rfind("https:", 0) == 0) return DesktopApplication{"test.desktop", "test"};
        return std::nullopt;
    }
    bool openURL(const std::string& url, const std::string&, std::string*) override {
        opened().push_back(url);
        return true;
    }
    static std::vector<std::string>& opened() {
        static std::vector<std::string> list;
        return list;
    }
};

class HomeTiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "the home screen may start the UPnP stack: test LAN only";
        servertest::World::get();
        // No stack: no interface of that name.
        ::setenv("LUMIVO_INTERFACE", "lv-none0", 1);
        RunLoop::main().setClock(&clock_);
        ScreenModel::apply(DeviceProfile::phone());
        UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);
        UIStoryboard::removeAll();
        DesktopApplications::setShared(std::make_unique<RecordingApplications>());
        RecordingApplications::opened().clear();
        UIApplication::sharedApplication().openedURLs.clear();
        UserDefaults& d = UserDefaults::standard();
        for (const char* key : {SettingsKey::lastPlayedMedia, SettingsKey::lastRateAskTime})
            d.setObject(Value(), key);
        d.setBool(false, SettingsKey::AppRated);
        d.setInteger(0, SettingsKey::SuccessCount);
        NoticeBanner::defaultPresenter().clear();
        LVHelper::resetNotifyLimit();
        std::filesystem::remove_all(LVDataCenter::recordPath());
    }
    void TearDown() override {
        RunLoop::main().dispatchPending();
        home_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
        RunLoop::main().setClock(nullptr);
    }
    void Show(const DeviceProfile& profile = DeviceProfile::phone()) {
        ScreenModel::apply(profile);
        home_ = std::make_shared<LVMainViewController>();
        nav_ = LVNavigationController::sceneWithRoot(home_);
        tabs_ = std::make_shared<LVTabBarController>();
        tabs_->setViewControllers({nav_});
        UIWindow& window = *UIApplication::sharedApplication().keyWindow();
        window.setRootViewController(tabs_);
        window.makeKeyAndVisible();
        Advance(0.1);
        window.layoutIfNeeded();
        ASSERT_TRUE(home_->isViewLoaded());
    }
    void Advance(double s) {
        RunLoop::main().advance(seconds(s));
        RunLoop::main().dispatchPending();
    }
    bool WaitFor(const std::function<bool()>& done, double s = 20) {
        // Real time: queues of the library and the converter.
        for (int i = 0; i < int(s * 20) && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Advance(0.05);
        }
        return done();
    }
    void Select(bool top, long section, long row) {
        UICollectionView* v = top ? home_->topCollectionView() : home_->mainCollectionView();
        home_->collectionViewDidSelectItemAtIndexPath(*v, {section, row});
        Advance(0.6);
    }
    bool Noticed(const std::string& title) {
        for (const auto& b : NoticeBanner::defaultPresenter().shown())
            if (b.title == title) return true;
        return false;
    }
    std::vector<std::string> Recorded() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(LVDataCenter::recordPath(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A movie made by ffmpeg, as the picker leaves one in the temporary folder.
    std::string Movie(const std::string& name, const std::string& size) {
        std::string path = Sandbox::temporaryPath() + "/" + name;
        std::filesystem::create_directories(Sandbox::temporaryPath());
        EXPECT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                               ":rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p '" + path + "'").c_str()),
                  0);
        return path;
    }

    ManualClock clock_;
    std::shared_ptr<LVMainViewController> home_;
    std::shared_ptr<UINavigationController> nav_;
    std::shared_ptr<LVTabBarController> tabs_;
};

TEST_F(HomeTiles, GeometryAndCountsByDevice) {
    struct Case {
        const char* name;
        DeviceProfile profile;
        long grid;
        double cellSize, insetX, lastPlayed;
        bool fits;  // the grid and the last-played row without scrolling
    };
    DeviceProfile tall = DeviceProfile::phone();
    tall.portraitSize = {390, 900};  // height / width 2.31
    const Case cases[] = {
        {"phone", DeviceProfile::phone(), 9, 104, 19.5, 70, true},
        {"small phone", DeviceProfile::smallPhone(), 9, 320 * 0.8 / 3, 16, 70, false},
        {"tall phone", tall, 9, 104, 19.5, 80, true},
        {"pad", DeviceProfile::pad(), 8, 820 * 0.7 * 0.25, 820 * 0.3 / 5, 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.profile);
        EXPECT_EQ(home_->collectionViewNumberOfItemsInSection(*home_->topCollectionView(), 0), 3);
        EXPECT_EQ(home_->mainCollectionView()->numberOfSections(), 2);
        EXPECT_EQ(home_->mainCollectionView()->numberOfItemsInSection(0), c.grid);
        EXPECT_EQ(home_->mainCollectionView()->numberOfItemsInSection(1), 1);
        EXPECT_NEAR(home_->cellSize(), c.cellSize, 1e-6);
        EXPECT_NEAR(home_->cellInsetX(), c.insetX, 1e-6);
        EXPECT_GE(home_->cellInsetY(), home_->cellInsetX() * 0.5);
        EXPECT_EQ(home_->lastPlayedCellHeight(), c.lastPlayed);
        UICollectionView* grid = home_->mainCollectionView();
        EXPECT_EQ(grid->contentSize().height <= grid->bounds().height() + 0.5, c.fits)
            << grid->contentSize().height << " in " << grid->bounds().height();
        // The top row's tiles are spread evenly between the insets.
        auto* photos = home_->topCollectionView()->cellForItemAtIndexPath({0, 0});
        auto* music = home_->topCollectionView()->cellForItemAtIndexPath({0, 2});
        ASSERT_TRUE(photos && music);
        double right = home_->topCollectionView()->bounds().width() - music->frame().maxX();
        EXPECT_NEAR(photos->frame().minX(), right, 0.5);
        // The share tile only on a phone; tags are the tile indexes.
        bool share = false;
        for (auto* cell : home_->mainCollectionView()->visibleCells())
            if (auto* tile = dynamic_cast<LVMainViewCell*>(cell)) share |= tile->tag() == 11;
        EXPECT_EQ(share, c.grid == 9);
        home_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
    }
    // A small phone's formula falls below half the horizontal inset: it takes the inset itself.
    Show(DeviceProfile::smallPhone());
    EXPECT_EQ(home_->cellInsetY(), home_->cellInsetX());
}

TEST_F(HomeTiles, TabsAndTheLastPlayedRow) {
    UIStoryboard::registerScene("Main", "navFiles", [] { return LVNavigationController::sceneWithRoot(std::make_shared<UIViewController>()); });
    Show();
    // Four tabs: ours first, the file manager's scene, and stand-ins saying the others are not there yet.
    auto list = tabs_->viewControllers();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], nav_);
    std::vector<std::string> titles;
    for (auto& c : list) titles.push_back(c->tabBarItem()->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Home", "Files", "Media Servers", "Settings"}));
    tabs_->setSelectedIndex(3);
    Advance(0.1);
    EXPECT_NE(UIInspector::findByIdentifier(list[3]->view(), "notThereYet"), nullptr);
    tabs_->setSelectedIndex(0);
    Advance(0.6);

    auto row = [&] {
        home_->mainCollectionView()->reloadData();
        home_->mainCollectionView()->layoutIfNeeded();
        UICollectionViewCell* cell = home_->mainCollectionView()->cellForItemAtIndexPath({1, 0});
        EXPECT_NE(cell, nullptr);
        auto* button = dynamic_cast<UIButton*>(cell->viewWithTag(104));
        auto* title = dynamic_cast<UILabel*>(cell->viewWithTag(102));
        auto* label = dynamic_cast<UILabel*>(cell->viewWithTag(101));
        EXPECT_EQ(label->text(), "Last played");
        return std::make_pair(button->accessibilityLabel(), title->text());
    };
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(row(), std::make_pair(std::string("heart-outline"), std::string("...")));
    d.setBool(true, SettingsKey::AppRated);
    EXPECT_EQ(row(), std::make_pair(std::string("heart"), std::string("...")));
    Dictionary last;
    last.set("title", std::string("Evening news"));
    d.setObject(Value(last), SettingsKey::lastPlayedMedia);
    EXPECT_EQ(row(), std::make_pair(std::string("clear"), std::string("Evening news")));
    last.set("title", Value(std::int64_t{3}));
    d.setObject(Value(last), SettingsKey::lastPlayedMedia);
    EXPECT_EQ(row().second, "...");
}

TEST_F(HomeTiles, EachTileOpensItsScreenOrSaysItIsNotThereYet) {
    std::shared_ptr<PhotosStub> photos;
    UIStoryboard::registerScene("Main", "photosStub", [&] { return photos = std::make_shared<PhotosStub>(); });
    UIStoryboard::registerSegue("Main", "", "segueToPhotos", "photosStub");
    std::shared_ptr<UIViewController> web;
    UIStoryboard::registerScene("misc", "wkWebMediaView", [&] { return web = std::make_shared<UIViewController>(); });
    std::shared_ptr<RecordStub> record;
    UIStoryboard::registerScene("misc", "recordView", [&] { return record = std::make_shared<RecordStub>(); });
    UIStoryboard::registerScene("misc", "paintView", [] { return std::make_shared<UIViewController>(); });
    Show();

    // Videos, then photos: the photo screens get showVideo YES, then NO; the tag stays for later.
    // They bring their own tabs: the main tab bar gives way.
    Select(true, 0, 1);
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->showVideo, std::optional<bool>(true));
    EXPECT_EQ(nav_->topViewController(), photos.get());
    EXPECT_TRUE(photos->hidesBottomBarWhenPushed);
    EXPECT_EQ(home_->mainCollectionView()->tag(), 1);
    nav_->popToRootViewControllerAnimated(false);
    Advance(0.6);
    Select(true, 0, 0);
    EXPECT_EQ(photos->showVideo, std::optional<bool>(false));
    nav_->popToRootViewControllerAnimated(false);
    Advance(0.6);
    // Music has no screen in this build: a notice, nothing pushed.
    Select(true, 0, 2);
    EXPECT_TRUE(Noticed("Music is not there yet.")) << NoticeBanner::defaultPresenter().shown().size();
    EXPECT_EQ(nav_->topViewController(), home_.get());

    // Web: pushed without the bottom bar.
    Select(false, 0, 0);
    ASSERT_TRUE(web);
    EXPECT_EQ(nav_->topViewController(), web.get());
    EXPECT_TRUE(web->hidesBottomBarWhenPushed);
    nav_->popToRootViewControllerAnimated(false);
    Advance(0.6);
    // Files and media servers: tabs 1 and 2.
    Select(false, 0, 1);
    EXPECT_EQ(tabs_->selectedIndex(), 1);
    tabs_->setSelectedIndex(0);
    Select(false, 0, 2);
    EXPECT_EQ(tabs_->selectedIndex(), 2);
    tabs_->setSelectedIndex(0);
    Advance(0.6);

    // The recorder in a bottom sheet titled for it; a tap on the dimmed background reaches it.
    Select(false, 0, 5);
    auto* popup = dynamic_cast<PopupController*>(home_->presentedViewController());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->style(), PopupStyle::BottomSheet);
    EXPECT_EQ(&popup->contentController(), record.get());
    EXPECT_EQ(record->title(), "Record Audio");
    popup->presentationBackgroundTapped();
    EXPECT_EQ(record->taps, 1);
    popup->dismiss(false);
    Advance(0.6);
    // Paint: in a navigation controller, full screen, presented by ours.
    Select(false, 0, 6);
    auto* painted = dynamic_cast<UINavigationController*>(nav_->presentedViewController());
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->modalPresentationStyle, UIModalPresentationStyle::FullScreen);
    painted->dismissViewControllerAnimated(false);
    Advance(0.6);

    // Share: the sheet without the excluded activities, the text on the pasteboard even when cancelled.
    Select(false, 0, 8);
    auto* sheet = dynamic_cast<UIActivityViewController*>(home_->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    for (const char* type : {UIActivityTypeMail, UIActivityTypeMessage, UIActivityTypeCopyToPasteboard,
                             UIActivityTypeSaveToCameraRoll, UIActivityTypeAirDrop})
        for (const auto& offered : sheet->availableActivityTypes()) EXPECT_NE(offered, type);
    ASSERT_EQ(sheet->activityItems().size(), 3u);
    const std::string text = sheet->activityItems()[0].text;
    EXPECT_NE(text.find("\u2B50\uFE0F " + Bundle::mainBundle().displayName() + " \u2B50\uFE0F"), std::string::npos) << text;
    EXPECT_EQ(sheet->activityItems()[1].kind, UIActivityItem::Kind::URL);
    EXPECT_TRUE(sheet->activityItems()[2].image);
    sheet->completionWithItemsHandler("", false, std::nullopt);
    sheet->dismissViewControllerAnimated(false);
    Advance(0.6);
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), std::optional<std::string>(text));
    EXPECT_FALSE(Noticed("Completed!"));
    // An activity that completes: thanked once the sheet is gone.
    Select(false, 0, 8);
    sheet = dynamic_cast<UIActivityViewController*>(home_->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->performActionWithTitle(
        UIActivityViewController::titleForActivityType(UIActivityTypeOpenInDefaultApplication)));
    Advance(0.6);
    EXPECT_TRUE(Noticed("Completed!"));
    EXPECT_EQ(home_->presentedViewController(), nullptr);

    // No camera source: the camera tiles say "Error" and open nothing.
    ::unsetenv("LUMIVO_CAMERA_PIPELINE");
    LVHelper::resetNotifyLimit();
    Select(false, 0, 3);
    EXPECT_EQ(home_->presentedViewController(), nullptr);
    EXPECT_TRUE(Noticed("Error"));
}

TEST_F(HomeTiles, CameraResultsLandInRecordedWithoutLosingAny) {
    Show();
    UserDefaults& d = UserDefaults::standard();
    // Two snapshots within a second: two files, the second numbered; the photo viewer shows it.
    UIImagePickerInfo shot;
    shot.mediaType = kUTTypeImage;
    shot.originalImage = UIImage::imageWithBitmap(std::move(*Bitmap::create(64, 48)));
    UIImagePickerController picker;
    home_->imagePickerController(picker, shot);
    home_->imagePickerController(picker, shot);
    Advance(0.6);
    auto names = Recorded();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    for (const auto& n : names) {
        std::string size = run("/usr/bin/python3 -c 'import sys; from PIL import Image; print(Image.open(sys.argv[1]).size)' '" +
                               LVDataCenter::recordPath() + "/" + n + "'");
        EXPECT_EQ(size, "(64, 48)\n") << n;
    }
    EXPECT_NE(dynamic_cast<PhotoBrowser*>(nav_->topViewController()), nullptr);
    EXPECT_EQ(home_->currentMedia().stringForKey("media_url").rfind("file://", 0), 0u);
    nav_->popToRootViewControllerAnimated(false);
    Advance(0.6);
    std::filesystem::remove_all(LVDataCenter::recordPath());

    // Unchanged quality: the picker's movie is moved, and plays in the system player 0.1 s later.
    d.setInteger(0, SettingsKey::VideoSizeType);
    UIImagePickerInfo movie;
    movie.mediaType = kUTTypeMovie;
    std::string source = Movie("capture0.mp4", "320x240");
    movie.mediaURL = FileURL::fileURLWithPath(source);
    home_->imagePickerController(picker, movie);
    EXPECT_FALSE(std::filesystem::exists(source));
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(std::filesystem::path(Recorded()[0]).extension(), ".mp4");
    Advance(0.2);
    EXPECT_NE(dynamic_cast<AVPlayerViewController*>(home_->presentedViewController()), nullptr);
    home_->dismissViewControllerAnimated(false);
    Advance(0.6);
    std::filesystem::remove_all(LVDataCenter::recordPath());

    // 1280 x 720 quality: converted, the picker's file deleted once the MP4 stands.
    d.setInteger(2, SettingsKey::VideoSizeType);
    source = Movie("capture2.mov", "1920x1080");
    movie.mediaURL = FileURL::fileURLWithPath(source);
    home_->imagePickerController(picker, movie);
    ASSERT_TRUE(WaitFor([&] { return home_->presentedViewController() != nullptr; }, 60));
    EXPECT_FALSE(std::filesystem::exists(source));
    ASSERT_EQ(Recorded().size(), 1u);
    std::string mp4 = LVDataCenter::recordPath() + "/" + Recorded()[0];
    EXPECT_EQ(std::filesystem::path(mp4).extension(), ".mp4");
    std::string dims = run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + mp4 + "'");
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(dims.c_str(), "%d,%d", &w, &h), 2) << dims;
    EXPECT_LE(w, 1280);
    EXPECT_LE(h, 720);
    home_->dismissViewControllerAnimated(false);
    Advance(0.6);
    std::filesystem::remove_all(LVDataCenter::recordPath());

    // Two recordings converted at the same time keep two MP4 files.
    std::vector<std::string> twins = {Movie("twin1.mov", "320x240"), Movie("twin2.mov", "320x240")};
    for (const auto& twin : twins) {
        movie.mediaURL = FileURL::fileURLWithPath(twin);
        home_->imagePickerController(picker, movie);
    }
    ASSERT_TRUE(WaitFor([&] {
        return !std::filesystem::exists(Sandbox::temporaryPath() + "/twin1.mov") &&
               !std::filesystem::exists(Sandbox::temporaryPath() + "/twin2.mov");
    }, 60));
    names = Recorded();
    ASSERT_EQ(names.size(), 2u);
    for (const auto& n : names) {
        EXPECT_EQ(std::filesystem::path(n).extension(), ".mp4");
        EXPECT_GT(std::filesystem::file_size(LVDataCenter::recordPath() + "/" + n), 0u) << n;
    }
    home_->dismissViewControllerAnimated(false);
    Advance(0.6);
    std::filesystem::remove_all(LVDataCenter::recordPath());

    // A failed conversion keeps the recording under its "Recorded" name and says so.
    source = Sandbox::temporaryPath() + "/broken.mov";
    std::ofstream(source) << "not a movie";
    movie.mediaURL = FileURL::fileURLWithPath(source);
    LVHelper::resetNotifyLimit();
    home_->imagePickerController(picker, movie);
    ASSERT_TRUE(WaitFor([&] { return Noticed("Error"); }, 30));
    names = Recorded();  // and no empty MP4 left
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::filesystem::path(names[0]).extension(), ".mov");
    std::ifstream kept(LVDataCenter::recordPath() + "/" + names[0]);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, "not a movie");
}

TEST_F(HomeTiles, RatingRuleAndPopup) {
    struct Case {
        std::int64_t count;
        bool rated;
        std::optional<double> since;
        bool due;
    };
    const double day = 86400;
    const Case cases[] = {
        {10, false, {}, false}, {11, false, {}, true},       {12, false, {}, true},       {13, false, {}, true},
        {14, false, {}, true},  {15, false, {}, false},      {16, false, 6 * day, false}, {16, false, 8 * day, true},
        {12, true, {}, false},  {21, false, 7 * day + 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LVMainViewController::RatingIsDue(c.count, c.rated, c.since), c.due) << c.count << " " << c.rated;

    // On appearing with 11 casts: the popup, and the time of asking; the next appearance asks no more.
    UserDefaults::standard().setInteger(11, SettingsKey::SuccessCount);
    Show();
    Advance(0.6);
    auto* popup = dynamic_cast<PopupController*>(home_->presentedViewController());
    ASSERT_NE(popup, nullptr);
    auto* liked = dynamic_cast<LVLikedViewController*>(&popup->contentController());
    ASSERT_NE(liked, nullptr);
    EXPECT_TRUE(UserDefaults::standard().objectForKey(SettingsKey::lastRateAskTime).isDate());
    EXPECT_EQ(liked->lblMsg()->text(), NSLocalizedString("MSG_LIKED_INFO"));
    // Its button: the popup goes, then the review page opens.
    liked->onBtnReview();
    Advance(0.6);
    EXPECT_EQ(home_->presentedViewController(), nullptr);
    ASSERT_EQ(RecordingApplications::opened().size(), 1u);
    EXPECT_NE(RecordingApplications::opened()[0].find("?action=write-review"), std::string::npos);
    // Still in front 6 s later: not rated.
    Advance(6.1);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKey::AppRated));
    home_->viewDidAppear(false);
    Advance(0.6);
    EXPECT_EQ(home_->presentedViewController(), nullptr);
    // The store took the front: rated.
    home_->onReview();
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Background);
    Advance(6.1);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKey::AppRated));
    UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);

    // Contact: no mail account here, so a "mailto:" address; the chat scheme has no handler.
    RecordingApplications::opened().clear();
    home_->contactUs();
    home_->onQQGroup();
    Advance(0.1);
    ASSERT_EQ(RecordingApplications::opened().size(), 1u);
    EXPECT_EQ(RecordingApplications::opened()[0].rfind("mailto:", 0), 0u);
}

// Pictures of the home screen for a person (build/test-output/home), on a
// phone and a pad, light and dark; the header's blur and the tiles' colours
// follow the style.
TEST_F(HomeTiles, ScreenshotsOnPhoneAndPadLightAndDark) {
    const std::string out = std::string(LUMIVO_BINARY_DIR) + "/test-output/home";
    std::filesystem::create_directories(out);
    for (auto [device, profile] : {std::pair{"phone", DeviceProfile::phone()}, {"pad", DeviceProfile::pad()}}) {
        Show(profile);
        UIWindow& window = *UIApplication::sharedApplication().keyWindow();
        for (auto [style, dark] : {std::pair{"light", false}, {"dark", true}}) {
            SCOPED_TRACE(std::string(device) + " " + style);
            UIWindow::setDefaultUserInterfaceStyle(dark ? UIUserInterfaceStyle::Dark : UIUserInterfaceStyle::Light);
            Advance(0.6);
            window.layoutIfNeeded();
            auto* effect = dynamic_cast<UIVisualEffectView*>(UIInspector::findByIdentifier(window, "topEffectView"));
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->effect.style, dark ? UIBlurEffectStyle::Dark : UIBlurEffectStyle::Light);
            UIImage shot = UIViewRenderer::imageOfView(window, 1);
            auto png = UIImagePNGRepresentation(shot);
            ASSERT_TRUE(png);
            std::ofstream(out + "/home-" + device + "-" + style + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
            const Bitmap* bitmap = shot.CGImage();
            ASSERT_NE(bitmap, nullptr);
            // The photos tile's own orange, inside its square away from the symbol.
            UICollectionViewCell* photos = home_->topCollectionView()->cellForItemAtIndexPath({0, 0});
            ASSERT_NE(photos, nullptr);
            CGRect f = photos->convertRectToView(photos->bounds(), nullptr);
            RGBA p = bitmap->pixel(int(f.minX() + f.width() * 0.15), int(f.minY() + f.height() * 0.5));
            EXPECT_NEAR(p.r, 255, 8);
            EXPECT_NEAR(p.g, 97, 8);
            EXPECT_NEAR(p.b, 0, 8);
            // The grid's background follows the style.
            UICollectionViewCell* web = home_->mainCollectionView()->cellForItemAtIndexPath({0, 0});
            ASSERT_NE(web, nullptr);
            CGRect g = web->convertRectToView(web->bounds(), nullptr);
            RGBA q = bitmap->pixel(int(g.minX() - 4), int(g.minY() + g.height() / 2));
            EXPECT_EQ(q.r > 128, !dark) << int(q.r);
        }
        UIWindow::setDefaultUserInterfaceStyle(UIUserInterfaceStyle::Light);
        home_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
    }
}

// Each grid tile's symbol has a soft grey shadow: drawn with the shadow and
// without, no pixel 2 px or more away from the glyph is darker than the
// tile's grey laid over at the shadow's opacity, and the shadow does show.
// Each shows its own symbol.
TEST_F(HomeTiles, GridSymbolsHaveASoftShadowAndTheirOwnSymbol) {
    Show();
    UICollectionView* grid = home_->mainCollectionView();
    const std::vector<std::string> symbols = {"network", "folder", "square.stack.3d.up", "camera", "video",
                                              "mic", "paintbrush.pointed", "questionmark.circle", "square.and.arrow.up"};
    for (long row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        auto* cell = dynamic_cast<LVMainViewCell*>(grid->cellForItemAtIndexPath({0, row}));
        ASSERT_NE(cell, nullptr);
        CALayer& layer = cell->imageView()->layer();
        ASSERT_GT(layer.shadowOpacity, 0);
        const double opacity = layer.shadowOpacity, grey = layer.shadowColor.red * 255;
        const UIImage shaded = UIViewRenderer::imageOfView(*cell, 2);
        layer.shadowOpacity = 0;
        const UIImage plain = UIViewRenderer::imageOfView(*cell, 2);
        layer.shadowOpacity = float(opacity);
        const Bitmap *s = shaded.CGImage(), *p = plain.CGImage();
        ASSERT_TRUE(s && p);
        // The glyph: the symbol view's pixels that differ from the tile's grey.
        CGRect f = cell->imageView()->convertRectToView(cell->imageView()->bounds(), cell);
        const int x0 = int(f.minX() * 2), y0 = int(f.minY() * 2), x1 = int(f.maxX() * 2), y1 = int(f.maxY() * 2);
        const int tile = p->pixel((x0 + x1) / 2, y0).g;
        ASSERT_EQ(p->pixel((x0 + x1) / 2, y0).a, 255);
        std::vector<std::pair<int, int>> glyph;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (std::abs(int(p->pixel(x, y).g) - tile) > 24) glyph.emplace_back(x, y);
        ASSERT_FALSE(glyph.empty());
        const int limit = int(tile * (1 - opacity) + grey * opacity) - 2;
        int darkest = 255;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                bool near = false;
                for (auto [gx, gy] : glyph)
                    if (std::abs(gx - x) < 4 && std::abs(gy - y) < 4) {
                        near = true;
                        break;
                    }
                // Inside the tile's rounded square.
                if (!near && p->pixel(x, y).a == 255) darkest = std::min(darkest, int(s->pixel(x, y).g));
            }
        EXPECT_GE(darkest, limit) << "tile " << tile;
        EXPECT_LT(darkest, tile - 2) << "no shadow shows";
        // The symbol the tile names (the symbols' own test tells them apart).
        EXPECT_EQ(cell->imageView()->image().name(), symbols[std::size_t(row)]);
    }
}

TEST_F(HomeTiles, PhotoLibraryChangesReloadAtMostEveryThreeSeconds) {
    Show();
    std::atomic<int> loads{0};
    NotificationCenter::defaultCenter().addObserver(this, NotificationName::AssetLoaded,
                                                    [&](const Notification&) { ++loads; });
    PHChange change(nullptr, nullptr);
    // The first change reloads at once; two more within 3 s make one reload when the 3 s are over.
    home_->photoLibraryDidChange(change);
    EXPECT_EQ(loads, 1);
    Advance(1);
    home_->photoLibraryDidChange(change);
    Advance(1);
    home_->photoLibraryDidChange(change);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(WaitFor([&] { return loads == 2; }, 3));
    Advance(5);
    EXPECT_EQ(loads, 2);
    // Long after: at once again.
    home_->photoLibraryDidChange(change);
    EXPECT_EQ(loads, 3);
    NotificationCenter::defaultCenter().removeObserver(this);
}

} // namespace
