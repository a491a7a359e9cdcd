/*
 * Turns raw touches into control events and sends them to registered targets. touchesBegan starts
 * a touch, touchesMoved keeps touchInside_ and the highlight in step with the finger, and
 * touchesEnded or touchesCancelled closes it. Subclasses join in through the tracking hooks, which
 * can decline further tracking by returning false without stopping the events. State setters act
 * only on a real change, then call stateDidChange and ask for a redraw.
 */
#include "platform/ui/UIControl.h"

#include <algorithm>

namespace lv {

void UIControl::addTarget(const void* target, Action action, unsigned events) {
    // Empty actions are dropped here, so sending can call each one unchecked. Repeated
    // registrations are kept and each fires.
    if (action) targets_.push_back({target, std::move(action), events});
}

void UIControl::removeTarget(const void* target, unsigned events) {
    // Clears just the given event bits; an entry goes once none are left. A null target matches
    // every entry.
    for (auto& t : targets_)
        if (t.target == target || target == nullptr) t.events &= ~events;
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

void UIControl::sendActionsForControlEvents(unsigned events, UIEvent* event) {
    auto self = weak_from_this();
    // Actions may add or remove targets, so the loop runs over a copy and such changes count from
    // the next send.
    auto copy = targets_;
    for (auto& t : copy) {
        if (!(t.events & events)) continue;
        // An earlier action may have destroyed the control; passing this on would then dangle.
        if (self.expired()) return;
        t.action(this, event);
    }
}

void UIControl::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    // Written directly rather than through setHighlighted, so stateDidChange runs once for both
    // changes.
    if (!e) highlighted_ = false;
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateDidChange();
    setNeedsDisplay();
}

unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::beginTrackingWithTouch(UITouch*, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch*, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

bool UIControl::inTrackingArea(CGPoint p) const {
    // A finger may stray a little outside and still count as inside.
    CGRect b = bounds();
    // For bounds 100 wide from 0, x from -70 to 170 counts as inside.
    return p.x >= b.minX() - 70 && p.x <= b.maxX() + 70 && p.y >= b.minY() - 70 && p.y <= b.maxY() + 70;
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    UITouch* t = *touches.begin();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(t, event);
    setHighlighted(true);
    sendActionsForControlEvents(UIControlEventTouchDown, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty() || !(tracking_ || highlighted_ || touchInside_)) return;
    UITouch* t = *touches.begin();
    bool wasInside = touchInside_;
    touchInside_ = inTrackingArea(t->locationInView(this));
    setHighlighted(touchInside_);
    if (tracking_) tracking_ = continueTrackingWithTouch(t, event);
    // Enter or exit is sent only on a crossing, ahead of the inside or outside event that follows
    // each handled move.
    if (wasInside != touchInside_)
        sendActionsForControlEvents(touchInside_ ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit, event);
    sendActionsForControlEvents(touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!enabled_ || touches.empty()) return;
    UITouch* t = *touches.begin();
    touchInside_ = inTrackingArea(t->locationInView(this));
    bool wasTracking = tracking_;
    tracking_ = false;
    if (wasTracking) endTrackingWithTouch(t, event);
    setHighlighted(false);
    // Keeps the control alive through the actions, since touchInside_ is written after them.
    auto self = shared_from_this();
    sendActionsForControlEvents(touchInside_ ? UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered
                                             : UIControlEventTouchUpOutside,
                                event);
    touchInside_ = false;
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    // Read before the flags are cleared, so a cancel on a control neither tracking nor highlighted
    // sends no event.
    bool was = tracking_ || highlighted_;
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    if (was) sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

UIView* UIControl::hitTest(CGPoint p, UIEvent* e) {
    UIView* hit = UIView::hitTest(p, e);
    // A control's own parts (title, image) do not take its touches.
    if (hit && hit != this && !dynamic_cast<UIControl*>(hit) && !hit->isUserInteractionEnabled()) return this;
    return hit;
}

void UIControl::inspectorState(std::vector<std::string>& out) const {
    if (!enabled_) out.push_back("disabled");
    if (selected_) out.push_back("selected");
    if (highlighted_) out.push_back("highlighted");
}

} // namespace lv
