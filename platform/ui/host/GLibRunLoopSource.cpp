/*
 * Lets GLib's main loop drive a RunLoop. Around each poll GLib asks due() whether tasks are posted
 * or the next deadline has passed, and dispatch() then runs what is pending. The constructor also
 * gives the loop a driver that wakes GLib's default context, and the destructor takes it back
 * before the source goes.
 */
#include "platform/ui/host/GLibRunLoopSource.h"

#include <chrono>

namespace lv {

struct GLibRunLoopSource::Source {
    // Must stay the first member: GLib allocates the whole struct and hands it back as a GSource
    // pointer.
    GSource base;
    GLibRunLoopSource* self;
};

namespace {
GSourceFuncs gFuncs = {};
} // namespace

GLibRunLoopSource::GLibRunLoopSource(RunLoop& loop, std::function<void()> onStop) : loop_(loop) {
    gFuncs.prepare = &GLibRunLoopSource::prepare;
    gFuncs.check = &GLibRunLoopSource::check;
    gFuncs.dispatch = &GLibRunLoopSource::dispatch;
    source_ = g_source_new(&gFuncs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->self = this;
    g_source_set_name(source_, "lumivo run loop");
    // Ahead of GTK's drawing and input, so work posted by an event runs
    // before the frame that shows it.
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, nullptr);
    // The default context lives as long as the process, so a late wake-up
    // from another thread is harmless.
    loop_.setDriver([] { g_main_context_wakeup(nullptr); }, std::move(onStop));
}

GLibRunLoopSource::~GLibRunLoopSource() {
    loop_.setDriver({}, {});
    g_source_destroy(source_);
    g_source_unref(source_);
}

bool GLibRunLoopSource::due(gint* timeout) const {
    if (timeout) *timeout = -1;
    if (loop_.hasPostedTasks()) {
        if (timeout) *timeout = 0;
        return true;
    }
    auto deadline = loop_.nextDeadline();
    if (!deadline) return false;
    auto left = *deadline - loop_.now();
    // For a deadline ahead on a manual clock the timeout stays -1, since real waiting does not
    // bring it nearer.
    if (left <= Duration::zero() || loop_.clock().isManual()) {
        if (left <= Duration::zero() && timeout) *timeout = 0;
        return left <= Duration::zero();
    }
    if (timeout) {
        // Rounded up, or the poll would end early and spin: 0.4 ms left gives 1, not 0. The cap
        // keeps the value within a gint.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        *timeout = ms > 1000000 ? 1000000 : gint(ms);
    }
    return false;
}

gboolean GLibRunLoopSource::prepare(GSource* source, gint* timeout) {
    return reinterpret_cast<Source*>(source)->self->due(timeout);
}

gboolean GLibRunLoopSource::check(GSource* source) { return reinterpret_cast<Source*>(source)->self->due(nullptr); }

gboolean GLibRunLoopSource::dispatch(GSource* source, GSourceFunc, gpointer) {
    GLibRunLoopSource* self = reinterpret_cast<Source*>(source)->self;
    self->dispatched_ += self->loop_.dispatchPending();
    return G_SOURCE_CONTINUE;
}

} // namespace lv
