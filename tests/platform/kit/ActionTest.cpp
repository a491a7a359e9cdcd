// Actions built from a service description: argument names, typed getters,
// the request a control point sends and the answer a device gives.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kit/PLT_Action.h"

namespace {

// The tests check how an action stores argument values and turns them into SOAP text. Each one
// builds a Browse action from this description, sets values by name, then reads them back through
// the getters or formats a message. In two tests PLT_Soap parses that message again, so what is
// compared is names and values, not layout. The order of the arguments here matters: the expected
// lists follow it, with three in arguments first and two out arguments after them.
const char* kScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList>
    <action><name>Browse</name><argumentList>
      <argument><name>ObjectID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_ObjectID</relatedStateVariable></argument>
      <argument><name>RequestedCount</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Count</relatedStateVariable></argument>
      <argument><name>Filter</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Filter</relatedStateVariable></argument>
      <argument><name>Result</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Result</relatedStateVariable></argument>
      <argument><name>UpdateID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_UpdateID</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ObjectID</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Count</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Filter</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Result</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_UpdateID</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

class ActionTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so NewBrowse never searches a service
    // that failed to parse.
    void SetUp() override { ASSERT_EQ(service.SetSCPDXML(kScpd, std::strlen(kScpd)), NPT_SUCCESS); }
    // The lookup result is dereferenced unchecked, so the name must be one that kScpd declares.
    PLT_Action NewBrowse() { return PLT_Action(*service.FindActionDesc("Browse")); }
    PLT_Service service{nullptr, "urn:schemas-upnp-org:service:ContentDirectory:1",
                        "urn:upnp-org:serviceId:ContentDirectory"};
};

TEST_F(ActionTest, NamesMatchWithoutCaseAndKeepTheDescribedSpelling) {
    PLT_Action a = NewBrowse();
    EXPECT_EQ(a.SetArgumentValue("UpdateId", "7"), NPT_SUCCESS);
    EXPECT_EQ(a.SetArgumentValue("updateid", "8"), NPT_SUCCESS);  // replaces, never duplicates
    EXPECT_EQ(a.SetArgumentValue("NoSuchArgument", "1"), NPT_ERROR_NO_SUCH_NAME);
    // Two accepted spellings leave one entry and the unknown name adds none. The check is fatal
    // because the next line indexes the list.
    ASSERT_EQ(a.GetArguments().size(), 1u);
    EXPECT_EQ(a.GetArguments()[0], (PLT_Argument{"UpdateID", "8"}));
    NPT_String v;
    EXPECT_EQ(a.GetArgumentValue("Result", v), NPT_ERROR_NO_SUCH_NAME) << "never set";
    // False checks the out arguments: UpdateID is set but Result is not, so it fails until Result
    // gets a value.
    EXPECT_EQ(a.VerifyArguments(false), NPT_ERROR_INVALID_PARAMETERS);
    a.SetArgumentValue("Result", "");
    EXPECT_EQ(a.VerifyArguments(false), NPT_SUCCESS) << "an empty value is a value";
    // True checks the in arguments, and none of the three has been set.
    EXPECT_EQ(a.VerifyArguments(true), NPT_ERROR_INVALID_PARAMETERS);
}

// The upper bound is that of 32 bits: 4294967295 is accepted, while one more must be refused
// rather than wrap to 0.
TEST_F(ActionTest, UnsignedGetterTakesDigitsOnly) {
    struct Case {
        const char* text;
        NPT_Result result;
        NPT_UInt32 value;
    } cases[] = {
        {"35", NPT_SUCCESS, 35},          {"0", NPT_SUCCESS, 0},
        {"4294967295", NPT_SUCCESS, 4294967295u},
        {"4294967296", NPT_ERROR_INVALID_SYNTAX, 0}, {"true", NPT_ERROR_INVALID_SYNTAX, 0},
        {"-1", NPT_ERROR_INVALID_SYNTAX, 0},         {"+1", NPT_ERROR_INVALID_SYNTAX, 0},
        {" 35", NPT_ERROR_INVALID_SYNTAX, 0},        {"35 ", NPT_ERROR_INVALID_SYNTAX, 0},
        {"", NPT_ERROR_INVALID_SYNTAX, 0},
    };
    for (const Case& c : cases) {
        // A new action for each row keeps an earlier row's value from standing in for a refused
        // one.
        PLT_Action a = NewBrowse();
        a.SetArgumentValue("RequestedCount", c.text);
        NPT_UInt32 value = 0;
        EXPECT_EQ(a.GetArgumentValue("RequestedCount", value), c.result) << c.text;
        // On failure only the result code is checked; the 0 in those rows is filler.
        if (c.result == NPT_SUCCESS) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(ActionTest, RequestCarriesEveryInArgumentAndResponseEveryOutArgument) {
    PLT_Action a = NewBrowse();
    // Filter is set before ObjectID on purpose: the request must still list ObjectID first.
    a.SetArgumentValue("Filter", "*");
    a.SetArgumentValue("ObjectID", "0");
    auto req = PLT_Soap::ParseRequest(a.FormatSoapRequest().view());
    ASSERT_TRUE(req);
    EXPECT_EQ(req->serviceType, "urn:schemas-upnp-org:service:ContentDirectory:1");
    EXPECT_EQ(req->arguments, (PLT_Arguments{{"ObjectID", "0"}, {"RequestedCount", ""}, {"Filter", "*"}}))
        << "description order, the unset one empty";

    // The same action now plays the device's side. Its in arguments are still set but must not
    // show up in the response.
    a.SetArgumentValue("Result", "<DIDL-Lite/>");
    auto resp = PLT_Soap::ParseResponse(a.FormatSoapResponse().view());
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->arguments, (PLT_Arguments{{"Result", "<DIDL-Lite/>"}, {"UpdateID", ""}}));

    // Result still holds a value, yet once an error is set the response must be a fault.
    a.SetError(701, "No such object");
    auto fault = PLT_Soap::ParseResponse(a.FormatSoapResponse().view());
    ASSERT_TRUE(fault && fault->isFault);
    EXPECT_EQ(fault->errorCode, 701);
    EXPECT_EQ(fault->errorDescription, "No such object");
}

TEST_F(ActionTest, AValueSetEscapedIsWrittenAsTheSameBodyAndReadBackPlain) {
    // Markup, entities, control characters, UTF-8 and a NUL, where an escaped value is cut as a plain one is.
    const std::string didl = std::string("<DIDL-Lite><item id=\"a&b\">x > y\t\x01\x1f \xc3\xa9</item></DIDL-Lite>") +
                             std::string(1, '\0') + "after";
    PLT_Action plain = NewBrowse(), escaped = NewBrowse();
    plain.SetArgumentValue("Result", std::string(didl));
    std::string text;
    PLT_Soap::AppendEscapedText(text, didl);
    escaped.SetArgumentEscapedValue("Result", std::move(text));
    // The raw bodies are compared, since parsing them first would hide a difference in escaping.
    EXPECT_EQ(escaped.FormatSoapResponse().std(), plain.FormatSoapResponse().std());
    NPT_String back;
    ASSERT_EQ(escaped.GetArgumentValue("result", back), NPT_SUCCESS);
    // Everything from the NUL on is dropped, so "after" is missing while the control characters
    // before it survive.
    EXPECT_EQ(back.std(), didl.substr(0, didl.find('\0')));

    // Set again as a plain value, it is escaped again.
    escaped.SetArgumentValue("Result", "a<b");
    // If the value still counted as escaped, the "<" of "a<b" would go into the XML as markup.
    auto resp = PLT_Soap::ParseResponse(escaped.FormatSoapResponse().view());
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->arguments[0], (PLT_Argument{"Result", "a<b"}));
    // Entities we never write, and a stray "&", stand as they are.
    EXPECT_EQ(PLT_Soap::UnescapeText("&apos;&#x41;&#66;&bogus; & &#0;"), "'AB&bogus; & &#0;");
}

} // namespace
