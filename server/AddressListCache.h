#pragma once
// The machine's addresses for resource URLs, as
// PLT_UPnPMessageHelper::GetIPAddresses reads them, kept between requests
// while nothing about the interfaces changed.
//
// Reading the list asks the kernel for a dump of every interface and address
// (getifaddrs), which costs a Browse answer more than some of its objects. A
// routing socket subscribed to link and address changes is opened before the
// first read; at each use whatever it received since is drained without
// waiting, and any message (or an overrun of its queue) means the list is read
// again. A change is announced before the call that made it returns, so a use
// that starts after a change has completed always sees it. Without such a
// socket the list is read at every use, as before.
//
// One per process (the socket belongs to the network namespace it was opened
// in, which is this process's); callable from any thread.
#include <cstdint>
#include <mutex>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"

namespace lv {

class AddressListCache {
public:
    static AddressListCache& shared();

    AddressListCache();
    ~AddressListCache();
    AddressListCache(const AddressListCache&) = delete;
    AddressListCache& operator=(const AddressListCache&) = delete;

    // The addresses as the system has them now.
    NPT_Result addresses(NPT_List<NPT_IpAddress>& out);

    // How many times the list was read from the system (for tests).
    std::uint64_t reads() const;

private:
    bool openWatch();
    // Whether the watch received anything since the last call; closes it on
    // an error other than an overrun.
    bool drainWatch();

    mutable std::mutex mutex_;
    int watch_ = -1;
    bool valid_ = false;
    NPT_Result result_ = NPT_SUCCESS;
    NPT_List<NPT_IpAddress> list_;
    std::uint64_t reads_ = 0;
};

} // namespace lv
