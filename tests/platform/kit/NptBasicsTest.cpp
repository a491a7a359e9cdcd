/*
 * Pins down the behaviour of the kit's basic types: strings, maps, shared references, dates, URLs,
 * percent coding and network addresses. The tests are independent of each other, and most run a
 * table of inputs through one call, printing the offending input on failure. Malformed and
 * out-of-range input gets as much attention as valid input, and several tests preset the output to
 * see whether a refused call left it alone. Dates link two types: text is parsed into NPT_DateTime
 * and then converted to NPT_TimeStamp, which covers a narrower range.
 */
#include <gtest/gtest.h>

#include "platform/kit/PLT_UPnPMessageHelper.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Map.h"
#include "platform/kit/NPT_Network.h"
#include "platform/kit/NPT_Reference.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/NPT_Url.h"

TEST(NptString, CompareFindReplaceSplit) {
    NPT_String s("Content-Type");
    EXPECT_NE(s.Compare("content-type"), 0);
    EXPECT_EQ(s.Compare("content-type", true), 0);
    EXPECT_LT(NPT_String("abc").Compare("abd"), 0);
    EXPECT_GT(NPT_String("abc").Compare("ab"), 0);
    // Searching is case-sensitive unless the third argument is true, and -1 means not found; the
    // same search ignoring case finds the T at index 8.
    EXPECT_EQ(s.Find("type"), -1);
    EXPECT_EQ(s.Find("type", 0, true), 8);
    // The start offset skips the e at index 4, and the result is still counted from the beginning
    // of the string, hence 11.
    EXPECT_EQ(s.Find("e", 9), 11);
    EXPECT_EQ(NPT_String("a/b/c").ReverseFind('/'), 3);
    EXPECT_TRUE(s.StartsWith("content", true));
    EXPECT_FALSE(s.StartsWith("content"));
    EXPECT_TRUE(s.EndsWith("-Type"));
    // A suffix longer than the string must simply not match; subtracting the lengths without
    // checking them first would go below zero.
    EXPECT_FALSE(NPT_String("e").EndsWith("Type"));

    NPT_String r("a&b&&c");
    EXPECT_EQ(r.Replace("&", "&amp;"), 3u);  // replacement containing the pattern does not loop
    EXPECT_EQ(r, "a&amp;b&amp;&amp;c");

    // Empty fields are kept, including the one after the last comma: a, empty, b, empty makes four
    // items. That is what lets Join restore the original text exactly.
    NPT_List<NPT_String> parts = NPT_String("a,,b,").Split(",");
    ASSERT_EQ(parts.GetItemCount(), 4u);
    EXPECT_EQ(*parts.GetItem(0), "a");
    EXPECT_EQ(*parts.GetItem(1), "");
    EXPECT_EQ(*parts.GetItem(3), "");
    EXPECT_EQ(NPT_String::Join(parts, ","), "a,,b,");
    EXPECT_EQ(NPT_String::Format("%s:%d", "x", 5), "x:5");
    // A result of 300 characters shows that Format does not cut its output to a small fixed
    // buffer.
    EXPECT_EQ(NPT_String::Format("%0300d", 1).GetLength(), 300u);
    EXPECT_EQ(NPT_String("  x \r\n").Trim(), "x");
}

TEST(NptString, ToInteger) {
    struct Case { const char* text; bool ok; long long value; };
    // Covers both ends of a 32-bit int and the first value above the upper one. Surrounding spaces
    // and a plus sign are accepted, but a lone sign or trailing letters make the whole text fail
    // instead of yielding the leading digits.
    const Case cases[] = {
        {"42", true, 42}, {" -7 ", true, -7}, {"+3", true, 3}, {"", false, 0}, {"-", false, 0},
        {"12a", false, 0}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
        {"-2147483648", true, -2147483648LL}, {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(NPT_SUCCEEDED(NPT_String(c.text).ToInteger(v)), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    unsigned int u = 0;
    // A negative number is refused for an unsigned target instead of wrapping round to a large
    // value.
    EXPECT_NE(NPT_String("-1").ToInteger(u), NPT_SUCCESS);
    int strict = 0;
    // Passing false turns off the tolerance for spaces that let " -7 " through in the table above.
    EXPECT_NE(NPT_String(" 1").ToInteger(strict, false), NPT_SUCCESS);
    long long big = 0;
    // The smallest 64-bit value has no positive counterpart in the type, so a parser that built
    // the magnitude in a long long and negated it last would overflow here.
    EXPECT_EQ(NPT_String("-9223372036854775808").ToInteger(big), NPT_SUCCESS);
    EXPECT_EQ(big, INT64_MIN);
}

TEST(NptString, Utf8Validation) {
    struct Case { std::string bytes; bool valid; };
    // The literal in the second row is split because c is a hexadecimal digit: written as one
    // literal, it would be read as part of the preceding escape.
    const Case cases[] = {
        {"plain", true}, {"K\xC3\xBC" "che", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x8E\xB5", true},
        {"\xC3", false},               // truncated
        {"\xC0\xAF", false},           // overlong "/"
        {"\xE0\x80\xAF", false},       // overlong
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\x80", false},               // stray continuation
        {"ab\xE2\x82", false},         // truncated at end
    };
    for (const auto& c : cases) EXPECT_EQ(NPT_String(c.bytes).IsValidUtf8(), c.valid) << c.bytes;
}

TEST(NptMap, KeepsFirstInsertionOrder) {
    NPT_Map<NPT_String, int> m;
    m.Put("b", 1);
    m.Put("a", 2);
    // Storing under an existing key replaces the value but keeps the entry's place, so the order
    // stays b, a while b now reads 3.
    m.Put("b", 3);
    std::vector<std::string> keys;
    for (const auto& e : m) keys.push_back(e.GetKey().GetChars());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    int v = 0;
    EXPECT_EQ(m.Get("b", v), NPT_SUCCESS);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(m.Get("zz", v), NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(m.Erase("b"), NPT_SUCCESS);
    // The second Erase finds nothing, which also shows that putting b twice had left a single
    // entry.
    EXPECT_EQ(m.Erase("b"), NPT_ERROR_NO_SUCH_ITEM);
}

TEST(NptReference, SharedAcrossThreadsDeletesOnce) {
    // Static because the destructor of a local class cannot use automatic variables of the
    // enclosing function; atomic because the last release could happen on any thread.
    static std::atomic<int> deleted{0};
    struct Obj { ~Obj() { ++deleted; } };
    {
        NPT_Reference<Obj> ref(new Obj);
        std::vector<std::thread> threads;
        // Each lambda captures ref by value, so every thread copies from its own reference while
        // all of them share one object and its count.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([ref] {
                for (int i = 0; i < 10000; ++i) {
                    NPT_Reference<Obj> copy = ref;
                    // Clearing before the copy goes out of scope means its destructor runs on an
                    // empty reference; if that released again, the count would drop twice per
                    // round.
                    copy.Clear();
                }
            });
        for (auto& t : threads) t.join();
        // With the threads joined, ref still holds the object, so any deletion seen here came too
        // early. Leaving the block drops that last reference and must delete exactly once.
        EXPECT_EQ(deleted.load(), 0);
    }
    EXPECT_EQ(deleted.load(), 1);
}

TEST(NptDateTime, ParsesEveryFormatToTheSameInstant) {
    // The offsets are subtracted to reach UTC: 09:49:37+01:00 and 03:19:37-05:30 both become
    // 08:49:37.
    const char* texts[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",   // RFC 1123
        "Sunday, 06-Nov-94 08:49:37 GMT",  // RFC 1036
        "Sun Nov  6 08:49:37 1994",        // ANSI C
        "1994-11-06T08:49:37Z",            // W3C
        "1994-11-06T09:49:37+01:00",
        "1994-11-06T03:19:37-05:30",
    };
    for (const char* t : texts) {
        NPT_DateTime d;
        ASSERT_EQ(d.FromString(t), NPT_SUCCESS) << t;
        NPT_TimeStamp ts;
        ASSERT_EQ(d.ToTimeStamp(ts), NPT_SUCCESS) << t;
        EXPECT_EQ(ts.ToSeconds(), 784111777) << t;
    }
    NPT_DateTime d(NPT_TimeStamp::FromSeconds(784111777));
    EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_RFC_1123), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_W3C), "1994-11-06T08:49:37Z");
    EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_ANSI), "Sun Nov  6 08:49:37 1994");
    NPT_DateTime dateOnly;
    ASSERT_EQ(dateOnly.FromString("2024-02-29", NPT_DateTime::FORMAT_W3C), NPT_SUCCESS);
    EXPECT_EQ(dateOnly.m_Day, 29);
    EXPECT_EQ(dateOnly.ToString(NPT_DateTime::FORMAT_W3C, NPT_DateTime::FLAG_DATE_ONLY), "2024-02-29");
}

TEST(NptDateTime, W3cTextIsEachFieldAtItsFixedWidth) {
    struct Case { int year, month, day, hours, minutes, seconds, nanos, zone; };
    // Zones are minutes east of UTC, so -330 must print as -05:30. The years 0 and 7 check the
    // padding to four digits, and 5000000 nanoseconds checks that of the fraction, .005.
    for (Case c : {Case{1994, 11, 6, 8, 49, 37, 0, 0}, Case{0, 1, 1, 0, 0, 0, 0, 0},
                   Case{9999, 12, 31, 23, 59, 59, 999999999, 14 * 60}, Case{2024, 2, 29, 3, 19, 7, 5000000, -330},
                   Case{7, 3, 9, 10, 0, 1, 123456789, -14 * 60}, Case{1970, 1, 1, 0, 0, 0, 0, 59}}) {
        NPT_DateTime d;
        d.m_Year = c.year, d.m_Month = c.month, d.m_Day = c.day, d.m_Hours = c.hours, d.m_Minutes = c.minutes;
        d.m_Seconds = c.seconds, d.m_NanoSeconds = c.nanos, d.m_TimeZone = c.zone;
        // Works on the absolute value and prints the sign separately; dividing a negative zone
        // would put a minus sign into both the hours and the minutes.
        const int z = c.zone < 0 ? -c.zone : c.zone;
        char zone[16] = "Z";
        if (c.zone) std::snprintf(zone, sizeof zone, "%c%02d:%02d", c.zone < 0 ? '-' : '+', z / 60, z % 60);
        char date[32], whole[64], fraction[64];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.year, c.month, c.day);
        std::snprintf(whole, sizeof whole, "%sT%02d:%02d:%02d%s", date, c.hours, c.minutes, c.seconds, zone);
        // Integer division truncates to milliseconds, so 999999999 nanoseconds is expected as .999
        // and never carries into the seconds.
        std::snprintf(fraction, sizeof fraction, "%sT%02d:%02d:%02d.%03d%s", date, c.hours, c.minutes, c.seconds,
                      c.nanos / 1000000, zone);
        EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_W3C), whole);
        EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_W3C, NPT_DateTime::FLAG_DATE_ONLY), date);
        EXPECT_EQ(d.ToString(NPT_DateTime::FORMAT_W3C, NPT_DateTime::FLAG_EMIT_FRACTION), fraction);
    }
    NPT_DateTime bad;
    // One field out of range is enough for ToString to return an empty string rather than a
    // malformed date.
    bad.m_Month = 13;
    EXPECT_EQ(bad.ToString(NPT_DateTime::FORMAT_W3C), "");
}

TEST(NptDateTime, RejectsMalformedDates) {
    // Near misses rather than nonsense for the most part: 29 February in a common year, hour 24, a
    // missing GMT, an offset without minutes, and a decimal point with no digits after it.
    const char* bad[] = {"", "yesterday", "2023-02-29", "1994-13-01", "1994-11-06T24:00:00Z",
                         "Sun, 06 Nov 1994 08:49:37", "Sun, 32 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37+01",
                         "1994-11-06T08:49:37.Z"};
    for (const char* t : bad) {
        NPT_DateTime d;
        // None of the texts contains the year 2000, so if it is still there after the failure, the
        // call has not stored a partly parsed date.
        d.m_Year = 2000;
        EXPECT_NE(d.FromString(t), NPT_SUCCESS) << t;
        EXPECT_EQ(d.m_Year, 2000) << "left changed by " << t;
    }
}

TEST(NptDateTime, TimeStampsOnlyInsideTheirRange) {
    // The limits agree with a signed 64-bit count of nanoseconds around 1970, which reaches about
    // 292 years either way: into April 2262 and back to September 1677.
    struct Case {
        const char* text;
        bool fits;
    } cases[] = {
        {"Fri, 11 Apr 2262 23:47:15 GMT", true},
        {"Sat, 12 Apr 2262 00:00:00 GMT", false},
        {"Sun, 01 Jan 9194 00:00:00 GMT", false},
        {"Fri, 31 Dec 9999 23:59:59 GMT", false},
        {"Wed, 22 Sep 1677 00:00:00 GMT", true},
        {"Mon, 20 Sep 1677 00:00:00 GMT", false},
        {"Mon, 01 Jan 0001 00:00:00 GMT", false},
    };
    for (const Case& c : cases) {
        NPT_DateTime d;
        // Parsing must succeed even for the dates that do not fit, since NPT_DateTime holds a
        // wider range; only the conversion below may refuse them.
        ASSERT_EQ(d.FromString(c.text, NPT_DateTime::FORMAT_RFC_1123), NPT_SUCCESS) << c.text;
        // The 7 is a marker: a refused conversion must leave it in place instead of storing a
        // wrapped value.
        NPT_TimeStamp ts = NPT_TimeStamp::FromSeconds(7);
        EXPECT_EQ(NPT_SUCCEEDED(d.ToTimeStamp(ts)), c.fits) << c.text;
        if (!c.fits) {
            EXPECT_EQ(ts.ToSeconds(), 7) << "left unchanged by " << c.text;
        }
    }
    // A request header with such a date is ignored, not misread.
    NPT_HttpRequest request(NPT_HttpUrl("http://127.0.0.1/"), "GET");
    request.GetHeaders().SetHeader("If-Modified-Since", "Sun, 01 Jan 9194 00:00:00 GMT");
    NPT_TimeStamp since;
    EXPECT_EQ(PLT_UPnPMessageHelper::GetIfModifiedSince(request, since), NPT_ERROR_INVALID_SYNTAX);
}

TEST(NptUrl, ParseAndResolve) {
    NPT_HttpUrl u("http://192.0.2.11:49152/desc/root.xml?x=1#f");
    ASSERT_TRUE(u.IsValid());
    EXPECT_EQ(u.GetHost(), "192.0.2.11");
    EXPECT_EQ(u.GetPort(), 49152);
    EXPECT_EQ(u.GetPath(), "/desc/root.xml");
    EXPECT_EQ(u.GetQuery(), "x=1");
    // The request string carries path and query but not the fragment, which HTTP clients keep to
    // themselves.
    EXPECT_EQ(u.ToRequestString(), "/desc/root.xml?x=1");
    // Port 80 is filled in when the URL names none and is left out again when written, and an
    // empty path is written as a slash.
    EXPECT_EQ(NPT_HttpUrl("http://host").GetPort(), 80);
    EXPECT_EQ(NPT_HttpUrl("http://host").ToString(), "http://host/");
    EXPECT_EQ(NPT_HttpUrl("http://host:80/a").ToString(), "http://host/a");
    for (const char* bad : {"", "host/path", "http://", "http://h:99999/", "http://h:x/", "ftp://h/", "http://a b/"})
        EXPECT_FALSE(NPT_HttpUrl(bad).IsValid()) << bad;

    struct Case { const char* ref; const char* expected; };
    // Relative references replace the last segment of /desc/root.xml, so cd/ctl lands under
    // /desc/. Surplus ../ steps stop at the root, //other/z takes over only the scheme, and ?q=2
    // keeps the path but replaces the query.
    const Case cases[] = {
        {"/icon.png", "http://192.0.2.11:49152/icon.png"},
        {"cd/ctl", "http://192.0.2.11:49152/desc/cd/ctl"},
        {"../x", "http://192.0.2.11:49152/x"},
        {"../../../x", "http://192.0.2.11:49152/x"},
        {"http://other:1/y", "http://other:1/y"},
        {"//other/z", "http://other/z"},
        {"?q=2", "http://192.0.2.11:49152/desc/root.xml?q=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NPT_HttpUrl(NPT_Url::Resolve(u, c.ref)).ToString(), c.expected) << c.ref;
}

TEST(NptUri, PercentCoding) {
    // Encoding works on bytes, so ü, two bytes in UTF-8, becomes two escapes, while the slash
    // stays as a path separator.
    EXPECT_EQ(NPT_Uri::PercentEncode("/a b/ü?%", NPT_Uri::PathCharsToEncode), "/a%20b/%C3%BC%3F%25");
    // With false, an escape already present is kept, so %20 is not encoded twice; the percent sign
    // before zz starts no valid escape and still becomes %25.
    EXPECT_EQ(NPT_Uri::PercentEncode("a%20b%zz", NPT_Uri::PathCharsToEncode, false), "a%20b%25zz");
    EXPECT_EQ(NPT_Uri::PercentEncode("a=b&c", NPT_Uri::QueryCharsToEncode), "a%3Db%26c");
    // Hexadecimal digits may be lower case, and a malformed or cut-off escape such as %zz or %4 is
    // copied through unchanged rather than failing.
    EXPECT_EQ(NPT_Uri::PercentDecode("a%20b%2fc%zz%4"), "a b/c%zz%4");
    EXPECT_EQ(NPT_Uri::PercentDecode(NPT_Uri::PercentEncode("\x01\xff x", "")), "\x01\xff x");
}

TEST(NptNetwork, IpAddressParsing) {
    NPT_IpAddress a;
    EXPECT_EQ(a.Parse("192.0.2.10"), NPT_SUCCESS);
    EXPECT_EQ(a.ToString(), "192.0.2.10");
    // Exactly four decimal parts from 0 to 255 are required, so too few, too many, empty and
    // signed parts are all refused.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1..2.3", "-1.2.3.4"})
        EXPECT_NE(a.Parse(bad), NPT_SUCCESS) << bad;
    NPT_List<NPT_NetworkInterface> itfs;
    EXPECT_EQ(NPT_NetworkInterface::GetNetworkInterfaces(itfs, true), NPT_SUCCESS);
    // Looks only for a loopback interface, as the other interfaces differ between machines; the
    // test does rely on the host having one.
    EXPECT_TRUE(itfs.Find([](const NPT_NetworkInterface& i) {
        return (i.GetFlags() & NPT_NetworkInterface::FLAG_LOOPBACK) != 0;
    }));
}
