/*
 * Models an IPv4 address as a 32-bit host-order number and builds the other types on it: an
 * address with a port, an address with its subnet, and a named interface holding several of those.
 * Host order is what lets the class tests and the subnet comparison work with plain shifts and
 * masks. Equality is memberwise, so two socket addresses match only when both address and port do.
 */
#pragma once
// IPv4 addresses, socket addresses and the machine's network interfaces.
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Types.h"

class NPT_IpAddress {
public:
    NPT_IpAddress() = default;
    // From a value in host byte order (0xC0000201 is 192.0.2.1).
    explicit NPT_IpAddress(NPT_UInt32 host_order) : addr_(host_order) {}
    // The bytes are widened before shifting, since a promoted int could not hold 192 << 24. The
    // first argument is the leftmost octet.
    NPT_IpAddress(NPT_Byte a, NPT_Byte b, NPT_Byte c, NPT_Byte d)
        : addr_((NPT_UInt32(a) << 24) | (NPT_UInt32(b) << 16) | (NPT_UInt32(c) << 8) | d) {}

    // Dotted-quad text only; fails with NPT_ERROR_INVALID_SYNTAX otherwise.
    NPT_Result Parse(const char* text);
    NPT_String ToString() const;
    NPT_UInt32 AsLong() const { return addr_; }
    // Network byte order, for sockaddr_in.
    NPT_UInt32 AsNetworkOrder() const;
    static NPT_IpAddress FromNetworkOrder(NPT_UInt32 n);
    bool IsUnspecified() const { return addr_ == 0; }
    // The whole 127.x.x.x block counts, not just the Loopback constant.
    bool IsLoopback() const { return (addr_ >> 24) == 127; }
    bool IsMulticast() const { return (addr_ >> 28) == 0xE; }
    bool operator==(const NPT_IpAddress&) const = default;

    static const NPT_IpAddress Any;
    static const NPT_IpAddress Loopback;

private:
    NPT_UInt32 addr_ = 0;
};

class NPT_SocketAddress {
public:
    NPT_SocketAddress() = default;
    NPT_SocketAddress(const NPT_IpAddress& ip, NPT_UInt16 port) : ip_(ip), port_(port) {}
    const NPT_IpAddress& GetIpAddress() const { return ip_; }
    NPT_UInt16 GetPort() const { return port_; }
    void SetIpAddress(const NPT_IpAddress& ip) { ip_ = ip; }
    void SetPort(NPT_UInt16 port) { port_ = port; }
    NPT_String ToString() const { return ip_.ToString() + NPT_String::Format(":%u", port_); }
    bool operator==(const NPT_SocketAddress&) const = default;

private:
    NPT_IpAddress ip_;
    NPT_UInt16 port_ = 0;
};

class NPT_NetworkInterfaceAddress {
public:
    NPT_NetworkInterfaceAddress(const NPT_IpAddress& primary, const NPT_IpAddress& broadcast,
                                const NPT_IpAddress& destination, const NPT_IpAddress& netmask)
        : primary_(primary), broadcast_(broadcast), destination_(destination), netmask_(netmask) {}
    const NPT_IpAddress& GetPrimaryAddress() const { return primary_; }
    const NPT_IpAddress& GetBroadcastAddress() const { return broadcast_; }
    const NPT_IpAddress& GetDestinationAddress() const { return destination_; }
    const NPT_IpAddress& GetNetMask() const { return netmask_; }
    // True when `address` lies in this address's subnet.
    bool IsAddressInNetwork(const NPT_IpAddress& address) const {
        return (address.AsLong() & netmask_.AsLong()) == (primary_.AsLong() & netmask_.AsLong());
    }

private:
    NPT_IpAddress primary_, broadcast_, destination_, netmask_;
};

class NPT_NetworkInterface {
public:
    // Each flag is a separate bit so they can be combined with |. These are the kit's own values;
    // GetNetworkInterfaces translates the system's IFF_ flags into them one by one.
    static constexpr NPT_Flags FLAG_BROADCAST = 0x01;
    static constexpr NPT_Flags FLAG_LOOPBACK = 0x02;
    static constexpr NPT_Flags FLAG_POINT_TO_POINT = 0x04;
    static constexpr NPT_Flags FLAG_PROMISCUOUS = 0x08;
    static constexpr NPT_Flags FLAG_MULTICAST = 0x10;
    static constexpr NPT_Flags FLAG_UP = 0x20;

    NPT_NetworkInterface(const char* name, NPT_Flags flags, unsigned int index = 0)
        : name_(name), flags_(flags), index_(index) {}
    const NPT_String& GetName() const { return name_; }
    NPT_Flags GetFlags() const { return flags_; }
    unsigned int GetIndex() const { return index_; }
    const NPT_List<NPT_NetworkInterfaceAddress>& GetAddresses() const { return addresses_; }
    void AddAddress(const NPT_NetworkInterfaceAddress& a) { addresses_.Add(a); }
    // One matching address is enough; an interface without addresses matches nothing.
    bool IsAddressInNetwork(const NPT_IpAddress& address) const {
        for (const auto& a : addresses_)
            if (a.IsAddressInNetwork(address)) return true;
        return false;
    }

    // The interfaces that are up and have at least one IPv4 address, in the
    // system's order. With `include_loopback` off, loopback ones are left out.
    static NPT_Result GetNetworkInterfaces(NPT_List<NPT_NetworkInterface>& interfaces, bool include_loopback = false);

private:
    NPT_String name_;
    NPT_Flags flags_;
    // GetNetworkInterfaces fills this from if_nametoindex, which returns 0 when the name has no
    // index.
    unsigned int index_;
    NPT_List<NPT_NetworkInterfaceAddress> addresses_;
};
