#pragma once
// How a session's requests are made. A background configuration has no
// counterpart on this system (no daemon carries transfers on while the
// program is away): it is an ordinary session labelled with its identifier.
#include <string>

#include "platform/net/HTTPHeaderFields.h"
#include "platform/net/URLRequest.h"

namespace lv {

struct URLSessionConfiguration {
    std::string identifier;  // background configurations only
    // Added to every request that does not set the field itself.
    HTTPHeaderFields HTTPAdditionalHeaders;

    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
    static URLSessionConfiguration backgroundSessionConfigurationWithIdentifier(std::string id) {
        URLSessionConfiguration c;
        c.identifier = std::move(id);
        return c;
    }
};

} // namespace lv
