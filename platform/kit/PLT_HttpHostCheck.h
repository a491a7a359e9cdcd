#pragma once
// Checks against requests that a web page on another site makes a browser
// send: a Host header naming a foreign name (DNS rebinding) and a POST
// whose Origin or Referer is another site (cross-site request forgery).
// Thread-safe.
#include <string_view>

// Whether a Host header value (port optional) names this machine in a way
// no other site can: an IPv4 or bracketed IPv6 literal, "localhost", this
// machine's host name or that name under ".local" (any case, a trailing dot
// allowed).
bool PLT_HttpHostIsOurs(std::string_view host);

// Whether an Origin or Referer value ("http://host:port/...") names the
// same host and port as the request's Host header (case ignored). "null"
// and values that are no URL name another host.
bool PLT_HttpOriginMatchesHost(std::string_view origin, std::string_view host);
