#pragma once
// Sends a publisher's NOTIFY messages over HTTP: one blocking libcurl
// exchange per message on the sender's own worker threads, callback URLs
// tried in order until one answers 2xx. Short timeouts, so a subscriber that
// has gone away costs little before the publisher drops it.
//
// Destroying the sender ends the messages in flight (bounded by the
// timeouts) and reports those not yet begun as undelivered, unsent.
#include <atomic>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/kit/PLT_EventPublisher.h"

class PLT_HttpEventSender final : public PLT_EventSender {
public:
    explicit PLT_HttpEventSender(unsigned threads = 4);
    ~PLT_HttpEventSender() override;

    void SendNotify(PLT_EventNotify notify, std::function<void(bool delivered)> done) override;

private:
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::unique_ptr<lv::DispatchQueue> queue_;
};
