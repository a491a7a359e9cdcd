#pragma once
// What a control-point listener (media browser, media controller) sends to
// the devices it found: actions, answered on worker threads, and event
// subscriptions, whose NOTIFYs arrive on an event server of its own. The
// event server and its renewal thread start with the first subscription.
//
// Threads: public methods from any thread. Action completions run on the
// invoker's workers, event handlers on the event server's connection threads.
// Shutdown (also run by the destructor) ends every subscription and waits
// until no completion or handler is running; afterwards nothing is sent and
// no callback is made.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_Map.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_ActionInvoker.h"
#include "platform/kit/PLT_CtrlPointEventing.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_HttpServer.h"

class PLT_CtrlPointSupport {
public:
    using ActionDone = std::function<void(NPT_Result result, PLT_ActionReference& action)>;
    using EventHandler = std::function<void(PLT_Service* service, const PLT_Arguments& variables)>;

    PLT_CtrlPointSupport();
    ~PLT_CtrlPointSupport();
    PLT_CtrlPointSupport(const PLT_CtrlPointSupport&) = delete;
    PLT_CtrlPointSupport& operator=(const PLT_CtrlPointSupport&) = delete;

    // An action of `service_type` (any version matches when it ends in ":*")
    // on `device`; NPT_ERROR_NO_SUCH_ITEM without such a service,
    // NPT_ERROR_NO_SUCH_NAME when the service does not describe the action.
    static NPT_Result CreateAction(PLT_DeviceDataReference& device, const char* service_type, const char* name,
                                   PLT_ActionReference& action);
    // Queues the action; `done` runs on a worker with the kit result.
    // NPT_ERROR_INVALID_STATE after Shutdown.
    NPT_Result Invoke(PLT_ActionReference action, ActionDone done);

    // Subscribes to the events of every service of `device` (not of its
    // embedded devices) that has an event URL. The device record is kept
    // until Unsubscribe or Shutdown.
    NPT_Result Subscribe(PLT_DeviceDataReference& device, EventHandler handler);
    void Unsubscribe(const NPT_String& device_uuid);

    void Shutdown();

private:
    struct Subscription {
        PLT_DeviceDataReference device;
        std::vector<PLT_CtrlPointEventing::Handle> handles;
    };
    NPT_Result StartEventingLocked();

    std::mutex mutex_;
    bool shutDown_ = false;
    std::unique_ptr<PLT_ActionInvoker> invoker_;
    NPT_Map<NPT_String, Subscription> subscriptions_;  // by device UUID
    // Event server, its renewal loop and the subscriptions, built on demand.
    std::unique_ptr<lv::RunLoop> loop_;
    std::thread loopThread_;
    std::unique_ptr<PLT_HttpServer> server_;
    std::shared_ptr<PLT_CtrlPointEventing> eventing_;
};
