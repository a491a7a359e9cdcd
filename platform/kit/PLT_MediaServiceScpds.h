#pragma once
// Service types and service descriptions of the AV services the kit hosts:
// ContentDirectory:1, ConnectionManager:1 and the media receiver registrar of
// a media server; AVTransport:1, RenderingControl:1 and ConnectionManager:1
// of a media renderer. Each description is built once and is immutable.
#include <string>

namespace PLT_MediaServiceScpds {

constexpr const char* kMediaServerType = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr const char* kMediaRendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";

constexpr const char* kContentDirectoryType = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr const char* kContentDirectoryId = "urn:upnp-org:serviceId:ContentDirectory";
constexpr const char* kConnectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:1";
constexpr const char* kConnectionManagerId = "urn:upnp-org:serviceId:ConnectionManager";
constexpr const char* kRegistrarType = "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1";
constexpr const char* kRegistrarId = "urn:microsoft.com:serviceId:X_MS_MediaReceiverRegistrar";
constexpr const char* kAVTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kAVTransportId = "urn:upnp-org:serviceId:AVTransport";
constexpr const char* kRenderingControlType = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr const char* kRenderingControlId = "urn:upnp-org:serviceId:RenderingControl";

const std::string& ContentDirectory();
const std::string& ConnectionManager();
const std::string& MediaReceiverRegistrar();
const std::string& AVTransport();
const std::string& RenderingControl();

} // namespace PLT_MediaServiceScpds
