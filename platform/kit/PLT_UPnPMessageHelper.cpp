/*
 * Reads the machine's interfaces and routing to find the addresses peers can use and to tell
 * whether a peer is on our subnet, and parses one date header of a request. The methods are static
 * and keep nothing between calls, so a changed network shows at the next call. GetIPAddresses only
 * fetches the interface list; the choice is made in SelectIPAddresses, which works on a list from
 * elsewhere just as well.
 */
#include "platform/kit/PLT_UPnPMessageHelper.h"

#include "platform/kit/PLT_UdpSocket.h"

NPT_Result PLT_UPnPMessageHelper::GetIPAddresses(NPT_List<NPT_IpAddress>& ips)
{
    ips.Clear();
    NPT_List<NPT_NetworkInterface> interfaces;
    NPT_Result result = NPT_NetworkInterface::GetNetworkInterfaces(interfaces, true);
    if (NPT_FAILED(result)) return result;
    SelectIPAddresses(interfaces, ips);
    return NPT_SUCCESS;
}

void PLT_UPnPMessageHelper::SelectIPAddresses(const NPT_List<NPT_NetworkInterface>& interfaces,
                                              NPT_List<NPT_IpAddress>& ips)
{
    ips.Clear();
    auto counts = [](const NPT_NetworkInterface& itf) {
        NPT_Flags f = itf.GetFlags();
        return !itf.GetAddresses().IsEmpty() && (f & NPT_NetworkInterface::FLAG_MULTICAST) &&
               !(f & NPT_NetworkInterface::FLAG_POINT_TO_POINT) && !(f & NPT_NetworkInterface::FLAG_LOOPBACK);
    };
    // This has to be known before the selection, since one qualifying interface anywhere in the
    // list rules out the loopback ones.
    bool any = false;
    for (const auto& itf : interfaces) any = any || counts(itf);

    for (const auto& itf : interfaces) {
        bool loopback = itf.GetFlags() & NPT_NetworkInterface::FLAG_LOOPBACK;
        if (any ? !counts(itf) : (!loopback || itf.GetAddresses().IsEmpty())) continue;
        // Both branches above skip an interface without addresses, so there is a first item.
        const NPT_IpAddress& ip = itf.GetAddresses().GetFirstItem()->GetPrimaryAddress();
        // Unusable for a peer: unset, this machine's loopback, IPv4 link-local.
        if (ip.IsUnspecified() || ip == NPT_IpAddress::Loopback || (ip.AsLong() >> 16) == 0xA9FE) continue;
        ips.Add(ip);
    }
}

NPT_Result PLT_UPnPMessageHelper::GetIfModifiedSince(const NPT_HttpMessage& message, NPT_TimeStamp& since)
{
    const NPT_String* value = message.GetHeaders().GetHeaderValue(NPT_HTTP_HEADER_IF_MODIFIED_SINCE);
    if (!value) return NPT_ERROR_NO_SUCH_ITEM;
    NPT_DateTime date;
    for (auto format : {NPT_DateTime::FORMAT_RFC_1123, NPT_DateTime::FORMAT_RFC_1036, NPT_DateTime::FORMAT_ANSI}) {
        // Parsing and conversion must both succeed; a date that parses but cannot be converted
        // goes on to the next format.
        if (NPT_SUCCEEDED(date.FromString(*value, format)) && NPT_SUCCEEDED(date.ToTimeStamp(since)))
            return NPT_SUCCESS;
    }
    return NPT_ERROR_INVALID_SYNTAX;
}

bool PLT_UPnPMessageHelper::IsOnLocalSubnet(const NPT_IpAddress& peer) {
    // Decided before the route lookup, so it holds whatever the routing table says: 169 is 0xA9
    // and 254 is 0xFE.
    if ((peer.AsLong() >> 16) == 0xA9FE) return true;  // 169.254.0.0/16
    if (peer.IsUnspecified() || peer.IsMulticast() || peer.AsLong() == 0xFFFFFFFF) return false;
    NPT_IpAddress local;
    // The system's route picks the local address, and only the subnet of that address counts
    // below, not those of other interfaces.
    if (NPT_FAILED(PLT_UdpSocket::GetLocalAddressToward(peer, local))) return false;
    NPT_List<NPT_NetworkInterface> interfaces;
    if (NPT_FAILED(NPT_NetworkInterface::GetNetworkInterfaces(interfaces, true))) return false;
    for (const auto& i : interfaces) {
        for (const auto& a : i.GetAddresses()) {
            if (!(a.GetPrimaryAddress() == local)) continue;
            // Tested before the mask, so our own address passes even when its netmask is 0.
            if (peer == local) return true;
            NPT_UInt32 mask = a.GetNetMask().AsLong();
            if (mask != 0 && (peer.AsLong() & mask) == (local.AsLong() & mask)) return true;
        }
    }
    return false;
}
