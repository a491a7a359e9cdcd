#pragma once
// Files on disk: what the HTTP file serving needs to know of a path, and
// opening one for reading (NPT_FileInputStream).
#include <sys/stat.h>

#include "platform/kit/NPT_InputStream.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Time.h"

struct NPT_FileInfo {
    enum Type { FILE_TYPE_UNKNOWN, FILE_TYPE_REGULAR, FILE_TYPE_DIRECTORY, FILE_TYPE_OTHER };
    Type m_Type = FILE_TYPE_UNKNOWN;
    NPT_LargeSize m_Size = 0;
    NPT_TimeStamp m_ModificationTime;
};

class NPT_File {
public:
    // Follows symbolic links. NPT_ERROR_NO_SUCH_ITEM when nothing is there.
    static NPT_Result GetInfo(const char* path, NPT_FileInfo& info);
    static bool Exists(const char* path);
    // Opens a regular file for reading. NPT_ERROR_NO_SUCH_ITEM when it does
    // not exist, NPT_ERROR_PERMISSION_DENIED when it cannot be read or is not
    // a regular file.
    static NPT_Result OpenInputStream(const char* path, NPT_InputStreamReference& stream);
    // Opens `path` and looks at what was opened once: `info` is its stat and
    // the stream answers GetSize with that size. NPT_ERROR_NO_SUCH_ITEM when
    // nothing is there or it is not a regular file (never waiting on a FIFO),
    // NPT_ERROR_PERMISSION_DENIED when it cannot be read.
    static NPT_Result OpenRegularFile(const char* path, NPT_InputStreamReference& stream, NPT_FileInfo& info);
    // The same for a descriptor already opened for reading, with its fstat
    // `st`: the stream takes it. NPT_ERROR_NO_SUCH_ITEM (and `fd` closed)
    // when it is not a regular file.
    static NPT_Result AdoptRegularFile(int fd, const struct stat& st, NPT_InputStreamReference& stream,
                                       NPT_FileInfo& info);
};
