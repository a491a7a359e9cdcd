#pragma once
// Shows the application: in a GTK 4 window when there is a display and
// --headless was not given, otherwise headless with the line console.
// Either way the screen model gets the chosen device first, then the
// program's `launch` builds its windows, then GLib's main context runs the
// main run loop until the window closes, `quit` is typed or RunLoop::main()
// is stopped.
//
// Main thread only.
#include <functional>

#include "platform/ui/host/UIHostOptions.h"

namespace lv {

class UIHost {
public:
    static int run(const UIHostOptions& options, const std::function<void()>& launch);

    // The rotate key and command: portrait turns to landscape (right, else
    // left) and landscape back to portrait, when the top controller allows;
    // false when nothing turned.
    static bool rotate();
};

} // namespace lv
