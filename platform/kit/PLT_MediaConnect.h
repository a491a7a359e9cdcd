#pragma once
// The media server that Windows-style media receivers also accept: a
// PLT_MediaServer with the X_MS_MediaReceiverRegistrar:1 service, which
// answers as a permissive registrar does (every receiver authorised and
// validated). DLNA document "DMS-1.50".
#include "platform/kit/PLT_MediaServer.h"

class PLT_MediaConnect : public PLT_MediaServer {
public:
    // `add_hostname` adds the host name to the friendly name; an empty or
    // null `uuid` gets a new one; with `port_rebind`, a busy `port` is
    // replaced by a random one in 1024..2047.
    explicit PLT_MediaConnect(const char* friendly_name, bool add_hostname = false, const char* uuid = nullptr,
                              NPT_UInt16 port = 0, bool port_rebind = false);
    ~PLT_MediaConnect() override;

    NPT_Result SetupServices() override;
    NPT_Result OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context) override;
};
