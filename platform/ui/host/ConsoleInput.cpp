/*
 * Turns a readable descriptor into console input: the constructor installs a GLib watch, each
 * wake-up passes one chunk to HeadlessConsole::feed(), and the watch lasts until end of input, a
 * read error or destruction.
 */
#include "platform/ui/host/ConsoleInput.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ui/host/HeadlessConsole.h"

namespace lv {

ConsoleInput::ConsoleInput(int fd, HeadlessConsole& console) : console_(console) {
    if (fd < 0) return;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    watch_ = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &ConsoleInput::onInput, this);
}

ConsoleInput::~ConsoleInput() {
    if (watch_) g_source_remove(watch_);
}

gboolean ConsoleInput::onInput(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<ConsoleInput*>(data);
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        self->console_.feed(buf, std::size_t(n));
        return G_SOURCE_CONTINUE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten first and the
    // destructor does not remove it again.
    self->watch_ = 0;
    return G_SOURCE_REMOVE;
}

} // namespace lv
