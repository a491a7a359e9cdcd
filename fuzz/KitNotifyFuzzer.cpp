// NOTIFY bodies from peers: property sets, the LastChange text inside them,
// and the GENA header values that come with a subscription.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_GenaHeaders.h"
#include "platform/kit/PLT_LastChange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto vars = PLT_EventPropertySet::Parse(body)) {
        for (const PLT_Argument& v : *vars) {
            if (v.name == "LastChange") (void)PLT_LastChange::Parse(v.value);
        }
    }
    (void)PLT_LastChange::Parse(body);
    std::string_view header = body.substr(0, 2048);
    (void)PLT_GenaHeaders::ParseTimeout(header);
    if (auto urls = PLT_GenaHeaders::ParseCallbacks(header)) {
        for (const PLT_CallbackUrl& u : *urls) (void)PLT_GenaHeaders::SameAddress(u.host, "192.0.2.11");
    }
    return 0;
}
