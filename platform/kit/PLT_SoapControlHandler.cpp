#include "platform/kit/PLT_SoapControlHandler.h"

#include "platform/foundation/Log.h"

namespace {

constexpr const char* kTag = "SOAP";

void Answer(NPT_HttpResponse& response, NPT_HttpStatusCode status, const NPT_String& body) {
    response.SetStatus(status);
    response.GetHeaders().SetHeader("EXT", "");
    response.GetEntity()->SetInputStream(body);
    response.GetEntity()->SetContentType(PLT_Soap::kContentType);
}

void Fault(NPT_HttpResponse& response, int code, const char* description = nullptr) {
    Answer(response, 500, PLT_Soap::BuildFault(code, description ? description : PLT_Soap::ErrorDescription(code)));
}

} // namespace

NPT_Result PLT_SoapControlHandler::SetupResponse(PLT_Service& service, const ActionHandler& handler,
                                                 NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                                 NPT_HttpResponse& response) {
    if (request.GetMethod() != "POST" && request.GetMethod() != "M-POST") {
        response.SetStatus(405);
        return NPT_SUCCESS;
    }
    std::optional<PLT_SoapRequest> soap = PLT_Soap::ParseRequest(request.GetEntity()->GetBody().view());
    if (!soap) {
        lv::Log::info(kTag, "%s: a body that is not a control request", service.GetServiceID().GetChars());
        response.SetStatus(400);
        return NPT_SUCCESS;
    }
    PLT_ActionDesc* desc = service.FindActionDesc(soap->actionName.c_str());
    if (!desc) {
        Fault(response, 401);
        return NPT_SUCCESS;
    }
    PLT_ActionReference action(new PLT_Action(*desc));
    for (const PLT_Argument& a : soap->arguments) {
        // Arguments the description does not know are ignored.
        action->SetArgumentValue(a.name.c_str(), a.value.c_str());
    }
    if (NPT_FAILED(action->VerifyArguments(true))) {
        Fault(response, 402);
        return NPT_SUCCESS;
    }
    NPT_Result result = handler ? handler(action, context) : NPT_ERROR_NOT_IMPLEMENTED;
    if (action->GetErrorCode() != 0) {
        Answer(response, 500, action->FormatSoapResponse());
    } else if (NPT_FAILED(result)) {
        lv::Log::debug(kTag, "%s failed: %s", soap->actionName.c_str(), NPT_ResultText(result));
        Fault(response, 501);
    } else {
        Answer(response, 200, action->FormatSoapResponse());
    }
    return NPT_SUCCESS;
}
