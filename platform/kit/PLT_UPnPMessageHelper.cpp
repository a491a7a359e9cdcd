#include "platform/kit/PLT_UPnPMessageHelper.h"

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
    bool any = false;
    for (const auto& itf : interfaces) any = any || counts(itf);

    for (const auto& itf : interfaces) {
        bool loopback = itf.GetFlags() & NPT_NetworkInterface::FLAG_LOOPBACK;
        if (any ? !counts(itf) : (!loopback || itf.GetAddresses().IsEmpty())) continue;
        const NPT_IpAddress& ip = itf.GetAddresses().GetFirstItem()->GetPrimaryAddress();
        // Unusable for a peer: unset, this machine's loopback, IPv4 link-local.
        if (ip.IsUnspecified() || ip == NPT_IpAddress::Loopback || (ip.AsLong() >> 16) == 0xA9FE) continue;
        ips.Add(ip);
    }
}
