#pragma once
// The body stream of a "$/hls" request: the HLS relay's medium, asked anew
// at every call which way to present it. In streaming mode (live or stream)
// an unbounded stream read from the stream task, whose byte 0 is the first
// byte of the segment where reading (re)started; in file mode a file of
// streamLength bytes read through the window holding the position.
//
// Used by one kit worker thread at a time; reads block it while the relay
// waits for segments.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/kit/NPT_InputStream.h"
#include "server/LVHLSFileTask.h"

namespace lv {
class LVHLSStreamTask;
}

class NPT_HLSInputStream : public NPT_InputStream {
public:
    NPT_HLSInputStream();
    ~NPT_HLSInputStream() override;

    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    // NPT_ERROR_OUT_OF_RANGE in file mode at or past streamLength, or where no window can hold the offset.
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    // Streaming mode: all 64 bits set (the kit then sends the body without a length).
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;
    // Reads give what is there, and paced reads stay small, so the server may
    // ask for large blocks.
    NPT_Size GetPreferredReadSize() override;
    // File mode: a range a finished window holds leaves as its cache file's bytes.
    int GetFileRange(NPT_LargeSize length, NPT_Position& file_offset) override;
    // File mode: the body leaves the window's cache file by sendfile as the
    // download brings it.
    bool CanSendTo() override;
    NPT_Result SendTo(int socket, NPT_LargeSize length, NPT_LargeSize& sent) override;

    static std::int64_t liveStreams() { return count_.load(); }

private:
    NPT_Result delivered(const std::optional<std::size_t>& got, NPT_Size* bytes_read);

    static std::atomic<std::int64_t> count_;
    const std::int64_t instance_;
    NPT_Position position_ = 0;
    lv::LVHLSFileTaskRef window_;
    // Held: the browser may remove the relays while a body is being sent.
    std::shared_ptr<lv::LVHLSStreamTask> streamTask_;
};
