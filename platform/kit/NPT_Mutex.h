/*
 * Wraps std::mutex so that locking and unlocking report an NPT_Result, and adds a guard that locks
 * on construction and unlocks when its scope ends, whichever way that scope is left.
 */
#pragma once
// A plain (not recursive) mutex and a scope lock for it.
#include <mutex>

#include "platform/kit/NPT_Results.h"

class NPT_Mutex {
public:
    NPT_Mutex() = default;
    NPT_Mutex(const NPT_Mutex&) = delete;
    NPT_Mutex& operator=(const NPT_Mutex&) = delete;
    NPT_Result Lock() { mutex_.lock(); return NPT_SUCCESS; }
    NPT_Result Unlock() { mutex_.unlock(); return NPT_SUCCESS; }
    bool TryLock() { return mutex_.try_lock(); }
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

class NPT_AutoLock {
public:
    explicit NPT_AutoLock(NPT_Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~NPT_AutoLock() { mutex_.Unlock(); }
    NPT_AutoLock(const NPT_AutoLock&) = delete;
    NPT_AutoLock& operator=(const NPT_AutoLock&) = delete;

private:
    // Held by reference, so the mutex must outlive the lock.
    NPT_Mutex& mutex_;
};
