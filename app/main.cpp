// Program entry: registers the settings, applies the launch's version check,
// then runs the application on the main run loop until SIGINT or SIGTERM.
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsRegistry.h"

int main() {
    // Signals are taken by one waiting thread, which stops the main loop from
    // outside signal context (stopping takes a lock). Block them before any
    // other thread starts so that every thread inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        // Posted rather than called: run() forgets a stop() that comes before
        // it starts, and a signal may arrive that early.
        lv::RunLoop::main().post([] { lv::RunLoop::main().stop(); });
    }).detach();

    lv::SettingsRegistry::registerDefaults();
    lv::SettingsRegistry::applyAppVersionRule();

    lv::Log::info("Lumivo", "started");
    lv::RunLoop::main().run();
    lv::UserDefaults::standard().synchronize();
    lv::Log::info("Lumivo", "stopped");
    return 0;
}
