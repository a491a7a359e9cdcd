/*
 * Drives the navigation and tab bar controllers inside a test window and checks back actions, the
 * pop gesture, rotation, HUDs, notices, tab animation and storyboard lookup. Presentations,
 * transitions and animations run on test time, so advance has to be called before their end state
 * is checked. The navigation controller acts as its own delegate: a push turns the pop gesture off
 * and the willShow callback turns it on again, which is why several tests replace or drop that
 * delegate.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

// A screen that records the back actions it gets (it answers onBtnBack:).
class BackScreen : public UIViewController, public LVBackButtonTarget {
public:
    std::string className() const override { return "BackScreen"; }
    void onBtnBack(UIResponder* sender) override {
        ++backs;
        lastSender = sender;
    }
    int backs = 0;
    // Kept to see whether a sender arrived; the tests compare it with null and do not use the
    // object.
    UIResponder* lastSender = nullptr;
};

// A screen with its own rotation answers.
class TurningScreen : public UIViewController {
public:
    bool shouldAutorotate() const override { return turns; }
    unsigned supportedInterfaceOrientations() const override { return mask; }
    // Both answers differ from the container's defaults, which are true and 26, so a result shows
    // whether the container asked this screen.
    bool turns = false;
    unsigned mask = UIInterfaceOrientationMaskLandscape;
};

class NavigationControllersTest : public UITest {
protected:
    void show(const UIViewControllerRef& root) {
        window().setRootViewController(root);
        window().makeKeyAndVisible();
    }
    // Scene registrations are static and would reach later tests; the storyboard test begins by
    // expecting that "Main" does not exist.
    void TearDown() override {
        UIStoryboard::removeAll();
        UITest::TearDown();
    }
};

// The order is: the selected screen of a tab bar controller on top, then the visible controller
// itself, then a pop if the stack has more than one controller, and finally dismissal of the whole
// stack. The table has a row for each of these outcomes and for the fall-through from a silent tab
// screen.
TEST_F(NavigationControllersTest, BackActionPrecedence) {
    enum class Expect { SelectedTab, Visible, Dismissed, Popped };
    struct Case {
        const char* name;
        bool tabsOnTop;      // the visible controller is a tab bar controller
        bool tabAnswers;     // ... whose selected screen answers onBtnBack:
        bool topAnswers;     // the visible controller answers onBtnBack:
        int depth;           // controllers in the stack
        Expect expect;
    };
    const Case cases[] = {
        {"tab screen answers", true, true, false, 1, Expect::SelectedTab},
        {"tab screen does not answer, single root", true, false, false, 1, Expect::Dismissed},
        {"tab screen does not answer, two deep", true, false, false, 2, Expect::Popped},
        {"top answers even when two deep", false, false, true, 2, Expect::Visible},
        {"plain root dismisses its stack", false, false, false, 1, Expect::Dismissed},
        {"plain second screen pops", false, false, false, 2, Expect::Popped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stack is presented from this controller rather than made the window's root, because
        // dismissal needs a presenter and is read from it below.
        auto presenter = std::make_shared<UIViewController>();
        show(presenter);
        // The cast gives both branches of the conditional the same pointer type.
        auto selected = c.tabAnswers ? std::static_pointer_cast<UIViewController>(std::make_shared<BackScreen>())
                                     : std::make_shared<UIViewController>();
        UIViewControllerRef top;
        if (c.tabsOnTop) {
            // A plain UITabBarController is used, so the rule must not depend on
            // LVTabBarController.
            auto tabs = std::make_shared<UITabBarController>();
            tabs->setViewControllers({selected});
            top = tabs;
        } else {
            top = c.topAnswers ? std::static_pointer_cast<UIViewController>(std::make_shared<BackScreen>())
                               : std::make_shared<UIViewController>();
        }
        std::shared_ptr<LVNavigationController> nav;
        if (c.depth == 1) {
            nav = std::make_shared<LVNavigationController>(top);
        } else {
            // With depth 2 the stack starts from a plain root, and the controller under test is
            // pushed once the presentation is over.
            nav = std::make_shared<LVNavigationController>(std::make_shared<UIViewController>());
        }
        presenter->presentViewController(nav, false);
        advance(1);
        if (c.depth == 2) {
            nav->pushViewController(top, false);
            advance(1);
        }
        ASSERT_EQ(nav->viewControllers().size(), std::size_t(c.depth));

        nav->onBtnBack(nullptr);
        advance(1);
        // The cast gives null for screens that do not answer, which counts as 0. Each row thus
        // also proves that the targets it does not name were left alone.
        auto* selectedBack = dynamic_cast<BackScreen*>(selected.get());
        auto* topBack = dynamic_cast<BackScreen*>(top.get());
        EXPECT_EQ(selectedBack ? selectedBack->backs : 0, c.expect == Expect::SelectedTab ? 1 : 0);
        EXPECT_EQ(topBack ? topBack->backs : 0, c.expect == Expect::Visible ? 1 : 0);
        EXPECT_EQ(presenter->presentedViewController() == nullptr, c.expect == Expect::Dismissed);
        // A pop takes the stack from 2 to 1; in the other outcomes its depth must not change.
        EXPECT_EQ(nav->viewControllers().size(), std::size_t(c.expect == Expect::Popped ? 1 : c.depth));
        // In rows that did not dismiss, the stack is still presented and has to go before the next
        // row installs a new root.
        presenter->dismissViewControllerAnimated(false);
        advance(1);
    }
}

TEST_F(NavigationControllersTest, EveryScreenGetsTheBackArrowThatReachesItsStack) {
    auto root = std::make_shared<UIViewController>();
    auto nav = std::make_shared<LVNavigationController>(root);
    // Set before the push, because the pushed screen is expected to take this flag over from the
    // container.
    nav->hidesBottomBarWhenPushed = true;
    show(nav);
    auto second = std::make_shared<BackScreen>();
    nav->pushViewController(second, false);
    // The root got its arrow at construction and the second screen at its push; the casts give the
    // list one element type.
    for (UIViewController* vc : {static_cast<UIViewController*>(root.get()), static_cast<UIViewController*>(second.get())}) {
        auto item = vc->navigationItem()->leftBarButtonItem();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->image);
        EXPECT_EQ(item->image.name(), "back_arrow");
    }
    EXPECT_TRUE(second->hidesBottomBarWhenPushed);
    // The arrow sends onBtnBack: to the navigation controller, which hands it
    // to the screen that answers it, with the button as sender.
    window().layoutIfNeeded();
    second->navigationItem()->leftBarButtonItem()->trigger(nullptr);
    EXPECT_EQ(second->backs, 1);
    // The trigger was given null, so the sender seen here was supplied on the way.
    EXPECT_NE(second->lastSender, nullptr);
    // The screen answered the action, so nothing was popped.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(NavigationControllersTest, PopGestureOffAtPushOnWhenTwoShow) {
    auto nav = std::make_shared<LVNavigationController>(std::make_shared<UIViewController>());
    show(nav);
    auto& pop = nav->interactivePopGestureRecognizer();
    EXPECT_EQ(pop.delegate, static_cast<UIGestureRecognizerDelegate*>(nav.get()));
    EXPECT_EQ(nav->delegate(), static_cast<UINavigationControllerDelegate*>(nav.get()));

    nav->pushViewController(std::make_shared<UIViewController>(), true);
    // Off from the push until the stack of two is about to show: the
    // delegate is told at the start of the transition, so it is on already.
    EXPECT_TRUE(pop.isEnabled());
    advance(1);
    EXPECT_TRUE(pop.isEnabled());

    // With another delegate the navigation controller no longer hears
    // willShow: a push leaves the gesture off.
    UINavigationControllerDelegate other;
    nav->setDelegate(&other);
    nav->pushViewController(std::make_shared<UIViewController>(), false);
    // The push switched the gesture off, and the callback that would switch it on now goes to the
    // other delegate. The pop below does not switch it on either.
    EXPECT_FALSE(pop.isEnabled());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(pop.isEnabled());

    // nil restores the navigation controller as its own delegate and the gesture's.
    pop.delegate = nullptr;
    // The gesture's delegate was cleared just before, so the checks below show that this one call
    // sets both delegates.
    nav->setDelegate(nullptr);
    EXPECT_EQ(nav->delegate(), static_cast<UINavigationControllerDelegate*>(nav.get()));
    EXPECT_EQ(pop.delegate, static_cast<UIGestureRecognizerDelegate*>(nav.get()));
    nav->pushViewController(std::make_shared<UIViewController>(), false);
    EXPECT_TRUE(pop.isEnabled());
    // It stays on after the pops back to the root.
    nav->popToRootViewControllerAnimated(false);
    // One controller is left and the gesture is still enabled, so its state does not tell whether
    // there is anything to pop.
    EXPECT_TRUE(pop.isEnabled());
}

TEST_F(NavigationControllersTest, RotationAnswers) {
    struct Case {
        const char* name;
        int top;              // 0: a screen with its own answers, 1: a tab bar controller, 2: no controller
        bool idlePicture;     // an image view laid over as the view's last subview
        bool autorotate;
        unsigned mask;
    };
    // A top screen that is not a tab bar controller answers for itself, whatever lies over it.
    // Otherwise the picture decides: without it the answer is true and 26, which is portrait 2
    // plus the two landscape bits 8 and 16; with it, false and portrait 2.
    const Case cases[] = {
        {"the top screen answers", 0, false, false, UIInterfaceOrientationMaskLandscape},
        {"the top screen answers over the idle picture too", 0, true, false, UIInterfaceOrientationMaskLandscape},
        {"a tab bar controller on top: the default", 1, false, true, 26},
        {"a tab bar controller under the idle picture: portrait only", 1, true, false, 2},
        {"an empty stack: the default", 2, false, true, 26},
        {"an empty stack under the idle picture: portrait only", 2, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<LVNavigationController> nav;
        if (c.top == 0) nav = std::make_shared<LVNavigationController>(std::make_shared<TurningScreen>());
        else if (c.top == 1) nav = std::make_shared<LVNavigationController>(std::make_shared<UITabBarController>());
        else nav = std::make_shared<LVNavigationController>();
        show(nav);
        if (c.idlePicture) {
            auto picture = std::make_shared<UIImageView>();
            // The picture fills the view and is added last, which are the conditions for it to
            // count as laid over the stack.
            picture->setFrame(nav->view().bounds());
            nav->view().addSubview(picture);
            nav->updateBars(false);  // a relayout keeps the picture on top
        }
        EXPECT_EQ(nav->shouldAutorotate(), c.autorotate);
        EXPECT_EQ(nav->supportedInterfaceOrientations(), c.mask);
    }
}

TEST_F(NavigationControllersTest, StatusBarFollowsTheTopScreen) {
    auto top = std::make_shared<UIViewController>();
    LVNavigationController nav(top);
    EXPECT_EQ(nav.preferredStatusBarStyle(), UIStatusBarStyle::LightContent);
    // UIKit asks the child named here for the style, so the screen on top decides, and the
    // container's own light style applies where no child is consulted.
    EXPECT_EQ(nav.childViewControllerForStatusBarStyle(), top.get());
    LVTabBarController tabs;
    EXPECT_EQ(tabs.preferredStatusBarStyle(), UIStatusBarStyle::LightContent);
}

TEST_F(NavigationControllersTest, TheContainersHaveTheScreenHelpers) {
    RecordingNoticeBannerPresenter banners;
    NoticeBanner::setPresenter(&banners);
    // The limit is shared with the banner tests, so a notice shown by one of them could otherwise
    // suppress the first one here.
    LVHelper::resetNotifyLimit();
    auto home = std::make_shared<UIViewController>();
    auto nav = LVNavigationController::sceneWithRoot(home);
    auto tabs = std::make_shared<LVTabBarController>();
    tabs->setViewControllers({nav});
    show(tabs);
    window().layoutIfNeeded();

    // The tab bar controller's HUD covers the bar, across layouts, and takes its touches.
    tabs->hudShowWithTitle("Connecting");
    ASSERT_NE(tabs->HUD, nullptr);
    // A raw pointer is enough for the checks that follow, which run while the controller still
    // holds the HUD.
    ProgressHUD* hud = tabs->HUD.get();
    EXPECT_EQ(hud->superview(), &tabs->view());
    // A layout pass could bring the tab bar back to the front, so one is forced before the HUD is
    // expected to be the last subview.
    tabs->view().setNeedsLayout();
    window().layoutIfNeeded();
    EXPECT_EQ(tabs->view().subviews().back().get(), hud);
    CGRect bar = tabs->tabBar().frameInWindow();
    // Hits the centre of the tab bar; the touch must land on the HUD or on a view inside it, not
    // on a tab button.
    UIView* hit = window().hitTest({bar.minX() + bar.width() / 2, bar.minY() + bar.height() / 2}, nullptr);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == hud || hit->isDescendantOfView(hud));
    tabs->hudChangeToDone();
    // The member is cleared at once, while the view is given two seconds to finish before the
    // window is searched for it.
    EXPECT_EQ(tabs->HUD, nullptr);
    advance(2);
    EXPECT_TRUE(UIInspector::findAllByClass(window(), "ProgressHUD").empty());

    // The navigation controller's own HUD lies over its stack.
    nav->hudShowWithTitle("Saving");
    ASSERT_NE(nav->HUD, nullptr);
    EXPECT_EQ(nav->HUD->superview(), &nav->view());
    nav->hudHideWithoutAnimation();
    EXPECT_EQ(nav->HUD, nullptr);

    tabs->showErrorMsg("No network");
    // Notices are delivered through the main loop, so nothing is recorded until it is dispatched.
    RunLoop::main().dispatchPending();
    advance(2);  // past the notices' rate limit
    nav->showNotify("Renderer found", std::string("OK"));
    RunLoop::main().dispatchPending();
    ASSERT_EQ(banners.shown().size(), 2u);
    EXPECT_EQ(banners.shown()[0].title, "No network");
    // showErrorMsg takes just a text and adds the "error" icon itself, whereas showNotify is given
    // the icon by its caller.
    EXPECT_EQ(banners.shown()[0].iconName, "error");
    EXPECT_EQ(banners.shown()[1].title, "Renderer found");
    // The presenter is a local object, so the static pointer to it must be cleared before the test
    // returns.
    NoticeBanner::setPresenter(nullptr);
}

TEST_F(NavigationControllersTest, ATabsSceneStackGivesItsRootNoBackArrow) {
    auto home = std::make_shared<UIViewController>();
    auto nav = LVNavigationController::sceneWithRoot(home);
    auto tabs = std::make_shared<LVTabBarController>();
    tabs->setViewControllers({nav});
    show(tabs);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), home.get());
    // A tab's root has nothing to go back to, so sceneWithRoot leaves the arrow out; the plain
    // constructor, used further down, adds it.
    EXPECT_EQ(home->navigationItem()->leftBarButtonItem(), nullptr);
    // Screens pushed later get the arrow.
    auto pushed = std::make_shared<UIViewController>();
    nav->pushViewController(pushed, false);
    ASSERT_NE(pushed->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_EQ(pushed->navigationItem()->leftBarButtonItem()->image.name(), "back_arrow");
    // A stack made to be presented still gives its root the arrow.
    auto presentedRoot = std::make_shared<UIViewController>();
    LVNavigationController presented(presentedRoot);
    // Here the arrow is needed even on the root, since a back action on a stack of one dismisses
    // it.
    EXPECT_NE(presentedRoot->navigationItem()->leftBarButtonItem(), nullptr);
}

TEST_F(NavigationControllersTest, ADelegateThatWentAwayLeavesTheStackItsOwnDelegate) {
    auto nav = std::make_shared<LVNavigationController>(std::make_shared<UIViewController>());
    show(nav);
    auto other = std::make_unique<UINavigationControllerDelegate>();
    nav->setDelegate(other.get());
    other.reset();
    // The destroyed delegate reads as null instead of a dangling pointer, so the stack refers to
    // it weakly.
    EXPECT_EQ(nav->delegate(), nullptr);
    nav->pushViewController(std::make_shared<UIViewController>(), false);
    // The push found no delegate and put the controller back in place before the transition began;
    // the enabled gesture below proves that willShow reached it.
    EXPECT_EQ(nav->delegate(), static_cast<UINavigationControllerDelegate*>(nav.get()));
    EXPECT_TRUE(nav->interactivePopGestureRecognizer().isEnabled());
}

TEST_F(NavigationControllersTest, SelectingAnotherTabBouncesItsButtonOnce) {
    auto tabs = std::make_shared<LVTabBarController>();
    std::vector<UIViewControllerRef> screens;
    for (const char* title : {"Home", "Files", "Web", "Options"}) {
        auto vc = std::make_shared<UIViewController>();
        vc->setTabBarItem(UITabBarItem::withTitle(title, UIImage(), UIImage()));
        screens.push_back(vc);
    }
    tabs->setViewControllers(screens);
    show(tabs);
    window().layoutIfNeeded();
    auto buttons = UIInspector::findAllByClass(tabs->tabBar(), "UITabBarButton");
    ASSERT_EQ(buttons.size(), 4u);
    // Items and buttons are both fetched once and matched by index, so position 2 means the third
    // tab in either list.
    auto items = tabs->tabBar().items();

    // The selected tab again: no bounce.
    tabs->tabBar().userSelected(items[0].get());
    EXPECT_TRUE(buttons[0]->layer().animationKeys().empty());
    // The flag holds the index of the last selected tab, starting at 0. A selection equal to it is
    // ignored, which is why tapping the first tab here starts nothing.
    EXPECT_EQ(tabs->indexFlag, 0);

    tabs->tabBar().userSelected(items[2].get());
    EXPECT_EQ(tabs->indexFlag, 2);
    EXPECT_EQ(tabs->selectedIndex(), 2);
    auto keys = buttons[2]->layer().animationKeys();
    // Exactly one animation must be attached; a second one would mean that the selection was
    // handled twice.
    ASSERT_EQ(keys.size(), 1u);
    auto bounce = std::dynamic_pointer_cast<CABasicAnimation>(buttons[2]->layer().animationForKey(keys[0]));
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(bounce->keyPath, "transform.scale");
    EXPECT_EQ(bounce->fromValue, (CAValue{1.0}));
    EXPECT_EQ(bounce->toValue, (CAValue{1.2}));
    EXPECT_DOUBLE_EQ(bounce->duration, 0.2);
    // Reversing doubles the running time: 0.2 seconds up and 0.2 seconds back make 0.4 in all.
    EXPECT_TRUE(bounce->autoreverses);
    // Up to 1.2 half way, back to 1 at the end.
    advance(0.2);
    EXPECT_NEAR(buttons[2]->presentationTransform().a, 1.2, 1e-6);
    // Brings the total to 0.41 seconds, just past the end, when the finished animation has been
    // removed from the layer.
    advance(0.21);
    EXPECT_TRUE(buttons[2]->layer().animationKeys().empty());

    // Tapping it again bounces nothing; other buttons never moved.
    tabs->tabBar().userSelected(items[2].get());
    EXPECT_TRUE(buttons[2]->layer().animationKeys().empty());
    for (int i : {0, 1, 3}) EXPECT_TRUE(buttons[std::size_t(i)]->layer().animationKeys().empty());

    // An index past the buttons does nothing.
    tabs->animationWithIndex(7);
    // With four buttons the valid indexes are 0 to 3, so 7 is rejected before the flag is changed.
    EXPECT_EQ(tabs->indexFlag, 2);
}

TEST_F(NavigationControllersTest, StoryboardsByTheirNames) {
    // Before registration the lookup gives a storyboard that is not valid, rather than failing.
    EXPECT_FALSE(UIStoryboardLumivo::mainStoryboard().valid());
    // The last argument makes this the storyboard's initial scene, which
    // instantiateInitialViewController needs below; the "misc" scene is fetched by its identifier
    // instead.
    UIStoryboard::registerScene("Main", "navMain", [] { return std::make_shared<LVNavigationController>(); }, true);
    UIStoryboard::registerScene("misc", "webView", [] { return std::make_shared<UIViewController>(); });
    EXPECT_EQ(UIStoryboardLumivo::mainStoryboard().name(), "Main");
    EXPECT_EQ(UIStoryboardLumivo::miscStoryboard().name(), "misc");
    EXPECT_NE(UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("webView"), nullptr);
    // The result is typed as a plain view controller, so the cast checks that the registered
    // factory really made it.
    EXPECT_NE(dynamic_cast<LVNavigationController*>(
                  UIStoryboardLumivo::mainStoryboard().instantiateInitialViewController().get()),
              nullptr);
}

} // namespace
} // namespace lv
