/*
 * Turns raw inotify events on a folder tree into single, delayed change reports. The constructor
 * registers the tree and then starts the thread; from then on run() alone uses the map of watch
 * descriptors, which is why it has no lock. Events carry a descriptor and a bare name, so the map
 * is what gives them a path again. The destructor wakes the thread through the eventfd, joins it
 * and then closes both descriptors.
 */
#include "platform/media/PhotoLibraryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Log.h"

namespace lv {
namespace {

// A file being written counts when its writer closes it, so a long copy does not raise an event
// per block. IN_ONLYDIR makes the add fail if the path is not a folder.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

} // namespace

PhotoLibraryWatcher::PhotoLibraryWatcher(std::string root, std::chrono::milliseconds quietTime,
                                         std::function<void()> changed)
    : root_(std::move(root)), quietTime_(quietTime), changed_(std::move(changed)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || wake_ < 0) {
        Log::warning("PhotoLibrary", "cannot watch %s: %s", root_.c_str(), std::strerror(errno));
        if (inotify_ >= 0) ::close(inotify_);
        if (wake_ >= 0) ::close(wake_);
        inotify_ = wake_ = -1;
        return;
    }
    watchTree(root_);
    thread_ = std::thread([this] { run(); });
}

PhotoLibraryWatcher::~PhotoLibraryWatcher() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void PhotoLibraryWatcher::watchTree(const std::string& dir) {
    // Watch the folder first, then list it, so nothing created in between is missed.
    int wd = inotify_add_watch(inotify_, dir.c_str(), kMask);
    if (wd < 0) {
        if (errno == ENOSPC) Log::warning("PhotoLibrary", "inotify watch limit reached at %s", dir.c_str());
        return;
    }
    // inotify returns the same descriptor for a folder it already watches, so walking a folder
    // twice just replaces its entry.
    dirs_[wd] = dir;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec) && !it->is_symlink(sec) && watched(dir, it->path().filename().string()))
            watchTree(it->path().string());
    }
}

bool PhotoLibraryWatcher::watched(const std::string& parent, const std::string& name) const {
    // Hidden folders (other programs' caches, version control) are not part
    // of the library and would only cause rescans; the trash is.
    return name.empty() || name[0] != '.' || (parent == root_ && name == ".trash");
}

void PhotoLibraryWatcher::run() {
    alignas(inotify_event) char buf[16384];
    bool pending = false;
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Any event restarts this wait. With a quiet time of 500 ms, events at 0, 300 and 600 ms
        // give one report at about 1100 ms. With nothing pending, poll sleeps until an event or
        // the stop.
        int timeout = pending ? int(quietTime_.count()) : -1;
        int n = ::poll(fds, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            Log::warning("PhotoLibrary", "watch stopped: %s", std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;
        if (n == 0) {
            // Quiet for a while after changes: report them once.
            pending = false;
            // Runs on this thread: new events queue in the kernel meanwhile, and the destructor
            // waits in join() until the call returns.
            changed_();
            continue;
        }
        for (;;) {
            ssize_t len = ::read(inotify_, buf, sizeof buf);
            if (len <= 0) break;
            for (char* p = buf; p < buf + len;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + ev->len;
                pending = true;
                // Sent once the kernel has dropped a watch, as after a folder is deleted; the
                // descriptor then stands for no folder.
                if (ev->mask & IN_IGNORED) {
                    dirs_.erase(ev->wd);
                    continue;
                }
                // A folder moved in may already hold sub-folders, so the whole tree below it is
                // walked.
                if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
                    auto it = dirs_.find(ev->wd);
                    if (it != dirs_.end() && watched(it->second, ev->name)) watchTree(it->second + "/" + ev->name);
                }
            }
        }
    }
}

} // namespace lv
