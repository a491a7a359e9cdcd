/*
 * Decides whether a request's Host header names this machine, and whether an Origin or Referer
 * agrees with that header. The value is trimmed, split into name and port, then tried as an IP
 * literal, as "localhost" and last against the machine's name. The shorter Check goes through this
 * without a machine name first and asks the system for one only when the answer is Foreign. No
 * state is kept and no name is looked up on the network.
 */
#include "platform/kit/PLT_HttpHostCheck.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <string>

#include "platform/kit/NPT_StringView.h"

namespace {

bool isPort(std::string_view s) {
    // Five digits at most keep the sum far from overflow. An empty port is malformed, so "box:" is
    // refused, as is "box:65536".
    if (s.empty() || s.size() > 5) return false;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// Splits "name[:port]" or "[v6][:port]"; false when the port part is malformed.
bool splitHost(std::string_view value, std::string_view& name, bool& bracketed) {
    bracketed = false;
    if (!value.empty() && value.front() == '[') {
        std::size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = value.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) return false;
        name = value.substr(1, close - 1);
        bracketed = true;
        return true;
    }
    // The last colon is taken as the port's, so an IPv6 address without brackets is not
    // recognised: "::1" becomes the name ":" with port 1, which matches nothing.
    std::size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        if (!isPort(value.substr(colon + 1))) return false;
        value = value.substr(0, colon);
    }
    name = value;
    return !name.empty();
}

} // namespace

PLT_HttpHostCheck::Verdict PLT_HttpHostCheck::Check(const char* host, bool http11) {
    // Addresses and "localhost" (nearly every request) need no machine name.
    Verdict verdict = Check(host, http11, std::string_view());
    if (verdict != Verdict::Foreign) return verdict;
    char buf[256] = {};
    // The last byte of the zeroed buffer is held back, so a truncated name still ends in a NUL. On
    // failure the name is empty and the second check gives Foreign again.
    if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
    return Check(host, http11, buf);
}

PLT_HttpHostCheck::Verdict PLT_HttpHostCheck::Check(const char* host, bool http11, std::string_view machine_name) {
    if (!host) return http11 ? Verdict::Missing : Verdict::Accept;
    std::string_view value = NPT_StringView::Trim(host, " \t");
    // A header that is present but blank counts as missing, for HTTP/1.0 too.
    if (value.empty()) return Verdict::Missing;
    std::string_view name;
    bool bracketed = false;
    if (!splitHost(value, name, bracketed) || name.size() > 253) return Verdict::Foreign;
    std::string text(name);
    unsigned char addr[16];
    if (bracketed) return inet_pton(AF_INET6, text.c_str(), addr) == 1 ? Verdict::Accept : Verdict::Foreign;
    if (inet_pton(AF_INET, text.c_str(), addr) == 1) return Verdict::Accept;
    // The name cannot be empty here, since splitHost refuses an empty one without brackets; back()
    // needs that.
    if (name.back() == '.') name.remove_suffix(1);
    if (NPT_StringView::EqualsNoCase(name, "localhost")) return Verdict::Accept;
    if (machine_name.empty()) return Verdict::Foreign;
    if (machine_name.back() == '.') machine_name.remove_suffix(1);
    // A name with a domain ("box.lan") is also known by its first label.
    std::string_view label = machine_name.substr(0, machine_name.find('.'));
    // On a machine called "box.lan", the names "box.lan", "box" and, by the next test, "box.local"
    // are accepted; "box.other" is not.
    if (NPT_StringView::EqualsNoCase(name, machine_name) || NPT_StringView::EqualsNoCase(name, label))
        return Verdict::Accept;
    // 6 is the length of ".local". The size test comes first because substr throws when its start
    // lies past the end.
    if (name.size() == label.size() + 6 && NPT_StringView::EqualsNoCase(name.substr(0, label.size()), label) &&
        NPT_StringView::EqualsNoCase(name.substr(label.size()), ".local"))
        return Verdict::Accept;
    return Verdict::Foreign;
}

bool PLT_HttpHostIsOurs(std::string_view host) {
    std::string text(host);
    // The check reads a C string, which ends at the first NUL: "localhost" followed by a NUL and
    // more text would otherwise pass as "localhost".
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    return PLT_HttpHostCheck::Check(text.c_str(), true) == PLT_HttpHostCheck::Verdict::Accept;
}

bool PLT_HttpOriginMatchesHost(std::string_view origin, std::string_view host) {
    auto scheme = origin.find("://");
    if (scheme == std::string_view::npos || host.empty()) return false;
    std::string_view authority = origin.substr(scheme + 3);
    // Without a path, query or fragment the search finds nothing and the whole rest is kept.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Credentials in the URL ("user@host") are not part of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && NPT_StringView::EqualsNoCase(authority, host);
}
