/*
 * Keeps registrations as shared entries in one list under a mutex, and runs callbacks with that
 * mutex released. A post copies the matching entries and raises each one's running count around
 * its call. A removal takes entries off the list, marks them removed and sleeps until their counts
 * fall to the runs on its own thread's stack, which a thread-local list records.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <thread>

namespace lv {

struct NotificationCenter::Entry {
    Token token;
    const void* observer;
    std::string name;
    Callback callback;
    // Guarded by the centre's mutex.
    bool removed = false;
    int running = 0;
};

namespace {
// The entries whose callbacks are running on this thread, innermost last.
thread_local std::vector<const void*> tCurrentEntries;
} // namespace

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // never destroyed: posted to until exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, std::string name, Callback callback) {
    // Token 0 means no registration: nextToken_ starts at 1 and removeObserverToken ignores 0.
    if (!callback) return 0;
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = std::move(name);
    entry->callback = std::move(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    entry->token = nextToken_++;
    entries_.push_back(entry);
    return entry->token;
}

template <class Match>
void NotificationCenter::removeWhere(Match match) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Entry>> removed;
    // The stable partition leaves the remaining entries in the order they were added, which is the
    // order of delivery.
    auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const auto& e) { return !match(*e); });
    for (auto it = keep; it != entries_.end(); ++it) {
        (*it)->removed = true;
        removed.push_back(std::move(*it));
    }
    entries_.erase(keep, entries_.end());
    // Wait for callbacks on other threads; those up this thread's own stack
    // cannot finish before we return.
    auto ownRuns = [](const Entry* e) {
        return static_cast<int>(std::count(tCurrentEntries.begin(), tCurrentEntries.end(), e));
    };
    // An entry running once here and once on another thread has a count of 2 and one own run, so
    // the wait ends when the other call brings the count to 1.
    finished_.wait(lock, [&] {
        return std::all_of(removed.begin(), removed.end(),
                           [&](const auto& e) { return e->running <= ownRuns(e.get()); });
    });
}

void NotificationCenter::removeObserver(const void* observer) {
    removeWhere([&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name) {
    removeWhere([&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::removeObserverToken(Token token) {
    if (token == 0) return;
    removeWhere([&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::postNotificationName(std::string_view name, const Value& object) {
    postNotification(Notification{std::string(name), object});
}

void NotificationCenter::postNotification(const Notification& notification) {
    // The shared pointers keep an entry and its callback alive when it is removed during the post.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : entries_)
            if (e->name == notification.name) targets.push_back(e);
    }
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Tested under the same lock that raises the count: either the removal is seen here,
            // or it sees the raised count and waits.
            if (e->removed) continue;
            ++e->running;
        }
        tCurrentEntries.push_back(e.get());
        // A destructor undoes the bookkeeping, so a callback that throws does not leave the count
        // raised and a removal waiting for good.
        struct Done {
            NotificationCenter* self;
            Entry* entry;
            ~Done() {
                tCurrentEntries.pop_back();
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    --entry->running;
                }
                self->finished_.notify_all();
            }
        } done{this, e.get()};
        e->callback(notification);
    }
}

} // namespace lv
