/*
 * Listens on a netlink socket from its own thread and calls the owner back once the messages
 * pause. Start opens the socket and an eventfd before launching Run; Stop writes to the eventfd,
 * joins the thread and closes both, after which Start may be called again.
 */
#include "platform/kit/PLT_NetworkWatch.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

PLT_NetworkWatch::PLT_NetworkWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

PLT_NetworkWatch::~PLT_NetworkWatch() { Stop(); }

bool PLT_NetworkWatch::Start() {
    if (thread_.joinable()) return true;
    netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink_ < 0) return false;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0 || ::bind(netlink_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // No thread runs yet, so this only closes whichever descriptors were opened.
        Stop();
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void PLT_NetworkWatch::Stop() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    // Closed after the join, since Run polls both descriptors until it returns.
    if (netlink_ >= 0) ::close(netlink_);
    if (wake_ >= 0) ::close(wake_);
    netlink_ = wake_ = -1;
}

void PLT_NetworkWatch::Run() {
    bool pending = false;
    for (;;) {
        pollfd fds[2] = {{netlink_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Each message restarts the 100 ms: messages at 0, 60 and 120 ms give one call at about
        // 220 ms.
        int n = ::poll(fds, 2, pending ? 100 : -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked first, so a stop drops a pending notification.
        if (fds[1].revents) return;
        if (n == 0) {  // quiet again after a burst
            pending = false;
            changed_();
            continue;
        }
        char buffer[4096];
        // What the messages say does not matter, only that one came (lost ones too).
        while (::recv(netlink_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == ENOBUFS || errno == EINTR)
            pending = true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
}
