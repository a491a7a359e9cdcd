#pragma once
// A move-only UDP socket (IPv4) with the options SSDP needs.
#include "platform/kit/NPT_Network.h"

class PLT_UdpSocket {
public:
    PLT_UdpSocket() = default;
    ~PLT_UdpSocket() { Close(); }
    PLT_UdpSocket(PLT_UdpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    PLT_UdpSocket& operator=(PLT_UdpSocket&& o) noexcept;
    PLT_UdpSocket(const PLT_UdpSocket&) = delete;
    PLT_UdpSocket& operator=(const PLT_UdpSocket&) = delete;

    // Opens and binds to `address` (port 0: any); with `reuse`, SO_REUSEADDR
    // so several programs can share the SSDP port.
    NPT_Result Bind(const NPT_SocketAddress& address, bool reuse = false);
    // Multicast sends leave through `itf` with `ttl`, looped back to this host.
    NPT_Result SetMulticastInterface(const NPT_IpAddress& itf, NPT_UInt32 ttl);
    NPT_Result SetBroadcast(bool on);
    NPT_Result JoinGroup(const NPT_IpAddress& group, const NPT_IpAddress& itf);
    NPT_Result Send(const NPT_String& data, const NPT_SocketAddress& to);
    // Waits up to `timeout` ms; NPT_ERROR_TIMEOUT when nothing came.
    NPT_Result Receive(char* buffer, std::size_t size, std::size_t& received, NPT_SocketAddress& from,
                       NPT_Timeout timeout);
    // The local address of a socket connected to `peer`: the address this host uses toward it.
    static NPT_Result GetLocalAddressToward(const NPT_IpAddress& peer, NPT_IpAddress& local);
    NPT_Result GetLocalAddress(NPT_SocketAddress& address) const;

    int GetFd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};
