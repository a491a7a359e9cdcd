/*
 * Searches a flat list of name and value pairs from front to back, so fields added under one name
 * keep their order and a lookup gives the earliest.
 */
#include "platform/net/HTTPHeaderFields.h"

#include <strings.h>

#include <algorithm>

namespace lv {
namespace {
bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
} // namespace

const std::string* HTTPHeaderFields::value(const std::string& name) const {
    for (const auto& f : fields_)
        if (same(f.first, name)) return &f.second;
    return nullptr;
}

void HTTPHeaderFields::set(const std::string& name, const std::string& value) {
    // A replaced field moves to the end of the list.
    remove(name);
    add(name, value);
}

void HTTPHeaderFields::add(const std::string& name, const std::string& value) { fields_.emplace_back(name, value); }

void HTTPHeaderFields::remove(const std::string& name) {
    std::erase_if(fields_, [&](const Field& f) { return same(f.first, name); });
}

} // namespace lv
