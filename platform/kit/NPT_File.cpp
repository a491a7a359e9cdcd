/*
 * Describes paths on disk and opens regular files as input streams, turning errno into the kit's
 * result codes. OpenInputStream yields just a stream, while OpenRegularFile opens and stats once
 * and passes both results to AdoptRegularFile, which fills the info and builds a stream that
 * already knows its size. A descriptor belongs to these functions until an NPT_FileInputStream
 * takes it, so a refusal after the open closes it first.
 */
#include "platform/kit/NPT_File.h"

#include "platform/kit/NPT_FileInputStream.h"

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
    // Widened to 64 bits before multiplying, so the product does not overflow a narrower time_t. 2
    // s and 5 ns become 2000000005.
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
    // A directory also opens read-only without error, so the type is checked, on the descriptor
    // itself rather than by asking the path again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return NPT_ERROR_PERMISSION_DENIED;
    }
    stream = NPT_InputStreamReference(new NPT_FileInputStream(fd));
    return NPT_SUCCESS;
}

NPT_Result NPT_File::OpenRegularFile(const char* path, NPT_InputStreamReference& stream, NPT_FileInfo& info)
{
    if (!path || !*path) return NPT_ERROR_INVALID_PARAMETERS;
    // Non-blocking, so that opening a FIFO returns at once; reads of a
    // regular file do not look at the flag.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Only EACCES and EPERM count as denied here; any other error reads as no such item, whereas
    // OpenInputStream treats unlisted errors as denied.
    if (fd < 0) return errno == EACCES || errno == EPERM ? NPT_ERROR_PERMISSION_DENIED : NPT_ERROR_NO_SUCH_ITEM;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    return AdoptRegularFile(fd, st, stream, info);
}

NPT_Result NPT_File::AdoptRegularFile(int fd, const struct stat& st, NPT_InputStreamReference& stream,
                                      NPT_FileInfo& info)
{
    if (fd < 0) return NPT_ERROR_INVALID_PARAMETERS;
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    info.m_Type = NPT_FileInfo::FILE_TYPE_REGULAR;
    info.m_Size = static_cast<NPT_LargeSize>(st.st_size);
    info.m_ModificationTime =
        NPT_TimeStamp::FromNanos(NPT_Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    stream = NPT_InputStreamReference(new NPT_FileInputStream(fd, info.m_Size));
    return NPT_SUCCESS;
}
