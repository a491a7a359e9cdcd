#pragma once
// An input stream over an open file. Used by one thread at a time (the one
// serving its request).
#include "platform/kit/NPT_InputStream.h"

// Reads an open file; owns its descriptor.
class NPT_FileInputStream : public NPT_InputStream {
public:
    explicit NPT_FileInputStream(int fd) : m_Fd(fd) {}
    // A file whose size was just looked at: GetSize answers it without asking again.
    NPT_FileInputStream(int fd, NPT_LargeSize size) : m_Fd(fd), m_KnownSize(size), m_SizeKnown(true) {}
    ~NPT_FileInputStream() override;
    NPT_FileInputStream(const NPT_FileInputStream&) = delete;
    NPT_FileInputStream& operator=(const NPT_FileInputStream&) = delete;

    NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) override;
    // Any offset, also past the end (the next Read then answers NPT_ERROR_EOS).
    NPT_Result Seek(NPT_Position offset) override;
    NPT_Result Tell(NPT_Position& offset) override;
    NPT_Result GetSize(NPT_LargeSize& size) override;
    NPT_Result GetAvailable(NPT_LargeSize& available) override;
    // The open file, for a server that hands it to the kernel (still owned here).
    int GetDescriptor() const { return m_Fd; }

private:
    int m_Fd;
    NPT_Position m_Position = 0;
    NPT_LargeSize m_KnownSize = 0;
    bool m_SizeKnown = false;
};
