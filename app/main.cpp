// Program entry: registers the settings, applies the launch's version check,
// then shows the main window (a GTK 4 window when
// there is a display, headless with --headless or without one) with the
// home screen in its first tab, which starts the UPnP stack when the local
// network is reachable and wires its devices. The
// program runs until the window closes, SIGINT or SIGTERM, and stops the
// stack again.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserViewController.h"
#include "files/screens/LVFilesViewController.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/HeapArenas.h"
#include "library/screens/LVMusicPlayerController.h"
#include "library/screens/LVPaintViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/media/MprisPlayer.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/SessionBus.h"
#include "platform/ui/host/UIHost.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/SettingsRegistry.h"
#include "shell/UIStoryboardLumivo.h"
#include "library/screens/LVRecordViewController.h"
#include "library/screens/LVPhotoViewController.h"
#include "library/screens/LVPhotosViewController.h"
#include "shell/screens/WebViewController.h"
#include "web/screens/LVWebMediaViewController.h"
#include "library/screens/LVPhotosTabBarController.h"

namespace {

// SIGINT and SIGTERM write their number here; a thread reads it and stops the main loop.
int gStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t written = write(gStopPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

// The key window's tree: the tab bar controller, tab 0 a navigation
// controller with the home screen at its root, tab 1 the Files tab.
void ShowMainWindow() {
    lv::WebViewController::registerScene();
    lv::LVWebMediaViewController::registerScene();
    LVBrowserViewController::registerScene();
    LVMusicPlayerController::registerScene();
    LVPaintViewController::registerScene();
    lv::LVRecordViewController::registerScene();
    LVPhotoViewController::registerScene();
    LVPhotosViewController::registerScene();
    auto home = std::make_shared<LVMainViewController>();
    auto nav = lv::LVNavigationController::sceneWithRoot(home);
    auto tabs = std::make_shared<lv::LVTabBarController>();
    LVFilesViewController::registerScenes();
    LVPhotosTabBarController::registerScenes();
    auto files = lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles");
    tabs->setViewControllers({nav, files});
    lv::UIWindow* window = lv::UIApplication::sharedApplication().keyWindow();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<lv::UIHostOptions> options = lv::UIHostOptions::parse(args, &error);
    if (options && !args.empty()) error = "unknown argument \"" + args.front() + "\"";
    if (!options || !args.empty()) {
        std::fprintf(stderr, "lumivo: %s\nusage: lumivo [--device phone|small|pad] [--headless]\n", error.c_str());
        return 2;
    }

    lv::limitHeapArenas();
    // Before any thread: without a session bus GTK's accessibility is set off.
    lv::SessionBus::checkAtLaunch();
    // That line also says that the desktop's media controls are off.
    lv::MprisPlayer::shared().setBusAbsenceReported(!lv::SessionBus::available());
    // The desktop's media controls may bring the window to the front.
    lv::MprisPlayer::shared().setRaiseHandler([] {
        if (lv::GtkWindowHost* host = lv::GtkWindowHost::current(); host && host->gtkWindow())
            gtk_window_present(host->gtkWindow());
    });

    // Signals are taken by one waiting thread, which stops the main loop from
    // outside signal context (stopping takes a lock). Every thread started
    // from here on inherits a mask that blocks them, but the libraries may
    // have started threads of their own before main (WebKit's do) that block
    // nothing: a signal may land there, so it is caught by a handler that
    // only writes to a pipe, whichever thread runs it, rather than waited
    // for with sigwait (which such a thread would starve, or lose the signal
    // when the shell started us in the background with SIGINT ignored).
    if (pipe2(gStopPipe, O_CLOEXEC) != 0) {
        std::perror("lumivo: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        unsigned char sig = 0;
        while (read(gStopPipe[0], &sig, 1) < 0 && errno == EINTR) {
        }
        // Posted rather than called: run() forgets a stop() that comes before
        // it starts, and a signal may arrive that early.
        lv::RunLoop::main().post([] { lv::RunLoop::main().stop(); });
    }).detach();

    lv::SettingsRegistry::registerDefaults();
    lv::SettingsRegistry::applyAppVersionRule();

    int status = lv::UIHost::run(*options, [] {
        ShowMainWindow();
        lv::Log::info("Lumivo", "started");
    });
    // The screens go first: a player still shown stops and tells the
    // renderer so while the stack is up.
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::RunLoop::main().dispatchPending();
    lv::LocalNetworkMonitor::localWiFi().stopNotifier();
    LVMediaManager::removeInstance();
    lv::UserDefaults::standard().synchronize();
    lv::Log::info("Lumivo", "stopped");
    return status;
}
