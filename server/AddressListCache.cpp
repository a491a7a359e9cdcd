#include "server/AddressListCache.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/kit/PLT_UPnPMessageHelper.h"

namespace lv {

AddressListCache& AddressListCache::shared() {
    static AddressListCache cache;
    return cache;
}

AddressListCache::AddressListCache() = default;

AddressListCache::~AddressListCache() {
    if (watch_ >= 0) ::close(watch_);
}

bool AddressListCache::openWatch() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    watch_ = fd;
    return true;
}

bool AddressListCache::drainWatch() {
    bool changed = false;
    char buffer[512];
    for (;;) {
        // What the messages say does not matter, only that one came: a
        // message longer than the buffer is cut (MSG_TRUNC) and dropped whole.
        ssize_t n = ::recv(watch_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            changed = true;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return changed;
        if (errno == ENOBUFS) {  // messages were lost: something changed
            changed = true;
            continue;
        }
        ::close(watch_);
        watch_ = -1;
        return true;
    }
}

NPT_Result AddressListCache::addresses(NPT_List<NPT_IpAddress>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The watch is opened before the list is read, so no change can fall
    // between the read and the first message looked for.
    if (watch_ < 0 && !openWatch()) valid_ = false;
    if (watch_ >= 0 && drainWatch()) valid_ = false;
    if (!valid_ || watch_ < 0) {
        ++reads_;
        result_ = PLT_UPnPMessageHelper::GetIPAddresses(list_);
        // A failed read is not kept: the next use asks again.
        valid_ = NPT_SUCCEEDED(result_) && watch_ >= 0;
    }
    out = list_;
    return result_;
}

std::uint64_t AddressListCache::reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

} // namespace lv
