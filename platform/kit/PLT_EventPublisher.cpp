/*
 * Holds evented state variables and their subscribers, and turns value changes into numbered
 * NOTIFY messages. A change marks its variable dirty and arms a flush timer; the flush builds one
 * body from what is due and queues it for each subscriber. A subscriber has at most one message in
 * flight, and its delivery result releases the next. One mutex guards this state, and messages are
 * collected under it but handed to the sender after it is released. Variables should be declared
 * before Subscribe, since the initial event lists those known at that moment.
 */
#include "platform/kit/PLT_EventPublisher.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_GenaHeaders.h"
#include "platform/kit/PLT_LastChange.h"

namespace {
constexpr const char* kTag = "GENA";
// Once a namespace has been set, the variable of this name is built from collected changes and
// SetValue refuses it.
constexpr const char* kLastChange = "LastChange";

PLT_SubscribeAnswer Refused(int status) {
    PLT_SubscribeAnswer a;
    a.status = status;
    return a;
}

std::string TrimCopy(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}
} // namespace

// Timer and delivery callbacks hold weak pointers to this state, so a late one finds nothing and
// returns. It must be owned by a shared_ptr for weak_from_this to work.
struct PLT_EventPublisher::Impl : std::enable_shared_from_this<Impl> {
    // A variable evented under its own name. lastSent stays empty until the first flush that
    // includes it, so its first change is not held back by minInterval.
    struct Variable {
        std::string name;
        std::string value;
        lv::Duration minInterval{};
        bool dirty = false;
        std::optional<lv::TimePoint> lastSent;
    };
    // A variable evented only inside LastChange. Name and channel together identify it, so one
    // name may appear once per channel.
    struct Collected {
        std::string name;
        std::string channel;
        std::string value;
    };
    // Messages leave only when started is set and inFlight is not; until then they wait in queue.
    // The sequence number is fixed on queuing, so queue order and number order agree.
    struct Subscriber {
        std::string sid;
        std::vector<std::string> urls;
        std::string address;     // the subscriber's own address
        std::uint64_t order = 0; // when it subscribed, among all
        lv::TimePoint expiresAt;
        std::uint32_t nextSeq = 0;
        // Failures in a row; a single delivery sets it back to 0.
        unsigned failures = 0;
        std::deque<std::pair<std::uint32_t, std::string>> queue;
        bool inFlight = false;
        bool started = false;
        lv::TimerId expiryTimer = 0;
    };
    using Sends = std::vector<PLT_EventNotify>;

    Impl(lv::RunLoop& l, PLT_EventSender& s, Options o) : loop(l), sender(s), options(o) {}

    lv::RunLoop& loop;
    PLT_EventSender& sender;
    Options options;
    mutable std::mutex mutex;
    std::vector<Variable> evented;  // in declaration order; holds "LastChange" when enabled
    std::string lastChangeNamespace;
    std::vector<Collected> collected;
    PLT_LastChangeEntries pending;  // collected changes not yet evented
    std::map<std::string, Subscriber> subscribers;
    // Only ever grows, and gives each subscriber its order, by which the oldest is found.
    std::uint64_t subscriptions = 0;
    lv::TimerId flushTimer = 0;
    std::optional<lv::TimePoint> flushAt;

    // The pointer leads into a vector, so it holds only until the next variable is added, and only
    // under the lock.
    Variable* FindEvented(std::string_view name) {
        for (Variable& v : evented)
            if (v.name == name) return &v;
        return nullptr;
    }
    // An empty channel matches the first entry of that name, whatever its channel.
    Collected* FindCollected(std::string_view name, std::string_view channel) {
        for (Collected& c : collected)
            if (c.name == name && (channel.empty() || c.channel == channel)) return &c;
        return nullptr;
    }
    bool HasLastChange() const { return !lastChangeNamespace.empty(); }

    std::string LastChangeOf(const PLT_LastChangeEntries& entries) const {
        return PLT_LastChange::Build(lastChangeNamespace, entries);
    }

    // The full current state for a new subscriber. LastChange lists the collected variables rather
    // than the pending changes, and pending is left alone because the existing subscribers still
    // need it.
    std::string InitialBody() const {
        PLT_Arguments vars;
        for (const Variable& v : evented) {
            if (v.name == kLastChange && HasLastChange()) {
                PLT_LastChangeEntries all;
                for (const Collected& c : collected) all.push_back({"0", c.name, c.value, c.channel});
                vars.push_back({v.name, LastChangeOf(all)});
            } else {
                vars.push_back({v.name, v.value});
            }
        }
        return PLT_EventPropertySet::Build(vars);
    }

    // Called with the lock held: arms the flush timer for the earliest due change.
    void ScheduleFlush() {
        lv::TimePoint now = loop.now();
        std::optional<lv::TimePoint> due;
        for (const Variable& v : evented) {
            if (!v.dirty) continue;
            // A variable last sent at 10.0 s with an interval of 0.2 s that changes at 10.05 s is
            // due at 10.2 s. One whose interval has passed is due now, not in the past.
            lv::TimePoint at = v.lastSent ? std::max(now, *v.lastSent + v.minInterval) : now;
            if (!due || at < *due) due = at;
        }
        if (!due) return;
        // A timer that fires no later than needed is kept, since Flush arms the next one for what
        // remains.
        if (flushTimer && flushAt && *flushAt <= *due && loop.isScheduled(flushTimer)) return;
        if (flushTimer) loop.cancel(flushTimer);
        std::weak_ptr<Impl> weak = weak_from_this();
        flushAt = *due;
        flushTimer = loop.schedule(*due - now, [weak] {
            if (auto self = weak.lock()) self->Flush();
        }, this);
    }

    // Variables that are due share one body, so a subscriber gets one message for several changes.
    void Flush() {
        Sends sends;
        {
            std::lock_guard<std::mutex> lock(mutex);
            flushTimer = 0;
            flushAt.reset();
            lv::TimePoint now = loop.now();
            PLT_Arguments vars;
            for (Variable& v : evented) {
                if (!v.dirty) continue;
                // Still within its interval: it stays dirty, and the ScheduleFlush call below arms
                // a timer for it.
                if (v.lastSent && now < *v.lastSent + v.minInterval) continue;
                if (v.name == kLastChange && HasLastChange()) {
                    // Pending changes are used up here even without subscribers; a later one gets
                    // the full state from InitialBody.
                    v.value = LastChangeOf(pending);
                    pending.clear();
                }
                v.dirty = false;
                v.lastSent = now;
                vars.push_back({v.name, v.value});
            }
            if (!vars.empty()) {
                std::string body = PLT_EventPropertySet::Build(vars);
                std::vector<std::string> sids;
                // The ids are copied because Enqueue may erase a subscriber, which would
                // invalidate an iterator of a direct loop.
                for (auto& [sid, sub] : subscribers) sids.push_back(sid);
                for (const std::string& sid : sids) Enqueue(sid, body, sends);
            }
            ScheduleFlush();
        }
        Send(std::move(sends));
    }

    // With the lock held: queues an event for one subscriber, and starts
    // sending when nothing is in flight.
    void Enqueue(const std::string& sid, const std::string& body, Sends& sends) {
        auto it = subscribers.find(sid);
        if (it == subscribers.end()) return;
        Subscriber& sub = it->second;
        // The lease is tested here too, as the expiry timer may not have run yet.
        if (loop.now() >= sub.expiresAt) {
            Drop(it, "lease ended");
            return;
        }
        // Skipping an event would leave the subscriber with stale values, so one that falls too
        // far behind is removed. With a limit of 3, the fourth waiting event drops it; the one in
        // flight does not count.
        if (sub.queue.size() >= options.maxQueuedEvents) {
            Drop(it, "too many events waiting");
            return;
        }
        std::uint32_t seq = sub.nextSeq;
        sub.nextSeq = NextSequence(seq);
        sub.queue.emplace_back(seq, body);
        SendNext(sub, sends);
    }

    // Called with the lock held. It only moves the message to sends; the caller must pass that
    // list to Send after unlocking, or inFlight stays set and the queue stalls.
    void SendNext(Subscriber& sub, Sends& sends) {
        if (!sub.started || sub.inFlight || sub.queue.empty()) return;
        auto [seq, body] = std::move(sub.queue.front());
        sub.queue.pop_front();
        sub.inFlight = true;
        sends.push_back({sub.urls, sub.sid, seq, std::move(body)});
    }

    // Called with the lock held. The iterator and references to its subscriber are invalid
    // afterwards, so callers must not touch them again.
    void Drop(std::map<std::string, Subscriber>::iterator it, const char* why) {
        lv::Log::info(kTag, "dropping subscriber %s: %s", it->first.c_str(), why);
        if (it->second.expiryTimer) loop.cancel(it->second.expiryTimer);
        subscribers.erase(it);
    }

    // Without the lock: hands the NOTIFYs to the sender.
    void Send(Sends sends) {
        std::weak_ptr<Impl> weak = weak_from_this();
        for (PLT_EventNotify& n : sends) {
            // Copied first, because n is moved into the call that also needs the id. Sending
            // without the lock lets the sender report back before it returns; Delivered takes the
            // same mutex.
            std::string sid = n.sid;
            sender.SendNotify(std::move(n), [weak, sid](bool delivered) {
                if (auto self = weak.lock()) self->Delivered(sid, delivered);
            });
        }
    }

    // Looks the subscriber up by id, since it may have expired or unsubscribed while the message
    // was out.
    void Delivered(const std::string& sid, bool delivered) {
        Sends sends;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = subscribers.find(sid);
            if (it == subscribers.end()) return;
            Subscriber& sub = it->second;
            sub.inFlight = false;
            // A failed event is not sent again; the next one in the queue follows until
            // maxFailures is reached.
            if (delivered) {
                sub.failures = 0;
            } else if (++sub.failures >= options.maxFailures) {
                Drop(it, "its callbacks do not accept events");
                return;
            }
            SendNext(sub, sends);
        }
        Send(std::move(sends));
    }

    // Called with the lock held, for new subscriptions and renewals. The subscriber must already
    // be in the map, because the timer finds it by id.
    void ArmExpiry(Subscriber& sub, std::uint64_t seconds) {
        if (sub.expiryTimer) loop.cancel(sub.expiryTimer);
        lv::Duration lease = std::chrono::seconds(seconds);
        sub.expiresAt = loop.now() + lease;
        std::weak_ptr<Impl> weak = weak_from_this();
        std::string sid = sub.sid;
        sub.expiryTimer = loop.schedule(lease, [weak, sid] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard<std::mutex> lock(self->mutex);
            auto it = self->subscribers.find(sid);
            if (it == self->subscribers.end()) return;
            it->second.expiryTimer = 0;
            // A renewal may have moved expiresAt while this callback waited for the lock, so the
            // time is tested again before dropping.
            if (self->loop.now() >= it->second.expiresAt) self->Drop(it, "lease ended");
        }, this);
    }

    // Ends the hold on a new subscriber. Its initial event goes first, then whatever changes
    // queued up behind it.
    void Start(const std::string& sid) {
        Sends sends;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = subscribers.find(sid);
            if (it == subscribers.end()) return;
            it->second.started = true;
            SendNext(it->second, sends);
        }
        Send(std::move(sends));
    }
};

PLT_EventPublisher::PLT_EventPublisher(lv::RunLoop& loop, PLT_EventSender& sender)
    : PLT_EventPublisher(loop, sender, Options{}) {}

PLT_EventPublisher::PLT_EventPublisher(lv::RunLoop& loop, PLT_EventSender& sender, Options options)
    : impl_(std::make_shared<Impl>(loop, sender, options)) {}

PLT_EventPublisher::~PLT_EventPublisher() {
    // Removes the timers, which were scheduled with this pointer as their target. Deliveries still
    // under way find their weak pointer expired.
    impl_->loop.cancelTarget(impl_.get());
}

void PLT_EventPublisher::AddEventedVariable(std::string name, std::string value, lv::Duration minInterval) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The first declaration wins; a repeat changes neither value nor interval. Declaring is not a
    // change, so no event goes out.
    if (impl_->FindEvented(name)) return;
    impl_->evented.push_back({std::move(name), std::move(value), minInterval, false, std::nullopt});
}

void PLT_EventPublisher::EnableLastChange(std::string metadataNamespace, lv::Duration minInterval) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lastChangeNamespace = std::move(metadataNamespace);
    // An existing entry keeps its value and place and takes only the new interval.
    if (Impl::Variable* v = impl_->FindEvented(kLastChange)) {
        v->minInterval = minInterval;
        return;
    }
    impl_->evented.push_back({kLastChange, impl_->LastChangeOf({}), minInterval, false, std::nullopt});
}

void PLT_EventPublisher::AddLastChangeVariable(std::string name, std::string value, std::string channel) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Both name and channel must match here, so an empty channel is a channel of its own, not a
    // wildcard.
    for (const Impl::Collected& c : impl_->collected)
        if (c.name == name && c.channel == channel) return;
    impl_->collected.push_back({std::move(name), std::move(channel), std::move(value)});
}

// False means the name is unknown or cannot be set. Setting the current value again succeeds
// without an event. Collected variables are searched first, so a name in both lists is treated as
// collected.
bool PLT_EventPublisher::SetValue(std::string_view name, std::string value, std::string_view channel) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (Impl::Collected* c = impl_->FindCollected(name, channel)) {
        if (c->value == value) return true;
        c->value = value;
        auto same = [&](const PLT_LastChangeEntry& e) { return e.name == c->name && e.channel == c->channel; };
        // An earlier pending change of the same variable is replaced: values 10, 20 and 30 set
        // before one flush leave a single entry with 30, placed last.
        auto it = std::find_if(impl_->pending.begin(), impl_->pending.end(), same);
        if (it != impl_->pending.end()) impl_->pending.erase(it);
        impl_->pending.push_back({"0", c->name, std::move(value), c->channel});
        if (Impl::Variable* lc = impl_->FindEvented(kLastChange)) lc->dirty = true;
        impl_->ScheduleFlush();
        return true;
    }
    if (name == kLastChange && impl_->HasLastChange()) return false;  // built, not set
    Impl::Variable* v = impl_->FindEvented(name);
    if (!v) return false;
    if (v->value == value) return true;
    v->value = std::move(value);
    v->dirty = true;
    impl_->ScheduleFlush();
    return true;
}

// For LastChange this is the text built by the latest flush, not one with changes still pending.
std::optional<std::string> PLT_EventPublisher::GetValue(std::string_view name, std::string_view channel) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (Impl::Collected* c = impl_->FindCollected(name, channel)) return c->value;
    if (Impl::Variable* v = impl_->FindEvented(name)) return v->value;
    return std::nullopt;
}

// A request with a SID renews; one without creates a subscription. For a new one the checks come
// first, then the cap per address, then the total limit.
PLT_SubscribeAnswer PLT_EventPublisher::Subscribe(const PLT_SubscribeRequest& request) {
    Impl& d = *impl_;
    std::uint64_t lease = PLT_GenaHeaders::GrantedLease(
        request.timeout ? PLT_GenaHeaders::ParseTimeout(*request.timeout) : std::nullopt,
        d.options.maxLeaseSeconds);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (request.sid) {
        // A renewal may not carry the headers of a new subscription.
        if (request.nt || request.callback) return Refused(400);
        auto it = d.subscribers.find(TrimCopy(*request.sid));
        if (it == d.subscribers.end()) return Refused(412);
        // Only the lease changes. Queue and numbering carry on, and no second initial event is
        // sent.
        d.ArmExpiry(it->second, lease);
        return {200, it->first, lease};
    }
    if (!request.nt || TrimCopy(*request.nt) != "upnp:event" || !request.callback) return Refused(412);
    auto callbacks = PLT_GenaHeaders::ParseCallbacks(*request.callback);
    if (!callbacks) return Refused(412);
    // One callback on another host refuses the whole request, so events cannot be pointed at a
    // third device.
    for (const PLT_CallbackUrl& url : *callbacks) {
        if (!PLT_GenaHeaders::SameAddress(url.host, request.remoteAddress)) {
            lv::Log::warning(kTag, "refusing a subscription from %s with a callback to %s",
                             request.remoteAddress.c_str(), url.host.c_str());
            return Refused(412);
        }
    }
    // An address at its cap gives up its oldest subscription for the new one.
    std::size_t fromAddress = 0;
    auto oldest = d.subscribers.end();
    for (auto it = d.subscribers.begin(); it != d.subscribers.end(); ++it) {
        if (it->second.address != request.remoteAddress) continue;
        ++fromAddress;
        if (oldest == d.subscribers.end() || it->second.order < oldest->second.order) oldest = it;
    }
    // Treating a cap of 0 as 1 ensures that oldest is a real entry when this branch runs; with 0
    // it could be end().
    if (fromAddress >= std::max<std::size_t>(1, d.options.maxSubscribersPerAddress)) {
        d.Drop(oldest, "replaced by a newer subscription from its address");
        --fromAddress;
    }
    if (d.subscribers.size() >= d.options.maxSubscribers) {
        // Full: the address holding the most gives up its oldest subscription
        // for an address that holds fewer, so a few addresses at their cap
        // cannot shut another control point out.
        std::map<std::string, std::pair<std::size_t, std::map<std::string, Impl::Subscriber>::iterator>> held;
        for (auto it = d.subscribers.begin(); it != d.subscribers.end(); ++it) {
            // The first entry seen for an address starts its count at 0 and stands as its oldest
            // until an older one turns up.
            auto [at, fresh] = held.try_emplace(it->second.address, 0, it);
            ++at->second.first;
            if (it->second.order < at->second.second->second.order) at->second.second = it;
        }
        auto most = held.end();
        for (auto at = held.begin(); at != held.end(); ++at) {
            // On equal counts, the address whose oldest subscription is older is chosen.
            if (most == held.end() || at->second.first > most->second.first ||
                (at->second.first == most->second.first &&
                 at->second.second->second.order < most->second.second->second.order))
                most = at;
        }
        // The address giving one up must still hold at least as many as the newcomer then has.
        // Holding 3 against a newcomer with 0 works, as 2 and 1 remain; 2 against 1 is refused.
        // The end() case arises when the limit is 0 and nobody is subscribed.
        if (most == held.end() || most->second.first <= fromAddress + 1) return Refused(503);
        d.Drop(most->second.second, "replaced by a subscription of an address that holds fewer");
    }
    Impl::Subscriber sub;
    sub.sid = PLT_GenaHeaders::NewSid();
    sub.address = request.remoteAddress;
    sub.order = ++d.subscriptions;
    for (const PLT_CallbackUrl& url : *callbacks) sub.urls.push_back(url.url);
    // Taken before sub is moved into the map; the timer and the answer below need it.
    std::string sid = sub.sid;
    auto [it, inserted] = d.subscribers.emplace(sid, std::move(sub));
    (void)inserted;
    d.ArmExpiry(it->second, lease);
    Impl::Sends none;
    // The lock has been held since the insertion, so no flush can get in first and the initial
    // event takes number 0. The list stays empty because started is still false.
    d.Enqueue(sid, d.InitialBody(), none);  // held back until Start
    std::weak_ptr<Impl> weak = d.weak_from_this();
    // The delay lets the answer with the SID go out before the first event that refers to it.
    d.loop.schedule(d.options.initialEventDelay, [weak, sid] {
        if (auto self = weak.lock()) self->Start(sid);
    }, impl_.get());
    return {200, sid, lease};
}

// Events still queued are discarded with the subscriber, and a delivery result that comes in later
// is ignored.
int PLT_EventPublisher::Unsubscribe(const PLT_SubscribeRequest& request) {
    if (request.nt || request.callback) return 400;
    if (!request.sid) return 412;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->subscribers.find(TrimCopy(*request.sid));
    if (it == impl_->subscribers.end()) return 412;
    if (it->second.expiryTimer) impl_->loop.cancel(it->second.expiryTimer);
    impl_->subscribers.erase(it);
    return 200;
}

// Returns copies, so the caller can read them without the lock while subscriptions change.
std::vector<PLT_SubscriberInfo> PLT_EventPublisher::Subscribers() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<PLT_SubscriberInfo> out;
    for (const auto& [sid, s] : impl_->subscribers) out.push_back({sid, s.urls, s.expiresAt, s.nextSeq, s.failures});
    return out;
}
