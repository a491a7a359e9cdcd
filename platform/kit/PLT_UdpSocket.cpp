/*
 * Wraps one IPv4 UDP socket whose descriptor belongs to a single object, with -1 for none. Bind
 * creates the descriptor, so it comes before the options, Send and Receive. Addresses are turned
 * into network byte order on the way to the system and back again on return. GetLocalAddressToward
 * stands apart: it asks the system for a route through a temporary socket.
 */
#include "platform/kit/PLT_UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in toSockaddr(const NPT_SocketAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.GetPort());
    sa.sin_addr.s_addr = a.GetIpAddress().AsNetworkOrder();
    return sa;
}
} // namespace

PLT_UdpSocket& PLT_UdpSocket::operator=(PLT_UdpSocket&& o) noexcept {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void PLT_UdpSocket::Close() {
    if (fd_ >= 0) close(fd_);
    // Cleared so that a second Close cannot close an unrelated descriptor that was given the same
    // number meanwhile.
    fd_ = -1;
}

NPT_Result PLT_UdpSocket::Bind(const NPT_SocketAddress& address, bool reuse) {
    // Binding again replaces the old socket, along with its options and group memberships.
    Close();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return NPT_ERROR_SOCKET_FAILED;
    if (reuse) {
        int one = 1;
        // Must come before bind to have an effect. It lets several sockets share a port such as
        // 1900; if it fails, a conflict shows up as a bind error.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in sa = toSockaddr(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        Close();
        return NPT_ERROR_BIND_FAILED;
    }
    return NPT_SUCCESS;
}

NPT_Result PLT_UdpSocket::SetMulticastInterface(const NPT_IpAddress& itf, NPT_UInt32 ttl) {
    in_addr a{};
    a.s_addr = itf.AsNetworkOrder();
    // The option takes one byte, so `ttl` must be within 0 to 255: 260 would become 4.
    unsigned char t = static_cast<unsigned char>(ttl);
    // Loopback on lets sockets on this same machine receive what is sent to the group.
    unsigned char loop = 1;
    if (setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        return NPT_ERROR_SOCKET_FAILED;
    return NPT_SUCCESS;
}

NPT_Result PLT_UdpSocket::SetBroadcast(bool on) {
    int v = on ? 1 : 0;
    return setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0 ? NPT_SUCCESS : NPT_ERROR_SOCKET_FAILED;
}

// A membership holds for one interface, the one with address `itf`, so hearing a group on several
// interfaces takes one call for each.
NPT_Result PLT_UdpSocket::JoinGroup(const NPT_IpAddress& group, const NPT_IpAddress& itf) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = group.AsNetworkOrder();
    m.imr_interface.s_addr = itf.AsNetworkOrder();
    return setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0 ? NPT_SUCCESS : NPT_ERROR_SOCKET_FAILED;
}

NPT_Result PLT_UdpSocket::Send(const NPT_String& data, const NPT_SocketAddress& to) {
    sockaddr_in sa = toSockaddr(to);
    ssize_t n = sendto(fd_, data.GetChars(), data.GetLength(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                       sizeof sa);
    // An error gives -1, which never equals the length, so one comparison covers failed and short
    // sends.
    return n == static_cast<ssize_t>(data.GetLength()) ? NPT_SUCCESS : NPT_ERROR_WRITE_FAILED;
}

NPT_Result PLT_UdpSocket::Receive(char* buffer, std::size_t size, std::size_t& received, NPT_SocketAddress& from,
                                  NPT_Timeout timeout) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout is in milliseconds and a negative one waits without limit. An interrupted wait
    // is reported as a read failure.
    int r = poll(&p, 1, timeout);
    if (r == 0) return NPT_ERROR_TIMEOUT;
    if (r < 0) return NPT_ERROR_READ_FAILED;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC returns the datagram's full length: 9000 bytes into a buffer of 8192 give
    // `received` 9000 with only 8192 bytes stored. Callers must compare it with `size` before
    // reading the buffer.
    ssize_t n = recvfrom(fd_, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return NPT_ERROR_READ_FAILED;
    received = static_cast<std::size_t>(n);  // larger than `size` when the datagram was cut
    from = NPT_SocketAddress(NPT_IpAddress::FromNetworkOrder(sa.sin_addr.s_addr), ntohs(sa.sin_port));
    return NPT_SUCCESS;
}

NPT_Result PLT_UdpSocket::GetLocalAddressToward(const NPT_IpAddress& peer, NPT_IpAddress& local) {
    PLT_UdpSocket s;
    s.fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.fd_ < 0) return NPT_ERROR_SOCKET_FAILED;
    sockaddr_in sa = toSockaddr(NPT_SocketAddress(peer, 1900));
    // On a UDP socket connect sends nothing; it makes the system choose a route and a source
    // address, which getsockname then reports. Without a route it fails, and `local` stays
    // unchanged.
    if (connect(s.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return NPT_ERROR_CONNECTION_FAILED;
    NPT_SocketAddress a;
    NPT_Result r = s.GetLocalAddress(a);
    if (NPT_SUCCEEDED(r)) local = a.GetIpAddress();
    return r;
}

// After a Bind to port 0 this gives the port the system picked.
NPT_Result PLT_UdpSocket::GetLocalAddress(NPT_SocketAddress& address) const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return NPT_ERROR_SOCKET_FAILED;
    address = NPT_SocketAddress(NPT_IpAddress::FromNetworkOrder(sa.sin_addr.s_addr), ntohs(sa.sin_port));
    return NPT_SUCCESS;
}
