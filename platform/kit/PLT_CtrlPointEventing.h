#pragma once
// The control point's side of GENA: subscriptions to services' event URLs,
// their renewal before the lease ends, and the event server that answers
// NOTIFY and hands each property set to the subscription's handler.
//
// Every subscription gets its own callback path ("<prefix>/<handle>") on the
// control point's HTTP server, so a NOTIFY that overtakes the SUBSCRIBE
// answer (allowed by GENA) still reaches the right subscription.
//
// Threads: public methods from any thread. SUBSCRIBE, renewals and
// UNSUBSCRIBE run on this object's worker thread; renewal timers on `loop`
// (its clock decides when a lease is renewed); event handlers run on the HTTP
// server's connection threads and must not block. Unsubscribe and the
// destructor wait for handler calls in flight (except one made by the calling
// thread itself), so no handler runs after they return.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/PLT_Soap.h"  // PLT_Arguments

class PLT_HttpServer;

class PLT_CtrlPointEventing {
public:
    using Handle = std::uint32_t;
    // The variables of one NOTIFY, in document order.
    using EventHandler = std::function<void(const PLT_Arguments& variables)>;
    // The outcome of the first SUBSCRIBE (and of a later one that replaced a
    // refused renewal): NPT_SUCCESS, or the failure; after a failure the
    // subscription is gone.
    using StatusHandler = std::function<void(NPT_Result result)>;

    struct Info {
        NPT_String sid;                 // empty until the device answered
        std::uint64_t leaseSeconds = 0; // granted
        NPT_String callbackUrl;
        std::uint32_t lastSeq = 0;
        unsigned events = 0;
    };

    // Registers the NOTIFY handler for `pathPrefix` on `server`; the server
    // must outlive this object. The lease asked for is the kit's subscription
    // lease unless `leaseSeconds` is given.
    PLT_CtrlPointEventing(lv::RunLoop& loop, PLT_HttpServer& server, const char* pathPrefix = "/evt",
                          std::optional<std::uint64_t> leaseSeconds = std::nullopt);
    ~PLT_CtrlPointEventing();
    PLT_CtrlPointEventing(const PLT_CtrlPointEventing&) = delete;
    PLT_CtrlPointEventing& operator=(const PLT_CtrlPointEventing&) = delete;

    // Starts a subscription to an absolute http event URL; 0 when the URL is
    // not usable. The SUBSCRIBE itself is sent from the worker.
    Handle Subscribe(const NPT_String& eventSubUrl, EventHandler onEvent, StatusHandler onStatus = {});
    // Forgets the subscription at once and sends UNSUBSCRIBE when it has a SID.
    void Unsubscribe(Handle handle);
    // Forgets it without telling the device (which has gone away).
    void Forget(Handle handle);
    std::optional<Info> GetInfo(Handle handle) const;

    // The renewal time of a granted lease: half of it, so one failed renewal
    // still leaves time for another try.
    static lv::Duration RenewalDelay(std::uint64_t leaseSeconds);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
