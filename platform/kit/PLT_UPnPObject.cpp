/*
 * Forwards the application's calls to an engine it owns, after taking the counted references out
 * of their holders. A missing or unset holder is refused here, before the engine is reached;
 * locking and running state are left to the engine.
 */
#include "platform/kit/PLT_UPnPObject.h"

void PLT_DeviceHostObject::setDevice(PLT_DeviceHostReference* device) {
    device_.Clear();
    // Records that a reference was given, even one that is itself null; such a reference passes
    // the checks below and is refused by the engine's AddDevice.
    has_ = device != nullptr;
    if (device) device_ = *device;
}

// The pointer leads into this holder, so it lives no longer than the holder and shows what a later
// setDevice puts there.
PLT_DeviceHostReference* PLT_DeviceHostObject::getDevice() { return has_ ? &device_ : nullptr; }

void PLT_CtrlPointObject::setCtrlPoint(PLT_CtrlPointReference* ctrl_point) {
    ctrlPoint.Clear();
    has_ = ctrl_point != nullptr;
    if (ctrl_point) ctrlPoint = *ctrl_point;
}

PLT_CtrlPointReference* PLT_CtrlPointObject::getCtrlPoint() { return has_ ? &ctrlPoint : nullptr; }

PLT_UPnPObject::PLT_UPnPObject() : upnp_(std::make_unique<PLT_UPnP>()) {}

// The engine's own destructor calls Stop again, which then finds it not running and returns.
PLT_UPnPObject::~PLT_UPnPObject() { upnp_->Stop(); }

NPT_Result PLT_UPnPObject::start() { return upnp_->Start(); }
NPT_Result PLT_UPnPObject::stop() { return upnp_->Stop(); }
bool PLT_UPnPObject::isRunning() const { return upnp_->IsRunning(); }

NPT_Result PLT_UPnPObject::addDevice(PLT_DeviceHostObject* device) {
    if (!device || !device->getDevice()) return NPT_ERROR_INVALID_PARAMETERS;
    // The engine stores its own reference, so the holder may go away while the device stays added.
    return upnp_->AddDevice(*device->getDevice());
}

NPT_Result PLT_UPnPObject::removeDevice(PLT_DeviceHostObject* device) {
    if (!device || !device->getDevice()) return NPT_ERROR_INVALID_PARAMETERS;
    return upnp_->RemoveDevice(*device->getDevice());
}

NPT_Result PLT_UPnPObject::AddCtrlPoint(PLT_CtrlPointObject* ctrl_point) {
    if (!ctrl_point || !ctrl_point->getCtrlPoint()) return NPT_ERROR_INVALID_PARAMETERS;
    return upnp_->AddCtrlPoint(*ctrl_point->getCtrlPoint());
}

NPT_Result PLT_UPnPObject::removeCtrlPoint(PLT_CtrlPointObject* ctrl_point) {
    if (!ctrl_point || !ctrl_point->getCtrlPoint()) return NPT_ERROR_INVALID_PARAMETERS;
    return upnp_->RemoveCtrlPoint(*ctrl_point->getCtrlPoint());
}

void PLT_UPnPObject::SetIgnoreLocalUUIDs(bool ignore) { upnp_->SetIgnoreLocalUUIDs(ignore); }
