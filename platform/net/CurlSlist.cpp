/*
 * Grows and frees a libcurl string list whose null head means an empty list.
 */
#include "platform/net/CurlSlist.h"

#include <utility>

namespace lv {

CurlSlist::~CurlSlist() { curl_slist_free_all(list_); }

CurlSlist::CurlSlist(CurlSlist&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}

CurlSlist& CurlSlist::operator=(CurlSlist&& other) noexcept {
    std::swap(list_, other.list_);
    return *this;
}

bool CurlSlist::append(const std::string& line) {
    // The first append, on a null list, creates the head returned here.
    curl_slist* l = curl_slist_append(list_, line.c_str());
    if (!l) return false;
    list_ = l;
    return true;
}

} // namespace lv
