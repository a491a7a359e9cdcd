// Feeds arbitrary datagrams to the SSDP parser and its header readers.
#include <cstddef>
#include <cstdint>

#include "platform/kit/PLT_SsdpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PLT_SsdpMessage m;
    if (NPT_FAILED(PLT_SsdpMessage::Parse(reinterpret_cast<const char*>(data), size, m))) return 0;
    NPT_TimeStamp lease;
    NPT_Cardinal mx;
    m.GetMaxAge(lease);
    m.GetMX(mx);
    m.GetUUID();
    NPT_HttpUrl location(m.Get("LOCATION"));
    if (location.IsValid()) location.ToString();
    return 0;
}
