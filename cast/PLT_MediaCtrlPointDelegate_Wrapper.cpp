/*
 * Passes what the media controller reports about servers and renderers on to the application.
 * TransportReport parses a transport report into a code, mask, number or record, which may then
 * reach the cached words of the selected renderer, the fields of the device record, the delegate
 * and the notification center. Records are written for unselected renderers too, so LoadFromDevice
 * can refill the cache when the selection changes. Delegate calls go through CallDelegate, which
 * posts them to the delegate loop, while notifications are posted straight from the reporting
 * thread.
 */
#include "cast/PLT_MediaCtrlPointDelegate_Wrapper.h"

#include <memory>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/NotificationNames.h"

namespace {
constexpr const char* kTag = "CP";
using Delegate = PLT_MediaCtrlPointDelegate;

// The record's fields are plain integers, so each access builds a short-lived atomic_ref over
// them. A plain read or write of the same field while such a reference is in use would be a data
// race, so go through these three helpers or the public Device functions built on them.
std::atomic_ref<NPT_Int32> StateField(PLT_DeviceData& d) { return std::atomic_ref<NPT_Int32>(d.m_LastTransportState); }
std::atomic_ref<NPT_Int32> ActionsField(PLT_DeviceData& d) {
    return std::atomic_ref<NPT_Int32>(d.m_CurrentTransportActions);
}
std::atomic_ref<NPT_Int32> VolumeField(PLT_DeviceData& d) { return std::atomic_ref<NPT_Int32>(d.m_CurrentVolume); }

void Post(const char* name, const lv::Value& object) {
    lv::NotificationCenter::defaultCenter().postNotificationName(name, object);
}
} // namespace

PLT_MediaCtrlPointDelegate_Wrapper::PLT_MediaCtrlPointDelegate_Wrapper(PLT_MediaCtrlPoint& owner,
                                                                       lv::RunLoop& delegate_loop)
    : owner_(owner), loop_(delegate_loop) {}

PLT_MediaCtrlPointDelegate_Wrapper::~PLT_MediaCtrlPointDelegate_Wrapper() = default;

std::int32_t PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(PLT_DeviceData& d) { return StateField(d).load(); }
std::int32_t PLT_MediaCtrlPointDelegate_Wrapper::DeviceActions(PLT_DeviceData& d) { return ActionsField(d).load(); }
std::int32_t PLT_MediaCtrlPointDelegate_Wrapper::DeviceVolume(PLT_DeviceData& d) { return VolumeField(d).load(); }

// The mask passes through an unsigned 32-bit value, so that widening it fills the upper bits with
// zeros and not with copies of the sign bit.
void PLT_MediaCtrlPointDelegate_Wrapper::LoadFromDevice(PLT_DeviceData& device) {
    m_LastTransportState.store(StateField(device).load());
    // The record keeps the mask in 32 bits; the four action bits fit.
    m_CurrentTransportActions.store(static_cast<std::uint32_t>(ActionsField(device).load()));
    m_CurrentVolume.store(VolumeField(device).load());
}

// The answer holds for this moment only: the delegate can be replaced or go away before
// CallDelegate asks again. Callers use it to decide whether the cache follows a report, not to
// guard a call.
bool PLT_MediaCtrlPointDelegate_Wrapper::DelegateResponds(Delegate::Selector selector) const {
    std::shared_ptr<Delegate> delegate = owner_.getDelegate();
    return delegate && delegate->respondsToSelector(selector);
}

// Reads the delegate now; when it implements `selector`, runs `call` on the
// delegate loop, provided the delegate still exists by then.
template <class F>
void PLT_MediaCtrlPointDelegate_Wrapper::CallDelegate(Delegate::Selector selector, F call) {
    // The strong reference keeps the delegate alive while it is questioned. That happens on the
    // reporting thread, so respondsToSelector must tolerate being called from there.
    std::shared_ptr<Delegate> delegate = owner_.getDelegate();
    if (!delegate || !delegate->respondsToSelector(selector)) return;
    // Only a weak reference travels with the posted call, so a queued report does not prolong the
    // delegate's life. The strong one is given up before posting.
    std::weak_ptr<Delegate> weak = delegate;
    delegate.reset();
    loop_.post([weak, call = std::move(call)] {
        // Locking holds the delegate for the length of the call. The callable must own copies of
        // its data, because the report's arguments may no longer exist when it runs.
        if (std::shared_ptr<Delegate> d = weak.lock()) call(*d);
    });
}

void PLT_MediaCtrlPointDelegate_Wrapper::PostDeviceName(const char* name, PLT_DeviceDataReference& device) {
    // A null device or a name that is not valid UTF-8 leaves the text empty. The notification goes
    // out all the same, so observers have to accept an empty name.
    std::string friendly;
    if (!device.IsNull() && device->GetFriendlyName().IsValidUtf8()) friendly = device->GetFriendlyName().GetChars();
    Post(name, lv::Value(friendly));
}

// Arrivals and departures touch neither the cache nor the delegate, whose interface has no method
// for them; the notification carries just the friendly name.
void PLT_MediaCtrlPointDelegate_Wrapper::OnMSAdded(PLT_DeviceDataReference& device) {
    PostDeviceName(lv::NotificationName::mediaServerAdded, device);
}
void PLT_MediaCtrlPointDelegate_Wrapper::OnMSRemoved(PLT_DeviceDataReference& device) {
    PostDeviceName(lv::NotificationName::mediaServerRemoved, device);
}
void PLT_MediaCtrlPointDelegate_Wrapper::OnMRAdded(PLT_DeviceDataReference& device) {
    PostDeviceName(lv::NotificationName::mediaRendererAdded, device);
}
void PLT_MediaCtrlPointDelegate_Wrapper::OnMRRemoved(PLT_DeviceDataReference& device) {
    PostDeviceName(lv::NotificationName::mediaRendererRemoved, device);
}

// The kit's result code goes on unchanged, failures included. No notification is posted, so
// without an interested delegate the result is dropped.
void PLT_MediaCtrlPointDelegate_Wrapper::OnSetAVTransportURIResult(NPT_Result result) {
    CallDelegate(Delegate::kOnSetAVTransportURIResult, [result](Delegate& d) { d.OnSetAVTransportURIResult(result); });
}

void PLT_MediaCtrlPointDelegate_Wrapper::OnPlayResult(NPT_Result result) {
    CallDelegate(Delegate::kOnPlayResult, [result](Delegate& d) { d.OnPlayResult(result); });
}

// A new state of the selected renderer: cache, delegate, notification.
void PLT_MediaCtrlPointDelegate_Wrapper::ReportState(lv::TransportStateCode code, const NPT_String& text) {
    lv::Log::info(kTag, ">> %s", text.GetChars());
    // Stored before the call is posted, so a delegate that reads the cached state during the call
    // finds this state or a later one, not the one before it.
    m_LastTransportState.store(code);
    unsigned state = static_cast<unsigned>(code);
    CallDelegate(Delegate::kOnTransportStateChanged, [state](Delegate& d) { d.OnTransportStateChanged(state); });
    Post(lv::NotificationName::transportStateChanged, lv::Value(state));
}

// Variables are handled one by one in list order, and names without a branch below are skipped. A
// null service leaves no device, and then no record is written.
void PLT_MediaCtrlPointDelegate_Wrapper::OnMRStateVariablesChanged(PLT_Service* service,
                                                                   NPT_List<PLT_StateVariable*>* vars,
                                                                   bool is_current) {
    if (!vars) return;
    PLT_DeviceData* device = service ? service->GetDevice() : nullptr;
    for (PLT_StateVariable* var : *vars) {
        if (!var) continue;
        const NPT_String& name = var->GetName();
        const NPT_String& text = var->GetValue();
        if (name == "TransportState") {
            std::optional<lv::TransportStateCode> parsed = lv::TransportReport::StateCodeFromText(text.GetChars());
            if (is_current) {
                // A text that yields no code falls back to the cached one. With 3 cached and an
                // unknown text, code is 3, the comparison finds no change, nothing is reported and
                // the record is set to 3.
                lv::TransportStateCode code = parsed.value_or(m_LastTransportState.load());
                if (code != m_LastTransportState.load()) ReportState(code, text);
                if (device) StateField(*device).store(code);
            } else if (device && parsed) {
                // Another renderer: an unknown text keeps that renderer's own state.
                StateField(*device).store(*parsed);
            }
        } else if (name == "TransportStatus") {
            std::optional<lv::TransportStateCode> parsed = lv::TransportReport::StateCodeFromStatus(text.GetChars());
            if (is_current) {
                lv::TransportStateCode code = parsed.value_or(m_LastTransportState.load());
                // Unlike TransportState, this branch does not compare with the cached code: an
                // interested delegate is called even when it is unchanged, and no notification
                // follows. Without such a delegate the cache stays as it is, while the record
                // still takes the code.
                if (DelegateResponds(Delegate::kOnTransportStateChanged)) {
                    m_LastTransportState.store(code);
                    unsigned state = static_cast<unsigned>(code);
                    CallDelegate(Delegate::kOnTransportStateChanged,
                                 [state](Delegate& d) { d.OnTransportStateChanged(state); });
                }
                if (device) StateField(*device).store(code);
            } else if (device && parsed) {
                StateField(*device).store(*parsed);
            }
        } else if (name == "CurrentTransportActions") {
            lv::TransportActionMask mask = lv::TransportReport::ActionMaskFromEvent(text.GetChars());
            // The cached mask follows the event only while a delegate takes these calls. The
            // device record below is written in either case, for unselected renderers too.
            if (is_current && DelegateResponds(Delegate::kOnCurrentTransportActionsChanged)) {
                m_CurrentTransportActions.store(mask);
                CallDelegate(Delegate::kOnCurrentTransportActionsChanged,
                             [mask](Delegate& d) { d.OnCurrentTransportActionsChanged(mask); });
            }
            if (device) ActionsField(*device).store(static_cast<NPT_Int32>(mask));
        } else if (name == "Volume") {
            std::int32_t volume = lv::TransportReport::VolumeFromText(text.GetChars());
            if (is_current) {
                // Cached whether or not the delegate implements the volume call, unlike the
                // actions above.
                m_CurrentVolume.store(volume);
                CallDelegate(Delegate::kOnRendererVolumeChanged,
                             [volume](Delegate& d) { d.OnRendererVolumeChanged(volume); });
            }
            Post(lv::NotificationName::didGetVolume, lv::Value(volume));
            if (device) VolumeField(*device).store(volume);
        }
    }
}

void PLT_MediaCtrlPointDelegate_Wrapper::OnGetCurrentTransportActionsResult(PLT_DeviceDataReference& device,
                                                                            PLT_StringList* actions,
                                                                            bool is_current) {
    if (!actions) return;
    // The answer carries a list of names where the event carries one text, hence a parser of its
    // own; after that the same rules apply as for the event.
    lv::TransportActionMask mask = lv::TransportReport::ActionMaskFromList(*actions);
    if (is_current && DelegateResponds(Delegate::kOnCurrentTransportActionsChanged)) {
        m_CurrentTransportActions.store(mask);
        CallDelegate(Delegate::kOnCurrentTransportActionsChanged,
                     [mask](Delegate& d) { d.OnCurrentTransportActionsChanged(mask); });
    }
    if (!device.IsNull()) ActionsField(*device).store(static_cast<NPT_Int32>(mask));
}

void PLT_MediaCtrlPointDelegate_Wrapper::OnGetTransportInfoResult(PLT_DeviceDataReference& device,
                                                                  PLT_TransportInfo* info, bool is_current) {
    if (!info) return;
    std::optional<lv::TransportStateCode> parsed =
        lv::TransportReport::StateCodeFromText(info->cur_transport_state.GetChars());
    if (is_current) {
        // Same fallback as for events. A poll that finds the state unchanged stops at the
        // comparison below, so repeated polling causes no delegate calls or notifications.
        lv::TransportStateCode code = parsed.value_or(m_LastTransportState.load());
        if (code != m_LastTransportState.load()) ReportState(code, info->cur_transport_state);
        if (!device.IsNull()) StateField(*device).store(code);
    } else if (!device.IsNull() && parsed) {
        // A late answer of a renderer no longer selected only updates its own record.
        StateField(*device).store(*parsed);
    }
}

void PLT_MediaCtrlPointDelegate_Wrapper::OnGetMediaInfoResult(PLT_DeviceDataReference&, PLT_MediaInfo* info) {
    if (!info) return;
    // The strings are read now because the delegate call runs later, when info may be gone; the
    // lambda carries its own dictionary.
    lv::Dictionary media = lv::TransportReport::MediaInfo(info->cur_uri.GetChars(), info->cur_metadata.GetChars());
    CallDelegate(Delegate::kOnRendererGetMediaInfo, [media](Delegate& d) { d.OnRendererGetMediaInfo(media); });
    Post(lv::NotificationName::didGetMediaInfo, lv::Value(media));
}

void PLT_MediaCtrlPointDelegate_Wrapper::OnGetPositionInfoResult(PLT_DeviceDataReference&, PLT_PositionInfo* info) {
    if (!info) return;
    // Nanoseconds need 64 bits, as 32 signed bits end at about 2.1 seconds. Position makes the
    // millisecond pair from them: 90 s comes in as 90000000000 and reaches the delegate as 90000.
    std::int64_t rel = info->rel_time.ToNanos(), duration = info->track_duration.ToNanos();
    CallDelegate(Delegate::kOnRendererPositionChanged, [rel, duration](Delegate& d) {
        d.OnRendererPositionChanged(lv::TransportReport::Position(rel, duration));
    });
    Post(lv::NotificationName::didGetPosition, lv::Value(lv::TransportReport::Position(rel, duration)));
}

// This answer arrives without is_current, so it leaves the cached volume and the device record
// alone; both follow the Volume events. Failed answers are already held back by the controller.
void PLT_MediaCtrlPointDelegate_Wrapper::OnGetVolumeResult(PLT_DeviceDataReference&, const char*, NPT_UInt32 volume) {
    CallDelegate(Delegate::kOnRendererVolumeChanged, [volume](Delegate& d) { d.OnRendererVolumeChanged(volume); });
    Post(lv::NotificationName::didGetVolume, lv::Value(volume));
}
