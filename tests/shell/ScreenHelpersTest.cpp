/*
 * Checks the progress HUD and the short notices a screen offers, then renders the themed look to
 * PNG files. The fixture puts a screen into a navigation controller in the test window and
 * replaces the notice presenter with a recording one. HUD calls take effect at once, while notices
 * go through the main queue, so tests dispatch it before they look at what was shown. Time moves
 * by advance(), which lets the tests look just before and after a HUD hides. The screenshot
 * fixture builds on the same setup and runs once in light and once in dark style.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIViewRenderer.h"
#include "shell/FAKIconFont.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/UIViewControllerLV.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class Screen : public UIViewController, public UIViewControllerLV {
public:
    std::string className() const override { return "Screen"; }
};

class ScreenHelpersTest : public UITest {
protected:
    // The recording presenter is in place and the notice limit is reset before any screen exists,
    // so notices from an earlier test cannot affect this one.
    void SetUp() override {
        UITest::SetUp();
        NoticeBanner::setPresenter(&banners);
        LVHelper::resetNotifyLimit();
        screen = std::make_shared<Screen>();
        nav = std::make_shared<LVNavigationController>(screen);
        window().setRootViewController(nav);
        window().makeKeyAndVisible();
    }
    void TearDown() override {
        // The presenter was handed over as a plain pointer to a member of this fixture, so it is
        // taken back before the fixture is destroyed.
        NoticeBanner::setPresenter(nullptr);
        UITest::TearDown();
    }
    // Searches the window and not `screen->HUD`, so it also finds a HUD that the screen has let go
    // of but that is still visible. The cast relies on the class name used in the search.
    std::vector<ProgressHUD*> huds() {
        std::vector<ProgressHUD*> out;
        for (UIView* v : UIInspector::findAllByClass(window(), "ProgressHUD")) out.push_back(static_cast<ProgressHUD*>(v));
        return out;
    }
    RecordingNoticeBannerPresenter banners;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<LVNavigationController> nav;
};

// With no HUD up, each call must return without creating one, so callers need not check first
// whether a HUD is showing.
TEST_F(ScreenHelpersTest, StateChangesWithoutAHudDoNothing) {
    screen->hudChangeToDone();
    screen->hudChangeToSaved();
    screen->hudChangeToError(std::string("lost"));
    screen->hudHide();
    screen->hudHideWithoutAnimation();
    EXPECT_EQ(screen->HUD, nullptr);
    EXPECT_TRUE(huds().empty());
}

TEST_F(ScreenHelpersTest, TwoShowsKeepOneHudOverTheNavigationController) {
    screen->hudShowWithTitle("Loading");
    // Kept as a plain pointer for comparing identity: the second show must reuse this object,
    // changing its text and mode.
    ProgressHUD* first = screen->HUD.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->superview(), &nav->view());
    nav->updateBars(false);
    EXPECT_EQ(nav->view().subviews().back().get(), first);  // above the bars, also after a relayout
    EXPECT_EQ(first->mode(), ProgressHUDMode::Indeterminate);
    EXPECT_TRUE(first->removeFromSuperViewOnHide);
    EXPECT_EQ(first->animationType, ProgressHUDAnimation::Zoom);

    UIImage icon = FAKIconFont::iconWithIdentifier("lmv-upload", 36).imageWithSize({48, 48});
    // Passing an icon switches the HUD from the spinner to a custom view; the earlier call without
    // one left it in the indeterminate mode.
    screen->hudShowWithTitle("Uploading", icon);
    EXPECT_EQ(screen->HUD.get(), first);
    EXPECT_EQ(huds().size(), 1u);
    EXPECT_EQ(first->label().text(), "Uploading");
    EXPECT_EQ(first->detailsLabel().text(), "");
    EXPECT_EQ(first->mode(), ProgressHUDMode::CustomView);

    screen->hudHideWithoutAnimation();
    EXPECT_EQ(screen->HUD, nullptr);
    EXPECT_TRUE(huds().empty());

    // Without a navigation controller the HUD goes on the screen's own view.
    auto alone = std::make_shared<Screen>();
    window().setRootViewController(alone);
    alone->hudShowWithTitle("Alone");
    EXPECT_EQ(alone->HUD->superview(), &alone->view());
}

TEST_F(ScreenHelpersTest, EndStatesShowTheirTextAndHideAfterASecond) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> change;
        std::string text;
        bool red;
    };
    const Case cases[] = {
        {"done", [](Screen& s) { s.hudChangeToDone(); }, "Completed!", false},
        {"saved", [](Screen& s) { s.hudChangeToSaved(); }, "Saved!", false},
        {"error with nil", [](Screen& s) { s.hudChangeToError(std::nullopt); }, "Error", true},
        {"error with a message", [](Screen& s) { s.hudChangeToError(std::string("Disk full")); }, "Disk full", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->hudShowWithTitle("Working");
        // Fetched before the change, because the screen drops its own reference as soon as an end
        // state is set. The HUD lives on in the view tree until it hides, so the pointer can still
        // be read in the checks that follow.
        ProgressHUD* hud = screen->HUD.get();
        c.change(*screen);
        EXPECT_EQ(screen->HUD, nullptr);  // forgotten at once
        ASSERT_EQ(huds().size(), 1u);
        EXPECT_EQ(hud->mode(), ProgressHUDMode::CustomView);
        EXPECT_EQ(hud->label().text(), c.text);
        auto* image = dynamic_cast<UIImageView*>(hud->customView());
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->image());
        EXPECT_EQ(image->image().size(), (CGSize{48, 48}));
        bool sawRed = false;
        const Bitmap* b = image->image().CGImage();
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) {
                RGBA p = b->pixel(x, y);
                // One nearly opaque pixel with strong red and little green is enough. Pure red
                // (255, 0, 0) passes, white fails on its green value, so the white or grey parts
                // of an icon do not count.
                sawRed = sawRed || (p.a > 200 && p.r > 200 && p.g < 40);
            }
        EXPECT_EQ(sawRed, c.red);
        // After 0.9 seconds the HUD must still be there. One more second brings the total to 1.9,
        // past the one-second delay and the hiding animation, and leaves the window empty for the
        // next case.
        advance(0.9);
        EXPECT_EQ(huds().size(), 1u);
        advance(1);
        EXPECT_TRUE(huds().empty());
    }
}

TEST_F(ScreenHelpersTest, NoticesGoThroughTheHelperUnlessAModalScreenIsUp) {
    screen->showErrorMsg("Nothing to cast");
    EXPECT_TRUE(banners.shown().empty());  // on the main queue
    RunLoop::main().dispatchPending();
    ASSERT_EQ(banners.shown().size(), 1u);
    EXPECT_EQ(banners.shown()[0].title, "Nothing to cast");
    EXPECT_EQ(banners.shown()[0].iconName, "error");

    // Asked while another screen is presented: dropped, and not shown later.
    advance(2);
    nav->presentViewController(std::make_shared<UIViewController>(), false);
    advance(1);
    screen->showNotify("Renderer found", std::string("OK"));
    RunLoop::main().dispatchPending();
    nav->dismissViewControllerAnimated(false);
    advance(3);
    // Still the first notice alone: the one asked for under the modal screen appeared neither when
    // the queue ran nor in the three seconds after the dismissal.
    EXPECT_EQ(banners.shown().size(), 1u);

    // From another thread, once the modal screen is gone.
    std::thread([s = screen] { s->showNotify("From a worker", std::nullopt); }).join();
    RunLoop::main().dispatchPending();
    ASSERT_EQ(banners.shown().size(), 2u);
    EXPECT_EQ(banners.shown()[1].title, "From a worker");
}

TEST_F(ScreenHelpersTest, ANoticeIsDroppedWhileTheScreensOwnModalIsUp) {
    // The screen presents, as screens do; the modal hangs above its navigation controller.
    auto modal = std::make_shared<LVNavigationController>(std::make_shared<UIViewController>());
    // Lets the test see that the modal is really gone once its own reference is dropped, so that a
    // leftover screen cannot be what holds back notices.
    std::weak_ptr<UIViewController> modalWeak = modal;
    screen->presentViewController(modal, false);
    // The call was made on the screen, but its navigation controller is the one that presents; a
    // check of the screen alone could miss the modal.
    EXPECT_EQ(nav->presentedViewController(), modal.get());
    screen->showNotify("Renderer found", std::string("OK"));
    RunLoop::main().dispatchPending();
    // Closed from its own root; nothing shows later.
    modal->topViewController()->dismissViewControllerAnimated(false);
    modal.reset();
    EXPECT_TRUE(modalWeak.expired());
    advance(3);
    EXPECT_TRUE(banners.shown().empty());
    // The counterpart to the dropped notice: the same kind of call now gets through, so it was the
    // modal that held back the first.
    screen->showNotify("Renderer lost", std::string("OK"));
    RunLoop::main().dispatchPending();
    ASSERT_EQ(banners.shown().size(), 1u);
    EXPECT_EQ(banners.shown()[0].title, "Renderer lost");
}

// Screenshots of the theme: a themed navigation bar, a styled cell and the
// HUD's three end states, in the light and the dark style.
class ThemeScreenshots : public ScreenHelpersTest, public ::testing::WithParamInterface<bool> {
protected:
    // The styles are set before the base class builds the navigation controller, so its bar is
    // created with the theme in place.
    void SetUp() override {
        LVUIStyle::setNavBarStyle(false);
        LVUIStyle::setBottomBarStyle();
        LVUIStyle::setGlobalStyle();
        ScreenHelpersTest::SetUp();
        NoticeBanner::setPresenter(&banners);
    }
    void TearDown() override {
        LVUIStyle::setNavBarStyle(true);
        ScreenHelpersTest::TearDown();
    }
    static std::string output(const std::string& name) {
        std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/shell";
        std::filesystem::create_directories(dir);
        return dir + "/" + name + ".png";
    }
};

TEST_P(ThemeScreenshots, BarCellAndHudEndStates) {
    bool dark = GetParam();
    // Set before the cell is built and anything is drawn, so the colours resolve for the style
    // under test.
    window().setOverrideUserInterfaceStyle(dark ? UIUserInterfaceStyle::Dark : UIUserInterfaceStyle::Light);
    std::string style = dark ? "dark" : "light";
    screen->setTitle("Lumivo");
    screen->view().setBackgroundColor(UIColor::systemBackgroundColor());

    // A cell as the lists build it: thumbnail, title and detail.
    auto cell = UIView::make();
    // The cell is 390 wide. The thumbnail ends at 16 + 50 = 66, the texts start at 78 and end at
    // 78 + 296 = 374, which leaves a margin of 16 on the right, the same as on the left.
    cell->setFrame({{0, 120}, {390, 64}});
    auto thumb = std::make_shared<UIImageView>(
        UIImage::imageNamed("thumb_music"));
    thumb->setFrame({{16, 7}, {50, 50}});
    auto title = std::make_shared<UILabel>(), detail = std::make_shared<UILabel>();
    title->setText("Concert in the park 2026-12-16 recording.mp3");
    detail->setText("03:25  4.2 MB");
    title->setFrame({{78, 10}, {296, 24}});
    detail->setFrame({{78, 36}, {296, 18}});
    LVUIStyle::initTableCellStyle(title.get(), detail.get());
    LVUIStyle::initTableCellImageView(thumb.get(), true);
    // A braced list needs elements of one type, so the image view and the labels are converted to
    // their common base.
    for (auto v : {std::static_pointer_cast<UIView>(thumb), std::static_pointer_cast<UIView>(title),
                   std::static_pointer_cast<UIView>(detail)})
        cell->addSubview(v);
    screen->view().addSubview(cell);
    window().layoutIfNeeded();

    UINavigationBar& bar = nav->navigationBar();
    // This copy is at scale 1 so that the bar's frame can address its pixels directly; the file
    // written next is at scale 2.
    UIImage shot = UIViewRenderer::imageOfView(window(), 1);
    ASSERT_TRUE(UIViewRenderer::writePNG(window(), output("theme-bar-cell-" + style), 2));
    // The bar shows its themed background.
    UIColor barTint = LVUIStyle::color("Color.NavbarBarTint").resolved(dark);
    // Samples four rows above the bar's lower edge: a bar ending at 98 is read at row 94. Colour
    // components run from 0 to 1 and are scaled to 255, with a tolerance of 6 for each channel.
    RGBA p = shot.CGImage()->pixel(200, int(bar.frame().maxY()) - 4);
    EXPECT_NEAR(p.r, barTint.red * 255, 6);
    EXPECT_NEAR(p.g, barTint.green * 255, 6);
    EXPECT_NEAR(p.b, barTint.blue * 255, 6);

    const std::pair<const char*, std::function<void(Screen&)>> states[] = {
        {"done", [](Screen& s) { s.hudChangeToDone(); }},
        {"saved", [](Screen& s) { s.hudChangeToSaved(); }},
        {"error", [](Screen& s) { s.hudChangeToError(std::nullopt); }},
    };
    for (const auto& [name, change] : states) {
        screen->hudShowWithTitle("Working");
        change(*screen);
        // Half a second in, the HUD is still up, since end states stay for a second. The two
        // seconds after the picture let it disappear before the next state is shown.
        advance(0.5);
        window().layoutIfNeeded();
        ASSERT_TRUE(UIViewRenderer::writePNG(window(), output(std::string("theme-hud-") + name + "-" + style), 2));
        advance(2);
    }
}

// The name generator follows the same meaning as the test body, where true is dark, so the test
// names end in "Light" or "Dark" and not in an index.
INSTANTIATE_TEST_SUITE_P(LightAndDark, ThemeScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace lv
