#pragma once
// A slider: a value between a minimum and a maximum, set by dragging the
// thumb (value-changed while dragging when continuous, else once at the end),
// with a thumb image per state and tints for the filled and empty track.
// The empty track, the filled track and the thumb are subviews of the
// slider, in that order, so a view sent to the back (a buffer bar) shows
// behind all three.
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
    void layoutSubviews() override;
    // Draws nothing itself: places its parts for what is drawn now (the
    // range fields may have changed since the last layout).
    void drawRect(cairo_t* cr, CGRect rect) override;
    bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void inspectorState(std::vector<std::string>& out) const override;

protected:
    void stateDidChange() override { layoutParts(); }

private:
    CGSize thumbSize() const;
    // Places the tracks and the thumb for the value and the bounds.
    void layoutParts();
    void drawThumb(cairo_t* cr, CGRect bounds);
    void moveTo(UITouch* touch, UIEvent* event, bool send);
    float value_ = 0;
    std::map<unsigned, UIImage> thumbs_;
    double grabOffset_ = 0;
    bool changedWhileTracking_ = false;
    std::shared_ptr<UIControlPart> maximumTrack_, minimumTrack_, thumb_;
};

} // namespace lv
