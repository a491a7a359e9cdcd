#pragma once
// Answers SUBSCRIBE and UNSUBSCRIBE at a hosted service's event URL through
// the service's publisher: the HTTP side of device eventing. Runs on the HTTP
// server's connection threads.
#include "platform/kit/NPT_Http.h"

class PLT_EventPublisher;

class PLT_EventSubHandler {
public:
    // Any other method is answered 405.
    static NPT_Result SetupResponse(PLT_EventPublisher& publisher, NPT_HttpRequest& request,
                                    const NPT_HttpRequestContext& context, NPT_HttpResponse& response);
};
