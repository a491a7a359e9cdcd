#pragma once
// The kit's process-wide defaults: the identity every request and response
// of the stack carries, the leases, and the multicast TTLs. Built once, on
// first use; the values hold for the whole process.
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Time.h"

class PLT_Constants {
public:
    static PLT_Constants& GetInstance();

    // User-Agent of every request, Server header of every response and SSDP message.
    const NPT_String& GetDefaultUserAgent() const { return userAgent_; }
    // Announced lifetime of hosted devices.
    NPT_TimeStamp GetDefaultDeviceLease() const { return deviceLease_; }
    // Lifetime the control point asks for its event subscriptions.
    NPT_TimeStamp GetDefaultSubscribeLease() const { return subscribeLease_; }
    NPT_UInt32 GetSearchMulticastTimeToLive() const { return searchTtl_; }
    NPT_UInt32 GetAnnounceMulticastTimeToLive() const { return announceTtl_; }

private:
    PLT_Constants();
    NPT_String userAgent_;
    NPT_TimeStamp deviceLease_;
    NPT_TimeStamp subscribeLease_;
    NPT_UInt32 searchTtl_;
    NPT_UInt32 announceTtl_;
};
