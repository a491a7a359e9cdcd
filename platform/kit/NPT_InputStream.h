#pragma once
// Readable byte streams, shared through a counted reference so that an HTTP
// response can own its body stream until the response ends.
//
// Read answers NPT_ERROR_EOS at the end of the stream (with nothing read),
// which ends a body normally. GetSize may answer 0 or UINT64_MAX for a stream
// whose length is not known in advance.
#include "platform/kit/NPT_Reference.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"

#include <vector>

class NPT_InputStream {
public:
    virtual ~NPT_InputStream() = default;
    // Reads from the current position to the end into `buffer` (replacing its
    // content); with `max_read` not 0, fails with NPT_ERROR_BODY_TOO_LARGE once
    // more than that would be needed. Any read failure other than the end is returned.
    virtual NPT_Result Load(std::vector<NPT_Byte>& buffer, NPT_Size max_read = 0);
    // Reads up to `bytes_to_read` bytes; `bytes_read` (when given) receives the count.
    virtual NPT_Result Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr) = 0;
    // Reads exactly `bytes_to_read` bytes, calling Read as often as needed.
    // NPT_ERROR_EOS when the stream ends first (the bytes got so far stay in
    // `buffer` and are counted in `bytes_read`).
    virtual NPT_Result ReadFully(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read = nullptr);
    virtual NPT_Result Seek(NPT_Position offset) = 0;
    // Moves `count` bytes forward: a Seek when the stream can, else reading
    // and dropping them (NPT_ERROR_EOS when the stream ends first).
    virtual NPT_Result Skip(NPT_LargeSize count);
    virtual NPT_Result Tell(NPT_Position& offset) = 0;
    virtual NPT_Result GetSize(NPT_LargeSize& size) = 0;
    virtual NPT_Result GetAvailable(NPT_LargeSize& available) = 0;
    // The largest read a server asks of this stream at once when it sends it
    // as a response body; 0 leaves the server's own block (64 KiB). A stream
    // whose reads give what is there, rather than wait to fill the buffer,
    // can take larger blocks without delaying its first bytes.
    virtual NPT_Size GetPreferredReadSize() { return 0; }
    // A stream whose next `length` bytes lie in a file as they stand may
    // give a descriptor of its own for that file (the caller closes it) and
    // where those bytes start in it; the server then sends them as it sends a
    // plain file (sendfile). -1: read the stream.
    virtual int GetFileRange(NPT_LargeSize /*length*/, NPT_Position& /*file_offset*/) { return -1; }
    // A stream whose bytes come into a file while it is read (a relay's
    // cache) may put its next `length` bytes on the connected `socket`
    // itself, from that file (sendfile), waiting for them as its reads do:
    // CanSendTo says so before the answer is made. The server then closes
    // the connection after the body. `sent`: the bytes put on the socket.
    virtual bool CanSendTo() { return false; }
    virtual NPT_Result SendTo(int /*socket*/, NPT_LargeSize /*length*/, NPT_LargeSize& sent) {
        sent = 0;
        return NPT_ERROR_NOT_IMPLEMENTED;
    }
};

typedef NPT_Reference<NPT_InputStream> NPT_InputStreamReference;
