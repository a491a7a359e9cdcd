/*
 * Defines the result type, its codes and the two tests callers apply to them. The codes are
 * grouped by area, with general ones from -20000, streams from -20300, network from -20400 and
 * HTTP from -20500.
 */
#pragma once
// Result codes of the kit: 0 is success, every failure is negative. Nothing
// in the kit throws across its boundary; operations return one of these.
typedef int NPT_Result;

constexpr NPT_Result NPT_SUCCESS = 0;
constexpr NPT_Result NPT_FAILURE = -1;

// Codes used as case labels in NPT_ResultText must have distinct values, or that switch no longer
// compiles.
constexpr NPT_Result NPT_ERROR_INVALID_PARAMETERS = -20000;
constexpr NPT_Result NPT_ERROR_PERMISSION_DENIED = -20001;
constexpr NPT_Result NPT_ERROR_OUT_OF_MEMORY = -20002;
constexpr NPT_Result NPT_ERROR_NO_SUCH_NAME = -20003;
constexpr NPT_Result NPT_ERROR_NO_SUCH_PROPERTY = -20004;
constexpr NPT_Result NPT_ERROR_NO_SUCH_ITEM = -20005;
constexpr NPT_Result NPT_ERROR_NO_SUCH_CLASS = -20006;
// The string-to-number conversions return this for well-formed text whose value does not fit the
// target type, as opposed to NPT_ERROR_INVALID_SYNTAX for text that is not a number.
constexpr NPT_Result NPT_ERROR_OVERFLOW = -20007;
constexpr NPT_Result NPT_ERROR_INTERNAL = -20008;
constexpr NPT_Result NPT_ERROR_INVALID_STATE = -20009;
constexpr NPT_Result NPT_ERROR_INVALID_FORMAT = -20010;
constexpr NPT_Result NPT_ERROR_INVALID_SYNTAX = -20011;
constexpr NPT_Result NPT_ERROR_NOT_IMPLEMENTED = -20012;
constexpr NPT_Result NPT_ERROR_NOT_SUPPORTED = -20013;
constexpr NPT_Result NPT_ERROR_TIMEOUT = -20014;
constexpr NPT_Result NPT_ERROR_WOULD_BLOCK = -20015;
constexpr NPT_Result NPT_ERROR_TERMINATED = -20016;
constexpr NPT_Result NPT_ERROR_OUT_OF_RANGE = -20017;
constexpr NPT_Result NPT_ERROR_NOT_ENOUGH_SPACE = -20018;
constexpr NPT_Result NPT_ERROR_INTERRUPTED = -20019;
constexpr NPT_Result NPT_ERROR_CANCELLED = -20020;

// Streams and I/O.
constexpr NPT_Result NPT_ERROR_READ_FAILED = -20300;
constexpr NPT_Result NPT_ERROR_WRITE_FAILED = -20301;
constexpr NPT_Result NPT_ERROR_EOS = -20302;

// Network.
constexpr NPT_Result NPT_ERROR_CONNECTION_REFUSED = -20400;
constexpr NPT_Result NPT_ERROR_CONNECTION_FAILED = -20401;
constexpr NPT_Result NPT_ERROR_HOST_UNKNOWN = -20402;
constexpr NPT_Result NPT_ERROR_BIND_FAILED = -20403;
constexpr NPT_Result NPT_ERROR_SOCKET_FAILED = -20404;

// HTTP.
constexpr NPT_Result NPT_ERROR_HTTP_INVALID_RESPONSE = -20500;
constexpr NPT_Result NPT_ERROR_HTTP_STATUS = -20501;
constexpr NPT_Result NPT_ERROR_BODY_TOO_LARGE = -20502;

// Success is exactly 0, so a positive value counts as a failure too. The two tests are exact
// opposites, and a count or length must not be passed through them.
constexpr bool NPT_SUCCEEDED(NPT_Result result) { return result == NPT_SUCCESS; }
constexpr bool NPT_FAILED(NPT_Result result) { return result != NPT_SUCCESS; }

// A short English name of a result, for log lines.
const char* NPT_ResultText(NPT_Result result);
