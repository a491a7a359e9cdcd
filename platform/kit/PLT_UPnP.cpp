/*
 * Runs the SSDP listener together with lists of devices and control points, all guarded by one
 * mutex. While the engine is stopped, adding and removing only change the lists, and Start works
 * through whatever they hold by then. While it runs, the same calls also connect the object to the
 * listener or disconnect it. The lists survive Stop, so the engine can be started again with the
 * same members.
 */
#include "platform/kit/PLT_UPnP.h"

#include <algorithm>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "kit.upnp";
}

PLT_UPnP::PLT_UPnP() = default;

PLT_UPnP::~PLT_UPnP() { Stop(); }

bool PLT_UPnP::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

// Only the flag changes: UUIDs already given to control points are not withdrawn, and switching it
// on takes effect at the next addition.
void PLT_UPnP::SetIgnoreLocalUUIDs(bool ignore) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignoreLocal_ = ignore;
}

bool PLT_UPnP::GetIgnoreLocalUUIDs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ignoreLocal_;
}

// The caller holds mutex_. Going through all pairs lets a new device reach the older control
// points and a new control point learn the older devices; pairs already handled are simply given
// again.
void PLT_UPnP::ApplyIgnoreLocked() {
    if (!ignoreLocal_) return;
    for (auto& cp : ctrlPoints_)
        for (auto& d : devices_)
            for (const auto& uuid : d->GetAllUUIDs()) cp->IgnoreUUID(uuid);
}

NPT_Result PLT_UPnP::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return NPT_ERROR_INVALID_STATE;
    // The listener comes first: if it fails, no device or control point has been touched, running_
    // is still false and Start can be tried again.
    NPT_Result r = listener_.Start();
    if (NPT_FAILED(r)) return r;
    running_ = true;
    for (auto& cp : ctrlPoints_) {
        // A control point is registered before its Start, so it is already connected while
        // starting; if that fails it stays registered. A device below is registered only after its
        // Start succeeded.
        listener_.AddListener(cp.AsPointer());
        if (NPT_FAILED(cp->Start())) lv::Log::error(kTag, "a control point did not start");
    }
    for (auto& d : devices_) {
        if (NPT_FAILED(d->Start())) {
            lv::Log::error(kTag, "device %s did not start", d->GetUUID().GetChars());
            continue;
        }
        listener_.AddListener(d.AsPointer());
    }
    return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return NPT_SUCCESS;
    // The reverse of Start: the listener is disconnected and stopped before the devices and
    // control points it feeds are stopped.
    for (auto& d : devices_) listener_.RemoveListener(d.AsPointer());
    for (auto& cp : ctrlPoints_) listener_.RemoveListener(cp.AsPointer());
    listener_.Stop();
    for (auto& d : devices_) d->Stop();
    for (auto& cp : ctrlPoints_) cp->Stop();
    running_ = false;
    return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::AddDevice(PLT_DeviceHostReference& device) {
    if (device.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return NPT_ERROR_INVALID_STATE;
    devices_.push_back(device);
    ApplyIgnoreLocked();
    if (!running_) return NPT_SUCCESS;
    NPT_Result r = device->Start();
    if (NPT_FAILED(r)) {
        lv::Log::error(kTag, "device %s did not start", device->GetUUID().GetChars());
        // The device stays in the list after a failed start, so RemoveDevice still finds it and
        // the next Start of the engine tries it again.
        return r;
    }
    listener_.AddListener(device.AsPointer());
    return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::RemoveDevice(PLT_DeviceHostReference& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return NPT_ERROR_NO_SUCH_ITEM;
    // In a stopped engine the device is not running either, so dropping the reference is enough.
    if (running_) {
        listener_.RemoveListener(device.AsPointer());
        device->Stop();
    }
    devices_.erase(it);
    return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::AddCtrlPoint(PLT_CtrlPointReference& ctrl_point) {
    if (ctrl_point.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(ctrlPoints_.begin(), ctrlPoints_.end(), ctrl_point) != ctrlPoints_.end())
        return NPT_ERROR_INVALID_STATE;
    ctrlPoints_.push_back(ctrl_point);
    ApplyIgnoreLocked();
    if (!running_) return NPT_SUCCESS;
    listener_.AddListener(ctrl_point.AsPointer());
    return ctrl_point->Start();
}

NPT_Result PLT_UPnP::RemoveCtrlPoint(PLT_CtrlPointReference& ctrl_point) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(ctrlPoints_.begin(), ctrlPoints_.end(), ctrl_point);
    if (it == ctrlPoints_.end()) return NPT_ERROR_NO_SUCH_ITEM;
    if (running_) {
        listener_.RemoveListener(ctrl_point.AsPointer());
        ctrl_point->Stop();
    }
    ctrlPoints_.erase(it);
    return NPT_SUCCESS;
}
