// A renderer's sink protocol list and a resource's protocol information.
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_ProtocolInfo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Splits the input at its first newline: the head is parsed as a resource's protocol information,
// the tail is the sink list that FindBestResource matches it against.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto newline = text.find('\n');
    std::string_view resource = text.substr(0, newline);
    std::string_view sinks = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    PLT_ProtocolInfo info(resource);
    if (info.IsValid()) {
        // A valid value must survive printing: its text parses to a valid value that prints
        // identically.
        PLT_ProtocolInfo again(info.ToString());
        if (!again.IsValid() || again.ToString() != info.ToString()) __builtin_trap();
    }
    info.GetDLNA_PN();
    PLT_MediaItem item;
    item.m_Resources.resize(1);
    item.m_Resources[0].m_ProtocolInfo = info;
    NPT_Cardinal index = 0;
    item.FindBestResource(sinks, index);
    return 0;
}
