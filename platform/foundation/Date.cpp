#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lv {

Date Date::now() {
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string Date::iso8601() const {
    double s = std::floor(seconds_);
    // time_t holds years far beyond any date we store; outside that, clamp
    // rather than convert an unrepresentable double.
    constexpr double kLimit = 253402300799.0;  // 9999-12-31T23:59:59Z
    if (!(s >= -kLimit)) s = -kLimit;
    if (s > kLimit) s = kLimit;
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace lv
