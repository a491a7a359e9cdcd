/*
 * Runs each touch phase in two stages: the recognizers in active_ see the touches first, then the
 * hit views get the touches no recognizer has cancelled. A recognizer that wants to begin calls
 * back into recognizerWantsToStart(), which refuses it, parks it in pending_ or hands it to
 * start() to settle with its rivals. Parked ones are released by recognizerFailed() or by
 * endSequence(), which runs once no touch is down. The lists hold raw pointers, so a dying
 * recognizer has to leave through forgetRecognizer().
 */
#include "platform/ui/UIEventDispatcher.h"

#include <algorithm>

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace lv {

namespace {
// Allocated once and not deleted, so a recognizer or dispatcher destroyed during static
// destruction still finds the set intact.
std::set<UIEventDispatcher*>& dispatchers() {
    static auto* d = new std::set<UIEventDispatcher*>;
    return *d;
}
bool contains(const std::vector<UIGestureRecognizer*>& v, const UIGestureRecognizer* r) {
    return std::find(v.begin(), v.end(), r) != v.end();
}
} // namespace

UIEventDispatcher::UIEventDispatcher(UIWindow* window) : window_(window) { dispatchers().insert(this); }

UIEventDispatcher::~UIEventDispatcher() { dispatchers().erase(this); }

// Called from the recognizer's destructor. It goes through all dispatchers, and also the touch
// lists kept in last_, which contains() searches again when a recognizer starts later on a timer.
void UIEventDispatcher::forgetRecognizer(UIGestureRecognizer* r) {
    for (UIEventDispatcher* d : dispatchers()) {
        d->active_.erase(std::remove(d->active_.begin(), d->active_.end(), r), d->active_.end());
        d->pending_.erase(std::remove_if(d->pending_.begin(), d->pending_.end(),
                                         [&](const auto& p) { return p.first == r; }),
                          d->pending_.end());
        for (auto& t : d->last_.touches) {
            auto& list = t->gestureRecognizers;
            list.erase(std::remove(list.begin(), list.end(), r), list.end());
        }
    }
}

void UIEventDispatcher::dispatch(UIEvent* event) {
    if (!event) return;
    ++dispatching_;
    // The copy shares its touches with the sender, so timers that fire between events can still
    // read their phases, views and recognizer lists.
    last_ = *event;
    // New touches: what they hit, and which recognizers see them.
    for (auto& t : event->touches) {
        // A touch that already has a view keeps it, wherever the finger moves afterwards.
        if (t->phase != UITouchPhase::Began || t->view) continue;
        t->window = window_;
        UIView* hit = window_->hitTest(t->windowLocation, event);
        t->view = hit;
        t->gestureRecognizers.clear();
        // Walking up from the hit view puts the recognizers of deeper views ahead of their
        // ancestors' in active_, unless they were there already, and that is the order of
        // delivery.
        for (UIView* v = hit; v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                // A recognizer skipped here is missing from the touch's list, so it gets no later
                // phase of that touch either.
                if (!r->isEnabled()) continue;
                if (r->delegate && !r->delegate->gestureRecognizerShouldReceiveTouch(r.get(), t.get())) continue;
                t->gestureRecognizers.push_back(r.get());
                if (!contains(active_, r.get())) active_.push_back(r.get());
            }
        }
    }
    static const UITouchPhase phases[] = {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended,
                                          UITouchPhase::Cancelled};
    for (UITouchPhase phase : phases) {
        // Handlers can change active_, for instance by destroying a recognizer, so the loop runs
        // over a copy and checks that each entry is still listed.
        for (UIGestureRecognizer* r : std::vector<UIGestureRecognizer*>(active_)) {
            if (!contains(active_, r)) continue;  // went away meanwhile
            UITouchSet set;
            for (auto& t : event->touches)
                if (t->phase == phase && contains(t->gestureRecognizers, r)) set.insert(t.get());
            if (set.empty()) continue;
            // A finished recognizer still gets ends and cancels, so that it can drop the touches
            // it tracks.
            if (r->isFinished() && phase != UITouchPhase::Ended && phase != UITouchPhase::Cancelled) continue;
            switch (phase) {
            case UITouchPhase::Began: r->touchesBegan(set, event); break;
            case UITouchPhase::Moved: r->touchesMoved(set, event); break;
            case UITouchPhase::Ended: r->touchesEnded(set, event); break;
            default: r->touchesCancelled(set, event); break;
            }
        }
        // Then the views, by hit view.
        std::map<UIView*, UITouchSet> byView;
        // Built after the recognizers ran, so a touch cancelled in this phase is left out. When a
        // tap recognizes on Ended, the view gets touchesCancelled() and no touchesEnded().
        for (auto& t : event->touches)
            if (t->phase == phase && t->view && !cancelled_.count(t.get())) byView[t->view].insert(t.get());
        for (auto& [view, set] : byView) {
            switch (phase) {
            case UITouchPhase::Began: view->touchesBegan(set, event); break;
            case UITouchPhase::Moved: view->touchesMoved(set, event); break;
            case UITouchPhase::Ended: view->touchesEnded(set, event); break;
            default: view->touchesCancelled(set, event); break;
            }
        }
    }
    // Lowered before endSequence(), because a recognizer started there must not cancel touches
    // whose end the views have already seen.
    --dispatching_;
    if (!touchesDown()) endSequence();
}

void UIEventDispatcher::endSequence() {
    // A recognizer between two touches of its gesture (the first tap of a
    // double tap) keeps its state; so do those waiting for it to fail.
    auto between = [](UIGestureRecognizer* r) {
        return r->state() == UIGestureRecognizerState::Possible && r->trackedTouches().empty() && r->awaitsAnotherTouch();
    };
    auto pending = [this](UIGestureRecognizer* r) {
        return std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == r; });
    };
    // Finished recognizers go back to Possible. A parked one is reset too, but its pending_ entry
    // keeps the state it asked for.
    for (UIGestureRecognizer* r : std::vector<UIGestureRecognizer*>(active_)) {
        if (r->state() == UIGestureRecognizerState::Possible && !r->trackedTouches().empty()) continue;
        if (r->isActive() || between(r)) continue;
        r->reset();
    }
    active_.erase(std::remove_if(active_.begin(), active_.end(),
                                 [&](UIGestureRecognizer* r) {
                                     return r->state() == UIGestureRecognizerState::Possible &&
                                            r->trackedTouches().empty() && !between(r) && !pending(r);
                                 }),
                  active_.end());
    // Those still waiting for another to fail: that one did not recognize,
    // unless it still waits for its next touch.
    auto waiting = pending_;
    pending_.clear();
    for (auto& [r, s] : waiting) {
        const auto& needs = r->failureRequirements();
        if (std::any_of(needs.begin(), needs.end(), [&](UIGestureRecognizer* f) { return contains(active_, f) && between(f); }))
            pending_.push_back({r, s});
        else
            start(r, s);
    }
    // Those just started with Ended, and the rivals they made fail, need a reset before the next
    // sequence.
    for (UIGestureRecognizer* r : std::vector<UIGestureRecognizer*>(active_))
        if (r->isFinished()) r->reset();
    active_.erase(std::remove_if(active_.begin(), active_.end(),
                                 [&](UIGestureRecognizer* r) {
                                     return r->state() == UIGestureRecognizerState::Possible && !between(r) && !pending(r);
                                 }),
                  active_.end());
    // Entries are plain addresses, so a later touch allocated at the same address would otherwise
    // count as cancelled.
    cancelled_.clear();
}

// Reached from setState() while the recognizer is still Possible. Its own delegate is asked first,
// then the hit views other than its own view; the first refusal settles it.
void UIEventDispatcher::recognizerWantsToStart(UIGestureRecognizer* r, UIGestureRecognizerState target) {
    bool allowed = !r->delegate || r->delegate->gestureRecognizerShouldBegin(r);
    for (auto& t : last_.touches)
        if (allowed && t->view && t->view != r->view() && contains(t->gestureRecognizers, r))
            allowed = t->view->gestureRecognizerShouldBegin(r);
    if (!allowed) {
        // forceState() tells nobody, so recognizerFailed() has to be called here to release those
        // waiting for this one.
        r->forceState(UIGestureRecognizerState::Failed);
        recognizerFailed(r);
        return;
    }
    for (UIGestureRecognizer* f : r->failureRequirements()) {
        // A requirement outside active_ does not block. The recognizer stays Possible while
        // parked, and a repeated request keeps the first target state.
        if (contains(active_, f) && f->state() != UIGestureRecognizerState::Failed) {
            if (std::none_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == r; }))
                pending_.push_back({r, target});
            return;
        }
    }
    start(r, target);
}

void UIEventDispatcher::start(UIGestureRecognizer* r, UIGestureRecognizerState target) {
    if (!contains(active_, r) && !r->view()) return;
    // setState() would send a Possible recognizer back to recognizerWantsToStart(), so the state
    // is written directly.
    r->forceState(target);
    for (UIGestureRecognizer* o : std::vector<UIGestureRecognizer*>(active_)) {
        if (o == r || o->isFinished()) continue;
        bool together = (r->delegate && r->delegate->gestureRecognizerShouldRecognizeSimultaneously(r, o)) ||
                        (o->delegate && o->delegate->gestureRecognizerShouldRecognizeSimultaneously(o, r));
        // A recognizer that requires this one to fail has lost now, even if a delegate allows
        // both.
        if (contains(o->failureRequirements(), r)) together = false;
        if (together) continue;
        // An active rival has already told its targets that it began, so they hear of the cancel.
        // A Possible one fails silently and loses its pending_ entry, so that it cannot be started
        // later.
        if (o->isActive()) {
            o->forceState(UIGestureRecognizerState::Cancelled);
            o->sendActions();
        } else {
            o->forceState(UIGestureRecognizerState::Failed);
            pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == o; }),
                           pending_.end());
        }
    }
    r->sendActions();
    if (r->cancelsTouchesInView) cancelTouchesForViews(r);
}

void UIEventDispatcher::recognizerFailed(UIGestureRecognizer* f) {
    auto waiting = pending_;
    for (auto& entry : waiting) {
        auto& r = entry.first;
        auto& s = entry.second;
        bool ready = true;
        // The failed recognizer counts as failed whatever its state says; the others in active_
        // must have reached Failed.
        for (UIGestureRecognizer* need : r->failureRequirements())
            if (need != f && contains(active_, need) && need->state() != UIGestureRecognizerState::Failed) ready = false;
        if (!ready) continue;
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == r; }),
                       pending_.end());
        // An earlier start in this loop may have made this one fail, in which case it is dropped.
        if (r->state() == UIGestureRecognizerState::Possible) start(r, s);
    }
    // Failed on a timer after the touches ended (no second tap came): the
    // sequence ends now, resetting those that recognized meanwhile.
    if (dispatching_ == 0 && !touchesDown()) endSequence();
}

bool UIEventDispatcher::touchesDown() const {
    return std::any_of(last_.touches.begin(), last_.touches.end(), [](const auto& t) {
        return t->phase != UITouchPhase::Ended && t->phase != UITouchPhase::Cancelled;
    });
}

// Each touch enters cancelled_ once, so when two recognizers start together the view gets a single
// cancel for it. Touches on the same view go out in one call.
void UIEventDispatcher::cancelTouchesForViews(UIGestureRecognizer* r) {
    std::map<UIView*, UITouchSet> byView;
    for (auto& t : last_.touches) {
        if (!contains(t->gestureRecognizers, r) || cancelled_.count(t.get()) || !t->view) continue;
        // Recognized on a timer after the touch ended: its view has seen the end.
        if (dispatching_ == 0 && (t->phase == UITouchPhase::Ended || t->phase == UITouchPhase::Cancelled)) continue;
        cancelled_.insert(t.get());
        byView[t->view].insert(t.get());
    }
    for (auto& [view, set] : byView) {
        view->touchesCancelled(set, &last_);
    }
}

void UIEventDispatcher::insertText(const std::string& text) {
    if (UIResponder* r = UIResponder::currentFirstResponder()) r->insertText(text);
}

void UIEventDispatcher::deleteBackward() {
    if (UIResponder* r = UIResponder::currentFirstResponder()) r->deleteBackward();
}

} // namespace lv
