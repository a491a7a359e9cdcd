#pragma once
// Where the media controller hands device arrivals and departures, action
// answers and renderer events. Called on the kit control point's listener
// loop; implementations must not block.
#include "platform/kit/NPT_List.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_MediaController.h"
#include "platform/kit/PLT_Service.h"

class PLT_MediaCtrlPointDelegateObjc {
public:
    virtual ~PLT_MediaCtrlPointDelegateObjc() = default;

    virtual void OnMSAdded(PLT_DeviceDataReference& device) = 0;
    virtual void OnMSRemoved(PLT_DeviceDataReference& device) = 0;
    virtual void OnMRAdded(PLT_DeviceDataReference& device) = 0;
    virtual void OnMRRemoved(PLT_DeviceDataReference& device) = 0;
    virtual void OnSetAVTransportURIResult(NPT_Result result) = 0;
    virtual void OnPlayResult(NPT_Result result) = 0;
    // `is_current`: the service's device is the selected renderer.
    virtual void OnMRStateVariablesChanged(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars,
                                           bool is_current) = 0;
    // Answers: `is_current` tells whether `device` is still the selected
    // renderer when the answer arrives; only then may it change what is
    // cached for the selected renderer.
    virtual void OnGetCurrentTransportActionsResult(PLT_DeviceDataReference& device, PLT_StringList* actions,
                                                    bool is_current) = 0;
    virtual void OnGetTransportInfoResult(PLT_DeviceDataReference& device, PLT_TransportInfo* info,
                                          bool is_current) = 0;
    virtual void OnGetMediaInfoResult(PLT_DeviceDataReference& device, PLT_MediaInfo* info) = 0;
    virtual void OnGetPositionInfoResult(PLT_DeviceDataReference& device, PLT_PositionInfo* info) = 0;
    virtual void OnGetVolumeResult(PLT_DeviceDataReference& device, const char* channel, NPT_UInt32 volume) = 0;
};
