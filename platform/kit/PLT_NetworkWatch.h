#pragma once
// Tells its owner when the host's network changed: a link went up or down,
// an IPv4 address came or went (the kernel's routing messages). A burst of
// messages counts once, after 100 ms without another.
//
// Threads: `changed` runs on the watch's own thread; Start and Stop (and the
// destructor, which stops) belong to the owner's thread.
#include <functional>
#include <thread>

class PLT_NetworkWatch {
public:
    explicit PLT_NetworkWatch(std::function<void()> changed);
    ~PLT_NetworkWatch();
    PLT_NetworkWatch(const PLT_NetworkWatch&) = delete;
    PLT_NetworkWatch& operator=(const PLT_NetworkWatch&) = delete;

    // False when the routing messages cannot be listened to (nothing is told then).
    bool Start();
    void Stop();

private:
    void Run();

    std::function<void()> changed_;
    int netlink_ = -1;
    int wake_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};
