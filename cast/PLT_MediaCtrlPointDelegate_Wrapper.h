#pragma once
// The control point's reporting object: turns the media controller's
// reports into notifications, transport codes and records, keeps the cached
// state of the selected renderer (and of every renderer in its device
// record), and calls the control point's delegate on the main run loop.
//
// Threads: every report runs on the thread the kit delivered it on (the kit
// control point's listener loop); it never waits for the main thread and holds no lock while it posts. The cached
// words are atomics, written on kit threads and read anywhere; the device
// records' three fields are accessed atomically too. Delegate calls are
// posted to the delegate loop and made there only while the delegate lives.
#include <atomic>
#include <cstdint>

#include "cast/PLT_MediaCtrlPointDelegate.h"
#include "cast/PLT_MediaCtrlPointDelegateObjc.h"
#include "cast/TransportReport.h"
#include "platform/foundation/RunLoop.h"

class PLT_MediaCtrlPoint;

class PLT_MediaCtrlPointDelegate_Wrapper : public PLT_MediaCtrlPointDelegateObjc {
public:
    // `owner` outlives the wrapper (it owns it); its delegate is read at every report.
    explicit PLT_MediaCtrlPointDelegate_Wrapper(PLT_MediaCtrlPoint& owner, lv::RunLoop& delegate_loop);
    ~PLT_MediaCtrlPointDelegate_Wrapper() override;

    void OnMSAdded(PLT_DeviceDataReference& device) override;
    void OnMSRemoved(PLT_DeviceDataReference& device) override;
    void OnMRAdded(PLT_DeviceDataReference& device) override;
    void OnMRRemoved(PLT_DeviceDataReference& device) override;
    void OnSetAVTransportURIResult(NPT_Result result) override;
    void OnPlayResult(NPT_Result result) override;
    void OnMRStateVariablesChanged(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars,
                                   bool is_current) override;
    void OnGetCurrentTransportActionsResult(PLT_DeviceDataReference& device, PLT_StringList* actions,
                                            bool is_current) override;
    void OnGetTransportInfoResult(PLT_DeviceDataReference& device, PLT_TransportInfo* info,
                                  bool is_current) override;
    void OnGetMediaInfoResult(PLT_DeviceDataReference& device, PLT_MediaInfo* info) override;
    void OnGetPositionInfoResult(PLT_DeviceDataReference& device, PLT_PositionInfo* info) override;
    void OnGetVolumeResult(PLT_DeviceDataReference& device, const char* channel, NPT_UInt32 volume) override;

    // The cached state of the selected renderer.
    lv::TransportStateCode lastTransportState() const { return m_LastTransportState.load(); }
    lv::TransportActionMask currentTransportActions() const { return m_CurrentTransportActions.load(); }
    std::int32_t currentVolume() const { return m_CurrentVolume.load(); }
    // Replaces the cache with what `device` last reported (a new selection).
    void LoadFromDevice(PLT_DeviceData& device);

    // The three fields of a device record, read and written atomically.
    static std::int32_t DeviceState(PLT_DeviceData& device);
    static std::int32_t DeviceActions(PLT_DeviceData& device);
    static std::int32_t DeviceVolume(PLT_DeviceData& device);

private:
    template <class F>
    void CallDelegate(PLT_MediaCtrlPointDelegate::Selector selector, F call);
    bool DelegateResponds(PLT_MediaCtrlPointDelegate::Selector selector) const;
    void PostDeviceName(const char* name, PLT_DeviceDataReference& device);
    void ReportState(lv::TransportStateCode code, const NPT_String& text);

    PLT_MediaCtrlPoint& owner_;
    lv::RunLoop& loop_;
    std::atomic<lv::TransportStateCode> m_LastTransportState{0};
    std::atomic<lv::TransportActionMask> m_CurrentTransportActions{0};
    std::atomic<std::int32_t> m_CurrentVolume{0};
};
