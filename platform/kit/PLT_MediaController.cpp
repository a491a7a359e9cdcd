/*
 * Drives media renderers through the control point: it tracks them as they come and go, sends them
 * transport and volume actions, and hands events and answers to a delegate. The request methods go
 * through Send, and the answers return later through OnActionResponse, which picks a dispatcher by
 * service. Renderers, their sink protocol lists and the delegate sit in one Shared block behind a
 * single mutex, released before the delegate is called. The cached sink lists, filled from
 * GetProtocolInfo answers and ConnectionManager events, are what FindBestResource matches an item
 * against.
 */
#include "platform/kit/PLT_MediaController.h"

#include <cctype>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_LastChange.h"

namespace {

constexpr const char* kTag = "MediaController";
// Ends before the version number, so MediaRenderer:1 and MediaRenderer:2 both match.
constexpr const char* kRendererPrefix = "urn:schemas-upnp-org:device:MediaRenderer:";
// The "*" stands in the place of the version in these three types, so lookups and matches are not
// tied to one version of a service.
constexpr const char* kAVTransportAny = "urn:schemas-upnp-org:service:AVTransport:*";
constexpr const char* kRenderingControlAny = "urn:schemas-upnp-org:service:RenderingControl:*";
constexpr const char* kConnectionManagerAny = "urn:schemas-upnp-org:service:ConnectionManager:*";

NPT_String Arg(const PLT_Action& action, const char* name) {
    NPT_String value;
    action.GetArgumentValue(name, value);
    return value;
}

// A missing or unreadable number becomes 0, so the delegate cannot tell it from a 0 the renderer
// sent.
NPT_UInt32 UIntArg(const PLT_Action& action, const char* name) {
    NPT_UInt32 value = 0;
    if (NPT_FAILED(action.GetArgumentValue(name, value))) value = 0;
    return value;
}

NPT_Int32 IntArg(const PLT_Action& action, const char* name) {
    NPT_Int32 value = 0;
    if (NPT_FAILED(action.GetArgumentValue(name, value))) value = 0;
    return value;
}

// Text that is not a time, such as the "NOT_IMPLEMENTED" renderers may send, gives a default time
// stamp instead of failing the whole answer.
NPT_TimeStamp TimeArg(const PLT_Action& action, const char* name) {
    NPT_TimeStamp t;
    if (NPT_FAILED(PLT_MediaController::ParseTime(Arg(action, name), t))) t = NPT_TimeStamp();
    return t;
}

// A comma-separated list; entries trimmed, empty ones left out.
PLT_StringList SplitList(const NPT_String& text) {
    PLT_StringList list;
    // entry is a copy because Trim changes it in place. "a, ,b" gives the two entries "a" and "b".
    for (NPT_String entry : text.Split(",")) {
        entry.Trim();
        if (!entry.IsEmpty()) list.Add(entry);
    }
    return list;
}

// Twelve digits at most keep the value below 10^12, so the multiplication cannot overflow 64 bits.
// Signs and blanks are refused. After a failure value may hold a partial number and must not be
// used.
bool ParseDigits(std::string_view s, std::uint64_t& value) {
    if (s.empty() || s.size() > 12) return false;
    value = 0;
    for (char c : s) {
        // The cast matters: isdigit is undefined for negative values, which a plain char above 127
        // can be.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

} // namespace

// The state that callbacks and public methods both touch. The mutex is not recursive, so code
// holding it must not call GetDelegate, SetDelegate or another method that locks.
struct PLT_MediaController::Shared {
    mutable std::mutex mutex;  // guards the fields below
    PLT_MediaControllerDelegate* delegate = nullptr;
    NPT_Map<NPT_String, PLT_DeviceDataReference> renderers;  // by UUID, in arrival order
    NPT_Map<NPT_String, NPT_String> sinks;                   // SinkProtocolInfo by renderer UUID
};

// The delegate is stored before AddListener, since callbacks may start as soon as the listener is
// registered. With a null control point the controller stays unattached and Send refuses requests.
PLT_MediaController::PLT_MediaController(PLT_CtrlPointReference& ctrl_point, PLT_MediaControllerDelegate* delegate)
    : ctrlPoint_(ctrl_point), shared_(std::make_shared<Shared>()) {
    shared_->delegate = delegate;
    if (!ctrlPoint_.IsNull()) {
        ctrlPoint_->AddListener(this);
        attached_ = true;
    }
}

PLT_MediaController::~PLT_MediaController() { Detach(); }

// Clearing the delegate first means that callbacks starting from now on find none. The mutex is
// free again before RemoveListener, so a callback that needs it can still finish. A second call
// does nothing more than clear the delegate again.
void PLT_MediaController::Detach() {
    SetDelegate(nullptr);
    if (attached_) {
        ctrlPoint_->RemoveListener(this);
        attached_ = false;
    }
}

void PLT_MediaController::SetDelegate(PLT_MediaControllerDelegate* delegate) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->delegate = delegate;
}

PLT_MediaControllerDelegate* PLT_MediaController::GetDelegate() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->delegate;
}

// Copies the references out under the lock, so the caller can walk its list while renderers come
// and go. Earlier contents of the list are dropped.
NPT_Result PLT_MediaController::GetMediaRenderers(PLT_DeviceDataReferenceList& renderers) const {
    renderers.Clear();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const auto& e : shared_->renderers) renderers.Add(e.GetValue());
    return NPT_SUCCESS;
}

// A null uuid is looked up as an empty string. The returned code tells whether the renderer is
// known.
NPT_Result PLT_MediaController::FindRenderer(const char* uuid, PLT_DeviceDataReference& device) const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->renderers.Get(NPT_String(uuid ? uuid : ""), device);
}

// ---- devices

bool PLT_MediaController::IsMediaRenderer(const PLT_DeviceDataReference& device) {
    // Both the device type and an AVTransport service are needed, because playback actions have
    // nowhere to go without the latter.
    PLT_Service* avt = nullptr;
    return !device.IsNull() && device->GetType().StartsWith(kRendererPrefix) &&
           NPT_SUCCEEDED(device->FindServiceByType(kAVTransportAny, avt)) && avt;
}

NPT_Result PLT_MediaController::OnDeviceAdded(PLT_DeviceDataReference& device) {
    // Other kinds of device leave silently; a renderer type without AVTransport gets a log line
    // below, since its absence from the list might puzzle a user.
    if (device.IsNull() || !device->GetType().StartsWith(kRendererPrefix)) return NPT_SUCCESS;
    if (!IsMediaRenderer(device)) {
        lv::Log::info(kTag, "%s (%s) has no AVTransport; not a renderer we can drive",
                      device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
        return NPT_SUCCESS;
    }
    PLT_MediaControllerDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Stored before the delegate hears of it, so that FindRenderer already works inside
        // OnMRAdded.
        shared_->renderers.Put(device->GetUUID(), device);
        delegate = shared_->delegate;
    }
    lv::Log::info(kTag, "renderer %s (%s)", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    // The delegate's answer decides about subscriptions alone. A service that refuses one is
    // logged and the renderer stays known.
    if (delegate && delegate->OnMRAdded(device)) {
        for (const auto& service : device->GetServices()) {
            if (service->GetEventSubURL().IsEmpty()) continue;
            NPT_Result r = ctrlPoint_->Subscribe(service.get());
            if (NPT_FAILED(r))
                lv::Log::warning(kTag, "no events of %s from %s: %s", service->GetServiceType().GetChars(),
                                 device->GetUUID().GetChars(), NPT_ResultText(r));
        }
    }
    PLT_Service* cm = nullptr;
    // Asked whatever the delegate answered, so the sink list can be filled without events. The
    // answer arrives in DispatchConnectionManager, and a failure to send it does not undo the
    // arrival.
    if (NPT_SUCCEEDED(device->FindServiceByType(kConnectionManagerAny, cm))) GetProtocolInfo(device, nullptr);
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaController::OnDeviceRemoved(PLT_DeviceDataReference& device) {
    if (device.IsNull()) return NPT_SUCCESS;
    // Holds the stored record past the Erase below, so the delegate receives the one kept since
    // the arrival and not the one passed in.
    PLT_DeviceDataReference known;
    PLT_MediaControllerDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Devices that were not kept as renderers end here, and so does a second removal of the
        // same one.
        if (NPT_FAILED(shared_->renderers.Get(device->GetUUID(), known))) return NPT_SUCCESS;
        shared_->renderers.Erase(device->GetUUID());
        shared_->sinks.Erase(device->GetUUID());
        delegate = shared_->delegate;
    }
    // The control point ends the subscriptions of a device that left.
    lv::Log::info(kTag, "renderer %s (%s) left", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    if (delegate) delegate->OnMRRemoved(known);
    return NPT_SUCCESS;
}

// ---- events

PLT_Arguments PLT_MediaController::ExpandLastChange(const PLT_Arguments& evented) {
    // Turns LastChange texts into plain name and value pairs and passes other variables through
    // unchanged, keeping the order.
    PLT_Arguments out;
    for (const PLT_Argument& v : evented) {
        if (v.name != "LastChange") {
            out.push_back(v);
            continue;
        }
        std::optional<PLT_LastChangeEntries> entries = PLT_LastChange::Parse(v.value);
        // Text that cannot be parsed adds nothing; the other variables are still processed.
        if (!entries) continue;
        for (const PLT_LastChangeEntry& e : *entries) {
            // Instance 0 is the one a control point plays on; some renderers leave the id out.
            if (e.instanceId != "0" && !e.instanceId.empty()) continue;
            // The output has no place for a channel, so values of several channels would collide
            // under one name. With Volume 20 on Master and Volume 30 on LF, just Volume 20 is
            // passed on.
            if (!e.channel.empty() && e.channel != "Master") continue;
            out.push_back(PLT_Argument{e.name, e.value});
        }
    }
    return out;
}

NPT_Result PLT_MediaController::OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) {
    if (!service || !service->GetDevice() || !vars) return NPT_SUCCESS;
    NPT_String uuid = service->GetDevice()->GetUUID();
    {
        // A check in its own scope: events of devices that are not known renderers are dropped,
        // and the mutex is free again for the locks further down.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->renderers.HasKey(uuid)) return NPT_SUCCESS;
    }
    // The variables LastChange carries become the service's own; LastChange
    // itself is not reported.
    NPT_List<PLT_StateVariable*> changed;
    for (PLT_StateVariable* var : *vars) {
        if (var->GetName() != "LastChange") {
            // One event can carry a variable both directly and inside LastChange; the Contains
            // checks here and below keep it from being reported twice.
            if (!changed.Contains(var)) changed.Add(var);
            continue;
        }
        NPT_String text;
        service->GetStateVariableValue("LastChange", text);
        NPT_List<PLT_StateVariable*> carried;
        // Writes the expanded values into the service first, so a delegate that reads the
        // service's variables during its callback finds the new ones. The variables returned in
        // carried join the list to report.
        service->UpdateStateVariables(ExpandLastChange({{"LastChange", text.std()}}), carried);
        for (PLT_StateVariable* c : carried)
            if (!changed.Contains(c)) changed.Add(c);
    }
    PLT_StateVariable* sink = service->FindStateVariable("SinkProtocolInfo");
    // Refreshes the cached sink list when a ConnectionManager event brought a new one. It happens
    // before the delegate is told, so FindBestResource called from the callback uses the new list.
    if (sink && changed.Contains(sink) && service->MatchesType(kConnectionManagerAny)) {
        NPT_String value;
        service->GetStateVariableValue("SinkProtocolInfo", value);
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->sinks.Put(uuid, value);
    }
    // A LastChange that was unreadable or spoke of other instances alone leaves nothing to report.
    if (changed.IsEmpty()) return NPT_SUCCESS;
    PLT_MediaControllerDelegate* delegate = GetDelegate();
    if (delegate) delegate->OnMRStateVariablesChanged(service, &changed);
    return NPT_SUCCESS;
}

// ---- actions

NPT_Result PLT_MediaController::Send(PLT_DeviceDataReference& device, const char* service_type, const char* name,
                                     const PLT_Arguments& arguments, void* userdata) {
    // Common path of the request methods. Failures up to InvokeAction are returned here and reach
    // no delegate method; the renderer's own answer comes later through OnActionResponse.
    if (ctrlPoint_.IsNull()) return NPT_ERROR_INVALID_STATE;
    PLT_ActionReference action;
    NPT_Result r = ctrlPoint_->CreateAction(device, service_type, name, action);
    if (NPT_FAILED(r)) {
        lv::Log::info(kTag, "%s: %s", name, NPT_ResultText(r));
        // The cause from CreateAction goes to the log; callers see one code for a missing service,
        // a missing action and a refused argument.
        return NPT_ERROR_INVALID_PARAMETERS;
    }
    for (const PLT_Argument& a : arguments) {
        if (NPT_FAILED(action->SetArgumentValue(a.name.c_str(), a.value.c_str()))) {
            lv::Log::info(kTag, "%s has no argument %s", name, a.name.c_str());
            return NPT_ERROR_INVALID_PARAMETERS;
        }
    }
    return ctrlPoint_->InvokeAction(action, userdata);
}

namespace {
// Starts the argument list of the AVTransport and RenderingControl actions; instance 0 gives
// InstanceID "0". Callers append their further arguments to it.
PLT_Arguments Instance(NPT_UInt32 instance_id) {
    return {PLT_Argument{"InstanceID", NPT_String::Format("%u", instance_id).std()}};
}
} // namespace

// Besides reaching the delegate, the answer renews the cached sink list, so a call with null
// userdata is useful by itself.
NPT_Result PLT_MediaController::GetProtocolInfo(PLT_DeviceDataReference& device, void* userdata) {
    return Send(device, kConnectionManagerAny, "GetProtocolInfo", {}, userdata);
}

NPT_Result PLT_MediaController::GetCurrentTransportActions(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                                           void* userdata) {
    return Send(device, kAVTransportAny, "GetCurrentTransportActions", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::GetMediaInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata) {
    return Send(device, kAVTransportAny, "GetMediaInfo", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::GetPositionInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                                void* userdata) {
    return Send(device, kAVTransportAny, "GetPositionInfo", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::GetTransportInfo(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                                 void* userdata) {
    return Send(device, kAVTransportAny, "GetTransportInfo", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::Pause(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata) {
    return Send(device, kAVTransportAny, "Pause", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::Play(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String speed,
                                     void* userdata) {
    PLT_Arguments args = Instance(instance_id);
    args.push_back({"Speed", speed.std()});
    return Send(device, kAVTransportAny, "Play", args, userdata);
}

NPT_Result PLT_MediaController::Seek(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, NPT_String unit,
                                     NPT_String target, void* userdata) {
    // Unit and target are passed on as given. The caller writes the target in the form the unit
    // calls for, for example "0:01:30" with REL_TIME.
    PLT_Arguments args = Instance(instance_id);
    args.push_back({"Unit", unit.std()});
    args.push_back({"Target", target.std()});
    return Send(device, kAVTransportAny, "Seek", args, userdata);
}

NPT_Result PLT_MediaController::SetAVTransportURI(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                                  const char* uri, const char* metadata, void* userdata) {
    PLT_Arguments args = Instance(instance_id);
    // Null pointers become empty strings, so both arguments are still set and std::string is not
    // built from null.
    args.push_back({"CurrentURI", uri ? uri : ""});
    args.push_back({"CurrentURIMetaData", metadata ? metadata : ""});
    return Send(device, kAVTransportAny, "SetAVTransportURI", args, userdata);
}

NPT_Result PLT_MediaController::Stop(PLT_DeviceDataReference& device, NPT_UInt32 instance_id, void* userdata) {
    return Send(device, kAVTransportAny, "Stop", Instance(instance_id), userdata);
}

NPT_Result PLT_MediaController::SetVolume(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                          NPT_String channel, int volume, void* userdata) {
    PLT_Arguments args = Instance(instance_id);
    args.push_back({"Channel", channel.std()});
    // The number is sent unscaled as decimal text: 35 becomes "35". It counts in the renderer's
    // own volume steps, not in percent.
    args.push_back({"DesiredVolume", std::to_string(volume)});
    return Send(device, kRenderingControlAny, "SetVolume", args, userdata);
}

NPT_Result PLT_MediaController::GetVolume(PLT_DeviceDataReference& device, NPT_UInt32 instance_id,
                                          NPT_String channel, void* userdata) {
    PLT_Arguments args = Instance(instance_id);
    args.push_back({"Channel", channel.std()});
    return Send(device, kRenderingControlAny, "GetVolume", args, userdata);
}

// ---- answers

NPT_Result PLT_MediaController::OnActionResponse(NPT_Result result, PLT_ActionReference& action, void* userdata) {
    // Every listener of the control point hears every answer: ours are those of renderers.
    PLT_DeviceDataReference device = action->GetActionTarget();
    PLT_Service* service = action->GetService();
    // Judged by the device record and not by the renderer map, so an answer from a renderer that
    // has just left still reaches the delegate.
    if (!service || !IsMediaRenderer(device)) return NPT_SUCCESS;
    if (service->MatchesType(kAVTransportAny)) {
        DispatchAVTransport(result, action, device, userdata);
    } else if (service->MatchesType(kRenderingControlAny)) {
        DispatchRenderingControl(result, action, device, userdata);
    } else if (service->MatchesType(kConnectionManagerAny)) {
        DispatchConnectionManager(result, action, device, userdata);
    }
    return NPT_SUCCESS;
}

void PLT_MediaController::DispatchConnectionManager(NPT_Result result, PLT_ActionReference& action,
                                                    PLT_DeviceDataReference& device, void* userdata) {
    if (action->GetActionDesc().GetName() != "GetProtocolInfo") return;
    PLT_StringList sources, sinks;
    if (NPT_SUCCEEDED(result)) {
        // The raw text is kept for the cache, which FindBestResource uses whole; the split lists
        // serve the delegate.
        NPT_String sink = Arg(*action, "Sink");
        sources = SplitList(Arg(*action, "Source"));
        sinks = SplitList(sink);
        // The device record's ConnectionManager holds it too, as its events would.
        PLT_Service* cm = action->GetService();
        // Required by the call but not used afterwards: this update is not reported through
        // OnMRStateVariablesChanged.
        NPT_List<PLT_StateVariable*> stored;
        cm->UpdateStateVariables({{"SinkProtocolInfo", sink.std()}, {"SourceProtocolInfo", Arg(*action, "Source").std()}},
                                 stored);
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Only for a renderer still known: one that left must not come back here.
        if (shared_->renderers.HasKey(device->GetUUID())) shared_->sinks.Put(device->GetUUID(), sink);
    } else {
        lv::Log::info(kTag, "GetProtocolInfo of %s: %s", device->GetUUID().GetChars(), NPT_ResultText(result));
    }
    // Fetched after the caches are updated, so they fill even without a delegate. The lock above
    // ended with its block, which GetDelegate needs.
    PLT_MediaControllerDelegate* delegate = GetDelegate();
    if (!delegate) return;
    bool ok = NPT_SUCCEEDED(result);
    delegate->OnGetProtocolInfoResult(result, device, ok ? &sources : nullptr, ok ? &sinks : nullptr, userdata);
}

void PLT_MediaController::DispatchAVTransport(NPT_Result result, PLT_ActionReference& action,
                                              PLT_DeviceDataReference& device, void* userdata) {
    // These answers are not stored anywhere here, so without a delegate there is nothing to do.
    PLT_MediaControllerDelegate* delegate = GetDelegate();
    if (!delegate) return;
    const NPT_String& name = action->GetActionDesc().GetName();
    const bool ok = NPT_SUCCEEDED(result);
    const PLT_Action& a = *action;
    if (name == "GetCurrentTransportActions") {
        PLT_StringList actions;
        if (ok) actions = SplitList(Arg(a, "Actions"));
        // On failure the delegate gets a null pointer in place of the data, here and in the three
        // queries below. On success the pointer refers to a local and is valid during the call
        // alone; a delegate that needs the data later must copy it.
        delegate->OnGetCurrentTransportActionsResult(result, device, ok ? &actions : nullptr, userdata);
    } else if (name == "GetMediaInfo") {
        PLT_MediaInfo info;
        if (ok) {
            info.num_tracks = UIntArg(a, "NrTracks");
            // A duration the renderer cannot give arrives as a default time stamp and does not
            // make the answer a failure.
            info.media_duration = TimeArg(a, "MediaDuration");
            info.cur_uri = Arg(a, "CurrentURI");
            info.cur_metadata = Arg(a, "CurrentURIMetaData");
            info.next_uri = Arg(a, "NextURI");
            info.next_metadata = Arg(a, "NextURIMetaData");
            info.play_medium = Arg(a, "PlayMedium");
            info.rec_medium = Arg(a, "RecordMedium");
            info.write_status = Arg(a, "WriteStatus");
        }
        delegate->OnGetMediaInfoResult(result, device, ok ? &info : nullptr, userdata);
    } else if (name == "GetPositionInfo") {
        PLT_PositionInfo info;
        if (ok) {
            info.track = UIntArg(a, "Track");
            info.track_duration = TimeArg(a, "TrackDuration");
            info.track_metadata = Arg(a, "TrackMetaData");
            info.track_uri = Arg(a, "TrackURI");
            info.rel_time = TimeArg(a, "RelTime");
            info.abs_time = TimeArg(a, "AbsTime");
            info.rel_count = IntArg(a, "RelCount");
            info.abs_count = IntArg(a, "AbsCount");
        }
        delegate->OnGetPositionInfoResult(result, device, ok ? &info : nullptr, userdata);
    } else if (name == "GetTransportInfo") {
        PLT_TransportInfo info;
        if (ok) {
            info.cur_transport_state = Arg(a, "CurrentTransportState");
            info.cur_transport_status = Arg(a, "CurrentTransportStatus");
            info.cur_speed = Arg(a, "CurrentSpeed");
        }
        delegate->OnGetTransportInfoResult(result, device, ok ? &info : nullptr, userdata);
    } else if (name == "Pause") {
        // From here on the commands have no output to read, so the delegate gets the result, the
        // device and its userdata.
        delegate->OnPauseResult(result, device, userdata);
    } else if (name == "Play") {
        delegate->OnPlayResult(result, device, userdata);
    } else if (name == "Seek") {
        delegate->OnSeekResult(result, device, userdata);
    } else if (name == "SetAVTransportURI") {
        delegate->OnSetAVTransportURIResult(result, device, userdata);
    } else if (name == "Stop") {
        delegate->OnStopResult(result, device, userdata);
    }
}

void PLT_MediaController::DispatchRenderingControl(NPT_Result result, PLT_ActionReference& action,
                                                   PLT_DeviceDataReference& device, void* userdata) {
    PLT_MediaControllerDelegate* delegate = GetDelegate();
    if (!delegate) return;
    const NPT_String& name = action->GetActionDesc().GetName();
    if (name == "SetVolume") {
        delegate->OnSetVolumeResult(result, device, userdata);
    } else if (name == "GetVolume") {
        // A failed GetVolume reports an empty channel and volume 0, so the delegate must check the
        // result before it uses the volume. The channel pointer belongs to this local string and
        // ends with the call.
        NPT_String channel;
        NPT_UInt32 volume = 0;
        if (NPT_SUCCEEDED(result)) {
            channel = Arg(*action, "Channel");
            volume = UIntArg(*action, "CurrentVolume");
        }
        delegate->OnGetVolumeResult(result, device, channel.GetChars(), volume, userdata);
    }
}

// ---- sinks and resources

NPT_Result PLT_MediaController::GetProtocolInfoSink(const NPT_String& device_uuid, NPT_String& sinks) const {
    // Fails while no sink list has been stored for this UUID, and again after the renderer has
    // left.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->sinks.Get(device_uuid, sinks);
}

NPT_Result PLT_MediaController::FindBestResource(PLT_DeviceDataReference& device, PLT_MediaObject& item,
                                                 NPT_Cardinal& resource_index) const {
    // NPT_ERROR_NO_SUCH_ITEM can also mean that the sink list has not arrived yet, as right after
    // OnMRAdded; the same call may succeed later.
    if (device.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String sinks;
    if (NPT_FAILED(GetProtocolInfoSink(device->GetUUID(), sinks))) return NPT_ERROR_NO_SUCH_ITEM;
    // An empty list would let any resource through: the renderer told us nothing.
    if (sinks.Trim().IsEmpty()) return NPT_ERROR_NO_SUCH_ITEM;
    // Works on the local copy of the list, so the mutex is not held while the item's resources are
    // compared.
    return item.FindBestResource(sinks.view(), resource_index);
}

// ---- times

NPT_Result PLT_MediaController::ParseTime(const NPT_String& text, NPT_TimeStamp& time) {
    // Reads hours:minutes:seconds with an optional fraction, either decimal as in "0:00:01.5" or a
    // ratio as in "0:00:01.1/2". A leading "+" is accepted, a "-" fails the digit check. time is
    // written just before the successful return, so it keeps its old value on an error.
    std::string_view s = text.view();
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::size_t c1 = s.find(':');
    // Without a first colon c2 takes npos as well, so the one check below covers both cases and c1
    // + 1 is not computed from npos.
    std::size_t c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return NPT_ERROR_INVALID_SYNTAX;
    // "1:02:03.5" splits into "1", "02" and "03.5". A third colon would stay in the last part and
    // fail the digit check.
    std::string_view hours = s.substr(0, c1), minutes = s.substr(c1 + 1, c2 - c1 - 1), rest = s.substr(c2 + 1);
    std::string_view seconds = rest, fraction;
    std::size_t dot = rest.find('.');
    bool hasFraction = dot != std::string_view::npos;
    if (hasFraction) {
        seconds = rest.substr(0, dot);
        fraction = rest.substr(dot + 1);
    }
    std::uint64_t h, m, sec;
    // The digit checks come first because h, m and sec have no value until they pass. The limit on
    // h keeps the final sum in range: 1000000 hours are 3.6 * 10^18 ns, below the signed 64-bit
    // maximum of about 9.2 * 10^18.
    if (!ParseDigits(hours, h) || !ParseDigits(minutes, m) || !ParseDigits(seconds, sec) || minutes.size() > 2 ||
        seconds.size() > 2 || m > 59 || sec > 59 || h > 1000000)
        return NPT_ERROR_INVALID_SYNTAX;
    std::uint64_t ns = 0;
    if (hasFraction) {
        std::size_t slash = fraction.find('/');
        if (slash != std::string_view::npos) {
            std::uint64_t f0, f1;
            // A zero denominator would divide by zero, and f0 must be below f1 because the
            // fraction is less than one second. "1/4" gives 250000000 ns.
            if (!ParseDigits(fraction.substr(0, slash), f0) || !ParseDigits(fraction.substr(slash + 1), f1) ||
                f1 == 0 || f0 >= f1)
                return NPT_ERROR_INVALID_SYNTAX;
            ns = f0 * 1000000000ull / f1;
        } else {
            // A dot with nothing after it is an error, not a zero fraction.
            if (fraction.empty() || fraction.size() > 12) return NPT_ERROR_INVALID_SYNTAX;
            std::uint64_t scale = 1000000000ull;
            for (char c : fraction) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return NPT_ERROR_INVALID_SYNTAX;
                // The first digit is worth 100000000 ns and later ones a tenth of the one before,
                // so "25" gives 200000000 + 50000000. After the ninth digit scale is 0: further
                // digits are checked but add nothing.
                scale /= 10;
                ns += static_cast<std::uint64_t>(c - '0') * scale;
            }
        }
    }
    // For "1:02:03.5" this is (1 * 60 + 2) * 60 + 3 = 3723 seconds, and with the fraction
    // 3723500000000 ns.
    time = NPT_TimeStamp::FromNanos(static_cast<NPT_Int64>(((h * 60 + m) * 60 + sec) * 1000000000ull + ns));
    return NPT_SUCCESS;
}
