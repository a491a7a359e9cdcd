#pragma once
// What the remote-control panel tells the screen it is attached to. Every
// method is optional: a delegate answers true in respondsToSelector for the
// ones it implements, and only those are called, always on the main thread.
// The panel holds its delegate weakly.
#include <cstdint>

#include "platform/foundation/WeakReference.h"

namespace lv {
class UIView;
}

class LVControlViewDelegate : public lv::WeakReferent {
public:
    enum Selector {
        kOnBtnPlay,
        kOnBtnStop,
        kOnBtnPrev,
        kOnBtnNext,
        kOnBtnToggle,
        kOnMediaItemChanged,
        kOnMediaSeek,
        kOnTransportStateChanged,
        kOnEndOfPlay,
        kOnPlayStateChanged,
    };

    virtual ~LVControlViewDelegate() = default;
    virtual bool respondsToSelector(Selector /*selector*/) const { return false; }

    // After the play/pause action was carried out (sender null when not a button).
    virtual void onBtnPlay(lv::UIView* /*sender*/) {}
    // At the end of every stop.
    virtual void onBtnStop(lv::UIView* /*sender*/) {}
    // The previous / next action; the panel does nothing else.
    virtual void onBtnPrev(lv::UIView* /*sender*/) {}
    virtual void onBtnNext(lv::UIView* /*sender*/) {}
    // The panel's hide button was tapped.
    virtual void onBtnToggle(lv::UIView* /*sender*/) {}
    // The system music player moved to another song of its queue.
    virtual void onMediaItemChanged(std::int64_t /*index*/) {}
    // A seek of a renderer item, in seconds, after the panel acted.
    virtual void onMediaSeek(double /*seconds*/) {}
    // After every transport-state report of the selected renderer.
    virtual void onTransportStateChanged(std::int32_t /*state*/) {}
    // The current item ended: the screen plays the next one.
    virtual void onEndOfPlay() {}
    // At the end of every state handling.
    virtual void onPlayStateChanged() {}
};
