#pragma once
// The URL error domain: the codes URL loading reports and the one table that
// turns libcurl's results into them.
#include <curl/curl.h>

#include "platform/net/Error.h"

namespace lv {

namespace URLErrorCode {
inline constexpr long Unknown = -1;
inline constexpr long Cancelled = -999;
inline constexpr long BadURL = -1000;
inline constexpr long TimedOut = -1001;
inline constexpr long UnsupportedURL = -1002;
inline constexpr long CannotFindHost = -1003;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;
inline constexpr long HTTPTooManyRedirects = -1007;
inline constexpr long BadServerResponse = -1011;
inline constexpr long DataLengthExceedsMaximum = -1103;
inline constexpr long SecureConnectionFailed = -1200;
inline constexpr long ServerCertificateUntrusted = -1202;
inline constexpr long CannotCreateFile = -3000;
inline constexpr long CannotWriteToFile = -3003;
} // namespace URLErrorCode

inline constexpr char URLErrorDomain[] = "NSURLErrorDomain";

// An error of the URL domain with the code's standard description.
Error makeURLError(long code);
// libcurl's result of a finished transfer as a URL error.
Error urlErrorFromCurl(CURLcode result);

} // namespace lv
