// Block animations: property changes made inside an animation block become
// layer animations from the shown value to the new one; the completion runs
// once, on the run loop's clock, when the block's animations are over.
#include <cmath>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewRenderer.h"

namespace lv {

namespace {

struct AnimationContext {
    double duration;
    double delay;
    unsigned options;
    double damping;
    double velocity;
};

// Blocks nest, so the contexts form a stack and the innermost block is at the back.
// animateProperty reads the back, so each change takes the timing of the block it was made in. An
// empty stack means that no block is running and changes apply without animation.
std::vector<AnimationContext>& contexts() {
    static std::vector<AnimationContext> c;
    return c;
}

bool& enabled() {
    static bool e = true;
    return e;
}

// A depth rather than a flag: with nested performWithoutAnimation calls, animation comes back when
// the outermost one ends.
int& suppressed() {
    static int s = 0;
    return s;
}

// The curve is a number in bits 16 to 19, not a set of flags. Ease out with repeat is (2 << 16) |
// (1 << 3); the shift drops the repeat bit and leaves 2, so EaseOut. With no curve given the
// number is 0, which falls to the default, EaseInEaseOut.
CAMediaTimingFunction curveFor(unsigned options) {
    switch ((options >> 16) & 0xF) {
    case 1: return CAMediaTimingFunction::Name::EaseIn;
    case 2: return CAMediaTimingFunction::Name::EaseOut;
    case 3: return CAMediaTimingFunction::Name::Linear;
    default: return CAMediaTimingFunction::Name::EaseInEaseOut;
    }
}

void run(double duration, double delay, double damping, double velocity, unsigned options,
         const UIView::Animations& animations, UIView::Completion completion) {
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    // With a zero duration or with animations disabled no context is pushed. The block still runs,
    // and its changes apply directly unless an enclosing block has left its own context on the
    // stack.
    if (duration > 0 && enabled()) contexts().push_back({duration, delay, options, damping, velocity});
    // Kept before the block runs, because the block may call setAnimationsEnabled; the pop must
    // match the push made above.
    bool pushed = duration > 0 && enabled();
    if (animations) animations();
    if (pushed) contexts().pop_back();
    if (!completion) return;
    // A repeating animation has no end to report, so its completion is dropped.
    bool endless = (options & UIViewAnimationOptionRepeat) != 0;
    if (endless) return;
    // Autoreverse plays the duration twice, but the delay counts once: 0.1 delay and 0.3 duration
    // give 0.7 with it, 0.4 without.
    double total = pushed ? delay + duration * ((options & UIViewAnimationOptionAutoreverse) ? 2 : 1) : 0;
    RunLoop::main().schedule(seconds(total), [completion] { completion(true); });
}

} // namespace

void UIView::animateProperty(const std::string& keyPath, const CAValue& from, const CAValue& to) {
    if (contexts().empty() || suppressed() > 0) return;
    const AnimationContext& c = contexts().back();
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    // From what is shown now, so an animation interrupted midway goes on smoothly.
    a->fromValue = layer_.isAnimating(keyPath) ? layer_.presentationValue(keyPath, from) : from;
    a->toValue = to;
    a->duration = c.duration;
    a->beginTime = c.delay;
    a->timingFunction = curveFor(c.options);
    a->springDamping = c.damping;
    a->springVelocity = c.velocity;
    // The model already holds the new value. Without the backwards fill that value would show
    // during the delay and then jump back to the start.
    if (c.delay > 0) a->fillMode = CAFillMode::Backwards;
    if (c.options & UIViewAnimationOptionRepeat) a->repeatCount = HUGE_VALF_REPEAT;
    a->autoreverses = (c.options & UIViewAnimationOptionAutoreverse) != 0;
    layer_.addAnimation(a, keyPath);
}

void UIView::animateWithDuration(double duration, Animations animations, Completion completion) {
    run(duration, 0, 0, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                                 Completion completion) {
    run(duration, delay, 0, 0, options, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                                 unsigned options, Animations animations, Completion completion) {
    // A ratio of zero or less becomes 1, so this overload passes on a positive damping; the plain
    // overloads pass 0 for both spring values.
    run(duration, delay, dampingRatio > 0 ? dampingRatio : 1, velocity, options, animations, std::move(completion));
}

void UIView::transitionWithView(UIView* view, double duration, unsigned options, Animations animations,
                                Completion completion) {
    if (view && duration > 0 && enabled()) {
        auto t = CATransition::animation();
        // The transition number sits in bits 20 to 23. 5 << 20 gives 5, which has no case of its
        // own and becomes a fade, as does 0.
        unsigned kind = (options >> 20) & 0xF;
        switch (kind) {
        case 1: t->type = "oglFlip"; t->subtype = "fromLeft"; break;
        case 2: t->type = "oglFlip"; t->subtype = "fromRight"; break;
        case 6: t->type = "oglFlip"; t->subtype = "fromTop"; break;
        case 7: t->type = "oglFlip"; t->subtype = "fromBottom"; break;
        case 3: case 4: t->type = "pageCurl"; break;  // drawn as a fade
        default: t->type = "fade"; break;
        }
        t->duration = duration;
        t->timingFunction = curveFor(options);
        // The transition keeps what the view shows before the change.
        view->layer().addAnimation(t, "transition");
    }
    // Changes in the block apply at once, since the transition on the layer does the moving;
    // animating the properties too would run two effects over each other.
    if (animations) performWithoutAnimation(animations);
    if (completion) {
        double total = view && enabled() ? std::max(0.0, duration) : 0;
        RunLoop::main().schedule(seconds(total), [completion] { completion(true); });
    }
}

void UIView::performWithoutAnimation(const Animations& actions) {
    ++suppressed();
    if (actions) actions();
    --suppressed();
}

bool UIView::areAnimationsEnabled() { return enabled(); }

void UIView::setAnimationsEnabled(bool e) { enabled() = e; }

} // namespace lv
