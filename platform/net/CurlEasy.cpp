/*
 * Ties a libcurl easy handle to an object's lifetime, running the process-wide setup before the
 * first handle is made.
 */
#include "platform/net/CurlEasy.h"

#include <mutex>
#include <utility>

namespace lv {

void CurlEasy::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy::CurlEasy() {
    globalInit();
    handle_ = curl_easy_init();
}

CurlEasy::~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
}

CurlEasy::CurlEasy(CurlEasy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

// Swapping leaves the old handle with `other`, whose destructor cleans it up.
CurlEasy& CurlEasy::operator=(CurlEasy&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

void CurlEasy::reset() {
    if (handle_) curl_easy_reset(handle_);
}

} // namespace lv
