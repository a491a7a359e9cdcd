#pragma once
// Gesture recognizers: state machines fed with the touches of their view
// (and its subviews) before the views get them. The window's event
// dispatcher decides between recognizers that want the same touches: one
// that recognizes makes the others fail unless a delegate lets both go on.
//
// Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/UITouch.h"

namespace lv {

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer*, UITouch*) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer*) {
        return false;
    }
};

class UIGestureRecognizer {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;
    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer();
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    virtual std::string className() const { return "UIGestureRecognizer"; }

    // target-action: `target` only identifies the pair for removal.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView = true;
    UIGestureRecognizerDelegate* delegate = nullptr;
    // This recognizer waits until `other` failed, and fails when it recognizes.
    void requireGestureRecognizerToFail(UIGestureRecognizer* other) { mustFail_.push_back(other); }
    const std::vector<UIGestureRecognizer*>& failureRequirements() const { return mustFail_; }

    // The centroid of the touches, in `view`'s coordinates.
    CGPoint locationInView(const UIView* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    // Fed by the dispatcher.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    // Back to Possible, forgetting its touches.
    virtual void reset();
    // Between the touches of one gesture (the gap between the taps of a
    // double tap): the dispatcher keeps it as it is when the touches end.
    virtual bool awaitsAnotherTouch() const { return false; }

    // For the dispatcher and subclasses.
    void setState(UIGestureRecognizerState state);
    void forceState(UIGestureRecognizerState state) { state_ = state; }
    void setView(UIView* view) { view_ = view; }
    const std::vector<UITouch*>& trackedTouches() const { return touches_; }
    bool isFinished() const {
        return state_ == UIGestureRecognizerState::Ended || state_ == UIGestureRecognizerState::Cancelled ||
               state_ == UIGestureRecognizerState::Failed;
    }
    bool isActive() const {
        return state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed;
    }
    void sendActions();
    void forgetTouch(UITouch* t);

protected:
    void trackTouches(const UITouchSet& touches);
    void rememberLocation();
    CGPoint lastLocation(const UIView* v) const;
    void untrackTouches(const UITouchSet& touches);
    double now() const;

private:
    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> targets_;
    std::vector<UITouch*> touches_;
    std::vector<UIGestureRecognizer*> mustFail_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    CGPoint lastWindowLocation_;
};

} // namespace lv
