#include "platform/ui/UISlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/ImageDrawing.h"

namespace lv {

UISlider::UISlider() { setFrame({{0, 0}, {200, 31}}); }

void UISlider::setValue(float v, bool) {
    if (!std::isfinite(v)) return;
    float lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
    value_ = std::clamp(v, lo, hi);
}

void UISlider::setThumbImage(const UIImage& image, unsigned state) { thumbs_[state] = image; }

UIImage UISlider::thumbImageForState(unsigned state) const {
    auto it = thumbs_.find(state);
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
    double f = range != 0 ? (value_ - minimumValue) / range : 0;
    double x = b.minX() + f * std::max(0.0, b.width() - t.width);
    return {{x, b.minY() + (b.height() - t.height) / 2}, t};
}

void UISlider::drawRect(cairo_t* cr, CGRect b) {
    CGRect thumb = thumbRect();
    double cx = thumb.minX() + thumb.width() / 2;
    double y = b.minY() + b.height() / 2 - 2;
    UIColor minTint = minimumTrackTintColor ? *minimumTrackTintColor : tintColor();
    UIColor maxTint = maximumTrackTintColor ? *maximumTrackTintColor
                                            : UIColor::dynamic(UIColor::colorWithWhite(0.85, 1), UIColor::colorWithWhite(0.3, 1));
    roundedRectPath(cr, {{b.minX(), y}, {std::max(0.0, b.width()), 4}}, 2);
    setSourceColor(cr, resolvedColor(maxTint));
    cairo_fill(cr);
    roundedRectPath(cr, {{b.minX(), y}, {std::max(0.0, cx - b.minX()), 4}}, 2);
    setSourceColor(cr, resolvedColor(minTint));
    cairo_fill(cr);
    UIImage img = currentThumbImage();
    if (img) {
        drawImageInRect(cr, img, thumb, isEnabled() ? 1 : 0.5);
        return;
    }
    cairo_save(cr);
    roundedRectPath(cr, {{thumb.minX(), thumb.minY() + 1}, thumb.size}, thumb.width() / 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_fill(cr);
    roundedRectPath(cr, thumb, thumb.width() / 2);
    setSourceColor(cr, thumbTintColor ? *thumbTintColor : UIColor::whiteColor());
    cairo_fill(cr);
    cairo_restore(cr);
}

bool UISlider::beginTrackingWithTouch(UITouch* touch, UIEvent*) {
    CGPoint p = touch->locationInView(this);
    CGRect t = thumbRect();
    // Grabbing the thumb keeps its offset; a touch elsewhere on the track is refused.
    CGRect grab{{t.minX() - 10, t.minY() - 10}, {t.width() + 20, t.height() + 20}};
    if (p.x < grab.minX() || p.x > grab.maxX() || p.y < grab.minY() || p.y > grab.maxY()) return false;
    grabOffset_ = p.x - (t.minX() + t.width() / 2);
    changedWhileTracking_ = false;
    return true;
}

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
