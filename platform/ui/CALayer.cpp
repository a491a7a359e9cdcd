/*
 * Keeps a view's animations in the order they were added and works out what they show at the
 * clock's current time. Adding one stamps its start and, if it ends, schedules a run loop timer
 * that leads to finished(); removal by key ends it early. Both paths ask the view to redraw and
 * then report through didStop. The queries only read the entries, so drawing does not advance or
 * expire an animation.
 */
#include "platform/ui/CALayer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewRenderer.h"

namespace lv {

// Pending end timers hold a bare pointer to this layer, so they must go with it.
CALayer::~CALayer() { RunLoop::main().cancelTarget(this); }

void CALayer::addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& keyIn) {
    if (!animation) return;
    std::string key = keyIn.empty() ? "anim." + std::to_string(nextKey_++) : keyIn;
    // The old animation's didStop(false) runs here, before the new one is stored.
    removeAnimationForKey(key);
    animation->addedAt = CACurrentMediaTime();
    Entry e{key, animation, {}};
    // The snapshot is taken now, so a transition has to be added before the view's content
    // changes.
    if (dynamic_cast<CATransition*>(animation.get()) && view_) e.snapshot = UIViewRenderer::snapshotContent(*view_);
    entries_.push_back(std::move(e));
    if (view_) view_->setNeedsDisplay();
    double end = animation->beginTime + animation->activeDuration();
    if (std::isfinite(end)) {
        const CAAnimation* raw = animation.get();
        // The timer is not cancelled when the animation is removed early. finished() looks for
        // both the key and this pointer, so a timer left by a replaced animation does not end its
        // successor.
        RunLoop::main().schedule(seconds(std::max(0.0, end)), [this, key, raw] { finished(key, raw); }, this);
    }
}

void CALayer::finished(const std::string& key, const CAAnimation* animation) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key && e.animation.get() == animation; });
    if (it == entries_.end()) return;
    // Keeps the animation alive after the erase, since didStop is still to be called. Calling it
    // last lets the handler add or remove animations without upsetting the iterator.
    auto held = it->animation;
    // A kept animation stays in entries_ after didStop(true), until it is removed or replaced by
    // key.
    if (held->removedOnCompletion) entries_.erase(it);
    // The end shows the model value (or the one kept).
    if (view_) view_->setNeedsDisplay();
    if (held->didStop) held->didStop(true);
}

void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return;
    auto held = it->animation;
    entries_.erase(it);
    if (view_) view_->setNeedsDisplay();
    if (held->didStop) held->didStop(false);
}

void CALayer::removeAllAnimations() {
    // Works from a copy of the keys because each removal changes entries_ and may run a handler.
    auto keys = animationKeys();
    for (const auto& k : keys) removeAnimationForKey(k);
}

bool CALayer::isRunningAnimation() const {
    double now = CACurrentMediaTime();
    for (const auto& e : entries_) {
        double end = e.animation->addedAt + e.animation->beginTime + e.animation->activeDuration();
        // Only the end is compared, so an animation still waiting out its beginTime counts too.
        if (!std::isfinite(end) || end > now) return true;
    }
    return false;
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (const auto& e : entries_)
        if (e.key == key) return e.animation;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : entries_) keys.push_back(e.key);
    return keys;
}

CAValue CALayer::presentationValue(const std::string& keyPath, const CAValue& model) const {
    CAValue value = model;
    double now = CACurrentMediaTime();
    for (const auto& e : entries_) {
        auto* p = dynamic_cast<const CAPropertyAnimation*>(e.animation.get());
        if (!p || p->keyPath != keyPath) continue;
        CAValue out;
        // Each result becomes the model for the next animation, so additive ones stack: a model of
        // 10 with offsets 5 and 2 shows 17. A later one that is not additive can override those
        // before it.
        if (p->valueAt(now - p->addedAt - p->beginTime, value, out)) value = out;
    }
    return value;
}

bool CALayer::isAnimating(const std::string& keyPath) const {
    for (const auto& e : entries_) {
        auto* p = dynamic_cast<const CAPropertyAnimation*>(e.animation.get());
        // Being stored is enough here: a delayed animation or one held after its end also counts.
        if (p && p->keyPath == keyPath) return true;
    }
    return false;
}

std::vector<CALayer::ActiveTransition> CALayer::activeTransitions() const {
    std::vector<ActiveTransition> out;
    double now = CACurrentMediaTime();
    for (const auto& e : entries_) {
        auto* t = dynamic_cast<const CATransition*>(e.animation.get());
        if (!t) continue;
        double p;
        int iteration;
        bool done;
        if (!t->progressAt(now - t->addedAt - t->beginTime, p, iteration, done) || done) continue;
        // The pointers refer into entries_, so use the result before animations are added or
        // removed.
        out.push_back({t, &e.snapshot, p});
    }
    return out;
}

} // namespace lv
