/*
 * Turns a device host into a media renderer with three services: AVTransport, RenderingControl and
 * ConnectionManager. OnAction routes each request by service type, then a handler per service
 * routes it by action name. Actions that change playback or sound go mostly to the delegate, while
 * most getters are answered from the service's state variables. Those variables are therefore the
 * shared state: whoever changes the playback must keep them current, or the getters report old
 * values.
 */
#include "platform/kit/PLT_MediaRenderer.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_AvActionSupport.h"
#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_MediaServiceScpds.h"

using namespace PLT_AvActionSupport;
namespace scpds = PLT_MediaServiceScpds;

namespace {

constexpr const char* kTag = "kit.renderer";

// A delegate's answer; no delegate means nobody can carry the action out.
template <typename Call>
NPT_Result delegated(PLT_ActionReference& action, PLT_MediaRendererDelegate* delegate, Call call) {
    // This one test lets the lambdas below use their delegate reference without checking it.
    if (!delegate) return NPT_ERROR_NOT_IMPLEMENTED;
    return call(*delegate, action);
}

} // namespace

// A null uuid or friendly name is passed on as an empty string, so the base class never receives a
// null from here.
PLT_MediaRenderer::PLT_MediaRenderer(const char* friendly_name, bool show_ip, const char* uuid, NPT_UInt16 port,
                                     bool port_rebind)
    : PLT_DeviceHost("/DeviceDescription.xml", uuid ? uuid : "", scpds::kMediaRendererType,
                     friendly_name ? friendly_name : "", show_ip, port, port_rebind) {
    m_ModelDescription = "UPnP AV Media Renderer";
    m_ModelName = "Media Renderer";
    m_ModelNumber = "1.0";
    m_DlnaDoc = "DMR-1.50";
}

PLT_MediaRenderer::~PLT_MediaRenderer() = default;

NPT_Result PLT_MediaRenderer::SetupServices() {
    PLT_Service* avt = nullptr;
    PLT_Service* rcs = nullptr;
    PLT_Service* cms = nullptr;
    // Each service is added in turn and the first failure ends the setup with its own error, so
    // the pointers are used only after all three additions have succeeded.
    NPT_Result r = PLT_AvActionSupport::AddService(*this, scpds::kAVTransportType, scpds::kAVTransportId, "AVTransport",
                              scpds::AVTransport(), avt);
    if (NPT_FAILED(r)) return r;
    r = PLT_AvActionSupport::AddService(*this, scpds::kRenderingControlType, scpds::kRenderingControlId, "RenderingControl",
                   scpds::RenderingControl(), rcs);
    if (NPT_FAILED(r)) return r;
    r = PLT_AvActionSupport::AddService(*this, scpds::kConnectionManagerType, scpds::kConnectionManagerId, "ConnectionManager",
                   scpds::ConnectionManager(), cms);
    if (NPT_FAILED(r)) return r;
    // Only these two services get a LastChange namespace. ConnectionManager has none, and its
    // pointer is needed only as the out parameter of AddService.
    avt->SetLastChangeNamespace(PLT_LastChange::kAVTransportNamespace);
    rcs->SetLastChangeNamespace(PLT_LastChange::kRenderingControlNamespace);
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaRenderer::OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext&) {
    PLT_Service* service = action->GetActionDesc().GetService();
    // Read once, so one action uses the same delegate pointer from routing to call.
    PLT_MediaRendererDelegate* delegate = GetDelegate();
    const NPT_String& type = service->GetServiceType();
    // The whole type string is compared, version included, so a service added in SetupServices
    // needs its own branch here or its actions end in error 401.
    if (type == scpds::kAVTransportType) return OnAVTransportAction(action, delegate);
    if (type == scpds::kRenderingControlType) return OnRenderingControlAction(action, delegate);
    if (type == scpds::kConnectionManagerType) return OnConnectionManagerAction(action, delegate);
    return Fail(action, 401, "Invalid Action");
}

NPT_Result PLT_MediaRenderer::OnAVTransportAction(PLT_ActionReference& action, PLT_MediaRendererDelegate* delegate) {
    // Runs before any routing, so neither the delegate nor the getters see an action with a
    // refused instance. The error code belongs to the service: 718 for AVTransport, 702 for
    // RenderingControl.
    if (!CheckInstanceId(action, 718)) return NPT_FAILURE;
    const NPT_String& name = action->GetActionDesc().GetName();
    using D = PLT_MediaRendererDelegate;
    if (name == "SetAVTransportURI")
        return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnSetAVTransportURI(a); });
    if (name == "Play") return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnPlay(a); });
    if (name == "Pause") return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnPause(a); });
    if (name == "Stop") return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnStop(a); });
    if (name == "Seek") return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnSeek(a); });
    if (name == "Next") return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnNext(a); });
    if (name == "Previous")
        return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnPrevious(a); });
    if (name == "SetPlayMode")
        return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnSetPlayMode(a); });
    // These need no delegate: they work without one and report what the AVTransport variables hold
    // at that moment.
    if (name == "GetMediaInfo" || name == "GetTransportInfo" || name == "GetPositionInfo" ||
        name == "GetDeviceCapabilities" || name == "GetTransportSettings" || name == "GetCurrentTransportActions")
        return SetOutArgumentsFromStateVariables(action);
    return Fail(action, 401, "Invalid Action");
}

NPT_Result PLT_MediaRenderer::OnRenderingControlAction(PLT_ActionReference& action,
                                                       PLT_MediaRendererDelegate* delegate) {
    if (!CheckInstanceId(action, 702)) return NPT_FAILURE;
    const NPT_String& name = action->GetActionDesc().GetName();
    PLT_Service* service = action->GetActionDesc().GetService();
    using D = PLT_MediaRendererDelegate;
    // Both setters share one path: the delegate decides first, and the variable is written only if
    // it succeeds, so a refused change leaves the getters' answer as it was.
    if (name == "SetVolume" || name == "SetMute") {
        bool volume = name == "SetVolume";
        NPT_Result r = delegated(action, delegate, [volume](D& d, PLT_ActionReference& a) {
            return volume ? d.OnSetVolume(a) : d.OnSetMute(a);
        });
        // What the renderer accepted is what GetVolume / GetMute answer from
        // now on; values that are not plain numbers are left to the delegate.
        NPT_String desired;
        NPT_UInt32 value = 0;
        if (NPT_SUCCEEDED(r) && GetArgument(action, volume ? "DesiredVolume" : "DesiredMute", desired) &&
            ParseUInt32(desired.Trim(), value)) {
            // The value is unsigned, so only the upper bound needs a test. An accepted "35" is
            // stored as "35"; an accepted "150" leaves Volume unchanged, yet the action still
            // returns the delegate's success.
            if (volume && value <= 100) service->SetStateVariable("Volume", desired);
            // Mute is normalised to "0" or "1", so an accepted "2" is stored as "1".
            if (!volume) service->SetStateVariable("Mute", value ? "1" : "0");
        }
        return r;
    }
    // Unlike SetVolume, nothing is stored here, so a delegate that wants GetVolumeDB to show the
    // new level has to update the state variable itself.
    if (name == "SetVolumeDB")
        return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnSetVolumeDB(a); });
    if (name == "GetVolumeDBRange")
        return delegated(action, delegate, [](D& d, PLT_ActionReference& a) { return d.OnGetVolumeDBRange(a); });
    if (name == "GetVolume" || name == "GetMute" || name == "GetVolumeDB" || name == "ListPresets")
        return SetOutArgumentsFromStateVariables(action);
    if (name == "SelectPreset") {
        NPT_String preset;
        GetArgument(action, "PresetName", preset);
        // The name must match exactly; an empty one is refused with 701 too. The accepted preset
        // neither calls the delegate nor changes a variable.
        if (preset != "FactoryDefaults") return Fail(action, 701, "Invalid Name");
        return NPT_SUCCESS;
    }
    return Fail(action, 401, "Invalid Action");
}

NPT_Result PLT_MediaRenderer::OnConnectionManagerAction(PLT_ActionReference& action,
                                                        PLT_MediaRendererDelegate* delegate) {
    // No instance check here, since ConnectionManager's actions carry no InstanceID.
    const NPT_String& name = action->GetActionDesc().GetName();
    // The protocol lists come from state variables, so they must be filled before a control point
    // asks what this renderer can play.
    if (name == "GetProtocolInfo" || name == "GetCurrentConnectionIDs") return SetOutArgumentsFromStateVariables(action);
    // Details of a single connection are left to the delegate; without one the action returns
    // NPT_ERROR_NOT_IMPLEMENTED.
    if (name == "GetCurrentConnectionInfo")
        return delegated(action, delegate, [](PLT_MediaRendererDelegate& d, PLT_ActionReference& a) {
            return d.OnGetCurrentConnectionInfo(a);
        });
    lv::Log::debug(kTag, "unknown ConnectionManager action %s", name.GetChars());
    return Fail(action, 401, "Invalid Action");
}
