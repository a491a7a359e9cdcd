/*
 * Writes a whole file by way of a temporary sibling, and reads whole files in chunks under a byte
 * limit. A write creates, fills, flushes and closes the sibling, then renames it over the target
 * and syncs the folder; a failed write, flush, close or rename removes the sibling and reports
 * failure. The public readers share one template that differs only in the container it fills. No
 * state is kept between calls.
 */
#include "platform/foundation/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

// Closes a file descriptor on scope exit.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership, so the destructor no longer closes the descriptor.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void setError(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

bool AtomicFile::write(const std::string& path, std::string_view contents, std::string* error, mode_t mode) {
    // The sibling sits in the target's folder because rename cannot cross file systems. mkstemp
    // replaces the six X's in place, so tmpl then holds the real name.
    std::string tmpl = path + ".tmp-XXXXXX";
    int raw = ::mkstemp(tmpl.data());
    if (raw < 0) {
        setError(error, "cannot create a temporary file for", path, errno);
        return false;
    }
    Fd fd(raw);
    ::fchmod(fd.get(), mode);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of zero sets no errno, so EIO stands in for it. The value is saved before
            // unlink, which may change errno.
            int err = n < 0 ? errno : EIO;
            ::unlink(tmpl.c_str());
            setError(error, "cannot write", tmpl, err);
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        setError(error, "cannot flush", tmpl, err);
        return false;
    }
    // Closed by hand because close can still report an error. Releasing first keeps the destructor
    // from closing the same number again, when another thread may already have reused it.
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        setError(error, "cannot close", tmpl, err);
        return false;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        setError(error, "cannot rename onto", path, err);
        return false;
    }
    // Make the rename itself durable.
    Fd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

std::optional<std::string> AtomicFile::read(const std::string& path, std::string* error) {
    // The cast gives the largest size_t, which amounts to no limit.
    return read(path, static_cast<std::size_t>(-1), error);
}

namespace {

template <class Bytes>
std::optional<Bytes> readWhole(const std::string& path, std::size_t maxBytes, std::string* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        setError(error, "cannot open", path, errno);
        return std::nullopt;
    }
    Bytes out;
    struct stat st {};
    // The size is only a hint for the reservation; the loop below reads until end of file whatever
    // fstat said.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= maxBytes)
        out.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setError(error, "cannot read", path, errno);
            return std::nullopt;
        }
        if (n == 0) break;
        // Counts bytes really read, so a file that grows after fstat is still refused. With a
        // limit of 10, ten bytes pass and eleven fail.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            setError(error, "too large:", path, EFBIG);
            return std::nullopt;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

} // namespace

std::optional<std::string> AtomicFile::read(const std::string& path, std::size_t maxBytes, std::string* error) {
    return readWhole<std::string>(path, maxBytes, error);
}

std::optional<std::vector<std::uint8_t>> AtomicFile::readBytes(const std::string& path, std::string* error) {
    return readWhole<std::vector<std::uint8_t>>(path, static_cast<std::size_t>(-1), error);
}

} // namespace lv
