// PLT_CtrlPoint: actions and event subscriptions.
#include <map>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_ActionInvoker.h"
#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_CtrlPointEventing.h"
#include "platform/kit/PLT_HttpServer.h"

namespace {
constexpr const char* kTag = "CtrlPoint";

// Searches depth first, the device itself before its embedded ones, so a service on the root wins
// over one of the same type further down. Null means that the whole tree has none.
PLT_Service* FindService(PLT_DeviceData& device, const char* type) {
    PLT_Service* service = nullptr;
    if (NPT_SUCCEEDED(device.FindServiceByType(type, service))) return service;
    for (const PLT_DeviceDataReference& child : device.GetEmbeddedDevices()) {
        if (PLT_Service* s = FindService(*child, type)) return s;
    }
    return nullptr;
}
} // namespace

// Lock order: the control point's mutex_ is never held while `mutex` below is taken.
struct PLT_CtrlPoint::Control {
    struct Subscription {
        PLT_CtrlPointEventing::Handle handle;
        PLT_DeviceDataReference root;  // keeps the service alive while subscribed
    };

    // Shared with the eventing's status callback, which must never hold the
    // last reference to the threads below.
    struct Registry {
        std::mutex mutex;
        // Keyed by the service's address, so a service has at most one subscription. The key
        // cannot dangle because the value's `root` keeps the device tree alive.
        std::map<PLT_Service*, Subscription> subscriptions;
    };

    // Declared before `eventing`, which works with both this loop and the server by reference, so
    // both must outlive it.
    PLT_TaskLoop timers{"kit-gena"};
    PLT_HttpServer server;  // receives NOTIFY
    std::unique_ptr<PLT_CtrlPointEventing> eventing;
    std::unique_ptr<PLT_ActionInvoker> invoker;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    // These two are aliases into the registry, which has to be declared above them to be
    // initialized first.
    std::mutex& mutex = registry->mutex;
    std::map<PLT_Service*, Subscription>& subscriptions = registry->subscriptions;

    ~Control() {
        // The subscriptions end (UNSUBSCRIBE) before the server that receives their events.
        eventing.reset();
        invoker.reset();
        server.Stop();
        timers.Stop();
    }
};

// Builds the whole Control before publishing it under mutex_, so other threads see either none or
// a finished one. If the event server fails to start, the Control is published all the same with a
// null `eventing`: actions still work, Subscribe answers NPT_ERROR_NOT_SUPPORTED, and the server's
// error is returned.
NPT_Result PLT_CtrlPoint::StartControl() {
    auto control = std::make_shared<Control>();
    control->timers.Start();
    control->invoker = std::make_unique<PLT_ActionInvoker>();
    NPT_Result r = control->server.Start();
    if (NPT_SUCCEEDED(r)) {
        control->eventing = std::make_unique<PLT_CtrlPointEventing>(control->timers.GetRunLoop(), control->server);
    } else {
        lv::Log::warning(kTag, "no event server: %s; devices' events will not arrive", NPT_ResultText(r));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    control_ = std::move(control);
    return r;
}

// Only the pointer is taken under mutex_. Destroying a Control waits for event handlers in flight
// and for queued UNSUBSCRIBE requests, which must not happen with the lock held.
void PLT_CtrlPoint::StopControl() {
    std::shared_ptr<Control> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone = std::move(control_);
    }
    // Destroyed here (last reference) or by a call still using it.
}

NPT_Result PLT_CtrlPoint::CreateAction(PLT_DeviceDataReference& device, const char* service_type, const char* name,
                                       PLT_ActionReference& action) {
    if (device.IsNull() || !service_type || !name) return NPT_ERROR_INVALID_PARAMETERS;
    PLT_Service* service = FindService(*device, service_type);
    if (!service) return NPT_ERROR_NO_SUCH_ITEM;
    PLT_ActionDesc* desc = service->FindActionDesc(name);
    if (!desc) return NPT_ERROR_NO_SUCH_ITEM;
    action = new PLT_Action(*desc, device);
    return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPoint::InvokeAction(PLT_ActionReference& action, void* userdata) {
    return InvokeAction(action, [this, userdata](NPT_Result result, PLT_ActionReference& answered) {
        // The posted call runs after this callback has returned, so it needs its own counted
        // reference to the action.
        PLT_ActionReference a = answered;
        PostToListeners(nullptr, [result, a, userdata](PLT_CtrlPointListener* l) {
            // OnActionResponse takes a non-const reference; a fresh copy per listener keeps one
            // that reassigns it from affecting the next.
            PLT_ActionReference copy = a;
            l->OnActionResponse(result, copy, userdata);
        });
    });
}

// When this returns an error, `done` is never called. The local shared_ptr keeps the invoker alive
// through the call even if StopControl runs on another thread meanwhile.
NPT_Result PLT_CtrlPoint::InvokeAction(PLT_ActionReference& action, ActionCompletion done) {
    if (action.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    std::shared_ptr<Control> control;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control = control_;
    }
    if (!control) return NPT_ERROR_INVALID_STATE;
    // The device record stays alive with the action (it holds the target).
    control->invoker->Invoke(action, std::move(done));
    return NPT_SUCCESS;
}

// Subscribing twice to one service succeeds without a second request; cancelling a service that
// has no subscription gives NPT_ERROR_NO_SUCH_ITEM.
NPT_Result PLT_CtrlPoint::Subscribe(PLT_Service* service, bool cancel, void* /*userdata*/) {
    if (!service || !service->GetDevice()) return NPT_ERROR_INVALID_PARAMETERS;
    std::shared_ptr<Control> control;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control = control_;
    }
    if (!control) return NPT_ERROR_INVALID_STATE;
    if (!control->eventing) return NPT_ERROR_NOT_SUPPORTED;
    std::unique_lock<std::mutex> lock(control->mutex);
    auto it = control->subscriptions.find(service);
    if (cancel) {
        if (it == control->subscriptions.end()) return NPT_ERROR_NO_SUCH_ITEM;
        PLT_CtrlPointEventing::Handle h = it->second.handle;
        control->subscriptions.erase(it);
        // Unsubscribe may wait for an event handler in flight, so the registry lock is released
        // first.
        lock.unlock();
        control->eventing->Unsubscribe(h);
        return NPT_SUCCESS;
    }
    if (it != control->subscriptions.end()) return NPT_SUCCESS;
    lock.unlock();

    // Climbs from a possibly embedded device to its root, because FindDevice then yields a counted
    // reference to the root record. A service whose device is no longer known is turned away here.
    PLT_DeviceData* top = service->GetDevice();
    while (top->GetParent()) top = top->GetParent();
    PLT_DeviceDataReference root;
    if (NPT_FAILED(FindDevice(top->GetUUID(), root, true))) return NPT_ERROR_NO_SUCH_ITEM;

    std::weak_ptr<Control::Registry> weak = control->registry;
    // Capturing `root` keeps `service` valid for calls still queued on the listener loop after the
    // subscription has ended.
    auto onEvent = [this, service, root](const PLT_Arguments& vars) {
        // Shared by the prologue, which fills it once, and the listener calls after it, which read
        // it.
        auto changed = std::make_shared<NPT_List<PLT_StateVariable*>>();
        // Stored and read on the listener loop only, so listeners see stable values.
        PostToListeners([service, root, vars, changed] { service->UpdateStateVariables(vars, *changed); },
                        [service, root, changed](PLT_CtrlPointListener* l) {
                            if (!changed->IsEmpty()) l->OnEventNotify(service, changed.get());
                        });
    };
    // By the time a failure is reported the eventing has dropped its entry. Erasing ours lets a
    // later Subscribe try again instead of returning early as a duplicate.
    auto onStatus = [weak, service](NPT_Result r) {
        if (NPT_SUCCEEDED(r)) return;
        if (auto c = weak.lock()) {
            std::lock_guard<std::mutex> l(c->mutex);
            c->subscriptions.erase(service);
        }
    };
    // Another thread may have subscribed during the unlocked lookup, hence the second check. The
    // lock then stays held until the handle is stored: a quick failure reported on the worker
    // waits in onStatus and erases the stored entry, rather than running first and leaving a dead
    // one behind. Subscribe only queues the request, so no network wait happens under the lock.
    lock.lock();
    if (control->subscriptions.count(service)) return NPT_SUCCESS;
    PLT_CtrlPointEventing::Handle h = control->eventing->Subscribe(service->GetEventSubURL(true), onEvent, onStatus);
    if (h == 0) return NPT_ERROR_INVALID_PARAMETERS;
    control->subscriptions[service] = {h, root};
    return NPT_SUCCESS;
}

// Drops the subscriptions of a root that has left, without sending UNSUBSCRIBE for them. Several
// services of one device may be subscribed, so the whole map is walked; handles are collected
// under the lock and forgotten after it, since Forget can wait for a handler.
void PLT_CtrlPoint::ForgetSubscriptions(const PLT_DeviceDataReference& root) {
    std::shared_ptr<Control> control;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control = control_;
    }
    if (!control || !control->eventing) return;
    std::vector<PLT_CtrlPointEventing::Handle> handles;
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        for (auto it = control->subscriptions.begin(); it != control->subscriptions.end();) {
            if (it->second.root == root) {
                handles.push_back(it->second.handle);
                it = control->subscriptions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto h : handles) control->eventing->Forget(h);
}
