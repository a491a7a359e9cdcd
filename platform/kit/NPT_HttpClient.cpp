/*
 * Runs one HTTP exchange at a time on a libcurl easy handle that is kept between requests.
 * SendRequest checks the URL and the abort flag, sets the handle's options, builds the header list
 * and blocks in curl_easy_perform. Meanwhile libcurl calls onHeader and onBody, which fill an
 * Exchange on SendRequest's stack, and onProgress, which polls the abort flag. A callback can do
 * no more than stop the transfer, so onHeader and onBody also note the reason in the Exchange, and
 * SendRequest turns it into a result code. Get is a thin layer over SendRequest that accepts
 * status 200 alone.
 */
#include "platform/kit/NPT_HttpClient.h"

#include <curl/curl.h>

#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/net/CurlEasy.h"
#include "platform/net/CurlSlist.h"
#include "platform/net/HttpHeaderLine.h"

namespace {

constexpr const char* kTag = "kit.http.client";

// What the callbacks share during one request. SendRequest initialises the first three fields by
// position, so their order matters.
struct Exchange {
    NPT_HttpResponse* response;
    std::string body;
    NPT_LargeSize maxBody;
    bool tooLarge = false;
    unsigned headerCount = 0;
    bool badHeaders = false;
};

size_t onBody(char* data, size_t size, size_t count, void* cls) {
    auto* ex = static_cast<Exchange*>(cls);
    size_t n = size * count;
    // Tested before the append, so the body never grows past the cap, and exactly maxBody bytes
    // still pass: with a cap of 1000 and 900 held, a chunk of 100 is taken and one of 101 stops
    // the transfer.
    if (ex->body.size() + n > ex->maxBody) {
        ex->tooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    ex->body.append(data, n);
    return n;
}

// A non-zero answer makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK. The flag is atomic
// because Abort may set it from another thread while this one is blocked in the transfer.
int onProgress(void* cls, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cls)->load() ? 1 : 0;
}

// libcurl hands over one whole header line per call, the status line included. Any return value
// other than n ends the transfer, so ignored lines must answer n too.
size_t onHeader(char* data, size_t size, size_t count, void* cls) {
    auto* ex = static_cast<Exchange*>(cls);
    size_t n = size * count;
    if (n > lv::HttpHeaderLine::kMaxLineLength) {
        ex->badHeaders = true;
        return 0;
    }
    lv::HttpHeaderLine line = lv::HttpHeaderLine::parse(std::string_view(data, n));
    switch (line.kind) {
    case lv::HttpHeaderLine::Kind::Status:
        // A new status line (after a 100 Continue, say): start over.
        ex->response->GetHeaders().Clear();
        // Without this the fields of an interim answer would count against the limit of the final
        // one.
        ex->headerCount = 0;
        ex->response->SetStatus(static_cast<NPT_HttpStatusCode>(line.statusCode), NPT_String(line.reason));
        ex->response->SetProtocol(NPT_String(line.protocol));
        break;
    case lv::HttpHeaderLine::Kind::Field:
        // Counted before the test, so exactly kMaxFields fields are accepted and the next one
        // fails the exchange.
        if (++ex->headerCount > lv::HttpHeaderLine::kMaxFields) {
            ex->badHeaders = true;
            return 0;
        }
        ex->response->GetHeaders().AddHeader(NPT_String(line.name), NPT_String(line.value));
        break;
    case lv::HttpHeaderLine::Kind::End:
    case lv::HttpHeaderLine::Kind::Other:  // folded or junk lines are ignored
        break;
    }
    return n;
}

} // namespace

// The easy handle, reused across requests so connections to the same peer
// are kept alive.
struct NPT_HttpClient::Curl {
    lv::CurlEasy easy;
};

NPT_HttpClient::NPT_HttpClient() : curl_(std::make_unique<Curl>()) {}

// Defined here because unique_ptr needs the complete Curl type to delete it, and the header only
// declares it.
NPT_HttpClient::~NPT_HttpClient() = default;

// Takes effect with the next SendRequest, which reads both values anew. Zero or less leaves
// libcurl's own default in place.
void NPT_HttpClient::SetTimeouts(NPT_Timeout connection_timeout, NPT_Timeout total_timeout) {
    connectTimeout_ = connection_timeout;
    totalTimeout_ = total_timeout;
}

// On failure `response` may already hold the status and headers that arrived before the error, but
// not the body, which is attached only at the end.
NPT_Result NPT_HttpClient::SendRequest(NPT_HttpRequest& request, NPT_HttpResponse& response) {
    const NPT_HttpUrl& url = request.GetUrl();
    if (!url.IsValid() || url.GetScheme() != "http") return NPT_ERROR_INVALID_PARAMETERS;
    // Abort stays in force until ResetAbort, so a request started after it fails here without
    // touching the network.
    if (aborted_) return NPT_ERROR_CANCELLED;
    if (!curl_->easy.valid()) curl_->easy = lv::CurlEasy();
    CURL* c = curl_->easy.get();
    if (!c) return NPT_ERROR_INTERNAL;
    // Options outlive a transfer: without this, the NOBODY of a HEAD or the custom method of an
    // earlier request would carry over, as would pointers to that call's locals.
    curl_->easy.reset();

    Exchange ex{&response, {}, maxBody_};
    response = NPT_HttpResponse(0, "");
    NPT_String target = url.ToString(false);
    curl_easy_setopt(c, CURLOPT_URL, target.GetChars());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which act on the whole process and do not
    // suit a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The asterisk matches every host, so proxy settings from the environment are not used either.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (connectTimeout_ > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_));
    if (totalTimeout_ > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    // libcurl calls the progress function only when NOPROGRESS is off; without this line Abort
    // could not stop a running transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &aborted_);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                     request.GetProtocol() == NPT_HTTP_PROTOCOL_1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);

    const NPT_String& method = request.GetMethod();
    const NPT_HttpEntity* entity = request.GetEntity();
    // NOBODY also tells libcurl not to wait for the bytes that a HEAD answer's Content-Length
    // announces. An entity body is not sent on this path.
    if (method == NPT_HTTP_METHOD_HEAD) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != NPT_HTTP_METHOD_GET || entity->HasBody()) {
        if (method != NPT_HTTP_METHOD_GET) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.GetChars());
        if (entity->HasBody()) {
            // libcurl keeps this pointer without copying the bytes, so the entity must stay
            // unchanged until curl_easy_perform returns. The explicit size lets a body contain
            // zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, entity->GetBody().GetChars());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(entity->GetBody().GetLength()));
        }
    }

    lv::CurlSlist headers;
    bool hasAgent = false;
    for (const auto& h : request.GetHeaders().GetHeaders()) {
        if (h.GetName().Compare(NPT_HTTP_HEADER_USER_AGENT, true) == 0) hasAgent = true;
        headers.append(std::string(h.GetName().GetChars()) + ": " + h.GetValue().GetChars());
    }
    if (!hasAgent)
        headers.append(std::string("User-Agent: ") + PLT_Constants::GetInstance().GetDefaultUserAgent().GetChars());
    // The request's own Content-Type header wins over the entity's type, so the two are not both
    // sent.
    if (!entity->GetContentType().IsEmpty() && !request.GetHeaders().GetHeader(NPT_HTTP_HEADER_CONTENT_TYPE))
        headers.append(std::string("Content-Type: ") + entity->GetContentType().GetChars());
    headers.append("Expect:");  // no 100-continue round trip for small bodies
    // The handle refers to the list without copying it, so `headers` has to live until the
    // transfer is over.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        NPT_Result r = NPT_ERROR_CONNECTION_FAILED;
        // The order of these tests matters. A callback that refuses data shows up in `rc` as a
        // mere write error, which would end as NPT_ERROR_CONNECTION_FAILED, so the flags in `ex`
        // tell an oversized body from bad headers.
        if (ex.tooLarge) r = NPT_ERROR_BODY_TOO_LARGE;
        else if (rc == CURLE_ABORTED_BY_CALLBACK) r = NPT_ERROR_CANCELLED;
        else if (ex.badHeaders) r = NPT_ERROR_HTTP_INVALID_RESPONSE;
        else if (rc == CURLE_OPERATION_TIMEDOUT) r = NPT_ERROR_TIMEOUT;
        else if (rc == CURLE_COULDNT_CONNECT) r = NPT_ERROR_CONNECTION_REFUSED;
        else if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_RECV_ERROR) r = NPT_ERROR_HTTP_INVALID_RESPONSE;
        lv::Log::debug(kTag, "%s %s failed: %s", method.GetChars(), target.GetChars(), curl_easy_strerror(rc));
        return r;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Sets the final code from libcurl and keeps the reason phrase that onHeader stored.
    response.SetStatus(static_cast<NPT_HttpStatusCode>(code), response.GetReasonPhrase());
    response.GetEntity()->SetInputStream(NPT_String(std::move(ex.body)));
    if (const NPT_String* type = response.GetHeaders().GetHeaderValue(NPT_HTTP_HEADER_CONTENT_TYPE))
        response.GetEntity()->SetContentType(*type);
    return NPT_SUCCESS;
}

// `body` is written only for a 200. For another status, say 404, `out` still receives the whole
// response, so the caller can look at it; after a transport failure neither is touched.
NPT_Result NPT_HttpClient::Get(const NPT_HttpUrl& url, NPT_String& body, NPT_HttpResponse* out) {
    NPT_HttpRequest request(url, NPT_HTTP_METHOD_GET);
    NPT_HttpResponse response;
    NPT_Result r = SendRequest(request, response);
    if (NPT_FAILED(r)) return r;
    if (response.GetStatusCode() != 200) {
        if (out) *out = response;
        return NPT_ERROR_HTTP_STATUS;
    }
    body = response.GetEntity()->GetBody();
    if (out) *out = response;
    return NPT_SUCCESS;
}
