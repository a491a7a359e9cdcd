/*
 * Serves the relay's medium from a position that is tied to one download window, the task. Seek
 * keeps the current window when it covers the new position or nearly does, and otherwise releases
 * it and asks the manager for another. Read, GetFileRange and SendTo call Seek themselves when no
 * window is held, so a caller need not seek first. Read and SendTo advance the position by the
 * bytes they delivered; GetFileRange leaves it alone. The length is asked from the manager at each
 * call, since it may become known later.
 */
#include "server/NPT_URLInputStream.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/Log.h"
#include "server/LVProxyManager.h"
#include "server/RelayCacheFile.h"

namespace {
constexpr const char* kTag = "relay.url.stream";
}

std::atomic<std::int64_t> NPT_URLInputStream::count_{0};

NPT_URLInputStream::NPT_URLInputStream(const std::string&) : instance_(++count_) {
    lv::Log::debug(kTag, "new URLInputStream - [%lld]", static_cast<long long>(instance_));
}

NPT_URLInputStream::~NPT_URLInputStream() {
    // Gives back the reference counted in Seek; dropping task_ alone would not undo that count.
    if (task_) task_->Release();
    --count_;
    lv::Log::debug(kTag, "delete URLInputStream - [%lld]", static_cast<long long>(instance_));
}

NPT_Result NPT_URLInputStream::Seek(NPT_Position offset) {
    // Held for the call: the browser may remove the relay meanwhile.
    auto manager = lv::LVProxyManager::instance();
    std::int64_t length = manager ? manager->fileLength() : 0;
    // An offset equal to the length passes, so a seek to the very end succeeds.
    if (offset > static_cast<NPT_Position>(std::max<std::int64_t>(length, 0))) return NPT_FAILURE;
    // Without a window the call goes on even for an unchanged offset: this is how the other
    // methods obtain one with Seek(position_).
    if (task_ && offset == position_) return NPT_SUCCESS;
    position_ = offset;
    readSinceSeek_ = false;
    if (task_) {
        std::int64_t start = task_->cacheOffset();
        auto pos = static_cast<std::int64_t>(position_);
        // A position slightly ahead of the download is worth waiting for. With a window starting
        // at 1000 and 500 bytes cached, positions from 1000 to 1500 plus the margin keep it; 999
        // does not.
        if (start <= pos && pos <= start + task_->cacheLength() + lv::LVProxyManager::kHoldMargin) return NPT_SUCCESS;
        task_->Release();
        task_.reset();
    }
    lv::Log::debug(kTag, "URLInputStream - [%lld] seeks to %llu", static_cast<long long>(instance_),
                   static_cast<unsigned long long>(position_));
    // A seek succeeds even if no window was obtained. The next Read tries once more and reports
    // the end of the stream if that fails too.
    task_ = manager ? manager->createTaskWithOffset(static_cast<std::int64_t>(position_)) : nullptr;
    if (task_) {
        task_->AddReference();
        task_->startTask();
    }
    return NPT_SUCCESS;
}

NPT_Result NPT_URLInputStream::Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (!task_) {
        NPT_Result r = Seek(position_);
        if (r != NPT_SUCCESS) return r;
    }
    if (bytes_to_read == 0) return NPT_SUCCESS;
    if (!task_) return NPT_ERROR_EOS;
    // Straight into the server's buffer: no copy of each block on the way.
    // What is cached goes in one read. The first read after a seek asks for
    // a small block at the download front, so it waits no longer for its
    // first bytes; later ones gather the server's whole block there.
    const bool first = !readSinceSeek_;
    std::size_t want = first ? lv::RelayCacheFile::promptReadSize(bytes_to_read, task_->cachedEnd() - static_cast<std::int64_t>(position_))
                             : bytes_to_read;
    auto got = task_->readWithOffset(static_cast<std::int64_t>(position_), static_cast<std::uint8_t*>(buffer), want, !first);
    // Set whatever the read brought, so a retry after an empty first read gathers a whole block.
    readSinceSeek_ = true;
    if (!got) return NPT_ERROR_EOS;
    if (*got == 0) return NPT_ERROR_READ_FAILED;
    std::size_t n = *got;
    if (bytes_read) *bytes_read = static_cast<NPT_Size>(n);
    position_ += n;
    return NPT_SUCCESS;
}

NPT_Size NPT_URLInputStream::GetPreferredReadSize() { return static_cast<NPT_Size>(lv::RelayCacheFile::kBodyBlock); }

int NPT_URLInputStream::GetFileRange(NPT_LargeSize length, NPT_Position& file_offset) {
    // Seek's result is not needed: if it fails, task_ stays null and the next line answers.
    if (!task_) Seek(position_);
    if (!task_) return -1;
    std::int64_t at = 0;
    int fd = task_->fileDescriptorFor(static_cast<std::int64_t>(position_), static_cast<std::int64_t>(length), at);
    if (fd >= 0) file_offset = static_cast<NPT_Position>(at);
    return fd;
}

NPT_Result NPT_URLInputStream::SendTo(int socket, NPT_LargeSize length, NPT_LargeSize& sent) {
    sent = 0;
    if (!task_) Seek(position_);
    if (!task_) return NPT_ERROR_EOS;
    std::int64_t n = task_->sendWithOffset(static_cast<std::int64_t>(position_), static_cast<std::int64_t>(length), socket);
    sent = static_cast<NPT_LargeSize>(n);
    // Advances by what really left, also on failure: with 600 of 1000 bytes sent, `sent` is 600,
    // the position stands at the first unsent byte and the result is NPT_ERROR_READ_FAILED.
    position_ += sent;
    readSinceSeek_ = true;
    return sent == length ? NPT_SUCCESS : NPT_ERROR_READ_FAILED;
}

NPT_Result NPT_URLInputStream::Tell(NPT_Position& offset) {
    offset = position_;
    return NPT_SUCCESS;
}

NPT_Result NPT_URLInputStream::GetSize(NPT_LargeSize& size) {
    auto manager = lv::LVProxyManager::instance();
    size = static_cast<NPT_LargeSize>(manager ? std::max<std::int64_t>(manager->fileLength(), 0) : 0);
    return NPT_SUCCESS;
}

NPT_Result NPT_URLInputStream::GetAvailable(NPT_LargeSize& available) {
    auto manager = lv::LVProxyManager::instance();
    auto length = static_cast<NPT_LargeSize>(manager ? std::max<std::int64_t>(manager->fileLength(), 0) : 0);
    available = length > position_ ? length - position_ : 0;
    return NPT_SUCCESS;
}
