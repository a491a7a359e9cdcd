#pragma once
// A media browser that keeps the servers it knows in an insertion-ordered
// map by UUID (a server that comes again keeps its place) and browses them
// synchronously: BrowseSync blocks the calling thread until the server has
// answered every request of the browse or a request failed.
//
// A browse empties `list` first, then asks for at most 30 objects a request
// (1 for metadata), each request waiting at most 5 s for its answer. It stops
// on an answer without objects, when the server's total or the count asked
// for is reached; the next request starts after the objects received so
// far. A failed request ends the browse with its result; `list` then holds
// the objects gathered before it.
//
// Threads: as PLT_MediaBrowser. The server map is read and changed only under
// its own lock, which is never held while another lock of the browser is
// taken. BrowseSync may be called from any thread, the listener loop
// included (its answers do not pass through it), but not from the control
// point's action threads, which deliver them.
#include "platform/kit/NPT_Lock.h"
#include "platform/kit/NPT_Map.h"
#include "platform/kit/PLT_MediaBrowser.h"

typedef NPT_Map<NPT_String, PLT_DeviceDataReference> PLT_DeviceMap;

class PLT_SyncMediaBrowser : public PLT_MediaBrowser, public PLT_MediaBrowserDelegate {
public:
    static constexpr NPT_UInt32 kPageSize = 30;
    static constexpr int kRequestTimeoutMs = 5000;

    explicit PLT_SyncMediaBrowser(PLT_CtrlPointReference& ctrl_point);
    ~PLT_SyncMediaBrowser() override;

    // `max_results` 0 asks for everything.
    NPT_Result BrowseSync(PLT_DeviceDataReference& device, const char* object_id, PLT_MediaObjectListReference& list,
                          bool metadata = false, NPT_Int32 start = 0, NPT_Cardinal max_results = 0,
                          const char* filter = "*", const char* sort = "");

    // Lock it while reading it.
    NPT_Lock<PLT_DeviceMap>& GetMediaServersMap() { return mediaServers_; }
    bool FindMediaServer(const char* uuid, PLT_DeviceDataReference& device);

    // PLT_MediaBrowserDelegate
    bool OnMSAdded(PLT_DeviceDataReference& device) override;
    void OnMSRemoved(PLT_DeviceDataReference& device) override;

    // PLT_CtrlPointListener: the map changes before the delegate hears of it.
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) override;
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) override;

private:
    NPT_Lock<PLT_DeviceMap> mediaServers_;
};
