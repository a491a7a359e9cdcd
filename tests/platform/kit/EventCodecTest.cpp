// GENA bodies and headers: property sets, LastChange, TIMEOUT, CALLBACK.
#include <gtest/gtest.h>

#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_GenaHeaders.h"
#include "platform/kit/PLT_LastChange.h"

namespace {

// The LastChange document is built first and then carried as plain text inside the property set,
// so its values are escaped twice. The "&" in "a&b.mp4" becomes "&amp;" in the inner document and
// "&amp;amp;" in the body. Each Parse has to undo exactly one level. The values cover an
// ampersand, nested markup, and a "&quot;" that is already escaped and must come back as those six
// characters.
TEST(EventCodec, LastChangeInsideAPropertySetSurvivesBothEscapings) {
    PLT_LastChangeEntries entries = {
        {"0", "TransportState", "PLAYING", ""},
        {"0", "AVTransportURI", "http://192.0.2.10/a&b.mp4", ""},
        {"0", "CurrentTrackMetaData", "<DIDL-Lite xmlns=\"urn:x\"><item title=\"a&quot;b\"/></DIDL-Lite>", ""},
    };
    std::string lastChange = PLT_LastChange::Build(PLT_LastChange::kAVTransportNamespace, entries);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    EXPECT_EQ(lastChange.rfind("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">", 0), 0u)
        << lastChange;
    // "Other" has an empty value, which must come back as a variable with an empty string and not
    // be dropped.
    std::string body = PLT_EventPropertySet::Build({{"LastChange", lastChange}, {"Other", ""}});

    auto vars = PLT_EventPropertySet::Parse(body);
    // Stops the test here on failure, because the next lines dereference the optional.
    ASSERT_TRUE(vars);
    ASSERT_EQ(vars->size(), 2u);
    EXPECT_EQ((*vars)[0].name, "LastChange");
    // After the outer unescaping the text must equal the built document byte for byte. Unescaping
    // once too often would leave bare "&" and "<" inside its attributes, and the inner parse would
    // fail.
    EXPECT_EQ((*vars)[0].value, lastChange);
    EXPECT_EQ((*vars)[1], (PLT_Argument{"Other", ""}));
    auto back = PLT_LastChange::Parse((*vars)[0].value);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, entries);
}

TEST(EventCodec, RenderingControlLastChangeFromAnotherStack) {
    // As renderers send it: several instances, a channel attribute, a prefix
    // on the property set, and whitespace between properties.
    const char* body =
        "<?xml version=\"1.0\"?>\n"
        "<ev:propertyset xmlns:ev=\"urn:schemas-upnp-org:event-1-0\">\n"
        " <ev:property>\n"
        "  <LastChange>&lt;Event xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/RCS/&quot;&gt;"
        "&lt;InstanceID val=&quot;0&quot;&gt;&lt;Volume channel=&quot;Master&quot; val=&quot;35&quot;/&gt;"
        "&lt;Mute channel=&quot;Master&quot; val=&quot;0&quot;/&gt;&lt;PresetNameList val=&quot;FactoryDefaults&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;InstanceID val=&quot;1&quot;&gt;&lt;Volume channel=&quot;LF&quot; val=&quot;7&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange>\n"
        " </ev:property>\n"
        "</ev:propertyset>\n";
    auto vars = PLT_EventPropertySet::Parse(body);
    ASSERT_TRUE(vars);
    // The line breaks and blanks between the elements must not count as variables.
    ASSERT_EQ(vars->size(), 1u);
    auto entries = PLT_LastChange::Parse((*vars)[0].value);
    ASSERT_TRUE(entries);
    // Each entry holds instance, name, value and channel, in document order. PresetNameList
    // carries no channel attribute, so its channel is the empty string, and Volume appears twice
    // because the instances differ.
    PLT_LastChangeEntries expected = {{"0", "Volume", "35", "Master"},
                                      {"0", "Mute", "0", "Master"},
                                      {"0", "PresetNameList", "FactoryDefaults", ""},
                                      {"1", "Volume", "7", "LF"}};
    EXPECT_EQ(*entries, expected);
    // And our own text for the same change reads back the same.
    PLT_LastChangeEntries ours = {{"0", "Volume", "35", "Master"}};
    EXPECT_EQ(*PLT_LastChange::Parse(PLT_LastChange::Build(PLT_LastChange::kRenderingControlNamespace, ours)), ours);
}

TEST(EventCodec, RefusedBodies) {
    // In order: no document at all, the right element names in a foreign namespace, a root that is
    // not closed, and a DOCTYPE that declares an external entity. The last is otherwise well
    // formed, and expanding "&x;" would pull a local file into the value.
    const char* bodies[] = {
        "",
        "<e:propertyset xmlns:e=\"urn:other\"><e:property><A>1</A></e:property></e:propertyset>",
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><A>1</A></e:property>",
        "<!DOCTYPE e:propertyset [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><A>&x;</A></e:property></e:propertyset>",
    };
    for (const char* b : bodies) EXPECT_FALSE(PLT_EventPropertySet::Parse(b)) << b;
    EXPECT_FALSE(PLT_EventPropertySet::Parse(std::string(PLT_EventPropertySet::kMaxBodyBytes + 1, ' ')));
    // Well-formed XML with a different root is refused just like text that is not XML.
    EXPECT_FALSE(PLT_LastChange::Parse("<Other/>"));
    EXPECT_FALSE(PLT_LastChange::Parse("not xml"));
}

// Reading the header and choosing the lease are separate steps. "Second-1801" parses to 1801 and
// is then cut to the cap of 1800.
TEST(GenaHeaders, TimeoutAndGrantedLease) {
    struct Case {
        const char* header;
        // No value means the header could not be read, which is distinct from a readable 0 and
        // from kInfinite. The run of twenty nines does not fit in 64 bits, so it gives no value
        // instead of a wrapped number. The prefix matches in either case, and a bare "infinite" is
        // accepted where a bare "300" is not.
        std::optional<std::uint64_t> parsed;
        std::uint64_t granted;  // with a 1800 s cap
    } cases[] = {
        {"Second-300", 300, 300},
        {"second-1800", 1800, 1800},
        {"Second-1801", 1801, 1800},
        {"Second-infinite", PLT_GenaHeaders::kInfinite, 1800},
        {"infinite", PLT_GenaHeaders::kInfinite, 1800},
        {"Second-0", 0, 1800},
        {"Second-99999999999999999999", std::nullopt, 1800},
        {"Second--5", std::nullopt, 1800},
        {"Second-", std::nullopt, 1800},
        {"300", std::nullopt, 1800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLT_GenaHeaders::ParseTimeout(c.header), c.parsed) << c.header;
        // Unreadable, zero and infinite requests all end up with the full cap; a request between 1
        // and the cap is granted as asked.
        EXPECT_EQ(PLT_GenaHeaders::GrantedLease(PLT_GenaHeaders::ParseTimeout(c.header), 1800), c.granted) << c.header;
    }
    EXPECT_EQ(PLT_GenaHeaders::GrantedLease(std::nullopt, 1800), 1800u);
    EXPECT_EQ(PLT_GenaHeaders::FormatTimeout(1800), "Second-1800");
}

TEST(GenaHeaders, CallbacksAndTheirHosts) {
    auto two = PLT_GenaHeaders::ParseCallbacks("<http://192.0.2.11:49152/evt/1> <http://[fe80::1%25veth0]/b>");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].host, "192.0.2.11");
    EXPECT_EQ((*two)[0].port, 49152);
    EXPECT_EQ((*two)[0].path, "/evt/1");
    // The brackets are stripped from the IPv6 host, but the zone separator stays in its "%25"
    // form. With no port in the URL, the port is 80.
    EXPECT_EQ((*two)[1].host, "fe80::1%25veth0");
    EXPECT_EQ((*two)[1].port, 80);

    const char* refused[] = {"", "http://192.0.2.11/", "<https://192.0.2.11/>", "<http://192.0.2.11/",
                             "<http://user@192.0.2.11/>", "<http://192.0.2.11:0/>", "<http://192.0.2.11:70000/>",
                             "<http:///x>", "<http://a/> junk", "<http://a/><http://b/><http://c/><http://d/><http://e/>"};
    for (const char* r : refused) EXPECT_FALSE(PLT_GenaHeaders::ParseCallbacks(r)) << r;

    // Addresses are compared by meaning and not by spelling: an IPv4-mapped IPv6 address equals
    // its IPv4 form, and "fe80:0:0::1" equals "fe80::1". A host name does not match, not even
    // "localhost" against the loopback address.
    struct Same {
        const char* host;
        const char* remote;
        bool same;
    } hosts[] = {
        {"192.0.2.11", "192.0.2.11", true},
        {"192.0.2.11", "::ffff:192.0.2.11", true},
        {"192.0.2.12", "192.0.2.11", false},
        {"fe80::1", "fe80:0:0::1", true},
        {"localhost", "127.0.0.1", false},
        {"attacker.example", "192.0.2.11", false},
    };
    for (const Same& s : hosts) EXPECT_EQ(PLT_GenaHeaders::SameAddress(s.host, s.remote), s.same) << s.host;
}

} // namespace
