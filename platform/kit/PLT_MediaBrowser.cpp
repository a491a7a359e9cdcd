/*
 * Keeps a list of known media servers from the control point's device callbacks and turns Browse
 * requests into ContentDirectory actions. Both Browse overloads build the action with MakeBrowse
 * and decode the reply with ParseAnswer. They differ in the way back: one goes through
 * OnActionResponse to the delegate, the other to a completion passed along with the action. The
 * delegate pointer and the server list share one mutex, which is released before the delegate is
 * called.
 */
#include "platform/kit/PLT_MediaBrowser.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_Didl.h"

namespace {
constexpr const char* kTag = "MediaBrowser";

// A missing or unreadable number becomes 0, which the caller cannot tell from a 0 the server sent.
NPT_UInt32 UIntArg(const PLT_Action& action, const char* name) {
    NPT_UInt32 value = 0;
    if (NPT_FAILED(action.GetArgumentValue(name, value))) value = 0;
    return value;
}
} // namespace

PLT_MediaBrowser::PLT_MediaBrowser(PLT_CtrlPointReference& ctrl_point, PLT_MediaBrowserDelegate* delegate)
    : ctrlPoint_(ctrl_point), delegate_(delegate) {
    // Registering comes last because callbacks may arrive from then on and need the delegate in
    // place. With a null control point the browser stays unattached and MakeBrowse refuses
    // requests.
    if (!ctrlPoint_.IsNull()) {
        ctrlPoint_->AddListener(this);
        attached_ = true;
    }
}

PLT_MediaBrowser::~PLT_MediaBrowser() { Detach(); }

// The delegate is cleared first, so callbacks that start during the removal find none. SetDelegate
// has released the mutex by the time RemoveListener waits; a callback in flight may need it to
// finish. attached_ makes a second call harmless, so the destructor can follow an explicit Detach.
void PLT_MediaBrowser::Detach() {
    SetDelegate(nullptr);
    if (attached_) {
        ctrlPoint_->RemoveListener(this);
        attached_ = false;
    }
}

void PLT_MediaBrowser::SetDelegate(PLT_MediaBrowserDelegate* delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

PLT_MediaBrowserDelegate* PLT_MediaBrowser::GetDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

bool PLT_MediaBrowser::IsMediaServer(const PLT_DeviceDataReference& device) {
    PLT_Service* cds = nullptr;
    return !device.IsNull() && NPT_SUCCEEDED(device->FindServiceByType(ContentDirectoryType, cds)) && cds;
}

NPT_Result PLT_MediaBrowser::OnDeviceAdded(PLT_DeviceDataReference& device) {
    if (!IsMediaServer(device)) return NPT_SUCCESS;
    PLT_MediaBrowserDelegate* delegate;
    {
        // The delegate is copied under the lock and called after it, so it may call back into the
        // browser. A server announced twice is listed once but reported to the delegate again.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!servers_.Contains(device->GetUUID())) servers_.Add(device->GetUUID());
        delegate = delegate_;
    }
    lv::Log::info(kTag, "server %s (%s)", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    // Without a delegate nothing is subscribed. A failed subscription is just logged: the server
    // stays listed and the loop goes on with its other services.
    if (delegate && delegate->OnMSAdded(device)) {
        for (const auto& service : device->GetServices()) {
            if (service->GetEventSubURL().IsEmpty()) continue;
            NPT_Result r = ctrlPoint_->Subscribe(service.get());
            if (NPT_FAILED(r))
                lv::Log::warning(kTag, "no events of %s from %s: %s", service->GetServiceType().GetChars(),
                                 device->GetUUID().GetChars(), NPT_ResultText(r));
        }
    }
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaBrowser::OnDeviceRemoved(PLT_DeviceDataReference& device) {
    if (device.IsNull()) return NPT_SUCCESS;
    PLT_MediaBrowserDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A device that was not listed, such as a renderer or a server already removed, ends here
        // without a report to the delegate.
        if (!servers_.Contains(device->GetUUID())) return NPT_SUCCESS;
        servers_.Remove(device->GetUUID());
        delegate = delegate_;
    }
    // The control point ends the subscriptions of a device that left.
    lv::Log::info(kTag, "server %s (%s) left", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    if (delegate) delegate->OnMSRemoved(device);
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaBrowser::OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) {
    if (!service || !service->GetDevice() || !vars) return NPT_SUCCESS;
    {
        // The lock gets its own scope because GetDelegate locks the same non-recursive mutex;
        // still holding it there would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!servers_.Contains(service->GetDevice()->GetUUID())) return NPT_SUCCESS;
    }
    PLT_MediaBrowserDelegate* delegate = GetDelegate();
    if (delegate) delegate->OnMSStateVariablesChanged(service, vars);
    return NPT_SUCCESS;
}

// Shared by both Browse overloads, which send the action only after success here. A null object id
// or sort criteria is sent as an empty string, a null filter as "*".
NPT_Result PLT_MediaBrowser::MakeBrowse(PLT_DeviceDataReference& device, const char* object_id,
                                        NPT_UInt32 start_index, NPT_UInt32 count, bool browse_metadata,
                                        const char* filter, const char* sort_criteria, PLT_ActionReference& action) {
    if (ctrlPoint_.IsNull()) return NPT_ERROR_INVALID_STATE;
    if (!IsMediaServer(device) ||
        NPT_FAILED(ctrlPoint_->CreateAction(device, ContentDirectoryType, "Browse", action)))
        return NPT_ERROR_INVALID_PARAMETERS;
    // The values are held as NPT_String, so the formatted numbers stay alive until the loop has
    // passed them on; start 20 goes out as "20".
    const std::pair<const char*, NPT_String> args[] = {
        {"ObjectID", object_id ? object_id : ""},
        {"BrowseFlag", browse_metadata ? "BrowseMetadata" : "BrowseDirectChildren"},
        {"Filter", filter ? filter : "*"},
        {"StartingIndex", NPT_String::Format("%u", start_index)},
        {"RequestedCount", NPT_String::Format("%u", count)},
        {"SortCriteria", sort_criteria ? sort_criteria : ""},
    };
    for (const auto& [name, value] : args)
        if (NPT_FAILED(action->SetArgumentValue(name, value.GetChars()))) return NPT_ERROR_INVALID_PARAMETERS;
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaBrowser::ParseAnswer(PLT_Action& answer, PLT_BrowseInfo& info) {
    answer.GetArgumentValue("ObjectID", info.object_id);
    // The list is created before anything can return, so an empty Result gives success with an
    // empty list, not a null one.
    info.items = PLT_MediaObjectListReference(new PLT_MediaObjectList());
    NPT_String didl;
    answer.GetArgumentValue("Result", didl);
    info.nr = UIntArg(answer, "NumberReturned");
    info.tm = UIntArg(answer, "TotalMatches");
    info.uid = UIntArg(answer, "UpdateID");
    if (didl.IsEmpty()) return NPT_SUCCESS;
    NPT_Result r = PLT_Didl::FromDidl(didl.view(), *info.items);
    if (NPT_FAILED(r)) lv::Log::info(kTag, "Browse %s: the answer is not DIDL-Lite", info.object_id.GetChars());
    return r;
}

NPT_Result PLT_MediaBrowser::Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                                    NPT_UInt32 count, bool browse_metadata, const char* filter,
                                    const char* sort_criteria, void* userdata) {
    PLT_ActionReference action;
    NPT_Result r = MakeBrowse(device, object_id, start_index, count, browse_metadata, filter, sort_criteria, action);
    if (NPT_FAILED(r)) return r;
    // userdata travels with the action and comes back in OnActionResponse, where the delegate can
    // match the answer to its request.
    return ctrlPoint_->InvokeAction(action, userdata);
}

NPT_Result PLT_MediaBrowser::OnActionResponse(NPT_Result result, PLT_ActionReference& action, void* userdata) {
    // Every listener of the control point hears every answer: ours are the Browse answers of servers.
    PLT_Service* service = action->GetService();
    PLT_DeviceDataReference device = action->GetActionTarget();
    if (!service || !service->MatchesType(ContentDirectoryType) || action->GetActionDesc().GetName() != "Browse" ||
        !IsMediaServer(device))
        return NPT_SUCCESS;
    PLT_MediaBrowserDelegate* delegate = GetDelegate();
    if (!delegate) return NPT_SUCCESS;
    PLT_BrowseInfo info;
    // A request that succeeded can still turn into a failure here when its Result cannot be
    // parsed. The delegate then gets the parse error and a null info. info is a local, so its
    // pointer is good only during the call.
    if (NPT_SUCCEEDED(result)) result = ParseAnswer(*action, info);
    delegate->OnBrowseResult(result, device, NPT_SUCCEEDED(result) ? &info : nullptr, userdata);
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaBrowser::Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                                    NPT_UInt32 count, bool browse_metadata, const char* filter,
                                    const char* sort_criteria, BrowseDone done, NPT_Timeout timeout_ms) {
    PLT_ActionReference action;
    NPT_Result r = MakeBrowse(device, object_id, start_index, count, browse_metadata, filter, sort_criteria, action);
    if (NPT_FAILED(r)) return r;
    // With 0 or less the action keeps the timeout it already has.
    if (timeout_ms > 0) action->SetTimeout(timeout_ms);
    NPT_String id(object_id ? object_id : "");
    return ctrlPoint_->InvokeAction(action, PLT_CtrlPoint::ActionCompletion(
        [id, done = std::move(done)](NPT_Result result, PLT_ActionReference& answer) {
            if (NPT_FAILED(result)) {
                lv::Log::info(kTag, "Browse %s: %s", id.GetChars(), NPT_ResultText(result));
                done(result, nullptr);
                return;
            }
            PLT_BrowseInfo info;
            NPT_Result parsed = ParseAnswer(*answer, info);
            // Replaces what ParseAnswer read with the id that was asked for, so the caller sees
            // its own id whatever the answer holds.
            info.object_id = id;
            done(parsed, NPT_SUCCEEDED(parsed) ? &info : nullptr);
        }));
}
