#pragma once
// The body stream of a "$/url" request: the progressive relay's medium as one
// seekable byte stream. Each stream holds one download window, chosen by its
// position, and reads it with the window's blocking read (up to 15 s).
// Every stream reads the relay's single medium, whatever URL it was made with.
//
// Used by one kit worker thread at a time; several streams (TV connections)
// run at once and share the manager and at times a window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kit/NPT_InputStream.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"

class NPT_URLInputStream : public NPT_InputStream {
public:
    explicit NPT_URLInputStream(const std::string& url);
    ~NPT_URLInputStream() override;

    // 0 with bytes copied; NPT_ERROR_EOS when the window gives nothing (reset,
    // or the medium's end); NPT_ERROR_READ_FAILED when it waited in vain.
    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    // NPT_FAILURE beyond the medium's known length (any offset above 0 while
    // the length is unknown).
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;
    // Reads give what is cached (a small block at the download front), so
    // the server may ask for large blocks.
    NPT_Size GetPreferredReadSize() override;
    // A range the window's cache file holds leaves as that file's bytes
    // (sendfile), while the download goes on too.
    int GetFileRange(NPT_LargeSize length, NPT_Position& file_offset) override;
    // The body goes from the window's cache file onto the socket (sendfile),
    // as the download brings it.
    bool CanSendTo() override { return true; }
    NPT_Result SendTo(int socket, NPT_LargeSize length, NPT_LargeSize& sent) override;

    // Streams alive now.
    static std::int64_t liveStreams() { return count_.load(); }

private:
    static std::atomic<std::int64_t> count_;
    const std::int64_t instance_;
    lv::LVProxyTaskRef task_;
    NPT_Position position_ = 0;
    // A read was made since the last move: later reads gather whole blocks.
    bool readSinceSeek_ = false;
};
