// A .strings table of any bytes: parsing never crashes or reads out of bounds.
#include <cstdint>
#include <string_view>

#include "platform/foundation/StringsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto table = lv::StringsTable::parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (table) (void)table->find("key");
    return 0;
}
