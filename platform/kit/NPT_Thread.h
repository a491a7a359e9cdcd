#pragma once
// A joinable thread running a function, and an event flag to wait on.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/kit/NPT_Mutex.h"
#include "platform/kit/NPT_Types.h"

class NPT_Thread {
public:
    NPT_Thread() = default;
    ~NPT_Thread() { Wait(); }
    NPT_Thread(const NPT_Thread&) = delete;
    NPT_Thread& operator=(const NPT_Thread&) = delete;

    // Starts `body` on a new thread; fails when one is already running.
    NPT_Result Start(std::function<void()> body) {
        if (thread_.joinable()) return NPT_ERROR_INVALID_STATE;
        thread_ = std::thread(std::move(body));
        return NPT_SUCCESS;
    }
    // Joins the thread (nothing when none runs or when called from it).
    NPT_Result Wait() {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        return NPT_SUCCESS;
    }
    bool IsRunning() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// A flag that threads wait on until another sets it.
class NPT_SharedVariable {
public:
    void SetValue(int value) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            value_ = value;
        }
        changed_.notify_all();
    }
    int GetValue() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // Waits until the value equals `value`; NPT_ERROR_TIMEOUT after `timeout` ms.
    NPT_Result WaitUntilEquals(int value, NPT_Timeout timeout = NPT_TIMEOUT_INFINITE) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto pred = [&] { return value_ == value; };
        if (timeout == NPT_TIMEOUT_INFINITE) {
            changed_.wait(lock, pred);
            return NPT_SUCCESS;
        }
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout), pred) ? NPT_SUCCESS : NPT_ERROR_TIMEOUT;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int value_ = 0;
};
