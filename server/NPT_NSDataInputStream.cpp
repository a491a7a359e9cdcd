/*
 * Copies from a byte vector shared with other holders, starting at this stream's own position,
 * which reads advance and seeks set.
 */
#include "server/NPT_NSDataInputStream.h"

#include <algorithm>
#include <cstring>

NPT_NSDataInputStream::NPT_NSDataInputStream(Data data) : data_(std::move(data)) {}

NPT_Result NPT_NSDataInputStream::Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read)
{
    if (bytes_read) *bytes_read = 0;
    if (bytes_to_read == 0) return NPT_SUCCESS;
    NPT_LargeSize length = data_ ? data_->size() : 0;
    if (position_ >= length) return NPT_ERROR_EOS;
    // The position is below the length here, so the subtraction cannot wrap: 10 bytes asked at
    // position 95 of 100 give 5.
    NPT_Size count = NPT_Size(std::min<NPT_LargeSize>(bytes_to_read, length - position_));
    std::memcpy(buffer, data_->data() + position_, count);
    position_ += count;
    if (bytes_read) *bytes_read = count;
    return NPT_SUCCESS;
}

NPT_Result NPT_NSDataInputStream::Seek(NPT_Position offset)
{
    position_ = offset;
    return NPT_SUCCESS;
}

NPT_Result NPT_NSDataInputStream::Tell(NPT_Position& offset)
{
    offset = position_;
    return NPT_SUCCESS;
}

NPT_Result NPT_NSDataInputStream::GetSize(NPT_LargeSize& size)
{
    size = data_ ? data_->size() : 0;
    return NPT_SUCCESS;
}

NPT_Result NPT_NSDataInputStream::GetAvailable(NPT_LargeSize& available)
{
    NPT_LargeSize length = data_ ? data_->size() : 0;
    // Seek accepts offsets past the end, where this unsigned subtraction would wrap to a huge
    // number; such positions report 0.
    available = position_ < length ? length - position_ : 0;
    return NPT_SUCCESS;
}
