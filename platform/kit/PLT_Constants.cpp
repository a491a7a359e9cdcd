/*
 * Sets both leases to 1800 seconds and both TTLs to 2; concurrent first calls wait for one
 * construction.
 */
#include "platform/kit/PLT_Constants.h"

PLT_Constants::PLT_Constants()
    : userAgent_("UPnP/1.0 DLNADOC/1.50 Lumivo/1.0.5.13"),
      deviceLease_(NPT_TimeStamp::FromSeconds(1800)),
      subscribeLease_(NPT_TimeStamp::FromSeconds(1800)),
      searchTtl_(2),
      announceTtl_(2) {}

PLT_Constants& PLT_Constants::GetInstance() {
    static PLT_Constants instance;
    return instance;
}
