#pragma once
// A URL request (NSMutableURLRequest): URL, method, header fields, a time-out
// and a cache policy.
//
// The time-out is an idle time: the request fails with -1001 when nothing
// arrives for that long, connecting included. No HTTP cache is kept, so the
// cache policy is accepted and every request fetches from the server.
#include <string>

#include "platform/net/HTTPHeaderFields.h"

namespace lv {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

struct URLRequest {
    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(std::string url, URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeout = kDefaultTimeoutInterval)
        : url(std::move(url)), cachePolicy(policy), timeoutInterval(timeout) {}

    std::string url;
    std::string HTTPMethod = "GET";  // GET or HEAD
    HTTPHeaderFields headers;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = kDefaultTimeoutInterval;  // seconds

    void setValue(const std::string& value, const std::string& field) { headers.set(field, value); }
    const std::string* valueForHTTPHeaderField(const std::string& field) const { return headers.value(field); }
};

} // namespace lv
