#pragma once
// The control point's side of media renderers: it recognises renderers among
// the devices the control point finds (a MediaRenderer of any version with an
// AVTransport service), learns what each can play (GetProtocolInfo when it
// arrives), subscribes to its services when the delegate wants it, turns
// their events into state variables (LastChange split into the variables it
// carries, Volume of the "Master" channel only), and sends the AVTransport
// and RenderingControl actions, answering each through its own callback.
//
// Every action is queued and returns at once; NPT_ERROR_INVALID_PARAMETERS
// when the device lacks the service or the action. A failed answer carries
// no record (null pointer); a failed GetVolume answers channel "" and 0.
//
// Threads: public methods from any thread. Every delegate call (devices,
// events, answers) runs on the control point's listener loop, with no lock of
// the controller held. The destructor removes the controller from the control
// point, which waits for a call in flight, so no delegate call follows it.
#include <memory>
#include <mutex>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Map.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_MediaObject.h"
#include "platform/kit/PLT_Service.h"
#include "platform/kit/PLT_Soap.h"

typedef NPT_List<NPT_String> PLT_StringList;

// GetTransportInfo.
struct PLT_TransportInfo {
    NPT_String cur_transport_state;   // "PLAYING", "STOPPED", ...
    NPT_String cur_transport_status;  // "OK" or "ERROR_OCCURRED"
    NPT_String cur_speed;
};

// GetPositionInfo. Times in nanoseconds; 0 when the renderer sent none or
// "NOT_IMPLEMENTED".
struct PLT_PositionInfo {
    NPT_UInt32 track = 0;
    NPT_TimeStamp track_duration;
    NPT_String track_metadata;
    NPT_String track_uri;
    NPT_TimeStamp rel_time;
    NPT_TimeStamp abs_time;
    NPT_Int32 rel_count = 0;
    NPT_Int32 abs_count = 0;
};

// GetMediaInfo.
struct PLT_MediaInfo {
    NPT_UInt32 num_tracks = 0;
    NPT_TimeStamp media_duration;
    NPT_String cur_uri;
    NPT_String cur_metadata;
    NPT_String next_uri;
    NPT_String next_metadata;
    NPT_String play_medium;
    NPT_String rec_medium;
    NPT_String write_status;
};

class PLT_MediaControllerDelegate {
public:
    virtual ~PLT_MediaControllerDelegate() = default;

    // A renderer arrived; true subscribes to the events of its services.
    virtual bool OnMRAdded(PLT_DeviceDataReference& /*device*/) { return true; }
    virtual void OnMRRemoved(PLT_DeviceDataReference& /*device*/) {}
    // Evented variables of one of a renderer's services, already stored in it.
    virtual void OnMRStateVariablesChanged(PLT_Service* /*service*/, NPT_List<PLT_StateVariable*>* /*vars*/) {}

    // ConnectionManager
    virtual void OnGetProtocolInfoResult(NPT_Result, PLT_DeviceDataReference&, PLT_StringList* /*sources*/,
                                         PLT_StringList* /*sinks*/, void* /*userdata*/) {}

    // AVTransport
    virtual void OnGetCurrentTransportActionsResult(NPT_Result, PLT_DeviceDataReference&, PLT_StringList*, void*) {}
    virtual void OnGetMediaInfoResult(NPT_Result, PLT_DeviceDataReference&, PLT_MediaInfo*, void*) {}
    virtual void OnGetPositionInfoResult(NPT_Result, PLT_DeviceDataReference&, PLT_PositionInfo*, void*) {}
    virtual void OnGetTransportInfoResult(NPT_Result, PLT_DeviceDataReference&, PLT_TransportInfo*, void*) {}
    virtual void OnPauseResult(NPT_Result, PLT_DeviceDataReference&, void*) {}
    virtual void OnPlayResult(NPT_Result, PLT_DeviceDataReference&, void*) {}
    virtual void OnSeekResult(NPT_Result, PLT_DeviceDataReference&, void*) {}
    virtual void OnSetAVTransportURIResult(NPT_Result, PLT_DeviceDataReference&, void*) {}
    virtual void OnStopResult(NPT_Result, PLT_DeviceDataReference&, void*) {}

    // RenderingControl
    virtual void OnSetVolumeResult(NPT_Result, PLT_DeviceDataReference&, void*) {}
    virtual void OnGetVolumeResult(NPT_Result, PLT_DeviceDataReference&, const char* /*channel*/,
                                   NPT_UInt32 /*volume*/, void* /*userdata*/) {}
};

class PLT_MediaController : public PLT_CtrlPointListener {
public:
    static constexpr const char* AVTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
    static constexpr const char* RenderingControlType = "urn:schemas-upnp-org:service:RenderingControl:1";
    static constexpr const char* ConnectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:1";

    explicit PLT_MediaController(PLT_CtrlPointReference& ctrl_point, PLT_MediaControllerDelegate* delegate = nullptr);
    ~PLT_MediaController() override;
    PLT_MediaController(const PLT_MediaController&) = delete;
    PLT_MediaController& operator=(const PLT_MediaController&) = delete;

    // Set before the control point finds devices, or from the listener loop.
    void SetDelegate(PLT_MediaControllerDelegate* delegate);
    PLT_MediaControllerDelegate* GetDelegate() const;
    // Stops every delegate call and leaves the control point, waiting for a
    // call in flight. The destructor does it; a class that is its own delegate
    // (or derives from this one) calls it first in its own destructor.
    void Detach();

    // The renderers known now, in the order they arrived.
    NPT_Result GetMediaRenderers(PLT_DeviceDataReferenceList& renderers) const;
    NPT_Result FindRenderer(const char* uuid, PLT_DeviceDataReference& device) const;

    // ConnectionManager
    NPT_Result GetProtocolInfo(PLT_DeviceDataReference& device, void* userdata);

    // AVTransport
    NPT_Result GetCurrentTransportActions(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);
    NPT_Result GetMediaInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);
    NPT_Result GetPositionInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);
    NPT_Result GetTransportInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);
    NPT_Result Pause(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);
    NPT_Result Play(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String speed, void* userdata);
    NPT_Result Seek(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String unit, NPT_String target,
                    void* userdata);
    NPT_Result SetAVTransportURI(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, const char* uri,
                                 const char* metadata, void* userdata);
    NPT_Result Stop(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata);

    // RenderingControl
    NPT_Result SetVolume(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String channel,
                         int volume, void* userdata);
    NPT_Result GetVolume(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String channel,
                         void* userdata);

    // The renderer's "SinkProtocolInfo" as its ConnectionManager last gave it
    // (GetProtocolInfo answer or event); NPT_ERROR_NO_SUCH_ITEM while unknown.
    NPT_Result GetProtocolInfoSink(const NPT_String& device_uuid, NPT_String& sinks) const;
    // The first resource of `item` the renderer's sink list accepts.
    // NPT_ERROR_NO_SUCH_ITEM when the sink list is unknown or empty, or when
    // no resource matches.
    NPT_Result FindBestResource(PLT_DeviceDataReference& device, PLT_MediaObject& item,
                                NPT_Cardinal& resource_index) const;

    // "H+:MM:SS" with an optional fraction (".F+" or ".F0/F1") in nanoseconds;
    // NPT_ERROR_INVALID_SYNTAX for anything else ("NOT_IMPLEMENTED" included).
    static NPT_Result ParseTime(const NPT_String& text, NPT_TimeStamp& time);
    // An event's variables as the renderer's state variables: LastChange
    // replaced by the variables it carries for instance 0, entries of a
    // channel other than "Master" left out. Other variables stay as they are.
    static PLT_Arguments ExpandLastChange(const PLT_Arguments& evented);

    static bool IsMediaRenderer(const PLT_DeviceDataReference& device);

    // PLT_CtrlPointListener
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) override;
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) override;
    NPT_Result OnActionResponse(NPT_Result result, PLT_ActionReference& action, void* userdata) override;
    NPT_Result OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override;

private:
    struct Shared;
    NPT_Result Send(PLT_DeviceDataReference& device, const char* service_type, const char* name,
                    const PLT_Arguments& arguments, void* userdata);
    void DispatchAVTransport(NPT_Result result, PLT_ActionReference& action, PLT_DeviceDataReference& device,
                             void* userdata);
    void DispatchRenderingControl(NPT_Result result, PLT_ActionReference& action, PLT_DeviceDataReference& device,
                                  void* userdata);
    void DispatchConnectionManager(NPT_Result result, PLT_ActionReference& action,
                                   PLT_DeviceDataReference& device, void* userdata);

    PLT_CtrlPointReference ctrlPoint_;
    bool attached_ = false;
    std::shared_ptr<Shared> shared_;
};
