// Control bodies are written straight into one string. What goes on the wire
// must stay what the XML tree's writer gave before: controllers and our own
// fixtures read those bytes.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "platform/kit/PLT_Soap.h"

namespace {

// pugixml may hand over the document in several pieces, so each call appends rather than replaces.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The body as a tree of the same elements serialises it.
std::string ThroughTree(const std::string& serviceType, const std::string& element, const PLT_Arguments& arguments) {
    pugi::xml_document doc;
    pugi::xml_node env = doc.append_child("s:Envelope");
    // Attributes are written in the order they are added, so this order is part of the expected
    // bytes.
    env.append_attribute("xmlns:s") = PLT_Soap::kEnvelopeNamespace;
    env.append_attribute("s:encodingStyle") = PLT_Soap::kEncodingStyle;
    pugi::xml_node action = env.append_child("s:Body").append_child(("u:" + element).c_str());
    action.append_attribute("xmlns:u") = serviceType.c_str();
    // Passing c_str() ends a value at its first NUL byte, so "ends\0here" is expected as "ends".
    // The direct writer has to cut at the same place.
    for (const PLT_Argument& arg : arguments) action.append_child(arg.name.c_str()).text().set(arg.value.c_str());
    StringWriter writer;
    // The declaration is put in by hand and left out of the save below. Raw format adds no
    // indentation or line breaks between elements.
    writer.text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.text;
}

// Starts at 1 because a NUL would end the value early. The 255 bytes include control characters
// and sequences that aren't valid UTF-8.
std::string EveryByte() {
    std::string s;
    for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
    return s;
}

std::string Repeated(const std::string& part, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += part;
    return s;
}

TEST(SoapWriter, SameBytesAsTheTreeForEveryKindOfValue) {
    const std::string didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"0/Music/1.mp3\" "
        "restricted=\"1\"><dc:title>Rock &amp; Roll &lt;live&gt; &quot;1&quot; &apos;x&apos;</dc:title>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3\">http://10.0.0.2:1314/a%20b.mp3</res>"
        "</item></DIDL-Lite>";
    // The explicit length 9 keeps the NUL inside "ends\0here". The last value has 15000 bytes
    // before its NUL, so the cut must also work far into a long text.
    const std::string values[] = {"",
                                  "0",
                                  didl,
                                  EveryByte(),
                                  "tab\there\r\nnew line",
                                  "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5",
                                  std::string("ends\0here", 9),
                                  "]]> and <![CDATA[ stay text",
                                  // Longer than what is escaped at a time, entities across its seams.
                                  Repeated(didl + EveryByte(), 40),
                                  Repeated("<&>\"\x01", 3000) + std::string(1, '\0') + "cut here"};
    // The type goes into an attribute, where quotes need escaping that text doesn't. The second
    // type brings such characters and every nonzero byte there.
    const std::string types[] = {"urn:schemas-upnp-org:service:ContentDirectory:1", "urn:a\"b&c<d>e'f\tg\nh" + EveryByte()};
    for (const std::string& type : types) {
        for (const std::string& value : values) {
            // The two arguments after the tested value show that writing goes on correctly behind
            // a value that was cut or escaped.
            PLT_Arguments args = {{"Result", value}, {"NumberReturned", "1"}, {"Empty", ""}};
            // A response element is named after the action plus "Response", while a request uses
            // the bare action name.
            EXPECT_EQ(PLT_Soap::BuildResponse(type, "Browse", args), ThroughTree(type, "BrowseResponse", args));
            EXPECT_EQ(PLT_Soap::BuildRequest(type, "Browse", args), ThroughTree(type, "Browse", args));
            // The views are built from args, which stays alive and unchanged while they are used.
            std::vector<PLT_ArgumentView> views;
            for (const PLT_Argument& a : args) views.push_back({a.name, a.value});
            EXPECT_EQ(PLT_Soap::BuildResponseOf(type, "Browse", views), ThroughTree(type, "BrowseResponse", args));
            EXPECT_EQ(PLT_Soap::BuildRequestOf(type, "Browse", views), ThroughTree(type, "Browse", args));
        }
    }
}

TEST(SoapWriter, ALargeResultComesBackWhole) {
    std::string didl = "<DIDL-Lite>";
    // The text already holds &amp;, so its ampersand is escaped once more in the body. Parsing
    // must undo exactly one level. The 2000 items come to about 105,000 characters before that
    // escaping.
    for (int i = 0; i < 2000; ++i) didl += "<item id=\"" + std::to_string(i) + "\"><dc:title>A &amp; B</dc:title></item>";
    didl += "</DIDL-Lite>";
    PLT_Arguments args = {{"Result", didl}, {"NumberReturned", "2000"}, {"TotalMatches", "2000"}, {"UpdateID", "1"}};
    auto back = PLT_Soap::ParseResponse(PLT_Soap::BuildResponse("urn:schemas-upnp-org:service:ContentDirectory:1",
                                                                "Browse", args));
    ASSERT_TRUE(back);
    // Compares the complete argument list, so the short values behind the large one must survive
    // as well.
    EXPECT_EQ(back->arguments, args);
}

} // namespace
