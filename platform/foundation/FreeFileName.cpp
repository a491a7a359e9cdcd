/*
 * Picks the first unused numbered name in a folder and puts a file there by rename, hard link or
 * copy. freeFileName only looks, so its answer may be stale by the time it is used. moveToFreeName
 * and linkToFreeName therefore use calls that refuse an existing target, and pick again when the
 * name was taken in between. Both fall back to copyExclusive, whose `exists` flag tells a lost
 * race from a real failure.
 */
#include "platform/foundation/FreeFileName.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lv {

namespace {
bool taken(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The name with n (0: the plain name).
std::string numbered(const std::string& name, unsigned long n) {
    if (n == 0) return name;
    std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension; a trailing one is no extension either.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return name + "(" + std::to_string(n) + ")";
    // Only the last dot counts: "a.tar.gz" with 1 becomes "a.tar(1).gz".
    return name.substr(0, dot) + "(" + std::to_string(n) + ")" + name.substr(dot);
}

// Copies into a new file at `target`; false (and nothing left) when it exists or fails.
bool copyExclusive(const std::string& source, const std::string& target, bool& exists) {
    exists = false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // The copy gets mode 0644 less the umask, whatever the source's mode is.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        // errno is read before close, which may change it.
        exists = errno == EEXIST;
        close(in);
        return false;
    }
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (close(out) != 0) ok = false;
    close(in);
    if (!ok) unlink(target.c_str());
    return ok;
}
} // namespace

std::string freeFileName(const std::string& folder, const std::string& name) {
    // With "a.txt" and "a(1).txt" present, n stops at 2 and "a(2).txt" is returned.
    for (unsigned long n = 0;; ++n) {
        std::string candidate = numbered(name, n);
        if (!taken(folder + "/" + candidate)) return candidate;
    }
}

std::optional<std::string> moveToFreeName(const std::string& source, const std::string& folder,
                                          const std::string& name) {
    // The bound ends the loop even if other programs keep taking the names.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string target = folder + "/" + freeFileName(folder, name);
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;  // taken meanwhile: the next free one
        bool exists = false;
        // Reached on any other rename error, such as another file system or one without
        // RENAME_NOREPLACE. The source stays in place after a copy.
        if (copyExclusive(source, target, exists)) return target;
        if (!exists) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> linkToFreeName(const std::string& source, const std::string& folder,
                                          const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string target = folder + "/" + freeFileName(folder, name);
        if (link(source.c_str(), target.c_str()) == 0) return target;
        if (errno == EEXIST) continue;  // taken meanwhile: the next free one
        // A path that leads nowhere would fail a copy as well, so none is tried.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        bool exists = false;
        if (copyExclusive(source, target, exists)) return target;
        if (!exists) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lv
