// DIDL-Lite from a peer, parsed and written back.
#include "platform/kit/PLT_Didl.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input as DIDL-Lite. Each object found is written out with the filter "*", and its own
// m_Didl text is parsed once more. The raw input then also goes to the time stamp and filter
// parsers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PLT_MediaObjectList list;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (PLT_Didl::FromDidl(text, list) == 0) {
        for (const auto& object : list) {
            std::string out;
            PLT_Didl::ToDidl(*object, "*", out);
            PLT_MediaObjectList again;
            PLT_Didl::FromDidl(object->m_Didl, again);
        }
    }
    uint32_t seconds;
    PLT_Didl::ParseTimeStamp(text, seconds);
    PLT_Didl::ConvertFilterToMask(text);
    return 0;
}
