/*
 * Serves reads from its own copy of the bytes, made at construction, so the caller's buffer may go
 * away afterwards. Read, Seek, Tell and GetAvailable share one position that never passes the end
 * of the data, so size minus position cannot wrap.
 */
#pragma once
// An input stream over bytes held in memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/NPT_InputStream.h"

class NPT_MemoryStream : public NPT_InputStream {
public:
    NPT_MemoryStream() = default;
    NPT_MemoryStream(const void* data, NPT_Size size)
        : data_(static_cast<const NPT_Byte*>(data), static_cast<const NPT_Byte*>(data) + size) {}
    explicit NPT_MemoryStream(const std::string& data) : data_(data.begin(), data.end()) {}

    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override {
        if (bytes_read) *bytes_read = 0;
        if (bytes_to_read == 0) return NPT_SUCCESS;
        // With 10 bytes and the position at 8, a read of 5 gives 2 bytes, and the next one answers
        // NPT_ERROR_EOS.
        if (pos_ >= data_.size()) return NPT_ERROR_EOS;
        NPT_Size n = static_cast<NPT_Size>(std::min<std::size_t>(bytes_to_read, data_.size() - pos_));
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        if (bytes_read) *bytes_read = n;
        return NPT_SUCCESS;
    }
    NPT_Result Seek(NPT_Position offset) override {
        // Seeking exactly to the end is allowed.
        if (offset > data_.size()) return NPT_ERROR_OUT_OF_RANGE;
        pos_ = static_cast<std::size_t>(offset);
        return NPT_SUCCESS;
    }
    NPT_Result Tell(NPT_Position& offset) override { offset = pos_; return NPT_SUCCESS; }
    NPT_Result GetSize(NPT_LargeSize& size) override { size = data_.size(); return NPT_SUCCESS; }
    NPT_Result GetAvailable(NPT_LargeSize& available) override {
        available = data_.size() - pos_;
        return NPT_SUCCESS;
    }
    // Gives all the bytes whatever the position; the reference is good as long as the stream
    // lives.
    const std::vector<NPT_Byte>& GetData() const { return data_; }

private:
    std::vector<NPT_Byte> data_;
    std::size_t pos_ = 0;
};
