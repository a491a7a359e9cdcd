// Transitions asked for while others run, UIKit's presentation context, and
// rotation with presentations up. The controllers are held by the toolkit
// alone once shown, so a step that outlives its controller is caught by the
// sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/ui/PopupController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "tests/platform/ui/RecordingController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::CallTable;
using test::RecordingController;
using test::UITest;

// Records the appearance calls with their `animated` value, and rotations
// with the bounds the view has when told.
class Screen : public RecordingController {
public:
    // The base class is initialised before the members, so it gets the name intact before it is
    // moved away. Both write to the same table, which keeps their entries in one common order.
    Screen(std::string name, CallTable& calls) : RecordingController(name, calls), name_(std::move(name)), log_(calls) {}
    void viewWillAppear(bool animated) override { record("viewWillAppear", animated); }
    void viewDidAppear(bool animated) override { record("viewDidAppear", animated); }
    void viewWillDisappear(bool animated) override { record("viewWillDisappear", animated); }
    void viewDidDisappear(bool animated) override { record("viewDidDisappear", animated); }
    void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double) override {
        // The size is read at the moment of the call and becomes part of the text, for example
        // "Home.willAnimateRotation 844x390", so a view that had not been resized yet would show
        // up in the log.
        CGSize s = view().bounds().size;
        log_.push_back(name_ + ".willAnimateRotation " + std::to_string(int(s.width)) + "x" +
                       std::to_string(int(s.height)));
        // What a screen lays out here animates with the rotation.
        if (!marker) {
            marker = std::make_shared<UIView>();
            view().addSubview(marker);
        }
        marker->setFrame({{0, 0}, {s.width, 10}});
        // Setting a frame changes bounds, position or both, so an animation on either one proves
        // that the change was made inside the rotation's animation.
        markerAnimated = marker->layer().isAnimating("bounds") || marker->layer().isAnimating("position");
        // Requests the layout pass that viewDidLayoutSubviews then logs.
        view().setNeedsLayout();
        toldRotation_ = true;
    }
    void viewDidLayoutSubviews() override {
        if (!toldRotation_) return;
        // Cleared on the first layout, so a rotation call gives one layout entry and ordinary
        // layout passes give none.
        toldRotation_ = false;
        log_.push_back(name_ + ".layout after willAnimate");
    }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation) override { log_.push_back(name_ + ".didRotate"); }
    std::shared_ptr<UIView> marker;
    bool markerAnimated = false;

private:
    // The suffix is added only for animated calls; a bare "A.viewWillDisappear" therefore means
    // that the screen was told false.
    void record(const char* what, bool animated) {
        log_.push_back(name_ + "." + what + (animated ? " animated" : ""));
    }
    std::string name_;
    CallTable& log_;
    bool toldRotation_ = false;
};

class TransitionsTest : public UITest {
public:
    // Public because the functions in the Reentry table call it from outside the fixture. The
    // caller gets the owning reference, while the fixture keeps a weak one under the name; making
    // a second screen of the same name replaces that entry.
    std::shared_ptr<Screen> make(const std::string& name) {
        auto s = std::make_shared<Screen>(name, calls);
        made[name] = s;
        return s;
    }

protected:
    // How often each call was made, by its text.
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    // The names from the root upwards, for comparison with a plain list.
    std::vector<std::string> stackNames(UINavigationController& nav) const {
        std::vector<std::string> out;
        for (auto& c : nav.viewControllers()) out.push_back(c->className());
        return out;
    }
    // The screens hold a reference to this table, so tests empty it with clear() between steps and
    // do not replace it.
    CallTable calls;
    // Weak, so looking a controller up here never keeps it alive and expired() tells whether the
    // toolkit has let go of it.
    std::map<std::string, std::weak_ptr<UIViewController>> made;
};

// Each row starts from a visible stack, asks for a first change, lets 0.1 s
// of it run, asks for a second, and lets everything end.
struct Reentry {
    const char* name;
    std::vector<std::string> start;
    // They run with the navigation controller and the fixture, which lets a step create screens at
    // that moment.
    std::function<void(UINavigationController&, TransitionsTest&)> first, second;
    std::vector<std::string> end;
    CallTable once;  // each of these exactly once after the start
    // Names of the controllers that must be gone when the row ends.
    std::vector<std::string> freed;
};

TEST_F(TransitionsTest, StackChangesDuringATransitionEndRightWithEachCallOnce) {
    // Builds a step that creates its screen when it runs, not when the table is filled. That
    // matters because each row starts by clearing the record of made screens.
    auto push = [](const char* name) {
        return [name](UINavigationController& nav, TransitionsTest& t) { nav.pushViewController(t.make(name), true); };
    };
    auto pop = [](UINavigationController& nav, TransitionsTest&) { nav.popViewControllerAnimated(true); };
    const Reentry rows[] = {
        {"back during a push", {"A"}, push("B"), pop, {"A"},
         {"A.viewWillDisappear animated", "A.viewDidDisappear animated", "B.viewWillAppear animated",
          "B.viewDidAppear animated", "B.viewWillDisappear animated", "B.viewDidDisappear animated",
          "A.viewWillAppear animated", "A.viewDidAppear animated"},
         {"B"}},
        {"two backs during a pop", {"A", "B", "C"}, pop, pop, {"A"},
         {"C.viewWillDisappear animated", "C.viewDidDisappear animated", "B.viewWillAppear animated",
          "B.viewDidAppear animated", "B.viewWillDisappear animated", "B.viewDidDisappear animated",
          "A.viewWillAppear animated", "A.viewDidAppear animated"},
         {"B", "C"}},
        {"a push during a pop", {"A", "B"}, pop, push("C"), {"A", "C"},
         {"B.viewWillDisappear animated", "B.viewDidDisappear animated", "A.viewWillAppear animated",
          "A.viewDidAppear animated", "A.viewWillDisappear animated", "A.viewDidDisappear animated",
          "C.viewWillAppear animated", "C.viewDidAppear animated"},
         {"B"}},
        {"pop to root during a push", {"A", "B"}, push("C"),
         [](UINavigationController& nav, TransitionsTest&) {
             // The popped controllers come back lowest first, so with A, B and C on the stack this
             // is B, C. The list dies with the lambda and thus does not keep them alive past the
             // check for freed controllers.
             auto popped = nav.popToRootViewControllerAnimated(true);
             ASSERT_EQ(popped.size(), 2u);
             EXPECT_EQ(popped[1]->className(), "C");
         },
         {"A"},
         {"B.viewWillDisappear animated", "B.viewDidDisappear animated", "C.viewWillAppear animated",
          "C.viewDidAppear animated", "C.viewWillDisappear animated", "C.viewDidDisappear animated",
          "A.viewWillAppear animated", "A.viewDidAppear animated"},
         {"B", "C"}},
    };
    for (const Reentry& row : rows) {
        SCOPED_TRACE(row.name);
        made.clear();
        {
            // These local references end with the block. From then on the window and the
            // navigation controller are the only owners, which the check for freed controllers
            // relies on.
            std::vector<UIViewControllerRef> start;
            for (const auto& n : row.start) start.push_back(make(n));
            auto nav = std::make_shared<UINavigationController>();
            nav->setViewControllers(start, false);
            window().setRootViewController(nav);
            window().makeKeyAndVisible();
        }
        // A plain pointer, so that the test itself does not own the stack.
        auto* nav = static_cast<UINavigationController*>(window().rootViewController());
        // Drops the calls from showing the starting stack; the counts below cover the two changes
        // only.
        calls.clear();
        // In the first row B is pushed at 0 s and popped at 0.1 s. Both changes must still be told
        // in full: A leaves and returns, B arrives and leaves, which makes eight calls, each found
        // once.
        row.first(*nav, *this);
        advance(0.1);
        row.second(*nav, *this);
        advance(0.1);
        // Shows that the second change is really animated and not simply applied when it cut into
        // the first.
        EXPECT_TRUE(nav->isTransitioning());
        advance(1);
        EXPECT_FALSE(nav->isTransitioning());
        // Compared after everything has ended; both requests count, so two backs from A, B, C
        // leave only A.
        EXPECT_EQ(stackNames(*nav), row.end);
        for (const auto& call : row.once) EXPECT_EQ(count(call), 1) << call;
        // The shown screen is in place, not left shifted by the animation cut short.
        UIViewController* top = nav->topViewController();
        // The shown view must hang directly in the navigation controller's view, with no container
        // from the transition left between them.
        EXPECT_EQ(top->view().superview(), &nav->view());
        EXPECT_TRUE(top->view().transform() == CGAffineTransformIdentity);
        EXPECT_TRUE(top->isVisible());
        // Checked while the stack is still on screen, so a controller kept by an animation or a
        // completion step is not hidden by tearing everything down.
        for (const auto& n : row.freed) EXPECT_TRUE(made[n].expired()) << n << " is still held";
        // Takes the stack off the window so that the next row begins without it.
        window().setRootViewController(nullptr);
    }
}

// A non-animated push or pop tells the screens so; an animated one too.
TEST_F(TransitionsTest, AppearanceCallsGetTheRealAnimatedValue) {
    auto a = make("A");
    auto nav = std::make_shared<UINavigationController>(a);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    calls.clear();
    // No time passes before the comparison, so a push without animation must make all of its calls
    // before it returns. The exact list also fixes the order: the new screen is told about its
    // parent first, then loads, and hears didMoveToParent last.
    nav->pushViewController(make("B"), false);
    EXPECT_EQ(calls, (CallTable{"B.willMoveToParent(UINavigationController)", "B.viewDidLoad", "A.viewWillDisappear",
                                "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear",
                                "B.didMoveToParent(UINavigationController)"}));
    calls.clear();
    nav->popViewControllerAnimated(true);
    // The animated pop makes its closing calls only when the animation ends, so time has to run
    // first.
    advance(1);
    EXPECT_EQ(count("B.viewDidDisappear animated"), 1);
    EXPECT_EQ(count("A.viewDidAppear animated"), 1);
}

// Where a presentation hangs, and who can end it: a table of presenters and dismissers.
enum class From { NavChild, TabScreen, Presented };
// The first two stand on the presented side, the navigation controller itself and the screen
// inside it; Caller is the controller that asked for the presentation.
enum class By { PresentedNav, ItsRoot, Caller };

struct PresentationCase {
    const char* name;
    From from;
    By by;
};

// Builds a tab bar controller whose first tab is a stack holding Home and whose second is Plain
// with no stack around it. The fixture owns all four, so the tests check release only on what they
// present themselves.
class PresentationContextTest : public TransitionsTest {
protected:
    void SetUp() override {
        // Comes first because the code below uses the window that the base fixture provides.
        TransitionsTest::SetUp();
        home = make("Home");
        plain = make("Plain");
        nav = std::make_shared<UINavigationController>(home);
        tabs = std::make_shared<UITabBarController>();
        tabs->setViewControllers({nav, plain});
        window().setRootViewController(tabs);
        window().makeKeyAndVisible();
    }
    std::shared_ptr<Screen> home, plain;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UITabBarController> tabs;
};

TEST_F(PresentationContextTest, PresentedFromItsContextAndDismissedByAnyoneInvolved) {
    const PresentationCase cases[] = {
        {"child of a navigation controller, dismissed by the presented stack", From::NavChild, By::PresentedNav},
        {"child of a navigation controller, dismissed by the presented root", From::NavChild, By::ItsRoot},
        {"child of a navigation controller, dismissed by the caller", From::NavChild, By::Caller},
        {"tab's screen, dismissed by the presented root", From::TabScreen, By::ItsRoot},
        {"tab's screen, dismissed by the caller", From::TabScreen, By::Caller},
        {"presented controller, dismissed by the presented stack", From::Presented, By::PresentedNav},
        {"presented controller, dismissed by the presented root", From::Presented, By::ItsRoot},
        {"presented controller, dismissed by the caller", From::Presented, By::Caller},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the caller's tab to the front; a presented stack is shown over the first tab.
        tabs->setSelectedIndex(c.from == From::TabScreen ? 1 : 0);
        // Below: a stack presented by the tab bar controller, for the third kind.
        std::weak_ptr<UIViewController> lowerWeak;
        UIViewController* lowerRoot = nullptr;
        if (c.from == From::Presented) {
            auto root = make("LowerRoot");
            lowerRoot = root.get();
            auto lower = std::make_shared<UINavigationController>(root);
            // The strong references end with this block. The raw pointer to the lower root stays
            // usable because the presentation keeps its stack alive.
            lowerWeak = lower;
            home->presentViewController(lower, false);
        }
        UIViewController* caller = c.from == From::NavChild ? static_cast<UIViewController*>(home.get())
                                   : c.from == From::TabScreen ? static_cast<UIViewController*>(plain.get())
                                                               : lowerRoot;
        // The controller that really presents, which need not be the one asked: a request from
        // Home or Plain climbs to the tab bar controller, while one from inside a presented stack
        // stops at that stack.
        UIViewController* context = c.from == From::Presented ? lowerWeak.lock().get() : tabs.get();

        auto root = make("ModalRoot");
        std::weak_ptr<UIViewController> modalRoot = root;
        auto modal = std::make_shared<UINavigationController>(root);
        std::weak_ptr<UIViewController> modalWeak = modal;
        modal->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        int presentedCalls = 0;
        caller->presentViewController(modal, true, [&] { ++presentedCalls; });
        // Without letting go of both here, the later check that the stack is freed could not
        // succeed.
        modal.reset();
        root.reset();
        advance(1);
        EXPECT_EQ(presentedCalls, 1);
        ASSERT_FALSE(modalWeak.expired());
        UIViewController* m = modalWeak.lock().get();
        // Asked of anyone on either side.
        for (UIViewController* v : {caller, context, static_cast<UIViewController*>(caller->parentViewController())})
            if (v) EXPECT_EQ(v->presentedViewController(), m) << v->className();
        EXPECT_EQ(m->presentingViewController(), context);
        // A screen inside the presented stack gives the same answer as the stack, yet by the next
        // check it does not count as presenting anything itself.
        EXPECT_EQ(modalRoot.lock()->presentingViewController(), context);
        EXPECT_EQ(modalRoot.lock()->presentedViewController(), nullptr);
        if (c.from == From::Presented) {
            // Now three levels are stacked: the tab bar controller presents the lower stack, which
            // presents the modal one, and the window names the uppermost.
            EXPECT_EQ(tabs->presentedViewController(), context);
            EXPECT_EQ(window().topViewController(), m);
        }

        // Whichever of the three is asked, the same presentation has to end and the completion has
        // to run once.
        UIViewController* dismisser = c.by == By::PresentedNav ? m : c.by == By::ItsRoot ? modalRoot.lock().get() : caller;
        int dismissedCalls = 0;
        dismisser->dismissViewControllerAnimated(true, [&] { ++dismissedCalls; });
        advance(1);
        EXPECT_EQ(dismissedCalls, 1);
        // Must hold once the animation has ended: neither the presenter nor the finished
        // transition may keep the stack.
        EXPECT_TRUE(modalWeak.expired()) << "the presented stack is still held";
        EXPECT_EQ(caller->presentedViewController(), nullptr);
        EXPECT_TRUE(caller->isVisible());
        if (c.from == From::Presented) {
            // Only the upper one went.
            EXPECT_EQ(tabs->presentedViewController(), lowerWeak.lock().get());
            // Without animation the lower stack is released before the call returns, so no time is
            // advanced. It has to go because the next case uses the same tab bar controller.
            tabs->dismissViewControllerAnimated(false);
            EXPECT_TRUE(lowerWeak.expired());
        }
        EXPECT_EQ(tabs->presentedViewController(), nullptr);
    }
}

TEST_F(PresentationContextTest, APresentationEndsBeforeTheNextChangeAndEachCompletionRunsOnce) {
    auto root = make("ModalRoot");
    std::weak_ptr<UIViewController> modalWeak;
    int presented = 0, firstDismiss = 0, secondDismiss = 0;
    {
        auto modal = std::make_shared<UINavigationController>(root);
        modal->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        modalWeak = modal;
        home->presentViewController(modal, true, [&] { ++presented; });
    }
    root.reset();
    advance(0.1);
    // Closed while still sliding in, then closed again (a second back tap).
    auto* modalRoot = static_cast<UINavigationController*>(modalWeak.lock().get())->topViewController();
    calls.clear();
    modalRoot->dismissViewControllerAnimated(true, [&] { ++firstDismiss; });
    // Checked before any time passes: asking for the dismissal ends the presentation still under
    // way and runs its completion at once.
    EXPECT_EQ(presented, 1);
    advance(0.1);
    modalRoot->dismissViewControllerAnimated(true, [&] { ++secondDismiss; });
    // The same rule again: the second request finishes the first dismissal, so its completion has
    // run by the time the call returns.
    EXPECT_EQ(firstDismiss, 1);
    advance(1);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(firstDismiss, 1);
    // The second request finds little left to do, but its completion is still called, and once
    // only.
    EXPECT_EQ(secondDismiss, 1);
    EXPECT_TRUE(modalWeak.expired());
    // Two dismissals were asked for, yet Home comes back a single time.
    EXPECT_EQ(count("Home.viewWillAppear animated"), 1);
    EXPECT_EQ(count("Home.viewDidAppear animated"), 1);
    EXPECT_EQ(count("ModalRoot.viewDidDisappear animated"), 1);

    // A present asked for while a dismissal runs waits for nothing: the
    // dismissal ends and the new one shows.
    home->presentViewController(make("Next"), false);
    advance(0.1);
    // Started but not finished when the next presentation is requested 0.1 s later.
    home->dismissViewControllerAnimated(true);
    advance(0.1);
    auto again = make("Again");
    // Plain's tab is not the selected one, but its request climbs to the same tab bar controller
    // that is dismissing the other screen.
    plain->presentViewController(again, true);
    advance(1);
    EXPECT_TRUE(made["Next"].expired());
    EXPECT_EQ(tabs->presentedViewController(), again.get());
    EXPECT_EQ(again->presentingViewController(), tabs.get());
}

// While a presentation goes away (a popup fading, a sheet sliding down), a
// press on the screen it uncovers reaches that screen; while it shows, the
// presentation takes it.
TEST_F(PresentationContextTest, APresentationGoingAwayLetsPressesThroughToTheScreenBelow) {
    auto button = std::make_shared<UIView>();
    home->view().addSubview(button);
    button->setFrame({{20, 300}, {200, 60}});
    // Converting to no view gives window coordinates. The point is the middle of the button, taken
    // once while nothing covers Home.
    const CGPoint onButton = button->convertPointToView({100, 30}, nullptr);
    for (bool popup : {true, false}) {
        SCOPED_TRACE(popup ? "popup" : "sheet");
        auto shown = make("Shown");
        // Stays empty in the second round, where the screen is presented directly and no popup
        // controller is involved.
        auto p = popup ? std::make_shared<PopupController>(shown) : nullptr;
        if (popup) p->presentInViewController(*home, true);
        else home->presentViewController(shown, true);
        advance(1);
        // The presentation is fully shown by now and lies over the button, so the press must not
        // reach it.
        EXPECT_NE(window().hitTest(onButton, nullptr), button.get());
        if (popup) p->dismiss(true);
        else shown->dismissViewControllerAnimated(true);
        advance(0.05);
        // Only 0.05 s into the closing animation, with the presentation still partly visible, the
        // press must already reach the button.
        EXPECT_EQ(window().hitTest(onButton, nullptr), button.get());
        advance(1);
        EXPECT_EQ(window().hitTest(onButton, nullptr), button.get());
    }
}

// A screen that defines the context presents what its children ask for.
TEST_F(PresentationContextTest, TheNearestControllerDefiningAContextPresents) {
    nav->definesPresentationContext = true;
    auto modal = make("Modal");
    // The request climbs from Home and stops at the navigation controller, so the tab bar
    // controller above it has nothing presented.
    home->presentViewController(modal, false);
    EXPECT_EQ(modal->presentingViewController(), nav.get());
    EXPECT_EQ(home->presentedViewController(), modal.get());
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    home->dismissViewControllerAnimated(false);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // The test holds this screen itself, so it can still ask and see that the link to its
    // presenter has been cleared.
    EXPECT_EQ(modal->presentingViewController(), nullptr);
}

// A screen that would rather be shown in landscape and counts how often it is asked; which
// orientations it supports is set separately.
class PrefersLandscape : public Screen {
public:
    using Screen::Screen;
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        ++asked;
        return UIInterfaceOrientation::LandscapeRight;
    }
    // Mutable because the question is a const method.
    mutable int asked = 0;
};

TEST_F(TransitionsTest, RotationLaysPresentationsOutAtTheNewSizeAndTellsEveryController) {
    auto home = make("Home");
    auto nav = std::make_shared<UINavigationController>(home);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    auto full = make("Full");
    full->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
    home->presentViewController(full, false);
    auto content = make("PopupContent");
    auto popup = std::make_shared<PopupController>(content);
    popup->contentSizeInPortrait = {300, 400};
    popup->contentSizeInLandscape = {500, 300};
    popup->presentInViewController(*full, false);
    // Settles the portrait layout first, so that the log cleared next starts at the rotation.
    window().layoutIfNeeded();
    calls.clear();

    ASSERT_TRUE(UIApplication::sharedApplication().requestInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
    // The portrait window of 390 x 844 has turned into 844 x 390, and the views have their new
    // size as soon as the request returns, before the animation has run.
    EXPECT_EQ(full->view().frame().size, (CGSize{844, 390}));
    EXPECT_EQ(full->view().superview()->frame().size, (CGSize{844, 390}));
    EXPECT_EQ(popup->view().superview()->frame().size, (CGSize{844, 390}));
    // Worked out from the bounds after the turn. The result may be empty, which is why it is
    // checked before it is used.
    auto want = popup->frameInPresentationContainer(window().bounds());
    ASSERT_TRUE(want);
    EXPECT_EQ(popup->view().frame(), *want);
    // The width of the popup's landscape content size; in portrait it was 300.
    EXPECT_EQ(popup->view().frame().size.width, 500);
    // Every controller, presented ones included, is told inside the
    // rotation, with its view at the new size; what it lays out then
    // animates, and its own layout follows.
    for (const char* name : {"Home", "Full", "PopupContent"}) {
        SCOPED_TRACE(name);
        // The popup's content is told its own size, 500x300, while the other two fill the window.
        auto it = std::find(calls.begin(), calls.end(), std::string(name) + ".willAnimateRotation " +
                                                            (std::string(name) == "PopupContent" ? "500x300" : "844x390"));
        ASSERT_NE(it, calls.end());
        // The search starts at the rotation entry, so only a layout that came after it counts.
        EXPECT_NE(std::find(it, calls.end(), std::string(name) + ".layout after willAnimate"), calls.end());
        // The closing call must wait for the end of the animation; it is expected once after the
        // rotation's duration has passed.
        EXPECT_EQ(count(std::string(name) + ".didRotate"), 0);
    }
    // Holds only if the screen was told inside the animation; a call before or after it would have
    // set the frame without one.
    EXPECT_TRUE(full->markerAnimated);
    advance(UIApplication::kRotationDuration);
    for (const char* name : {"Home", "Full", "PopupContent"}) EXPECT_EQ(count(std::string(name) + ".didRotate"), 1);
    EXPECT_EQ(full->marker->frame().size.width, 844);
}

TEST_F(TransitionsTest, APresentationFullScreenTurnsTheInterfaceToWhatItPrefers) {
    auto home = make("Home");
    window().setRootViewController(home);
    window().makeKeyAndVisible();
    auto wide = std::make_shared<PrefersLandscape>("Wide", calls);
    // The preferred orientation is tried here with a full screen presentation, which covers the
    // whole window.
    wide->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
    calls.clear();
    home->presentViewController(wide, false);
    // At least once, as the exact number of questions is not part of the rule.
    EXPECT_GE(wide->asked, 1);
    EXPECT_EQ(window().windowScene()->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
    EXPECT_EQ(wide->view().frame().size, (CGSize{844, 390}));
    // The screen underneath is told about the turn as well, with its view already at the new size.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Home.willAnimateRotation 844x390"), calls.end());
    home->dismissViewControllerAnimated(false);

    // One that supports only portrait is not turned to.
    UIApplication::sharedApplication().requestInterfaceOrientation(UIInterfaceOrientation::Portrait);
    auto narrow = std::make_shared<PrefersLandscape>("Narrow", calls);
    narrow->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
    // It still answers LandscapeRight when asked for its preference, but it supports portrait
    // alone, and that has to win. The interface was put back to portrait just before, so staying
    // there means that no turn took place.
    narrow->orientations = UIInterfaceOrientationMaskPortrait;
    home->presentViewController(narrow, false);
    EXPECT_EQ(window().windowScene()->interfaceOrientation(), UIInterfaceOrientation::Portrait);
}

} // namespace
} // namespace lv
