/*
 * Keeps GENA event subscriptions to UPnP services and hands the events that arrive to their
 * handlers. Subscribe records an entry and queues the request; the worker sends it, stores the SID
 * from the answer and arms a timer that queues the renewal at half the lease. Events come in on
 * HTTP server threads, are matched to an entry by the handle in the callback path and then by SID,
 * and are delivered outside the lock. One mutex guards the entries, and a count of running
 * handlers lets removal wait until a handler has finished. On destruction incoming events are cut
 * off first, then the entries end, then the worker drains its queue.
 */
#include "platform/kit/PLT_CtrlPointEventing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_GenaHeaders.h"
#include "platform/kit/PLT_HttpServer.h"

namespace {

constexpr const char* kTag = "GENA";
constexpr NPT_Timeout kConnectTimeout = 3000;
constexpr NPT_Timeout kTotalTimeout = 10000;

// The address of this host on the interface that reaches `host`: what a
// device must call back. Found by connecting a UDP socket (nothing is sent).
NPT_String LocalAddressToward(const NPT_String& host, NPT_UInt16 port) {
    addrinfo hints{};
    // Restricted to IPv4 because the result is read back through a sockaddr_in. A failure at any
    // step leaves the returned string empty.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.GetChars(), std::to_string(port ? port : 80).c_str(), &hints, &res) != 0 || !res) return {};
    NPT_String out;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (connect(fd, res->ai_addr, res->ai_addrlen) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            char text[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out = text;
        }
        close(fd);
    }
    freeaddrinfo(res);
    return out;
}

// The pointer refers into the message, so it must not outlive it; null when the header is absent.
const NPT_String* Header(const NPT_HttpMessage& m, const char* name) { return m.GetHeaders().GetHeaderValue(name); }

} // namespace

// Held by shared_ptr so that queued tasks, timers and the server's handler can keep weak
// references and do nothing once it is gone.
struct PLT_CtrlPointEventing::Impl : std::enable_shared_from_this<Impl> {
    // The URL and both handlers are set before the entry enters the map and do not change
    // afterwards, so `url` and `onEvent` are used without the lock. An erased entry lives on for
    // as long as a thread still holds it.
    struct Entry {
        Handle handle = 0;
        NPT_HttpUrl url;
        // Empty until a SUBSCRIBE is answered, and again between a failed renewal and the answer
        // to the fresh subscription that replaces it.
        NPT_String sid;
        std::uint64_t lease = 0;
        NPT_String callbackUrl;
        EventHandler onEvent;
        StatusHandler onStatus;
        lv::TimerId renewTimer = 0;
        std::uint32_t lastSeq = 0;
        unsigned events = 0;
        // Threads now inside onEvent for this entry; Remove waits on it.
        unsigned inFlight = 0;
    };

    Impl(lv::RunLoop& l, PLT_HttpServer& s, const char* prefix, std::uint64_t leaseSeconds)
        : loop(l), server(s), pathPrefix(prefix), lease(leaseSeconds) {}

    lv::RunLoop& loop;
    PLT_HttpServer& server;
    NPT_String pathPrefix;
    std::uint64_t lease;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<Handle, std::shared_ptr<Entry>> entries;
    // Handles start at 1 because 0 stands for "no subscription", both as Subscribe's failure
    // result and for an unreadable callback path.
    Handle nextHandle = 1;
    lv::DispatchQueue* worker = nullptr;  // owned by the outer object
    // The entry whose handler the current thread is running, if any. It lets a handler remove its
    // own subscription without waiting for itself.
    static thread_local const Entry* running;

    // The lock is held across the hand-over so that the destructor cannot delete the queue between
    // the test and its use. Once `worker` is null, tasks are dropped silently.
    void Post(std::function<void(Impl&)> task) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!worker) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        worker->async([weak, task = std::move(task)] {
            if (auto self = weak.lock()) task(*self);
        });
    }

    std::shared_ptr<Entry> Find(Handle h) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(h);
        return it == entries.end() ? nullptr : it->second;
    }

    // Worker thread: a new SUBSCRIBE (fresh) or a renewal of the current SID.
    void SendSubscribe(Handle h, bool renewal) {
        // The subscription may have been removed while this task was queued; then there is nothing
        // to send.
        std::shared_ptr<Entry> e = Find(h);
        if (!e) return;
        NPT_HttpRequest request(e->url, "SUBSCRIBE");
        NPT_String sid;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sid = e->sid;
            // Worked out once and reused by later fresh subscriptions. The path ends in the
            // handle, for example "/7" for handle 7, which OnNotify parses back.
            if (e->callbackUrl.IsEmpty()) {
                NPT_String local = LocalAddressToward(e->url.GetHost(), e->url.GetPort());
                if (!local.IsEmpty())
                    e->callbackUrl = NPT_String::Format("http://%s:%u%s/%u", local.GetChars(), server.GetPort(),
                                                        pathPrefix.GetChars(), h);
            }
        }
        NPT_Result result = NPT_SUCCESS;
        NPT_HttpResponse response;
        // Only a fresh subscription needs a callback address; a renewal names the subscription by
        // its SID alone.
        if (!renewal && e->callbackUrl.IsEmpty()) {
            result = NPT_ERROR_HOST_UNKNOWN;
        } else {
            if (renewal) {
                request.GetHeaders().SetHeader("SID", sid.GetChars());
            } else {
                request.GetHeaders().SetHeader("CALLBACK", ("<" + e->callbackUrl.std() + ">").c_str());
                request.GetHeaders().SetHeader("NT", "upnp:event");
            }
            request.GetHeaders().SetHeader("TIMEOUT", PLT_GenaHeaders::FormatTimeout(lease).c_str());
            NPT_HttpClient client;
            client.SetTimeouts(kConnectTimeout, kTotalTimeout);
            client.SetMaxBodySize(64 * 1024);
            result = client.SendRequest(request, response);
            if (NPT_SUCCEEDED(result) && response.GetStatusCode() != 200) result = NPT_ERROR_HTTP_STATUS;
        }
        NPT_String newSid;
        if (NPT_SUCCEEDED(result)) {
            const NPT_String* s = Header(response, "SID");
            // A renewal answered without a SID keeps the current one. A fresh subscription without
            // one is a failure, since it could be neither renewed nor cancelled.
            newSid = s ? *s : (renewal ? sid : NPT_String());
            if (newSid.IsEmpty()) result = NPT_ERROR_HTTP_INVALID_RESPONSE;
        }
        if (NPT_FAILED(result)) {
            lv::Log::info(kTag, "%s of %s failed: %s", renewal ? "renewal" : "subscription",
                          e->url.ToString().GetChars(), NPT_ResultText(result));
            // The retry passes `renewal` as false, so if it fails too it ends in the branch below
            // and the recursion goes no deeper than one level.
            if (renewal) {
                // The device forgot us or is unreachable: one fresh subscription.
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // With the old SID left in place, OnNotify would refuse events of the new
                    // subscription that arrive before its answer.
                    e->sid = "";
                }
                SendSubscribe(h, false);
                return;
            }
            StatusHandler status;
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto it = entries.find(h);
                // Already removed by its owner, who is then told nothing of the failure.
                if (it == entries.end() || it->second != e) return;
                status = e->onStatus;
                entries.erase(it);
            }
            if (status) status(result);
            return;
        }
        // The requested lease stands in when TIMEOUT is missing, unreadable, zero or infinite, so
        // an infinite grant is still renewed regularly.
        std::uint64_t granted = lease;
        if (const NPT_String* t = Header(response, "TIMEOUT")) {
            auto parsed = PLT_GenaHeaders::ParseTimeout(t->view());
            if (parsed && *parsed > 0 && *parsed != PLT_GenaHeaders::kInfinite) granted = *parsed;
        }
        StatusHandler status;
        bool orphan = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = entries.find(h);
            if (it == entries.end() || it->second != e) {
                orphan = true;  // unsubscribed while the SUBSCRIBE was on its way
            } else {
                if (!renewal) e->events = 0;  // a new subscription counts SEQ from 0 again
                e->sid = newSid;
                e->lease = granted;
                // Success is reported for a fresh subscription, including one that replaces a
                // failed renewal, but not for a plain renewal.
                if (!renewal) status = e->onStatus;
                // Armed under the same lock as the entry check, so Remove always finds the timer
                // it has to cancel.
                ArmRenewal(*e);
            }
        }
        if (orphan) {
            SendUnsubscribe(e->url, newSid);
            return;
        }
        lv::Log::debug(kTag, "%s %s for %llu s", renewal ? "renewed" : "subscribed", newSid.GetChars(),
                       static_cast<unsigned long long>(granted));
        if (status) status(NPT_SUCCESS);
    }

    // With the lock held.
    void ArmRenewal(Entry& e) {
        if (e.renewTimer) loop.cancel(e.renewTimer);
        std::weak_ptr<Impl> weak = weak_from_this();
        Handle h = e.handle;
        e.renewTimer = loop.schedule(RenewalDelay(e.lease), [weak, h] {
            auto self = weak.lock();
            if (!self) return;
            // The request blocks on the network, so the timer only queues it and leaves the loop
            // free. The handle is looked up again on the worker, which makes a late timer for a
            // removed entry harmless.
            self->Post([h](Impl& d) { d.SendSubscribe(h, true); });
        }, this);
    }

    // Takes the URL and SID rather than an entry, which has left the map by now. A failure is only
    // logged: the device drops the subscription itself when its lease runs out.
    static void SendUnsubscribe(const NPT_HttpUrl& url, const NPT_String& sid) {
        NPT_HttpRequest request(url, "UNSUBSCRIBE");
        request.GetHeaders().SetHeader("SID", sid.GetChars());
        NPT_HttpClient client;
        client.SetTimeouts(kConnectTimeout, kTotalTimeout);
        client.SetMaxBodySize(64 * 1024);
        NPT_HttpResponse response;
        NPT_Result r = client.SendRequest(request, response);
        if (NPT_FAILED(r) || response.GetStatusCode() != 200)
            lv::Log::debug(kTag, "UNSUBSCRIBE %s: %s %u", sid.GetChars(), NPT_ResultText(r), response.GetStatusCode());
    }

    // HTTP connection thread.
    NPT_Result OnNotify(NPT_HttpRequest& request, NPT_HttpResponse& response) {
        if (request.GetMethod() != "NOTIFY") {
            response.SetStatus(405);
            return NPT_SUCCESS;
        }
        NPT_String path = request.GetUrl().GetPath();
        NPT_String prefix = pathPrefix + "/";
        Handle h = 0;
        // The rest of the path must be a number and nothing else: "/7" gives 7, while "/7x", an
        // empty rest or an overflowing number gives 0, which matches no entry.
        if (path.StartsWith(prefix)) {
            std::string_view digits = path.view().substr(prefix.GetLength());
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), h);
            if (ec != std::errc() || end != digits.data() + digits.size()) h = 0;
        }
        auto view = [&](const char* name) -> std::optional<std::string_view> {
            const NPT_String* v = Header(request, name);
            return v ? std::optional<std::string_view>(v->view()) : std::nullopt;
        };
        std::uint32_t seq = 0;
        // A nonzero result is the HTTP status to refuse with. The dereference of `sid` further
        // down relies on this check having turned away requests without a SID.
        if (int refusal = PLT_GenaHeaders::CheckNotify(view("NT"), view("NTS"), view("SID"), view("SEQ"), seq)) {
            response.SetStatus(refusal);
            return NPT_SUCCESS;
        }
        const NPT_String* sid = Header(request, "SID");
        // Parsed before the lock is taken but judged after the lookup, so an unknown subscription
        // is answered 412 even when its body is malformed too.
        std::optional<PLT_Arguments> vars = PLT_EventPropertySet::Parse(request.GetEntity()->GetBody().view());
        std::shared_ptr<Entry> e;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = entries.find(h);
            // Before the SUBSCRIBE answer the SID is not known yet; the path
            // alone names the subscription then.
            if (it == entries.end() || (!it->second->sid.IsEmpty() && it->second->sid != *sid)) {
                response.SetStatus(412);
                return NPT_SUCCESS;
            }
            if (!vars) {
                response.SetStatus(400);
                return NPT_SUCCESS;
            }
            e = it->second;
            // A gap in SEQ is logged and the event is still delivered. GENA wraps SEQ from
            // 4294967295 to 1, so a plain + 1 would not do.
            if (e->events > 0 && seq != PLT_EventPublisher::NextSequence(e->lastSeq))
                lv::Log::debug(kTag, "event %u of %s after %u: some were missed", seq, sid->GetChars(), e->lastSeq);
            e->lastSeq = seq;
            ++e->events;
            // Raised under the same lock as the lookup: a concurrent Remove either sees this event
            // counted or has already erased the entry, so no handler starts unnoticed.
            ++e->inFlight;
        }
        // The previous value is restored afterwards, which keeps `running` right if handlers ever
        // nest on one thread.
        const Entry* outer = running;
        running = e.get();
        if (e->onEvent) e->onEvent(*vars);
        running = outer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --e->inFlight;
        }
        idle.notify_all();
        return NPT_SUCCESS;
    }

    // Removes an entry and waits until its handler runs nowhere but here.
    std::shared_ptr<Entry> Remove(Handle h) {
        // Erasing before waiting stops new events from starting a handler. An unknown or already
        // removed handle gives null at once.
        std::unique_lock<std::mutex> lock(mutex);
        auto it = entries.find(h);
        if (it == entries.end()) return nullptr;
        std::shared_ptr<Entry> e = it->second;
        entries.erase(it);
        if (e->renewTimer) loop.cancel(e->renewTimer);
        // A call from the entry's own handler allows for that one run. With two threads in onEvent
        // and one of them unsubscribing, the wait ends when the count falls from 2 to 1; from any
        // other thread it must reach 0. The caller must not hold a lock that the handler needs.
        idle.wait(lock, [&] { return e->inFlight <= (running == e.get() ? 1u : 0u); });
        return e;
    }
};

thread_local const PLT_CtrlPointEventing::Impl::Entry* PLT_CtrlPointEventing::Impl::running = nullptr;

PLT_CtrlPointEventing::PLT_CtrlPointEventing(lv::RunLoop& loop, PLT_HttpServer& server, const char* pathPrefix,
                                             std::optional<std::uint64_t> leaseSeconds)
    : impl_(std::make_shared<Impl>(
          loop, server, pathPrefix,
          leaseSeconds.value_or(
              static_cast<std::uint64_t>(PLT_Constants::GetInstance().GetDefaultSubscribeLease().ToSeconds())))) {
    impl_->worker = new lv::DispatchQueue("kit.gena.subscribe");
    std::weak_ptr<Impl> weak = impl_;
    server.AddRequestHandler(pathPrefix, [weak](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                NPT_HttpResponse& resp) -> NPT_Result {
        auto self = weak.lock();
        if (!self) return NPT_ERROR_NO_SUCH_ITEM;
        return self->OnNotify(req, resp);
    }, true);
}

// The order matters. The request handler goes first so that no new events arrive, and the worker
// is deleted while `impl_` still exists, because queued tasks reach it through a weak reference
// and would otherwise be skipped.
PLT_CtrlPointEventing::~PLT_CtrlPointEventing() {
    impl_->server.RemoveRequestHandler(impl_->pathPrefix.GetChars());
    std::vector<Handle> handles;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Handles are copied because Unsubscribe takes this same mutex and erases from the map.
        for (auto& [h, e] : impl_->entries) handles.push_back(h);
    }
    for (Handle h : handles) Unsubscribe(h);
    lv::DispatchQueue* worker;
    {
        // Clearing the pointer under the lock makes later Posts no-ops. The deletion happens
        // outside it, since queued tasks lock the mutex themselves.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        worker = impl_->worker;
        impl_->worker = nullptr;
    }
    delete worker;  // runs the UNSUBSCRIBEs already queued, then joins
    // Matches the target given in ArmRenewal, so no renewal timer stays behind on a loop that may
    // soon go away.
    impl_->loop.cancelTarget(impl_.get());
}

PLT_CtrlPointEventing::Handle PLT_CtrlPointEventing::Subscribe(const NPT_String& eventSubUrl, EventHandler onEvent,
                                                                StatusHandler onStatus) {
    NPT_HttpUrl url(eventSubUrl.GetChars());
    // Only valid plain http URLs are accepted; for others the result is 0 and neither handler is
    // ever called.
    if (!url.IsValid() || url.GetScheme() != "http") return 0;
    auto e = std::make_shared<Impl::Entry>();
    e->url = url;
    e->onEvent = std::move(onEvent);
    e->onStatus = std::move(onStatus);
    Handle h;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        h = impl_->nextHandle++;
        e->handle = h;
        impl_->entries.emplace(h, e);
    }
    // Queued after the lock is released, because Post takes the same mutex. The outcome arrives
    // through onStatus on the worker, possibly before this method has returned.
    impl_->Post([h](Impl& d) { d.SendSubscribe(h, false); });
    return h;
}

// Returns once the handler runs on no other thread. The UNSUBSCRIBE itself is only queued, so the
// caller does not wait for the device's answer.
void PLT_CtrlPointEventing::Unsubscribe(Handle handle) {
    std::shared_ptr<Impl::Entry> e = impl_->Remove(handle);
    if (!e) return;
    NPT_String sid;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        sid = e->sid;
    }
    if (sid.IsEmpty()) return;  // the worker unsubscribes when the answer comes
    NPT_HttpUrl url = e->url;
    impl_->Post([url, sid](Impl&) { Impl::SendUnsubscribe(url, sid); });
}

// Removes and waits as Unsubscribe does, but queues no UNSUBSCRIBE, for a device that is no longer
// there to receive it.
void PLT_CtrlPointEventing::Forget(Handle handle) { impl_->Remove(handle); }

// A snapshot taken under the lock. The SID in it is empty while no SUBSCRIBE has been answered,
// and an unknown handle gives nullopt.
std::optional<PLT_CtrlPointEventing::Info> PLT_CtrlPointEventing::GetInfo(Handle handle) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->entries.find(handle);
    if (it == impl_->entries.end()) return std::nullopt;
    const Impl::Entry& e = *it->second;
    return Info{e.sid, e.lease, e.callbackUrl, e.lastSeq, e.events};
}

// Half the lease in whole seconds, leaving the other half for a retry, and at least one second:
// 1800 gives 900, and 1 gives 0, raised to 1 so that a tiny lease cannot make the timer spin.
lv::Duration PLT_CtrlPointEventing::RenewalDelay(std::uint64_t leaseSeconds) {
    return std::max<lv::Duration>(std::chrono::seconds(1), std::chrono::seconds(leaseSeconds) / 2);
}
