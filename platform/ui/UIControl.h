#pragma once
// Controls: a view with states (enabled, selected, highlighted) that sends
// actions to its targets for control events, and tracks a touch: touch down,
// drags inside and outside, touch-up inside or outside, cancel. A cancelled
// touch (a recognizer took it) sends no touch-up.
//
// Main thread only.
#include <functional>
#include <vector>

#include "platform/ui/UIView.h"

namespace lv {

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventPrimaryActionTriggered = 1 << 13,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
    UIControlStateFocused = 1 << 3,
};

class UIControl : public UIView {
public:
    using UIView::UIView;
    using Action = std::function<void(UIControl* sender, UIEvent* event)>;

    std::string className() const override { return "UIControl"; }

    // `target` only identifies the registration (for removeTarget).
    void addTarget(const void* target, Action action, unsigned events);
    void removeTarget(const void* target, unsigned events = UIControlEventAllEvents);
    std::size_t targetCount() const { return targets_.size(); }
    void sendActionsForControlEvents(unsigned events, UIEvent* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    unsigned state() const;

    // Tracking, for subclasses (the touch in this view's coordinates).
    virtual bool beginTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual bool continueTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    UIView* hitTest(CGPoint point, UIEvent* event) override;

    void inspectorState(std::vector<std::string>& out) const override;

protected:
    virtual void stateDidChange() {}

private:
    struct Target {
        const void* target;
        Action action;
        unsigned events;
    };
    bool inTrackingArea(CGPoint p) const;
    std::vector<Target> targets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
};

// One drawn part of a control (a track, a thumb), a subview of its own so
// that a view its owner inserts below the parts shows behind them. It takes
// no touches: they go to the control.
class UIControlPart : public UIView {
public:
    using Drawing = std::function<void(cairo_t* cr, CGRect bounds)>;
    UIControlPart(std::string className, Drawing drawing)
        : className_(std::move(className)), drawing_(std::move(drawing)) {
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return className_; }
    void drawRect(cairo_t* cr, CGRect rect) override {
        if (drawing_) drawing_(cr, rect);
    }

private:
    std::string className_;
    Drawing drawing_;
};

} // namespace lv
