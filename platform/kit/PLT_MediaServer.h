#pragma once
// A UPnP AV media server device (MediaServer:1) with ContentDirectory:1 and
// ConnectionManager:1. The device checks every content-directory request and
// hands Browse and Search to its delegate; resource requests (every path the
// device does not answer itself) go to the delegate's ProcessFileRequest.
//
// Dispatch, before the delegate is called:
// - a BrowseFlag other than "BrowseMetadata" / "BrowseDirectChildren", or a
//   StartingIndex / RequestedCount that is not an unsigned 32-bit number: 402;
// - a SortCriteria that is not a comma-separated list of "+" or "-" followed by
//   a property name: 709;
// - Search with an empty or "*" criteria: OnBrowseDirectChildren of the container;
// - a delegate that fails without setting an error (or no delegate): 800.
// The delegate writes "Result", "NumberReturned", "TotalMatches" and
// "UpdateID" through SetArgumentValue.
//
// Threads: requests run on the HTTP server's connection threads, several at
// once; the delegate must accept that. SetDelegate may be called at any time;
// the delegate must outlive the running device (stop or drop the device
// before deleting it).
#include <atomic>

#include "platform/kit/NPT_Http.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_DeviceHost.h"
#include "platform/kit/PLT_MediaServerDelegate.h"

class PLT_MediaServer : public PLT_DeviceHost {
public:
    // `port` 0 lets the system choose; see PLT_DeviceHost for `show_ip` and `port_rebind`.
    explicit PLT_MediaServer(const char* friendly_name, bool show_ip = false, const char* uuid = nullptr,
                             NPT_UInt16 port = 0, bool port_rebind = false);
    ~PLT_MediaServer() override;

    // Not owned.
    void SetDelegate(PLT_MediaServerDelegate* delegate) { delegate_.store(delegate); }
    PLT_MediaServerDelegate* GetDelegate() const { return delegate_.load(); }

    // Tell the delegate first (OnDeviceStarting / OnDeviceStopping).
    NPT_Result Start() override;
    NPT_Result Stop() override;

    NPT_Result SetupServices() override;
    NPT_Result OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context) override;

    // The sort criteria the dispatch accepts (empty, or "+prop" / "-prop" items).
    static bool IsValidSortCriteria(const char* sort_criteria);

protected:
    virtual NPT_Result OnBrowse(PLT_ActionReference& action, const NPT_HttpRequestContext& context);
    virtual NPT_Result OnSearch(PLT_ActionReference& action, const NPT_HttpRequestContext& context);
    virtual NPT_Result OnConnectionManagerAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context);

private:
    std::atomic<PLT_MediaServerDelegate*> delegate_{nullptr};
};
