/*
 * Delivers event messages over HTTP while limiting how many run at once for one host. SendNotify
 * either counts a message into its host's lane and starts a worker loop, or parks it when the lane
 * is full. A loop that finishes a message takes the next parked one itself, so the count changes
 * only when a loop starts or ends. The lanes and the stop flag are shared pointers copied into
 * each loop, which therefore never touches the sender object.
 */
#include "platform/kit/PLT_HttpEventSender.h"

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_EventPropertySet.h"

namespace {
constexpr NPT_Timeout kConnectTimeout = 2000;
constexpr NPT_Timeout kTotalTimeout = 4000;
constexpr NPT_LargeSize kMaxAnswerBody = 64 * 1024;

bool Deliver(const std::string& url, const PLT_EventNotify& n) {
    NPT_HttpUrl target(url.c_str());
    if (!target.IsValid()) return false;
    NPT_HttpRequest request(target, "NOTIFY");
    request.GetHeaders().SetHeader("NT", "upnp:event");
    request.GetHeaders().SetHeader("NTS", "upnp:propchange");
    request.GetHeaders().SetHeader("SID", n.sid.c_str());
    request.GetHeaders().SetHeader("SEQ", std::to_string(n.seq).c_str());
    request.GetEntity()->SetInputStream(NPT_String(n.body));
    request.GetEntity()->SetContentType(PLT_EventPropertySet::kContentType);
    NPT_HttpClient client;
    // Each URL gets a new client and so the full timeouts again; a message with several dead URLs
    // holds its worker for their sum.
    client.SetTimeouts(kConnectTimeout, kTotalTimeout);
    client.SetMaxBodySize(kMaxAnswerBody);
    NPT_HttpResponse response;
    NPT_Result r = client.SendRequest(request, response);
    if (NPT_FAILED(r)) {
        lv::Log::debug("GENA", "NOTIFY %s to %s: %s", n.sid.c_str(), url.c_str(), NPT_ResultText(r));
        return false;
    }
    // Integer division accepts 200 to 299; a 404 gives 4, and the caller moves on to the next URL.
    if (response.GetStatusCode() / 100 != 2) {
        lv::Log::debug("GENA", "NOTIFY %s to %s: status %u", n.sid.c_str(), url.c_str(), response.GetStatusCode());
        return false;
    }
    return true;
}
} // namespace

std::string HostOf(const PLT_EventNotify& n) {
    // Only the first URL picks the lane, even if a later one on another host takes the message.
    // Messages without URLs share the lane of the empty name and are reported undelivered.
    if (n.callbackUrls.empty()) return {};
    NPT_HttpUrl url(n.callbackUrls.front().c_str());
    return url.IsValid() ? url.GetHost().std() : n.callbackUrls.front();
}

PLT_HttpEventSender::PLT_HttpEventSender(unsigned threads)
    : stopping_(std::make_shared<std::atomic<bool>>(false)), lanes_(std::make_shared<Lanes>()),
      queue_(std::make_unique<lv::DispatchQueue>("kit.gena.notify", lv::DispatchQueue::Kind::Concurrent, threads)) {}

PLT_HttpEventSender::~PLT_HttpEventSender() {
    // Set before the lanes are emptied, so running loops begin no further URL and take no further
    // message.
    stopping_->store(true);
    // Messages still waiting for their host's lane are not sent.
    std::vector<Job> unsent;
    {
        std::lock_guard<std::mutex> lock(lanes_->mutex);
        for (auto& [host, lane] : lanes_->byHost)
            for (Job& job : lane.waiting) unsent.push_back(std::move(job));
        lanes_->byHost.clear();
    }
    // Called after the mutex is released: a callback that sends again would otherwise lock it
    // twice. It gets false at once instead.
    for (Job& job : unsent) job.done(false);
    queue_.reset();
}

void PLT_HttpEventSender::SendNotify(PLT_EventNotify notify, std::function<void(bool)> done) {
    if (stopping_->load()) {
        done(false);
        return;
    }
    std::string host = HostOf(notify);
    {
        std::lock_guard<std::mutex> lock(lanes_->mutex);
        Lane& lane = lanes_->byHost[host];
        if (lane.inFlight >= kPerHost) {
            lane.waiting.push_back(Job{std::move(notify), std::move(done)});
            return;
        }
        // Counted under the lock before the work starts, so parallel callers cannot exceed the
        // limit; a fifth message for a host is parked.
        ++lane.inFlight;
    }
    Run(std::move(host), Job{std::move(notify), std::move(done)});
}

void PLT_HttpEventSender::Run(std::string host, Job job) {
    queue_->async([stopping = stopping_, lanes = lanes_, host = std::move(host), job = std::move(job)]() mutable {
        for (;;) {
            bool delivered = false;
            for (const std::string& url : job.notify.callbackUrls) {
                if (stopping->load()) break;
                if ((delivered = Deliver(url, job.notify))) break;
            }
            // Reported before the lock is taken, so the callback may call SendNotify. This loop
            // still counts as in flight, so if the lane is full that message is parked and can be
            // picked up below.
            job.done(delivered);
            // The next message of this host's lane runs on this thread.
            std::lock_guard<std::mutex> lock(lanes->mutex);
            auto it = lanes->byHost.find(host);
            // The lane is gone when the destructor has emptied the map.
            if (it == lanes->byHost.end()) return;
            if (it->second.waiting.empty() || stopping->load()) {
                // An idle lane is removed, so the map does not grow with every host seen. When
                // stopping, a lane with parked messages stays for the destructor to collect.
                if (--it->second.inFlight == 0 && it->second.waiting.empty()) lanes->byHost.erase(it);
                return;
            }
            job = std::move(it->second.waiting.front());
            it->second.waiting.pop_front();
        }
    });
}
