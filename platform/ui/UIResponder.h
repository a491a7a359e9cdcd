#pragma once
// The responder chain: a view, then its view controller, then its superview,
// up to the window and the application. Touches that no view handles, and
// text typed while a responder is first, travel along it.
//
// Main thread only.
#include <string>

#include "platform/ui/UITouch.h"

namespace lv {

class UIResponder {
public:
    virtual ~UIResponder() = default;

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The application's first responder, if any.
    static UIResponder* currentFirstResponder();

    // Default: passed on to the next responder.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    // Text input (the first responder receives it).
    virtual bool hasText() const { return false; }
    virtual void insertText(const std::string&) {}
    virtual void deleteBackward() {}

protected:
    // Called when the responder is destroyed or leaves its window.
    void giveUpFirstResponder();
};

} // namespace lv
