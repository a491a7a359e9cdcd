#pragma once
// Attaching a body stream to an HTTP response, with one byte range of the
// request's "Range" header applied. Called on the HTTP worker thread that
// serves the request.
#include "platform/kit/NPT_InputStream.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"

class NPT_HttpResponse;

class NPT_HttpFileRequestHandler {
public:
    enum RangeResult {
        RANGE_OK,             // first..last (inclusive) lies inside the body
        RANGE_UNSATISFIABLE,  // well-formed but outside the body: 416
        RANGE_MALFORMED,      // not one "bytes=" range: 400
    };
    // One range of a "Range" value over a body of `size` bytes: "bytes=A-B"
    // (B clipped to the end), "bytes=A-", "bytes=-N" (the last N bytes).
    // Several ranges, A > B, non-digits and overflow are malformed.
    static RangeResult ParseRange(const char* range_value, NPT_LargeSize size, NPT_Position& first,
                                  NPT_Position& last);

    // Makes `stream` the body of `response`. Without `range_value` (null or
    // empty) the whole stream is sent with its GetSize length, or without a
    // length when GetSize answers 0 or UINT64_MAX. With a range of a stream of
    // known size: 206 with Content-Range and only those bytes, 416 with
    // "Content-Range: bytes */<size>" and no body, or 400 with no body. A
    // stream of unknown size ignores the range and is sent whole (status 200).
    // Fails when the stream cannot seek to the range's start.
    static NPT_Result SetupResponseBody(NPT_HttpResponse& response, NPT_InputStreamReference& stream,
                                        const char* range_value = nullptr);
};
