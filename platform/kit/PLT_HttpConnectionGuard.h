#pragma once
// Keeps clients from shutting others out of an HTTP server's connection
// slots:
// - A connection gets a deadline for its whole header, counted from its
//   opening or from the end of its previous response, and is cut when the
//   deadline passes (requests that never finish their header, idle
//   keep-alive connections). Bodies and responses are not bounded here (a
//   media stream may last hours); the server's inactivity time-out covers
//   stalls there.
// - Slots are shared among addresses: one address holds at most a quarter
//   of them, and when every slot is taken a new connection from an address
//   that holds fewer than another is let in all the same: the oldest idle
//   connection (no request under way) of the address that holds the most
//   is cut for it. So a few addresses that reconnect as fast as they are
//   cut cannot keep another host out.
//
// Threads: every call may come from any connection thread; one watchdog
// thread of its own cuts late connections. The owner must call Stop before
// the sockets it tracks are closed for good (the daemon's stop).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class PLT_HttpConnectionGuard {
public:
    // What every server of ours grants one client: a whole header within
    // this time, and at most a quarter of the server's connection slots.
    static constexpr std::chrono::milliseconds kHeaderDeadline{15000};
    static unsigned int PerAddressLimit(unsigned int slots) { return slots / 4 > 1 ? slots / 4 : 1; }

    // `slots` connections in all; `per_address` of them for one address
    // (0: PerAddressLimit of the slots).
    PLT_HttpConnectionGuard(std::chrono::milliseconds header_deadline, unsigned int slots = 64,
                            unsigned int per_address = 0);
    ~PLT_HttpConnectionGuard();
    PLT_HttpConnectionGuard(const PLT_HttpConnectionGuard&) = delete;
    PLT_HttpConnectionGuard& operator=(const PLT_HttpConnectionGuard&) = delete;

    // A connection from `address` was accepted: true when it may be served
    // (a slot is kept for it until Opened or Abandon), false when it must be
    // closed at once. May cut another address's idle connection to make room.
    bool Admit(const std::string& address);
    // An admitted connection that will not open after all.
    void Abandon(const std::string& address);
    // A connection opened on socket `fd`: its header clock starts.
    void Opened(const void* connection, int fd, const std::string& address);
    // Its request header is complete: no deadline until the response ends.
    void HeaderDone(const void* connection);
    // Its response is done: the clock starts again for the next request.
    void RequestDone(const void* connection);
    // It is closing; called before its socket is closed.
    void Closed(const void* connection);
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        int fd;
        std::string address;
        Clock::time_point since;
        bool inRequest;
        bool cut;
    };
    struct Pending {
        std::string address;
        Clock::time_point at;
    };
    void Watch();
    // Under the lock: cuts a connection, which its own thread then closes.
    void Cut(Entry& entry, const char* why);

    const std::chrono::milliseconds deadline_;
    const unsigned int slots_;
    const unsigned int perAddress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Entry> entries_;
    std::vector<Pending> pending_;  // admitted, not opened yet
    std::thread watchdog_;
};
