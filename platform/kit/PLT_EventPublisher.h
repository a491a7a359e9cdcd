#pragma once
// The device side of GENA for one hosted service: its evented state
// variables, the table of subscribers, and the NOTIFY messages that carry
// changes to them.
//
// - Subscriptions: SUBSCRIBE (new or renewal) and UNSUBSCRIBE decided from
//   their header values; SIDs "uuid:..."; leases capped at maxLeaseSeconds
//   (also for "infinite"); a subscriber whose CALLBACK host is not its own
//   address is refused with 412, so events never go to a third party.
// - Events: the initial event (SEQ 0, every evented variable) goes out first,
//   shortly after the SUBSCRIBE was answered; later changes follow in order,
//   one NOTIFY in flight per subscriber; SEQ wraps from 4294967295 to 1.
// - Moderation: each evented variable has a minimum interval between two
//   events carrying it; changes inside the window are merged into one.
// - LastChange: variables registered with AddLastChangeVariable are not
//   evented themselves; their changes collect in the evented "LastChange"
//   variable (the Event XML of their metadata namespace), sent at most every
//   interval given to EnableLastChange.
// - Subscriptions per subscriber address are capped (maxSubscribersPerAddress):
//   a new one from an address at its cap replaces that address's oldest, so
//   one host, or a controller that re-subscribes without UNSUBSCRIBE, cannot
//   fill the table and shut others out (maxSubscribers still bounds it all).
//   With the table full, a new subscription from an address that holds
//   fewer than another replaces the oldest one of the address that holds
//   the most, so a few addresses together cannot shut another out either.
// - A subscriber is dropped when its lease ends, after maxFailures NOTIFYs in
//   a row that no callback accepted, or when its queue overflows.
//
// Time runs on `loop`'s clock (a ManualClock in tests); timers and the
// initial event run on that loop. Threads: every public method may be called
// from any thread; the sender's completion may come on any thread. The
// sender must outlive the publisher; completions after destruction are
// ignored.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/RunLoop.h"

// One NOTIFY to send: callback URLs are tried in order until one accepts it.
struct PLT_EventNotify {
    std::vector<std::string> callbackUrls;
    std::string sid;
    std::uint32_t seq = 0;
    std::string body;  // an e:propertyset
};

class PLT_EventSender {
public:
    virtual ~PLT_EventSender() = default;
    // Sends without blocking the caller and calls `done` exactly once, on any
    // thread (possibly before returning), true when a callback answered 2xx.
    virtual void SendNotify(PLT_EventNotify notify, std::function<void(bool delivered)> done) = 0;
};

// The header values of a SUBSCRIBE or UNSUBSCRIBE; absent headers are nullopt.
struct PLT_SubscribeRequest {
    std::optional<std::string> nt;
    std::optional<std::string> callback;
    std::optional<std::string> sid;
    std::optional<std::string> timeout;
    std::string remoteAddress;  // the subscriber's address as the server saw it
};

struct PLT_SubscribeAnswer {
    int status = 200;              // HTTP status to answer with
    std::string sid;               // for 200
    std::uint64_t timeoutSeconds = 0;
};

struct PLT_SubscriberInfo {
    std::string sid;
    std::vector<std::string> callbackUrls;
    lv::TimePoint expiresAt;
    std::uint32_t nextSeq = 0;
    unsigned failures = 0;
};

class PLT_EventPublisher {
public:
    struct Options {
        std::uint64_t maxLeaseSeconds = 1800;
        unsigned maxFailures = 3;
        std::size_t maxSubscribers = 32;
        std::size_t maxSubscribersPerAddress = 4;
        std::size_t maxQueuedEvents = 32;  // per subscriber
        // Lets the SUBSCRIBE answer reach the subscriber before its first NOTIFY.
        lv::Duration initialEventDelay = std::chrono::milliseconds(100);
    };

    PLT_EventPublisher(lv::RunLoop& loop, PLT_EventSender& sender);
    PLT_EventPublisher(lv::RunLoop& loop, PLT_EventSender& sender, Options options);
    ~PLT_EventPublisher();
    PLT_EventPublisher(const PLT_EventPublisher&) = delete;
    PLT_EventPublisher& operator=(const PLT_EventPublisher&) = delete;

    // Declaring variables (before subscribers arrive). Names are compared with case.
    void AddEventedVariable(std::string name, std::string value, lv::Duration minInterval = {});
    void EnableLastChange(std::string metadataNamespace,
                          lv::Duration minInterval = std::chrono::milliseconds(200));
    void AddLastChangeVariable(std::string name, std::string value, std::string channel = {});

    // A new value: evented and collected variables schedule an event when the
    // value differs from the current one. False for an unknown variable.
    bool SetValue(std::string_view name, std::string value, std::string_view channel = {});
    std::optional<std::string> GetValue(std::string_view name, std::string_view channel = {}) const;

    PLT_SubscribeAnswer Subscribe(const PLT_SubscribeRequest& request);
    // 200, 400 (NT or CALLBACK given) or 412 (no or unknown SID).
    int Unsubscribe(const PLT_SubscribeRequest& request);

    std::vector<PLT_SubscriberInfo> Subscribers() const;

    // The SEQ that follows `seq`: 0 is used once, by the initial event.
    static std::uint32_t NextSequence(std::uint32_t seq) { return seq == UINT32_MAX ? 1 : seq + 1; }

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
