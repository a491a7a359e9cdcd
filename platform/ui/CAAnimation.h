#pragma once
// Layer animations read on the run loop's clock: basic (from / to / by),
// key-frame (values at key times), spring timing, and transitions (fade,
// push, move-in, reveal, flip). A layer holds them by key; what a view draws
// is each animated property's value at the clock's time.
//
// Values are vectors of numbers: one for scalars ("opacity",
// "transform.rotation.z"), two for points, four for rectangles and colours.
//
// Main thread only.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lv {

using CAValue = std::vector<double>;

// Seconds on the main run loop's clock.
double CACurrentMediaTime();

class CAMediaTimingFunction {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
    CAMediaTimingFunction(Name name = Name::Default);
    // A cubic Bezier from (0,0) to (1,1) with control points (x1,y1), (x2,y2).
    CAMediaTimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    static CAMediaTimingFunction functionWithName(Name name) { return {name}; }
    // Progress (0...1) of the value at time fraction t (0...1).
    double evaluate(double t) const;

private:
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

constexpr float HUGE_VALF_REPEAT = std::numeric_limits<float>::infinity();

enum class CAFillMode { Removed, Forwards, Backwards, Both };

class CAAnimation {
public:
    virtual ~CAAnimation() = default;

    double duration = 0.25;
    double beginTime = 0;    // seconds after being added (a delay)
    float repeatCount = 0;   // 0: once; infinity: without end
    bool autoreverses = false;
    bool removedOnCompletion = true;
    CAFillMode fillMode = CAFillMode::Removed;
    CAMediaTimingFunction timingFunction{CAMediaTimingFunction::Name::Linear};
    // Spring timing replaces the timing function when damping > 0.
    double springDamping = 0;
    double springVelocity = 0;
    // animationDidStop:finished: (true when it ran to its end).
    std::function<void(bool finished)> didStop;

    // The part of the animation shown at `local` seconds after its start:
    // progress 0...1 within the cycle and the number of whole cycles done.
    // False before the start (with no backwards fill) or after the end.
    bool progressAt(double local, double& progress, int& iteration, bool& done) const;
    // Total active time; infinity for endless animations.
    double activeDuration() const;

    // Set by the layer.
    double addedAt = 0;
};

class CAPropertyAnimation : public CAAnimation {
public:
    std::string keyPath;
    bool cumulative = false;
    bool additive = false;
    // The value at `local` seconds given the model value; false when not in effect.
    virtual bool valueAt(double local, const CAValue& model, CAValue& out) const = 0;
};

class CABasicAnimation final : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string path);
    CAValue fromValue, toValue, byValue;  // empty: not given
    bool valueAt(double local, const CAValue& model, CAValue& out) const override;
};

class CAKeyframeAnimation final : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string path);
    std::vector<CAValue> values;
    std::vector<double> keyTimes;  // empty: evenly spaced
    bool discrete = false;         // calculationMode discrete
    bool valueAt(double local, const CAValue& model, CAValue& out) const override;
};

// Types "fade", "push", "moveIn", "reveal", "oglFlip"; other names draw as a fade.
class CATransition final : public CAAnimation {
public:
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::string type = "fade";
    std::string subtype;  // "fromLeft", "fromRight", "fromTop", "fromBottom"
};

CAValue lerp(const CAValue& a, const CAValue& b, double t);

} // namespace lv
