#pragma once
// What a connection answers a request with. The server asks the response to
// fill a kit response (status, headers, body) on the connection's thread,
// once, after the request body has been handed to the connection.
#include "platform/kit/NPT_Http.h"

class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;
    // A failure result becomes the status: NPT_ERROR_NO_SUCH_ITEM 404,
    // NPT_ERROR_PERMISSION_DENIED 403, anything else 500.
    virtual NPT_Result setupResponse(const NPT_HttpRequest& request, NPT_HttpResponse& response) = 0;
};
