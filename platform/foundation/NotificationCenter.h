#pragma once
// Named notifications whose object carries the payload (the user-info
// dictionary of the platform is always nil in this application).
//
// Delivery is synchronous on the posting thread, to the observers of that
// name in the order they were added. Observers may be added and removed at
// any time, from any thread, also from inside a callback: one added during a
// post is not called by that post; one removed during a post is not called
// afterwards.
//
// removeObserver returns only after every callback of the removed observers
// that is running on other threads has finished, so an observer may be
// destroyed right after removing itself. Callbacks running further up the
// calling thread's own stack are not waited for (they are the caller). Do not
// remove, from inside a callback, an observer whose callback may at that
// moment be removing yours on another thread: the two would wait for each
// other.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace lv {

struct Notification {
    std::string name;
    Value object;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // addObserver:selector:name:object: with a nil sender filter. `observer`
    // identifies the owner for removeObserver(observer); it is never
    // dereferenced. Returns a token for removing this one registration.
    Token addObserver(const void* observer, std::string name, Callback callback);
    // Every registration of `observer` / of `observer` for `name` / by token.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, std::string_view name);
    void removeObserverToken(Token token);

    void postNotificationName(std::string_view name, const Value& object = Value());
    void postNotification(const Notification& notification);

private:
    struct Entry;
    template <class Match>
    void removeWhere(Match match);

    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token nextToken_ = 1;
};

} // namespace lv
