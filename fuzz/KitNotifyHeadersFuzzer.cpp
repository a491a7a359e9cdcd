// The headers of an incoming NOTIFY (NT, NTS, SID, SEQ) and of SUBSCRIBE
// (TIMEOUT, CALLBACK): the input is split at newlines into those values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/kit/PLT_GenaHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::optional<std::string_view>> values;
    while (values.size() < 6) {
        std::size_t nl = input.find('\n');
        std::string_view v = input.substr(0, nl);
        // A value "-" stands for an absent header.
        values.push_back(v == "-" ? std::nullopt : std::optional<std::string_view>(v));
        if (nl == std::string_view::npos) break;
        input.remove_prefix(nl + 1);
    }
    while (values.size() < 6) values.push_back(std::nullopt);
    std::uint32_t seq = 7;
    int status = PLT_GenaHeaders::CheckNotify(values[0], values[1], values[2], values[3], seq);
    if (status != 0 && status != 400 && status != 412) __builtin_trap();
    if (status != 0 && seq != 0) __builtin_trap();
    if (values[4]) {
        auto lease = PLT_GenaHeaders::GrantedLease(PLT_GenaHeaders::ParseTimeout(*values[4]), 1800);
        if (lease < 1 || lease > 1800) __builtin_trap();
    }
    if (values[5]) (void)PLT_GenaHeaders::ParseCallbacks(*values[5]);
    return 0;
}
