#pragma once
// What the control point's delegate (the remote-control panel) hears of the
// selected renderer. Every method is optional: a delegate answers YES in
// respondsToSelector for the ones it implements, and only those are called.
// Calls arrive on the main run loop, never on a kit thread.
#include <cstdint>

#include "platform/foundation/Value.h"

class PLT_MediaCtrlPointDelegate {
public:
    enum Selector {
        kOnTransportStateChanged,
        kOnCurrentTransportActionsChanged,
        kOnRendererVolumeChanged,
        kOnRendererPositionChanged,
        kOnRendererGetMediaInfo,
        kOnSetAVTransportURIResult,
        kOnPlayResult,
    };

    virtual ~PLT_MediaCtrlPointDelegate() = default;
    virtual bool respondsToSelector(Selector /*selector*/) const { return false; }

    // TransportStateCode.
    virtual void OnTransportStateChanged(unsigned /*state*/) {}
    // TransportActionMask.
    virtual void OnCurrentTransportActionsChanged(std::uint64_t /*actions*/) {}
    virtual void OnRendererVolumeChanged(std::int64_t /*volume*/) {}
    // TransportPosition: [relative time ms, duration ms].
    virtual void OnRendererPositionChanged(const lv::Array& /*position*/) {}
    // TransportMediaInfo.
    virtual void OnRendererGetMediaInfo(const lv::Dictionary& /*info*/) {}
    // Kit result codes: 0 success, negative failure.
    virtual void OnSetAVTransportURIResult(int /*result*/) {}
    virtual void OnPlayResult(int /*result*/) {}
};
