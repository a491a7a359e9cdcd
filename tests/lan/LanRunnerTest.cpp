// Runs inside tests/lan/lan-run.sh: the namespace has veth0 = 192.0.2.10.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closes its descriptor at scope end, also when an ASSERT returns early. A negative value is
// skipped, so the -1 of a failed boundUdp can be wrapped first and checked afterwards.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// Port 0 makes the kernel pick a free port, which is enough for a socket that only sends. Gives -1
// when the bind fails.
int boundUdp(const char* addr, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr, &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A timeout, an error and an empty datagram all give "", so callers must expect non-empty data.
// Anything past 2048 bytes is cut off.
std::string receive(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    char buf[2048];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void sendTo(int fd, const char* addr, uint16_t port, const std::string& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, addr, &to.sin_addr);
    // ASSERT_EQ needs a void function and leaves only this helper; the calling test goes on to its
    // receive.
    ASSERT_EQ(::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(data.size()));
}

} // namespace

TEST(TestLan, RunsInsideTheNamespace) {
    ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1");
}

TEST(TestLan, SsdpSizedDatagramReachesTheMulticastGroup) {
    Fd rx(boundUdp("0.0.0.0", 1900));
    ASSERT_GE(rx.fd, 0);
    ip_mreq mreq{};
    inet_pton(AF_INET, "239.255.255.250", &mreq.imr_multiaddr);
    inet_pton(AF_INET, "192.0.2.10", &mreq.imr_interface);
    // The join has to precede the send, as a datagram sent earlier is not kept for later members.
    ASSERT_EQ(setsockopt(rx.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq), 0) << strerror(errno);

    Fd tx(boundUdp("192.0.2.10", 0));
    ASSERT_GE(tx.fd, 0);
    in_addr ifaddr{};
    inet_pton(AF_INET, "192.0.2.10", &ifaddr);
    setsockopt(tx.fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr);
    unsigned char loop = 1, ttl = 2;
    setsockopt(tx.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    setsockopt(tx.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);

    std::string msg =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
        "MX: 1\r\nST: upnp:rootdevice\r\n\r\n";
    // Pads with spaces to 512 bytes, so comparing the whole string also shows a shortened
    // datagram.
    msg.resize(512, ' ');
    sendTo(tx.fd, "239.255.255.250", 1900, msg);
    EXPECT_EQ(receive(rx.fd, 3000), msg);
}

TEST(TestLan, BroadcastDatagramIsReceived) {
    Fd rx(boundUdp("0.0.0.0", 1901));
    ASSERT_GE(rx.fd, 0);
    Fd tx(boundUdp("0.0.0.0", 0));
    ASSERT_GE(tx.fd, 0);
    sendTo(tx.fd, "255.255.255.255", 1901, "hello broadcast");
    EXPECT_EQ(receive(rx.fd, 3000), "hello broadcast");
}
