/*
 * Shares a server's connection slots among client addresses and cuts connections whose request
 * header comes too late. A connection is first pending, then an entry that alternates between
 * waiting for a header and being in a request, until it is reported closed. Connection threads and
 * the watchdog meet in these two tables under one mutex. A cut only marks the entry and shuts its
 * socket down; the entry stays until its own thread closes it. An admission must be followed by
 * Opened or Abandon, or its slot stays taken until the pending lifetime has passed.
 */
#include "platform/kit/PLT_HttpConnectionGuard.h"

#include <sys/socket.h>

#include <algorithm>

#include "platform/foundation/Log.h"

namespace {
// An admitted connection that has not opened by then never will.
constexpr std::chrono::seconds kPendingLifetime{5};
} // namespace

// The watchdog is the last member declared, so its thread starts after the mutex, tables and
// limits it uses exist. Both limits are at least 1: 64 slots give 16 per address, 3 slots give 1.
PLT_HttpConnectionGuard::PLT_HttpConnectionGuard(std::chrono::milliseconds header_deadline, unsigned int slots,
                                                 unsigned int per_address)
    : deadline_(header_deadline), slots_(std::max(1u, slots)),
      perAddress_(per_address ? per_address : PerAddressLimit(std::max(1u, slots))), watchdog_([this] { Watch(); }) {}

PLT_HttpConnectionGuard::~PLT_HttpConnectionGuard() { Stop(); }

bool PLT_HttpConnectionGuard::Admit(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    // Counted without building anything: this runs for every connection.
    unsigned int live = 0, mine = 0;
    for (const auto& [connection, e] : entries_) {
        // A cut connection no longer counts, though its thread may still be closing it; otherwise
        // the slot it gave up could not be used at once.
        if (e.cut) continue;
        ++live;
        if (e.address == address) ++mine;
    }
    // Pending admissions count as well, so a burst of accepts cannot pass the limits before the
    // first of them has opened.
    for (const Pending& p : pending_) {
        ++live;
        if (p.address == address) ++mine;
    }
    if (mine >= perAddress_) {
        lv::Log::debug("kit.http", "connection refused: %u open from its address", mine);
        return false;
    }
    if (live >= slots_) {
        // Every slot is taken (rare): who holds how many.
        std::unordered_map<std::string, unsigned int> held;
        for (const auto& [connection, e] : entries_)
            if (!e.cut) ++held[e.address];
        for (const Pending& p : pending_) ++held[p.address];
        // Full: the address holding the most gives up its oldest idle
        // connection, when it holds more than this one would.
        Entry* victim = nullptr;
        unsigned int victimHeld = 0;
        for (auto& [connection, e] : entries_) {
            if (e.cut || e.inRequest) continue;
            unsigned int n = held[e.address];
            // After the exchange the victim's address holds n - 1 and the newcomer's mine + 1.
            // With mine = 1, an address holding 2 is spared and one holding 3 loses one. Without
            // the + 1, two addresses could keep taking the same slot from each other. The
            // newcomer's own address never qualifies.
            if (n <= mine + 1) continue;
            // The largest holder loses; among equal holders, the connection that has been idle
            // longest.
            if (!victim || n > victimHeld || (n == victimHeld && e.since < victim->since)) {
                victim = &e;
                victimHeld = n;
            }
        }
        if (!victim) {
            lv::Log::debug("kit.http", "connection refused: every slot taken, %u from its address", mine);
            return false;
        }
        Cut(*victim, "an idle connection of the address holding the most cut for another address");
    }
    // Recorded under the same lock as the count, so two threads cannot both take the last slot.
    pending_.push_back(Pending{address, Clock::now()});
    return true;
}

void PLT_HttpConnectionGuard::Abandon(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pending records of one address are interchangeable, so the oldest is removed, and only that
    // one.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.address == address; });
    if (it != pending_.end()) pending_.erase(it);
}

void PLT_HttpConnectionGuard::Opened(const void* connection, int fd, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.address == address; });
    if (it != pending_.end()) pending_.erase(it);
    // Registered even if its pending record has already expired. Assignment replaces any entry
    // left under the same pointer.
    entries_[connection] = Entry{fd, address, Clock::now(), false, false};
}

void PLT_HttpConnectionGuard::HeaderDone(const void* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(connection);
    if (it != entries_.end()) it->second.inRequest = true;
}

void PLT_HttpConnectionGuard::RequestDone(const void* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(connection);
    if (it == entries_.end()) return;
    it->second.inRequest = false;
    it->second.since = Clock::now();
}

void PLT_HttpConnectionGuard::Closed(const void* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waits for a cut in progress. Once the entry is gone, its descriptor number can be reused
    // without a later cut hitting the new socket.
    entries_.erase(connection);
}

void PLT_HttpConnectionGuard::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emptying the tables keeps the watchdog from shutting down descriptors that are closed
        // after this.
        stopping_ = true;
        entries_.clear();
        pending_.clear();
    }
    wake_.notify_all();
    // Joined without the lock: the watchdog needs the mutex to leave its wait and see `stopping_`.
    // A second call finds nothing to join.
    if (watchdog_.joinable()) watchdog_.join();
}

void PLT_HttpConnectionGuard::Cut(Entry& entry, const char* why) {
    // Under the lock the entry is still registered, so its socket is still
    // open (Closed comes first): the descriptor is this one's. Shutting it
    // down wakes the connection's thread, which closes it.
    entry.cut = true;
    lv::Log::debug("kit.http", "%s", why);
    shutdown(entry.fd, SHUT_RDWR);
}

void PLT_HttpConnectionGuard::Watch() {
    // A quarter of the deadline, held between 100 ms and 1 s: 15 s gives 1 s, 200 ms gives 100 ms.
    // A late connection may outlive its deadline by about one tick.
    const auto tick = std::max(std::chrono::milliseconds(100), std::min(deadline_ / 4, std::chrono::milliseconds(1000)));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, tick);
        if (stopping_) break;
        auto now = Clock::now();
        for (auto& [connection, e] : entries_) {
            if (e.inRequest || e.cut || now - e.since < deadline_) continue;
            Cut(e, "connection without a whole request in time cut");
        }
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return now - p.at > kPendingLifetime; }),
                       pending_.end());
    }
}
