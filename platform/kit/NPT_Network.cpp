/*
 * Turns IPv4 addresses to and from text and network byte order, and lists the machine's
 * interfaces. An address is kept as one number in host order, so octets are reached by shifts and
 * the byte swap happens only at the socket boundary. The interface listing goes through
 * FromNetworkOrder for each address the system reports.
 */
#include "platform/kit/NPT_Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

const NPT_IpAddress NPT_IpAddress::Any(0u);
const NPT_IpAddress NPT_IpAddress::Loopback(127, 0, 0, 1);

NPT_Result NPT_IpAddress::Parse(const char* text) {
    if (!text) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_List<NPT_String> parts = NPT_String(text).Split(".");
    if (parts.GetItemCount() != 4) return NPT_ERROR_INVALID_SYNTAX;
    NPT_UInt32 v = 0;
    for (const auto& p : parts) {
        unsigned int b = 0;
        // Split keeps empty parts, so "1..2.3" also yields four and needs the empty test, which
        // must come before p[0] is read. ToInteger accepts a sign, hence the explicit refusal of
        // '+' and '-'.
        if (p.IsEmpty() || p.GetLength() > 3 || NPT_FAILED(p.ToInteger(b, false)) || b > 255 || p[0] == '+' ||
            p[0] == '-')
            return NPT_ERROR_INVALID_SYNTAX;
        v = (v << 8) | b;
    }
    addr_ = v;
    return NPT_SUCCESS;
}

NPT_String NPT_IpAddress::ToString() const {
    // Written without printf: every resource of a browse answer names its address.
    char text[16];
    char* p = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        p = std::to_chars(p, text + sizeof text, (addr_ >> shift) & 0xFF).ptr;
        if (shift != 0) *p++ = '.';
    }
    return NPT_String(text, static_cast<NPT_Size>(p - text));
}

NPT_UInt32 NPT_IpAddress::AsNetworkOrder() const { return htonl(addr_); }
NPT_IpAddress NPT_IpAddress::FromNetworkOrder(NPT_UInt32 n) { return NPT_IpAddress(ntohl(n)); }

NPT_Result NPT_NetworkInterface::GetNetworkInterfaces(NPT_List<NPT_NetworkInterface>& interfaces,
                                                      bool include_loopback) {
    interfaces.Clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NPT_FAILURE;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
        if (!(ifa->ifa_flags & IFF_UP)) continue;
        if ((ifa->ifa_flags & IFF_LOOPBACK) && !include_loopback) continue;
        NPT_Flags flags = FLAG_UP;
        if (ifa->ifa_flags & IFF_BROADCAST) flags |= FLAG_BROADCAST;
        if (ifa->ifa_flags & IFF_LOOPBACK) flags |= FLAG_LOOPBACK;
        if (ifa->ifa_flags & IFF_POINTOPOINT) flags |= FLAG_POINT_TO_POINT;
        if (ifa->ifa_flags & IFF_PROMISC) flags |= FLAG_PROMISCUOUS;
        if (ifa->ifa_flags & IFF_MULTICAST) flags |= FLAG_MULTICAST;
        auto ip = [](const sockaddr* sa) {
            if (!sa || sa->sa_family != AF_INET) return NPT_IpAddress();
            return NPT_IpAddress::FromNetworkOrder(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        };
        // On Linux the broadcast and destination addresses share one union field, so the interface
        // flags decide which of the two it holds.
        NPT_IpAddress broadcast = (ifa->ifa_flags & IFF_BROADCAST) ? ip(ifa->ifa_broadaddr) : NPT_IpAddress();
        NPT_IpAddress destination = (ifa->ifa_flags & IFF_POINTOPOINT) ? ip(ifa->ifa_dstaddr) : NPT_IpAddress();
        NPT_NetworkInterfaceAddress address(ip(ifa->ifa_addr), broadcast, destination, ip(ifa->ifa_netmask));
        // getifaddrs gives one entry per address, so an interface with two addresses shows up
        // twice under one name; the second is added to the interface already listed.
        NPT_NetworkInterface* existing =
            interfaces.Find([&](const NPT_NetworkInterface& i) { return i.GetName() == ifa->ifa_name; });
        if (existing) {
            existing->AddAddress(address);
        } else {
            NPT_NetworkInterface itf(ifa->ifa_name, flags, if_nametoindex(ifa->ifa_name));
            itf.AddAddress(address);
            interfaces.Add(itf);
        }
    }
    freeifaddrs(list);
    return NPT_SUCCESS;
}
