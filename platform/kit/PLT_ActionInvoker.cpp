/*
 * Sends control actions from a pool of worker threads, with one queue, or lane, per root device. A
 * lane has at most one exchange running, so actions for one device go out in the order they were
 * queued while other devices proceed in parallel. Invoke queues a job and puts the lane's key in
 * ready_; Work takes the key, sends without the lock, reports the result and puts the key back if
 * more is waiting. mutex_ guards lanes_, ready_ and stopping_, and completions run outside it, so
 * they may call Invoke.
 */
#include "platform/kit/PLT_ActionInvoker.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_Service.h"

namespace {
constexpr const char* kTag = "SOAP";
constexpr const char* kServerServiceType = "urn:schemas-upnp-org:service:ContentDirectory:*";
} // namespace

PLT_ActionInvoker::PLT_ActionInvoker(Limits limits) : limits_(limits) {
    // At least one worker is started even for a limit of 0; without any, queued actions would
    // never complete.
    unsigned n = std::max(1u, limits_.threads);
    workers_.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { Work(); });
}

PLT_ActionInvoker::~PLT_ActionInvoker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // An exchange already under way is not interrupted, so this can wait until it ends or times
    // out. Jobs still queued complete with NPT_ERROR_CANCELLED.
    for (std::thread& t : workers_) t.join();
    // Workers complete what is left before they end; nothing remains here.
}

std::string PLT_ActionInvoker::LaneKey(const PLT_Action& action) {
    const PLT_DeviceData* device = action.GetService() ? action.GetService()->GetDevice() : nullptr;
    while (device && device->GetParent()) device = device->GetParent();
    if (device && !device->GetUUID().IsEmpty()) return device->GetUUID().std();
    if (!action.GetActionTarget().IsNull()) return action.GetActionTarget()->GetUUID().std();
    // Actions without any known device all share the lane with the empty key.
    return {};
}

void PLT_ActionInvoker::Invoke(PLT_ActionReference action, Completion done) {
    if (action.IsNull()) return;
    std::string key = LaneKey(*action);
    NPT_Result refused = NPT_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            refused = NPT_ERROR_CANCELLED;
        } else {
            Lane& lane = lanes_[key];
            // The capacity counts waiting jobs only, not the one being sent.
            if (lane.waiting.size() >= limits_.laneCapacity) {
                refused = NPT_ERROR_TIMEOUT;
            } else {
                lane.waiting.push_back(Job{action, std::move(done)});
                // Keeps a key in ready_ at most once: the first job of an idle lane adds it, a
                // second finds size 2 and does not. For a busy lane the worker adds the key when
                // it finishes.
                if (!lane.busy && lane.waiting.size() == 1) {
                    ready_.push_back(key);
                    wake_.notify_one();
                }
            }
        }
    }
    if (refused != NPT_SUCCESS) {
        lv::Log::info(kTag, "%s not sent: %s", action->GetActionDesc().GetName().GetChars(),
                      refused == NPT_ERROR_TIMEOUT ? "the device's lane is full (it does not answer)"
                                                   : "the control point is stopping");
        // A refusal is reported on the caller's own thread, before Invoke returns.
        if (done) done(refused, action);
    }
}

void PLT_ActionInvoker::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        // A worker that is still busy with a lane puts the key back and loops itself, so no job is
        // stranded when the other workers end here.
        if (ready_.empty()) return;  // stopping, nothing left to complete
        std::string key = std::move(ready_.front());
        ready_.pop_front();
        Lane& lane = lanes_[key];
        Job job = std::move(lane.waiting.front());
        lane.waiting.pop_front();
        // While this is set, no other worker can take the lane or erase it. The map may still
        // change once the lock is released, so the lane is looked up by key again afterwards.
        lane.busy = true;
        bool cancelled = stopping_;
        lock.unlock();

        NPT_Result r = cancelled ? NPT_ERROR_CANCELLED : Send(*job.action);
        if (job.done) job.done(r, job.action);
        // Releases the action and whatever the callback holds before the lock is taken again, so
        // their destructors do not run under it.
        job = Job{};

        // A silent device: what piled up behind this exchange is not sent.
        // The lane stays busy while those are answered, so completions keep
        // the order of the queue too.
        lock.lock();
        // When stopping, the waiting jobs are left in place and end as cancelled instead of timed
        // out.
        if (r == NPT_ERROR_TIMEOUT && !stopping_ && !lanes_[key].waiting.empty()) {
            std::deque<Job> dropped;
            dropped.swap(lanes_[key].waiting);
            lock.unlock();
            lv::Log::info(kTag, "%zu actions not sent: the device did not answer in time", dropped.size());
            for (Job& j : dropped) {
                if (j.done) j.done(NPT_ERROR_TIMEOUT, j.action);
            }
            dropped.clear();
            lock.lock();
        }
        Lane& done = lanes_[key];
        done.busy = false;
        // Includes jobs queued while the dropped ones were being answered; they were not part of
        // the swap and get their own attempt.
        if (!done.waiting.empty()) {
            ready_.push_back(key);
            wake_.notify_one();
        } else {
            // Idle lanes are removed, so the map does not grow with each device ever addressed.
            lanes_.erase(key);
        }
    }
}

NPT_Result PLT_ActionInvoker::Send(PLT_Action& action) const {
    PLT_Service* service = action.GetService();
    if (!service) return NPT_ERROR_INVALID_PARAMETERS;
    // The action's own timeout wins, then the limit for ContentDirectory services, then the
    // general one.
    NPT_Timeout total = action.GetTimeout() > 0 ? action.GetTimeout()
                        : service->MatchesType(kServerServiceType) ? limits_.serverActionTimeout
                                                                   : limits_.actionTimeout;
    return Exchange(action, NPT_HttpUrl(service->GetControlURL(true).GetChars()),
                    std::min(limits_.connectTimeout, total), total);
}

NPT_Result PLT_ActionInvoker::Exchange(PLT_Action& action, const NPT_HttpUrl& controlUrl, NPT_Timeout connectTimeout,
                                       NPT_Timeout totalTimeout) {
    if (!controlUrl.IsValid()) return NPT_ERROR_INVALID_PARAMETERS;
    PLT_Service* service = action.GetService();
    const NPT_String& name = action.GetActionDesc().GetName();
    NPT_HttpRequest request(controlUrl, NPT_HTTP_METHOD_POST);
    request.GetHeaders().SetHeader(
        "SOAPACTION", PLT_Soap::SoapActionHeader(service ? service->GetServiceType().view() : "", name.view()).c_str());
    request.GetEntity()->SetInputStream(action.FormatSoapRequest());
    request.GetEntity()->SetContentType(PLT_Soap::kContentType);

    NPT_HttpClient client;
    client.SetMaxBodySize(PLT_Soap::kMaxResponseBytes);
    client.SetTimeouts(connectTimeout, totalTimeout);
    NPT_HttpResponse response;
    NPT_Result r = client.SendRequest(request, response);
    if (NPT_FAILED(r)) {
        lv::Log::info(kTag, "%s to %s: %s", name.GetChars(), controlUrl.ToString().GetChars(), NPT_ResultText(r));
        // The client's code is passed on unchanged because Work recognises NPT_ERROR_TIMEOUT and
        // then drops the rest of the lane.
        return r;
    }
    std::optional<PLT_SoapResponse> soap = PLT_Soap::ParseResponse(response.GetEntity()->GetBody().view());
    // Checked before the HTTP status, since UPnP faults arrive with status 500 and their code and
    // text would otherwise be lost.
    if (soap && soap->isFault) {
        // A missing or negative code is stored as 0, so the caller must judge failure by the
        // returned result and not by GetErrorCode alone.
        action.SetError(static_cast<unsigned>(soap->errorCode > 0 ? soap->errorCode : 0),
                        soap->errorDescription.c_str());
        lv::Log::info(kTag, "%s: UPnP error %d %s", name.GetChars(), soap->errorCode,
                      soap->errorDescription.c_str());
        return NPT_FAILURE;
    }
    if (response.GetStatusCode() != 200) {
        lv::Log::info(kTag, "%s: HTTP status %u", name.GetChars(), response.GetStatusCode());
        return NPT_ERROR_HTTP_STATUS;
    }
    if (!soap || soap->actionName != name.std()) {
        lv::Log::info(kTag, "%s: the answer is no response to it", name.GetChars());
        return NPT_ERROR_INVALID_SYNTAX;
    }
    for (const PLT_Argument& a : soap->arguments) {
        // What the description does not declare is dropped.
        action.SetArgumentValue(a.name.c_str(), a.value.c_str());
    }
    return NPT_SUCCESS;
}
