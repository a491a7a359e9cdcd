#include "platform/kit/PLT_TaskLoop.h"

#include <pthread.h>

#include <cstring>

PLT_TaskLoop::PLT_TaskLoop(const char* name) : name_(name), loop_(std::make_unique<lv::RunLoop>()) {}

PLT_TaskLoop::~PLT_TaskLoop() { Stop(); }

void PLT_TaskLoop::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        char n[16] = {};
        std::strncpy(n, name_, sizeof n - 1);
        pthread_setname_np(pthread_self(), n);
        loop_->run();
    });
}

void PLT_TaskLoop::Stop() {
    if (!thread_.joinable() || IsCurrentThread()) return;
    // Posted, so the stop reaches the loop even if it has not begun to run yet.
    lv::RunLoop* loop = loop_.get();
    loop_->post([loop] { loop->stop(); });
    thread_.join();
    thread_ = std::thread();
    // What is still queued belongs to the old generation and will not run.
    ++generation_;
    loop_->cancelTarget(this);
}

void PLT_TaskLoop::Post(std::function<void()> task) {
    unsigned gen = generation_.load();
    loop_->post([this, gen, task = std::move(task)] {
        if (gen == generation_.load()) task();
    });
}

lv::TimerId PLT_TaskLoop::Schedule(NPT_TimeStamp delay, std::function<void()> task, NPT_TimeStamp repeat) {
    unsigned gen = generation_.load();
    return loop_->schedule(
        std::chrono::nanoseconds(delay.ToNanos()),
        [this, gen, task = std::move(task)] {
            if (gen == generation_.load()) task();
        },
        this, std::chrono::nanoseconds(repeat.ToNanos()));
}
