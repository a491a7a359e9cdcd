#pragma once
// Helpers of the UPnP layer that read the machine's state.
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"
#include "platform/kit/NPT_Results.h"

class PLT_UPnPMessageHelper {
public:
    // The device addresses that go into resource URLs, read from the system at
    // every call, in the order the system lists its interfaces: the primary
    // IPv4 address of each interface that has an address, supports multicast
    // and is not point-to-point (loopback interfaces only when no other
    // interface counts), leaving out 0.0.0.0, 127.0.0.1 and 169.254.x.x. May be
    // empty. Fails only when the interfaces cannot be read.
    static NPT_Result GetIPAddresses(NPT_List<NPT_IpAddress>& ips);

    // The same rule over a given interface list (the system's, in GetIPAddresses).
    static void SelectIPAddresses(const NPT_List<NPT_NetworkInterface>& interfaces, NPT_List<NPT_IpAddress>& ips);
};
