/*
 * Feeds the body of an HLS relay to the media server through one cursor, position_. The running
 * manager's mode picks the source: in streaming mode the shared stream task, in file mode a cache
 * window the manager hands out for an offset. Either source is obtained on first use, kept with a
 * reference of its own and given back by the destructor. Reads and sends move the cursor by the
 * bytes delivered, while Seek sets it and, in file mode, swaps the window when the new offset lies
 * outside it.
 */
#include "server/NPT_HLSInputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/foundation/Log.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/RelayCacheFile.h"

namespace {
constexpr const char* kTag = "hls.stream.input";
// Stands for size and available bytes in streaming mode, where no total is given.
constexpr NPT_LargeSize kUnbounded = std::numeric_limits<NPT_LargeSize>::max();
}

std::atomic<std::int64_t> NPT_HLSInputStream::count_{0};

// The number logged is the count of live streams at creation, so it can recur: with streams 1 and
// 2 alive, deleting 1 brings the count to 1 and the next stream is 2 again.
NPT_HLSInputStream::NPT_HLSInputStream() : instance_(++count_) {
    lv::Log::info(kTag, "new HLSInputStream - [%ld]", static_cast<long>(instance_));
}

NPT_HLSInputStream::~NPT_HLSInputStream() {
    // Balances the AddReference made in Seek; the stream task's was made in Read or SendTo.
    if (window_) window_->Release();
    if (streamTask_) streamTask_->Release();
    --count_;
    lv::Log::info(kTag, "delete HLSInputStream - [%ld]", static_cast<long>(instance_));
}

NPT_Result NPT_HLSInputStream::Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (bytes_to_read == 0) return NPT_SUCCESS;
    // Held for the call: the browser may remove the relays meanwhile.
    auto held = lv::LVHLSManager::instance();
    if (!held) return NPT_ERROR_READ_FAILED;
    auto& manager = *held;
    if (manager.streamingMode()) {
        if (!streamTask_) {
            streamTask_ = lv::LVHLSStreamTask::sharedRef();
            streamTask_->AddReference();
            streamTask_->startTask();  // applies a pending seek
        }
        auto got = streamTask_->readFromOffset(static_cast<std::int64_t>(position_), static_cast<std::uint8_t*>(buffer),
                                               bytes_to_read);
        return delivered(got, bytes_read);
    } else if (manager.fileMode()) {
        // With no window yet, Seek to the current position opens one. Its result can be dropped
        // because a failure leaves window_ null, which the next line tests.
        if (!window_) Seek(position_);
        if (!window_) return NPT_ERROR_READ_FAILED;
        // Straight into the server's buffer: no copy of each block on the way.
        // The window's read waits until all it is asked for is cached, so it
        // is asked for what is cached, or a small block at the download front.
        std::size_t want = lv::RelayCacheFile::promptReadSize(bytes_to_read, window_->cachedEnd() - static_cast<std::int64_t>(position_));
        auto got = window_->readFromOffset(static_cast<std::int64_t>(position_), static_cast<std::uint8_t*>(buffer), want);
        return delivered(got, bytes_read);
    }
    return NPT_ERROR_READ_FAILED;
}

// A relay read straight into the caller's buffer: nothing (nil), none (the
// end), or the bytes read.
NPT_Result NPT_HLSInputStream::delivered(const std::optional<std::size_t>& got, NPT_Size* bytes_read) {
    if (!got) return NPT_ERROR_READ_FAILED;
    if (*got == 0) return NPT_ERROR_EOS;
    if (bytes_read) *bytes_read = static_cast<NPT_Size>(*got);
    // Advances by what came, not by what was asked: 1,000 bytes got for 4,096 wanted move the
    // cursor 1,000, and the next read goes on from there.
    position_ += *got;
    return NPT_SUCCESS;
}

NPT_Result NPT_HLSInputStream::Seek(NPT_Position offset) {
    auto held = lv::LVHLSManager::instance();
    if (!held) return NPT_SUCCESS;  // neither mode
    auto& manager = *held;
    if (manager.streamingMode()) {
        // Only recorded, without a range check; the next read or send passes the position to the
        // stream task.
        position_ = offset;
        return NPT_SUCCESS;
    }
    if (!manager.fileMode()) return NPT_SUCCESS;
    // Refused before position_ changes, so the cursor and window stay as they were.
    if (offset >= static_cast<NPT_Position>(manager.streamLength())) return NPT_ERROR_OUT_OF_RANGE;
    if (window_) {
        if (offset == position_) return NPT_SUCCESS;
        position_ = offset;
        auto pos = static_cast<std::int64_t>(position_);
        std::int64_t start = window_->cacheOffset();
        // The end is inclusive, as the next byte to be downloaded is still this window's: with
        // start 1000 and length 500, position 1500 keeps the window and 1501 replaces it.
        if (start <= pos && pos <= start + window_->cacheLength()) return NPT_SUCCESS;
        window_->Release();
        window_.reset();
    } else {
        position_ = offset;
    }
    window_ = manager.taskWithOffset(static_cast<std::int64_t>(position_));
    // position_ already holds the new offset here, so a later Read without a window tries to open
    // one there again.
    if (!window_) return NPT_ERROR_OUT_OF_RANGE;
    window_->AddReference();
    window_->resumeTask();
    return NPT_SUCCESS;
}

NPT_Size NPT_HLSInputStream::GetPreferredReadSize() { return static_cast<NPT_Size>(lv::RelayCacheFile::kBodyBlock); }

// Offers a descriptor in file mode only; -1 also when no window opens or the window can't give the
// range. file_offset is written only on success, and position_ doesn't move.
int NPT_HLSInputStream::GetFileRange(NPT_LargeSize length, NPT_Position& file_offset) {
    auto manager = lv::LVHLSManager::instance();
    if (!manager || !manager->fileMode()) return -1;
    if (!window_) Seek(position_);
    if (!window_) return -1;
    std::int64_t at = 0;
    int fd = window_->fileDescriptorFor(static_cast<std::int64_t>(position_), static_cast<std::int64_t>(length), at);
    if (fd >= 0) file_offset = static_cast<NPT_Position>(at);
    return fd;
}

// Tells the mode at this moment only; SendTo checks again, since the manager may be gone by then.
bool NPT_HLSInputStream::CanSendTo() {
    auto manager = lv::LVHLSManager::instance();
    return manager && (manager->streamingMode() || manager->fileMode());
}

NPT_Result NPT_HLSInputStream::SendTo(int socket, NPT_LargeSize length, NPT_LargeSize& sent) {
    sent = 0;
    auto held = lv::LVHLSManager::instance();
    if (!held) return NPT_ERROR_READ_FAILED;
    if (held->streamingMode()) {
        if (!streamTask_) {
            streamTask_ = lv::LVHLSStreamTask::sharedRef();
            streamTask_->AddReference();
            streamTask_->startTask();  // applies a pending seek
        }
        // Read by read, as the body's reads would go (paced the same way),
        // each read's bytes sent from the segment files.
        held.reset();  // held read by read, as the body's reads hold it
        while (sent < length) {
            auto manager = lv::LVHLSManager::instance();
            // Fetched anew for each block, so a removed relay or a changed mode ends the body
            // between blocks; `sent` and position_ still count what went out.
            if (!manager || !manager->streamingMode()) return NPT_ERROR_READ_FAILED;
            auto want = static_cast<std::size_t>(std::min<NPT_LargeSize>(length - sent, lv::RelayCacheFile::kSendBlock));
            auto got = streamTask_->sendFromOffset(static_cast<std::int64_t>(position_), want, socket);
            if (!got) return NPT_ERROR_READ_FAILED;
            if (*got == 0) return NPT_SUCCESS;  // the end of the stream: a body without a length ends here
            sent += *got;
            position_ += *got;
        }
        return NPT_SUCCESS;
    }
    if (!held->fileMode()) return NPT_ERROR_READ_FAILED;
    // Let go before the send, which may wait for the download; Seek fetches the manager itself.
    held.reset();
    if (!window_) Seek(position_);
    if (!window_) return NPT_ERROR_READ_FAILED;
    std::int64_t n = window_->sendFromOffset(static_cast<std::int64_t>(position_), static_cast<std::int64_t>(length), socket);
    sent = static_cast<NPT_LargeSize>(n);
    position_ += sent;
    // Here a short send is a failure, unlike in streaming mode, where the stream's end may come
    // before `length`.
    return sent == length ? NPT_SUCCESS : NPT_ERROR_READ_FAILED;
}

NPT_Result NPT_HLSInputStream::Tell(NPT_Position& offset) {
    offset = position_;
    return NPT_SUCCESS;
}

NPT_Result NPT_HLSInputStream::GetSize(NPT_LargeSize& size) {
    auto manager = lv::LVHLSManager::instance();
    // A negative stream length is raised to 0 before the cast, which would otherwise turn it into
    // a huge size.
    size = !manager ? 0
           : manager->streamingMode() ? kUnbounded
                                      : static_cast<NPT_LargeSize>(std::max<std::int64_t>(manager->streamLength(), 0));
    return NPT_SUCCESS;
}

NPT_Result NPT_HLSInputStream::GetAvailable(NPT_LargeSize& available) {
    auto manager = lv::LVHLSManager::instance();
    if (manager && manager->streamingMode()) {
        available = kUnbounded;
        return NPT_SUCCESS;
    }
    auto length = static_cast<NPT_LargeSize>(manager ? std::max<std::int64_t>(manager->streamLength(), 0) : 0);
    // Counts to the end of the medium, not just what is cached. The comparison keeps the unsigned
    // subtraction from wrapping: length 500 at position 700 gives 0.
    available = length > position_ ? length - position_ : 0;
    return NPT_SUCCESS;
}
