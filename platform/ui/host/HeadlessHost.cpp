#include "platform/ui/host/HeadlessHost.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/GLibRunLoopSource.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/HeadlessConsole.h"

namespace lv {

HeadlessHost::HeadlessHost(const UIHostOptions& options) : options_(options) {
    folder_ = options.screensFolder.empty() ? Sandbox::temporaryPath() + "/screens" : options.screensFolder;
    Sandbox::ensureDirectory(folder_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    console_ = std::make_unique<HeadlessConsole>(
        [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        },
        [this] { quit(); });
}

HeadlessHost::~HeadlessHost() {
    UIWindow::setDisplayObserver({});
    if (inputWatch_) g_source_remove(inputWatch_);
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
    lastPng_ = std::move(bytes);
    return true;
}

void HeadlessHost::scheduleScreen() {
    if (screenTimer_) return;
    // A second after the last picture, and never sooner than three times
    // what drawing it took (a large screen drawn slowly while something
    // animates keeps most of the main thread free).
    Duration wait = Duration::zero();
    if (drawn_) {
        Duration gap = std::max<Duration>(seconds(1), 3 * drawTook_);
        wait = std::max(Duration::zero(), drawnAt_ + gap - RunLoop::main().now());
    }
    screenTimer_ = RunLoop::main().schedule(wait, [this] {
        screenTimer_ = 0;
        drawScreen();
    }, this);
}

void HeadlessHost::drawScreen() {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    if (!w) return;
    w->prepareToDraw();
    w->takeNeedsDisplay();
    auto start = std::chrono::steady_clock::now();
    writeScreenIfChanged();
    drawTook_ = std::chrono::steady_clock::now() - start;
    drawn_ = true;
    drawnAt_ = RunLoop::main().now();
    // An animation changes the picture without marking it.
    if (w->hasRunningAnimations() || w->needsDisplayInWindow()) scheduleScreen();
}

gboolean HeadlessHost::onInput(gint fd, GIOCondition condition, gpointer data) {
    auto* self = static_cast<HeadlessHost*>(data);
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        self->console_->feed(buf, std::size_t(n));
        return G_SOURCE_CONTINUE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    (void)condition;
    // End of input: the program goes on without a console.
    self->inputWatch_ = 0;
    return G_SOURCE_REMOVE;
}

void HeadlessHost::quit() {
    if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

int HeadlessHost::run() {
    std::printf("headless: screens in %s\n", folder_.c_str());
    std::fflush(stdout);
    GLibRunLoopSource source(RunLoop::main(), [loop = loop_] { GtkWindowHost::quitSoon(loop); });
    int fd = options_.consoleFd;
    if (fd >= 0) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        inputWatch_ = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &HeadlessHost::onInput, this);
    }
    UIWindow::setDisplayObserver([this](UIWindow& w) {
        if (w.isKeyWindow()) scheduleScreen();
    });
    drawScreen();
    g_main_loop_run(loop_);
    UIWindow::setDisplayObserver({});
    RunLoop::main().cancel(screenTimer_);
    screenTimer_ = 0;
    if (inputWatch_) {
        g_source_remove(inputWatch_);
        inputWatch_ = 0;
    }
    return 0;
}

} // namespace lv
