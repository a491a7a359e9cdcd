/*
 * Keeps the relay's cached media in files: it names them, appends to them, reads them, sends them
 * to sockets and cuts off their front. File holds one descriptor with the bookkeeping for appends,
 * space taken ahead and pages released; it must be created or reopened before appending. TailCopy
 * writes the end of a file to a temporary one and renames that over the original, and trimFront
 * drives it while a download keeps appending. Names made here follow a fixed pattern, by which
 * files left by an earlier run are recognised and removed.
 */
#include "server/RelayCacheFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/net/URLError.h"
#include "shell/LVDataCenter.h"

namespace lv::RelayCacheFile {

namespace {

// Returns how many bytes were written; fewer than `size` means failure. A write of 0 bytes sets no
// errno, so it is reported as ENOSPC to give the caller a real error.
std::size_t writeAll(int fd, const std::uint8_t* data, std::size_t size, int* error = nullptr) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Uses pread, so the descriptor's own offset is neither used nor moved. A short result means the
// end of the file or an error; the two are not told apart.
std::size_t readInto(int fd, std::int64_t offset, std::uint8_t* buffer, std::size_t length) {
    if (fd < 0 || offset < 0) return 0;
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, buffer + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

std::string newName(const std::string& prefix, const std::string& extension) {
    static std::atomic<std::uint64_t> serial{0};
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char hhmmss[16];
    std::strftime(hhmmss, sizeof hhmmss, "%H%M%S", &local);
    // The serial keeps names made within the same second apart: prefix "download" and extension
    // ".tmp" at 09:30:05 may give "download_093005_7.tmp". A change of this form must be matched
    // in isRelayFileName, or leftovers stay on disk.
    return prefix + "_" + hhmmss + "_" + std::to_string(++serial) + extension;
}

bool isRelayFileName(const std::string& full) {
    std::string_view name = full;
    // trimFront's temporary file is the window's name plus ".trim"; one left by an interrupted run
    // is judged by the name underneath.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".trim") name.remove_suffix(5);
    auto cut = [&](std::string_view prefix, std::string_view extension, std::string_view& middle) {
        // The name must be longer than both parts together, so they cannot overlap and the middle
        // is never empty.
        if (name.size() <= prefix.size() + extension.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - extension.size()) != extension)
            return false;
        middle = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        return true;
    };
    std::string_view middle;
    // A window's file: "<prefix>_HHmmss_<n><extension>".
    if (cut("download_", ".tmp", middle) || cut("stream_", ".ts", middle)) {
        std::size_t u = middle.find('_');
        // For "download_093005_7.tmp" the middle is "093005_7": the underscore is at index 6, with
        // digits on both sides. Nothing looser may match, because a match gets the file deleted.
        return u == 6 && digits(middle.substr(0, 6)) && digits(middle.substr(7));
    }
    // A stream segment: "hls_<session>_<index>.ts", the session an upper-case UUID or "none".
    if (cut("hls_", ".ts", middle)) {
        std::size_t u = middle.rfind('_');
        if (u == std::string_view::npos || !digits(middle.substr(u + 1))) return false;
        std::string_view session = middle.substr(0, u);
        if (session == "none") return true;
        // Length and characters are checked, not where the dashes stand.
        return session.size() == 36 && std::all_of(session.begin(), session.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
               });
    }
    return false;
}

int removeLeftovers(const std::string& dir) {
    int removed = 0;
    std::error_code ec;
    // An error on a single entry is overwritten by increment, so the loop ends early just when the
    // directory cannot be opened or advanced. A missing directory gives 0.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || !isRelayFileName(it->path().filename().string())) continue;
        if (std::filesystem::remove(it->path(), ec)) ++removed;
    }
    return removed;
}

void removeLeftoversOnce() {
    static std::once_flag once;
    // Callers arriving during the sweep block until it is over, so files a caller creates after
    // this call returns are not swept away by it.
    std::call_once(once, [] {
        int n = removeLeftovers(LVDataCenter::ourCachePath());
        if (n > 0) Log::info("relay", "%d cache files of an earlier run removed", n);
    });
}

Error writeError(int error) {
    Error e = makeURLError(URLErrorCode::CannotWriteToFile);
    // The final full stop goes, so that the system's reason can follow the colon within the same
    // sentence.
    if (!e.description.empty() && e.description.back() == '.') e.description.pop_back();
    e.description += std::string(": ") + std::strerror(error);
    return e;
}

bool createEmpty(const std::string& path) {
    std::error_code ec;
    // Removing first gives the path a new file. Descriptors still open on the old one keep their
    // bytes, which O_TRUNC alone would cut away under them.
    std::filesystem::remove(path, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::size_t append(const std::string& path, const Data& data) {
    // Without O_CREAT, a file deleted meanwhile is not brought back; the append returns 0.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t done = writeAll(fd, data.data(), data.size());
    ::close(fd);
    return done;
}

bool File::create(const std::string& path) {
    close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // O_APPEND sends each write to the end of the file, while reads pass their own offsets on the
    // same descriptor.
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool File::reopen(const std::string& path) {
    // Also resets the bookkeeping, so the next append measures the file now at the path instead of
    // trusting the old one's length.
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    return fd_ >= 0;
}

bool File::openForReading(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

int File::duplicateRange(std::int64_t cacheOffset, std::int64_t cacheLength, std::int64_t offset, std::int64_t length,
                         std::int64_t& fileOffset) const {
    // Byte 0 of the file is byte cacheOffset of the medium. With cacheOffset 1000 and 500 bytes
    // cached, 300 bytes from 1200 end exactly at 1500 and give file offset 200; 301 bytes are
    // refused.
    if (fd_ < 0 || length <= 0 || offset < cacheOffset || offset + length > cacheOffset + cacheLength) return -1;
    // The caller owns the duplicate and must close it. It stays usable after this File closes or
    // the path gets another file.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) fileOffset = offset - cacheOffset;
    return fd;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // -1 stands for "not measured yet"; the next append asks the file system.
    end_ = -1;
    reserved_ = 0;
    writtenBack_ = released_ = 0;
}

// Works in two steps across calls, because POSIX_FADV_DONTNEED does not drop pages that are still
// dirty. One call starts writing whole blocks to disk, and a later one drops them from memory. Say
// 3 blocks were started before and the file now ends at 5.5: blocks 4 and 5 are started, and at
// most the first 3 are dropped.
void File::releaseBelow(std::int64_t offset) {
    if (fd_ < 0 || end_ < 0) return;
    // Those written back at the last call have had the time to reach the disk.
    const std::int64_t onDisk = writtenBack_;
    const std::int64_t end = end_ / kWritebackBlock * kWritebackBlock;
    if (end > writtenBack_) {
        ::sync_file_range(fd_, static_cast<off_t>(writtenBack_), static_cast<off_t>(end - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = end;
    }
    // The bytes just behind the reader stay in memory. Near the start of the file the result is
    // zero or negative, and nothing is released.
    const std::int64_t below = std::min(offset - kKeptBehind, onDisk) / kWritebackBlock * kWritebackBlock;
    if (below > released_) {
        ::posix_fadvise(fd_, static_cast<off_t>(released_), static_cast<off_t>(below - released_), POSIX_FADV_DONTNEED);
        released_ = below;
    }
}

std::size_t File::append(const std::uint8_t* data, std::size_t size, int* error) {
    if (fd_ < 0) {
        if (error) *error = EBADF;
        return 0;
    }
    // A reopened file already has content, so its real size is the starting point.
    if (end_ < 0) {
        struct stat st {};
        end_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    // The file's blocks are taken ahead, many megabytes at a time: a write
    // that has to allocate each of its blocks costs several times its copy.
    if (end_ + static_cast<std::int64_t>(size) > reserved_) {
        std::int64_t from = std::max(reserved_, end_);
        std::int64_t want = std::max<std::int64_t>(kReserveStep, static_cast<std::int64_t>(size));
        // FALLOC_FL_KEEP_SIZE leaves the visible length alone; otherwise O_APPEND would write
        // behind the reserved blocks. After a failure INT64_MAX keeps further attempts away until
        // the file is closed.
        reserved_ = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(want)) == 0
                        ? from + want
                        : INT64_MAX;  // not supported here: plain appends
    }
    std::size_t done = writeAll(fd_, data, size, error);
    // Counts what was really written, so end_ stays right after a short write.
    end_ += static_cast<std::int64_t>(done);
    return done;
}


std::size_t File::read(std::int64_t offset, std::uint8_t* buffer, std::size_t length) const {
    return readInto(fd_, offset, buffer, length);
}

std::size_t File::sendTo(int socket, std::int64_t offset, std::size_t length) const {
    return sendTo(fd_, socket, offset, length);
}

void File::dropPages() const {
    // A length of 0 means up to the end of the file. Pages not yet written to disk stay in memory.
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

// Starts the writing and does not wait for it, so the return says nothing about the data having
// reached the disk. A file that cannot be opened is skipped.
void startWriteback(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

int File::duplicate() const { return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

std::size_t File::sendTo(int fd, int socket, std::int64_t offset, std::size_t length) {
    if (fd < 0 || offset < 0) return 0;
    // sendfile advances this variable and not the descriptor's offset, so several senders can
    // share one descriptor at different positions.
    off_t at = static_cast<off_t>(offset);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::sendfile(socket, fd, &at, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{socket, POLLOUT, 0};
            // A full non-blocking socket is given up to 120000 ms, two minutes, to take more.
            // After that, or when the peer has hung up, the bytes sent so far are returned.
            if (::poll(&p, 1, 120000) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        }
        break;  // the peer went, or the file ends early
    }
    return sent;
}

TailCopy::~TailCopy() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    // commit clears temp_, so this removes the temporary file of a copy that was not completed.
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool TailCopy::open(const std::string& path, std::int64_t start, const std::string& temp) {
    in_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    out_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Remembered only once opened, so the destructor does not unlink a path this object never
    // opened.
    if (out_ >= 0) temp_ = temp;
    position_ = start;
    return in_ >= 0 && out_ >= 0;
}

// Can be called repeatedly with a growing end; each call goes on at position_. After a false
// result the temporary file may hold part of a block that position_ does not count, so the copy
// must be dropped, not resumed.
bool TailCopy::copyTo(std::int64_t end) {
    if (in_ < 0 || out_ < 0) return false;
    std::vector<std::uint8_t> buf(1048576);
    while (position_ < end) {
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), end - position_));
        ssize_t n = ::pread(in_, buf.data(), want, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Reaching the end early counts as success, which lets keepTail pass INT64_MAX for
        // "everything".
        if (n == 0) break;  // the end of the file
        if (writeAll(out_, buf.data(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) return false;
        position_ += n;
    }
    return true;
}

bool TailCopy::commit(const std::string& path) {
    if (out_ < 0) return false;
    // Some file systems report a failed write only at close, so its result decides whether the
    // original may be replaced.
    bool ok = ::close(out_) == 0;
    out_ = -1;
    std::error_code ec;
    // The rename replaces the original in one step; descriptors open on the old file go on reading
    // the old bytes.
    if (ok) std::filesystem::rename(temp_, path, ec);
    if (!ok || ec) return false;
    temp_.clear();
    return true;
}

// Takes no lock, so bytes appended after the copy met the end of the file would be lost. Byte
// `start` of the old file becomes byte 0 of the new one.
bool keepTail(const std::string& path, std::int64_t start, const std::string& temp) {
    TailCopy copy;
    return copy.open(path, start, temp) && copy.copyTo(INT64_MAX) && copy.commit(path);
}

namespace {
std::mutex hookLock;
std::function<void()> copyHook;
} // namespace

void setTrimCopyHook(std::function<void()> hook) {
    std::lock_guard l(hookLock);
    copyHook = std::move(hook);
}

// Copies mostly without the lock, so the download goes on. Cutting at 10 MiB with 50 cached, the
// first round copies 40. If 58 are cached by then, the 8 new ones exceed the 4 allowed and are
// copied unlocked too; at 60, the last 2 are copied under the lock. `cut` and cached() are offsets
// in the file, and cached() must count only bytes already written to it.
bool trimFront(std::recursive_mutex& lock, const std::string& path, std::int64_t cut,
               const std::function<std::int64_t()>& cached, const std::function<bool()>& same,
               const std::function<void()>& swapIn) {
    // What may still arrive while the lock is held for the swap.
    constexpr std::int64_t kUnderLock = 4 * 1048576;
    std::int64_t end;
    {
        std::lock_guard l(lock);
        if (!same()) return false;
        end = cached();
    }
    TailCopy copy;
    if (!copy.open(path, cut, path + ".trim")) return false;
    for (;;) {
        if (!copy.copyTo(end)) return false;
        {
            std::function<void()> hook;
            {
                std::lock_guard h(hookLock);
                // Copied out and called with neither lock held, so the hook may itself take the
                // trim lock or set another hook.
                hook = copyHook;
            }
            if (hook) hook();
        }
        std::lock_guard l(lock);
        std::int64_t now = cached();
        // Fewer bytes than before means the file was started anew, and the copy no longer fits it.
        // Leaving here deletes the temporary file and keeps the original.
        if (!same() || now < end) return false;
        if (now - end <= kUnderLock) {
            if (!copy.copyTo(now) || !copy.commit(path)) return false;
            // Runs under the same lock as the last copy and the rename, so no append guarded by it
            // can land in the replaced file in between. The mutex is recursive, so swapIn may lock
            // it again.
            swapIn();
            return true;
        }
        end = now;  // more came meanwhile: copy it without the lock first
    }
}

} // namespace lv::RelayCacheFile
