/*
 * Checks how SSDP datagrams are parsed and formatted, and how many search answers one source may
 * draw. The parser tests feed raw text to Parse and read headers back through typed getters;
 * malformed datagrams are refused by Parse, while bad MX or max-age values are reported only by
 * their getter. Formatted messages are run through the same parser, so both sides must agree. The
 * budget test passes its own time points and so needs no sleeping.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/PLT_SsdpMessage.h"
#include "platform/kit/PLT_SsdpSearchBudget.h"

TEST(SsdpMessage, ParsesTheThreeKinds) {
    PLT_SsdpMessage m;
    // max-age comes second in its header, after a quoted directive, and has spaces around the
    // equals sign. It must still be read as 900.
    std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: no-cache=\"Ext\", max-age = 900\r\n"
        "LOCATION: http://192.0.2.11:49152/d.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
        "USN: uuid:abc-1::upnp:rootdevice\r\n\r\n";
    ASSERT_EQ(PLT_SsdpMessage::Parse(notify.data(), notify.size(), m), NPT_SUCCESS);
    EXPECT_EQ(m.GetKind(), PLT_SsdpMessage::NOTIFY);
    // The id is the part of USN between "uuid:" and the double colon.
    EXPECT_EQ(m.GetUUID(), "abc-1");
    // Header names are looked up without regard to case: the datagram has LOCATION.
    EXPECT_EQ(m.Get("location"), "http://192.0.2.11:49152/d.xml");
    NPT_TimeStamp lease;
    ASSERT_EQ(m.GetMaxAge(lease), NPT_SUCCESS);
    EXPECT_EQ(lease.ToSeconds(), 900);

    // Lines ending in a bare newline are accepted too. The MX of 9 is above the cap, so GetMX
    // gives 5.
    std::string search = "M-SEARCH * HTTP/1.1\nHost: 239.255.255.250:1900\nMan: \"ssdp:discover\"\nMX: 9\nST: ssdp:all\n\n";
    ASSERT_EQ(PLT_SsdpMessage::Parse(search.data(), search.size(), m), NPT_SUCCESS);
    EXPECT_EQ(m.GetKind(), PLT_SsdpMessage::SEARCH);
    NPT_Cardinal mx = 0;
    ASSERT_EQ(m.GetMX(mx), NPT_SUCCESS);
    EXPECT_EQ(mx, 5u);  // capped

    std::string response = "HTTP/1.1 200 OK\r\nST: uuid:x\r\nUSN: uuid:x\r\nEXT:\r\n\r\n";
    // The same object is parsed into again and must take on the new message's kind and headers.
    // EXT has a name but no value, which is allowed.
    ASSERT_EQ(PLT_SsdpMessage::Parse(response.data(), response.size(), m), NPT_SUCCESS);
    EXPECT_EQ(m.GetKind(), PLT_SsdpMessage::RESPONSE);
    EXPECT_EQ(m.GetStatusCode(), 200u);
    EXPECT_EQ(m.Get("EXT"), "");
    EXPECT_EQ(m.GetMaxAge(lease), NPT_ERROR_NO_SUCH_ITEM);
}

TEST(SsdpMessage, RefusesMalformedDatagrams) {
    // sizeof counts the closing NUL of the literal, hence the minus 1 where it is used. Building
    // the string from the pointer alone would stop at the NUL under test.
    static const char kNul[] = "NOTIFY * HTTP/1.1\r\nUSN: uuid:a\0b\r\n\r\n";
    // Nothing but the length of one value, 2000 characters, sets this message apart from an
    // acceptable one.
    std::string longLine = "NOTIFY * HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n";
    std::string manyHeaders = "NOTIFY * HTTP/1.1\r\n";
    for (int i = 0; i < 50; ++i) manyHeaders += "X" + std::to_string(i) + ": y\r\n";
    const std::string cases[] = {
        "",
        "GET / HTTP/1.1\r\n\r\n",
        "NOTIFY * HTTP/1.1\r\nno colon here\r\n\r\n",
        "NOTIFY * HTTP/1.1\r\n: empty name\r\n\r\n",
        "NOTIFY * HTTP/1.1\r\nbad name: x\r\n\r\n",
        std::string(kNul, sizeof kNul - 1),
        "HTTP/1.1 2x0 OK\r\n\r\n",
        "HTTP/1.1 99999\r\n\r\n",
        longLine,
        manyHeaders,
        std::string(9000, 'A'),
    };
    // Each case gets a fresh message, and EXPECT lets the remaining cases run after a failure.
    // Only the first 60 characters are printed, since some cases are thousands long.
    for (const auto& c : cases) {
        PLT_SsdpMessage m;
        EXPECT_NE(PLT_SsdpMessage::Parse(c.data(), c.size(), m), NPT_SUCCESS) << c.substr(0, 60);
    }
}

TEST(SsdpMessage, HeaderValuesAreChecked) {
    // Holds the header lines and what each getter must return for them. An empty uuid means that
    // USN has no "uuid:" prefix or nothing behind it.
    struct Case { const char* headers; NPT_Result mx; NPT_Result age; const char* uuid; };
    const Case cases[] = {
        {"MX: -1\r\nCACHE-CONTROL: max-age=-5\r\nUSN: upnp:rootdevice\r\n", NPT_ERROR_INVALID_SYNTAX,
         NPT_ERROR_INVALID_SYNTAX, ""},
        {"MX: two\r\nCACHE-CONTROL: max-age\r\nUSN: uuid:\r\n", NPT_ERROR_INVALID_SYNTAX, NPT_ERROR_INVALID_SYNTAX, ""},
        {"MX: 0\r\nCACHE-CONTROL: max-age=99999999\r\nUSN: uuid:U::urn:x\r\n", NPT_SUCCESS, NPT_SUCCESS, "U"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("M-SEARCH * HTTP/1.1\r\n") + c.headers + "\r\n";
        PLT_SsdpMessage m;
        // Parse succeeds in every case here: a bad number spoils only the getter that reads it,
        // not the datagram.
        ASSERT_EQ(PLT_SsdpMessage::Parse(text.data(), text.size(), m), NPT_SUCCESS) << c.headers;
        NPT_Cardinal mx;
        NPT_TimeStamp age;
        EXPECT_EQ(m.GetMX(mx), c.mx) << c.headers;
        EXPECT_EQ(m.GetMaxAge(age), c.age) << c.headers;
        // The value is compared only when there is one. The single successful case asks for
        // 99999999 seconds and is cut to 86400, one day.
        if (c.age == NPT_SUCCESS) {
            EXPECT_EQ(age.ToSeconds(), 86400);
        }
        EXPECT_EQ(m.GetUUID(), c.uuid) << c.headers;
    }
}

TEST(SsdpMessage, FormattedMessagesParseBack) {
    // The true argument makes this an alive notice, as the NTS check below confirms.
    NPT_String alive = PLT_SsdpMessage::FormatNotify("upnp:rootdevice", "uuid:u1::upnp:rootdevice", true,
                                                     "http://192.0.2.10:1314/d.xml", NPT_TimeStamp::FromSeconds(1800));
    PLT_SsdpMessage m;
    ASSERT_EQ(PLT_SsdpMessage::Parse(alive.GetChars(), alive.GetLength(), m), NPT_SUCCESS);
    EXPECT_EQ(m.Get("SERVER"), "UPnP/1.0 DLNADOC/1.50 Lumivo/1.0.5.13");
    EXPECT_EQ(m.Get("CACHE-CONTROL"), "max-age=1800");
    EXPECT_EQ(m.Get("NTS"), "ssdp:alive");
    NPT_String search = PLT_SsdpMessage::FormatSearch("upnp:rootdevice", 1);
    ASSERT_EQ(PLT_SsdpMessage::Parse(search.GetChars(), search.GetLength(), m), NPT_SUCCESS);
    EXPECT_EQ(m.Get("HOST"), "239.255.255.250:1900");
    // The quotation marks are part of the MAN value and must be sent and kept.
    EXPECT_EQ(m.Get("MAN"), "\"ssdp:discover\"");
    NPT_String resp = PLT_SsdpMessage::FormatResponse("uuid:u1", "uuid:u1", "http://x/", NPT_TimeStamp::FromSeconds(1800));
    ASSERT_EQ(PLT_SsdpMessage::Parse(resp.GetChars(), resp.GetLength(), m), NPT_SUCCESS);
    EXPECT_EQ(m.GetKind(), PLT_SsdpMessage::RESPONSE);
    // The date depends on the clock, so the test only asks that there is one.
    EXPECT_FALSE(m.Get("DATE").IsEmpty());
}

// The answer budget of a source: a burst, then a steady rate; each source
// its own, and a search that needs more answers than are left gets none.
TEST(SsdpSearchBudget, BurstThenSteadyRatePerSource) {
    using namespace std::chrono_literals;
    // Six answers at once, then two per second. The first source goes from 6 to 2, is refused 4
    // without losing those 2, and then takes them.
    PLT_SsdpSearchBudget budget(6, 2);
    NPT_IpAddress flooder, other;
    ASSERT_EQ(flooder.Parse("192.0.2.11"), NPT_SUCCESS);
    ASSERT_EQ(other.Parse("192.0.2.12"), NPT_SUCCESS);
    // One start time with offsets added to it keeps the arithmetic exact.
    auto t = PLT_SsdpSearchBudget::Clock::now();
    EXPECT_TRUE(budget.Take(flooder, 4, t));
    EXPECT_FALSE(budget.Take(flooder, 4, t)) << "two left, four asked: none sent";
    EXPECT_TRUE(budget.Take(flooder, 2, t));
    // After 400 ms only 0.8 of an answer has grown back. The refusal must not use it up, since 100
    // ms later it has to make a whole one.
    EXPECT_FALSE(budget.Take(flooder, 1, t + 400ms));
    EXPECT_TRUE(budget.Take(flooder, 1, t + 500ms)) << "two answers a second";
    EXPECT_TRUE(budget.Take(other, 6, t + 500ms)) << "another source has its own";
    // An hour would bring 7200 answers, but the stock stops at 6, so one more at the same moment
    // is refused.
    EXPECT_TRUE(budget.Take(flooder, 6, t + 1h)) << "refilled, up to the burst";
    EXPECT_FALSE(budget.Take(flooder, 1, t + 1h));
}
