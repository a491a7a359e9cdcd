#pragma once
// The analytics client. Nothing is sent anywhere: screen views and events
// are kept in the process, so tests can see what the screens reported.
// Thread-safe.
#include <memory>
#include <string>
#include <vector>

namespace lv {

class Analytics {
public:
    struct Event {
        std::string category, action, label;
        long value = 0;
        bool operator==(const Event&) const = default;
    };
    class Tracker {
    public:
        explicit Tracker(std::string trackingId) : trackingId_(std::move(trackingId)) {}
        const std::string& trackingId() const { return trackingId_; }
        void sendScreenView(const std::string& screenName);
        void sendEvent(const std::string& category, const std::string& action, const std::string& label,
                       long value = 0);

    private:
        std::string trackingId_;
    };

    static Analytics& sharedInstance();
    bool optOut = false;
    double dispatchInterval = 120;  // seconds; nothing is dispatched
    std::shared_ptr<Tracker> trackerWithTrackingId(const std::string& trackingId);
    // The tracker made last (the default one), or null.
    std::shared_ptr<Tracker> defaultTracker() const;

    std::vector<std::string> screenViews() const;
    std::vector<Event> events() const;
    void clearRecorded();

private:
    friend class Tracker;
    Analytics() = default;
};

} // namespace lv
