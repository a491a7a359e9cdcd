/*
 * Extends the media server with a registrar service and answers that service's actions itself.
 * SetupServices adds the service after those of the base class, and OnAction splits the incoming
 * actions by service type, handing the rest to PLT_MediaServer.
 */
#include "platform/kit/PLT_MediaConnect.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_AvActionSupport.h"
#include "platform/kit/PLT_MediaServiceScpds.h"

using namespace PLT_AvActionSupport;
namespace scpds = PLT_MediaServiceScpds;

namespace {
constexpr const char* kTag = "kit.mediaconnect";
}

PLT_MediaConnect::PLT_MediaConnect(const char* friendly_name, bool add_hostname, const char* uuid, NPT_UInt16 port,
                                   bool port_rebind)
    : PLT_MediaServer(friendly_name, add_hostname, uuid, port, port_rebind) {}

PLT_MediaConnect::~PLT_MediaConnect() = default;

NPT_Result PLT_MediaConnect::SetupServices() {
    // The base services come first; if they fail, the registrar is not added and the error goes
    // back unchanged.
    NPT_Result r = PLT_MediaServer::SetupServices();
    if (NPT_FAILED(r)) return r;
    PLT_Service* registrar = nullptr;
    return PLT_AvActionSupport::AddService(*this, scpds::kRegistrarType, scpds::kRegistrarId,
                                           "X_MS_MediaReceiverRegistrar", scpds::MediaReceiverRegistrar(), registrar);
}

NPT_Result PLT_MediaConnect::OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context) {
    PLT_Service* service = action->GetActionDesc().GetService();
    if (service->GetServiceType() != scpds::kRegistrarType) return PLT_MediaServer::OnAction(action, context);

    const NPT_String& name = action->GetActionDesc().GetName();
    // Both questions get the same answer. DeviceID is read for the log alone and has no influence
    // on Result.
    if (name == "IsAuthorized" || name == "IsValidated") {
        NPT_String device;
        GetArgument(action, "DeviceID", device);
        lv::Log::debug(kTag, "%s \"%s\": yes", name.GetChars(), device.GetChars());
        return action->SetArgumentValue("Result", "1");
    }
    if (name == "RegisterDevice") return action->SetArgumentValue("RegistrationRespMsg", "");
    // Reached by registrar actions with a name not handled above; the caller gets UPnP error 401.
    return Fail(action, 401, "Invalid Action");
}
