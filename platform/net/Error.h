#pragma once
// An error as the application passes it around: a domain, a code and a
// localized description (NSError). URL loading uses the URL error domain
// and its codes (URLError.h).
#include <string>

namespace lv {

struct Error {
    std::string domain;
    long code = 0;
    std::string description;

    const std::string& localizedDescription() const { return description; }
    bool operator==(const Error&) const = default;
};

} // namespace lv
