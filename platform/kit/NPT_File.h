#pragma once
// Files on disk: what the HTTP file serving needs to know of a path, and an
// input stream over an open file. A stream is used by one thread at a time.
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
};

// Reads an open file; owns its descriptor.
class NPT_FileInputStream : public NPT_InputStream {
public:
    explicit NPT_FileInputStream(int fd) : m_Fd(fd) {}
    ~NPT_FileInputStream() override;
    NPT_FileInputStream(const NPT_FileInputStream&) = delete;
    NPT_FileInputStream& operator=(const NPT_FileInputStream&) = delete;

    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    // Any offset, also past the end (the next Read then answers NPT_ERROR_EOS).
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;

private:
    int m_Fd;
    NPT_Position m_Position = 0;
};
