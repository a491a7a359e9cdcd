#pragma once
// A value together with the mutex that guards it. Hold the lock
// (NPT_AutoLock lock(value)) around every use of the value.
#include "platform/kit/NPT_Mutex.h"

template <typename T>
class NPT_Lock : public T, public NPT_Mutex {
public:
    NPT_Lock() = default;
    NPT_Lock(const NPT_Lock&) = delete;
    NPT_Lock& operator=(const NPT_Lock&) = delete;
};
