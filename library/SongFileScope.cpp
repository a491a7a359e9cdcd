#include "library/SongFileScope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

namespace lv {

namespace {

// Looks at files by name from the folder of the last one, once a second
// file in a row was in it (the kernel then walks one component, not the path).
struct FolderLook {
    std::string folder;
    int folderFd = -1;

    ~FolderLook() { closeFolder(); }
    void closeFolder() {
        if (folderFd >= 0) ::close(folderFd);
        folderFd = -1;
    }
    void reset() {
        folder.clear();
        closeFolder();
    }
    int look(const std::string& path, struct stat& st) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) {
            reset();
            return ::stat(path.c_str(), &st);
        }
        const std::string_view dir(path.data(), slash);
        if (dir != folder) {
            closeFolder();
            folder.assign(dir);
            return ::stat(path.c_str(), &st);
        }
        if (folderFd < 0) folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return ::stat(path.c_str(), &st);
        return ::fstatat(folderFd, path.c_str() + slash + 1, &st, 0);
    }
};

// One file of a look-ahead. `state` says who has it: free, the helper (at
// it, or done with it), or this thread (which then looks at it itself).
struct AheadSlot {
    enum : int { Free, Helper, HelperDone, Owner };
    std::string path;
    std::atomic<int> state{Free};
    int result = -1;
    int error = 0;
    struct stat st {};
};

class LookAhead {
public:
    explicit LookAhead(std::vector<std::string> paths) : slots_(paths.size()) {
        for (std::size_t i = 0; i < paths.size(); ++i) slots_[i].path = std::move(paths[i]);
        helper_ = std::thread([this] { run(); });
    }
    ~LookAhead() {
        stop_.store(true, std::memory_order_relaxed);
        helper_.join();
    }

    // What the helper found of `path` if it is one of the next files in
    // order (true), or nothing to take: the caller looks at it itself.
    bool take(const std::string& path, int& result, int& error, struct stat& st) {
        // A file of the list may not be asked for (a song whose answer needs
        // no look): a few are passed over, and the helper stops at them.
        constexpr std::size_t kReach = 8;
        const std::size_t end = std::min(slots_.size(), next_ + kReach);
        for (std::size_t i = next_; i < end; ++i) {
            if (slots_[i].path != path) continue;
            for (std::size_t k = next_; k <= i; ++k) {
                int free = AheadSlot::Free;
                slots_[k].state.compare_exchange_strong(free, AheadSlot::Owner, std::memory_order_acq_rel);
            }
            next_ = i + 1;
            AheadSlot& slot = slots_[i];
            int state = slot.state.load(std::memory_order_acquire);
            if (state == AheadSlot::Owner) return false;
            // The helper is at this very file: it is done in a moment.
            while ((state = slot.state.load(std::memory_order_acquire)) == AheadSlot::Helper) std::this_thread::yield();
            result = slot.result;
            error = slot.error;
            st = slot.st;
            return true;
        }
        return false;
    }

private:
    void run() {
        FolderLook looker;
        for (std::size_t i = slots_.size(); i-- > 0;) {
            if (stop_.load(std::memory_order_relaxed)) return;
            AheadSlot& slot = slots_[i];
            int free = AheadSlot::Free;
            // This thread got here first: everything before is its own.
            if (!slot.state.compare_exchange_strong(free, AheadSlot::Helper, std::memory_order_acq_rel)) return;
            slot.result = looker.look(slot.path, slot.st);
            slot.error = slot.result == 0 ? 0 : errno;
            slot.state.store(AheadSlot::HelperDone, std::memory_order_release);
        }
    }

    std::vector<AheadSlot> slots_;
    std::size_t next_ = 0;  // the next slot in order (this thread's side)
    std::atomic<bool> stop_{false};
    std::thread helper_;
};

// The file last looked at while a scope lives on this thread.
struct LastLook {
    bool active = false;
    std::string path;
    int result = -1;
    int error = 0;
    struct stat st {};
    FolderLook folder;
    std::unique_ptr<LookAhead> ahead;
};
thread_local LastLook t_last;

} // namespace

SongFileScope::SongFileScope() : outermost_(!t_last.active) {
    if (outermost_) t_last.active = true;
}

SongFileScope::~SongFileScope() {
    if (!outermost_) return;
    t_last.ahead.reset();
    t_last.active = false;
    t_last.path.clear();
    t_last.folder.reset();
}

void SongFileScope::lookAhead(std::vector<std::string> paths) {
    if (!t_last.active || t_last.ahead || paths.empty()) return;
    try {
        t_last.ahead = std::make_unique<LookAhead>(std::move(paths));
    } catch (const std::system_error&) {
        // No thread to be had: every file is looked at here, as without.
    }
}

int SongFileScope::statFile(const std::string& path, struct stat& st) {
    if (!t_last.active) return ::stat(path.c_str(), &st);
    if (t_last.path.empty() || t_last.path != path) {
        if (!t_last.ahead || !t_last.ahead->take(path, t_last.result, t_last.error, t_last.st)) {
            t_last.result = t_last.folder.look(path, t_last.st);
            t_last.error = t_last.result == 0 ? 0 : errno;
        }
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
