/*
 * Maps a result code to a fixed English phrase through one switch. The phrases are string
 * literals, so the caller may keep the pointer and must not free it.
 */
#include "platform/kit/NPT_Results.h"

const char* NPT_ResultText(NPT_Result result) {
    switch (result) {
    case NPT_SUCCESS: return "success";
    case NPT_FAILURE: return "failure";
    case NPT_ERROR_INVALID_PARAMETERS: return "invalid parameters";
    case NPT_ERROR_PERMISSION_DENIED: return "permission denied";
    case NPT_ERROR_OUT_OF_MEMORY: return "out of memory";
    case NPT_ERROR_NO_SUCH_ITEM: return "no such item";
    case NPT_ERROR_INTERNAL: return "internal error";
    case NPT_ERROR_INVALID_STATE: return "invalid state";
    case NPT_ERROR_INVALID_FORMAT: return "invalid format";
    case NPT_ERROR_INVALID_SYNTAX: return "invalid syntax";
    case NPT_ERROR_NOT_IMPLEMENTED: return "not implemented";
    case NPT_ERROR_NOT_SUPPORTED: return "not supported";
    case NPT_ERROR_TIMEOUT: return "timeout";
    case NPT_ERROR_OUT_OF_RANGE: return "out of range";
    case NPT_ERROR_READ_FAILED: return "read failed";
    case NPT_ERROR_WRITE_FAILED: return "write failed";
    case NPT_ERROR_EOS: return "end of stream";
    case NPT_ERROR_CONNECTION_REFUSED: return "connection refused";
    case NPT_ERROR_CONNECTION_FAILED: return "connection failed";
    case NPT_ERROR_HOST_UNKNOWN: return "host unknown";
    case NPT_ERROR_BIND_FAILED: return "bind failed";
    case NPT_ERROR_SOCKET_FAILED: return "socket failed";
    case NPT_ERROR_HTTP_INVALID_RESPONSE: return "invalid HTTP response";
    case NPT_ERROR_HTTP_STATUS: return "HTTP error status";
    case NPT_ERROR_BODY_TOO_LARGE: return "body too large";
    // Codes without a case of their own, such as NPT_ERROR_OVERFLOW or NPT_ERROR_CANCELLED, end up
    // here, as does any unknown number. Log the number as well where the difference matters. A new
    // code in the header compiles without a case and reads as "error" until one is added.
    default: return "error";
    }
}
