#pragma once
// Move-only owner of one libcurl easy handle. Making the first one runs
// libcurl's global initialisation once for the process.
//
// Threads: a handle is used by one thread at a time (libcurl's rule).
#include <curl/curl.h>

namespace lv {

class CurlEasy {
public:
    // Makes a fresh handle; valid() is false only when libcurl is out of memory.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(CurlEasy&& other) noexcept;
    CurlEasy& operator=(CurlEasy&& other) noexcept;
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }
    // Back to the state of a new handle; the connection cache stays.
    void reset();

    template <class T>
    CURLcode set(CURLoption option, T value) {
        return curl_easy_setopt(handle_, option, value);
    }

    static void globalInit();

private:
    CURL* handle_ = nullptr;
};

} // namespace lv
