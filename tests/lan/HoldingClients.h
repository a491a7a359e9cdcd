#pragma once
// Misbehaving clients for tests in the test LAN: extra source addresses on
// the second end of the veth pair (a few phones, or one box with several
// addresses), and connections from them that sit idle and are opened again
// as soon as the server closes them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace lantest {

// "192.0.2.<first>" .. "192.0.2.<first + count - 1>", added to veth1.
inline std::vector<std::string> addPeerAddresses(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string a = "192.0.2." + std::to_string(first + i);
        std::string command = "ip addr add " + a + "/24 dev veth1 2>/dev/null; ip addr show dev veth1 | grep -q ' " + a + "/'";
        if (std::system(command.c_str()) == 0) out.push_back(a);
    }
    return out;
}

// A TCP connection from `source` to `host`:`port`; -1 on failure.
inline int connectFrom(const std::string& source, const std::string& host, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &dst.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer has closed `fd` (or reset it).
inline bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// `perAddress` idle connections from each of `sources` to host:port, each
// opened again as soon as the server closes it, until the holder goes.
class IdleConnectionHolder {
public:
    IdleConnectionHolder(std::vector<std::string> sources, std::string host, std::uint16_t port, int perAddress)
        : sources_(std::move(sources)), host_(std::move(host)), port_(port) {
        for (const std::string& s : sources_)
            for (int i = 0; i < perAddress; ++i) fds_.push_back({s, connectFrom(s, host_, port_)});
        thread_ = std::thread([this] {
            while (!stop_) {
                for (auto& [source, fd] : fds_) {
                    if (fd >= 0 && !closedByPeer(fd)) continue;
                    if (fd >= 0) ::close(fd);
                    fd = connectFrom(source, host_, port_);
                    ++reopened_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~IdleConnectionHolder() {
        stop_ = true;
        thread_.join();
        for (auto& [source, fd] : fds_)
            if (fd >= 0) ::close(fd);
    }
    IdleConnectionHolder(const IdleConnectionHolder&) = delete;
    IdleConnectionHolder& operator=(const IdleConnectionHolder&) = delete;
    // How often a connection was opened again after the server closed it.
    int reopened() const { return reopened_; }

private:
    std::vector<std::string> sources_;
    std::string host_;
    std::uint16_t port_;
    std::vector<std::pair<std::string, int>> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

} // namespace lantest
