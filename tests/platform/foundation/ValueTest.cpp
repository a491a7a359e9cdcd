/*
 * Tests the Value type and the three text forms it is converted to and from: XML property lists,
 * JSON and Base64. sampleRecord() builds one nested value that the copy test and the property list
 * round trip share. The format tests mostly write a value, parse the result and compare it with
 * the original, and then pin down exact texts where the form matters. Malformed input has to give
 * an empty result, and for property lists and JSON also an error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

using namespace lv;

namespace {

// One value of every kind, nested, with the awkward corners of each.
Value sampleRecord() {
    // Used twice below, once inside an array and once as a dictionary entry. The title needs
    // escaping in XML, and the empty containers must come back as empty rather than vanish.
    Dictionary inner{{"title", "Caf\xC3\xA9 <live> & \"more\""}, {"empty", Dictionary{}}, {"list", Array{}}};
    return Dictionary{
        {"flagYes", true},
        {"flagNo", false},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"negative", -42},
        {"real", 0.1},
        {"wholeReal", 3.0},
        {"text", "line1\nline2\ttab"},
        {"data", Data{0x00, 0x01, 0x7f, 0x80, 0xff}},
        {"date", Date(1714566600)},  // 2024-05-01T12:30:00Z
        {"items", Array{1, "two", Array{3.5, false}, inner}},
        {"inner", inner},
    };
}

} // namespace

// Reading never fails: a null, a missing key or a wrong kind gives false, 0, an empty string or an
// empty container.
TEST(Value, ReadersFallBackLikeAbsentSettings) {
    Value none;
    EXPECT_FALSE(none.asBool());
    EXPECT_EQ(none.asInteger(), 0);
    EXPECT_EQ(none.asDouble(), 0.0);
    EXPECT_EQ(none.asString(), "");
    EXPECT_TRUE(none.asArray().empty());
    EXPECT_TRUE(none.asDictionary().empty());
    EXPECT_TRUE(none["key"].isNull());
    // An index past the end gives null too, here 5 in an array of one.
    EXPECT_TRUE(Value(Array{1}).at(5).isNull());

    Dictionary d{{"n", 7}};
    EXPECT_TRUE(d.get("absent").isNull());
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_EQ(d.integerForKey("absent"), 0);
    EXPECT_EQ(d.integerForKey("n"), 7);
    // Any number other than 0 reads as true.
    EXPECT_TRUE(d.boolForKey("n"));
}

TEST(Value, NumberAndTextConversionsNeverOverflow) {
    struct Case {
        Value v;
        bool b;
        std::int64_t i;
    };
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so the
    // conversion has to test for them first.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers out of range stop at the nearest end of the 64-bit range, and fractions are cut
    // towards zero, so -2.9 gives -2. Text gives its leading number after any spaces: " -12abc" is
    // -12 and "YES" is 0. As a flag, "YES" and "true" count as true, and so does "007", although
    // it starts with a zero.
    const Case cases[] = {
        {Value(nan), false, 0},
        {Value(1e300), true, std::numeric_limits<std::int64_t>::max()},
        {Value(-1e300), true, std::numeric_limits<std::int64_t>::min()},
        {Value(-2.9), true, -2},
        {Value("YES"), true, 0},
        {Value("  true"), true, 0},
        {Value("no"), false, 0},
        {Value("0"), false, 0},
        {Value("007"), true, 7},
        {Value(" -12abc"), true, -12},
        {Value("99999999999999999999999"), true, std::numeric_limits<std::int64_t>::max()},
        {Value("-9223372036854775808"), true, std::numeric_limits<std::int64_t>::min()},
        {Value(std::numeric_limits<std::uint64_t>::max()), true, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.asBool(), c.b);
        EXPECT_EQ(c.v.asInteger(), c.i);
    }
    EXPECT_DOUBLE_EQ(Value("2.5e3").asDouble(), 2500.0);
}

TEST(Value, CopiesAreDeepAndSelfAssignmentFromAChildIsSafe) {
    Value a = sampleRecord();
    Value b = a;
    // Changes the copy in place; if both shared storage, the original's -42 would become 1 as
    // well.
    b.dictionaryPtr()->set("negative", 1);
    EXPECT_EQ(a["negative"].asInteger(), -42);
    EXPECT_NE(a, b);

    // Assigning a value its own child must not read freed storage.
    Value tree = Dictionary{{"child", Dictionary{{"leaf", "x"}}}};
    tree = tree["child"];
    EXPECT_EQ(tree["leaf"].asString(), "x");
}

TEST(PropertyList, EveryKindRoundTripsThroughXml) {
    Value record = sampleRecord();
    auto xml = PropertyList::writeXML(record);
    ASSERT_TRUE(xml);
    // The lowest integer is checked as text, because its magnitude doesn't fit the positive range
    // and is easily lost when the sign is handled apart.
    EXPECT_NE(xml->find("<integer>-9223372036854775808</integer>"), std::string::npos);
    EXPECT_NE(xml->find("<date>2024-05-01T12:30:00Z</date>"), std::string::npos);
    std::string error;
    auto back = PropertyList::read(*xml, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, record);
    // 3.0 must come back as a real, not as the integer 3.
    EXPECT_TRUE((*back)["wholeReal"].isReal());
}

TEST(PropertyList, NullsAreLeftOutAndANullRootIsRefused) {
    // One null is a dictionary entry, the other an array element. The array closes up, so the 2
    // moves from index 1 to index 0.
    Value v = Dictionary{{"keep", 1}, {"drop", Value()}, {"list", Array{Value(), 2}}};
    auto xml = PropertyList::writeXML(v);
    ASSERT_TRUE(xml);
    auto back = PropertyList::read(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Value(Dictionary{{"keep", 1}, {"list", Array{2}}})));
    std::string error;
    // With the root itself null there is nothing left to write, so the call fails and explains
    // why.
    EXPECT_FALSE(PropertyList::writeXML(Value(), &error));
    EXPECT_FALSE(error.empty());
}

TEST(PropertyList, MalformedInputIsAnErrorNotAValue) {
    // Nothing at all, plain text, XML that breaks off, and JSON: each must fail with a message.
    for (std::string_view bad : {std::string_view(""), std::string_view("garbage"),
                                 std::string_view("<plist><dict><key>a</key>"), std::string_view("{\"json\": 1}")}) {
        std::string error;
        EXPECT_FALSE(PropertyList::read(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyList, DatesOutsideTheStoredRangeAreClampedNotWrapped) {
    // Both dates lie far beyond the range, one on each side. 978307200 is 2001-01-01 in seconds
    // since 1970, so the upper end is 3125790847.
    auto xml = PropertyList::writeXML(Array{Date(1e12), Date(-1e12)});
    ASSERT_TRUE(xml);
    auto back = PropertyList::read(*xml);
    ASSERT_TRUE(back);
    // Clamped to the ends of the library's range (32-bit seconds from 2001).
    EXPECT_EQ(back->at(0).asDate().timeIntervalSince1970(), 978307200.0 + 2147483647.0);
    EXPECT_EQ(back->at(1).asDate().timeIntervalSince1970(), 978307200.0 - 2147483648.0);
}

TEST(Json, RoundTripsAndKeepsIntegersApartFromReals) {
    // Unlike in a property list, the null inside the array is kept. The string mixes a quote, a
    // backslash, a newline, a control character and a three-byte character.
    Value v = Dictionary{{"a", Array{1, -2.5, 3.0, true, Value(), "x\"\\\n\x01\xE2\x82\xAC"}},
                         {"big", std::numeric_limits<std::int64_t>::min()},
                         {"o", Dictionary{}}};
    // The layout may differ only in white space, so both forms must parse to the same value.
    for (bool pretty : {false, true}) {
        std::string text = Json::write(v, pretty);
        std::string error;
        auto back = Json::parse(text, &error);
        ASSERT_TRUE(back) << error << "\n" << text;
        EXPECT_EQ(*back, v);
    }
    // A whole real keeps its ".0", which is what lets the parser tell it from an integer. The
    // product overflows to infinity, for which JSON has no number, so null is written.
    EXPECT_EQ(Json::write(Array{3.0, 1e300 * 1e300}), "[3.0,null]");
    EXPECT_EQ(Json::write(Value("\x01")), "\"\\u0001\"");
    // Data and dates have no JSON form: base64 and ISO 8601 texts.
    EXPECT_EQ(Json::write(Array{Data{0xff, 0x00}, Date(0)}), "[\"/wA=\",\"1970-01-01T00:00:00Z\"]");
}

TEST(Json, ParsesEscapesAndNumberForms) {
    auto v = Json::parse(R"({"s":"\u00e9\ud83d\ude00\/","lone":"\ud800x","n":-0,"e":1E2,"huge":123456789012345678901234})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["s"].asString(), "\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_EQ((*v)["lone"].asString(), "\xEF\xBF\xBDx");
    // The form decides the kind: -0 is an integer, 1E2 is real because of its exponent although it
    // equals 100, and 24 digits are too many for 64 bits and fall back to a real.
    EXPECT_TRUE((*v)["n"].isInteger());
    EXPECT_TRUE((*v)["e"].isReal());
    EXPECT_TRUE((*v)["huge"].isReal());
    EXPECT_DOUBLE_EQ((*v)["huge"].asDouble(), 1.23456789012345678901234e23);
}

TEST(Json, RejectsMalformedText) {
    // Two brackets beyond the depth limit; the parser has to stop with an error instead of
    // recursing on.
    std::string deep(Json::kMaxDepth + 2, '[');
    // Besides broken syntax the list holds a raw tab inside a string, which JSON wants escaped,
    // and three kinds of bad UTF-8: a cut-off sequence, an encoded surrogate (ED A0 80) and an
    // overlong slash (C0 AF).
    const std::string cases[] = {
        "", "[1,]", "{\"a\" 1}", "{a:1}", "01", "1.", "-", ".5", "\"tab\there\"", "\"\\x\"", "[1] x",
        "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "nul", "[\"\\u12\"]", deep,
    };
    for (const auto& text : cases) {
        std::string error;
        EXPECT_FALSE(Json::parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Base64, EncodesAndRejectsMalformedText) {
    EXPECT_EQ(Base64::encode(std::string_view("")), "");
    // One byte left over needs two padding signs, two bytes need one, and three bytes fill a group
    // of four characters without padding.
    EXPECT_EQ(Base64::encode(std::string_view("f")), "Zg==");
    EXPECT_EQ(Base64::encode(std::string_view("fo")), "Zm8=");
    EXPECT_EQ(Base64::encode(std::string_view("foo")), "Zm9v");
    // The line break between the groups is skipped: "Zm9v" is "foo" and "YmE=" is "ba".
    auto d = Base64::decode("Zm9v\nYmE=");
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->begin(), d->end()), "fooba");
    // A lone character, a character outside the alphabet, data after the padding, and padding at
    // the start.
    for (const char* bad : {"Z", "Zm9v!", "Zg==Zg", "=Zg"}) EXPECT_FALSE(Base64::decode(bad)) << bad;
}
