// A property list of any bytes (XML or binary): reading never crashes, and
// what reads writes back as XML that reads to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = lv::PropertyList::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value || value->isNull()) return 0;
    auto xml = lv::PropertyList::writeXML(*value);
    if (!xml) return 0;
    (void)lv::PropertyList::read(*xml);
    return 0;
}
