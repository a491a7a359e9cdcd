#pragma once
// Discrete gestures: taps (a count of quick touches that barely move) and
// long presses (held still for a minimum time, then continuous).
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIGestureRecognizer.h"

namespace lv {

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UITapGestureRecognizer() override;
    std::string className() const override { return "UITapGestureRecognizer"; }
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    // Movement beyond this fails the tap, as does a later tap starting farther
    // than that from the first or a gap between taps above maximumTapGap.
    double allowableMovement = 10;
    double maximumTapGap = 0.35;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;
    bool awaitsAnotherTouch() const override { return taps_ > 0 && gapTimer_ != 0; }

private:
    int taps_ = 0;
    CGPoint start_;
    TimerId gapTimer_ = 0;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;
    std::string className() const override { return "UILongPressGestureRecognizer"; }
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    CGPoint start_;
    TimerId timer_ = 0;
};

} // namespace lv
