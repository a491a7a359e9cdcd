// Feeds arbitrary documents to the device and service description parsers,
// then walks the records the way the control point and its users do.
#include <cstddef>
#include <cstdint>

#include "platform/kit/PLT_DeviceData.h"

namespace {
// Calls the getters for their side effects on memory only: results are dropped, and a crash or
// sanitizer report is the failure. It calls itself for embedded devices, so nesting of any depth
// is covered.
void walk(const PLT_DeviceDataReference& d) {
    d->GetIconUrl();
    d->GetIconUrl("image/png", 120, 24);
    PLT_Service* s = nullptr;
    d->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:*", s);
    for (const auto& service : d->GetServices()) {
        service->GetSCPDURL(true);
        service->GetControlURL(true);
        service->GetEventSubURL(true);
    }
    for (const auto& e : d->GetEmbeddedDevices()) walk(e);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    PLT_DeviceDataReference root;
    // The record is walked and written back only after a successful parse, as `root` may otherwise
    // hold no device.
    if (NPT_SUCCEEDED(PLT_DeviceData::SetDescription(root, NPT_TimeStamp::FromSeconds(1800),
                                                     NPT_HttpUrl("http://192.0.2.11:49152/desc/root.xml"), text,
                                                     size))) {
        walk(root);
        NPT_String xml;
        root->GetDescription(xml, NPT_HttpUrl("192.0.2.10", 1314, "/"));
    }
    // This second parser gets the same bytes whatever the first one said. The device is declared
    // before the service that takes its address, so it is destroyed after it.
    PLT_DeviceData device;
    PLT_Service service(&device, "urn:schemas-upnp-org:service:AVTransport:1", "id");
    service.SetSCPDXML(text, size);
    return 0;
}
