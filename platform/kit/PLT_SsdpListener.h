#pragma once
// The engine's SSDP listener: one socket on port 1900, a member of
// 239.255.255.250 on every multicast-capable interface, read by one thread.
// Every well-formed datagram goes to the registered packet listeners (device
// hosts answer searches, control points take announcements); malformed ones
// are dropped with a log line.
//
// Threads: AddListener/RemoveListener from any thread; RemoveListener waits
// until a delivery in flight has returned. Listeners are called on the
// listener thread and must not block (they post work to their own loops).
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit/PLT_SsdpMessage.h"
#include "platform/kit/PLT_UdpSocket.h"

class PLT_SsdpPacketListener {
public:
    virtual ~PLT_SsdpPacketListener() = default;
    virtual void OnSsdpPacket(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) = 0;
};

class PLT_SsdpListener {
public:
    PLT_SsdpListener() = default;
    ~PLT_SsdpListener();
    PLT_SsdpListener(const PLT_SsdpListener&) = delete;
    PLT_SsdpListener& operator=(const PLT_SsdpListener&) = delete;

    NPT_Result Start();
    NPT_Result Stop();
    bool IsRunning() const { return thread_.joinable(); }

    void AddListener(PLT_SsdpPacketListener* listener);
    void RemoveListener(PLT_SsdpPacketListener* listener);

private:
    void Run();
    void JoinGroups();

    PLT_UdpSocket socket_;
    int wake_ = -1;  // eventfd that ends the receive loop
    std::thread thread_;
    std::mutex mutex_;  // guards listeners_; held while delivering
    std::vector<PLT_SsdpPacketListener*> listeners_;
};
