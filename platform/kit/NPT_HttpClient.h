#pragma once
// A blocking HTTP client (libcurl) for the kit's calls to peers: device and
// service descriptions now, SOAP and GENA (custom methods) later. Every call
// has a connect timeout and a total timeout, and the body read from the peer
// is capped; only http:// URLs are used, redirects are not followed.
//
// Threads: one client object per thread at a time; different objects may be
// used on different threads at once.
#include <atomic>
#include <memory>

#include "platform/kit/NPT_Http.h"

class NPT_HttpClient {
public:
    static constexpr NPT_LargeSize DEFAULT_MAX_BODY_SIZE = 1024 * 1024;

    NPT_HttpClient();
    ~NPT_HttpClient();
    NPT_HttpClient(const NPT_HttpClient&) = delete;
    NPT_HttpClient& operator=(const NPT_HttpClient&) = delete;

    // Milliseconds; defaults 5000 to connect and 30000 for the whole exchange.
    void SetTimeouts(NPT_Timeout connection_timeout, NPT_Timeout total_timeout);
    void SetMaxBodySize(NPT_LargeSize size) { maxBody_ = size; }

    // Sends `request` (its entity's in-memory body, if any) and fills
    // `response` with the status, headers and body (in memory). Any status
    // the peer answers with is a success here; transport failures answer
    // NPT_ERROR_TIMEOUT, NPT_ERROR_CONNECTION_REFUSED, NPT_ERROR_BODY_TOO_LARGE,
    // NPT_ERROR_HTTP_INVALID_RESPONSE or NPT_ERROR_CONNECTION_FAILED.
    NPT_Result SendRequest(NPT_HttpRequest& request, NPT_HttpResponse& response);

    // Makes the request in progress (on another thread) and every later one
    // fail with NPT_ERROR_CANCELLED, until ResetAbort. Thread-safe.
    void Abort() { aborted_ = true; }
    void ResetAbort() { aborted_ = false; }

    // GET `url` and hand back the body of a 200 answer; other statuses fail
    // with NPT_ERROR_HTTP_STATUS.
    NPT_Result Get(const NPT_HttpUrl& url, NPT_String& body, NPT_HttpResponse* response = nullptr);

private:
    struct Curl;
    std::unique_ptr<Curl> curl_;
    NPT_Timeout connectTimeout_ = 5000;
    NPT_Timeout totalTimeout_ = 30000;
    NPT_LargeSize maxBody_ = DEFAULT_MAX_BODY_SIZE;
    std::atomic<bool> aborted_{false};
};
