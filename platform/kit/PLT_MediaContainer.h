#pragma once
// A DIDL-Lite "container" with its child count (-1: unknown, not written).
#include "platform/kit/PLT_MediaObject.h"

class PLT_MediaContainer : public PLT_MediaObject {
public:
    PLT_MediaContainer() { m_ObjectClass = "object.container.storageFolder"; }
    bool IsContainer() const override { return true; }

    int32_t m_ChildrenCount = -1;
    bool m_Searchable = false;
};
