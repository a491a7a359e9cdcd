#pragma once
// Continuous drags: pan (after the touch moved past a small distance, with
// translation and velocity), the pan that starts at a screen edge, two-finger
// pinch (scale and velocity) and the quick swipe in one direction.
#include <deque>

#include "platform/ui/UIGestureRecognizer.h"

namespace lv {

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UIPanGestureRecognizer"; }
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1 << 30;
    double hysteresis = 10;  // points moved before it begins

    // Since the pan began, in `view`'s coordinate system (its scale and turn).
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second, from the last tenth of a second of movement.
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

protected:
    // True when the touch at `windowPoint` may start this pan (edges refuse others).
    virtual bool acceptsStart(CGPoint) const { return true; }

private:
    struct Sample {
        double time;
        CGPoint point;
    };
    CGPoint windowDelta(const UIView* view, CGPoint d) const;
    CGPoint origin_;  // window point translation is measured from
    std::deque<Sample> samples_;
};

enum UIRectEdge : unsigned { UIRectEdgeNone = 0, UIRectEdgeTop = 1, UIRectEdgeLeft = 2, UIRectEdgeBottom = 4,
                             UIRectEdgeRight = 8, UIRectEdgeAll = 15 };

class UIScreenEdgePanGestureRecognizer final : public UIPanGestureRecognizer {
public:
    using UIPanGestureRecognizer::UIPanGestureRecognizer;
    std::string className() const override { return "UIScreenEdgePanGestureRecognizer"; }
    unsigned edges = UIRectEdgeLeft;
    double edgeWidth = 20;

protected:
    bool acceptsStart(CGPoint windowPoint) const override;
};

class UIPinchGestureRecognizer final : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UIPinchGestureRecognizer"; }
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; base_ = current_ / (s > 0 ? s : 1); }
    double velocity() const { return velocity_; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double spread() const;
    double base_ = 0, current_ = 0, scale_ = 1, velocity_ = 0, lastTime_ = 0;
};

enum UISwipeGestureRecognizerDirection : unsigned { UISwipeGestureRecognizerDirectionRight = 1,
                                                    UISwipeGestureRecognizerDirectionLeft = 2,
                                                    UISwipeGestureRecognizerDirectionUp = 4,
                                                    UISwipeGestureRecognizerDirectionDown = 8 };

class UISwipeGestureRecognizer final : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    std::string className() const override { return "UISwipeGestureRecognizer"; }
    unsigned direction = UISwipeGestureRecognizerDirectionRight;
    double minimumDistance = 50;
    double maximumDuration = 0.5;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    CGPoint start_;
    double startTime_ = 0;
};

} // namespace lv
