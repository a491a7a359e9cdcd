#include "platform/kit/PLT_ActionInvoker.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_HttpClient.h"

PLT_ActionInvoker::PLT_ActionInvoker(unsigned threads)
    : stopping_(std::make_shared<std::atomic<bool>>(false)),
      queue_(std::make_unique<lv::DispatchQueue>("kit.soap.invoke", lv::DispatchQueue::Kind::Concurrent, threads)) {}

PLT_ActionInvoker::~PLT_ActionInvoker() {
    stopping_->store(true);
    queue_.reset();
}

void PLT_ActionInvoker::Invoke(PLT_ActionReference action, Completion done) {
    queue_->async([stopping = stopping_, action, done = std::move(done)]() mutable {
        PLT_Service* service = action->GetService();
        NPT_Result r = stopping->load() ? NPT_ERROR_CANCELLED
                       : service ? Exchange(*action, NPT_HttpUrl(service->GetControlURL(true).GetChars()))
                               : NPT_ERROR_INVALID_PARAMETERS;
        if (done) done(r, action);
    });
}

NPT_Result PLT_ActionInvoker::Exchange(PLT_Action& action, const NPT_HttpUrl& controlUrl) {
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
    if (action.GetTimeout() > 0) client.SetTimeouts(std::min<NPT_Timeout>(action.GetTimeout(), 5000), action.GetTimeout());
    NPT_HttpResponse response;
    NPT_Result r = client.SendRequest(request, response);
    if (NPT_FAILED(r)) {
        lv::Log::info("SOAP", "%s to %s: %s", name.GetChars(), controlUrl.ToString().GetChars(), NPT_ResultText(r));
        return r;
    }
    std::optional<PLT_SoapResponse> soap = PLT_Soap::ParseResponse(response.GetEntity()->GetBody().view());
    if (soap && soap->isFault) {
        action.SetError(static_cast<unsigned>(soap->errorCode > 0 ? soap->errorCode : 0),
                        soap->errorDescription.c_str());
        lv::Log::info("SOAP", "%s: UPnP error %d %s", name.GetChars(), soap->errorCode,
                      soap->errorDescription.c_str());
        return NPT_FAILURE;
    }
    if (response.GetStatusCode() != 200) return NPT_ERROR_HTTP_STATUS;
    if (!soap || soap->actionName != name.std()) return NPT_ERROR_INVALID_SYNTAX;
    for (const PLT_Argument& a : soap->arguments) {
        // What the description does not declare is dropped.
        action.SetArgumentValue(a.name.c_str(), a.value.c_str());
    }
    return NPT_SUCCESS;
}
