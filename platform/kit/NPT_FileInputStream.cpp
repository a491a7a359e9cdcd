/*
 * Reads an open file from a position kept in the object. Read uses pread at that position and
 * moves it on, Seek only stores a new one, and the descriptor's own file offset is neither used
 * nor changed.
 */
#include "platform/kit/NPT_FileInputStream.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

NPT_FileInputStream::~NPT_FileInputStream()
{
    if (m_Fd >= 0) close(m_Fd);
}

NPT_Result NPT_FileInputStream::Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read)
{
    if (bytes_read) *bytes_read = 0;
    if (bytes_to_read == 0) return NPT_SUCCESS;
    if (!buffer) return NPT_ERROR_INVALID_PARAMETERS;
    ssize_t n;
    do {
        // A signal can interrupt the call before any data arrives, hence the retry. Fewer bytes
        // than asked for is still a success, so callers go by bytes_read.
        n = pread(m_Fd, buffer, bytes_to_read, static_cast<off_t>(m_Position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return NPT_ERROR_READ_FAILED;
    if (n == 0) return NPT_ERROR_EOS;
    m_Position += static_cast<NPT_Position>(n);
    if (bytes_read) *bytes_read = static_cast<NPT_Size>(n);
    return NPT_SUCCESS;
}

NPT_Result NPT_FileInputStream::Seek(NPT_Position offset)
{
    // off_t is signed; a larger offset would turn negative in pread.
    if (offset > static_cast<NPT_Position>(INT64_MAX)) return NPT_ERROR_OUT_OF_RANGE;
    m_Position = offset;
    return NPT_SUCCESS;
}

NPT_Result NPT_FileInputStream::Tell(NPT_Position& offset)
{
    offset = m_Position;
    return NPT_SUCCESS;
}

NPT_Result NPT_FileInputStream::GetSize(NPT_LargeSize& size)
{
    if (m_SizeKnown) {
        size = m_KnownSize;
        return NPT_SUCCESS;
    }
    struct stat st;
    if (fstat(m_Fd, &st) != 0) return NPT_FAILURE;
    size = static_cast<NPT_LargeSize>(st.st_size);
    return NPT_SUCCESS;
}

NPT_Result NPT_FileInputStream::GetAvailable(NPT_LargeSize& available)
{
    NPT_LargeSize size = 0;
    NPT_Result result = GetSize(size);
    if (NPT_FAILED(result)) return result;
    // The sizes are unsigned: position 120 in a file of 100 bytes must give 0, not wrap round.
    available = size > m_Position ? size - m_Position : 0;
    return NPT_SUCCESS;
}
