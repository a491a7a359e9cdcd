// Program entry: runs the application object and its delegate on the main
// loop, in a GTK 4 window when there is a display, headless with --headless
// or without one. The delegate launches and builds the window with the
// home screen in its first tab, which starts the UPnP stack when the local
// network is reachable. The program runs until the window closes, SIGINT or
// SIGTERM, and stops the stack again.
//
// One program runs per sandbox: a second start hands its quick action
// (--shortcut), documents and links to the running one and ends.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "app/LVAppDelegate.h"
#include "app/LVLaunchRequests.h"
#include "app/LVUIApplication.h"
#include "cast/LVMediaManager.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "platform/media/MprisPlayer.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/host/AppInstance.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/SessionBus.h"
#include "platform/ui/host/UIHost.h"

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

void PresentWindow() {
    if (lv::GtkWindowHost* host = lv::GtkWindowHost::current(); host && host->gtkWindow())
        gtk_window_present(host->gtkWindow());
}

std::string WorkingFolder() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec ? std::string() : cwd;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<lv::UIHostOptions> options = lv::UIHostOptions::parse(args, &error);
    std::optional<LVLaunchRequests> requests;
    if (options) requests = LVLaunchRequests::Parse(args, WorkingFolder(), &error);
    if (options && requests && !args.empty()) error = "unknown argument \"" + args.front() + "\"";
    if (!options || !requests || !args.empty()) {
        std::fprintf(stderr,
                     "lumivo: %s\nusage: lumivo [--device phone|small|pad] [--headless] [--shortcut ONE|TWO|THREE|FOUR] "
                     "[FILE|URL...]\n",
                     error.c_str());
        return 2;
    }

    lv::limitHeapArenas();
    // Before any thread: without a session bus GTK's accessibility is set off.
    lv::SessionBus::checkAtLaunch();
    // That line also says that the desktop's media controls are off.
    lv::MprisPlayer::shared().setBusAbsenceReported(!lv::SessionBus::available());
    lv::UNUserNotificationCenter::currentNotificationCenter().busAbsenceReported = !lv::SessionBus::available();
    // The desktop's media controls may bring the window to the front.
    lv::MprisPlayer::shared().setRaiseHandler(PresentWindow);

    // A program already running on this sandbox takes over what we were asked.
    bool withWindow = !options->headless && lv::GtkWindowHost::displayAvailable();
    if (lv::AppInstance::start(withWindow) == lv::AppInstance::Role::Remote) {
        std::vector<std::string> all(argv, argv + argc);
        int forwarded = lv::AppInstance::forward(all);
        lv::AppInstance::stop();
        return forwarded;
    }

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

    LVAppDelegate delegate;
    int status = lv::UIHost::run(*options, [&delegate, &requests] {
        LVAppDelegate::RegisterScenes();
        lv::UIApplicationMain(std::make_unique<LVUIApplication>(), delegate, false);
        if (lv::UIWindow* window = lv::UIApplication::sharedApplication().keyWindow()) window->layoutIfNeeded();
        // What a later start asks for comes here, on the main loop.
        lv::AppInstance::setHandler([&delegate](const std::vector<std::string>& arguments, const std::string& cwd) {
            std::vector<std::string> rest = arguments;
            std::string why;
            lv::UIHostOptions::parse(rest, &why);
            std::optional<LVLaunchRequests> asked = LVLaunchRequests::Parse(rest, cwd, &why);
            if (!asked) {
                lv::Log::warning("Lumivo", "a second start asked for something unknown: %s", why.c_str());
                return 2;
            }
            PresentWindow();
            asked->deliver(delegate);
            return 0;
        });
        lv::Log::info("Lumivo", "started");
        requests->deliver(delegate);
    });
    lv::AppInstance::setHandler({});
    // The screens go first: a player still shown stops and tells the
    // renderer so while the stack is up.
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::RunLoop::main().dispatchPending();
    lv::LocalNetworkMonitor::localWiFi().stopNotifier();
    LVMediaManager::removeInstance();
    lv::UserDefaults::standard().synchronize();
    lv::AppInstance::stop();
    lv::Log::info("Lumivo", "stopped");
    return status;
}
