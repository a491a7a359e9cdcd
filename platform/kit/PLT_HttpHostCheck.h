#pragma once
// Which Host header values the kit's HTTP server answers. A web page can make
// its own name resolve to this machine (DNS rebinding) and then read what the
// server offers through the user's browser; its requests carry the page's
// name as Host. Controllers and players reach us by address, or by this
// machine's name, so only those are answered:
//   - an IPv4 literal or a bracketed IPv6 literal, with or without ":port";
//   - this machine's host name or its ".local" name (any case, a trailing
//     dot allowed), with or without ":port";
//   - "localhost", which a foreign page cannot make its own.
#include <string_view>

class PLT_HttpHostCheck {
public:
    enum class Verdict { Accept, Missing, Foreign };

    // `host` is the Host header or nullptr when absent; `http11` tells whether
    // the request is HTTP/1.1 (which must carry one; HTTP/1.0 may not).
    static Verdict Check(const char* host, bool http11);
    static Verdict Check(const char* host, bool http11, std::string_view machine_name);
};

// Whether a Host header value (port optional) names this machine in a way no
// other site can: the rule of PLT_HttpHostCheck for a header that is present.
bool PLT_HttpHostIsOurs(std::string_view host);

// Whether an Origin or Referer value ("http://host:port/...") names the
// same host and port as the request's Host header (case ignored). "null"
// and values that are no URL name another host.
bool PLT_HttpOriginMatchesHost(std::string_view origin, std::string_view host);
