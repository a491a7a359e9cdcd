/*
 * Drives the selected media server and renderer through the kit and passes the kit's callbacks on.
 * A transport command goes to the current renderer and returns without its outcome, which arrives
 * later in one of the On...Result callbacks and is handed to the delegate through Forward.
 * Browsing is different: it waits for the server's answer and leaves the objects in m_LastResults.
 * The two selections have a mutex each, because kit threads compare or clear the renderer while
 * commands use it. The directory stack supplies the container to browse when the caller names
 * none.
 */
#include "cast/PLT_MicroMediaControllerObjc.h"

#include <vector>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "CP";
// The asterisk stands where a UPnP service type has its version number, so that a lookup accepts
// any version.
constexpr const char* kRegistrarAny = "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:*";
constexpr const char* kAVTransportAny = "urn:schemas-upnp-org:service:AVTransport:*";
// In the UPnP ContentDirectory service the root container has the object id "0".
constexpr const char* kRoot = "0";

// Pieces between single blanks, empty ones kept (as the command texts are
// written: "cd " has two pieces, the second empty).
std::vector<std::string> SplitBlanks(const char* text) {
    std::vector<std::string> pieces;
    // A null text counts as an empty one. Since a piece is pushed before the loop can end, the
    // result has at least one entry, possibly empty.
    std::string s = text ? text : "";
    std::size_t start = 0;
    for (;;) {
        std::size_t blank = s.find(' ', start);
        pieces.push_back(s.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return pieces;
}

// Undoes SplitBlanks from the given piece on. Because empty pieces were kept, runs of blanks
// survive: "cd a  b" splits into "cd", "a", "" and "b", and joining from 1 gives "a  b" with both
// blanks. A start beyond the last piece gives an empty string.
std::string JoinFrom(const std::vector<std::string>& pieces, std::size_t first) {
    std::string out;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (i > first) out += ' ';
        out += pieces[i];
    }
    return out;
}
} // namespace

PLT_MicroMediaControllerObjc::PLT_MicroMediaControllerObjc(PLT_CtrlPointReference& ctrl_point)
    : PLT_SyncMediaBrowser(ctrl_point), PLT_MediaController(ctrl_point, this), ctrlPoint_(ctrl_point) {
    // The root entry at the bottom keeps the stack from running empty: both ways of popping stop
    // at a "0". The unchecked back() calls below depend on it.
    m_DirStack.push_back(kRoot);
}

// Has to happen here, while the members still exist: the kit bases are destroyed after them, and a
// callback arriving in between would use a dead mutex or map.
PLT_MicroMediaControllerObjc::~PLT_MicroMediaControllerObjc() { Detach(); }

void PLT_MicroMediaControllerObjc::SetDelegateObjc(PLT_MediaCtrlPointDelegateObjc* delegate) {
    std::unique_lock<std::shared_mutex> lock(delegateMutex_);
    m_DelegateObjc = delegate;
}

void PLT_MicroMediaControllerObjc::Detach() {
    // Both kit halves leave the control point and wait for their callbacks
    // (device reports, answers, events) in flight; then nothing reaches us.
    PLT_SyncMediaBrowser::Detach();
    // The delegate is cleared only after both halves have detached, so callbacks that were still
    // in flight can finish with it in place.
    PLT_MediaController::Detach();
    SetDelegateObjc(nullptr);
}

// ---- selection

void PLT_MicroMediaControllerObjc::GetCurMediaServer(PLT_DeviceDataReference& server) {
    {
        // Copies the counted reference under the lock. The caller's copy keeps the device record
        // alive after the lock is released, even if the selection changes meanwhile. With nothing
        // selected the result is null, which callers must check.
        std::lock_guard<std::mutex> lock(m_CurServerLock);
        server = m_CurServer;
    }
    if (server.IsNull()) lv::Log::info(kTag, "No server selected, select one with setms");
}

void PLT_MicroMediaControllerObjc::GetCurMediaRenderer(PLT_DeviceDataReference& renderer) {
    std::lock_guard<std::mutex> lock(m_CurRendererLock);
    renderer = m_CurRenderer;
}

bool PLT_MicroMediaControllerObjc::HasCurMediaRenderer() {
    PLT_DeviceDataReference renderer;
    GetCurMediaRenderer(renderer);
    return !renderer.IsNull();
}

// Compares addresses, not UUIDs, and does not look into the device. A null device is never
// current, not even while nothing is selected.
bool PLT_MicroMediaControllerObjc::IsCurrentRenderer(const PLT_DeviceData* device) {
    std::lock_guard<std::mutex> lock(m_CurRendererLock);
    return device && m_CurRenderer.AsPointer() == device;
}

PLT_DeviceDataReference PLT_MicroMediaControllerObjc::ChooseDevice(NPT_Lock<PLT_DeviceMap>& map, int index) {
    // Held for both the listing and the lookup, so the index refers to the same set of devices
    // that was just logged.
    NPT_AutoLock lock(map);
    std::vector<NPT_String> uuids;
    lv::Log::info(kTag, "Select one of the following:");
    for (const auto& entry : map) {
        uuids.push_back(entry.GetKey());
        // The logged number is taken after the push and starts at 1, while index starts at 0:
        // index 0 picks the entry logged as "1)".
        lv::Log::info(kTag, "%d)\t%s (%s)\n", static_cast<int>(uuids.size()),
                      entry.GetValue()->GetFriendlyName().GetChars(), entry.GetKey().GetChars());
    }
    if (uuids.empty()) lv::Log::info(kTag, "None available");
    PLT_DeviceDataReference chosen;
    // An index outside the list, such as -1 or 2 with two devices, leaves the reference null, and
    // the callers store that as no selection.
    if (index >= 0 && static_cast<std::size_t>(index) < uuids.size()) map.Get(uuids[index], chosen);
    return chosen;
}

// Container ids mean something only to the server that issued them, so the path goes back to the
// root before another server is chosen.
void PLT_MicroMediaControllerObjc::HandleCmd_setms(int index) {
    std::lock_guard<std::mutex> lock(m_CurServerLock);
    PopToRoot();
    m_CurServer = ChooseDevice(GetMediaServersMap(), index);
}

// Takes the selection lock first and the map lock inside ChooseDevice. Code that needs both at
// once must keep this order, or two threads could block each other.
void PLT_MicroMediaControllerObjc::HandleCmd_setmr(int index) {
    std::lock_guard<std::mutex> lock(m_CurRendererLock);
    m_CurRenderer = ChooseDevice(m_RendererMap, index);
}

// ---- directory stack

std::string PLT_MicroMediaControllerObjc::ParseCd(const char* command) {
    // Drops the command word and keeps all the rest, so an id may contain blanks: "cd 12 34" gives
    // "12 34". A command without a blank gives an empty id.
    return JoinFrom(SplitBlanks(command), 1);
}

void PLT_MicroMediaControllerObjc::HandleCmd_cd(const char* command) {
    // Entering a container sends nothing to the server; the new top is used by the next browse
    // that names no object.
    m_DirStack.push_back(ParseCd(command));
}

// The root is wherever "0" stands on top, also above the bottom entry (after
// "cd 0"): leaving it goes no further down.
void PLT_MicroMediaControllerObjc::PopToRoot() {
    while (m_DirStack.back() != kRoot) m_DirStack.pop_back();
}

// With [0][12][34] on the stack, one call leaves [0][12]. At a root entry the stack is left alone
// and the fact is logged.
void PLT_MicroMediaControllerObjc::HandleCmd_cdup() {
    if (m_DirStack.back() != kRoot)
        m_DirStack.pop_back();
    else
        lv::Log::info(kTag, "Already at root");
}

void PLT_MicroMediaControllerObjc::HandleCmd_cdroot() { PopToRoot(); }

// Prints the path from the bottom up, for example "PWD: [0]/[12]/".
void PLT_MicroMediaControllerObjc::HandleCmd_pwd() {
    std::string line = "PWD: ";
    for (const std::string& id : m_DirStack) line += "[" + id + "]/";
    lv::Log::info(kTag, "%s", line.c_str());
}

// ---- browsing

NPT_Result PLT_MicroMediaControllerObjc::DoBrowse(const char* object_id, bool metadata) {
    // Start 0 with count 0 asks for the whole container.
    return DoBrowseEx(object_id, metadata, 0, 0);
}

NPT_Result PLT_MicroMediaControllerObjc::DoBrowseEx(const char* object_id, bool metadata, NPT_Int32 start,
                                                    NPT_Cardinal count) {
    lv::Log::debug(kTag, "PLT_MicroMediaControllerObjc::DoBrowseEx");
    PLT_DeviceDataReference server;
    GetCurMediaServer(server);
    // Kit results are failures when negative, so callers see a missing server as a failed browse.
    // The last results are left untouched.
    if (server.IsNull()) return -1;
    // Takes a copy, so the id does not depend on the caller's text or the stack entry while the
    // call waits for the server.
    std::string id = object_id ? object_id : m_DirStack.back();
    return BrowseSync(server, id.c_str(), m_LastResults, metadata, start, count, kBrowseFilter, "");
}

// ---- transport commands

const char* PLT_MicroMediaControllerObjc::HandleCmd_open(PLT_MediaObject* object) {
    // Works on its own reference, so a renderer removed meanwhile cannot vanish during the call.
    // The returned texts are literals and need no freeing.
    PLT_DeviceDataReference renderer;
    GetCurMediaRenderer(renderer);
    if (renderer.IsNull()) return "No Render Device Found!\n";
    if (!object || object->m_Resources.empty()) {
        lv::Log::info(kTag, "Couldn't find the proper resource");
        return "Couldn't find the proper resource\n";
    }
    NPT_Cardinal index = 0;
    // When no resource matches the renderer, the first one is tried. Index 0 is valid because an
    // empty resource list was turned away above.
    if (NPT_FAILED(FindBestResource(renderer, *object, index))) {
        lv::Log::info(kTag, "No matching resource, but still try to play media!");
        index = 0;
    }
    const std::string& uri = object->m_Resources[index].m_Uri;
    lv::Log::info(kTag, "\nCP => SetAVTransportURI : %s\n\n", uri.c_str());
    // The object's DIDL text goes along as metadata for the URI. "OK" below means that the request
    // was handed to the kit; whether the renderer accepted it arrives in
    // OnSetAVTransportURIResult.
    SetAVTransportURI(renderer, 0, uri.c_str(), object->m_Didl.c_str(), nullptr);
    return "OK";
}

void PLT_MicroMediaControllerObjc::HandleCmd_play() {
    // Instance 0 and speed "1", normal playback in AVTransport. The null user data, here and in
    // the commands below, means that answers are told apart by their device and not by a token.
    ToCurRenderer([this](PLT_DeviceDataReference& r) { Play(r, 0, "1", nullptr); });
}

void PLT_MicroMediaControllerObjc::HandleCmd_pause() {
    ToCurRenderer([this](PLT_DeviceDataReference& r) { Pause(r, 0, nullptr); });
}

void PLT_MicroMediaControllerObjc::HandleCmd_stop() {
    ToCurRenderer([this](PLT_DeviceDataReference& r) { Stop(r, 0, nullptr); });
}

bool PLT_MicroMediaControllerObjc::ParseSeek(const char* command, NPT_String& unit, NPT_String& target) {
    std::vector<std::string> pieces = SplitBlanks(command);
    // Without a blank there is no target; unit and target then stay unset and no seek is sent.
    if (pieces.size() < 2) return false;
    target = JoinFrom(pieces, 1).c_str();
    // A colon marks a time: "seek 0:01:30" becomes REL_TIME with "0:01:30", while "seek 1048576"
    // becomes X_DLNA_REL_BYTE with "1048576".
    unit = target.Find(':') >= 0 ? "REL_TIME" : "X_DLNA_REL_BYTE";
    return true;
}

void PLT_MicroMediaControllerObjc::HandleCmd_seek(const char* command) {
    // The command is captured as a bare pointer, so the caller's text must stay alive until the
    // lambda has run.
    ToCurRenderer([this, command](PLT_DeviceDataReference& r) {
        NPT_String unit, target;
        if (ParseSeek(command, unit, target)) Seek(r, 0, unit, target, nullptr);
    });
}

void PLT_MicroMediaControllerObjc::HandleCmd_set_volume(NPT_Int32 volume) {
    // The value is passed on without a range check. HandleCmd_get_volume asks for the same
    // "Master" channel, so both concern one setting.
    ToCurRenderer([this, volume](PLT_DeviceDataReference& r) { SetVolume(r, 0, "Master", volume, nullptr); });
}

void PLT_MicroMediaControllerObjc::HandleCmd_get_volume() {
    ToCurRenderer([this](PLT_DeviceDataReference& r) { GetVolume(r, 0, "Master", nullptr); });
}

void PLT_MicroMediaControllerObjc::HandleCmd_get_position() {
    ToCurRenderer([this](PLT_DeviceDataReference& r) { GetPositionInfo(r, 0, nullptr); });
}

void PLT_MicroMediaControllerObjc::HandleCmd_get_state() {
    // Two separate requests, each answered in its own callback: one updates the allowed actions,
    // the other the transport state.
    ToCurRenderer([this](PLT_DeviceDataReference& r) {
        GetCurrentTransportActions(r, 0, nullptr);
        GetTransportInfo(r, 0, nullptr);
    });
}

void PLT_MicroMediaControllerObjc::HandleCmd_get_mediainfo() {
    ToCurRenderer([this](PLT_DeviceDataReference& r) { GetMediaInfo(r, 0, nullptr); });
}

// ---- kit callbacks

void PLT_MicroMediaControllerObjc::SendRegistrarAction(PLT_DeviceDataReference& device, const char* name) {
    if (ctrlPoint_.IsNull()) return;
    PLT_ActionReference action;
    // If the action cannot be created for this device, nothing is sent and the server is still
    // announced as usual.
    if (NPT_FAILED(ctrlPoint_->CreateAction(device, kRegistrarType, name, action))) return;
    // The answer is not used: it goes to a completion that drops it, not to the listeners.
    ctrlPoint_->InvokeAction(action, PLT_CtrlPoint::ActionCompletion([](NPT_Result, PLT_ActionReference&) {}));
}

bool PLT_MicroMediaControllerObjc::OnMSAdded(PLT_DeviceDataReference& device) {
    lv::Log::info(kTag, "Media Server Added: %s (%s)\n", device->GetFriendlyName().GetChars(),
                  device->GetUUID().GetChars());
    // Only servers that offer the registrar service get the two requests. Their answers are not
    // awaited before the delegate is told.
    PLT_Service* registrar = nullptr;
    if (NPT_SUCCEEDED(device->FindServiceByType(kRegistrarAny, registrar)) && registrar) {
        SendRegistrarAction(device, "IsAuthorized");
        SendRegistrarAction(device, "IsValidated");
    }
    if (Forward d{*this}) d->OnMSAdded(device);
    return true;
}

void PLT_MicroMediaControllerObjc::OnMSRemoved(PLT_DeviceDataReference& device) {
    lv::Log::info(kTag, "Media Server Removed: %s (%s)\n", device->GetFriendlyName().GetChars(),
                  device->GetUUID().GetChars());
    if (Forward d{*this}) d->OnMSRemoved(device);
}

bool PLT_MicroMediaControllerObjc::OnMRAdded(PLT_DeviceDataReference& device) {
    lv::Log::info(kTag, "Media Renderer Added: %s (%s)\n", device->GetFriendlyName().GetChars(),
                  device->GetUUID().GetChars());
    PLT_Service* avt = nullptr;
    // Only renderers with an AVTransport service enter the map that HandleCmd_setmr chooses from;
    // others are announced but cannot be selected. The map lock ends with this block, so the
    // delegate is called without it.
    if (NPT_SUCCEEDED(device->FindServiceByType(kAVTransportAny, avt)) && avt) {
        NPT_AutoLock lock(m_RendererMap);
        m_RendererMap.Put(device->GetUUID(), device);
    }
    if (Forward d{*this}) d->OnMRAdded(device);
    return true;
}

void PLT_MicroMediaControllerObjc::OnMRRemoved(PLT_DeviceDataReference& device) {
    lv::Log::info(kTag, "Media Renderer Removed: %s (%s)\n", device->GetFriendlyName().GetChars(),
                  device->GetUUID().GetChars());
    {
        // Leaving the map comes before clearing the selection. In the opposite order,
        // HandleCmd_setmr could pick the device between the two steps and keep a removed renderer
        // selected. The locks are taken one after the other, not nested, so they cannot clash with
        // the order used there.
        NPT_AutoLock lock(m_RendererMap);
        m_RendererMap.Erase(device->GetUUID());
    }
    {
        std::lock_guard<std::mutex> lock(m_CurRendererLock);
        if (m_CurRenderer == device) m_CurRenderer.Clear();
    }
    // Told last, so the delegate already finds the renderer deselected and out of the map.
    if (Forward d{*this}) d->OnMRRemoved(device);
}

void PLT_MicroMediaControllerObjc::OnMRStateVariablesChanged(PLT_Service* service,
                                                             NPT_List<PLT_StateVariable*>* vars) {
    if (!vars) return;
    Forward d{*this};
    if (!d) return;
    // A report without a service cannot be matched to a renderer and counts as not current.
    bool is_current = service && IsCurrentRenderer(service->GetDevice());
    d->OnMRStateVariablesChanged(service, vars, is_current);
}

void PLT_MicroMediaControllerObjc::OnGetCurrentTransportActionsResult(NPT_Result, PLT_DeviceDataReference& device,
                                                                      PLT_StringList* actions, void*) {
    if (!actions) return;
    Forward d{*this};
    // Judged when the answer arrives, not when the request went out: if one renderer was asked and
    // another selected meanwhile, the late answer is passed on with false.
    if (d) d->OnGetCurrentTransportActionsResult(device, actions, IsCurrentRenderer(device.AsPointer()));
}

void PLT_MicroMediaControllerObjc::OnGetTransportInfoResult(NPT_Result, PLT_DeviceDataReference& device,
                                                            PLT_TransportInfo* info, void*) {
    // The result code is not looked at here; a null info is what marks an answer with nothing to
    // pass on.
    if (!info) return;
    Forward d{*this};
    if (d) d->OnGetTransportInfoResult(device, info, IsCurrentRenderer(device.AsPointer()));
}

void PLT_MicroMediaControllerObjc::OnGetMediaInfoResult(NPT_Result, PLT_DeviceDataReference& device,
                                                        PLT_MediaInfo* info, void*) {
    if (!info) return;
    if (Forward d{*this}) d->OnGetMediaInfoResult(device, info);
}

void PLT_MicroMediaControllerObjc::OnGetPositionInfoResult(NPT_Result, PLT_DeviceDataReference& device,
                                                           PLT_PositionInfo* info, void*) {
    if (!info) return;
    if (Forward d{*this}) d->OnGetPositionInfoResult(device, info);
}

void PLT_MicroMediaControllerObjc::OnPlayResult(NPT_Result result, PLT_DeviceDataReference&, void*) {
    // Failures are passed on as well, so the delegate can tell that playback did not start.
    if (Forward d{*this}) d->OnPlayResult(result);
}

void PLT_MicroMediaControllerObjc::OnSetAVTransportURIResult(NPT_Result result, PLT_DeviceDataReference&, void*) {
    if (Forward d{*this}) d->OnSetAVTransportURIResult(result);
}

void PLT_MicroMediaControllerObjc::OnGetVolumeResult(NPT_Result result, PLT_DeviceDataReference& device,
                                                     const char* channel, NPT_UInt32 volume, void*) {
    // A failed GetVolume carries no volume: reporting it as 0 would mute the panel's slider.
    if (NPT_FAILED(result)) return;
    if (Forward d{*this}) d->OnGetVolumeResult(device, channel, volume);
}
