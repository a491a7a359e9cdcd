#include "platform/kit/PLT_MediaBrowser.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_CtrlPointSupport.h"
#include "platform/kit/PLT_Didl.h"

namespace {
constexpr const char* kTag = "MediaBrowser";

NPT_UInt32 UIntArg(const PLT_Action& action, const char* name) {
    NPT_UInt32 value = 0;
    if (NPT_FAILED(action.GetArgumentValue(name, value))) value = 0;
    return value;
}
} // namespace

PLT_MediaBrowser::PLT_MediaBrowser(PLT_CtrlPointReference& ctrl_point, PLT_MediaBrowserDelegate* delegate)
    : ctrlPoint_(ctrl_point), delegate_(delegate), support_(std::make_unique<PLT_CtrlPointSupport>()) {
    if (!ctrlPoint_.IsNull()) {
        ctrlPoint_->AddListener(this);
        attached_ = true;
    }
}

PLT_MediaBrowser::~PLT_MediaBrowser() { Detach(); }

void PLT_MediaBrowser::Detach() {
    SetDelegate(nullptr);
    if (attached_) {
        ctrlPoint_->RemoveListener(this);
        attached_ = false;
    }
    support_->Shutdown();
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
        std::lock_guard<std::mutex> lock(mutex_);
        if (!servers_.Contains(device->GetUUID())) servers_.Add(device->GetUUID());
        delegate = delegate_;
    }
    lv::Log::info(kTag, "server %s (%s)", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    if (delegate && delegate->OnMSAdded(device)) {
        NPT_Result r = support_->Subscribe(device, [this](PLT_Service* service, const PLT_Arguments& vars) {
            OnEventNotify(service, vars);
        });
        if (NPT_FAILED(r)) lv::Log::warning(kTag, "no events from %s: %s", device->GetUUID().GetChars(), NPT_ResultText(r));
    }
    return NPT_SUCCESS;
}

NPT_Result PLT_MediaBrowser::OnDeviceRemoved(PLT_DeviceDataReference& device) {
    if (device.IsNull()) return NPT_SUCCESS;
    PLT_MediaBrowserDelegate* delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!servers_.Contains(device->GetUUID())) return NPT_SUCCESS;
        servers_.Remove(device->GetUUID());
        delegate = delegate_;
    }
    support_->Unsubscribe(device->GetUUID());
    lv::Log::info(kTag, "server %s (%s) left", device->GetFriendlyName().GetChars(), device->GetUUID().GetChars());
    if (delegate) delegate->OnMSRemoved(device);
    return NPT_SUCCESS;
}

void PLT_MediaBrowser::OnEventNotify(PLT_Service* service, const PLT_Arguments& variables) {
    if (!service) return;
    std::lock_guard<std::mutex> events(eventMutex_);
    NPT_List<PLT_StateVariable*> updated, changed;
    service->UpdateStateVariables(variables, updated);
    for (PLT_StateVariable* var : updated)
        if (!changed.Contains(var)) changed.Add(var);
    PLT_MediaBrowserDelegate* delegate = GetDelegate();
    if (delegate && !changed.IsEmpty()) delegate->OnMSStateVariablesChanged(service, &changed);
}

NPT_Result PLT_MediaBrowser::Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                                    NPT_UInt32 count, bool browse_metadata, const char* filter,
                                    const char* sort_criteria, void* userdata) {
    return Browse(device, object_id, start_index, count, browse_metadata, filter, sort_criteria,
                  BrowseDone([this, device, userdata](NPT_Result result, PLT_BrowseInfo* info) mutable {
                      PLT_MediaBrowserDelegate* delegate = GetDelegate();
                      if (delegate) delegate->OnBrowseResult(result, device, info, userdata);
                  }));
}

NPT_Result PLT_MediaBrowser::Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                                    NPT_UInt32 count, bool browse_metadata, const char* filter,
                                    const char* sort_criteria, BrowseDone done) {
    PLT_ActionReference action;
    if (NPT_FAILED(PLT_CtrlPointSupport::CreateAction(device, ContentDirectoryType, "Browse", action)))
        return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String id(object_id ? object_id : "");
    const std::pair<const char*, NPT_String> args[] = {
        {"ObjectID", id},
        {"BrowseFlag", browse_metadata ? "BrowseMetadata" : "BrowseDirectChildren"},
        {"Filter", filter ? filter : "*"},
        {"StartingIndex", NPT_String::Format("%u", start_index)},
        {"RequestedCount", NPT_String::Format("%u", count)},
        {"SortCriteria", sort_criteria ? sort_criteria : ""},
    };
    for (const auto& [name, value] : args)
        if (NPT_FAILED(action->SetArgumentValue(name, value.GetChars()))) return NPT_ERROR_INVALID_PARAMETERS;

    return support_->Invoke(action, [id, done = std::move(done)](NPT_Result result, PLT_ActionReference& answer) {
        if (NPT_FAILED(result)) {
            lv::Log::info(kTag, "Browse %s: %s", id.GetChars(), NPT_ResultText(result));
            done(result, nullptr);
            return;
        }
        PLT_BrowseInfo info;
        info.object_id = id;
        info.items = PLT_MediaObjectListReference(new PLT_MediaObjectList());
        NPT_String didl;
        answer->GetArgumentValue("Result", didl);
        info.nr = UIntArg(*answer, "NumberReturned");
        info.tm = UIntArg(*answer, "TotalMatches");
        info.uid = UIntArg(*answer, "UpdateID");
        if (!didl.IsEmpty()) {
            NPT_Result parsed = PLT_Didl::FromDidl(didl.view(), *info.items);
            if (NPT_FAILED(parsed)) {
                lv::Log::info(kTag, "Browse %s: the answer is not DIDL-Lite", id.GetChars());
                done(parsed, nullptr);
                return;
            }
        }
        done(NPT_SUCCESS, &info);
    });
}
