#pragma once
// The kit's thin wrapper layer, as the application holds the engine, its
// hosted devices and its control points.
#include "platform/kit/PLT_UPnP.h"

// Holds a hosted device through its own counted reference.
class PLT_DeviceHostObject {
public:
    PLT_DeviceHostObject() = default;
    virtual ~PLT_DeviceHostObject() = default;
    // Drops the reference held so far and keeps a copy of `device` (shared, not copied).
    void setDevice(PLT_DeviceHostReference* device);
    // The reference held; null before setDevice.
    PLT_DeviceHostReference* getDevice();

private:
    PLT_DeviceHostReference device_;
    bool has_ = false;
};

// Holds a control point through its own counted reference.
class PLT_CtrlPointObject {
public:
    PLT_CtrlPointObject() = default;  // init: no control point
    virtual ~PLT_CtrlPointObject() = default;  // dealloc: drops the reference
    void setCtrlPoint(PLT_CtrlPointReference* ctrl_point);
    PLT_CtrlPointReference* getCtrlPoint();

protected:
    PLT_CtrlPointReference ctrlPoint;

private:
    bool has_ = false;
};

class PLT_UPnPObject {
public:
    // The engine operations are virtual so that tests of its owners can
    // stand in an engine that opens no socket.
    PLT_UPnPObject();
    virtual ~PLT_UPnPObject();

    virtual NPT_Result start();
    virtual NPT_Result stop();
    virtual bool isRunning() const;
    virtual NPT_Result addDevice(PLT_DeviceHostObject* device);
    virtual NPT_Result removeDevice(PLT_DeviceHostObject* device);
    virtual NPT_Result AddCtrlPoint(PLT_CtrlPointObject* ctrl_point);
    virtual NPT_Result removeCtrlPoint(PLT_CtrlPointObject* ctrl_point);
    virtual void SetIgnoreLocalUUIDs(bool ignore);

    PLT_UPnP& getUPnP() { return *upnp_; }

private:
    std::unique_ptr<PLT_UPnP> upnp_;
};
