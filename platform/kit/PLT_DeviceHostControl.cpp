// PLT_DeviceHost: control and event URLs of the hosted services.
#include <vector>

#include "platform/kit/PLT_DeviceHost.h"
#include "platform/kit/PLT_EventSubHandler.h"
#include "platform/kit/PLT_HttpEventSender.h"
#include "platform/kit/PLT_SoapControlHandler.h"

namespace {

// Lists a device's own services before those of its embedded devices, at any depth. The pointers
// are borrowed from the records, which keep ownership.
void AllServices(const PLT_DeviceData& device, std::vector<PLT_Service*>& out) {
    for (const auto& s : device.GetServices()) out.push_back(s.get());
    for (const PLT_DeviceDataReference& child : device.GetEmbeddedDevices()) AllServices(*child, out);
}

} // namespace

// Looks at this device's own services only, not at embedded devices, and the first match wins. On
// failure `service` is left untouched, so callers must check the result before using it.
NPT_Result PLT_DeviceData::FindServiceByName(const char* name, PLT_Service*& service) const {
    if (!name) return NPT_ERROR_INVALID_PARAMETERS;
    for (const auto& s : services_) {
        if (s->GetServiceName() == name) {
            service = s.get();
            return NPT_SUCCESS;
        }
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

NPT_Result PLT_DeviceHost::OnAction(PLT_ActionReference&, const NPT_HttpRequestContext&) {
    return NPT_ERROR_NOT_IMPLEMENTED;
}

// Services of embedded devices are registered on this host's server too, and their actions arrive
// at this host's OnAction. A URL that does not start with "/" gets no handler.
void PLT_DeviceHost::RegisterControlHandlers() {
    std::vector<PLT_Service*> services;
    AllServices(*this, services);
    for (PLT_Service* service : services) {
        NPT_String control = service->GetControlURL();
        if (control.StartsWith("/")) {
            server_->AddRequestHandler(control, [this, service](NPT_HttpRequest& request,
                                                                const NPT_HttpRequestContext& context,
                                                                NPT_HttpResponse& response) {
                return PLT_SoapControlHandler::SetupResponse(
                    *service,
                    [this](PLT_ActionReference& action, const NPT_HttpRequestContext& c) { return OnAction(action, c); },
                    request, context, response);
            });
        }
        NPT_String event = service->GetEventSubURL();
        if (event.StartsWith("/")) {
            server_->AddRequestHandler(event, [service](NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                                        NPT_HttpResponse& response) {
                // Fetched on each request because the handler is registered once while eventing is
                // set up and cleared with every Start and Stop. The shared pointer keeps the
                // publisher alive until this request ends, even if eventing is cleared meanwhile.
                // With no publisher the subscription is refused with 412.
                std::shared_ptr<PLT_EventPublisher> publisher = service->GetEventPublisher();
                if (!publisher) {
                    response.SetStatus(412);
                    return NPT_SUCCESS;
                }
                return PLT_EventSubHandler::SetupResponse(*publisher, request, context, response);
            });
        }
    }
}

void PLT_DeviceHost::StartEventing() {
    // StopEventing discards the sender, so a restart makes a new one here. Services are handed
    // references to it and to the loop, which therefore both have to outlast the eventing set up
    // below.
    if (!eventSender_) eventSender_ = std::make_shared<PLT_HttpEventSender>();
    std::vector<PLT_Service*> services;
    AllServices(*this, services);
    for (PLT_Service* service : services) service->SetupEventing(loop_.GetRunLoop(), *eventSender_);
}

void PLT_DeviceHost::StopEventing() {
    std::vector<PLT_Service*> services;
    AllServices(*this, services);
    // Services let go of their publishers before the sender they were set up with is destroyed. On
    // a second call, as from the destructor after Stop, the sender pointer is already empty and
    // resetting it does nothing.
    for (PLT_Service* service : services) service->ClearEventing();
    // NOTIFYs still in flight report back into their publisher, which uses
    // the host's run loop: end them (the sender joins its threads) while that
    // loop still exists, rather than when the members are torn down after it.
    eventSender_.reset();
}
