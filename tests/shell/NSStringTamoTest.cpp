/*
 * Checks two string helpers by table: one turns seconds into clock text for any double, the other
 * compares UTF-8 strings without regard to case.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/NSStringTamo.h"

using namespace lv;

TEST(NSStringTamo, DurationText) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut, not rounded, and hours appear from 3600 on, with more digits when needed.
    // Negative values and NaN give zero; large ones stop at 4294967295, which is 1193046 hours, 28
    // minutes and 15 seconds.
    const Case cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3599.99, "59:59"},
        {3600, "01:00:00"},
        {3661, "01:01:01"},
        {360000, "100:00:00"},
        // Values that cannot be converted as they are.
        {-1, "00:00"},
        {-0.5, "00:00"},
        {-1e300, "00:00"},
        {-inf, "00:00"},
        {nan, "00:00"},
        {4294967295.0, "1193046:28:15"},
        {4294967296.0, "1193046:28:15"},
        {1e300, "1193046:28:15"},
        {inf, "1193046:28:15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSStringTamo::stringWithDuration(c.seconds), c.text) << c.seconds;
    }
}

TEST(NSStringTamo, CaseInsensitiveComparison) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Comparison cannot go character by character, since folding may change the length, as ß
    // against SS shows.
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"GET", "get", true},
        {"", "", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},   // été / ÉTÉ
        {"stra\xC3\x9F" "e", "STRASSE", true},               // ß upper-cases to SS
        {"\xCE\xA3\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x83", true},  // final and medial sigma
        {"abc", "abd", false},
        {"abc", "abcd", false},
        // Malformed UTF-8 must not fold into equal replacement characters.
        {"\xff", "\xfe", false},
        {"a\xff", "A\xff", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSStringTamo::isEqualToNoCaseString(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_FALSE(NSStringTamo::isEqualToNoCaseString("abc", std::nullopt));
    // An absent string differs even from an empty one.
    EXPECT_FALSE(NSStringTamo::isEqualToNoCaseString("", std::nullopt));
}
