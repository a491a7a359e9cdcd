// A back tap during a custom animated push (a grid zooming into a viewer)
// waits for the animation, then pops; a stack freed while its animator still
// runs is not reached when the animator ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/LVNavigationController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class Counted : public UIViewController {
public:
    Counted(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    std::string className() const override { return name_; }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".viewDidDisappear"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Fades the pushed screen in over half a second, ending from an animation
// completion as real animators do.
class FadeIn : public UIViewControllerAnimatedTransitioning {
public:
    double transitionDuration(UIViewControllerContextTransitioning*) override { return 0.5; }
    void animateTransition(UIViewControllerContextTransitioning& ctx) override {
        UIView& to = ctx.toViewController()->view();
        ctx.containerView().addSubview(ctx.toViewController()->viewRef());
        to.setFrame(ctx.finalFrameForViewController(ctx.toViewController()));
        UIView::performWithoutAnimation([&] { to.setAlpha(0); });
        UIView::animateWithDuration(0.5, [&] { to.setAlpha(1); }, [&ctx](bool) { ctx.completeTransition(true); });
    }
};

class FadingNavigationController : public LVNavigationController {
public:
    using LVNavigationController::LVNavigationController;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForOperation(
        UINavigationController*, UINavigationControllerOperation op, UIViewController*, UIViewController*) override {
        return op == UINavigationControllerOperation::Push ? std::make_shared<FadeIn>() : nullptr;
    }
};

class NavigationTransitionsTest : public UITest {
protected:
    int count(const std::string& call) const { return int(std::count(log.begin(), log.end(), call)); }
    std::vector<std::string> log;
};

TEST_F(NavigationTransitionsTest, BackDuringACustomPushWaitsForItThenPops) {
    auto grid = std::make_shared<Counted>("Grid", log);
    auto nav = std::make_shared<FadingNavigationController>(grid);
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    std::weak_ptr<UIViewController> viewer;
    {
        auto v = std::make_shared<Counted>("Viewer", log);
        viewer = v;
        nav->pushViewController(v, true);
    }
    advance(0.1);
    log.clear();
    nav->onBtnBack(nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 2u);  // the zoom goes on
    EXPECT_TRUE(log.empty());
    advance(0.45);
    EXPECT_EQ(count("Viewer.viewDidAppear"), 1);
    EXPECT_EQ(count("Viewer.viewWillDisappear"), 1);  // the pop has begun
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(nav->isTransitioning());
    for (const char* call : {"Viewer.viewDidAppear", "Viewer.viewWillDisappear", "Viewer.viewDidDisappear",
                             "Grid.viewWillAppear", "Grid.viewDidAppear"})
        EXPECT_EQ(count(call), 1) << call;
    EXPECT_TRUE(viewer.expired());
    EXPECT_TRUE(grid->isVisible());

    // The stack goes away while its animator runs: the animator's end reaches nothing freed.
    std::weak_ptr<UIViewController> gone = nav;
    nav->pushViewController(std::make_shared<Counted>("Late", log), true);
    nav.reset();
    window().setRootViewController(nullptr);
    EXPECT_TRUE(gone.expired());
    advance(1);
    EXPECT_EQ(count("Late.viewDidAppear"), 0);
}

} // namespace
} // namespace lv
