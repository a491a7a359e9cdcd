/*
 * Keeps a picture file of the key window up to date and lets the console drive the application,
 * all on one GLib main loop. A display mark on the key window leads to scheduleScreen(), whose
 * single timer calls drawScreen(), which writes the file if the picture changed and schedules
 * again while there is more to show. run() connects the input and the observer and takes both down
 * when the loop ends.
 */
#include "platform/ui/host/HeadlessHost.h"

#include <chrono>
#include <cstdio>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/ConsoleInput.h"
#include "platform/ui/host/GLibRunLoopSource.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/HeadlessConsole.h"

namespace lv {

HeadlessHost::HeadlessHost(const UIHostOptions& options) : options_(options) {
    folder_ = options.screensFolder.empty() ? Sandbox::temporaryPath() + "/screens" : options.screensFolder;
    Sandbox::ensureDirectory(folder_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    console_ = std::make_unique<HeadlessConsole>(&HeadlessConsole::printLine, [this] { quit(); });
}

HeadlessHost::~HeadlessHost() {
    // The order matters: the observer captures this, the input was given a reference to the
    // console, and the console's quit callback uses loop_, which is therefore released last.
    UIWindow::setDisplayObserver({});
    input_.reset();
    if (screenTimer_) RunLoop::main().cancel(screenTimer_);
    console_.reset();
    g_main_loop_unref(loop_);
}

bool HeadlessHost::writeScreenIfChanged() {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    if (!w) return false;
    auto png = UIImagePNGRepresentation(UIViewRenderer::imageOfView(*w));
    if (!png) return false;
    std::string bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (bytes == lastPng_) return false;
    if (!AtomicFile::write(screenPath(), bytes)) {
        Log::warning("HeadlessHost", "cannot write %s", screenPath().c_str());
        return false;
    }
    // Remembered only after a successful write, so a failed one is tried again at the next drawing
    // even if the picture is the same.
    lastPng_ = std::move(bytes);
    return true;
}

void HeadlessHost::scheduleScreen() {
    // One timer serves all changes made while it is pending.
    if (screenTimer_) return;
    // A second after the last picture, and never sooner than three times
    // what drawing it took (a large screen drawn slowly while something
    // animates keeps most of the main thread free).
    Duration wait = Duration::zero();
    if (drawn_) {
        // If drawing took 0.5 s and ended 0.2 s ago, the gap is 1.5 s and the wait 1.3 s. Once the
        // gap has passed the difference is negative and the wait becomes zero.
        Duration gap = std::max<Duration>(seconds(1), 3 * drawTook_);
        wait = std::max(Duration::zero(), drawnAt_ + gap - RunLoop::main().now());
    }
    screenTimer_ = RunLoop::main().schedule(wait, [this] {
        // Cleared first, or the guard in scheduleScreen() would turn away the next picture that
        // drawScreen() asks for.
        screenTimer_ = 0;
        drawScreen();
    }, this);
}

void HeadlessHost::drawScreen() {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    if (!w) return;
    w->prepareToDraw();
    // The mark is taken before drawing, so a change made during it marks the window anew and is
    // seen by the check at the end.
    w->takeNeedsDisplay();
    auto start = std::chrono::steady_clock::now();
    writeScreenIfChanged();
    drawTook_ = std::chrono::steady_clock::now() - start;
    drawn_ = true;
    drawnAt_ = RunLoop::main().now();
    // An animation changes the picture without marking it.
    if (w->hasRunningAnimations() || w->needsDisplayInWindow()) scheduleScreen();
}

void HeadlessHost::quit() {
    if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

int HeadlessHost::run() {
    std::printf("headless: screens in %s\n", folder_.c_str());
    std::fflush(stdout);
    // The callback holds a copy of the loop pointer, not this.
    GLibRunLoopSource source(RunLoop::main(), [loop = loop_] { GtkWindowHost::quitSoon(loop); });
    input_ = std::make_unique<ConsoleInput>(options_.consoleFd, *console_);
    UIWindow::setDisplayObserver([this](UIWindow& w) {
        if (w.isKeyWindow()) scheduleScreen();
    });
    // The first picture is drawn without waiting for a change.
    drawScreen();
    g_main_loop_run(loop_);
    UIWindow::setDisplayObserver({});
    RunLoop::main().cancel(screenTimer_);
    screenTimer_ = 0;
    input_.reset();
    return 0;
}

} // namespace lv
