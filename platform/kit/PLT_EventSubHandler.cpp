/*
 * Turns a SUBSCRIBE or UNSUBSCRIBE request into a PLT_SubscribeRequest, passes it to the publisher
 * and copies the decision back into the response. Leases, SIDs and refusals are decided by the
 * publisher; nothing is kept here between requests. A refusal is still an answered request, so the
 * result is NPT_SUCCESS and the status carries the outcome.
 */
#include "platform/kit/PLT_EventSubHandler.h"

#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_GenaHeaders.h"

namespace {
std::optional<std::string> HeaderOf(const NPT_HttpRequest& r, const char* name) {
    const NPT_String* v = r.GetHeaders().GetHeaderValue(name);
    // An absent header stays nullopt instead of becoming an empty string, because the publisher's
    // answer depends on which headers were given.
    return v ? std::optional<std::string>(v->std()) : std::nullopt;
}
} // namespace

NPT_Result PLT_EventSubHandler::SetupResponse(PLT_EventPublisher& publisher, NPT_HttpRequest& request,
                                              const NPT_HttpRequestContext& context, NPT_HttpResponse& response) {
    PLT_SubscribeRequest sub;
    sub.nt = HeaderOf(request, "NT");
    sub.callback = HeaderOf(request, "CALLBACK");
    sub.sid = HeaderOf(request, "SID");
    sub.timeout = HeaderOf(request, "TIMEOUT");
    sub.remoteAddress = context.GetRemoteAddress().GetIpAddress().ToString().std();
    if (request.GetMethod() == "SUBSCRIBE") {
        PLT_SubscribeAnswer answer = publisher.Subscribe(sub);
        response.SetStatus(answer.status);
        if (answer.status == 200) {
            response.GetHeaders().SetHeader("SID", answer.sid.c_str());
            response.GetHeaders().SetHeader("TIMEOUT", PLT_GenaHeaders::FormatTimeout(answer.timeoutSeconds).c_str());
        }
    } else if (request.GetMethod() == "UNSUBSCRIBE") {
        response.SetStatus(publisher.Unsubscribe(sub));
    } else {
        response.SetStatus(405);
    }
    response.GetEntity()->SetInputStream(NPT_String());
    return NPT_SUCCESS;
}
