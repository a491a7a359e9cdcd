/*
 * Turns drags of the thumb into a clamped value and lays out three child parts to show it. moveTo
 * maps the finger to a value, setValue clamps and stores it, and layoutParts works the frames back
 * out through thumbRect, so the thumb follows the stored value and not the finger directly.
 * beginTrackingWithTouch has to accept a touch first, because it records the grab offset that the
 * later moves subtract.
 */
#include "platform/ui/UISlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/ImageDrawing.h"

namespace lv {

namespace {
constexpr double kTrackHeight = 4;
}

UISlider::UISlider() {
    auto track = [this](bool filled) {
        // Captures the slider and not a colour, so a tint changed later is picked up the next time
        // the part paints.
        return [this, filled](cairo_t* cr, CGRect b) {
            UIColor tint = filled ? (minimumTrackTintColor ? *minimumTrackTintColor : tintColor())
                                  : (maximumTrackTintColor ? *maximumTrackTintColor
                                                           : UIColor::dynamic(UIColor::colorWithWhite(0.85, 1),
                                                                              UIColor::colorWithWhite(0.3, 1)));
            roundedRectPath(cr, b, kTrackHeight / 2);
            setSourceColor(cr, resolvedColor(tint));
            cairo_fill(cr);
        };
    };
    maximumTrack_ = std::make_shared<UIControlPart>("UISliderTrack", track(false));
    minimumTrack_ = std::make_shared<UIControlPart>("UISliderTrack", track(true));
    thumb_ = std::make_shared<UIControlPart>("UISliderThumb", [this](cairo_t* cr, CGRect b) { drawThumb(cr, b); });
    addSubview(maximumTrack_);
    addSubview(minimumTrack_);
    addSubview(thumb_);
    setFrame({{0, 0}, {200, 31}});
    layoutParts();
}

// NaN and infinities are ignored and the old value stays. The bounds are sorted first because
// std::clamp needs low <= high: with minimum 10 and maximum 0, an input of 12 becomes 10. No
// action is sent from here; moveTo does that for drags.
void UISlider::setValue(float v, bool) {
    if (!std::isfinite(v)) return;
    float lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
    value_ = std::clamp(v, lo, hi);
    layoutParts();
}

void UISlider::setThumbImage(const UIImage& image, unsigned state) {
    thumbs_[state] = image;
    layoutParts();
}

UIImage UISlider::thumbImageForState(unsigned state) const {
    auto it = thumbs_.find(state);
    // A highlighted state combined with other bits falls back to the plain highlighted image
    // before the normal one. If nothing matches, the empty image makes thumbSize use 28 by 28 and
    // drawThumb paint a round knob.
    if (it == thumbs_.end() && (state & UIControlStateHighlighted)) it = thumbs_.find(UIControlStateHighlighted);
    if (it == thumbs_.end()) it = thumbs_.find(UIControlStateNormal);
    return it == thumbs_.end() ? UIImage() : it->second;
}

CGSize UISlider::thumbSize() const {
    UIImage t = currentThumbImage();
    return t ? t.size() : CGSize{28, 28};
}

CGRect UISlider::thumbRect() const {
    CGRect b = bounds();
    CGSize t = thumbSize();
    double range = maximumValue - minimumValue;
    // An empty range puts the thumb at the left edge instead of dividing by zero. For 2.5 in
    // 0..10, width 200 and a 28-point thumb, f is 0.25 and x is 0.25 * 172 = 43.
    double f = range != 0 ? (value_ - minimumValue) / range : 0;
    double x = b.minX() + f * std::max(0.0, b.width() - t.width);
    return {{x, b.minY() + (b.height() - t.height) / 2}, t};
}

void UISlider::layoutSubviews() {
    UIControl::layoutSubviews();
    layoutParts();
}

void UISlider::drawRect(cairo_t*, CGRect) { layoutParts(); }

void UISlider::layoutParts() {
    // thumb_ is the last part created, so once it is set both tracks exist too.
    if (!thumb_) return;
    CGRect b = bounds();
    CGRect thumb = thumbRect();
    double cx = thumb.minX() + thumb.width() / 2;
    double y = b.minY() + b.height() / 2 - kTrackHeight / 2;
    maximumTrack_->setFrame({{b.minX(), y}, {std::max(0.0, b.width()), kTrackHeight}});
    // The filled track stops at the thumb's centre, so its end lies beneath the thumb.
    minimumTrack_->setFrame({{b.minX(), y}, {std::max(0.0, cx - b.minX()), kTrackHeight}});
    thumb_->setFrame(thumb);
}

void UISlider::drawThumb(cairo_t* cr, CGRect thumb) {
    UIImage img = currentThumbImage();
    if (img) {
        drawImageInRect(cr, img, thumb, isEnabled() ? 1 : 0.5);
        return;
    }
    // The same shape one point lower, painted first, leaves a thin shadow showing under the knob.
    roundedRectPath(cr, {{thumb.minX(), thumb.minY() + 1}, thumb.size}, thumb.width() / 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_fill(cr);
    roundedRectPath(cr, thumb, thumb.width() / 2);
    setSourceColor(cr, thumbTintColor ? *thumbTintColor : UIColor::whiteColor());
    cairo_fill(cr);
}

bool UISlider::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    CGRect t = thumbRect();
    // Grabbing the thumb keeps its offset; a touch elsewhere on the track is refused.
    CGRect grab{{t.minX() - 10, t.minY() - 10}, {t.width() + 20, t.height() + 20}};
    if (p.x < grab.minX() || p.x > grab.maxX() || p.y < grab.minY() || p.y > grab.maxY()) return false;
    // Signed distance from the thumb's centre: a touch at 60 on a thumb centred at 57 stores 3,
    // which keeps the thumb from jumping to the finger.
    grabOffset_ = p.x - (t.minX() + t.width() / 2);
    changedWhileTracking_ = false;
    return true;
}

// The inverse of thumbRect: finger at 103, grab offset 3, width 200 and a 28-point thumb give x =
// 86, and 86 / 172 = 0.5 of the range. The span is at least 1, so a slider no wider than its thumb
// doesn't divide by zero. The comparison uses the clamped value, so dragging on past an end sends
// nothing more.
void UISlider::moveTo(UITouch* touch, UIEvent* event, bool send) {
    CGRect b = bounds();
    CGSize t = thumbSize();
    double span = std::max(1.0, b.width() - t.width);
    double x = touch->locationInView(this).x - grabOffset_ - b.minX() - t.width / 2;
    float old = value_;
    setValue(float(minimumValue + (maximumValue - minimumValue) * std::clamp(x / span, 0.0, 1.0)));
    if (value_ != old) changedWhileTracking_ = true;
    if (send && value_ != old) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

bool UISlider::continueTrackingWithTouch(UITouch* touch, UIEvent* event) {
    moveTo(touch, event, continuous);
    return true;
}

void UISlider::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    moveTo(touch, event, continuous);
    // The flag records a change at any point of the drag, so the action is sent even if the thumb
    // came back to where it started.
    if (!continuous && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UISlider::inspectorState(std::vector<std::string>& out) const {
    UIControl::inspectorState(out);
    char buf[48];
    std::snprintf(buf, sizeof buf, "value=%g", double(value_));
    out.push_back(buf);
    if (isTracking()) out.push_back("tracking");
}

} // namespace lv
