#pragma once
// Sends a publisher's NOTIFY messages over HTTP: one blocking libcurl
// exchange per message on the sender's own worker threads, callback URLs
// tried in order until one answers 2xx. Short timeouts (2 s to connect, 4 s
// in all), so a subscriber that has gone away or never answers costs little
// before the publisher drops it.
//
// Lanes: the publisher keeps one NOTIFY in flight per subscriber; here at
// most kPerHost messages to one callback host run at once (more wait in that
// host's own queue), and the pool is large enough for every other host's
// lanes, so subscribers that accept connections and never answer delay only
// their own events.
//
// Destroying the sender ends the messages in flight (bounded by the
// timeouts) and reports those not yet begun as undelivered, unsent.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/kit/PLT_EventPublisher.h"

class PLT_HttpEventSender final : public PLT_EventSender {
public:
    static constexpr unsigned kPerHost = 4;

    explicit PLT_HttpEventSender(unsigned threads = 64);
    ~PLT_HttpEventSender() override;

    void SendNotify(PLT_EventNotify notify, std::function<void(bool delivered)> done) override;

private:
    struct Job {
        PLT_EventNotify notify;
        std::function<void(bool)> done;
    };
    struct Lane {
        unsigned inFlight = 0;
        std::deque<Job> waiting;
    };
    struct Lanes {
        std::mutex mutex;
        std::map<std::string, Lane> byHost;
    };
    void Run(std::string host, Job job);

    std::shared_ptr<std::atomic<bool>> stopping_;
    std::shared_ptr<Lanes> lanes_;
    std::unique_ptr<lv::DispatchQueue> queue_;
};
