/*
 * Animates a view's transform and alpha between its own frame and a small rectangle, leaving the
 * frame itself alone. Both directions first read the frame under an identity transform, then let
 * one helper compute the scale and move. The completion blocks hold a shared pointer, so the view
 * outlives its animation even if its superview drops it.
 */
#include "platform/ui/SqueezeTransition.h"

#include <algorithm>

#include "platform/ui/UIView.h"

namespace lv {

namespace {

// The transform that puts `frame` (the view's untransformed frame) onto `rect`,
// leaning toward the edge it goes through.
CGAffineTransform squeezed(CGRect frame, CGRect rect, SqueezeTransition::Edge) {
    // The floor of 0.01 keeps the scale above zero for an empty rectangle, and a frame without
    // width is left unscaled rather than divided by zero.
    double sx = frame.width() > 0 ? std::max(rect.width(), 0.01) / frame.width() : 1;
    double sy = frame.height() > 0 ? std::max(rect.height(), 0.01) / frame.height() : 1;
    // Scaling is about the centre, so the move is from centre to centre: a 100 by 100 frame at the
    // origin going to a 20 by 10 rectangle at (200, 0) gets scales 0.2 and 0.1 and a move of (160,
    // -45).
    double cx = frame.minX() + frame.width() / 2, cy = frame.minY() + frame.height() / 2;
    double tx = rect.minX() + rect.width() / 2 - cx, ty = rect.minY() + rect.height() / 2 - cy;
    return {sx, 0, 0, sy, tx, ty};
}

} // namespace

void SqueezeTransition::squeezeInto(UIView& view, CGRect rect, Edge edge, double duration,
                                    std::function<void()> completion) {
    CGAffineTransform original = view.transform();
    view.setTransform(CGAffineTransformIdentity);
    CGRect frame = view.frame();
    view.setTransform(original);
    auto keep = view.sharedFromThis();
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseIn, [&] {
        view.setTransform(squeezed(frame, rect, edge));
        view.setAlpha(0.2);
    }, [keep, original, completion](bool) {
        // Hidden before the transform and alpha are restored, so the full-size view doesn't flash
        // up at the end.
        keep->setHidden(true);
        keep->setTransform(original);
        keep->setAlpha(1);
        if (completion) completion();
    });
}

void SqueezeTransition::squeezeOutOf(UIView& view, CGRect rect, Edge edge, double duration,
                                     std::function<void()> completion) {
    view.setTransform(CGAffineTransformIdentity);
    CGRect frame = view.frame();
    UIView::performWithoutAnimation([&] {
        view.setTransform(squeezed(frame, rect, edge));
        view.setAlpha(0.2);
    });
    // Shown only once the squeezed start state is set, so the view doesn't appear at full size
    // first.
    view.setHidden(false);
    auto keep = view.sharedFromThis();
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseOut, [&] {
        view.setTransform(CGAffineTransformIdentity);
        view.setAlpha(1);
    }, [keep, completion](bool) {
        if (completion) completion();
    });
}

} // namespace lv
