/*
 * Tells whether a usable local interface is up, and watches the kernel's link and IPv4 address
 * messages for changes. startNotifier opens a netlink socket and a wake pipe, then runs Watch on a
 * thread, which gathers a burst and posts one notification through the main run loop. stopNotifier
 * writes to the pipe, joins the thread and closes the descriptors. The shared alive_ flag keeps a
 * block still queued after a stop from touching the monitor.
 */
#include "platform/net/LocalNetworkMonitor.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace lv {

LocalNetworkMonitor& LocalNetworkMonitor::localWiFi() {
    static LocalNetworkMonitor* monitor = new LocalNetworkMonitor();  // lives for the process
    return *monitor;
}

LocalNetworkMonitor::~LocalNetworkMonitor() { stopNotifier(); }

bool LocalNetworkMonitor::Reachable(const std::vector<Interface>& interfaces, const std::string& wanted) {
    for (const Interface& i : interfaces) {
        if (!i.hasIPv4) continue;
        if (!(i.flags & IFF_UP) || (i.flags & IFF_LOOPBACK) || !(i.flags & IFF_MULTICAST)) continue;
        if (!wanted.empty() && i.name != wanted) continue;
        return true;
    }
    return false;
}

bool LocalNetworkMonitor::isReachable() const {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return false;
    std::vector<Interface> list;
    for (ifaddrs* a = raw; a; a = a->ifa_next) {
        Interface entry;
        entry.name = a->ifa_name ? a->ifa_name : "";
        entry.flags = a->ifa_flags;
        // ifa_addr can be null. An interface can appear once for each of its addresses, so an
        // entry without IPv4 does not rule the interface out.
        entry.hasIPv4 = a->ifa_addr && a->ifa_addr->sa_family == AF_INET;
        list.push_back(std::move(entry));
    }
    freeifaddrs(raw);
    const char* wanted = std::getenv("LUMIVO_INTERFACE");
    return Reachable(list, wanted ? wanted : "");
}

bool LocalNetworkMonitor::startNotifier() {
    if (thread_.joinable()) return true;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        Log::error("Network", "cannot watch the network (netlink socket)");
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    // The pipe is made only once bind has succeeded, so on either failure the socket is the one
    // descriptor to close.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        Log::error("Network", "cannot watch the network (netlink bind)");
        close(fd);
        return false;
    }
    socket_ = fd;
    // Each start makes a new flag: blocks left from an earlier run hold the old one, which stays
    // false. It must be set before the thread starts, as Watch copies it.
    alive_ = std::make_shared<std::atomic<bool>>(true);
    thread_ = std::thread([this] { Watch(); });
    return true;
}

void LocalNetworkMonitor::stopNotifier() {
    if (!thread_.joinable()) return;
    if (alive_) alive_->store(false);
    char byte = 1;
    ssize_t written = write(wake_[1], &byte, 1);
    (void)written;
    // The join comes before the closes, since Watch uses these descriptors until it returns.
    thread_.join();
    close(socket_);
    close(wake_[0]);
    close(wake_[1]);
    socket_ = wake_[0] = wake_[1] = -1;
}

void LocalNetworkMonitor::Watch() {
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    bool pending = false;
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // While a burst is open, wait for its quiet time; else for ever.
        int timeout = pending ? static_cast<int>(kQuietTime.count()) : -1;
        // Each message restarts the wait: changes at 0 and 150 ms give one notification at about
        // 350 ms, 200 ms after the last.
        int n = poll(fds, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the timeout and the socket, so a stop ends the thread at once and drops a
        // burst still open.
        if (fds[1].revents) return;
        if (n == 0) {
            pending = false;
            RunLoop::main().post([this, alive] {
                if (!alive->load()) return;
                posted_.fetch_add(1);
                NotificationCenter::defaultCenter().postNotificationName(kChangedNotification);
            });
            continue;
        }
        if (fds[0].revents & POLLIN) {
            // The socket is non-blocking, so this reads all that is queued until recv fails.
            for (;;) {
                ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
                if (got < 0) {
                    // An overrun lost messages: something changed all the same.
                    if (errno == ENOBUFS) {
                        pending = true;
                        continue;
                    }
                    break;
                }
                int len = static_cast<int>(got);
                // One read can hold several messages, and NLMSG_NEXT lowers len as it steps over
                // each.
                for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
                    if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK ||
                        h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR)
                        pending = true;
                }
            }
        }
    }
}

} // namespace lv
