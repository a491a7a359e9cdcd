/*
 * Checks how device and service descriptions are built, written as XML and read back, with no
 * network involved. Input is either a PLT_DeviceData filled in by the test or an XML literal
 * handed to SetDescription or SetSCPDXML; the assertions then walk the resulting devices,
 * services, icons and state variables. Addresses matter throughout: a parsed description comes
 * with the URL it was fetched from, and relative paths inside it are resolved against that. The
 * tests share nothing but one constant service description, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/kit/PLT_DeviceData.h"

namespace {

// Valid entries are mixed with ones the parser has to cope with: an argument whose direction is
// neither in nor out, an action without a name, and an allowed value padded with spaces.
// A_ARG_TYPE_InstanceID is named by an argument but has no entry in the state table, and the parse
// must succeed all the same.
const char* kScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>GetVolume</name><argumentList>
      <argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
      <argument><name>CurrentVolume</name><direction>out</direction><retval/><relatedStateVariable>Volume</relatedStateVariable></argument>
      <argument><name>Bogus</name><direction>sideways</direction></argument>
    </argumentList></action>
    <action><argumentList/></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType>
      <allowedValueRange><minimum>0</minimum><maximum>100</maximum><step>1</step></allowedValueRange></stateVariable>
    <stateVariable sendEvents="yes"><name>LastChange</name><dataType>string</dataType></stateVariable>
    <stateVariable><name>A_ARG_TYPE_Channel</name><dataType>string</dataType>
      <allowedValueList><allowedValue>Master</allowedValue><allowedValue> LF </allowedValue></allowedValueList></stateVariable>
  </serviceStateTable>
</scpd>)";

} // namespace

TEST(DeviceData, ConstructorDefaults) {
    PLT_DeviceData d;
    EXPECT_EQ(d.m_Manufacturer, "Orvanta");
    EXPECT_FALSE(d.m_ManufacturerURL.IsEmpty());
    // The list holds addresses, so the loop looks at the members themselves and copies no strings.
    for (const NPT_String* s : {&d.m_FriendlyName, &d.m_ModelDescription, &d.m_ModelName, &d.m_ModelNumber,
                                &d.m_ModelURL, &d.m_SerialNumber, &d.m_UPC, &d.m_PresentationURL, &d.m_DlnaDoc,
                                &d.m_DlnaCap})
        EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(d.m_LastTransportState, 0);
    EXPECT_EQ(d.m_CurrentTransportActions, 0);
    EXPECT_EQ(d.m_CurrentVolume, 0);
    // A UUID that is passed in is kept as it is; only an empty one, as in the loop below, makes
    // the constructor produce its own.
    EXPECT_EQ(PLT_DeviceData(NPT_HttpUrl(), "given-uuid").GetUUID(), "given-uuid");

    // Accepts the 8-4-4-4-12 layout: 36 characters, made of 32 hex digits and dashes at indexes 8,
    // 13, 18 and 23.
    auto wellFormed = [](const std::string& u) {
        if (u.size() != 36) return false;
        for (std::size_t i = 0; i < u.size(); ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            // A dash position must hold a dash and every other position a digit or a to f, so an
            // uppercase digit fails the check.
            if (dash ? u[i] != '-' : !((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f'))) return false;
        }
        return true;
    };
    // A set drops duplicates, so a final size of 50 proves that no two generated UUIDs were equal.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        PLT_DeviceData fresh(NPT_HttpUrl(), "");
        EXPECT_TRUE(wellFormed(fresh.GetUUID().GetChars())) << fresh.GetUUID().GetChars();
        seen.insert(fresh.GetUUID().GetChars());
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DeviceData, IconChoice) {
    struct Icon { int w, h, d; const char* url; };
    struct Case { std::vector<Icon> icons; const char* expected; };
    // Icons are added in the order listed, and the order counts when neither is clearly better:
    // 48x120 after 48x48 at the same depth 24 does not replace the first, but at depth 32 it does.
    const Case cases[] = {
        {{}, ""},
        {{{48, 48, 24, ""}}, ""},                                       // no URL: skipped
        {{{48, 48, 24, "/a.png"}, {120, 120, 24, "/b.png"}}, "/b.png"},  // larger
        {{{120, 120, 24, "/b.png"}, {48, 48, 32, "/a.png"}}, "/b.png"},  // smaller never wins
        {{{48, 48, 8, "/a.png"}, {48, 48, 24, "/c.png"}}, "/c.png"},     // same size, deeper
        {{{48, 48, 24, "/a.png"}, {48, 120, 24, "/d.png"}}, "/a.png"},   // one side equal, depth not greater
        {{{48, 48, 24, "/a.png"}, {48, 120, 32, "/d.png"}}, "/d.png"},   // one side equal, deeper
        {{{0, 0, 0, "/z.png"}}, ""},                                     // nothing beats the empty start
    };
    for (const auto& c : cases) {
        PLT_DeviceData d(NPT_HttpUrl("http://192.0.2.11:8200/rootDesc.xml"), "u");
        for (const auto& i : c.icons) d.AddIcon(PLT_DeviceIcon("image/png", i.w, i.h, i.d, i.url));
        NPT_String expected = *c.expected ? NPT_String("http://192.0.2.11:8200") + c.expected : NPT_String();
        EXPECT_EQ(d.GetIconUrl(), expected) << c.icons.size() << " icons, expected " << c.expected;
    }
}

TEST(DeviceData, DescriptionRoundTripKeepsTreeAndFields) {
    // The device starts with an empty URL, so the addresses checked further down come from the two
    // calls that write and parse the description. The friendly name holds characters that XML must
    // escape, which puts both directions to the test.
    PLT_DeviceDataReference root(new PLT_DeviceData(NPT_HttpUrl(), "root-uuid", NPT_TimeStamp::FromSeconds(1800),
                                                    "urn:schemas-upnp-org:device:MediaServer:1", "Name & <Co>"));
    root->m_ModelName = "Model \"X\"";
    root->m_DlnaDoc = "DMS-1.50";
    root->AddIcon(PLT_DeviceIcon("image/png", 48, 48, 24, "/images/lumivo.png"));
    root->AddService(new PLT_Service(root.AsPointer(), "urn:schemas-upnp-org:service:ContentDirectory:1",
                                     "urn:upnp-org:serviceId:ContentDirectory", "ContentDirectory"));
    PLT_DeviceDataReference child(new PLT_DeviceData(NPT_HttpUrl(), "child-uuid", NPT_TimeStamp::FromSeconds(1800),
                                                     "urn:schemas-upnp-org:device:MediaRenderer:1", "Child"));
    child->AddService(new PLT_Service(child.AsPointer(), "urn:schemas-upnp-org:service:RenderingControl:1",
                                      "urn:upnp-org:serviceId:RenderingControl", "RenderingControl"));
    // The child already has its own service here, so the description has to carry a nested device
    // together with its service list.
    root->AddEmbeddedDevice(child);

    NPT_String xml;
    ASSERT_EQ(root->GetDescription(xml, NPT_HttpUrl("192.0.2.10", 1314, "/")), NPT_SUCCESS);
    PLT_DeviceDataReference parsed;
    // Parsing goes into a new reference, so nothing asserted below can be left over from the
    // objects that were serialised.
    ASSERT_EQ(PLT_DeviceData::SetDescription(parsed, NPT_TimeStamp::FromSeconds(100),
                                             NPT_HttpUrl("http://192.0.2.10:1314/DeviceDescription.xml"),
                                             xml.GetChars(), xml.GetLength()),
              NPT_SUCCESS)
        << xml.GetChars();
    EXPECT_EQ(parsed->GetUUID(), "root-uuid");
    EXPECT_EQ(parsed->GetFriendlyName(), "Name & <Co>");
    EXPECT_EQ(parsed->m_ModelName, "Model \"X\"");
    EXPECT_EQ(parsed->m_Manufacturer, "Orvanta");
    EXPECT_EQ(parsed->m_DlnaDoc, "DMS-1.50");
    // The base stops at the last slash: the document name "DeviceDescription.xml" is not part of
    // it.
    EXPECT_EQ(parsed->GetURLBase().ToString(), "http://192.0.2.10:1314/");
    EXPECT_EQ(parsed->GetIconUrl(), "http://192.0.2.10:1314/images/lumivo.png");
    PLT_Service* cds = nullptr;
    // A star in place of the version matches the version 1 service that the device has.
    ASSERT_EQ(parsed->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:*", cds), NPT_SUCCESS);
    // Passing true asks for the absolute address. Its path is made of the device UUID, the service
    // name and "scpd.xml".
    EXPECT_EQ(cds->GetSCPDURL(true), "http://192.0.2.10:1314/root-uuid/ContentDirectory/scpd.xml");
    // A higher version than the one offered is not a match.
    EXPECT_EQ(parsed->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:2", cds),
              NPT_ERROR_NO_SUCH_ITEM);
    // The star stands for the version alone; it does not work as a prefix match on the service
    // name.
    EXPECT_EQ(parsed->FindServiceByType("urn:schemas-upnp-org:service:Content*", cds), NPT_ERROR_NO_SUCH_ITEM);
    PLT_DeviceDataReference found;
    // The lookup takes the bare UUID, without the "uuid:" prefix that the UDN element has in XML.
    ASSERT_EQ(parsed->FindEmbeddedDevice("child-uuid", found), NPT_SUCCESS);
    // Compared by address: the child must point at this very root, not at an equal copy of it.
    EXPECT_EQ(found->GetParent(), parsed.AsPointer());
    EXPECT_EQ(found->GetServices().size(), 1u);
}

TEST(DeviceData, PeerDescriptionsAreReadLeniently) {
    // Prefixed names, a missing manufacturer, no URLBase, relative URLs, an
    // entity that must stay unexpanded.
    const char* xml = R"(<?xml version="1.0"?>
<!DOCTYPE root [<!ENTITY boom "BOOM">]>
<u:root xmlns:u="urn:schemas-upnp-org:device-1-0">
 <u:device>
  <u:deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</u:deviceType>
  <u:friendlyName>Kitchen &boom;</u:friendlyName>
  <u:UDN>uuid:peer-1</u:UDN>
  <u:iconList><u:icon><u:mimetype>image/png</u:mimetype><u:width>64</u:width><u:height>64</u:height>
   <u:depth>24</u:depth><u:url>icons/x.png</u:url></u:icon></u:iconList>
  <u:serviceList><u:service><u:serviceType>urn:schemas-upnp-org:service:AVTransport:1</u:serviceType>
   <u:serviceId>urn:upnp-org:serviceId:AVTransport</u:serviceId><u:SCPDURL>avt.xml</u:SCPDURL>
   <u:controlURL>/ctl</u:controlURL><u:eventSubURL>/evt</u:eventSubURL></u:service></u:serviceList>
 </u:device>
</u:root>)";
    PLT_DeviceDataReference d;
    ASSERT_EQ(PLT_DeviceData::SetDescription(d, NPT_TimeStamp::FromSeconds(1800),
                                             NPT_HttpUrl("http://192.0.2.11:49494/desc/root.xml"), xml, strlen(xml)),
              NPT_SUCCESS);
    // With no manufacturer element in the text, the field keeps the value a newly constructed
    // device has.
    EXPECT_EQ(d->m_Manufacturer, "Orvanta");
    // Find gives -1 when the text is absent. The check leaves open what becomes of the reference
    // itself; only its replacement text must not show up.
    EXPECT_EQ(d->GetFriendlyName().Find("BOOM"), -1);
    // Without a URLBase the folder of the description's own URL serves as base: "/desc/root.xml"
    // gives "/desc/", so "icons/x.png" ends up as "/desc/icons/x.png".
    EXPECT_EQ(d->GetIconUrl(), "http://192.0.2.11:49494/desc/icons/x.png");
    EXPECT_EQ(d->GetServices()[0]->GetSCPDURL(true), "http://192.0.2.11:49494/desc/avt.xml");
    // A leading slash starts again at the host, so "/desc/" does not appear here.
    EXPECT_EQ(d->GetServices()[0]->GetControlURL(true), "http://192.0.2.11:49494/ctl");

    // These cover empty text, a root without a device, a device without a UDN, a document of the
    // wrong kind, a truncated document and plain text. All must give the same error code.
    for (const char* bad : {"", "<root/>", "<root><device><friendlyName>x</friendlyName></device></root>",
                            "<scpd/>", "<root><device><UDN>uuid:x</UDN>", "not xml at all"}) {
        PLT_DeviceDataReference r;
        EXPECT_EQ(PLT_DeviceData::SetDescription(r, NPT_TimeStamp(), NPT_HttpUrl("http://h/"), bad, strlen(bad)),
                  NPT_ERROR_INVALID_SYNTAX)
            << bad;
    }
}

TEST(DeviceData, ServiceDescriptionParse) {
    // The service is given a pointer to this device, so the device is declared first and therefore
    // destroyed last.
    PLT_DeviceData d;
    PLT_Service s(&d, "urn:schemas-upnp-org:service:RenderingControl:1", "id");
    ASSERT_EQ(s.SetSCPDXML(kScpd, strlen(kScpd)), NPT_SUCCESS);
    ASSERT_EQ(s.GetActionDescs().size(), 1u);  // the nameless action is dropped
    PLT_ActionDesc* a = s.FindActionDesc("GetVolume");
    ASSERT_NE(a, nullptr);
    // Three arguments are in the XML; the one with direction "sideways" is left out.
    EXPECT_EQ(a->GetArgumentDescs().GetItemCount(), 2u);
    // The empty retval element alone sets this flag; it carries no text.
    EXPECT_TRUE(a->GetArgumentDesc("CurrentVolume")->m_IsReturnValue);
    PLT_StateVariable* v = s.FindStateVariable("Volume");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->m_HasAllowedRange);
    // Range limits are kept as text, so the comparison is with a string.
    EXPECT_EQ(v->m_RangeMaximum, "100");
    EXPECT_TRUE(s.FindStateVariable("LastChange")->m_IsSendingEvents);
    // Index 1 is the second allowed value, written as " LF " in the XML and stored without the
    // spaces.
    EXPECT_EQ(*s.FindStateVariable("A_ARG_TYPE_Channel")->m_AllowedValues.GetItem(1), "LF");
    NPT_String back;
    EXPECT_EQ(s.GetSCPDXML(back), NPT_SUCCESS);
    // This has to come after the successful parse, because the last check looks for an action
    // which that parse stored.
    EXPECT_EQ(s.SetSCPDXML("<root/>"), NPT_ERROR_INVALID_SYNTAX);
    EXPECT_NE(s.FindActionDesc("GetVolume"), nullptr);  // a failed parse keeps what was there
}
