/*
 * Turns the text of GENA subscription and NOTIFY headers into checked values, and back into text
 * where a device has to answer. A callback list is cut at its angle brackets and each piece goes
 * through the URL parser; one bad piece rejects the whole list. A timeout becomes a number of
 * seconds, which the lease rule then fits to the caller's maximum. Addresses are compared as 16
 * raw bytes, so both IP families share one form. The only changing state kept between calls is a
 * per-thread random source, so the calls need no order and no lock.
 */
#include "platform/kit/PLT_GenaHeaders.h"

#include "platform/kit/NPT_StringView.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>

namespace {

// The result is a view into the caller's text and lives no longer than it. CR and LF go at the end
// only: one in front of other text stays, and the parsers then reject the value.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Parses an address into 16 bytes, IPv4 as IPv4-mapped IPv6.
bool ToAddress(std::string_view text, unsigned char out[16]) {
    std::string s(text);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    // inet_pton takes no zone, so "fe80::1%eth0" is read as "fe80::1"; the interface plays no part
    // in the comparison.
    std::size_t zone = s.find('%');
    if (zone != std::string::npos) s.resize(zone);
    in_addr v4;
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        std::memset(out, 0, 10);
        out[10] = out[11] = 0xff;
        std::memcpy(out + 12, &v4, 4);
        return true;
    }
    in6_addr v6;
    if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out, &v6, 16);
        return true;
    }
    return false;
}

} // namespace

std::optional<std::uint64_t> PLT_GenaHeaders::ParseTimeout(std::string_view value) {
    std::string_view v = Trim(value);
    if (NPT_StringView::EqualsNoCase(v, "infinite")) return kInfinite;
    if (!NPT_StringView::StartsWithNoCase(v, "Second-")) return std::nullopt;
    v.remove_prefix(7);
    if (NPT_StringView::EqualsNoCase(v, "infinite")) return kInfinite;
    // Nineteen digits stay below 2^64, so the conversion cannot overflow and no number sent can
    // equal kInfinite.
    if (v.empty() || v.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole rest must be digits: for "Second-30x" the conversion stops at the x, short of the
    // end, and the value is refused.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return n;
}

std::string PLT_GenaHeaders::FormatTimeout(std::uint64_t seconds) {
    return seconds == kInfinite ? std::string("Second-infinite") : "Second-" + std::to_string(seconds);
}

std::uint64_t PLT_GenaHeaders::GrantedLease(std::optional<std::uint64_t> requested, std::uint64_t maxSeconds) {
    // kInfinite is the largest value, so the last test covers it too. With a maximum of 1800, a
    // request for 300 gets 300, while 0, 7200 and infinite get 1800.
    if (!requested || *requested == 0 || *requested > maxSeconds) return maxSeconds;
    return *requested;
}

std::optional<PLT_CallbackUrl> PLT_GenaHeaders::ParseHttpUrl(std::string_view url) {
    if (url.size() > kMaxCallbackLength || !NPT_StringView::StartsWithNoCase(url, "http://")) return std::nullopt;
    std::string_view rest = url.substr(7);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    for (char c : url) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters. Spaces, CR and LF must not pass, since `url` is kept as sent.
        if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == 0x7f) return std::nullopt;
    }
    PLT_CallbackUrl out;
    out.url = std::string(url);
    out.path = std::string(path);
    std::string_view hostPart = authority;
    std::string_view portPart;
    if (authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:8080" the closing bracket is at 4, which gives the host "::1" and leaves
        // ":8080" for the port.
        hostPart = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portPart = after.substr(1);
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1"
        // leaves ":1" as its port, which is no number.
        std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
        }
    }
    if (hostPart.empty()) return std::nullopt;
    out.host = std::string(hostPart);
    if (!portPart.empty()) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
        // Checked while still a wide integer: narrowed first, 70000 would turn into port 4464.
        if (ec != std::errc() || end != portPart.data() + portPart.size() || port == 0 || port > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

std::optional<std::vector<PLT_CallbackUrl>> PLT_GenaHeaders::ParseCallbacks(std::string_view value) {
    std::string_view v = Trim(value);
    std::vector<PLT_CallbackUrl> out;
    while (!v.empty()) {
        if (v.front() != '<') return std::nullopt;
        std::size_t close = v.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        // One URL too many refuses the whole value instead of dropping the surplus.
        if (out.size() == kMaxCallbacks) return std::nullopt;
        auto url = ParseHttpUrl(v.substr(1, close - 1));
        if (!url) return std::nullopt;
        out.push_back(std::move(*url));
        // Blanks between the bracketed URLs are allowed. Each round removes at least one bracket
        // pair, so the loop ends.
        v = Trim(v.substr(close + 1));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool PLT_GenaHeaders::SameAddress(std::string_view host, std::string_view remoteAddress) {
    unsigned char a[16], b[16];
    if (!ToAddress(host, a) || !ToAddress(remoteAddress, b)) return false;
    // Comparing bytes makes different spellings equal, such as "::1" and "0:0:0:0:0:0:0:1".
    return std::memcmp(a, b, 16) == 0;
}

std::string PLT_GenaHeaders::NewSid() {
    static thread_local std::random_device rd;  // getrandom-backed on Linux
    static const char* hex = "0123456789abcdef";
    std::string out = "uuid:";
    for (int i = 0; i < 32; ++i) {
        // Dashes go in before digits 8, 12, 16 and 20, counted from 0. Each digit takes the low
        // four bits of a fresh random number.
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += hex[rd() & 0xf];
    }
    return out;
}

int PLT_GenaHeaders::CheckNotify(std::optional<std::string_view> nt, std::optional<std::string_view> nts,
                                 std::optional<std::string_view> sid, std::optional<std::string_view> seq_header,
                                 std::uint32_t& seq) {
    // Set before the first return, so the caller has a defined value even when the headers are
    // refused.
    seq = 0;
    if (!nt || !nts) return 400;
    if (*nt != "upnp:event" || *nts != "upnp:propchange" || !sid || sid->empty()) return 412;
    if (seq_header) {
        std::string_view v = *seq_header;
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        // A bad SEQ does not fail the message: "7x" or 4294967296 leaves `seq` at 0 and the result
        // is still 0.
        if (ec == std::errc() && end == v.data() + v.size() && !v.empty()) seq = value;
    }
    return 0;
}
