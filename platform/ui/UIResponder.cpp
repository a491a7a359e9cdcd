/*
 * Keeps the application's one first responder and passes unhandled touches up the responder chain,
 * and converts touch positions to a view's coordinates. Becoming first makes the current holder
 * resign before the shared pointer moves, so there is at most one at a time.
 */
#include "platform/ui/UIResponder.h"

#include "platform/ui/UIView.h"

namespace lv {

namespace {
// The pointer does not own the responder, so one that is destroyed has to call
// giveUpFirstResponder or it is left dangling.
UIResponder*& first() {
    static UIResponder* r = nullptr;
    return r;
}
} // namespace

UIResponder* UIResponder::currentFirstResponder() { return first(); }

bool UIResponder::isFirstResponder() const { return first() == this; }

bool UIResponder::becomeFirstResponder() {
    if (first() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // If the current holder refuses to resign, nothing changes and it stays first.
    if (first() && !first()->resignFirstResponder()) return false;
    first() = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (first() != this) return true;
    if (!canResignFirstResponder()) return false;
    first() = nullptr;
    return true;
}

// Asks no permission, unlike resignFirstResponder: a responder that is going away cannot refuse.
void UIResponder::giveUpFirstResponder() {
    if (first() == this) first() = nullptr;
}

void UIResponder::touchesBegan(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void UIResponder::touchesMoved(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void UIResponder::touchesEnded(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void UIResponder::touchesCancelled(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

CGPoint UITouch::locationInView(const UIView* v) const {
    // A null view means window coordinates.
    return v ? v->convertPointFromWindow(windowLocation) : windowLocation;
}

CGPoint UITouch::previousLocationInView(const UIView* v) const {
    return v ? v->convertPointFromWindow(previousWindowLocation) : previousWindowLocation;
}

std::set<UITouch*> UIEvent::allTouches() const {
    std::set<UITouch*> all;
    for (const auto& t : touches) all.insert(t.get());
    return all;
}

} // namespace lv
