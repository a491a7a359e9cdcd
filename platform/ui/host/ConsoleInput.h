#pragma once
// Feeds a line console from a file descriptor as its bytes arrive on GLib's
// main context (made non-blocking); at the end of input the console is left
// alone and the program goes on.
//
// Main thread only.
#include <glib.h>

namespace lv {

class HeadlessConsole;

class ConsoleInput {
public:
    ConsoleInput(int fd, HeadlessConsole& console);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

private:
    static gboolean onInput(gint fd, GIOCondition condition, gpointer self);

    HeadlessConsole& console_;
    guint watch_ = 0;
};

} // namespace lv
