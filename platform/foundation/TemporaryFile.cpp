/*
 * Creates an empty file beside the final path, then either renames it into place or unlinks it. A
 * non-empty path_ marks a temporary file this object still owns, and every cleanup step depends on
 * it.
 */
#include "platform/foundation/TemporaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lv {

TemporaryFile::TemporaryFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    size_t slash = finalPath_.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : finalPath_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
    // "out/a.txt" becomes "out/.a.txt.part-XXXXXX"; mkstemp replaces the X's in place. Staying in
    // the same folder lets rename work without crossing file systems.
    std::string tmpl = folder + "." + name + ".part-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return;
    // mkstemp makes the file private; the finished file gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    path_ = std::move(tmpl);
}

// Emptying the source's path keeps its destructor from deleting the moved file.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)), path_(std::exchange(other.path_, std::string())) {}

TemporaryFile::~TemporaryFile() { discard(); }

bool TemporaryFile::commit() {
    if (path_.empty()) return false;
    if (::rename(path_.c_str(), finalPath_.c_str()) != 0) {
        discard();
        return false;
    }
    path_.clear();
    return true;
}

void TemporaryFile::discard() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

} // namespace lv
