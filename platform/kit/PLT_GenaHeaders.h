#pragma once
// Header values of GENA: TIMEOUT, CALLBACK, SID, and the check that keeps a
// subscriber from pointing our events at a third party. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PLT_CallbackUrl {
    std::string url;   // as sent
    std::string host;  // without brackets for IPv6
    std::uint16_t port = 80;
    std::string path;  // at least "/"
};

class PLT_GenaHeaders {
public:
    static constexpr std::uint64_t kInfinite = UINT64_MAX;
    static constexpr std::size_t kMaxCallbacks = 4;
    static constexpr std::size_t kMaxCallbackLength = 1024;

    // "Second-N" (any case) gives N; "Second-infinite" or "infinite" gives
    // kInfinite; anything else, nothing.
    static std::optional<std::uint64_t> ParseTimeout(std::string_view value);
    static std::string FormatTimeout(std::uint64_t seconds);
    // The lease a device grants: the request when it is between 1 and
    // `maxSeconds`, otherwise (more, infinite, absent or malformed) `maxSeconds`.
    static std::uint64_t GrantedLease(std::optional<std::uint64_t> requested, std::uint64_t maxSeconds);

    // "<http://a:1/p><http://b/q>" in order. Nothing when a URL is not plain
    // http, is too long, lacks its brackets, or there are none or too many.
    static std::optional<std::vector<PLT_CallbackUrl>> ParseCallbacks(std::string_view value);
    static std::optional<PLT_CallbackUrl> ParseHttpUrl(std::string_view url);
    // True when `host` is an IP literal naming the same address as
    // `remoteAddress` (IPv4-mapped IPv6 addresses compare as IPv4). A host
    // name never matches: a device would have to trust a name lookup.
    static bool SameAddress(std::string_view host, std::string_view remoteAddress);

    // The headers of a NOTIFY: 0 when they are an event's (NT "upnp:event",
    // NTS "upnp:propchange", a SID), 400 when NT or NTS is missing, 412
    // otherwise. `seq` gets SEQ's value: decimal digits within 32 bits, else 0.
    static int CheckNotify(std::optional<std::string_view> nt, std::optional<std::string_view> nts,
                           std::optional<std::string_view> sid, std::optional<std::string_view> seq_header,
                           std::uint32_t& seq);

    // "uuid:" followed by a random 8-4-4-4-12 lower-case UUID.
    static std::string NewSid();
};
