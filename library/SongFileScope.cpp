#include "library/SongFileScope.h"

#include <sys/stat.h>

#include <cerrno>

namespace lv {

namespace {

// The file last looked at while a scope lives on this thread.
struct LastLook {
    bool active = false;
    std::string path;
    int result = -1;
    int error = 0;
    struct stat st {};
};
thread_local LastLook t_last;

} // namespace

SongFileScope::SongFileScope() : outermost_(!t_last.active) {
    if (outermost_) t_last.active = true;
}

SongFileScope::~SongFileScope() {
    if (!outermost_) return;
    t_last.active = false;
    t_last.path.clear();
}

int SongFileScope::statFile(const std::string& path, struct stat& st) {
    if (!t_last.active) return ::stat(path.c_str(), &st);
    if (t_last.path.empty() || t_last.path != path) {
        t_last.result = ::stat(path.c_str(), &t_last.st);
        t_last.error = t_last.result == 0 ? 0 : errno;
        t_last.path = path;
    }
    if (t_last.result != 0) {
        errno = t_last.error;
        return t_last.result;
    }
    st = t_last.st;
    return 0;
}

} // namespace lv
