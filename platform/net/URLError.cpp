/*
 * Builds errors of the URL domain from two constant tables. A libcurl result is first looked up
 * for its code, and that code is then looked up for its text, so both entry points share the same
 * wording. Neither lookup can fail: a miss falls back to a generic error.
 */
#include "platform/net/URLError.h"

namespace lv {
namespace {

// Pairs a code with its description. The texts are string literals, so the pointers stay valid for
// the whole run.
struct CodeText {
    long code;
    const char* text;
};

// Unknown has no row and takes the fallback text in makeURLError. A new code needs a row here, or
// it will read "unknown error" too.
constexpr CodeText kTexts[] = {
    {URLErrorCode::Cancelled, "cancelled"},
    {URLErrorCode::BadURL, "unsupported URL"},
    {URLErrorCode::TimedOut, "The request timed out."},
    {URLErrorCode::UnsupportedURL, "unsupported URL"},
    {URLErrorCode::CannotFindHost, "A server with the specified hostname could not be found."},
    {URLErrorCode::CannotConnectToHost, "Could not connect to the server."},
    {URLErrorCode::NetworkConnectionLost, "The network connection was lost."},
    {URLErrorCode::HTTPTooManyRedirects, "too many HTTP redirects"},
    {URLErrorCode::BadServerResponse, "The server returned a bad response."},
    {URLErrorCode::DataLengthExceedsMaximum, "resource exceeds maximum size"},
    {URLErrorCode::SecureConnectionFailed, "An SSL error has occurred and a secure connection to the server cannot be made."},
    {URLErrorCode::ServerCertificateUntrusted, "The certificate for this server is invalid."},
    {URLErrorCode::CannotCreateFile, "The file could not be created."},
    {URLErrorCode::CannotWriteToFile, "The file could not be written."},
};

// Several libcurl results may share one code, so the mapping cannot be reversed: receive, send,
// partial file and empty reply all become NetworkConnectionLost.
struct CurlCode {
    CURLcode curl;
    long code;
};

// Every libcurl result that a transfer of ours can end with; anything else is Unknown.
constexpr CurlCode kCurlCodes[] = {
    {CURLE_ABORTED_BY_CALLBACK, URLErrorCode::Cancelled},
    {CURLE_URL_MALFORMAT, URLErrorCode::BadURL},
    {CURLE_OPERATION_TIMEDOUT, URLErrorCode::TimedOut},
    {CURLE_UNSUPPORTED_PROTOCOL, URLErrorCode::UnsupportedURL},
    {CURLE_COULDNT_RESOLVE_HOST, URLErrorCode::CannotFindHost},
    {CURLE_COULDNT_RESOLVE_PROXY, URLErrorCode::CannotFindHost},
    {CURLE_COULDNT_CONNECT, URLErrorCode::CannotConnectToHost},
    {CURLE_RECV_ERROR, URLErrorCode::NetworkConnectionLost},
    {CURLE_SEND_ERROR, URLErrorCode::NetworkConnectionLost},
    {CURLE_PARTIAL_FILE, URLErrorCode::NetworkConnectionLost},
    {CURLE_GOT_NOTHING, URLErrorCode::NetworkConnectionLost},
    {CURLE_TOO_MANY_REDIRECTS, URLErrorCode::HTTPTooManyRedirects},
    {CURLE_WEIRD_SERVER_REPLY, URLErrorCode::BadServerResponse},
    {CURLE_BAD_CONTENT_ENCODING, URLErrorCode::BadServerResponse},
    {CURLE_HTTP2, URLErrorCode::BadServerResponse},
    {CURLE_HTTP2_STREAM, URLErrorCode::BadServerResponse},
    {CURLE_FILESIZE_EXCEEDED, URLErrorCode::DataLengthExceedsMaximum},
    {CURLE_SSL_CONNECT_ERROR, URLErrorCode::SecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, URLErrorCode::ServerCertificateUntrusted},
    {CURLE_SSL_CACERT_BADFILE, URLErrorCode::ServerCertificateUntrusted},
    {CURLE_WRITE_ERROR, URLErrorCode::CannotWriteToFile},
};

} // namespace

// A code without a row is kept as it is in the error; only its text is generic.
Error makeURLError(long code) {
    for (const auto& t : kTexts)
        if (t.code == code) return Error{URLErrorDomain, code, t.text};
    return Error{URLErrorDomain, code, "unknown error"};
}

// CURLE_OPERATION_TIMEDOUT, for example, finds TimedOut and yields -1001 with "The request timed
// out." CURLE_OK has no row and would come out as an Unknown error, so call this for failures
// only.
Error urlErrorFromCurl(CURLcode result) {
    for (const auto& c : kCurlCodes)
        if (c.curl == result) return makeURLError(c.code);
    Error e = makeURLError(URLErrorCode::Unknown);
    // libcurl's own wording is added here because the code alone no longer tells which result it
    // was.
    e.description += std::string(" (") + curl_easy_strerror(result) + ")";
    return e;
}

} // namespace lv
