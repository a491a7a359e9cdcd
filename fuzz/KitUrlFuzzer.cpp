// URLs and percent-encoding as request targets and peers' URLs bring them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kit/NPT_Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    NPT_String value(text.c_str());
    // Encoding with "%" included always decodes back to the input.
    NPT_String encoded = NPT_Uri::PercentEncode(value, NPT_Uri::PathCharsToEncode, true);
    if (NPT_Uri::PercentDecode(encoded) != value) __builtin_trap();
    (void)NPT_Uri::PercentDecode(value);
    NPT_HttpUrl url(value);
    if (url.IsValid()) {
        (void)url.ToString();
        (void)url.ToRequestString();
        (void)NPT_Url::Resolve(url, "../a/./b?c#d");
    }
    NPT_HttpUrl base("http://192.0.2.10:49152/dev/desc.xml");
    (void)NPT_Url::Resolve(base, value);
    return 0;
}
