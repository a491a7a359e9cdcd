#pragma once
// The UPnP engine: owns the SSDP listener and runs the hosted devices and
// control points added to it. Devices and control points added while it
// runs are started at once; removed ones are stopped.
//
// With "ignore local UUIDs" on (the default), whenever a device or a control
// point is added, every control point ignores the UUIDs of every hosted
// device.
//
// Threads: every method may be called from any thread; they are serialised
// by one lock, which is never held while a listener of the kit is called.
#include <mutex>
#include <vector>

#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_DeviceHost.h"
#include "platform/kit/PLT_SsdpListener.h"

class PLT_UPnP {
public:
    PLT_UPnP();
    ~PLT_UPnP();
    PLT_UPnP(const PLT_UPnP&) = delete;
    PLT_UPnP& operator=(const PLT_UPnP&) = delete;

    // Fails when the SSDP port cannot be bound. A device whose HTTP server
    // cannot start is logged and left unannounced; the others run.
    NPT_Result Start();
    NPT_Result Stop();
    bool IsRunning() const;

    NPT_Result AddDevice(PLT_DeviceHostReference& device);
    NPT_Result RemoveDevice(PLT_DeviceHostReference& device);
    NPT_Result AddCtrlPoint(PLT_CtrlPointReference& ctrl_point);
    NPT_Result RemoveCtrlPoint(PLT_CtrlPointReference& ctrl_point);
    void SetIgnoreLocalUUIDs(bool ignore);
    bool GetIgnoreLocalUUIDs() const;

private:
    void ApplyIgnoreLocked();

    mutable std::mutex mutex_;
    bool running_ = false;
    bool ignoreLocal_ = true;
    PLT_SsdpListener listener_;
    std::vector<PLT_DeviceHostReference> devices_;
    std::vector<PLT_CtrlPointReference> ctrlPoints_;
};
