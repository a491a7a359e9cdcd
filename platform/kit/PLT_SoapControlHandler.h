#pragma once
// Answers control requests at a hosted service's control URL: the one place
// where action outcomes become SOAP answers.
//
// - a body that is not a SOAP control request: 400;
// - an action the service does not describe: fault 401 "Invalid Action";
// - an in-argument missing: fault 402 "Invalid or Missing Args", before any
//   handler runs;
// - a handler that set an error: that code and text;
// - a handler that failed without setting one: fault 501 "Action Failed";
// - otherwise 200 with the out-arguments.
// Faults go out with HTTP status 500, as SOAP 1.1 wants.
//
// Runs on the HTTP server's connection thread, which the handler may block.
#include <functional>

#include "platform/kit/NPT_Http.h"
#include "platform/kit/PLT_Action.h"

class PLT_SoapControlHandler {
public:
    using ActionHandler = std::function<NPT_Result(PLT_ActionReference& action, const NPT_HttpRequestContext& context)>;

    static NPT_Result SetupResponse(PLT_Service& service, const ActionHandler& handler, NPT_HttpRequest& request,
                                    const NPT_HttpRequestContext& context, NPT_HttpResponse& response);
};
