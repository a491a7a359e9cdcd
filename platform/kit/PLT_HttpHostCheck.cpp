#include "platform/kit/PLT_HttpHostCheck.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port"; empty when malformed.
std::string_view hostPart(std::string_view authority, bool& bracketed) {
    bracketed = false;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return {};
        bracketed = true;
        return authority.substr(1, close - 1);
    }
    auto colon = authority.find(':');
    return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

} // namespace

bool PLT_HttpHostIsOurs(std::string_view host) {
    bool bracketed = false;
    std::string name(hostPart(host, bracketed));
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    unsigned char buf[16];
    if (bracketed) return inet_pton(AF_INET6, name.c_str(), buf) == 1;
    if (inet_pton(AF_INET, name.c_str(), buf) == 1) return true;
    name = lower(name);
    if (name.back() == '.') name.pop_back();
    if (name == "localhost") return true;
    char own[HOST_NAME_MAX + 1] = {};
    if (gethostname(own, sizeof own - 1) != 0 || own[0] == '\0') return false;
    std::string ours = lower(own);
    return name == ours || name == ours + ".local";
}

bool PLT_HttpOriginMatchesHost(std::string_view origin, std::string_view host) {
    auto scheme = origin.find("://");
    if (scheme == std::string_view::npos || host.empty()) return false;
    std::string_view authority = origin.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Credentials in the URL ("user@host") are not part of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && lower(authority) == lower(host);
}
