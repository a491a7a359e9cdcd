#pragma once
// A UPnP AV media renderer device (MediaRenderer:1) with AVTransport:1,
// RenderingControl:1 and ConnectionManager:1, DLNA document "DMR-1.50".
//
// The actions that change playback or ask the renderer for something it
// alone knows go to the delegate; the delegate's result is the answer (a
// failure without an error set becomes 501). The other actions are answered
// from the services' state variables:
//   AVTransport: GetMediaInfo, GetTransportInfo, GetPositionInfo,
//     GetDeviceCapabilities, GetTransportSettings, GetCurrentTransportActions;
//   RenderingControl: ListPresets, SelectPreset, GetMute, GetVolume, GetVolumeDB;
//   ConnectionManager: GetProtocolInfo, GetCurrentConnectionIDs.
// An InstanceID other than "0" is answered 718 (AVTransport) or 702
// (RenderingControl) before anything else. A SetVolume or SetMute that the
// delegate accepts updates "Volume" / "Mute".
//
// State variables of AVTransport and RenderingControl (other than the
// position variables and A_ARG_TYPE_*) are evented through "LastChange";
// the owner sets them with SetStateVariable (any thread).
//
// Threads: actions run on the HTTP server's connection threads, several at
// once. SetDelegate may be called at any time; the delegate must outlive the
// running device.
#include <atomic>

#include "platform/kit/NPT_Http.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_DeviceHost.h"

class PLT_MediaRendererDelegate {
public:
    virtual ~PLT_MediaRendererDelegate() = default;

    // ConnectionManager
    virtual NPT_Result OnGetCurrentConnectionInfo(PLT_ActionReference& action) = 0;
    // AVTransport
    virtual NPT_Result OnNext(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnPause(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnPlay(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnPrevious(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnSeek(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnStop(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnSetAVTransportURI(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnSetPlayMode(PLT_ActionReference& action) = 0;
    // RenderingControl
    virtual NPT_Result OnSetVolume(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnSetVolumeDB(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnGetVolumeDBRange(PLT_ActionReference& action) = 0;
    virtual NPT_Result OnSetMute(PLT_ActionReference& action) = 0;
};

class PLT_MediaRenderer : public PLT_DeviceHost {
public:
    explicit PLT_MediaRenderer(const char* friendly_name, bool show_ip = false, const char* uuid = nullptr,
                               NPT_UInt16 port = 0, bool port_rebind = false);
    ~PLT_MediaRenderer() override;

    // Not owned.
    void SetDelegate(PLT_MediaRendererDelegate* delegate) { delegate_.store(delegate); }
    PLT_MediaRendererDelegate* GetDelegate() const { return delegate_.load(); }

    NPT_Result SetupServices() override;
    NPT_Result OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context) override;

private:
    NPT_Result OnAVTransportAction(PLT_ActionReference& action, PLT_MediaRendererDelegate* delegate);
    NPT_Result OnRenderingControlAction(PLT_ActionReference& action, PLT_MediaRendererDelegate* delegate);
    NPT_Result OnConnectionManagerAction(PLT_ActionReference& action, PLT_MediaRendererDelegate* delegate);

    std::atomic<PLT_MediaRendererDelegate*> delegate_{nullptr};
};
