#pragma once
// Move-only owner of a libcurl multi handle.
//
// Threads: used by the one thread that drives its transfers, except
// wakeup(), which any thread may call.
#include <curl/curl.h>

namespace lv {

class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(CurlMulti&& other) noexcept;
    CurlMulti& operator=(CurlMulti&& other) noexcept;
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    CURLM* get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }
    // Ends a wait in curl_multi_poll from another thread.
    void wakeup() const;

private:
    CURLM* handle_ = nullptr;
};

} // namespace lv
