#pragma once
// The local network's reachability, the stand-in for the local-WiFi monitor
// of the reachability component. The local network is reachable while an
// interface exists that other devices could reach us on: up, IPv4, not
// loopback, multicast-capable, and named LUMIVO_INTERFACE when that is set
// (the same rule that picks our own address).
//
// Changes are watched through rtnetlink (links and IPv4 addresses) on a
// thread of the monitor's own. A burst of kernel messages (a link going down
// drops its routes and addresses too) becomes one change notification,
// posted on the default centre from the main run loop once the burst has
// been quiet for `kQuietTime`.
//
// Threads: isReachable anywhere; start and stop on the main thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv {

class LocalNetworkMonitor {
public:
    // The notification; its object is nil.
    static constexpr const char* kChangedNotification = "kNetworkReachabilityChangedNotification";
    static constexpr std::chrono::milliseconds kQuietTime{200};

    struct Interface {
        std::string name;
        unsigned flags = 0;  // IFF_*
        bool hasIPv4 = false;
    };

    // The monitor of the local network (the process has one).
    static LocalNetworkMonitor& localWiFi();

    LocalNetworkMonitor() = default;
    ~LocalNetworkMonitor();
    LocalNetworkMonitor(const LocalNetworkMonitor&) = delete;
    LocalNetworkMonitor& operator=(const LocalNetworkMonitor&) = delete;

    // Starts the change notifications; false when the netlink socket cannot
    // be opened (then nothing is posted). Starting twice is harmless.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return thread_.joinable(); }

    // Whether the local network is reachable now.
    bool isReachable() const;
    // The rule over a list of interfaces; `wanted` empty means any name.
    static bool Reachable(const std::vector<Interface>& interfaces, const std::string& wanted);

    // How many change notifications were posted (for whoever watches the monitor).
    unsigned postedCount() const { return posted_.load(); }

private:
    void Watch();

    std::thread thread_;
    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<unsigned> posted_{0};
    std::shared_ptr<std::atomic<bool>> alive_;
};

} // namespace lv
