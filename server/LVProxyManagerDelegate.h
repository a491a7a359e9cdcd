#pragma once
// What the progressive relay tells the browser. Every call arrives on the
// main loop; a method left as it is means the delegate does not answer it.
#include <cstdint>

#include "platform/net/Error.h"

namespace lv {

class LVProxyTask;

class LVProxyManagerDelegate {
public:
    virtual ~LVProxyManagerDelegate() = default;
    virtual void ProxyTaskDidReceiveResponse(LVProxyTask&) {}
    virtual void ProxyTaskDownloaded(std::int64_t /*downloadedOffset*/, std::int64_t /*withTotal*/) {}
    virtual void ProxyTaskBpsUpdated(std::uint64_t) {}
    virtual void ProxyTaskDidComplete(LVProxyTask&) {}
    virtual void ProxyTaskDidFailWithError(LVProxyTask&, const Error&) {}
};

} // namespace lv
