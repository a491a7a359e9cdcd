/*
 * Drives the components that appear over other content, namely alerts, action sheets, popups,
 * HUDs, toasts and banners, through their whole time on screen. Most tests put up a root
 * controller, show a component, step the clock with advance past its animation, then check where
 * it lies and what ran. Life-cycle calls of the recording controllers go into one table, cleared
 * once the root is up, so that what remains comes from the component. The order of tap, advance
 * and check matters, since handlers are expected only after the component has left.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/DrawnNoticeBannerPresenter.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITabBarController.h"
#include "tests/platform/ui/RecordingController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::CallTable;
using test::RecordingController;
using test::UITest;

class PresentedComponentsTest : public UITest {
protected:
    // Makes a root with a screen-sized view and shows it. The table is emptied last, so the root's
    // own loading and appearing don't count in a test. The size is taken from the screen when the
    // view is made, so a device profile has to be applied before this call.
    std::shared_ptr<RecordingController> showRoot(const std::string& name = "Root") {
        auto root = std::make_shared<RecordingController>(name, calls);
        root->viewFactory = [](UIViewController&) {
            auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
            v->setBackgroundColor(UIColor{0.85, 0.9, 1, 1});
            return v;
        };
        window().setRootViewController(root);
        window().makeKeyAndVisible();
        calls.clear();
        return root;
    }
    // Controllers keep a reference to this table, so calls of several controllers stand in it in
    // the order they came.
    CallTable calls;
};

TEST_F(PresentedComponentsTest, AlertActionRunsAfterDismissalAndTextFieldsAreRead) {
    auto root = showRoot();
    auto alert = UIAlertController::alertControllerWithTitle("Rename", "A new name for the file", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) {
        f.setText("old.mp4");
        f.placeholder = "Name";
    });
    std::string typed;
    // Starts as true, so a handler that never ran would fail the check below instead of passing
    // it.
    bool presentedWhenRun = true;
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, {}));
    // The handler captures the alert by reference. A copy of the pointer, held by an action the
    // alert itself holds, would keep the alert alive for good.
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&](UIAlertAction&) {
        typed = alert->textFields()[0]->text();
        presentedWhenRun = root->presentedViewController() != nullptr;
    }));
    root->presentViewController(alert, true);
    advance(0.3);
    EXPECT_TRUE(test::matchesStored(window(), "alert"));
    alert->textFields()[0]->becomeFirstResponder();
    // Selecting everything makes the typed name replace "old.mp4" instead of joining it.
    alert->textFields()[0]->selectAll();
    UIEventDriver::type("new.mp4");
    EXPECT_TRUE(alert->performActionWithTitle("OK"));
    EXPECT_TRUE(typed.empty());  // not before it closed
    advance(0.3);
    EXPECT_EQ(typed, "new.mp4");
    EXPECT_FALSE(presentedWhenRun);
    // An unknown title is answered with false and runs nothing.
    EXPECT_FALSE(alert->performActionWithTitle("Nothing"));
    // The root stayed on screen under the alert: it never disappeared.
    EXPECT_TRUE(calls.empty());
}

TEST_F(PresentedComponentsTest, AnAlertsFirstFieldTakesTheKeyboardKeepingTheSelectionItsConfigurationMade) {
    auto root = showRoot();
    auto alert = UIAlertController::alertControllerWithTitle("Rename", "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) {
        f.setText("holiday.mp4");
        f.setSelectedRange({0, 7});  // the name without its extension
    });
    // An empty handler is allowed and gives a plain field. With two fields the test can tell that
    // the first one takes the keyboard.
    alert->addTextFieldWithConfigurationHandler({});
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, {}));
    root->presentViewController(alert, true);
    UITextField* field = alert->textFields()[0];
    // Checked before any time passes: the field has the keyboard as soon as the alert is
    // presented, and must still have it when the animation is over.
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
    advance(0.3);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (NSRange{0, 7}));
    // A tap on the field being edited leaves its selection.
    UIEventDriver(window()).tap(*field);
    EXPECT_EQ(field->selectedRange(), (NSRange{0, 7}));
    // Typing replaces the selected range {0, 7}, "holiday", and leaves the rest, so the text
    // becomes "beach" + ".mp4".
    UIEventDriver::type("beach");
    EXPECT_EQ(field->text(), "beach.mp4");
    alert->performActionWithTitle("OK");
    advance(0.3);
    // Runs the blocks still queued on the main loop before asking whether the field gave the
    // keyboard back.
    RunLoop::main().dispatchPending();
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(PresentedComponentsTest, AnActionSheetWithoutTitleOrMessageStartsWithItsFirstRow) {
    auto root = showRoot();
    for (bool titled : {false, true}) {
        SCOPED_TRACE(titled ? "titled" : "untitled");
        auto sheet = UIAlertController::alertControllerWithTitle(titled ? "Sort" : "", "", UIAlertControllerStyle::ActionSheet);
        sheet->addAction(UIAlertAction::actionWithTitle("By name", UIAlertActionStyle::Default, {}));
        sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, {}));
        root->presentViewController(sheet, false);
        UIView* first = UIInspector::findByIdentifier(sheet->view(), "By name");
        ASSERT_NE(first, nullptr);
        // Without a title the first row touches the top edge. With one, the header pushes it down
        // by more than its text.
        if (titled) EXPECT_GT(first->frame().minY(), 22);
        else EXPECT_EQ(first->frame().minY(), 0);
        // Two rows of 44 make 88. The header adds 16 + 22 + 16 = 54, so the titled sheet is 142
        // high.
        EXPECT_EQ(sheet->view().bounds().height(), titled ? 16 + 22 + 16 + 2 * 44 : 2 * 44);
        // The sheet has to go before the next pass, which presents another one from the same root.
        root->dismissViewControllerAnimated(false);
        advance(0.3);
    }
}

TEST_F(PresentedComponentsTest, ActionSheetIsAPopoverOnAPadAndASheetOnAPhone) {
    for (bool pad : {false, true}) {
        // Applied before showRoot, so that the root's view is made at the size of the new screen.
        ScreenModel::apply(pad ? DeviceProfile::pad() : DeviceProfile::phone());
        auto root = showRoot();
        auto source = std::make_shared<UIView>(CGRect{{20, 100}, {60, 30}});
        root->view().addSubview(source);
        auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
        int chosen = 0;
        sheet->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyle::Destructive, [&](UIAlertAction&) { ++chosen; }));
        auto checked = UIAlertAction::actionWithTitle("By name", UIAlertActionStyle::Default, {});
        checked->checked = true;
        sheet->addAction(checked);
        sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, {}));
        // The popover is anchored to a rectangle in the source view's own coordinates, hence its
        // bounds and not its frame. The source spans y 100 to 130, so a popover starting at 140
        // leaves a gap of 10.
        sheet->popoverPresentationController().sourceView = source.get();
        sheet->popoverPresentationController().sourceRect = source->bounds();
        root->presentViewController(sheet, false);
        CGRect f = sheet->view().frameInWindow();
        if (pad) {
            EXPECT_EQ(sheet->effectivePresentationStyle(), UIModalPresentationStyle::Popover);
            EXPECT_EQ(f.minY(), 140);  // just below its source
            EXPECT_LT(f.width(), 400);
        } else {
            EXPECT_NE(sheet->effectivePresentationStyle(), UIModalPresentationStyle::Popover);
            // The screen is 844 high, which puts the sheet's lower edge at 802.
            EXPECT_EQ(f.maxY(), 844 - 34 - 8);  // at the bottom
        }
        UIButton* deleteButton = static_cast<UIButton*>(UIInspector::findByIdentifier(sheet->view(), "Delete"));
        ASSERT_NE(deleteButton, nullptr);
        EXPECT_NE(UIInspector::findByIdentifier(sheet->view(), "By name"), nullptr);
        UIEventDriver(window()).tap(*deleteButton);
        advance(0.3);
        // One tap runs the handler once, and only after the advance. The counter belongs to this
        // pass, so the sheet must be finished with before the pass ends.
        EXPECT_EQ(chosen, 1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(PresentedComponentsTest, HudShowsChangesAndHidesAfterOneSecond) {
    auto root = showRoot();
    auto hud = ProgressHUD::showHUDAddedTo(root->view(), true);
    hud->setDimBackground(true);
    hud->label().setText("Loading");
    advance(0.3);
    EXPECT_EQ(ProgressHUD::HUDForView(root->view()), hud.get());
    EXPECT_TRUE(test::matchesStored(window(), "hud"));
    // Mode, progress and both texts change while the HUD is up: it is the same object, not a new
    // one for each state.
    hud->setMode(ProgressHUDMode::AnnularDeterminate);
    hud->setProgress(0.4);
    hud->label().setText("Saving");
    hud->detailsLabel().setText("2 of 5");
    bool completed = false;
    hud->completionBlock = [&] { completed = true; };
    // The second argument delays the hiding by 1 s. At 0.9 s the HUD is still up; by 1.3 s both
    // the delay and the fade are over and the completion block has run.
    hud->hideAnimated(true, 1);
    advance(0.9);
    EXPECT_TRUE(hud->isShown());
    advance(0.1 + 0.3);
    EXPECT_FALSE(hud->isShown());
    EXPECT_TRUE(completed);
    // Looking it up by its host finds nothing any more, so the HUD has been taken out of the view
    // and isn't just clear.
    EXPECT_EQ(ProgressHUD::HUDForView(root->view()), nullptr);
    // A tap recogniser on it fires like on any view.
    auto again = ProgressHUD::showHUDAddedTo(root->view(), false);
    int taps = 0;
    again->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer& g) {
        // The closure gets the recogniser with its state, so it counts the recognised state alone.
        if (g.state() == UIGestureRecognizerStateRecognized) ++taps;
    }));
    // The middle of the 390 x 844 screen, where the HUD stands. It was shown without animation and
    // can be tapped at once.
    UIEventDriver(window()).tap({195, 422});
    EXPECT_EQ(taps, 1);
    again->hideAnimated(false);
}

TEST_F(PresentedComponentsTest, NoticesGoAfterTheirTime) {
    showRoot();
    StatusBarNotice::show("Network lost", StatusBarNoticeStyle::Error, 2);
    EXPECT_TRUE(StatusBarNotice::isShowing());
    EXPECT_EQ(StatusBarNotice::currentMessage(), "Network lost");
    // The 2 s are the time the notice stays. It is still there when they end, and gone once its
    // way out has had another 0.6 s.
    advance(2);
    EXPECT_TRUE(StatusBarNotice::isShowing());
    advance(0.6);
    EXPECT_FALSE(StatusBarNotice::isShowing());
    // The view itself must have left the window, not only the flag that says a notice is showing.
    EXPECT_TRUE(UIInspector::findAllByClass(window(), "StatusBarNotice").empty());

    ToastMessage::show("Copied", window(), ToastPosition::Bottom, 1.5);
    ASSERT_NE(ToastMessage::current(window()), nullptr);
    EXPECT_GT(ToastMessage::current(window())->frame().minY(), 700);
    // 1.5 s on screen and 0.3 s to leave.
    advance(1.8);
    EXPECT_EQ(ToastMessage::current(window()), nullptr);

    DrawnNoticeBannerPresenter banners;
    // NoticeBanner gets the address of a local object, so the test takes it back with nullptr
    // before that object goes.
    NoticeBanner::setPresenter(&banners);
    NoticeBanner::show({"Renderer found", "", UIImage::systemImageNamed("airplayvideo"), 1});
    ASSERT_NE(banners.bannerView(), nullptr);
    EXPECT_NE(UIInspector::findByText(*banners.bannerView(), "Renderer found"), nullptr);
    advance(1.6);
    EXPECT_EQ(banners.bannerView(), nullptr);
    NoticeBanner::setPresenter(nullptr);
}

// A notice passing over buttons takes no taps: the buttons under its icon,
// its text and its empty end still answer.
TEST_F(PresentedComponentsTest, NoticesLetTapsThroughToTheButtonsUnderThem) {
    auto root = showRoot();
    int taps = 0;
    std::vector<std::shared_ptr<UIButton>> buttons;
    // The buttons cover x 10 to 50, 60 to 100 and 330 to 370 just below the top safe area, one
    // under each part of the banner.
    for (double x : {10.0, 60.0, 330.0}) {
        auto b = UIButton::buttonWithType(UIButtonType::System);
        b->setFrame({{x, window().safeAreaInsets().top + 6}, {40, 40}});
        b->addTarget(this, [&](UIControl*, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
        root->view().addSubview(b);
        buttons.push_back(b);
    }
    DrawnNoticeBannerPresenter banners;
    NoticeBanner::setPresenter(&banners);
    // Three seconds keep the banner up during all the taps below, so each of them really has to
    // pass through it.
    NoticeBanner::show({"Probe TV found", "", UIImage::systemImageNamed("airplayvideo"), 3});
    advance(0.3);
    ASSERT_NE(banners.bannerView(), nullptr);
    UIEventDriver finger(window());
    finger.tap(*buttons[0]);  // under the icon
    EXPECT_EQ(taps, 1);
    finger.tap(*buttons[2]);  // under the empty right end
    EXPECT_EQ(taps, 2);
    finger.tap(*buttons[1]);  // under the text
    EXPECT_EQ(taps, 3);
    // Lets the banner's time and its way out go by, so that it is gone before its presenter is
    // taken back.
    advance(3.5);
    EXPECT_EQ(banners.bannerView(), nullptr);
    NoticeBanner::setPresenter(nullptr);
}

TEST_F(PresentedComponentsTest, PopupOverATabBar) {
    auto home = std::make_shared<RecordingController>("Home", calls);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({home});
    window().setRootViewController(tabs);
    window().makeKeyAndVisible();
    // Drops what Home recorded while the tabs came up, as the last check wants no call from Home
    // at all.
    calls.clear();
    auto content = std::make_shared<RecordingController>("Upload", calls);
    auto popup = std::make_shared<PopupController>(content, PopupStyle::Center);
    popup->contentSizeInPortrait = {300, 300};
    popup->presentInViewController(*home, true);
    advance(0.3);
    // The popup is 44 higher than its content. Centred on 390 x 844 that gives x = (390 - 300) / 2
    // = 45 and y = (844 - 344) / 2 = 250.
    EXPECT_EQ(popup->view().frameInWindow(), (CGRect{{45, (844 - 344) / 2.0}, {300, 344}}));
    // A tap on the dimmed background closes it.
    UIEventDriver(window()).tap({10, 100});
    advance(0.3);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    CallTable want{"Upload.viewDidLoad", "Upload.viewWillAppear", "Upload.viewDidAppear", "Upload.viewWillDisappear",
                   "Upload.viewDidDisappear"};
    CallTable got;
    // Keeps the entries that start with "Upload.view" and cuts each at its first blank:
    // "Upload.viewWillDisappear dismissed" becomes "Upload.viewWillDisappear". Moves between
    // parents are left out, so the comparison is about appearing and disappearing alone.
    for (auto& c : calls)
        if (c.rfind("Upload.view", 0) == 0) got.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(got, want);
    for (auto& c : calls) EXPECT_EQ(c.rfind("Home.", 0), std::string::npos) << c;  // the tab stayed
}

TEST_F(PresentedComponentsTest, BottomSheetPopupOnPhoneAndPad) {
    for (bool pad : {false, true}) {
        ScreenModel::apply(pad ? DeviceProfile::pad() : DeviceProfile::phone());
        auto root = showRoot();
        auto content = std::make_shared<UIViewController>();
        content->setTitle("Recorder");
        auto popup = std::make_shared<PopupController>(content, PopupStyle::BottomSheet);
        // On the phone the content is as wide as the screen; on the pad it is narrower, and the
        // sheet must still touch the lower edge, at 1180.
        popup->contentSizeInPortrait = {pad ? 500.0 : 390.0, 260};
        popup->presentInViewController(*root, true);
        advance(0.3);
        CGRect f = popup->view().frameInWindow();
        EXPECT_EQ(f.maxY(), pad ? 1180 : 844);
        EXPECT_NE(UIInspector::findByIdentifier(popup->view(), "PopupClose"), nullptr);
        EXPECT_TRUE(test::matchesStored(window(), pad ? "popup-bottom-pad" : "popup-bottom-phone"));
        bool done = false;
        // The completion writes to a local of this pass, so the pass waits for it before it ends.
        popup->dismiss(true, [&] { done = true; });
        advance(0.3);
        EXPECT_TRUE(done);
    }
}

TEST_F(PresentedComponentsTest, AlertViewBouncesInAndRunsTheHandlerAfterLeaving) {
    showRoot();
    auto alert = std::make_shared<AlertView>("Rate", "Do you like it?");
    int yes = 0;
    alert->addButton("Yes", [&] { ++yes; });
    alert->addButton("Later", {}, true);
    alert->show();
    advance(0.15);
    // The presentation transform holds what is on screen in the middle of an animation. Its a is
    // the horizontal scale, so above 1 means the alert has overshot its final size.
    CGAffineTransform mid = alert->containerView().presentationTransform();
    EXPECT_GT(mid.a, 1);  // past its size half-way through the bounce
    advance(0.15);
    EXPECT_TRUE(alert->tapButtonWithTitle("Yes"));
    // The tap was accepted but the handler waits: it runs once the alert has left, so it could put
    // up something else at that point.
    EXPECT_EQ(yes, 0);
    advance(0.3);
    EXPECT_EQ(yes, 1);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->superview(), nullptr);

    // The same alert is shown a second time: leaving the screen doesn't use it up, and the new
    // transition counts from the next show.
    alert->transitionStyle = AlertViewTransition::DropDown;
    alert->show();
    advance(0.05);
    // y grows downwards, so a negative ty means the container is still above its resting place.
    EXPECT_LT(alert->containerView().presentationTransform().ty, -10);  // still coming down from above
    // Dismissed without animation so that no alert is left up when the test ends.
    alert->dismissAnimated(false);
}

} // namespace
} // namespace lv
