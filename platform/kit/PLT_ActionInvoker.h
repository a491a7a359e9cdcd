#pragma once
// Sends a control point's actions: each invocation is queued on its device's
// lane, sent as a SOAP POST to the service's control URL, and answered
// through its completion on a worker thread with the kit result and, on
// success, the out-arguments set on the action.
//
// Threads and lanes:
// - Every root device (by UUID) has a serial lane: its actions are sent one
//   at a time, in the order they were queued, so a state query's two
//   requests, Stop then SetAVTransportURI, or Pause then Play reach the
//   device as they were issued.
// - Lanes are served by a bounded pool of worker threads (Limits::threads,
//   6 by default); a lane occupies at most one worker at a time, so one slow
//   device holds up one worker and no other device's lane. Ready lanes are
//   served in the order they became ready.
// - A lane holds at most Limits::laneCapacity actions waiting (16): one more
//   is answered NPT_ERROR_TIMEOUT at once, without being sent. When an
//   exchange times out (the device is silent), the actions that piled up
//   behind it are answered NPT_ERROR_TIMEOUT without being sent, so a lane
//   of a device that left without a bye-bye drains within one timeout.
// - Timeouts of an exchange: 3 s to connect; the whole exchange 8 s for
//   renderer (and other) actions, 10 s for ContentDirectory (server)
//   actions; an action's own SetTimeout, when set, bounds the whole exchange
//   instead (the connection still within 3 s). A departed renderer is
//   noticed in 3 to 8 s, not after the HTTP client's 30 s default.
// - Completions run on a worker thread with no lock held; they may queue
//   further actions.
//
// Results: NPT_SUCCESS; NPT_FAILURE when the device answered a fault (the
// action then holds its UPnP error code and text); a transport failure of
// the HTTP client (NPT_ERROR_TIMEOUT among them); NPT_ERROR_HTTP_STATUS for
// another answer without a fault; NPT_ERROR_INVALID_SYNTAX for a 200 answer
// that is not this action's response.
//
// Destroying the invoker lets the exchanges in flight end (bounded by the
// timeouts above) and completes those not yet begun with
// NPT_ERROR_CANCELLED, without sending them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/PLT_Action.h"

class PLT_ActionInvoker {
public:
    using Completion = std::function<void(NPT_Result result, PLT_ActionReference& action)>;

    struct Limits {
        unsigned threads = 6;
        std::size_t laneCapacity = 16;
        NPT_Timeout connectTimeout = 3000;
        NPT_Timeout actionTimeout = 8000;
        NPT_Timeout serverActionTimeout = 10000;
    };

    PLT_ActionInvoker() : PLT_ActionInvoker(Limits{}) {}
    explicit PLT_ActionInvoker(Limits limits);
    ~PLT_ActionInvoker();
    PLT_ActionInvoker(const PLT_ActionInvoker&) = delete;
    PLT_ActionInvoker& operator=(const PLT_ActionInvoker&) = delete;

    // The control URL is the action's service's, made absolute. Any thread.
    void Invoke(PLT_ActionReference action, Completion done);
    // The exchange itself, blocking the calling thread.
    static NPT_Result Exchange(PLT_Action& action, const NPT_HttpUrl& controlUrl, NPT_Timeout connectTimeout,
                               NPT_Timeout totalTimeout);

private:
    struct Job {
        PLT_ActionReference action;
        Completion done;
    };
    struct Lane {
        std::deque<Job> waiting;
        bool busy = false;  // a worker is sending this lane's action
    };

    void Work();
    NPT_Result Send(PLT_Action& action) const;
    static std::string LaneKey(const PLT_Action& action);

    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Lane> lanes_;  // only lanes with waiting or busy actions
    std::deque<std::string> ready_;      // lanes with waiting actions and no worker
    std::vector<std::thread> workers_;
};
