#pragma once
// Sends a control point's actions: each invocation is queued on the
// invoker's worker threads, sent as a SOAP POST to the service's control URL,
// and answered through its completion on that worker with the kit result
// and, on success, the out-arguments set on the action.
//
// Results: NPT_SUCCESS; NPT_FAILURE when the device answered a fault (the
// action then holds its UPnP error code and text); a transport failure of
// the HTTP client; NPT_ERROR_HTTP_STATUS for another answer without a fault;
// NPT_ERROR_INVALID_SYNTAX for a 200 answer that is not this action's response.
//
// Destroying the invoker lets the exchanges in flight end (bounded by the
// client's timeouts) and completes those not yet begun with
// NPT_ERROR_CANCELLED, without sending them.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/kit/PLT_Action.h"

class PLT_ActionInvoker {
public:
    using Completion = std::function<void(NPT_Result result, PLT_ActionReference& action)>;

    explicit PLT_ActionInvoker(unsigned threads = 4);
    ~PLT_ActionInvoker();

    // The control URL is the action's service's, made absolute.
    void Invoke(PLT_ActionReference action, Completion done);
    // The exchange itself, blocking the calling thread.
    static NPT_Result Exchange(PLT_Action& action, const NPT_HttpUrl& controlUrl);

private:
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::unique_ptr<lv::DispatchQueue> queue_;
};
