// JSON text from outside: parsing never crashes, and whatever parses writes
// back to JSON that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = lv::Json::parse(text);
    if (!value) return 0;
    std::string written = lv::Json::write(*value);
    auto again = lv::Json::parse(written);
    if (!again) std::abort();
    if (lv::Json::write(*again) != written) std::abort();
    return 0;
}
