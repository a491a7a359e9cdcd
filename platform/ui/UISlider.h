#pragma once
// A slider: a value between a minimum and a maximum, set by dragging the
// thumb (value-changed while dragging when continuous, else once at the end),
// with a thumb image per state and tints for the filled and empty track.
#include <map>

#include "platform/ui/UIControl.h"

namespace lv {

class UISlider : public UIControl {
public:
    UISlider();
    std::string className() const override { return "UISlider"; }

    float value() const { return value_; }
    void setValue(float v, bool animated = false);
    float minimumValue = 0;
    float maximumValue = 1;
    bool continuous = true;
    std::optional<UIColor> minimumTrackTintColor;
    std::optional<UIColor> maximumTrackTintColor;
    std::optional<UIColor> thumbTintColor;
    void setThumbImage(const UIImage& image, unsigned state);
    UIImage thumbImageForState(unsigned state) const;
    UIImage currentThumbImage() const { return thumbImageForState(state()); }

    // The thumb's rectangle for the current value.
    CGRect thumbRect() const;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 31}; }
    void drawRect(cairo_t* cr, CGRect rect) override;
    bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    CGSize thumbSize() const;
    void moveTo(UITouch* touch, UIEvent* event, bool send);
    float value_ = 0;
    std::map<unsigned, UIImage> thumbs_;
    double grabOffset_ = 0;
    bool changedWhileTracking_ = false;
};

} // namespace lv
