#pragma once
#include "platform/kit/PLT_MediaServer.h"
#include "platform/kit/PLT_UPnPObject.h"

// The wrapper object through which the application holds a media server
// device (PLT_DeviceHostObject keeps the device reference). The `delegate`
// is not owned and not used by the device itself.
class PLT_MediaServerObject : public PLT_DeviceHostObject {
public:
    PLT_MediaServerObject() = default;
    ~PLT_MediaServerObject() override = default;

    PLT_MediaServerDelegate* delegate() const { return delegate_; }
    void setDelegate(PLT_MediaServerDelegate* delegate) { delegate_ = delegate; }

private:
    PLT_MediaServerDelegate* delegate_ = nullptr;
};
