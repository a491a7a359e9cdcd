#include "platform/kit/PLT_HttpConnectionGuard.h"

#include <sys/socket.h>

#include "platform/foundation/Log.h"

PLT_HttpConnectionGuard::PLT_HttpConnectionGuard(std::chrono::milliseconds header_deadline)
    : deadline_(header_deadline), watchdog_([this] { Watch(); }) {}

PLT_HttpConnectionGuard::~PLT_HttpConnectionGuard() { Stop(); }

void PLT_HttpConnectionGuard::Opened(const void* connection, int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[connection] = Entry{fd, std::chrono::steady_clock::now(), false, false};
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
    it->second.since = std::chrono::steady_clock::now();
}

void PLT_HttpConnectionGuard::Closed(const void* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(connection);
}

void PLT_HttpConnectionGuard::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        entries_.clear();
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

void PLT_HttpConnectionGuard::Watch() {
    const auto tick = std::max(std::chrono::milliseconds(100), std::min(deadline_ / 4, std::chrono::milliseconds(1000)));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, tick);
        if (stopping_) break;
        auto now = std::chrono::steady_clock::now();
        for (auto& [connection, e] : entries_) {
            if (e.inRequest || e.cut || now - e.since < deadline_) continue;
            // Under the lock the entry is still registered, so its socket is
            // still open (Closed comes first): the descriptor is this one's.
            // Shutting it down wakes the connection's thread, which closes it.
            e.cut = true;
            lv::Log::debug("kit.http", "connection without a whole request after %lld ms cut",
                           static_cast<long long>(deadline_.count()));
            shutdown(e.fd, SHUT_RDWR);
        }
    }
}
