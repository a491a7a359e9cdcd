#pragma once
// The control point's side of media servers: it recognises servers among the
// devices the control point finds (any device with a ContentDirectory
// service), subscribes to their services when the delegate wants it, and
// sends Browse requests, answering each with the parsed objects.
//
// Threads: public methods from any thread. Every delegate call (devices,
// events, Browse answers) runs on the control point's listener loop, with no
// lock of the browser held. The destructor removes the browser from the
// control point, which waits for a call in flight.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Reference.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_MediaObjectList.h"
#include "platform/kit/PLT_Soap.h"

typedef NPT_Reference<PLT_MediaObjectList> PLT_MediaObjectListReference;

// One Browse answer.
struct PLT_BrowseInfo {
    NPT_String object_id;
    PLT_MediaObjectListReference items;  // never null in an answer
    NPT_UInt32 nr = 0;   // NumberReturned
    NPT_UInt32 tm = 0;   // TotalMatches (0: the server does not know)
    NPT_UInt32 uid = 0;  // UpdateID
};

class PLT_MediaBrowserDelegate {
public:
    virtual ~PLT_MediaBrowserDelegate() = default;
    // A server arrived; true subscribes to the events of its services.
    virtual bool OnMSAdded(PLT_DeviceDataReference& /*device*/) { return true; }
    virtual void OnMSRemoved(PLT_DeviceDataReference& /*device*/) {}
    virtual void OnMSStateVariablesChanged(PLT_Service* /*service*/, NPT_List<PLT_StateVariable*>* /*vars*/) {}
    // `info` is null when the request failed.
    virtual void OnBrowseResult(NPT_Result /*result*/, PLT_DeviceDataReference& /*device*/, PLT_BrowseInfo* /*info*/,
                                void* /*userdata*/) {}
};

class PLT_MediaBrowser : public PLT_CtrlPointListener {
public:
    static constexpr const char* ContentDirectoryType = "urn:schemas-upnp-org:service:ContentDirectory:*";

    explicit PLT_MediaBrowser(PLT_CtrlPointReference& ctrl_point, PLT_MediaBrowserDelegate* delegate = nullptr);
    ~PLT_MediaBrowser() override;
    PLT_MediaBrowser(const PLT_MediaBrowser&) = delete;
    PLT_MediaBrowser& operator=(const PLT_MediaBrowser&) = delete;

    void SetDelegate(PLT_MediaBrowserDelegate* delegate);
    PLT_MediaBrowserDelegate* GetDelegate() const;

    static bool IsMediaServer(const PLT_DeviceDataReference& device);

    // Queues a Browse (BrowseMetadata or BrowseDirectChildren); the answer
    // goes to the delegate's OnBrowseResult. NPT_ERROR_INVALID_PARAMETERS
    // when the device has no ContentDirectory with a Browse action.
    NPT_Result Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                      NPT_UInt32 count, bool browse_metadata, const char* filter, const char* sort_criteria,
                      void* userdata);

    // Stops every delegate call and leaves the control point, waiting for a
    // call in flight. The destructor does it; a class that is its own delegate
    // (or derives from this one) calls it first in its own destructor.
    void Detach();

    // PLT_CtrlPointListener
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) override;
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) override;
    NPT_Result OnActionResponse(NPT_Result result, PLT_ActionReference& action, void* userdata) override;
    NPT_Result OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override;

protected:
    using BrowseDone = std::function<void(NPT_Result result, PLT_BrowseInfo* info)>;
    // The same request, answered to `done` on the kit thread that received
    // the answer instead of the delegate (for a caller that waits for it).
    // A `timeout_ms` above 0 bounds the HTTP exchange itself.
    NPT_Result Browse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                      NPT_UInt32 count, bool browse_metadata, const char* filter, const char* sort_criteria,
                      BrowseDone done, NPT_Timeout timeout_ms = 0);
private:
    NPT_Result MakeBrowse(PLT_DeviceDataReference& device, const char* object_id, NPT_UInt32 start_index,
                          NPT_UInt32 count, bool browse_metadata, const char* filter, const char* sort_criteria,
                          PLT_ActionReference& action);
    // The objects of a Browse answer; a failure when the Result is not DIDL-Lite.
    static NPT_Result ParseAnswer(PLT_Action& answer, PLT_BrowseInfo& info);

    PLT_CtrlPointReference ctrlPoint_;
    mutable std::mutex mutex_;  // guards delegate_ and servers_
    PLT_MediaBrowserDelegate* delegate_;
    NPT_List<NPT_String> servers_;  // UUIDs of the servers reported as added
    bool attached_ = false;
};
