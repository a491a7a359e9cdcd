// Program entry: runs the application on the main run loop until SIGINT or SIGTERM.
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

int main() {
    // Signals are taken by one waiting thread, which stops the main loop from
    // outside signal context (stopping takes a lock).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        lv::RunLoop::main().stop();
    }).detach();

    lv::Log::info("Lumivo", "started");
    lv::RunLoop::main().run();
    lv::Log::info("Lumivo", "stopped");
    return 0;
}
