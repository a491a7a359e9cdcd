#pragma once
// The run loop's clock. Production code uses the steady system clock; tests
// install a ManualClock and advance time by hand instead of sleeping.
#include <atomic>
#include <chrono>

namespace lv {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // True for a clock that only moves when told to; the run loop then never
    // waits for a deadline, it only runs what is due.
    virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    static SystemClock& instance();
};

class ManualClock final : public Clock {
public:
    ManualClock() : now_(std::chrono::steady_clock::now().time_since_epoch().count()) {}
    TimePoint now() const override { return TimePoint(TimePoint::duration(now_.load())); }
    bool isManual() const override { return true; }
    void set(TimePoint t) { now_.store(t.time_since_epoch().count()); }
    void advance(Duration d) { now_.fetch_add(std::chrono::duration_cast<TimePoint::duration>(d).count()); }

private:
    std::atomic<TimePoint::duration::rep> now_;
};

// Seconds as a double, the unit the application's delays are written in.
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

} // namespace lv
