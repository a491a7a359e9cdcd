#pragma once
// Runs a RunLoop inside GLib's main context: a GSource whose timeout is the
// loop's next deadline and whose dispatch is dispatchPending(). Posts and
// timers from other threads wake the context; RunLoop::stop() calls the
// given stop function (the host quits its GLib loop there).
//
// Made, used and destroyed on the loop's thread; the wake-up it installs
// may be called from any thread.
#include <glib.h>

#include <cstdint>
#include <functional>

#include "platform/foundation/RunLoop.h"

namespace lv {

class GLibRunLoopSource {
public:
    explicit GLibRunLoopSource(RunLoop& loop, std::function<void()> onStop = {});
    ~GLibRunLoopSource();
    GLibRunLoopSource(const GLibRunLoopSource&) = delete;
    GLibRunLoopSource& operator=(const GLibRunLoopSource&) = delete;

    // How many tasks and timers have run through this source: the host
    // redraws when it moved.
    std::uint64_t dispatched() const { return dispatched_; }

private:
    struct Source;
    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    bool due(gint* timeout) const;

    RunLoop& loop_;
    GSource* source_ = nullptr;
    std::uint64_t dispatched_ = 0;
};

} // namespace lv
