#include "server/RelayCacheFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

namespace lv::RelayCacheFile {

namespace {

std::size_t writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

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
    return prefix + "_" + hhmmss + "_" + std::to_string(++serial) + extension;
}

bool createEmpty(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::size_t append(const std::string& path, const Data& data) {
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
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool File::reopen(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    return fd_ >= 0;
}

bool File::openForReading(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::size_t File::append(const std::uint8_t* data, std::size_t size) { return fd_ >= 0 ? writeAll(fd_, data, size) : 0; }


std::size_t File::read(std::int64_t offset, std::uint8_t* buffer, std::size_t length) const {
    return readInto(fd_, offset, buffer, length);
}

bool keepTail(const std::string& path, std::int64_t start, const std::string& temp) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    std::vector<std::uint8_t> buf(1048576);
    for (std::int64_t pos = start; ok;) {
        ssize_t n = ::pread(in, buf.data(), buf.size(), static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) ok = false;
        pos += n;
    }
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace lv::RelayCacheFile
