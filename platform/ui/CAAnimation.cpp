/*
 * Turns the time since an animation's start into the value to show. progressAt reduces that time
 * to a cycle number and an eased fraction, and the valueAt methods use the fraction to interpolate
 * between end points or key values. Accumulated cycles are added next, and the model value last
 * when the animation is additive. Nothing is stored between calls, so a value depends only on the
 * animation's settings, the time and the model passed in.
 */
#include "platform/ui/CAAnimation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace lv {

double CACurrentMediaTime() {
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

CAMediaTimingFunction::CAMediaTimingFunction(Name name) {
    switch (name) {
    case Name::Linear: *this = CAMediaTimingFunction(0, 0, 1, 1); break;
    case Name::EaseIn: *this = CAMediaTimingFunction(0.42, 0, 1, 1); break;
    case Name::EaseOut: *this = CAMediaTimingFunction(0, 0, 0.58, 1); break;
    case Name::EaseInEaseOut: *this = CAMediaTimingFunction(0.42, 0, 0.58, 1); break;
    case Name::Default: *this = CAMediaTimingFunction(0.25, 0.1, 0.25, 1); break;
    }
}

double CAMediaTimingFunction::evaluate(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    // Both control points lie on the diagonal, so x(s) equals y(s) and there is no curve to solve.
    if (x1_ == y1_ && x2_ == y2_) return t;
    auto bez = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Find s with x(s) = t by bisection (x is monotonic for 0 <= x1, x2 <= 1).
    double lo = 0, hi = 1, s = t;
    // Forty halvings narrow s to about 1e-12, far finer than a drawn frame needs.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1_, x2_, s) < t) lo = s;
        else hi = s;
    }
    return bez(y1_, y2_, s);
}

double CAAnimation::activeDuration() const {
    double cycle = duration * (autoreverses ? 2 : 1);
    // Must come before the multiplication: a zero duration times infinity would be NaN.
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    // A count of 0 or less means one run. For example, 0.25 s with autoreverses and a count of 3
    // gives 0.5 * 3 = 1.5 s.
    return cycle * (repeatCount > 0 ? repeatCount : 1);
}

bool CAAnimation::progressAt(double local, double& progress, int& iteration, bool& done) const {
    done = false;
    if (local < 0) {
        if (fillMode != CAFillMode::Backwards && fillMode != CAFillMode::Both) return false;
        progress = 0;
        iteration = 0;
        return true;
    }
    double total = activeDuration();
    double d = duration > 0 ? duration : 1e-9;
    double cycle = d * (autoreverses ? 2 : 1);
    double t = local;
    if (t >= total) {
        done = true;
        // Past the end the value is held if removedOnCompletion is off or the fill covers the end.
        // done is set even when this returns false.
        if (removedOnCompletion && fillMode != CAFillMode::Forwards && fillMode != CAFillMode::Both) return false;
        t = total;
    }
    iteration = int(std::floor(t / cycle));
    double inCycle = t - iteration * cycle;
    // With d = 1 and two repeats, t = 2 gives iteration 2 and inCycle 0, which would jump back to
    // the start value. Stepping back to iteration 1 with a full cycle shows the end value instead.
    // The tolerance absorbs rounding in the subtraction.
    if (done && inCycle <= 1e-12 && iteration > 0) {
        // The very end: the last cycle's end value.
        iteration -= 1;
        inCycle = cycle;
    }
    double f = std::min(inCycle, d) / d;
    // The second half of an autoreversed cycle runs backwards: with d = 1, inCycle 1.5 gives 0.5
    // and inCycle 2 gives 0.
    if (autoreverses && inCycle > d) f = 1 - (inCycle - d) / d;
    if (springDamping > 0) {
        // A damped spring settling within the duration.
        double zeta = std::clamp(springDamping, 0.05, 1.0);
        // Scaling omega by 1 / zeta keeps the decay rate near 6.7 for most damping values, so the
        // envelope has shrunk to about 0.001 by the end of the duration whether the spring is
        // loose or stiff.
        double omega = 10.0 / std::max(0.1, zeta * 1.5);
        double x = f;
        double envelope = std::exp(-zeta * omega * x);
        // Below 1 the spring overshoots and oscillates. At 1 wd would be zero and divide by zero,
        // so the critically damped form is used.
        if (zeta < 1) {
            double wd = omega * std::sqrt(1 - zeta * zeta);
            progress = 1 - envelope * (std::cos(wd * x) + zeta * omega / wd * std::sin(wd * x));
        } else {
            progress = 1 - envelope * (1 + omega * x);
        }
        // The envelope never quite reaches zero, so the end is set exactly.
        if (f >= 1) progress = 1;
    } else {
        progress = timingFunction.evaluate(f);
    }
    return true;
}

CAValue lerp(const CAValue& a, const CAValue& b, double t) {
    CAValue out(std::max(a.size(), b.size()), 0);
    // Missing components count as 0 when the sizes differ. t is not clamped, which lets a spring's
    // progress above 1 overshoot the target.
    for (std::size_t i = 0; i < out.size(); ++i) {
        double x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        out[i] = x + (y - x) * t;
    }
    return out;
}

namespace {

CAValue add(const CAValue& a, const CAValue& b, double times = 1) {
    CAValue out(std::max(a.size(), b.size()), 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (i < a.size() ? a[i] : 0) + times * (i < b.size() ? b[i] : 0);
    return out;
}

CAValue sub(const CAValue& a, const CAValue& b) { return add(a, b, -1); }

} // namespace

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string path) {
    auto a = std::make_shared<CABasicAnimation>();
    a->keyPath = std::move(path);
    return a;
}

bool CABasicAnimation::valueAt(double local, const CAValue& model, CAValue& out) const {
    double p;
    int iteration;
    bool done;
    if (!progressAt(local, p, iteration, done)) return false;
    // An end that is not given is derived from the others, and the model fills what remains. With
    // to = 10 and by = 4 it runs from 6 to 10; with only by = 3 and a model of 5 it runs from 5 to
    // 8.
    CAValue from = !fromValue.empty() ? fromValue : (!toValue.empty() && !byValue.empty() ? sub(toValue, byValue) : model);
    CAValue to = !toValue.empty() ? toValue : (!byValue.empty() ? add(from, byValue) : model);
    out = lerp(from, to, p);
    // Each finished cycle adds its whole change: from 0 to 10, halfway through iteration 2, shows
    // 5 + 2 * 10 = 25.
    if (cumulative && iteration > 0) out = add(out, sub(to, from), iteration);
    if (additive) out = add(model, out);
    return true;
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string path) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->keyPath = std::move(path);
    return a;
}

bool CAKeyframeAnimation::valueAt(double local, const CAValue& model, CAValue& out) const {
    if (values.empty()) return false;
    double p;
    int iteration;
    bool done;
    if (!progressAt(local, p, iteration, done)) return false;
    const std::size_t n = values.size();
    auto timeOf = [&](std::size_t i) {
        // Key times count only when there is one for each value; otherwise the keys are spread
        // evenly, so five values fall at 0, 0.25, 0.5, 0.75 and 1.
        if (keyTimes.size() == n) return keyTimes[i];
        return n == 1 ? 0.0 : double(i) / double(n - 1);
    };
    // Finds the last key reached by p. When two keys share a time the later one wins, which gives
    // a sudden jump.
    std::size_t i = 0;
    while (i + 1 < n && p >= timeOf(i + 1)) ++i;
    // At or past the last key there is nothing to interpolate towards, so its value is held.
    if (i + 1 >= n || discrete) {
        out = values[i];
    } else {
        double t0 = timeOf(i), t1 = timeOf(i + 1);
        out = lerp(values[i], values[i + 1], t1 > t0 ? (p - t0) / (t1 - t0) : 1);
    }
    if (cumulative && iteration > 0) out = add(out, sub(values.back(), values.front()), iteration);
    if (additive) out = add(model, out);
    return true;
}

} // namespace lv
