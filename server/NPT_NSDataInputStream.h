#pragma once
// An input stream over a body held in memory (a resized photo, a song's
// bytes, a playlist's text). The bytes are shared, never copied, so the
// server's one-entry cache and any number of responses can hold the same body.
// Used by one thread at a time (the one serving its request).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kit/NPT_InputStream.h"

class NPT_NSDataInputStream : public NPT_InputStream {
public:
    using Data = std::shared_ptr<const std::vector<std::uint8_t>>;
    // A null `data` behaves as an empty body.
    explicit NPT_NSDataInputStream(Data data);
    ~NPT_NSDataInputStream() override = default;

    // 0 bytes asked: 0 with nothing read; at or past the end: NPT_ERROR_EOS.
    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    // Any offset, also past the end.
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;

private:
    Data data_;
    NPT_Position position_ = 0;
};
