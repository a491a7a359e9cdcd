/*
 * Builds renderer descriptions and state-variable events for feeding a control point, and logs as
 * plain strings what comes back. An event borrows a service from a device, so the device has to
 * outlive it. The two recorders, one for delegate calls and one for notifications, lock a mutex
 * around their logs, so a test can poll while entries arrive on another thread. Reading with
 * take() empties the log and has() leaves it alone, so a call to take() hides earlier entries from
 * a later has().
 */
#pragma once
// Hand-made renderer records and a recording delegate for the casting tests.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cast/PLT_MediaCtrlPointDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_Service.h"

namespace casttest {

// The order of the AddService calls matters to Event, which uses the service at index 0:
// AVTransport by default, RenderingControl when with_avtransport is false.
inline PLT_DeviceDataReference MakeRenderer(const char* uuid, const char* name, bool with_avtransport = true) {
    PLT_DeviceDataReference d(new PLT_DeviceData(NPT_HttpUrl("http://192.0.2.11:49152/desc.xml"), uuid,
                                                 NPT_TimeStamp::FromSeconds(1800),
                                                 "urn:schemas-upnp-org:device:MediaRenderer:1", name));
    if (with_avtransport)
        d->AddService(new PLT_Service(d.AsPointer(), "urn:schemas-upnp-org:service:AVTransport:1",
                                      "urn:upnp-org:serviceId:AVTransport"));
    d->AddService(new PLT_Service(d.AsPointer(), "urn:schemas-upnp-org:service:RenderingControl:1",
                                  "urn:upnp-org:serviceId:RenderingControl"));
    return d;
}

// One event: variables of the device's first service.
struct Event {
    // Needs a device with at least one service, since index 0 is read unchecked.
    explicit Event(PLT_DeviceDataReference& device) : service(device->GetServices()[0].get()) {}
    Event& set(const char* name, const char* value) {
        // Each variable has its own heap allocation, so the bare pointers in list stay valid when
        // vars_ grows.
        vars_.push_back(std::make_unique<PLT_StateVariable>(name, service));
        vars_.back()->SetValue(value);
        list.Add(vars_.back().get());
        return *this;
    }
    PLT_Service* service;
    NPT_List<PLT_StateVariable*> list;

private:
    std::vector<std::unique_ptr<PLT_StateVariable>> vars_;
};

// Records every call as "<method> <argument>".
class RecordingDelegate : public PLT_MediaCtrlPointDelegate {
public:
    // Claims every selector, so a caller that asks first will not hold back a call.
    bool respondsToSelector(Selector) const override { return true; }
    void OnTransportStateChanged(unsigned state) override { add("state " + std::to_string(state)); }
    void OnCurrentTransportActionsChanged(std::uint64_t actions) override { add("actions " + std::to_string(actions)); }
    void OnRendererVolumeChanged(std::int64_t volume) override { add("volume " + std::to_string(volume)); }
    void OnRendererPositionChanged(const lv::Array& p) override {
        // Reads elements 0 and 1 as integers without conversion, so the log shows the units the
        // caller passed.
        add("position " + std::to_string(p.at(0).asInteger()) + "/" + std::to_string(p.at(1).asInteger()));
    }
    void OnRendererGetMediaInfo(const lv::Dictionary& info) override { add("mediainfo " + info.stringForKey("uri")); }
    void OnSetAVTransportURIResult(int result) override { add("seturi " + std::to_string(result)); }
    void OnPlayResult(int result) override { add("play " + std::to_string(result)); }

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(calls_, {});
    }
    bool has(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
    }

private:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Records the notifications of the given names as "<name> <object>".
class NotificationLog {
public:
    explicit NotificationLog(std::initializer_list<const char*> names) {
        for (const char* name : names)
            lv::NotificationCenter::defaultCenter().addObserver(this, name, [this](const lv::Notification& n) {
                std::lock_guard<std::mutex> lock(mutex_);
                entries_.push_back(n.name + " " + n.object.description());
                // take() does not clear objects_, so lastObject() still returns the latest object
                // after the entries were taken.
                objects_.push_back(n.object);
            });
    }
    // The observers capture this, so they must be gone before the members are destroyed.
    ~NotificationLog() { lv::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(entries_, {});
    }
    bool has(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    }
    lv::Value lastObject() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Before the first notification this gives a default Value.
        return objects_.empty() ? lv::Value() : objects_.back();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<lv::Value> objects_;
};

} // namespace casttest
