/*
 * Draws a progress bar, a spinner and a progress ring with cairo. The bar and the ring keep a
 * fraction between 0 and 1, and their setters store it and ask for a redraw. The spinner stores no
 * position: it works out its brightest spoke from the time since it started, and a repeating run
 * loop timer merely asks for redraws. That timer exists only while the spinner is animating in a
 * window, which updateTurning settles after a start, a stop or a window change.
 */
#include "platform/ui/UIProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/ImageDrawing.h"

namespace lv {

namespace {
std::string valueText(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "value=%g", v);
    return buf;
}
} // namespace

UIProgressView::UIProgressView() { setFrame({{0, 0}, {150, 4}}); }

void UIProgressView::setProgress(float p, bool) {
    // NaN and infinities leave the old value in place, since clamp would let NaN through to the
    // drawing. Other values are limited, so 1.7 becomes 1.
    if (std::isfinite(p)) progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

void UIProgressView::drawRect(cairo_t* cr, CGRect b) {
    roundedRectPath(cr, b, b.height() / 2);
    setSourceColor(cr, resolvedColor(trackTintColor ? *trackTintColor : UIColor::colorWithWhite(0.5, 0.3)));
    cairo_fill(cr);
    // The filled part shares the track's left edge and height: at 0.4, a bar 150 wide is filled
    // for 60.
    roundedRectPath(cr, {b.origin, {b.width() * progress_, b.height()}}, b.height() / 2);
    setSourceColor(cr, resolvedColor(progressTintColor ? *progressTintColor : tintColor()));
    cairo_fill(cr);
}

void UIProgressView::inspectorState(std::vector<std::string>& out) const { out.push_back(valueText(progress_)); }

// Starts hidden, whatever hidesWhenStopped says, until startAnimating shows it.
UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle s) : style(s) {
    CGSize size = intrinsicContentSize();
    setFrame({{0, 0}, size});
    setUserInteractionEnabled(false);
    setHidden(true);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
    return style == UIActivityIndicatorViewStyle::Large ? CGSize{37, 37} : CGSize{20, 20};
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    // The timer's callback captures this, so it must not outlive the view.
    if (turn_) RunLoop::main().cancel(turn_);
}

void UIActivityIndicatorView::startAnimating() {
    // A second start while turning keeps the old start time, so the spokes do not jump back.
    if (!animating_) startedAt_ = CACurrentMediaTime();
    animating_ = true;
    setHidden(false);
    updateTurning();
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped) setHidden(true);
    updateTurning();
    setNeedsDisplay();
}

void UIActivityIndicatorView::updateTurning() {
    bool want = animating_ && window();
    // Returns when the timer already matches what is wanted, so repeated calls cannot start a
    // second one; a turn_ of 0 stands for no timer.
    if (want == (turn_ != 0)) return;
    if (!want) {
        RunLoop::main().cancel(turn_);
        turn_ = 0;
        return;
    }
    // The lead spoke moves eight times a second.
    turn_ = RunLoop::main().schedule(seconds(1.0 / 8), [this] { setNeedsDisplay(); }, this, seconds(1.0 / 8));
}

void UIActivityIndicatorView::drawRect(cairo_t* cr, CGRect b) {
    // Eight spokes, the brightest turning once a second.
    double cx = b.minX() + b.width() / 2, cy = b.minY() + b.height() / 2;
    double r = std::min(b.width(), b.height()) / 2;
    // The fraction of the current second picks the spoke: 2.3 seconds after the start, 0.3 * 8 =
    // 2.4 gives spoke 2.
    int lead = animating_ ? int(std::fmod(CACurrentMediaTime() - startedAt_, 1.0) * 8) : 0;
    UIColor c = resolvedColor(color ? *color : UIColor::dynamic(UIColor::grayColor(), UIColor::lightGrayColor()));
    cairo_set_line_width(cr, std::max(2.0, r / 4));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4 - M_PI / 2;
        // Adding 8 keeps the remainder from going negative. With spoke 2 leading, spoke 1 has age
        // 1 and spoke 3 age 7, drawn at 0.9 and 0.3 of the colour's alpha.
        int age = (lead - i + 8) % 8;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * (1 - age * 0.1));
        cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
        cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
        cairo_stroke(cr);
    }
}

void UIActivityIndicatorView::inspectorState(std::vector<std::string>& out) const {
    if (animating_) out.push_back("animating");
}

RoundProgressView::RoundProgressView() { setFrame({{0, 0}, {44, 44}}); }

void RoundProgressView::setProgress(double p) {
    if (std::isfinite(p)) progress_ = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void RoundProgressView::drawRect(cairo_t* cr, CGRect b) {
    double cx = b.minX() + b.width() / 2, cy = b.minY() + b.height() / 2;
    // Half the line width is taken off so the stroke stays inside the view: 44 points with a
    // 3-point line give a radius of 20.5.
    double r = std::max(0.0, std::min(b.width(), b.height()) / 2 - lineWidth / 2);
    cairo_set_line_width(cr, lineWidth);
    // Without a fresh path, cairo_arc would draw a line from any current point to the start of the
    // arc.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    setSourceColor(cr, resolvedColor(trackTintColor));
    cairo_stroke(cr);
    if (progress_ <= 0) return;
    cairo_new_path(cr);
    // From the default start at twelve o'clock, a progress of 0.25 ends at three o'clock.
    cairo_arc(cr, cx, cy, r, startAngle, startAngle + 2 * M_PI * progress_);
    setSourceColor(cr, resolvedColor(progressTintColor));
    cairo_stroke(cr);
}

void RoundProgressView::inspectorState(std::vector<std::string>& out) const { out.push_back(valueText(progress_)); }

} // namespace lv
