/*
 * Builds Load, ReadFully and Skip from the Read, Seek, Tell and GetSize that a derived stream
 * supplies. Each loops, because one Read may give fewer bytes than asked, and each takes a success
 * with zero bytes as the end, so a stalled stream cannot keep it spinning. None of them puts the
 * position back afterwards.
 */
#include "platform/kit/NPT_InputStream.h"

#include <algorithm>

NPT_Result NPT_InputStream::Load(std::vector<NPT_Byte>& buffer, NPT_Size max_read)
{
    buffer.clear();
    NPT_LargeSize size = 0, position = 0;
    // A known remaining length lets the buffer be sized once.
    if (NPT_SUCCEEDED(GetSize(size)) && size != 0 && size != UINT64_MAX && NPT_SUCCEEDED(Tell(position)) &&
        size > position) {
        NPT_LargeSize remaining = size - position;
        // Refuses a body that is known to be too long before reading any of it.
        if (max_read && remaining > max_read) return NPT_ERROR_BODY_TOO_LARGE;
        // The reservation is capped at 64 MiB, so a huge claimed size does not allocate that much
        // up front; the buffer still grows beyond it as bytes arrive.
        buffer.reserve(static_cast<size_t>(std::min<NPT_LargeSize>(remaining, 64u * 1024 * 1024)));
    }
    NPT_Byte chunk[16384];
    for (;;) {
        NPT_Size want = sizeof chunk;
        if (max_read) {
            if (buffer.size() > max_read) return NPT_ERROR_BODY_TOO_LARGE;
            // One byte beyond the limit tells a too-long stream from one of exactly max_read bytes.
            want = static_cast<NPT_Size>(std::min<size_t>(want, max_read - buffer.size() + 1));
        }
        NPT_Size got = 0;
        NPT_Result result = Read(chunk, want, &got);
        if (result == NPT_ERROR_EOS) break;
        if (NPT_FAILED(result)) return result;
        if (got == 0) break;  // a stream that reports success with nothing read has nothing more
        buffer.insert(buffer.end(), chunk, chunk + got);
        // With max_read 10 the first request is for 11 bytes. If 10 arrive, the next asks for 1:
        // the end of the stream means success, one more byte means too long.
        if (max_read && buffer.size() > max_read) return NPT_ERROR_BODY_TOO_LARGE;
    }
    return NPT_SUCCESS;
}

NPT_Result NPT_InputStream::ReadFully(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read)
{
    NPT_Size total = 0;
    if (bytes_read) *bytes_read = 0;
    auto* out = static_cast<NPT_Byte*>(buffer);
    while (total < bytes_to_read) {
        NPT_Size got = 0;
        NPT_Result result = Read(out + total, bytes_to_read - total, &got);
        if (NPT_FAILED(result)) {
            if (bytes_read) *bytes_read = total;
            return result;
        }
        if (got == 0) {
            if (bytes_read) *bytes_read = total;
            return NPT_ERROR_EOS;
        }
        total += got;
    }
    if (bytes_read) *bytes_read = total;
    return NPT_SUCCESS;
}

NPT_Result NPT_InputStream::Skip(NPT_LargeSize count)
{
    if (count == 0) return NPT_SUCCESS;
    NPT_Position position = 0;
    // The comparison keeps position + count from overflowing. When Tell or Seek fails, the bytes
    // are read and dropped instead.
    if (NPT_SUCCEEDED(Tell(position)) && position <= UINT64_MAX - count && NPT_SUCCEEDED(Seek(position + count)))
        return NPT_SUCCESS;
    NPT_Byte chunk[16384];
    while (count > 0) {
        NPT_Size got = 0;
        NPT_Result result = Read(chunk, static_cast<NPT_Size>(std::min<NPT_LargeSize>(count, sizeof chunk)), &got);
        if (NPT_FAILED(result)) return result;
        if (got == 0) return NPT_ERROR_EOS;
        count -= got;
    }
    return NPT_SUCCESS;
}
