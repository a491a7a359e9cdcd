#pragma once
// A window's touch delivery: hit testing at a touch's start, the touches fed
// to the gesture recognizers of the hit view and its ancestors, then to the
// hit view's responder chain (unless a recognizer that recognized cancels
// them), and the choice between recognizers that want the same touches.
//
// Main thread only.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UITouch.h"

namespace lv {

class UIWindow;

class UIEventDispatcher {
public:
    explicit UIEventDispatcher(UIWindow* window);
    ~UIEventDispatcher();
    UIEventDispatcher(const UIEventDispatcher&) = delete;
    UIEventDispatcher& operator=(const UIEventDispatcher&) = delete;

    void dispatch(UIEvent* event);
    // Text and keys for the first responder.
    static void insertText(const std::string& text);
    static void deleteBackward();

    // From recognizers.
    void recognizerWantsToStart(UIGestureRecognizer* r, UIGestureRecognizerState target);
    void recognizerFailed(UIGestureRecognizer* r);
    static void forgetRecognizer(UIGestureRecognizer* r);

private:
    void start(UIGestureRecognizer* r, UIGestureRecognizerState target);
    void cancelTouchesForViews(UIGestureRecognizer* r);
    void endSequence();
    bool touchesDown() const;

    UIWindow* window_;
    std::vector<UIGestureRecognizer*> active_;
    std::vector<std::pair<UIGestureRecognizer*, UIGestureRecognizerState>> pending_;
    std::set<UITouch*> cancelled_;
    UIEvent last_;
    int dispatching_ = 0;
};

} // namespace lv
