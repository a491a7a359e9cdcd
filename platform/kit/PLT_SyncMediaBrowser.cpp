/*
 * Turns the asynchronous Browse of the base class into a blocking call that pages through a
 * container and gathers the objects. Each request gets its own shared state, which the completion
 * fills and the calling thread waits on, both under that state's mutex. Device notifications
 * update the server map first and are then passed to the base class once the map's lock is
 * released. The object is also its own delegate, with callbacks that do no work.
 */
#include "platform/kit/PLT_SyncMediaBrowser.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "MediaBrowser";

// One request's answer; shared with the completion, which may come after
// the browse stopped waiting for it.
struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    NPT_Result result = NPT_FAILURE;
    PLT_MediaObjectListReference items;
    NPT_UInt32 total = 0;
};
} // namespace

PLT_SyncMediaBrowser::PLT_SyncMediaBrowser(PLT_CtrlPointReference& ctrl_point) : PLT_MediaBrowser(ctrl_point, this) {}

// Called here because mediaServers_ and the overrides of this class are already gone when the base
// destructor runs.
PLT_SyncMediaBrowser::~PLT_SyncMediaBrowser() { Detach(); }

NPT_Result PLT_SyncMediaBrowser::OnDeviceAdded(PLT_DeviceDataReference& device) {
    if (IsMediaServer(device)) {
        NPT_AutoLock lock(mediaServers_);
        mediaServers_.Put(device->GetUUID(), device);
    }
    return PLT_MediaBrowser::OnDeviceAdded(device);
}

NPT_Result PLT_SyncMediaBrowser::OnDeviceRemoved(PLT_DeviceDataReference& device) {
    if (!device.IsNull()) {
        NPT_AutoLock lock(mediaServers_);
        mediaServers_.Erase(device->GetUUID());
    }
    return PLT_MediaBrowser::OnDeviceRemoved(device);
}

bool PLT_SyncMediaBrowser::OnMSAdded(PLT_DeviceDataReference&) { return true; }

void PLT_SyncMediaBrowser::OnMSRemoved(PLT_DeviceDataReference&) {}

bool PLT_SyncMediaBrowser::FindMediaServer(const char* uuid, PLT_DeviceDataReference& device) {
    NPT_AutoLock lock(mediaServers_);
    return NPT_SUCCEEDED(mediaServers_.Get(NPT_String(uuid ? uuid : ""), device));
}

NPT_Result PLT_SyncMediaBrowser::BrowseSync(PLT_DeviceDataReference& device, const char* object_id,
                                            PLT_MediaObjectListReference& list, bool metadata, NPT_Int32 start,
                                            NPT_Cardinal max_results, const char* filter, const char* sort) {
    list.Clear();
    PLT_MediaObjectListReference gathered(new PLT_MediaObjectList());
    // A negative start counts as 0.
    NPT_UInt32 index = start > 0 ? static_cast<NPT_UInt32>(start) : 0;
    NPT_Cardinal received = 0;
    NPT_Result result = NPT_SUCCESS;
    NPT_String previousFirst;
    for (;;) {
        NPT_UInt32 count = metadata ? 1 : kPageSize;
        // For max_results 70 the pages ask for 30, 30 and 10. The subtraction cannot wrap, because
        // the loop ends as soon as `received` reaches max_results.
        if (max_results) count = std::min<NPT_UInt32>(count, max_results - received);
        auto pending = std::make_shared<Pending>();
        NPT_Result r = Browse(device, object_id, index, count, metadata, filter, sort,
                              BrowseDone([pending](NPT_Result res, PLT_BrowseInfo* info) {
                                  std::lock_guard<std::mutex> lock(pending->mutex);
                                  pending->result = res;
                                  if (info) {
                                      pending->items = info->items;
                                      pending->total = info->tm;
                                  }
                                  pending->done = true;
                                  pending->cv.notify_all();
                              }), kRequestTimeoutMs);
        // The request was not accepted, so there is no answer to wait for.
        if (NPT_FAILED(r)) {
            result = r;
            break;
        }
        std::unique_lock<std::mutex> lock(pending->mutex);
        // The predicate covers an answer that came before the wait began, whose notify would
        // otherwise be missed, as well as spurious wake-ups.
        if (!pending->cv.wait_for(lock, std::chrono::milliseconds(kRequestTimeoutMs), [&] { return pending->done; })) {
            lv::Log::info(kTag, "Browse %s at %u: no answer within %d ms", object_id ? object_id : "", index,
                          kRequestTimeoutMs);
            result = NPT_ERROR_TIMEOUT;
            break;
        }
        if (NPT_FAILED(pending->result)) {
            result = pending->result;
            break;
        }
        NPT_Cardinal n = pending->items.IsNull() ? 0 : static_cast<NPT_Cardinal>(pending->items->GetItemCount());
        if (n == 0) break;
        // A server that ignores StartingIndex answers every page from its first
        // object; without a total nothing else would ever end the browse.
        NPT_String first = pending->items->GetItem(0)->m_ObjectID;
        if (received > 0 && first == previousFirst) {
            lv::Log::info(kTag, "Browse %s at %u: the server repeats its last page; stopping",
                          object_id ? object_id : "", index);
            break;
        }
        previousFirst = first;
        // `n` and `first` are read before this line because it moves the page's contents away.
        gathered->Append(std::move(*pending->items));
        received += n;
        index += n;
        if (metadata) break;
        if (max_results && received >= max_results) break;
        // The total counts from the start of the container, so it is compared with `index` and not
        // with `received`: from start 50 with a total of 65, 15 objects end the browse. A total of
        // 0 tells nothing, and the loop then runs on to an empty or repeated page.
        if (pending->total && index >= pending->total) break;
    }
    // Every way out of the loop passes here, so the caller gets a non-null list even when nothing
    // was gathered.
    list = gathered;
    return result;
}
