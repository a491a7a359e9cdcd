/*
 * Sends actions and event subscriptions to devices and ends both in a fixed order. An action goes
 * from CreateAction, which ties a described action to its device, through Invoke to the invoker's
 * queue. Subscribe brings up the event server on first use and keeps one record per device UUID
 * with the handles of that device's services, which Unsubscribe and Shutdown later end. mutex_
 * guards the shared members; shutDown_ is set once and not cleared, so calls that come after it
 * are refused.
 */
#include "platform/kit/PLT_CtrlPointSupport.h"

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "CtrlPoint";
}

PLT_CtrlPointSupport::PLT_CtrlPointSupport() : invoker_(std::make_unique<PLT_ActionInvoker>()) {}

PLT_CtrlPointSupport::~PLT_CtrlPointSupport() { Shutdown(); }

NPT_Result PLT_CtrlPointSupport::CreateAction(PLT_DeviceDataReference& device, const char* service_type,
                                              const char* name, PLT_ActionReference& action) {
    // Cleared before any check, so a failed lookup leaves the caller with a null reference and not
    // with the action of an earlier call.
    action.Clear();
    if (device.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    PLT_Service* service = nullptr;
    if (NPT_FAILED(device->FindServiceByType(service_type, service)) || !service) return NPT_ERROR_NO_SUCH_ITEM;
    PLT_ActionDesc* desc = service->FindActionDesc(name);
    if (!desc) return NPT_ERROR_NO_SUCH_NAME;
    action = PLT_ActionReference(new PLT_Action(*desc, device));
    return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPointSupport::Invoke(PLT_ActionReference action, ActionDone done) {
    if (action.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    // Held across the hand-over to the invoker, so Shutdown cannot move invoker_ away between the
    // test and its use.
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_ || !invoker_) return NPT_ERROR_INVALID_STATE;
    invoker_->Invoke(std::move(action), std::move(done));
    return NPT_SUCCESS;
}

// The caller holds mutex_. The members are assigned only once the server has started, so a failed
// start leaves them empty and the next Subscribe tries again.
NPT_Result PLT_CtrlPointSupport::StartEventingLocked() {
    if (eventing_) return NPT_SUCCESS;
    auto server = std::make_unique<PLT_HttpServer>(NPT_IpAddress::Any, 0);
    NPT_Result r = server->Start();
    if (NPT_FAILED(r)) {
        lv::Log::warning(kTag, "event server: %s", NPT_ResultText(r));
        return r;
    }
    loop_ = std::make_unique<lv::RunLoop>();
    // The thread gets the loop's address and not loop_ itself: Shutdown moves loop_ into a local,
    // while the object stays where it is until the thread has been joined.
    lv::RunLoop* loop = loop_.get();
    loopThread_ = std::thread([loop] { loop->run(); });
    eventing_ = std::make_shared<PLT_CtrlPointEventing>(*loop_, *server);
    server_ = std::move(server);
    return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPointSupport::Subscribe(PLT_DeviceDataReference& device, EventHandler handler) {
    if (device.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) return NPT_ERROR_INVALID_STATE;
    // A second call for the same UUID succeeds but drops its handler; the first one stays in
    // effect until Unsubscribe.
    if (subscriptions_.HasKey(device->GetUUID())) return NPT_SUCCESS;
    NPT_Result r = StartEventingLocked();
    if (NPT_FAILED(r)) return r;
    Subscription s{device, {}};
    for (const auto& service : device->GetServices()) {
        // Both forms are tested because resolving an empty reference can yield the base URL, which
        // is no event URL.
        NPT_String url = service->GetEventSubURL(true);
        if (service->GetEventSubURL().IsEmpty() || url.IsEmpty()) continue;
        PLT_Service* target = service.get();
        // The record keeps the service alive; the subscription keeps the record.
        PLT_CtrlPointEventing::Handle h = eventing_->Subscribe(
            url, [target, handler](const PLT_Arguments& vars) { handler(target, vars); },
            [uuid = device->GetUUID(), type = service->GetServiceType()](NPT_Result result) {
                if (NPT_FAILED(result))
                    lv::Log::info(kTag, "subscription to %s of %s: %s", type.GetChars(), uuid.GetChars(),
                                  NPT_ResultText(result));
            });
        if (h) s.handles.push_back(h);
    }
    // Stored even when no service gave a handle (0 means an unusable URL), so the device counts as
    // subscribed.
    subscriptions_.Put(device->GetUUID(), std::move(s));
    return NPT_SUCCESS;
}

void PLT_CtrlPointSupport::Unsubscribe(const NPT_String& device_uuid) {
    // Declared outside the locked block: s holds the device record, and with it the services the
    // handlers point to, while the handles are being ended below.
    Subscription s;
    std::shared_ptr<PLT_CtrlPointEventing> eventing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Subscription* found = subscriptions_.GetValue(device_uuid);
        if (!found) return;
        s = std::move(*found);
        subscriptions_.Erase(device_uuid);
        eventing = eventing_;
    }
    // Outside our lock: Unsubscribe waits for a handler in flight, and a
    // handler may well send an action.
    if (eventing)
        for (auto h : s.handles) eventing->Unsubscribe(h);
}

void PLT_CtrlPointSupport::Shutdown() {
    std::unique_ptr<PLT_ActionInvoker> invoker;
    std::shared_ptr<PLT_CtrlPointEventing> eventing;
    std::unique_ptr<PLT_HttpServer> server;
    std::unique_ptr<lv::RunLoop> loop;
    std::vector<PLT_CtrlPointEventing::Handle> handles;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The destructor comes through here again after an explicit Shutdown and returns at this
        // point.
        if (shutDown_) return;
        shutDown_ = true;
        for (auto& e : subscriptions_)
            for (auto h : e.GetValue().handles) handles.push_back(h);
        subscriptions_.Clear();
        invoker = std::move(invoker_);
        eventing = std::move(eventing_);
        server = std::move(server_);
        loop = std::move(loop_);
    }
    // Completions may call Invoke (refused now); none of this runs under our lock.
    invoker.reset();
    if (eventing)
        for (auto h : handles) eventing->Unsubscribe(h);
    // Eventing was built on references to the loop and the server, so it is let go before either
    // of them is stopped.
    eventing.reset();
    if (server) server->Stop();
    // Null when no subscription ever started the event server; then there is no thread to join
    // either.
    if (loop) {
        // Posted, so it also ends a loop whose thread has not begun to run it.
        lv::RunLoop* l = loop.get();
        loop->post([l] { l->stop(); });
        // The thread is still inside run() until this returns, so the join must come before the
        // local loop is destroyed at the end of the function.
        if (loopThread_.joinable()) loopThread_.join();
    }
}
