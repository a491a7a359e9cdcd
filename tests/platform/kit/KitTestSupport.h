#pragma once
// Helpers shared by the kit's network tests.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_DeviceHost.h"

namespace kittest {

inline const char* env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Records what a control point reports, on the listener loop.
class Recorder : public PLT_CtrlPointListener {
public:
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        added.push_back(device);
        present.insert(device->GetUUID().GetChars());
        return NPT_SUCCESS;
    }
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        removed.push_back(device->GetUUID().GetChars());
        present.erase(device->GetUUID().GetChars());
        return NPT_SUCCESS;
    }
    bool has(const std::string& uuid) {
        std::lock_guard<std::mutex> lock(mutex);
        return present.count(uuid) > 0;
    }
    // The last added record whose friendly name or type contains `text`.
    PLT_DeviceDataReference find(const std::function<bool(const PLT_DeviceData&)>& pred) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (present.count((*it)->GetUUID().GetChars()) && pred(**it)) return *it;
        return PLT_DeviceDataReference();
    }
    std::mutex mutex;
    std::vector<PLT_DeviceDataReference> added;
    std::vector<std::string> removed;
    std::set<std::string> present;
};

// Runs `loop` until `done` or `seconds` pass.
inline bool waitFor(lv::RunLoop& loop, const std::function<bool()>& done, double seconds) {
    return loop.runUntil(done, lv::seconds(seconds));
}

} // namespace kittest
