#pragma once
// The kit's control point: finds devices by SSDP (announcements, its own
// searches), fetches and parses their descriptions and service descriptions
// into device records, keeps them while their lease lasts, and tells its
// listeners of devices added and removed.
//
// A device is only fetched from the address its SSDP message came from: the
// LOCATION host must be that address, and service descriptions and the URL
// base must stay on the same host.
//
// Threads: the public methods may be called from any thread. SSDP input is
// handled on the control point's own worker thread; descriptions are fetched
// on a few more, one lane per announcing host (PLT_DescriptionFetcher), each
// device within a bounded time, so hosts whose descriptions hang cannot keep
// another host's device unfound. Listener calls are posted to the listener loop (the main
// run loop unless SetListenerLoop says otherwise) and made there, never
// while a lock of the control point is held. RemoveListener waits until a
// call to that listener in flight on another thread has returned.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/NPT_Map.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_DescriptionFetcher.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_SsdpListener.h"
#include "platform/kit/PLT_TaskLoop.h"

class PLT_CtrlPointListener {
public:
    virtual ~PLT_CtrlPointListener() = default;
    // Called for a new root device, then for each of its embedded devices.
    virtual NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) = 0;
    // Called for each embedded device of a root that left, then for the root.
    virtual NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) = 0;
    // The answer to InvokeAction (failure results as PLT_ActionInvoker gives them).
    virtual NPT_Result OnActionResponse(NPT_Result /*result*/, PLT_ActionReference& /*action*/, void* /*userdata*/) {
        return NPT_SUCCESS;
    }
    // Evented variables of a subscribed service, already stored in it.
    virtual NPT_Result OnEventNotify(PLT_Service* /*service*/, NPT_List<PLT_StateVariable*>* /*vars*/) {
        return NPT_SUCCESS;
    }
};

class PLT_CtrlPoint : public PLT_SsdpPacketListener {
public:
    // `search_criteria` is what Start searches for (MX 5, every 50 s).
    explicit PLT_CtrlPoint(const char* search_criteria = "upnp:rootdevice");
    ~PLT_CtrlPoint() override;
    PLT_CtrlPoint(const PLT_CtrlPoint&) = delete;
    PLT_CtrlPoint& operator=(const PLT_CtrlPoint&) = delete;

    NPT_Result Start();
    // Ends every search, forgets every device (listeners hear of each removal).
    NPT_Result Stop();
    bool IsRunning() const;

    NPT_Result AddListener(PLT_CtrlPointListener* listener);
    NPT_Result RemoveListener(PLT_CtrlPointListener* listener);
    // Where listener calls run. Set before the first device is found.
    void SetListenerLoop(lv::RunLoop* loop);

    // M-SEARCH from every multicast- or broadcast-capable interface address
    // to `url` (address, port and "*"). `frequency` 0 sends once; the first
    // request goes out after `initial_delay`. NPT_ERROR_INVALID_STATE before Start.
    NPT_Result Search(const NPT_HttpUrl& url = NPT_HttpUrl("239.255.255.250", 1900, "*"),
                      const char* target = "upnp:rootdevice", NPT_Cardinal mx = 5,
                      NPT_TimeStamp frequency = NPT_TimeStamp(50.0), NPT_TimeStamp initial_delay = NPT_TimeStamp());
    // M-SEARCH from one socket to `url`; the Host header is always
    // "239.255.255.250:1900" (also when sent to 255.255.255.255).
    NPT_Result Discover(const NPT_HttpUrl& url = NPT_HttpUrl("239.255.255.250", 1900, "*"),
                        const char* target = "ssdp:all", NPT_Cardinal mx = 5,
                        NPT_TimeStamp frequency = NPT_TimeStamp(50.0), NPT_TimeStamp initial_delay = NPT_TimeStamp());

    // Devices with this UUID (root or embedded) are ignored from now on; a
    // root device already known by this UUID is removed (listeners hear of it).
    NPT_Result IgnoreUUID(const char* uuid);
    bool IsIgnored(const char* uuid) const;

    // A known device by UUID (root or embedded); with `return_root`, its root.
    NPT_Result FindDevice(const char* uuid, PLT_DeviceDataReference& device, bool return_root = false) const;
    // The known root devices, in the order they were found.
    NPT_Result GetDevices(PLT_DeviceDataReferenceList& devices) const;

    // From the engine's SSDP listener (announcements).
    void OnSsdpPacket(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) override;

    // Actions and eventing (PLT_CtrlPointControl.cpp). CreateAction makes an
    // action of the first service of `service_type` (":*" for any version)
    // on `device` or its embedded devices; NPT_ERROR_NO_SUCH_ITEM without one.
    NPT_Result CreateAction(PLT_DeviceDataReference& device, const char* service_type, const char* name,
                            PLT_ActionReference& action);
    // Queues the action; its answer reaches the listeners' OnActionResponse.
    // NPT_ERROR_INVALID_STATE before Start.
    NPT_Result InvokeAction(PLT_ActionReference& action, void* userdata = nullptr);
    // The same, answered to `done` on the kit thread that received the
    // answer instead of the listeners (for callers that wait for it).
    using ActionCompletion = std::function<void(NPT_Result, PLT_ActionReference&)>;
    NPT_Result InvokeAction(PLT_ActionReference& action, ActionCompletion done);
    // Subscribes to a known device's service (renewed until cancelled or the
    // device leaves); with `cancel`, ends the subscription. Events reach the
    // listeners' OnEventNotify.
    NPT_Result Subscribe(PLT_Service* service, bool cancel = false, void* userdata = nullptr);

private:
    struct Known {
        PLT_DeviceDataReference root;
        std::chrono::steady_clock::time_point expires;
    };
    struct Hub;

    void HandleMessage(const PLT_SsdpMessage& message, const NPT_SocketAddress& from);
    void HandleAlive(const NPT_String& uuid, const NPT_String& location, NPT_TimeStamp lease,
                     const NPT_SocketAddress& from);
    void HandleByeBye(const NPT_String& uuid);
    void Fetch(NPT_HttpClient& client, const NPT_String& location, const NPT_String& uuid, NPT_TimeStamp lease);
    void Fetched(const NPT_String& location, const NPT_String& uuid, PLT_DeviceDataReference root,
                 NPT_TimeStamp lease);
    void Expire();
    void Remove(const NPT_String& root_uuid);
    void NotifyAdded(const PLT_DeviceDataReference& root);
    void NotifyRemoved(const PLT_DeviceDataReference& root);
    NPT_Result StartSearch(bool discover, const NPT_HttpUrl& url, const char* target, NPT_Cardinal mx,
                           NPT_TimeStamp frequency, NPT_TimeStamp initial_delay);
    void ReceiveLoop();
    void AddSocket(std::shared_ptr<class PLT_UdpSocket> socket);
    // Runs `prologue` once, then `call` for each listener, on the listener loop.
    void PostToListeners(std::function<void()> prologue, std::function<void(PLT_CtrlPointListener*)> call);
    struct Control;
    NPT_Result StartControl();
    void StopControl();
    void ForgetSubscriptions(const PLT_DeviceDataReference& root);
    std::shared_ptr<Control> control_;
    void RemoveSocket(const std::shared_ptr<class PLT_UdpSocket>& socket);

    NPT_String searchCriteria_;
    mutable std::mutex mutex_;  // guards everything below but the loops
    bool running_ = false;
    NPT_Map<NPT_String, Known> devices_;  // by root UUID
    std::map<std::string, std::string> fetching_;  // LOCATIONs being fetched, with the UUID that led there
    std::set<std::string> byeDuringFetch_;          // UUIDs that said bye-bye while being fetched
    std::set<std::string> ignored_;
    std::vector<std::shared_ptr<PLT_UdpSocket>> sockets_;
    int wake_ = -1;

    std::shared_ptr<Hub> hub_;
    PLT_TaskLoop loop_;       // SSDP input, searches, leases
    PLT_DescriptionFetcher fetcher_;  // HTTP fetches of descriptions
    std::thread receiver_;
};

typedef NPT_Reference<PLT_CtrlPoint> PLT_CtrlPointReference;
