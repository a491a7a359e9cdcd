/*
 * Parses a text through a libcurl URL handle and keeps only the serialised result, so a URL object
 * is a plain string that has already parsed once. Both factories end in the same serialising step.
 * The accessors load that string into a new handle per call and extract one part, which makes them
 * costlier than a field read.
 */
#include "platform/net/URL.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "platform/net/CurlEasy.h"

namespace lv {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

constexpr std::size_t kMaxUrlLength = 64 * 1024;

// Copies a string libcurl allocated and frees it with curl_free, so the caller must not use s
// afterwards. Null becomes an empty string.
std::string take(char* s) {
    std::string out = s ? s : "";
    curl_free(s);
    return out;
}

std::optional<std::string> normalised(CURLU* u) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
    return take(full);
}

} // namespace

std::optional<URL> URL::withString(const std::string& text) {
    if (text.empty() || text.size() > kMaxUrlLength) return std::nullopt;
    CurlEasy::globalInit();
    CurlUrl u(curl_url());
    // The flag admits schemes this libcurl build cannot transfer; without it, they would fail to
    // parse.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto s = normalised(u.get());
    if (!s) return std::nullopt;
    return URL(std::move(*s));
}

std::optional<URL> URL::withString(const std::string& reference, const URL& base) {
    if (reference.size() > kMaxUrlLength) return std::nullopt;
    // A reference that is absolute by itself wins, and the base is not consulted. Otherwise a base
    // path of /a/list.m3u8 and the reference seg1.ts give /a/seg1.ts.
    if (auto standalone = withString(reference)) return standalone;
    CurlUrl u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // Setting a relative URL on a handle that holds one resolves it.
    if (curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto s = normalised(u.get());
    if (!s) return std::nullopt;
    return URL(std::move(*s));
}

// An absent part and a failed lookup both come back as an empty string, so callers cannot tell
// them apart.
std::string URL::part(int which, unsigned flags) const {
    CurlUrl u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    char* out = nullptr;
    if (curl_url_get(u.get(), static_cast<CURLUPart>(which), &out, flags) != CURLUE_OK) return {};
    return take(out);
}

std::string URL::scheme() const {
    std::string s = part(CURLUPART_SCHEME, 0);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string URL::host() const { return part(CURLUPART_HOST, 0); }

// Decoding can fail, for instance on an encoded control byte such as %0A; the empty result then
// also becomes "/".
std::string URL::path() const {
    std::string p = part(CURLUPART_PATH, CURLU_URLDECODE);
    return p.empty() ? "/" : p;
}

std::string URL::query() const { return part(CURLUPART_QUERY, 0); }

// Splits the decoded path, so an encoded slash separates too: /a%2Fb gives "b". Trailing slashes
// are dropped first, so /a/b/ gives "b" as well.
std::string URL::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool URL::isHTTP() const {
    std::string s = scheme();
    return s == "http" || s == "https";
}

} // namespace lv
