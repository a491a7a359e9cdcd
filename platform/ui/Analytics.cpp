/*
 * Collects screen views and events into process-wide lists that can be read back later. A tracker
 * carries only its id, so reports from different trackers end up in the same lists. One mutex
 * guards the lists and the last tracker made.
 */
#include "platform/ui/Analytics.h"

#include <mutex>

namespace lv {

namespace {
std::mutex mutex;
std::vector<std::string> views;
std::vector<Analytics::Event> recorded;
std::shared_ptr<Analytics::Tracker> lastTracker;
} // namespace

Analytics& Analytics::sharedInstance() {
    // Allocated once and not deleted, so a reference to it stays valid until the process ends.
    static Analytics* analytics = new Analytics;
    return *analytics;
}

std::shared_ptr<Analytics::Tracker> Analytics::trackerWithTrackingId(const std::string& trackingId) {
    std::lock_guard lock(mutex);
    // Replaces the default tracker; holders of an earlier one keep it alive through their
    // shared_ptr.
    lastTracker = std::make_shared<Tracker>(trackingId);
    return lastTracker;
}

std::shared_ptr<Analytics::Tracker> Analytics::defaultTracker() const {
    std::lock_guard lock(mutex);
    return lastTracker;
}

void Analytics::Tracker::sendScreenView(const std::string& screenName) {
    if (Analytics::sharedInstance().optOut) return;
    std::lock_guard lock(mutex);
    views.push_back(screenName);
}

void Analytics::Tracker::sendEvent(const std::string& category, const std::string& action, const std::string& label,
                                   long value) {
    if (Analytics::sharedInstance().optOut) return;
    std::lock_guard lock(mutex);
    recorded.push_back({category, action, label, value});
}

std::vector<std::string> Analytics::screenViews() const {
    std::lock_guard lock(mutex);
    // The copy is made while the lock is held, so the caller can walk it while reports go on.
    return views;
}

std::vector<Analytics::Event> Analytics::events() const {
    std::lock_guard lock(mutex);
    return recorded;
}

void Analytics::clearRecorded() {
    std::lock_guard lock(mutex);
    views.clear();
    recorded.clear();
}

} // namespace lv
