#pragma once
// The built-in media renderer: this machine announced on the network as a
// DLNA MediaRenderer, so that other controllers push photos, videos and
// music to it and drive it. It owns the kit renderer device (held through
// the PLT_DeviceHostObject base) and the wrapper that answers the device's
// actions; the actions reach the delegate on the main run loop.
//
// The media manager creates one for each start of the UPnP stack (so the
// UUID changes every time), adds it to the stack and removes it again;
// nothing else touches it.
//
// Threads: create, setDelegate and drop on the main thread. setStateVariable
// may be called from any thread (the kit's services lock their variables).
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "server/LVMediaRendererDelegate.h"
#include "server/LVMediaRendererDelegate_Wrapper.h"

class LVMediaRenderer : public PLT_DeviceHostObject {
public:
    // What the renderer tells controllers it can play.
    static constexpr const char* kSinkProtocolInfo =
        "http-get:*:image/jpeg:*,http-get:*:image/png:*,http-get:*:image/gif:*,http-get:*:video/mp4:*,"
        "http-get:*:video/quicktime:*,http-get:*:video/mpeg:*,http-get:*:video/webm:*,"
        "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X,http-get:*:audio/mp4:*";
    static constexpr const char* kManufacturer = "Orvanta";
    static constexpr const char* kManufacturerURL = "https://www.orvanta.com";
    static constexpr const char* kModelDescription = "Lumivo Media Renderer Device";
    static constexpr const char* kModelName = "Lumivo MediaRenderer";
    static constexpr const char* kModelURL = "https://www.orvanta.com/lumivo";

    // init: the device named "<display name>: <DeviceName>" with a new UUID,
    // on a port the system picks, with the application's icon and the sink
    // list; not yet hosted. Delegate calls are made on `loop`.
    explicit LVMediaRenderer(lv::RunLoop& loop = lv::RunLoop::main());
    ~LVMediaRenderer() override;
    LVMediaRenderer(const LVMediaRenderer&) = delete;
    LVMediaRenderer& operator=(const LVMediaRenderer&) = delete;

    // Held weakly; an empty pointer stops delivery.
    void setDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate);
    std::shared_ptr<LVMediaRendererDelegate> delegate() const;

    // Sets that state variable of the "AVTransport" service, evented to
    // subscribers; an unknown variable, or a device not set up yet, changes nothing.
    void setStateVariable(const std::string& name, const std::string& value);

    const std::string& serverName() const { return serverName_; }
    const std::string& serverUUID() const { return serverUUID_; }

    LVMediaRendererDelegate_Wrapper& wrapper() { return *wrapper_; }

    // The AVTransport variable `name` of a renderer device.
    static NPT_Result SetAVTransportVariable(PLT_DeviceData& device, const char* name, const char* value);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<LVMediaRendererDelegate> delegate_;
    // Shared with the device, which may answer a last action while this
    // object goes; the device outlives every action it hands over.
    std::shared_ptr<LVMediaRendererDelegate_Wrapper> wrapper_;
    std::string serverName_;
    std::string serverUUID_;
};
