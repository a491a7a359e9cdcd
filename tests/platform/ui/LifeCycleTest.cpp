/*
 * Builds small controller hierarchies in the test window, drives them through containers,
 * presentations, segues and custom transitions, and compares the callbacks they log with the
 * expected sequence. The controllers made by a test write into one table, so the order between two
 * controllers can be checked as well as the order within one. Animated steps run on test time: the
 * table is read once right after the call and again after advance(). Tests clear the table between
 * steps, so a comparison covers just the latest action. The later tests also check application
 * state notices, rotation, bar layout and gestures.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "tests/platform/ui/RecordingController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {

// Asks isViewLoaded() instead of touching view(), because reading the view would load it and spoil
// the very fact being logged.
void test::RecordingController::prepareForSegue(UIStoryboardSegue& segue, UIResponder*) {
    calls_.push_back(name_ + ".prepareForSegue(" + segue.identifier + ") destination loaded=" +
                     (segue.destinationViewController->isViewLoaded() ? "yes" : "no"));
}

namespace {

using test::CallTable;
using test::RecordingController;
using test::UITest;

class LifeCycleTest : public UITest {
protected:
    // Passes the fixture's own table to the controller, which is how entries of several
    // controllers end up in one sequence. The name becomes the prefix of the entries, as in
    // "A.viewDidLoad".
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, calls);
    }
    // The registered scenes hold lambdas that capture this fixture, so they are dropped here,
    // before the fixture is destroyed and before the next test registers its own.
    void TearDown() override {
        UIStoryboard::removeAll();
        UITest::TearDown();
    }
    CallTable calls;
};

TEST_F(LifeCycleTest, PushPopAndPopToRoot) {
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = std::make_shared<UINavigationController>(a);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    // The table has not been cleared yet, so this covers everything since the controller was made.
    // A joins its parent before its view is loaded.
    EXPECT_EQ(calls, (CallTable{"A.willMoveToParent(UINavigationController)", "A.didMoveToParent(UINavigationController)",
                                "A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    calls.clear();
    // An animated push returns with only the first half logged. The "did" calls wait for the
    // animation to end.
    nav->pushViewController(b, true);
    EXPECT_EQ(calls, (CallTable{"B.willMoveToParent(UINavigationController)", "B.viewDidLoad", "A.viewWillDisappear",
                                "B.viewWillAppear"}));
    advance(UINavigationController::kDuration);
    // The table was not cleared after the push began, so the four earlier entries are still in it:
    // 4 + 3 = 7, and the new ones start at index 4.
    EXPECT_EQ(calls.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 4, calls.end()),
              (CallTable{"A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent(UINavigationController)"}));
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_EQ(b->navigationController(), nav.get());

    calls.clear();
    // Without animation the whole sequence has run by the time the call returns, so no advance()
    // is needed. Only the controller leaving the stack gets the "moving" mark; A had none when B
    // was pushed over it.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(calls, (CallTable{"B.willMoveToParent(nil)", "B.viewWillDisappear moving", "A.viewWillAppear",
                                "B.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent(nil)"}));

    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    calls.clear();
    // The stack is A, B, C. B lies covered in the middle, so it gets the two parent calls and no
    // appearance calls, while C on top goes through the full sequence. Both are returned, and A
    // stays as the root.
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(calls, (CallTable{"B.willMoveToParent(nil)", "B.didMoveToParent(nil)", "C.willMoveToParent(nil)",
                                "C.viewWillDisappear moving", "A.viewWillAppear", "C.viewDidDisappear", "A.viewDidAppear",
                                "C.didMoveToParent(nil)"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // nothing below the root
}

TEST_F(LifeCycleTest, PresentAndDismiss) {
    auto a = make("A"), p = make("P");
    window().setRootViewController(a);
    window().makeKeyAndVisible();
    calls.clear();
    // Full screen covers A completely, which is why A gets disappearance calls here and none under
    // the sheet further down.
    p->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
    bool presented = false;
    a->presentViewController(p, true, [&] { presented = true; });
    // The order differs from a push: the incoming controller's viewWillAppear comes before the
    // outgoing one's viewWillDisappear.
    EXPECT_EQ(calls, (CallTable{"P.viewDidLoad", "P.viewWillAppear", "A.viewWillDisappear"}));
    EXPECT_TRUE(p->isBeingPresented());
    advance(0.3);
    EXPECT_TRUE(presented);
    EXPECT_EQ(a->presentedViewController(), p.get());
    EXPECT_EQ(p->presentingViewController(), a.get());

    calls.clear();
    bool dismissed = false;
    // The completion writes into the same table, so the comparison below also proves that it runs
    // after the last appearance call and not merely that it runs.
    p->dismissViewControllerAnimated(true, [&] {
        dismissed = true;
        calls.push_back("completion");
    });
    EXPECT_EQ(calls, (CallTable{"P.viewWillDisappear dismissed", "A.viewWillAppear"}));
    advance(0.3);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(calls, (CallTable{"P.viewWillDisappear dismissed", "A.viewWillAppear", "P.viewDidDisappear",
                                "A.viewDidAppear", "completion"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);

    // A sheet leaves what is below on screen: it does not disappear.
    calls.clear();
    auto s = make("S");
    // S keeps its default presentation style. The table holds S's entries alone, so A was told
    // nothing.
    a->presentViewController(s, false);
    EXPECT_EQ(calls, (CallTable{"S.viewDidLoad", "S.viewWillAppear", "S.viewDidAppear"}));
    EXPECT_EQ(s->view().frame().minY(), 47 + 10);
}

TEST_F(LifeCycleTest, TabSwitchAndANavigationStackInsideATab) {
    auto home = make("Home"), files = make("Files"), detail = make("Detail");
    auto nav = std::make_shared<UINavigationController>(files);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({home, nav});
    window().setRootViewController(tabs);
    window().makeKeyAndVisible();
    calls.clear();
    tabs->setSelectedIndex(1);
    // Files.viewDidLoad shows up only now, after the table was cleared with the tabs already on
    // screen: a tab's content is loaded when it is first selected. The calls reach Files through
    // the navigation controller that wraps it.
    EXPECT_EQ(calls, (CallTable{"Files.viewDidLoad", "Home.viewWillDisappear", "Files.viewWillAppear",
                                "Home.viewDidDisappear", "Files.viewDidAppear"}));
    // Tapping the bar's first button switches back.
    calls.clear();
    UIEventDriver driver(window());
    auto buttons = UIInspector::findAllByClass(window(), "UITabBarButton");
    // Stops the test here if the count is off, since buttons[0] is dereferenced next.
    ASSERT_EQ(buttons.size(), 2u);
    driver.tap(*buttons[0]);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // No viewDidLoad this time, as both views stay loaded while their tab is in the background.
    EXPECT_EQ(calls, (CallTable{"Files.viewWillDisappear", "Home.viewWillAppear", "Files.viewDidDisappear",
                                "Home.viewDidAppear"}));
    tabs->setSelectedIndex(1);
    // The search for the status bar's controller goes down from the tab controller into the
    // selected tab and ends at the navigation controller, not at Files inside it.
    EXPECT_EQ(window().statusBarViewController(), nav.get());

    // The tab's content sits between the navigation bar and the tab bar.
    window().layoutIfNeeded();
    // Insets are given as top, left, bottom, right: 47 + 44 = 91 at the top and 34 + 49 = 83 at
    // the bottom.
    EXPECT_EQ(files->view().safeAreaInsets(), (UIEdgeInsets{47 + 44, 0, 34 + 49, 0}));
    // A pushed controller that hides the bottom bar hides the tab bar.
    detail->hidesBottomBarWhenPushed = true;
    calls.clear();
    nav->pushViewController(detail, false);
    window().layoutIfNeeded();
    EXPECT_TRUE(tabs->tabBar().isHidden());
    // With the tab bar gone its 49 no longer counts, so the bottom inset falls from 83 to 34. The
    // layout pass above has to run first for the insets to be up to date.
    EXPECT_EQ(detail->view().safeAreaInsets().bottom, 34);
    EXPECT_EQ(calls.front(), "Detail.willMoveToParent(UINavigationController)");
    nav->popViewControllerAnimated(false);
    window().layoutIfNeeded();
    EXPECT_FALSE(tabs->tabBar().isHidden());
}

TEST_F(LifeCycleTest, SeguePreparesBeforeTheDestinationLoads) {
    // The last argument marks the scene that instantiateInitialViewController() creates. The
    // factories capture the fixture so that the controllers they make log into its table.
    UIStoryboard::registerScene("Main", "list", [this] { return make("List"); }, true);
    UIStoryboard::registerScene("Main", "detail", [this] { return make("Detail"); });
    UIStoryboard::registerSegue("Main", "list", "showDetail", "detail");
    auto list = UIStoryboard::storyboardWithName("Main").instantiateInitialViewController();
    ASSERT_TRUE(list);
    // The list needs a navigation controller around it, because the segue shows its destination by
    // pushing it there.
    auto nav = std::make_shared<UINavigationController>(list);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    calls.clear();
    list->performSegueWithIdentifier("showDetail", nullptr);
    ASSERT_GE(calls.size(), 2u);
    // The source is told first, while the destination's view is still unloaded, so it can hand
    // over data before viewDidLoad reads it.
    EXPECT_EQ(calls[0], "List.prepareForSegue(showDetail) destination loaded=no");
    EXPECT_EQ(calls[1], "Detail.willMoveToParent(UINavigationController)");
    advance(1);
    // The class name is the name given to make(), while the scene identifier is the key the scene
    // was registered under; the two differ in case here.
    EXPECT_EQ(nav->topViewController()->className(), "Detail");
    EXPECT_EQ(nav->topViewController()->sceneIdentifier(), "detail");

    // Failed lookups return null or an invalid storyboard and name what was not found on stderr.
    // Capturing it keeps the test output quiet and lets the names be checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(UIStoryboard::storyboardWithName("Main").instantiateViewControllerWithIdentifier("nothing"), nullptr);
    EXPECT_FALSE(UIStoryboard::storyboardWithName("Elsewhere").valid());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("nothing"), std::string::npos);
    EXPECT_NE(log.find("Elsewhere"), std::string::npos);
}

TEST_F(LifeCycleTest, ApplicationStatesInOrderAndRotationAsTheTopAllows) {
    auto& app = UIApplication::sharedApplication();
    // Fixes the starting state before any observer is added, so this change is not recorded.
    app.setApplicationState(UIApplicationState::Active);
    CallTable seen;
    // Listed in another order than the one expected below, so the result reflects when the notices
    // are posted and not when the observers were added.
    const char* names[] = {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                           UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification};
    for (const char* n : names)
        NotificationCenter::defaultCenter().addObserver(this, n, [&seen](const Notification& note) { seen.push_back(note.name); });
    // One jump to Background passes through the inactive state and posts two notices; the way back
    // posts two more.
    app.setApplicationState(UIApplicationState::Background);
    app.setApplicationState(UIApplicationState::Active);
    // The observers write to a local vector by reference and the center outlives this test, so
    // they must be removed before the vector goes away.
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(seen, (CallTable{UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                               UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}));

    int expired = 0;
    auto task = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    // The first expiry runs the handler. After the task is ended, a second expiry must not run it
    // again, so the count stays at 1.
    app.expireBackgroundTasks();
    app.endBackgroundTask(task);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);

    auto a = make("A");
    a->orientations = UIInterfaceOrientationMaskPortrait;
    window().setRootViewController(a);
    window().makeKeyAndVisible();
    // The top controller allows portrait only, so the request is refused and the window keeps its
    // size.
    EXPECT_FALSE(app.requestInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window().bounds().size, (CGSize{390, 844}));
    // The mask is read when a rotation is requested, so changing the field is enough. The window
    // then swaps its sides, 390 x 844 to 844 x 390, and the root view follows.
    a->orientations = UIInterfaceOrientationMaskAllButUpsideDown;
    EXPECT_TRUE(app.requestInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window().bounds().size, (CGSize{844, 390}));
    EXPECT_EQ(a->view().frame().size, (CGSize{844, 390}));
    EXPECT_FALSE(UIDevice::currentDevice().name().empty());
}

// A zoom from a cell's frame to the whole container, as a grid opening a viewer does.
class ZoomTransition : public UIViewControllerAnimatedTransitioning {
public:
    double transitionDuration(UIViewControllerContextTransitioning*) override { return 0.6; }
    void animateTransition(UIViewControllerContextTransitioning& ctx) override {
        UIView& to = ctx.toViewController()->view();
        // The container does not hold the incoming view yet; the animator has to add it.
        ctx.containerView().addSubview(ctx.toViewController()->viewRef());
        // The frame is set while the transform is still the identity. Once the view is scaled, its
        // frame describes the scaled box and could not be set reliably.
        to.setFrame(ctx.finalFrameForViewController(ctx.toViewController()));
        // The starting values must apply at once, or they could be animated themselves instead of
        // serving as the point the zoom starts from.
        UIView::performWithoutAnimation([&] {
            to.setAlpha(0);
            to.setTransform(CGAffineTransformScale(CGAffineTransformIdentity, 0.2, 0.2));
        });
        // The transition stays open until completeTransition() is called, with false if it was
        // cancelled. The blocks hold ctx and the view by reference, so both must outlive the
        // animation.
        UIView::animateWithDuration(0.6, 0, 0.6, 1, UIViewAnimationOptionCurveLinear, [&] {
            to.setAlpha(1);
            to.setTransform(CGAffineTransformIdentity);
        }, [&ctx](bool) { ctx.completeTransition(!ctx.transitionWasCancelled()); });
        ++runs;
    }
    int runs = 0;
};

class ZoomingDelegate : public UINavigationControllerDelegate {
public:
    std::shared_ptr<ZoomTransition> zoom = std::make_shared<ZoomTransition>();
    std::vector<std::string> shown;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForOperation(
        UINavigationController*, UINavigationControllerOperation op, UIViewController*, UIViewController*) override {
        // Null for a pop leaves it to the navigation controller's own transition, which the edge
        // swipe can drive.
        return op == UINavigationControllerOperation::Push ? zoom : nullptr;
    }
    void navigationControllerDidShow(UINavigationController*, UIViewController* vc, bool) override {
        shown.push_back(vc->className());
    }
};

// Stands in for the navigation controller as the gesture's delegate to show that its answer is
// respected.
class RefusePop : public UIGestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer*) override { return false; }
};

TEST_F(LifeCycleTest, CustomZoomTransitionAndTheInteractivePop) {
    auto grid = make("Grid"), viewer = make("Viewer");
    auto nav = std::make_shared<UINavigationController>(grid);
    ZoomingDelegate delegate;
    nav->setDelegate(&delegate);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    calls.clear();
    nav->pushViewController(viewer, true);
    // The animator has been called already, before any time passes.
    EXPECT_EQ(delegate.zoom->runs, 1);
    advance(0.3);
    EXPECT_TRUE(nav->isTransitioning());
    // Halfway through, the view's own alpha is already 1, the target value. Only the presentation
    // value shows how far the animation has come.
    EXPECT_GT(viewer->view().presentationAlpha(), 0.3);
    advance(0.3);
    EXPECT_FALSE(nav->isTransitioning());
    // The root's first showing was not reported, although the delegate was set before the window
    // appeared.
    EXPECT_EQ(delegate.shown, std::vector<std::string>{"Viewer"});
    EXPECT_EQ(calls.back(), "Viewer.didMoveToParent(UINavigationController)");

    // A swipe from the left edge pops; a delegate that refuses stops it.
    UIEventDriver driver(window());
    RefusePop refuse;
    nav->interactivePopGestureRecognizer().delegate = &refuse;
    driver.drag({5, 400}, {300, 400}, 0.3, 6);
    advance(1);
    EXPECT_EQ(nav->topViewController(), viewer.get());
    // The navigation controller is its own gesture's normal delegate; with it back in place the
    // same drag pops.
    nav->interactivePopGestureRecognizer().delegate = nav.get();
    driver.drag({5, 400}, {300, 400}, 0.3, 6);
    advance(1);
    EXPECT_EQ(nav->topViewController(), grid.get());
    // From the middle of the screen it does not start.
    nav->pushViewController(make("Other"), false);
    // Travels 230 points, which would be plenty for a pop, but starts at x = 150 instead of near
    // the edge.
    driver.drag({150, 400}, {380, 400}, 0.3, 6);
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(LifeCycleTest, NavigationStackWithBarsAndToolbar) {
    auto a = make("A"), b = make("B");
    a->setTitle("Servers");
    b->setTitle("Music");
    b->navigationItem()->setRightBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Trash));
    b->setToolbarItems({UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Rewind), UIBarButtonItem::flexibleSpace(),
                        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Play), UIBarButtonItem::flexibleSpace(),
                        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FastForward)});
    auto nav = std::make_shared<UINavigationController>(a);
    // Shown before B is pushed; the items themselves belong to B and appear when it is on top.
    nav->setToolbarHidden(false, false);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    nav->pushViewController(b, false);
    auto label = std::make_shared<UILabel>();
    label->setText("Track list");
    // Otherwise the label's empty frame would be turned into constraints that conflict with the
    // ones below.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    b->view().setBackgroundColor(UIColor::whiteColor());
    b->view().addSubview(label);
    // Only the position is constrained; width and height come from the label's text. The guide
    // starts below the navigation bar, so the top is 47 + 44 + 8 = 99.
    NSLayoutConstraint::activateConstraints(
        {label->leadingAnchor().constraintEqualToAnchor(b->view().safeAreaLayoutGuide().leadingAnchor(), 16),
         label->topAnchor().constraintEqualToAnchor(b->view().safeAreaLayoutGuide().topAnchor(), 8)});
    window().layoutIfNeeded();
    EXPECT_EQ(label->frame().minY(), 47 + 44 + 8);
    // The back button names the controller below and pops.
    UIView* back = UIInspector::findByIdentifier(window(), "BackButton");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->inspectorText(), "Servers");
    EXPECT_TRUE(test::matchesStored(window(), "navigation-stack"));
    // The pop is animated, so time has to pass before the stack is checked.
    UIEventDriver(window()).tap(*back);
    advance(1);
    EXPECT_EQ(nav->topViewController(), a.get());
}

} // namespace
} // namespace lv
