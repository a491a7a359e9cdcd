/*
 * Converts between time stamps, calendar fields and four date text formats, and wraps the system
 * clock, random source and sleep. Parsing runs a Cursor over the text into a scratch date, which
 * replaces the caller's object only after its ranges pass. Conversions to and from stamps go
 * through a count of days since 1970-01-01. Changing zone passes through a stamp, and the two HTTP
 * style outputs use that to reach GMT first. Fields hold local time, and m_TimeZone holds its
 * offset from UTC in minutes.
 */
#include "platform/kit/NPT_Time.h"

#include <cstdint>

#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

namespace {

// Indexed by weekday(), so Sunday must stay first. The names are fixed English text because the
// formats require it whatever the locale.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Used for both parsing and writing: entry i stands for month i + 1, so the order matters in both
// directions.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap(NPT_Int32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table unchecked; valid() tests the month
// before calling this.
int daysInMonth(NPT_Int32 y, NPT_Int32 m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[m - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
NPT_Int64 daysFromCivil(NPT_Int64 y, unsigned m, unsigned d) {
    // Counts years from March, so a leap day falls at the very end of its year and never shifts a
    // later month. January and February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: January of year 0 becomes y = -1, which must land in era
    // -1 with yoe 399, not in era 0.
    const NPT_Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month. January is
    // month 10, giving 306, so January 1st has doy 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day zero to 1970-01-01. That
    // date has era 4 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<NPT_Int64>(doe) - 719468;
}

// The inverse of daysFromCivil, using the same March-based years and 400-year eras; the two must
// change together.
void civilFromDays(NPT_Int64 z, NPT_Int32& y, NPT_Int32& m, NPT_Int32& d) {
    z += 719468;
    const NPT_Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections cancel the leap days before dividing by 365. Day 1460 is the leap day
    // closing year 3: 1460 / 365 alone would give 4, but (1460 - 1) / 365 gives 3.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const NPT_Int64 yy = static_cast<NPT_Int64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Turns the day of the year back into a March-based month: doy 306 gives 1532 / 153 = 10,
    // which the lines below map to January 1st.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<NPT_Int32>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<NPT_Int32>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<NPT_Int32>(yy + (m <= 2));
}

int weekday(const NPT_DateTime& d) {
    NPT_Int64 days = daysFromCivil(d.m_Year, static_cast<unsigned>(d.m_Month), static_cast<unsigned>(d.m_Day));
    // Sunday is 0. Since days % 7 can be as low as -6, adding 11 rather than 4 keeps the sum
    // positive: day -1 gives 10 % 7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

// The month test must come before daysInMonth, which relies on it. A seconds value of 60 is
// refused, so leap seconds are not accepted.
bool valid(const NPT_DateTime& d) {
    return d.m_Year >= 0 && d.m_Year <= 9999 && d.m_Month >= 1 && d.m_Month <= 12 && d.m_Day >= 1 &&
           d.m_Day <= daysInMonth(d.m_Year, d.m_Month) && d.m_Hours >= 0 && d.m_Hours <= 23 &&
           d.m_Minutes >= 0 && d.m_Minutes <= 59 && d.m_Seconds >= 0 && d.m_Seconds <= 59 &&
           d.m_NanoSeconds >= 0 && d.m_NanoSeconds <= 999999999 && d.m_TimeZone >= -14 * 60 &&
           d.m_TimeZone <= 14 * 60;
}

// A tiny cursor over the text being parsed.
struct Cursor {
    // Must point into NUL-terminated text. The readers below stop at the terminator because it
    // matches no expected character.
    const char* p;
    bool lit(const char* s) {
        std::size_t n = std::strlen(s);
        if (std::strncmp(p, s, n) != 0) return false;
        p += n;
        return true;
    }
    bool ch(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }
    // Exactly `n` digits.
    bool digits(int n, NPT_Int32& out) {
        NPT_Int32 v = 0;
        for (int i = 0; i < n; ++i) {
            // Fails before p moves, so a caller may try something else at the same place.
            if (p[i] < '0' || p[i] > '9') return false;
            v = v * 10 + (p[i] - '0');
        }
        p += n;
        out = v;
        return true;
    }
    // One or two digits.
    bool digits12(NPT_Int32& out) {
        if (!(p[0] >= '0' && p[0] <= '9')) return false;
        if (p[1] >= '0' && p[1] <= '9') return digits(2, out);
        return digits(1, out);
    }
    bool month(NPT_Int32& out) {
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(p, kMonths[i], 3) == 0) {
                p += 3;
                out = i + 1;
                return true;
            }
        return false;
    }
    // Skips a day name without reporting which one it was, so a name that disagrees with the date
    // is still accepted.
    bool day(const char* const* names, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (lit(names[i])) return true;
        return false;
    }
    // Checks only the shape; hours such as 25 get through here and are refused later by valid().
    bool time(NPT_DateTime& d) {
        return digits(2, d.m_Hours) && ch(':') && digits(2, d.m_Minutes) && ch(':') && digits(2, d.m_Seconds);
    }
    // "GMT", "UTC", "Z" or +hhmm / -hhmm.
    bool zone(NPT_DateTime& d) {
        // "UTC" must be tried before "UT", which would match its first two letters and leave a
        // stray "C" behind.
        if (lit("GMT") || lit("UTC") || lit("UT") || lit("Z")) {
            d.m_TimeZone = 0;
            return true;
        }
        if (*p == '+' || *p == '-') {
            int sign = *p == '-' ? -1 : 1;
            ++p;
            NPT_Int32 h, m;
            if (!digits(2, h) || !digits(2, m)) return false;
            d.m_TimeZone = sign * (h * 60 + m);
            return true;
        }
        return false;
    }
    bool end() const { return *p == '\0'; }
};

bool parseAnsi(const char* text, NPT_DateTime& d) {
    Cursor c{text};
    if (!c.day(kDays, 7) || !c.ch(' ') || !c.month(d.m_Month) || !c.ch(' ')) return false;
    // The result is ignored on purpose: "Jan  1" has a second space, "Jan 12" does not.
    c.ch(' ');  // day padded with a space
    if (!c.digits12(d.m_Day) || !c.ch(' ') || !c.time(d) || !c.ch(' ') || !c.digits(4, d.m_Year)) return false;
    d.m_TimeZone = 0;
    return c.end();
}

bool parseRfc1123(const char* text, NPT_DateTime& d) {
    Cursor c{text};
    if (!c.day(kDays, 7) || !c.ch(',') || !c.ch(' ') || !c.digits12(d.m_Day) || !c.ch(' ') ||
        !c.month(d.m_Month) || !c.ch(' ') || !c.digits(4, d.m_Year) || !c.ch(' ') || !c.time(d) || !c.ch(' ') ||
        !c.zone(d))
        return false;
    return c.end();
}

bool parseRfc1036(const char* text, NPT_DateTime& d) {
    Cursor c{text};
    NPT_Int32 yy;
    if (!c.day(kLongDays, 7) || !c.ch(',') || !c.ch(' ') || !c.digits(2, d.m_Day) || !c.ch('-') ||
        !c.month(d.m_Month) || !c.ch('-') || !c.digits(2, yy) || !c.ch(' ') || !c.time(d) || !c.ch(' ') ||
        !c.zone(d))
        return false;
    // Two-digit years: 70..99 are the 1900s, the rest this century.
    d.m_Year = yy >= 70 ? 1900 + yy : 2000 + yy;
    return c.end();
}

bool parseW3c(const char* text, NPT_DateTime& d) {
    Cursor c{text};
    // Defaults for the parts a shorter text leaves out: "2024" alone means 2024-01-01 at midnight
    // UTC.
    d.m_Month = 1;
    d.m_Day = 1;
    d.m_Hours = d.m_Minutes = d.m_Seconds = d.m_NanoSeconds = 0;
    d.m_TimeZone = 0;
    if (!c.digits(4, d.m_Year)) return false;
    if (c.end()) return true;
    if (!c.ch('-') || !c.digits(2, d.m_Month)) return false;
    if (c.end()) return true;
    if (!c.ch('-') || !c.digits(2, d.m_Day)) return false;
    if (c.end()) return true;
    if (!c.ch('T') || !c.digits(2, d.m_Hours) || !c.ch(':') || !c.digits(2, d.m_Minutes)) return false;
    if (c.ch(':')) {
        if (!c.digits(2, d.m_Seconds)) return false;
        if (c.ch('.')) {
            int n = 0;
            NPT_Int64 frac = 0;
            while (*c.p >= '0' && *c.p <= '9') {
                // Keeps nine digits, the precision of a nanosecond; further digits are skipped,
                // which also keeps frac from overflowing.
                if (n < 9) {
                    frac = frac * 10 + (*c.p - '0');
                    ++n;
                }
                ++c.p;
            }
            if (n == 0) return false;
            // Scales a short fraction up to nanoseconds: ".5" becomes 500000000.
            for (int i = n; i < 9; ++i) frac *= 10;
            d.m_NanoSeconds = static_cast<NPT_Int32>(frac);
        }
    }
    if (c.end()) return true;  // local time without a zone: taken as UTC
    if (c.ch('Z')) return c.end();
    if (*c.p == '+' || *c.p == '-') {
        int sign = *c.p == '-' ? -1 : 1;
        ++c.p;
        NPT_Int32 h, m;
        // The colon is required here, unlike in Cursor::zone. "-05:30" gives -(5 * 60 + 30) =
        // -330.
        if (!c.digits(2, h) || !c.ch(':') || !c.digits(2, m) || m > 59) return false;
        d.m_TimeZone = sign * (h * 60 + m);
        return c.end();
    }
    return false;
}

} // namespace

NPT_Result NPT_DateTime::FromTimeStamp(const NPT_TimeStamp& ts, bool local) {
    NPT_Int64 ns = ts.ToNanos();
    // Rounds toward minus infinity so that nanos is never negative: -1 ns becomes second -1 plus
    // 999999999 ns.
    NPT_Int64 secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
    NPT_Int32 nanos = static_cast<NPT_Int32>(ns - secs * 1000000000);
    NPT_Int32 zone = 0;
    if (local) {
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        // The offset is the one in force at that instant, daylight saving included. If the lookup
        // fails, the zone stays 0 and the result is in UTC.
        if (localtime_r(&t, &tm)) zone = static_cast<NPT_Int32>(tm.tm_gmtoff / 60);
    }
    NPT_Int64 shifted = secs + static_cast<NPT_Int64>(zone) * 60;
    // Rounds down as well, so one second before 1970 is day -1 with 86399 seconds left, or
    // 23:59:59.
    NPT_Int64 days = shifted >= 0 ? shifted / 86400 : -((-shifted + 86399) / 86400);
    NPT_Int64 rest = shifted - days * 86400;
    civilFromDays(days, m_Year, m_Month, m_Day);
    m_Hours = static_cast<NPT_Int32>(rest / 3600);
    m_Minutes = static_cast<NPT_Int32>((rest % 3600) / 60);
    m_Seconds = static_cast<NPT_Int32>(rest % 60);
    m_NanoSeconds = nanos;
    m_TimeZone = zone;
    return NPT_SUCCESS;
}

NPT_Result NPT_DateTime::ToTimeStamp(NPT_TimeStamp& ts) const {
    if (!valid(*this)) return NPT_ERROR_OUT_OF_RANGE;
    NPT_Int64 days = daysFromCivil(m_Year, static_cast<unsigned>(m_Month), static_cast<unsigned>(m_Day));
    // Subtracting the offset yields UTC: 12:00 at +120 minutes is 10:00 UTC.
    NPT_Int64 secs = days * 86400 + m_Hours * 3600 + m_Minutes * 60 + m_Seconds -
                     static_cast<NPT_Int64>(m_TimeZone) * 60;
    // A time stamp holds signed 64-bit nanoseconds: 1677-09-21 to 2262-04-11.
    constexpr NPT_Int64 kMaxSeconds = INT64_MAX / 1000000000 - 1;
    // The one-second margin in kMaxSeconds leaves room to add the nanoseconds without overflow. A
    // year such as 2300 passes valid() but is refused here.
    if (secs > kMaxSeconds || secs < -kMaxSeconds) return NPT_ERROR_OUT_OF_RANGE;
    ts = NPT_TimeStamp::FromNanos(secs * 1000000000 + m_NanoSeconds);
    return NPT_SUCCESS;
}

NPT_Result NPT_DateTime::FromString(const char* text, Format format) {
    if (!text) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_DateTime d;
    bool ok = false;
    switch (format) {
    case FORMAT_ANSI: ok = parseAnsi(text, d); break;
    case FORMAT_W3C: ok = parseW3c(text, d); break;
    case FORMAT_RFC_1123: ok = parseRfc1123(text, d); break;
    case FORMAT_RFC_1036: ok = parseRfc1036(text, d); break;
    }
    // A well-formed but impossible date, such as 2023-02-29, also reports a syntax error. The
    // object keeps its old value on failure.
    if (!ok || !valid(d)) return NPT_ERROR_INVALID_SYNTAX;
    *this = d;
    return NPT_SUCCESS;
}

NPT_Result NPT_DateTime::FromString(const char* text) {
    // No text fits two of these formats, as they already differ at the start, so the order does
    // not affect the result. Null ends as a syntax error here.
    for (Format f : {FORMAT_RFC_1123, FORMAT_W3C, FORMAT_RFC_1036, FORMAT_ANSI})
        if (NPT_SUCCEEDED(FromString(text, f))) return NPT_SUCCESS;
    return NPT_ERROR_INVALID_SYNTAX;
}

NPT_Result NPT_DateTime::ChangeTimeZone(NPT_Int32 timezone_minutes) {
    if (timezone_minutes < -14 * 60 || timezone_minutes > 14 * 60) return NPT_ERROR_OUT_OF_RANGE;
    NPT_TimeStamp ts;
    NPT_Result r = ToTimeStamp(ts);
    if (NPT_FAILED(r)) return r;
    // Adding the offset to the instant makes the broken-down fields read as local time in the new
    // zone. The zone is stored afterwards because FromTimeStamp overwrites m_TimeZone.
    FromTimeStamp(ts + NPT_TimeStamp::FromSeconds(static_cast<NPT_Int64>(timezone_minutes) * 60));
    m_TimeZone = timezone_minutes;
    return NPT_SUCCESS;
}

NPT_String NPT_DateTime::ToString(Format format, NPT_Flags flags) const {
    if (!valid(*this)) return NPT_String();
    switch (format) {
    case FORMAT_W3C: {
        // Every field is in its range (checked above), so each is written
        // with its fixed number of digits, without a format to parse: every
        // file of a browse page, and every song with a release date, carries one.
        char text[32];
        char* p = text;
        auto digits = [&p](int value, int width) {
            // Fills from the right, so small values get leading zeros: 7 with width 2 gives "07".
            for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
            p += width;
        };
        digits(m_Year, 4);
        *p++ = '-';
        digits(m_Month, 2);
        *p++ = '-';
        digits(m_Day, 2);
        // The date is the one in the object's own zone, and the text carries no offset.
        if (flags & FLAG_DATE_ONLY) return NPT_String(text, NPT_Size(p - text));
        *p++ = 'T';
        digits(m_Hours, 2);
        *p++ = ':';
        digits(m_Minutes, 2);
        *p++ = ':';
        digits(m_Seconds, 2);
        if (flags & FLAG_EMIT_FRACTION) {
            *p++ = '.';
            // Cuts to milliseconds without rounding: 999999999 ns is written as .999.
            digits(m_NanoSeconds / 1000000, 3);
        }
        if (m_TimeZone == 0) {
            *p++ = 'Z';
        } else {
            // The sign is written separately because the hour part can be 0: -30 minutes must come
            // out as "-00:30".
            int z = m_TimeZone < 0 ? -m_TimeZone : m_TimeZone;
            *p++ = m_TimeZone < 0 ? '-' : '+';
            digits(z / 60, 2);
            *p++ = ':';
            digits(z % 60, 2);
        }
        return NPT_String(text, NPT_Size(p - text));
    }
    case FORMAT_ANSI:
        // The day is padded with a space, which parseAnsi accepts. This format has no zone, so the
        // fields are written unshifted.
        return NPT_String::Format("%s %s %2d %02d:%02d:%02d %04d", kDays[weekday(*this)], kMonths[m_Month - 1],
                                  m_Day, m_Hours, m_Minutes, m_Seconds, m_Year);
    case FORMAT_RFC_1036:
    case FORMAT_RFC_1123: {
        // HTTP dates are always written in GMT.
        NPT_DateTime g = *this;
        // Must precede weekday(), as the shift can change the date: 1970-01-01 00:30 at +60
        // minutes becomes Wednesday 1969-12-31 23:30.
        if (g.m_TimeZone != 0) g.ChangeTimeZone(0);
        if (format == FORMAT_RFC_1036)
            return NPT_String::Format("%s, %02d-%s-%02d %02d:%02d:%02d GMT", kLongDays[weekday(g)],
                                      g.m_Day, kMonths[g.m_Month - 1], g.m_Year % 100, g.m_Hours, g.m_Minutes,
                                      g.m_Seconds);
        return NPT_String::Format("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[weekday(g)], g.m_Day,
                                  kMonths[g.m_Month - 1], g.m_Year, g.m_Hours, g.m_Minutes, g.m_Seconds);
    }
    }
    return NPT_String();
}

NPT_Result NPT_System::GetCurrentTimeStamp(NPT_TimeStamp& now) {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    // This is wall-clock time, which can jump when the system clock is set, so differences between
    // two stamps are not reliable durations.
    now = NPT_TimeStamp::FromNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return NPT_SUCCESS;
}

NPT_UInt32 NPT_System::GetRandomInteger() {
    NPT_UInt32 v = 0;
    // Anything but a full read is discarded in favour of the fallback.
    if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
    // getrandom only fails before the kernel's pool is ready; random_device reads the same source.
    std::random_device rd;
    return static_cast<NPT_UInt32>(rd());
}

NPT_Result NPT_System::Sleep(const NPT_TimeStamp& duration) {
    // Blocks the calling thread, possibly for longer than asked, depending on scheduling.
    std::this_thread::sleep_for(std::chrono::nanoseconds(duration.ToNanos()));
    return NPT_SUCCESS;
}
