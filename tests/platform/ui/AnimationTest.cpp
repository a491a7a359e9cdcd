/*
 * Starts animations on views and layers, lets the test clock run with advance() and compares what
 * is drawn with what the model holds. A view change made inside an animation block reaches the
 * model at once, while the presentation getters give the value for the current time. The advances
 * within a test add up, so the time reached at a check is their sum since the animation began.
 * Callbacks write into locals of the test, which shows whether and how an animation ended.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/CADisplayLink.h"
#include "platform/ui/SqueezeTransition.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class AnimationTest : public UITest {};

TEST_F(AnimationTest, BlockAnimationReadHalfWayAndAtItsEndCompletesOnce) {
    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
    window().addSubview(v);
    int completions = 0;
    bool finished = false;
    UIView::animateWithDuration(1, 0, UIViewAnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setFrame({{200, 0}, {100, 100}});
    }, [&](bool f) {
        ++completions;
        finished = f;
    });
    // The model has the new values at once; what is drawn moves on the clock.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->presentationAlpha(), 1);
    advance(0.5);
    // Half of a linear second: alpha 1 to 0 gives 0.5, and x 0 to 200 gives 100.
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-6);
    EXPECT_NEAR(v->presentationFrame().minX(), 100, 1e-6);
    EXPECT_EQ(completions, 0);
    advance(0.5);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(v->presentationFrame().minX(), 200);
    EXPECT_TRUE(v->layer().animationKeys().empty());
    // Time past the end must not fire the completion a second time.
    advance(5);
    EXPECT_EQ(completions, 1);
}

TEST_F(AnimationTest, DelayAndEaseCurves) {
    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {10, 10}});
    // The centre starts at (5, 5), the middle of the 10 by 10 frame, and the move begins 0.5 s
    // from now.
    UIView::animateWithDuration(1, 0.5, UIViewAnimationOptionCurveEaseIn, [&] { v->setCenter({100, 5}); });
    advance(0.25);
    EXPECT_EQ(v->presentationCenter().x, 5);  // still waiting
    // 1 s in all, less the delay of 0.5 s, is half of the move. A linear one would be at 5 + 95 *
    // 0.5 = 52.5.
    advance(0.75);
    // Ease-in: behind a linear move at the half.
    EXPECT_LT(v->presentationCenter().x, 50);
    EXPECT_GT(v->presentationCenter().x, 5);
}

TEST_F(AnimationTest, RepeatingKeyedAnimationRemovedByKey) {
    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {10, 10}});
    auto spin = CAKeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    spin->values = {{0}, {2 * M_PI}};
    spin->duration = 10;
    spin->cumulative = true;
    spin->repeatCount = HUGE_VALF_REPEAT;
    // Starts as true, so the false expected below can come only from the callback.
    bool stopped = false, stoppedFinished = true;
    spin->didStop = [&](bool f) {
        stopped = true;
        stoppedFinished = f;
    };
    v->layer().addAnimation(spin, "animateRotate");
    advance(2.5);
    CGAffineTransform t = v->presentationTransform();
    // The angle is read back from the matrix: 2.5 s of 10 s is a quarter turn.
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI / 2, 1e-6);
    // 102.5 s is past ten full turns, and the endless repeat still holds its key.
    advance(100);
    EXPECT_EQ(v->layer().animationKeys(), std::vector<std::string>{"animateRotate"});
    v->layer().removeAnimationForKey("animateRotate");
    EXPECT_TRUE(v->layer().animationKeys().empty());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(stoppedFinished);
    // The animation left the model transform alone, so removing it shows the identity again.
    EXPECT_TRUE(v->presentationTransform().isIdentity());
}

TEST_F(AnimationTest, BasicAnimationAutoreversesAndCounts) {
    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {10, 10}});
    auto pulse = CABasicAnimation::animationWithKeyPath("opacity");
    pulse->fromValue = {1};
    pulse->toValue = {0};
    pulse->duration = 0.3;
    pulse->repeatCount = 2;
    pulse->autoreverses = true;
    v->layer().addAnimation(pulse, "animateOpacity");
    advance(0.3);
    EXPECT_NEAR(v->presentationAlpha(), 0, 1e-6);
    // 0.45 s is 0.15 s into the way back from 0 to 1, hence 0.5.
    advance(0.15);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-6);
    advance(0.75);  // 1.2 s: two reversing cycles done
    EXPECT_TRUE(v->layer().animationKeys().empty());
    EXPECT_EQ(v->presentationAlpha(), 1);
}

TEST_F(AnimationTest, DisplayLinkAndSqueeze) {
    int frames = 0;
    CADisplayLink link([&](CADisplayLink&) { ++frames; });
    link.addToRunLoop();
    advance(0.5);
    // 60 frames a second for half a second.
    EXPECT_EQ(frames, 30);
    link.invalidate();
    advance(1);
    EXPECT_EQ(frames, 30);

    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {200, 100}});
    window().addSubview(v);
    bool done = false;
    SqueezeTransition::squeezeInto(*v, {{300, 700}, {20, 10}}, SqueezeTransition::Edge::Bottom, 0.5, [&] { done = true; });
    advance(0.25);
    EXPECT_FALSE(done);
    advance(0.25);
    EXPECT_TRUE(done);
    EXPECT_TRUE(v->isHidden());
    // The squeeze leaves the view hidden but with its old frame, ready to be shown again.
    EXPECT_EQ(v->frame(), (CGRect{{0, 0}, {200, 100}}));
}

TEST_F(AnimationTest, CrossDissolveShowsBothHalfWay) {
    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {20, 20}});
    v->setBackgroundColor(UIColor::blackColor());
    bool done = false;
    UIView::transitionWithView(v.get(), 1, UIViewAnimationOptionTransitionCrossDissolve | UIViewAnimationOptionCurveLinear,
                               [&] { v->setBackgroundColor(UIColor::whiteColor()); }, [&](bool) { done = true; });
    advance(0.5);
    RGBA mid = UIViewRenderer::imageOfView(*v, 1).CGImage()->pixel(10, 10);
    // Black and white mixed in equal parts is about 128; the tolerance allows for rounding and
    // timing.
    EXPECT_NEAR(mid.r, 128, 12);
    advance(0.5);
    EXPECT_TRUE(done);
    EXPECT_EQ(UIViewRenderer::imageOfView(*v, 1).CGImage()->pixel(10, 10).r, 255);
}

} // namespace
} // namespace lv
