/*
 * A leaf object that starts with the generic class; m_ObjectClass stays writable for a narrower
 * one.
 */
#pragma once
// A DIDL-Lite "item".
#include "platform/kit/PLT_MediaObject.h"

class PLT_MediaItem : public PLT_MediaObject {
public:
    PLT_MediaItem() { m_ObjectClass = "object.item"; }
    bool IsContainer() const override { return false; }
};
