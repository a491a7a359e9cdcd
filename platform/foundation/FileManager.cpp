/*
 * Makes, moves, copies and removes file system entries, looking at them with lstat so that a link
 * is handled as itself. moveItem tries an atomic rename and turns to copyItem plus removeItem only
 * across file systems. copyItem checks the target, lets copyTree recurse through folders and
 * copyFile write each regular file, then clears away what a failed copy left. The name check and
 * the inside-a-folder check work on text alone and never touch the disk.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes the open fail, not overwrite, when the name was taken after the caller's check.
    // The mask drops the file-type bits of st_mode.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked: if 40000 of 65536 go out, the next turn starts at
        // offset 40000.
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = ::write(out, buf + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(out) != 0) ok = false;
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Copies into a target that does not exist yet; on failure the caller removes it.
bool copyTree(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        // readlink cuts a long target without an error; a completely filled buffer means the text
        // may be incomplete.
        if (n < 0 || std::size_t(n) >= target.size()) return false;
        return ::symlink(std::string(target.data(), std::size_t(n)).c_str(), to.c_str()) == 0;
    }
    if (S_ISREG(st.st_mode)) return copyFile(from, to, st.st_mode);
    if (!S_ISDIR(st.st_mode)) return false;  // devices, pipes, sockets: not ours to copy
    // Owner access is added so that entries can be created inside: a 0555 folder is made as 0755.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return false;
    DIR* dir = ::opendir(from.c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!copyTree(from + "/" + name, to + "/" + name)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool FileManager::isSingleComponentName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool FileManager::createDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool FileManager::moveItem(const std::string& from, const std::string& to) {
    if (!exists(from)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: a whole copy first, and the source goes only once it is there.
    if (!copyItem(from, to)) return false;
    if (removeItem(from)) return true;
    removeItem(to);
    return false;
}

bool FileManager::copyItem(const std::string& from, const std::string& to) {
    // The target must be free at this point, because the failure path below removes whatever
    // stands at `to`.
    if (exists(to) || !exists(from)) return false;
    if (copyTree(from, to)) return true;
    std::error_code ec;
    if (exists(to)) fs::remove_all(to, ec);
    return false;
}

bool FileManager::removeItem(const std::string& path) {
    std::error_code ec;
    // remove_all takes a link away as itself and never descends through one.
    const auto removed = fs::remove_all(path, ec);
    // A missing path gives a count of 0 without an error, and is answered with false.
    return !ec && removed > 0;
}

bool FileManager::isSameOrInside(const std::string& path, const std::string& folder) {
    const fs::path p = fs::path(path).lexically_normal();
    const fs::path f = fs::path(folder).lexically_normal();
    auto pi = p.begin();
    // Whole components are compared, so "/ab" is not inside "/a", while "/a/x/../b" is inside
    // "/a/".
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) continue;  // a trailing "/" of the folder
        if (pi == p.end() || *pi != *fi) return false;
        ++pi;
    }
    return true;
}

} // namespace lv
