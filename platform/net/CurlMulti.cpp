/*
 * Passes one multi handle from owner to owner, with null marking an owner that has nothing to
 * clean up or wake.
 */
#include "platform/net/CurlMulti.h"

#include <utility>

#include "platform/net/CurlEasy.h"

namespace lv {

CurlMulti::CurlMulti() {
    CurlEasy::globalInit();
    handle_ = curl_multi_init();
}

CurlMulti::~CurlMulti() {
    if (handle_) curl_multi_cleanup(handle_);
}

CurlMulti::CurlMulti(CurlMulti&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlMulti& CurlMulti::operator=(CurlMulti&& other) noexcept {
    // The old handle leaves with `other`, whose destructor cleans it up.
    std::swap(handle_, other.handle_);
    return *this;
}

void CurlMulti::wakeup() const {
    if (handle_) curl_multi_wakeup(handle_);
}

} // namespace lv
