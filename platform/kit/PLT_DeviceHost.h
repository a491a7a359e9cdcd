#pragma once
// A device this program hosts: its HTTP server serves the device description,
// the service descriptions and the icons; SSDP announces it on every
// interface and answers searches for it.
//
// Subclasses add their services in SetupServices (and, in later parts, their
// action and file handlers through GetHttpServer()).
//
// Threads: configure on one thread before Start. Start/Stop come from the
// engine. Searches arrive on the SSDP listener thread and are answered from
// the host's own worker thread after their random delay; HTTP requests run on
// the server's connection threads.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/kit/NPT_Reference.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_NetworkWatch.h"
#include "platform/kit/PLT_SsdpListener.h"
#include "platform/kit/PLT_SsdpSearchBudget.h"
#include "platform/kit/PLT_TaskLoop.h"

class PLT_HttpEventSender;

class PLT_DeviceHost : public PLT_DeviceData, public PLT_SsdpPacketListener {
public:
    // `port` 0 lets the system pick; with `port_rebind`, a busy port is
    // replaced by a random one in 1024..2047. With `show_ip`, the host name
    // is added to the friendly name.
    PLT_DeviceHost(const char* description_path = "/DeviceDescription.xml", const char* uuid = "",
                   const char* device_type = "", const char* friendly_name = "", bool show_ip = false,
                   NPT_UInt16 port = 0, bool port_rebind = false);
    ~PLT_DeviceHost() override;

    // Sets up services and icons (once), starts the HTTP server and
    // announces the device. Fails when no port can be bound: nothing is
    // announced or served then.
    virtual NPT_Result Start();
    // Sends bye-bye and stops serving.
    virtual NPT_Result Stop();
    bool IsRunning() const { return running_; }

    // The port the HTTP server really listens on (after Start).
    NPT_UInt16 GetPort() const { return server_->GetPort(); }
    const NPT_String& GetDescriptionPath() const { return descriptionPath_; }
    // When on, Start sends bye-bye messages before the first announcement.
    void SetByeByeFirst(bool on) { byeByeFirst_ = on; }
    bool GetByeByeFirst() const { return byeByeFirst_; }
    // Lifetime announced in CACHE-CONTROL (default: the kit's device lease).
    void SetLeaseTime(NPT_TimeStamp lease) { PLT_DeviceData::SetLeaseTime(lease); }

    // The two icon-adding operations: an icon whose file is served from
    // `fileroot` (by the last segment of its URL path), or one whose bytes
    // are given (copied unless `copy` is off; then they must outlive the host).
    NPT_Result AddIcon(const PLT_DeviceIcon& icon, const char* fileroot, const char* urlroot = "/");
    NPT_Result AddIcon(const PLT_DeviceIcon& icon, const void* data, NPT_Size size, bool copy = true);
    virtual NPT_Result SetIconVariant(NPT_Int32 flag);
    NPT_Int32 GetIconVariant() const { return iconVariant_; }
    virtual NPT_Result SetupServices();
    virtual NPT_Result SetupIcons();
    // SetupServices, then SetupIcons; called once by Start.
    virtual NPT_Result SetupDevice();

    PLT_HttpServer& GetHttpServer() { return *server_; }

    // A control request for one of the hosted services, on the HTTP
    // connection thread, after its in-arguments were checked
    // (PLT_DeviceHostControl.cpp). A failure without an error set on the
    // action is answered 501. The default handles nothing.
    virtual NPT_Result OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context);

    // Searches from the engine's SSDP listener: answered within their MX
    // (at least 1 s, at most 5 s), each search target once, and only while
    // the source's answer budget lasts (PLT_SsdpSearchBudget).
    void OnSsdpPacket(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) override;

protected:
    // Description for a client that reached us on `context`'s local address.
    virtual NPT_Result ProcessGetDescription(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                             NPT_HttpResponse& response);

private:
    struct Target {
        NPT_String type;  // NT / ST
        NPT_String usn;
    };
    NPT_List<Target> AllTargets() const;
    NPT_List<Target> TargetsFor(const NPT_String& st) const;
    void Announce(bool alive);
    void Respond(const NPT_List<Target>& targets, const NPT_SocketAddress& to);
    NPT_String Location(const NPT_IpAddress& ip) const;
    void RegisterHandlers();
    // Control and event URLs of every service; eventing while running.
    void RegisterControlHandlers();
    void StartEventing();
    void StopEventing();
    std::shared_ptr<PLT_HttpEventSender> eventSender_;
    // A link that comes up or an address that changes is announced at once.
    std::unique_ptr<PLT_NetworkWatch> networkWatch_;

    NPT_String descriptionPath_;
    NPT_Int32 iconVariant_ = 0;
    bool byeByeFirst_ = false;
    bool setUp_ = false;
    std::atomic<bool> running_{false};
    std::unique_ptr<PLT_HttpServer> server_;
    PLT_TaskLoop loop_;
    std::mutex searchMutex_;
    unsigned pendingResponses_ = 0;  // bounded, so a flood of searches cannot pile up work
    PLT_SsdpSearchBudget searchBudget_;  // answers per source address
};

typedef NPT_Reference<PLT_DeviceHost> PLT_DeviceHostReference;
