/*
 * Keeps file stats per folder and discards them as inotify events say they may be stale. Events
 * are read only in watch() and clear(); statOf() just looks in the map, so a change shows there
 * only after the next of those calls. A caller therefore calls watch() first, then statOf(), and
 * on a miss takes mark() before its own stat and hands both to remember(). folders_ (by path) and
 * byWatch_ (by watch descriptor) describe the same watches and change together under the exclusive
 * lock.
 */
#include "server/DocumentFolderWatch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <linux/magic.h>

namespace lv {

namespace {

// IN_ONLYDIR is no event but a flag: adding the watch fails if the path is not a directory by
// then.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose every change is made through this kernel.
bool isLocal(const std::string& folder) {
    struct statfs fs {};
    // A file system that cannot be determined counts as not local, so its folder is not watched.
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

// Non-blocking, because drainLocked reads until the queue is empty while holding the lock; a
// blocking read would stall there.
DocumentFolderWatch::DocumentFolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DocumentFolderWatch::~DocumentFolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

// Needs the exclusive lock and invalidates `it`. Counting an event makes remember() refuse stats
// taken before the folder was dropped. `unwatch` is false when the kernel has already removed the
// watch.
void DocumentFolderWatch::forgetLocked(std::unordered_map<std::string, Folder>::iterator it, bool unwatch) {
    events_.fetch_add(1, std::memory_order_acq_rel);
    if (unwatch && it->second.wd >= 0) ::inotify_rm_watch(fd_, it->second.wd);
    byWatch_.erase(it->second.wd);
    folders_.erase(it);
}

void DocumentFolderWatch::clear() {
    std::unique_lock lock(mutex_);
    while (!folders_.empty()) forgetLocked(folders_.begin(), true);
    drainLocked();  // what the removed watches still reported names no folder now
}

void DocumentFolderWatch::drainLocked() {
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return;
        }
        // Events vary in length: a 16-byte header with a len of 16 puts the next one 32 bytes on.
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            // Counted before the look-up, so an event of one folder also makes remember() refuse a
            // pending stat of another; that costs only a new look.
            events_.fetch_add(1, std::memory_order_acq_rel);
            if (event->mask & IN_Q_OVERFLOW) {
                // Some changes are lost: nothing kept can be trusted.
                for (auto& [path, folder] : folders_) folder.entries.clear();
                continue;
            }
            auto watched = byWatch_.find(event->wd);
            if (watched == byWatch_.end()) continue;
            auto folder = folders_.find(watched->second);
            if (folder == folders_.end()) continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // A moved folder's watch would follow it to its new place, so it is removed; after
                // IN_IGNORED there is none left to remove.
                forgetLocked(folder, !(event->mask & IN_IGNORED));
            } else if (event->len > 0 && event->name[0]) {
                folder->second.entries.erase(std::string(event->name));
            } else {
                folder->second.entries.clear();  // the folder itself changed
            }
        }
    }
}

bool DocumentFolderWatch::watch(const std::string& folder) {
    if (fd_ < 0) return false;
    std::unique_lock lock(mutex_);
    drainLocked();
    struct stat st {};
    const bool present = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    auto it = folders_.find(folder);
    if (it != folders_.end()) {
        // Still the folder watched at this path: kept; another one: watched anew.
        if (present && it->second.device == std::uint64_t(st.st_dev) && it->second.inode == std::uint64_t(st.st_ino)) {
            // Renewed at each call, so the folder dropped at the limit is the one least recently
            // asked for.
            it->second.age = ++clock_;
            return true;
        }
        forgetLocked(it, true);
    }
    if (!present || !isLocal(folder)) return false;
    if (folders_.size() >= kMaxFolders) {
        auto oldest = folders_.begin();
        for (auto f = folders_.begin(); f != folders_.end(); ++f)
            if (f->second.age < oldest->second.age) oldest = f;
        forgetLocked(oldest, true);
    }
    // For a folder already watched, the kernel returns the existing descriptor; the check below
    // must not remove it, as it serves the first path.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0) return false;
    // The same folder under another path: one name per watch.
    if (byWatch_.count(wd)) return false;
    // Looked at again once watched: a folder replaced in between is not taken for it.
    struct stat again {};
    if (::stat(folder.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        ::inotify_rm_watch(fd_, wd);
        return false;
    }
    Folder entry;
    entry.wd = wd;
    entry.device = std::uint64_t(st.st_dev);
    entry.inode = std::uint64_t(st.st_ino);
    entry.age = ++clock_;
    folders_.emplace(folder, std::move(entry));
    byWatch_[wd] = folder;
    return true;
}

bool DocumentFolderWatch::statOf(const std::string& folder, const std::string& name, struct stat& st) const {
    std::shared_lock lock(mutex_);
    auto it = folders_.find(folder);
    if (it == folders_.end()) return false;
    auto entry = it->second.entries.find(name);
    if (entry == it->second.entries.end()) return false;
    st = entry->second;
    return true;
}

void DocumentFolderWatch::remember(const std::string& folder, const std::string& name, const struct stat& st,
                                   std::uint64_t mark) {
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return;
    std::unique_lock lock(mutex_);
    // With mark 7 and a count of 8 by now, the stat is refused. A change still unread in the queue
    // does not show here, but the next drain erases the entry.
    if (events_.load(std::memory_order_acquire) != mark) return;
    auto it = folders_.find(folder);
    // The entry's folder, as watched: an entry of another folder now at its path is not kept.
    if (it == folders_.end() || it->second.device != std::uint64_t(st.st_dev)) return;
    auto& entries = it->second.entries;
    // A full folder refuses new names but still updates those it holds.
    if (entries.size() >= kMaxEntries && !entries.count(name)) return;
    entries[name] = st;
}

} // namespace lv
