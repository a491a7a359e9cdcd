#pragma once
// Keeps one client from holding the HTTP server's connection slots with
// requests that never finish their header (slowloris) or idle keep-alive
// connections: a connection gets a deadline for its whole header, counted
// from its opening or from the end of its previous response, and is cut when
// the deadline passes. Bodies and responses are not bounded here (a media
// stream may last hours); the server's inactivity time-out covers stalls there.
//
// Threads: every call may come from any connection thread; one watchdog
// thread of its own cuts late connections. The owner must call Stop before
// the sockets it tracks are closed for good (the daemon's stop).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

class PLT_HttpConnectionGuard {
public:
    // What every server of ours grants one client: a whole header within
    // this time, and a quarter of the server's connection slots per address
    // (16 of 64), so other hosts always find some.
    static constexpr std::chrono::milliseconds kHeaderDeadline{15000};
    static unsigned int PerAddressLimit(unsigned int slots) { return slots / 4 > 1 ? slots / 4 : 1; }

    explicit PLT_HttpConnectionGuard(std::chrono::milliseconds header_deadline);
    ~PLT_HttpConnectionGuard();
    PLT_HttpConnectionGuard(const PLT_HttpConnectionGuard&) = delete;
    PLT_HttpConnectionGuard& operator=(const PLT_HttpConnectionGuard&) = delete;

    // A connection opened on socket `fd`: its header clock starts.
    void Opened(const void* connection, int fd);
    // Its request header is complete: no deadline until the response ends.
    void HeaderDone(const void* connection);
    // Its response is done: the clock starts again for the next request.
    void RequestDone(const void* connection);
    // It is closing; called before its socket is closed.
    void Closed(const void* connection);
    void Stop();

private:
    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point since;
        bool inRequest;
        bool cut;
    };
    void Watch();

    const std::chrono::milliseconds deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Entry> entries_;
    std::thread watchdog_;
};
