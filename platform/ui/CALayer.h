#pragma once
// The drawing properties of a view that the platform keeps on its layer
// (corner radius, border, shadow, z position, clipping) and the layer's
// animations by key. The view's frame, alpha and transform stay on the view;
// the layer answers what an animation shows for a key path at the clock's time.
//
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CAAnimation.h"

namespace lv {

class UIView;

class CALayer {
public:
    explicit CALayer(UIView* view) : view_(view) {}
    ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    UIColor borderColor = UIColor::blackColor();
    UIColor shadowColor = UIColor::blackColor();
    double shadowOpacity = 0;
    CGSize shadowOffset{0, -3};
    double shadowRadius = 3;
    double zPosition = 0;
    // Layer contents drawn over the background, filling the bounds.
    UIImage contents;

    UIView* view() const { return view_; }

    // An empty key gets one made up. An animation under a key already used
    // replaces it (the old one stops, unfinished).
    void addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    // In the order they were added.
    std::vector<std::string> animationKeys() const;

    // The value the property animations of `keyPath` show now, from `model`.
    CAValue presentationValue(const std::string& keyPath, const CAValue& model) const;
    bool isAnimating(const std::string& keyPath) const;
    // Whether an animation is in its active time now (one kept after its end
    // shows a still value and does not count).
    bool isRunningAnimation() const;

    // A transition in effect now: what was shown before it, and how far it is.
    struct ActiveTransition {
        const CATransition* transition = nullptr;
        const UIImage* before = nullptr;
        double progress = 1;
    };
    std::vector<ActiveTransition> activeTransitions() const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<CAAnimation> animation;
        UIImage snapshot;  // transitions: the view before the change
    };
    void finished(const std::string& key, const CAAnimation* animation);

    UIView* view_;
    std::vector<Entry> entries_;
    unsigned long nextKey_ = 1;
};

} // namespace lv
