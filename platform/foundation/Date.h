#pragma once
// A point in time as seconds since 1970-01-01 00:00:00 UTC (NSDate's reading
// of timeIntervalSince1970). A plain value: copy it freely.
#include <compare>
#include <string>

namespace lv {

class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    static Date now();
    static constexpr Date dateWithTimeIntervalSince1970(double s) { return Date(s); }

    constexpr double timeIntervalSince1970() const { return seconds_; }
    constexpr double timeIntervalSinceDate(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date dateByAddingTimeInterval(double s) const { return Date(seconds_ + s); }

    // "2024-05-01T12:30:00Z": whole seconds, UTC (the property-list form).
    std::string iso8601() const;

    constexpr auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0;
};

} // namespace lv
