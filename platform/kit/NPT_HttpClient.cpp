#include "platform/kit/NPT_HttpClient.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_Constants.h"

namespace {

constexpr const char* kTag = "kit.http.client";

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A list of header lines, freed with the wrapper.
class CurlSlist {
public:
    CurlSlist() = default;
    ~CurlSlist() { curl_slist_free_all(list_); }
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;
    void append(const std::string& line) {
        if (curl_slist* l = curl_slist_append(list_, line.c_str())) list_ = l;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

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
    if (ex->body.size() + n > ex->maxBody) {
        ex->tooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    ex->body.append(data, n);
    return n;
}

int onProgress(void* cls, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cls)->load() ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* cls) {
    auto* ex = static_cast<Exchange*>(cls);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after a 100 Continue, say): start over.
        ex->response->GetHeaders().Clear();
        ex->headerCount = 0;
        std::size_t sp1 = line.find(' ');
        std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        NPT_String reason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
        unsigned code = 0;
        if (sp1 != std::string::npos)
            NPT_String(line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1))
                .ToInteger(code);
        ex->response->SetStatus(code, reason);
        ex->response->SetProtocol(NPT_String(line.substr(0, sp1)));
        return n;
    }
    if (line.empty()) return n;
    if (++ex->headerCount > 100 || line.size() > 8192) {
        ex->badHeaders = true;
        return 0;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return n;  // folded or junk line: ignored
    NPT_String name(line.substr(0, colon));
    NPT_String value(line.substr(colon + 1));
    name.Trim();
    value.Trim();
    ex->response->GetHeaders().AddHeader(name, value);
    return n;
}

} // namespace

// The easy handle, cleaned up with its owner; reused across requests so
// connections to the same peer are kept alive.
struct NPT_HttpClient::Curl {
    Curl() = default;
    Curl(Curl&& o) noexcept : handle(o.handle) { o.handle = nullptr; }
    Curl& operator=(Curl&& o) noexcept {
        std::swap(handle, o.handle);
        return *this;
    }
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;
    ~Curl() {
        if (handle) curl_easy_cleanup(handle);
    }
    CURL* handle = nullptr;
};

NPT_HttpClient::NPT_HttpClient() : curl_(std::make_unique<Curl>()) { globalInit(); }

NPT_HttpClient::~NPT_HttpClient() = default;

void NPT_HttpClient::SetTimeouts(NPT_Timeout connection_timeout, NPT_Timeout total_timeout) {
    connectTimeout_ = connection_timeout;
    totalTimeout_ = total_timeout;
}

NPT_Result NPT_HttpClient::SendRequest(NPT_HttpRequest& request, NPT_HttpResponse& response) {
    const NPT_HttpUrl& url = request.GetUrl();
    if (!url.IsValid() || url.GetScheme() != "http") return NPT_ERROR_INVALID_PARAMETERS;
    if (aborted_) return NPT_ERROR_CANCELLED;
    if (!curl_->handle) curl_->handle = curl_easy_init();
    CURL* c = curl_->handle;
    if (!c) return NPT_ERROR_INTERNAL;
    curl_easy_reset(c);

    Exchange ex{&response, {}, maxBody_};
    response = NPT_HttpResponse(0, "");
    NPT_String target = url.ToString(false);
    curl_easy_setopt(c, CURLOPT_URL, target.GetChars());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (connectTimeout_ > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_));
    if (totalTimeout_ > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &aborted_);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                     request.GetProtocol() == NPT_HTTP_PROTOCOL_1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);

    const NPT_String& method = request.GetMethod();
    const NPT_HttpEntity* entity = request.GetEntity();
    if (method == NPT_HTTP_METHOD_HEAD) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != NPT_HTTP_METHOD_GET || entity->HasBody()) {
        if (method != NPT_HTTP_METHOD_GET) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.GetChars());
        if (entity->HasBody()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, entity->GetBody().GetChars());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(entity->GetBody().GetLength()));
        }
    }

    CurlSlist headers;
    bool hasAgent = false;
    for (const auto& h : request.GetHeaders().GetHeaders()) {
        if (h.GetName().Compare(NPT_HTTP_HEADER_USER_AGENT, true) == 0) hasAgent = true;
        headers.append(std::string(h.GetName().GetChars()) + ": " + h.GetValue().GetChars());
    }
    if (!hasAgent)
        headers.append(std::string("User-Agent: ") + PLT_Constants::GetInstance().GetDefaultUserAgent().GetChars());
    if (!entity->GetContentType().IsEmpty() && !request.GetHeaders().GetHeader(NPT_HTTP_HEADER_CONTENT_TYPE))
        headers.append(std::string("Content-Type: ") + entity->GetContentType().GetChars());
    headers.append("Expect:");  // no 100-continue round trip for small bodies
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        NPT_Result r = NPT_ERROR_CONNECTION_FAILED;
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
    response.SetStatus(static_cast<NPT_HttpStatusCode>(code), response.GetReasonPhrase());
    response.GetEntity()->SetInputStream(NPT_String(std::move(ex.body)));
    if (const NPT_String* type = response.GetHeaders().GetHeaderValue(NPT_HTTP_HEADER_CONTENT_TYPE))
        response.GetEntity()->SetContentType(*type);
    return NPT_SUCCESS;
}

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
