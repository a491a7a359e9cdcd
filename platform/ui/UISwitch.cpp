/*
 * Draws a 51 by 31 switch from its on state and turns that state over when a tracked touch ends
 * inside the bounds. A touch sends value-changed; setOn changes the state and asks for a redraw
 * without sending an action.
 */
#include "platform/ui/UISwitch.h"

#include "platform/ui/ImageDrawing.h"

namespace lv {

UISwitch::UISwitch() { setFrame({{0, 0}, {51, 31}}); }

void UISwitch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    // A finger lifted outside the bounds leaves the state as it was and sends nothing.
    if (!pointInside(touch->locationInView(this), event)) return;
    on_ = !on_;
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UISwitch::drawRect(cairo_t* cr, CGRect) {
    CGRect track{{0, 0}, {51, 31}};
    UIColor on = onTintColor ? *onTintColor : UIColor{52 / 255.0, 199 / 255.0, 89 / 255.0, 1};
    UIColor off = UIColor::dynamic(UIColor::colorWithWhite(0.9, 1), UIColor::colorWithWhite(0.3, 1));
    roundedRectPath(cr, track, 15.5);
    setSourceColor(cr, resolvedColor(on_ ? on : off));
    cairo_fill(cr);
    // With a 27 wide thumb and a margin of 2, its left edge is 51 - 2 - 27 = 22 when on and 2 when
    // off.
    double x = on_ ? 51 - 2 - 27 : 2;
    CGRect thumb{{x, 2}, {27, 27}};
    roundedRectPath(cr, thumb, 13.5);
    setSourceColor(cr, thumbTintColor ? *thumbTintColor : UIColor::whiteColor());
    cairo_fill(cr);
    if (!isEnabled()) {
        roundedRectPath(cr, track, 15.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
        cairo_fill(cr);
    }
}

void UISwitch::inspectorState(std::vector<std::string>& out) const {
    UIControl::inspectorState(out);
    out.push_back(on_ ? "on" : "off");
}

} // namespace lv
