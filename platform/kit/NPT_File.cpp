#include "platform/kit/NPT_File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

NPT_Result NPT_File::GetInfo(const char* path, NPT_FileInfo& info)
{
    if (!path || !*path) return NPT_ERROR_INVALID_PARAMETERS;
    struct stat st;
    if (stat(path, &st) != 0) return errno == EACCES ? NPT_ERROR_PERMISSION_DENIED : NPT_ERROR_NO_SUCH_ITEM;
    info.m_Type = S_ISREG(st.st_mode)   ? NPT_FileInfo::FILE_TYPE_REGULAR
                  : S_ISDIR(st.st_mode) ? NPT_FileInfo::FILE_TYPE_DIRECTORY
                                        : NPT_FileInfo::FILE_TYPE_OTHER;
    info.m_Size = static_cast<NPT_LargeSize>(st.st_size);
    info.m_ModificationTime =
        NPT_TimeStamp::FromNanos(NPT_Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    return NPT_SUCCESS;
}

bool NPT_File::Exists(const char* path)
{
    NPT_FileInfo info;
    return NPT_SUCCEEDED(GetInfo(path, info));
}

NPT_Result NPT_File::OpenInputStream(const char* path, NPT_InputStreamReference& stream)
{
    if (!path || !*path) return NPT_ERROR_INVALID_PARAMETERS;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? NPT_ERROR_NO_SUCH_ITEM : NPT_ERROR_PERMISSION_DENIED;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return NPT_ERROR_PERMISSION_DENIED;
    }
    stream = NPT_InputStreamReference(new NPT_FileInputStream(fd));
    return NPT_SUCCESS;
}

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
    available = size > m_Position ? size - m_Position : 0;
    return NPT_SUCCESS;
}
