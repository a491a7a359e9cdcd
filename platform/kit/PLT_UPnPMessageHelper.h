#pragma once
// Helpers of the UPnP layer that read the machine's state.
#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Time.h"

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

    // True when `peer` is on the subnet of the interface that reaches it (the
    // one its datagram came in on), is one of our own addresses, or is
    // link-local (169.254/16). Searches from elsewhere, or with a forged
    // source, are not answered: the answers would go to a third party.
    static bool IsOnLocalSubnet(const NPT_IpAddress& peer);

    // The request's "If-Modified-Since" time, parsed as RFC 1123, else RFC
    // 1036, else ANSI C. NPT_ERROR_NO_SUCH_ITEM without the header,
    // NPT_ERROR_INVALID_SYNTAX when it does not parse.
    static NPT_Result GetIfModifiedSince(const NPT_HttpMessage& message, NPT_TimeStamp& since);
};
