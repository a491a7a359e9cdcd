/*
 * Takes one HTTP control request through a fixed series of checks and writes its answer into the
 * response. Method, SOAPACTION header, content type and body are tested first and fail with a bare
 * HTTP status; from then on refusals are SOAP faults. The header's action must agree with the
 * body's before the service description is consulted, and arguments are verified before the
 * handler runs. The error code left on the action, then the handler's result, decide the final
 * answer.
 */
#include "platform/kit/PLT_SoapControlHandler.h"

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_StringView.h"

namespace {

constexpr const char* kTag = "SOAP";

// Shared by successes and faults, so both carry the empty EXT header and the same content type.
// The body is moved from and must not be used afterwards.
void Answer(NPT_HttpResponse& response, NPT_HttpStatusCode status, NPT_String&& body) {
    response.SetStatus(status);
    response.GetHeaders().SetHeader("EXT", "");
    response.GetEntity()->SetInputStream(std::move(body));
    response.GetEntity()->SetContentType(PLT_Soap::kContentType);
}

// With no description the text comes from PLT_Soap::ErrorDescription; codes missing from that
// table, such as 404, need their own.
void Fault(NPT_HttpResponse& response, int code, const char* description = nullptr) {
    Answer(response, 500, PLT_Soap::BuildFault(code, description ? description : PLT_Soap::ErrorDescription(code)));
}

// "text/xml" or "application/xml", parameters allowed.
bool IsXmlContentType(const NPT_String* value) {
    if (!value) return false;
    // Cuts the parameters off before comparing: "Text/XML ; charset=utf-8" becomes "Text/XML",
    // which matches regardless of case. Without a semicolon the whole value is used.
    std::string_view v = NPT_StringView::Trim(value->view().substr(0, value->view().find(';')), " \t");
    return NPT_StringView::EqualsNoCase(v, "text/xml") || NPT_StringView::EqualsNoCase(v, "application/xml");
}

// The SOAPACTION value; with M-POST it carries the "NN-" prefix its Man header declares.
const NPT_String* FindSoapAction(const NPT_HttpRequest& request) {
    // The plain name wins, even for M-POST. The returned pointer refers into the request's headers
    // and is valid only as long as they are.
    if (const NPT_String* v = request.GetHeaders().GetHeaderValue("SOAPACTION")) return v;
    if (request.GetMethod() != "M-POST") return nullptr;
    for (const auto& h : request.GetHeaders().GetHeaders()) {
        const NPT_String& name = h.GetName();
        // "-SOAPACTION" is 11 characters, so a longer name has at least one character of prefix,
        // as "01-SOAPACTION" does.
        if (name.GetLength() > 11 && name.EndsWith("-SOAPACTION", true)) return &h.GetValue();
    }
    return nullptr;
}

// Service types agree up to the version: a controller may name an older one.
bool SameServiceType(std::string_view a, std::string_view b) {
    // Drops what follows the last colon, so types ending in "ContentDirectory:1" and
    // "ContentDirectory:2" compare equal. A type without a colon is compared whole.
    auto base = [](std::string_view t) { return t.substr(0, t.rfind(':')); };
    return !a.empty() && NPT_StringView::EqualsNoCase(base(a), base(b));
}

} // namespace

NPT_Result PLT_SoapControlHandler::SetupResponse(PLT_Service& service, const ActionHandler& handler,
                                                 NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                                 NPT_HttpResponse& response) {
    if (request.GetMethod() != "POST" && request.GetMethod() != "M-POST") {
        response.SetStatus(405);
        return NPT_SUCCESS;
    }
    // A control request names its action in SOAPACTION and comes as XML.
    // Browsers can send neither across sites without a preflight we never
    // answer, so a page cannot drive a device through the user's browser.
    const NPT_String* soapAction = FindSoapAction(request);
    std::string headerType, headerAction;
    if (!soapAction || !PLT_Soap::ParseSoapActionHeader(soapAction->view(), headerType, headerAction) ||
        !IsXmlContentType(request.GetHeaders().GetHeaderValue(NPT_HTTP_HEADER_CONTENT_TYPE))) {
        lv::Log::info(kTag, "%s: a request without SOAPACTION or an XML content type",
                      service.GetServiceID().GetChars());
        response.SetStatus(400);
        return NPT_SUCCESS;
    }
    std::optional<PLT_SoapRequest> soap = PLT_Soap::ParseRequest(request.GetEntity()->GetBody().view());
    if (!soap) {
        lv::Log::info(kTag, "%s: a body that is not a control request", service.GetServiceID().GetChars());
        response.SetStatus(400);
        return NPT_SUCCESS;
    }
    // The standard query of one state variable (older controllers read
    // SystemUpdateID this way); it names the control namespace, not the service.
    if (headerType == PLT_Soap::kControlNamespace && headerAction == "QueryStateVariable" &&
        soap->actionName == headerAction) {
        // Points into soap->arguments, which stays unchanged while var is used. If varName is
        // repeated, the last one counts.
        const PLT_Argument* var = nullptr;
        for (const PLT_Argument& a : soap->arguments)
            if (a.name == "varName") var = &a;
        NPT_String value;
        if (!var || NPT_FAILED(service.GetStateVariableValue(var->value.c_str(), value))) {
            Fault(response, 404, "Invalid Var");
            return NPT_SUCCESS;
        }
        Answer(response, 200,
               PLT_Soap::BuildResponse(PLT_Soap::kControlNamespace, "QueryStateVariable",
                                       {PLT_Argument{"return", value.std()}}));
        return NPT_SUCCESS;
    }
    // This has to follow the state variable query, whose control namespace would not match the
    // service's own type.
    if (!SameServiceType(headerType, service.GetServiceType().view()) || headerAction != soap->actionName) {
        lv::Log::info(kTag, "%s: SOAPACTION %s does not name the action of the body",
                      service.GetServiceID().GetChars(), soapAction->GetChars());
        Fault(response, 401);
        return NPT_SUCCESS;
    }
    PLT_ActionDesc* desc = service.FindActionDesc(soap->actionName.c_str());
    if (!desc) {
        Fault(response, 401);
        return NPT_SUCCESS;
    }
    PLT_ActionReference action(new PLT_Action(*desc));
    action->SetRequester(context.GetRemoteAddress().GetIpAddress().ToString());
    for (const PLT_Argument& a : soap->arguments) {
        // Arguments the description does not know are ignored.
        action->SetArgumentValue(a.name.c_str(), a.value.c_str());
    }
    if (NPT_FAILED(action->VerifyArguments(true))) {
        Fault(response, 402);
        return NPT_SUCCESS;
    }
    // An empty handler counts as a failure, so a described action nobody implements ends as fault
    // 501.
    NPT_Result result = handler ? handler(action, context) : NPT_ERROR_NOT_IMPLEMENTED;
    // The action's own error code comes first, even when the handler returned success.
    if (action->GetErrorCode() != 0) {
        Answer(response, 500, action->FormatSoapResponse());
    } else if (NPT_FAILED(result)) {
        lv::Log::debug(kTag, "%s failed: %s", soap->actionName.c_str(), NPT_ResultText(result));
        Fault(response, 501);
    } else {
        Answer(response, 200, action->FormatSoapResponse());
    }
    // Refusals return success as well: the outcome is already in the response.
    return NPT_SUCCESS;
}
