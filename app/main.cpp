// Program entry: registers the settings, applies the launch's version check,
// starts the UPnP stack with the devices the settings ask for, then runs the
// application on the main run loop until SIGINT or SIGTERM, and stops the
// stack again.
#include <csignal>
#include <pthread.h>
#include <thread>

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LVDataCenter.h"
#include "shell/MediaTypeCode.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsRegistry.h"

namespace {

// Wires a started stack: the built-in server always (it serves what is
// cast from here), publishing everything with "WorkAsServer" on; the
// built-in renderer with "WorkAsRenderer" on. Until the home screen owns
// this, the program does it once at launch.
void ServiceInit(LVMediaManager& manager) {
    lv::UserDefaults& defaults = lv::UserDefaults::standard();
    lv::MediaTypeCode sharing = lv::MediaType::None;
    if (defaults.boolForKey(lv::SettingsKey::WorkAsServer)) {
        lv::LVMusicHelper::sharedInstance().updateMusicItems(true);
        sharing = lv::MediaType::All;
    }
    lv::LVDataCenter& centre = lv::LVDataCenter::sharedInstance();
    centre.setSharingMediaType(sharing);
    centre.setCurrentMediaType(sharing);
    if (manager.isOurMediaServer()) manager.CMD_cdroot();
    if (!manager.serverAdded()) manager.addServer();
    if (defaults.boolForKey(lv::SettingsKey::WorkAsRenderer)) {
        if (!manager.rendererAdded()) manager.addRenderer();
    } else if (manager.rendererAdded()) {
        manager.removeRenderer();
        manager.setRendererDelegate({});
    }
    manager.DiscoverOnce();
}

} // namespace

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

    LVMediaManager& manager = LVMediaManager::shareInstance();
    manager.start();
    if (manager.isStarted()) ServiceInit(manager);
    else lv::Log::error("Lumivo", "the UPnP stack did not start");

    lv::Log::info("Lumivo", "started");
    lv::RunLoop::main().run();
    LVMediaManager::removeInstance();
    lv::UserDefaults::standard().synchronize();
    lv::Log::info("Lumivo", "stopped");
    return 0;
}
