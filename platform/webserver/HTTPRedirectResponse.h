/*
 * Answers a request with status 302 and the stored address in the Location header, and sets no
 * body.
 */
#pragma once
// A 302 to another address of this server (or elsewhere).
#include <string>
#include <utility>

#include "platform/webserver/HTTPResponse.h"

class HTTPRedirectResponse : public HTTPResponse {
public:
    explicit HTTPRedirectResponse(std::string location) : location_(std::move(location)) {}
    const std::string& location() const { return location_; }
    NPT_Result setupResponse(const NPT_HttpRequest&, NPT_HttpResponse& response) override {
        response.SetStatus(302);
        // The address is written as given, so the caller must pass it already encoded for a
        // header.
        response.GetHeaders().SetHeader("Location", location_.c_str());
        return NPT_SUCCESS;
    }

private:
    std::string location_;
};
