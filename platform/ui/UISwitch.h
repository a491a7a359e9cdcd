/*
 * Holds the switch's state and its two optional colours, an unset colour falling back to the
 * default that drawRect picks, at a fixed intrinsic size.
 */
#pragma once
// An on/off switch: a tap turns it and sends value-changed.
#include "platform/ui/UIControl.h"

namespace lv {

class UISwitch : public UIControl {
public:
    UISwitch();
    std::string className() const override { return "UISwitch"; }
    bool isOn() const { return on_; }
    // Sends no value-changed; that comes from a touch.
    void setOn(bool on, bool animated = false);
    std::optional<UIColor> onTintColor;
    std::optional<UIColor> thumbTintColor;

    CGSize intrinsicContentSize() const override { return {51, 31}; }
    void drawRect(cairo_t* cr, CGRect rect) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    bool on_ = false;
};

} // namespace lv
