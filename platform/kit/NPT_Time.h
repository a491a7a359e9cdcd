#pragma once
// Points in time (NPT_TimeStamp: nanoseconds since the Unix epoch, or a
// duration) and broken-down dates (NPT_DateTime) with the text forms of HTTP
// and XML.
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Types.h"

class NPT_TimeStamp {
public:
    NPT_TimeStamp() = default;
    NPT_TimeStamp(double seconds) : ns_(static_cast<NPT_Int64>(seconds * 1e9)) {}
    static NPT_TimeStamp FromNanos(NPT_Int64 ns) { NPT_TimeStamp t; t.ns_ = ns; return t; }
    static NPT_TimeStamp FromMillis(NPT_Int64 ms) { return FromNanos(ms * 1000000); }
    static NPT_TimeStamp FromSeconds(NPT_Int64 s) { return FromNanos(s * 1000000000); }

    NPT_Int64 ToNanos() const { return ns_; }
    NPT_Int64 ToMillis() const { return ns_ / 1000000; }
    NPT_Int64 ToSeconds() const { return ns_ / 1000000000; }
    double ToSecondsDouble() const { return static_cast<double>(ns_) / 1e9; }
    void SetNanos(NPT_Int64 ns) { ns_ = ns; }

    NPT_TimeStamp operator+(const NPT_TimeStamp& o) const { return FromNanos(ns_ + o.ns_); }
    NPT_TimeStamp operator-(const NPT_TimeStamp& o) const { return FromNanos(ns_ - o.ns_); }
    NPT_TimeStamp& operator+=(const NPT_TimeStamp& o) { ns_ += o.ns_; return *this; }
    auto operator<=>(const NPT_TimeStamp&) const = default;

private:
    NPT_Int64 ns_ = 0;
};

class NPT_DateTime {
public:
    enum Format {
        FORMAT_ANSI,      // "Sun Nov  6 08:49:37 1994"
        FORMAT_W3C,       // "1994-11-06T08:49:37Z", ISO 8601 profile; also "1994-11-06"
        FORMAT_RFC_1123,  // "Sun, 06 Nov 1994 08:49:37 GMT"
        FORMAT_RFC_1036,  // "Sunday, 06-Nov-94 08:49:37 GMT"
    };
    // ToString flags for FORMAT_W3C.
    static constexpr NPT_Flags FLAG_EMIT_FRACTION = 1;   // ".mmm" milliseconds
    static constexpr NPT_Flags FLAG_DATE_ONLY = 2;       // "1994-11-06"

    NPT_DateTime() = default;
    // From a time stamp, in UTC or in the machine's local time zone.
    explicit NPT_DateTime(const NPT_TimeStamp& ts, bool local = false) { FromTimeStamp(ts, local); }

    NPT_Result FromTimeStamp(const NPT_TimeStamp& ts, bool local = false);
    // The point in time, taking m_TimeZone into account. Fails on a date out of range.
    NPT_Result ToTimeStamp(NPT_TimeStamp& ts) const;
    // Parses one format; leaves the object unchanged on failure (NPT_ERROR_INVALID_SYNTAX).
    NPT_Result FromString(const char* text, Format format);
    // Tries every format in turn.
    NPT_Result FromString(const char* text);
    NPT_String ToString(Format format = FORMAT_RFC_1123, NPT_Flags flags = 0) const;
    NPT_Result ChangeTimeZone(NPT_Int32 timezone_minutes);

    NPT_Int32 m_Year = 1970;
    NPT_Int32 m_Month = 1;        // 1..12
    NPT_Int32 m_Day = 1;          // 1..31
    NPT_Int32 m_Hours = 0;        // 0..23
    NPT_Int32 m_Minutes = 0;      // 0..59
    NPT_Int32 m_Seconds = 0;      // 0..59
    NPT_Int32 m_NanoSeconds = 0;  // 0..999999999
    NPT_Int32 m_TimeZone = 0;     // minutes east of UTC

    bool operator==(const NPT_DateTime&) const = default;
};

class NPT_System {
public:
    // Wall-clock time since the Unix epoch.
    static NPT_Result GetCurrentTimeStamp(NPT_TimeStamp& now);
    // A random integer from the system's strong random source.
    static NPT_UInt32 GetRandomInteger();
    static NPT_Result Sleep(const NPT_TimeStamp& duration);
};
