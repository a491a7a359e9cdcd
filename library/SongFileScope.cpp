#include "library/SongFileScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace lv {

namespace {

// The file last looked at while a scope lives on this thread.
struct LastLook {
    bool active = false;
    std::string path;
    int result = -1;
    int error = 0;
    struct stat st {};
    // The folder of the file last looked at, and once a second file in a row
    // was in it, that folder opened: the next ones in it are looked at by
    // name from there (the kernel then walks one component, not the path).
    std::string folder;
    int folderFd = -1;
};
thread_local LastLook t_last;

void closeFolder() {
    if (t_last.folderFd >= 0) ::close(t_last.folderFd);
    t_last.folderFd = -1;
}

int look(const std::string& path, struct stat& st) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) {
        closeFolder();
        t_last.folder.clear();
        return ::stat(path.c_str(), &st);
    }
    const std::string_view folder(path.data(), slash);
    if (folder != t_last.folder) {
        closeFolder();
        t_last.folder.assign(folder);
        return ::stat(path.c_str(), &st);
    }
    if (t_last.folderFd < 0) t_last.folderFd = ::open(t_last.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t_last.folderFd < 0) return ::stat(path.c_str(), &st);
    return ::fstatat(t_last.folderFd, path.c_str() + slash + 1, &st, 0);
}

} // namespace

SongFileScope::SongFileScope() : outermost_(!t_last.active) {
    if (outermost_) t_last.active = true;
}

SongFileScope::~SongFileScope() {
    if (!outermost_) return;
    t_last.active = false;
    t_last.path.clear();
    t_last.folder.clear();
    closeFolder();
}

int SongFileScope::statFile(const std::string& path, struct stat& st) {
    if (!t_last.active) return ::stat(path.c_str(), &st);
    if (t_last.path.empty() || t_last.path != path) {
        t_last.result = look(path, t_last.st);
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
