/*
 * Declares three views that draw themselves from a little state of their own. Progress and
 * animation change through methods that also ask for a redraw, while colours, line width and start
 * angle are plain fields read at drawing time, so setting one does not by itself cause a redraw.
 */
#pragma once
// Bar progress, a spinning activity indicator, and a round progress ring
// (track and progress colours, a start angle, the progress drawn clockwise).
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIView.h"

namespace lv {

class UIProgressView : public UIView {
public:
    UIProgressView();
    std::string className() const override { return "UIProgressView"; }
    float progress() const { return progress_; }
    // The animated flag has no effect: the new value shows at the next redraw.
    void setProgress(float p, bool animated = false);
    // Unset, the view's tint colour is used.
    std::optional<UIColor> progressTintColor;
    std::optional<UIColor> trackTintColor;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 4}; }
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    float progress_ = 0;
};

enum class UIActivityIndicatorViewStyle { Medium = 100, Large = 101 };

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::Medium);
    std::string className() const override { return "UIActivityIndicatorView"; }
    // Decides the intrinsic size. The frame takes that size in the constructor alone, so a later
    // change does not resize it.
    UIActivityIndicatorViewStyle style;
    std::optional<UIColor> color;
    // Read when stopAnimating is called; setting it afterwards does not hide a spinner already
    // stopped.
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    CGSize intrinsicContentSize() const override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;
    // Starts the timer for a spinner told to animate before it had a window, and ends it when the
    // window goes.
    void didMoveToWindow() override { updateTurning(); }
    ~UIActivityIndicatorView() override;

private:
    // A timer turns the spokes while it animates in a window.
    void updateTurning();
    bool animating_ = false;
    double startedAt_ = 0;
    // Nonzero exactly while the redraw timer is scheduled.
    TimerId turn_ = 0;
};

class RoundProgressView : public UIView {
public:
    RoundProgressView();
    std::string className() const override { return "RoundProgressView"; }
    double progress() const { return progress_; }
    void setProgress(double p);
    UIColor trackTintColor = UIColor::colorWithWhite(1, 0.3);
    UIColor progressTintColor = UIColor::whiteColor();
    double startAngle = -M_PI / 2;  // radians, 0 at three o'clock, clockwise
    double lineWidth = 3;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    double progress_ = 0;
};

} // namespace lv
