// SOAP control envelopes: what a device parses, what a control point parses,
// and the documents both refuse.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/PLT_Soap.h"

namespace {

const char* kAvt = "urn:schemas-upnp-org:service:AVTransport:1";

TEST(SoapCodec, RequestRoundTripKeepsOrderEmptyValuesAndMarkup) {
    // The values hold what XML would misread if it were not escaped: "&", "<", quotes and a whole
    // nested document. Comparing the complete list at the end checks names, values and order
    // together.
    PLT_Arguments args = {{"InstanceID", "0"},
                          {"CurrentURI", "http://192.0.2.10:1314/%25/a&b.mp4?x=<1>"},
                          {"CurrentURIMetaData", "<DIDL-Lite xmlns=\"urn:x\"><item id=\"1\"/></DIDL-Lite>"},
                          {"Empty", ""}};
    std::string body = PLT_Soap::BuildRequest(kAvt, "SetAVTransportURI", args);
    EXPECT_NE(body.find("<Empty></Empty>"), std::string::npos) << "an unset argument is still written: " << body;
    auto req = PLT_Soap::ParseRequest(body);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->serviceType, kAvt);
    EXPECT_EQ(req->actionName, "SetAVTransportURI");
    EXPECT_EQ(req->arguments, args);
}

TEST(SoapCodec, RequestFromOtherStacksWithOtherPrefixesAndCdata) {
    // The prefixes SOAP-ENV and m differ from those in the other documents here, so elements have
    // to be recognised by namespace. The extra attributes on InstanceID must not disturb its
    // value, and line breaks between elements must not turn into arguments, while the single space
    // inside Blank is a value and stays.
    const char* body =
        "<?xml version=\"1.0\"?>\r\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "  <SOAP-ENV:Body>\r\n"
        "    <m:Seek xmlns:m=\"urn:schemas-upnp-org:service:AVTransport:1\">\r\n"
        "      <InstanceID xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"ui4\">0</InstanceID>\r\n"
        "      <Unit>REL_TIME</Unit>\r\n"
        "      <Target><![CDATA[0:01:30.500]]></Target>\r\n"
        "      <Blank> </Blank>\r\n"
        "    </m:Seek>\r\n"
        "  </SOAP-ENV:Body>\r\n"
        "</SOAP-ENV:Envelope>\r\n";
    auto req = PLT_Soap::ParseRequest(body);
    ASSERT_TRUE(req);
    // The service type is the namespace bound to the action element's prefix, here m.
    EXPECT_EQ(req->serviceType, kAvt);
    EXPECT_EQ(req->actionName, "Seek");
    PLT_Arguments expected = {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "0:01:30.500"}, {"Blank", " "}};
    EXPECT_EQ(req->arguments, expected);
}

TEST(SoapCodec, ResponseAndFaultAsAControlPointSeesThem) {
    PLT_Arguments out = {{"Source", ""}, {"Sink", "http-get:*:audio/mpeg:*,http-get:*:video/mp4:*"}};
    // The action name comes back as GetProtocolInfo, without the Response ending that the element
    // carries in the document.
    auto resp = PLT_Soap::ParseResponse(
        PLT_Soap::BuildResponse("urn:schemas-upnp-org:service:ConnectionManager:1", "GetProtocolInfo", out));
    ASSERT_TRUE(resp);
    EXPECT_FALSE(resp->isFault);
    EXPECT_EQ(resp->actionName, "GetProtocolInfo");
    EXPECT_EQ(resp->arguments, out);

    // A fault is a successful parse with isFault set. A caller therefore tests two things: an
    // empty result means the document was unreadable, and isFault means the device answered with
    // an error.
    auto fault = PLT_Soap::ParseResponse(PLT_Soap::BuildFault(718, "Invalid InstanceID"));
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->isFault);
    EXPECT_EQ(fault->errorCode, 718);
    EXPECT_EQ(fault->errorDescription, "Invalid InstanceID");

    // A fault without a usable UPnPError is still a fault, with code 0.
    auto bare = PLT_Soap::ParseResponse(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Server</faultcode><detail><UPnPError><errorCode>x1</errorCode></UPnPError></detail>"
        "</s:Fault></s:Body></s:Envelope>");
    // "x1" is not a number, and it must not make the parser give up the whole document, or the
    // caller would lose the fact that the action failed.
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->isFault);
    EXPECT_EQ(bare->errorCode, 0);
}

TEST(SoapCodec, RefusesDocumentsThatAreNotControlMessages) {
    // A valid opening tag shared by the rows below, so that what follows it is the reason for the
    // refusal. In the oversized row the run of digits alone is kMaxResponseBytes long, so the
    // envelope around it takes the body over that limit.
    const std::string env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"not xml", "Play"},
        {"unclosed", env + "<s:Body><u:Play xmlns:u=\"urn:x\">"},
        {"entity expansion through a DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
             env + "<s:Body><u:Play xmlns:u=\"urn:x\"><Speed>&b;</Speed></u:Play></s:Body></s:Envelope>"},
        {"foreign envelope namespace",
         "<s:Envelope xmlns:s=\"urn:other\"><s:Body><u:Play xmlns:u=\"urn:x\"/></s:Body></s:Envelope>"},
        {"no body", env + "<s:Header/></s:Envelope>"},
        {"empty body", env + "<s:Body></s:Body></s:Envelope>"},
        {"oversized", env + "<s:Body><u:Play xmlns:u=\"urn:x\"><Speed>" +
                          std::string(PLT_Soap::kMaxResponseBytes, '1') + "</Speed></u:Play></s:Body></s:Envelope>"},
    };
    for (const Case& c : cases) {
        // For the rows that contain a Play element this is the telling check, because
        // ParseResponse would refuse them anyway for not naming a response.
        EXPECT_FALSE(PLT_Soap::ParseRequest(c.body)) << c.what;
        EXPECT_FALSE(PLT_Soap::ParseResponse(c.body)) << c.what;
    }
    // A response must name an action response.
    EXPECT_FALSE(PLT_Soap::ParseResponse(PLT_Soap::BuildRequest("urn:x", "Play", {})));
}

TEST(SoapCodec, SoapActionHeader) {
    // The header value is the service type and the action joined by "#", with the quotes being
    // part of it.
    EXPECT_EQ(PLT_Soap::SoapActionHeader(kAvt, "Play"), "\"urn:schemas-upnp-org:service:AVTransport:1#Play\"");
    struct Case {
        const char* header;
        bool ok;
        const char* service;
        const char* action;
    } cases[] = {
        {"\"urn:schemas-upnp-org:service:AVTransport:1#Play\"", true, kAvt, "Play"},
        {" urn:schemas-upnp-org:service:AVTransport:1#Stop ", true, kAvt, "Stop"},
        {"\"urn:x#\"", false, "", ""},
        {"\"#Play\"", false, "", ""},
        {"urn:x", false, "", ""},
        {"", false, "", ""},
    };
    // Quotes are optional and blanks around the value are dropped. Text is needed on both sides of
    // the "#": "urn:x#" lacks the action, "#Play" lacks the type and "urn:x" has no separator at
    // all.
    for (const Case& c : cases) {
        std::string service, action;
        EXPECT_EQ(PLT_Soap::ParseSoapActionHeader(c.header, service, action), c.ok) << c.header;
        // The two out parameters are compared only after success, so nothing is promised about
        // them after a refusal.
        if (c.ok) {
            EXPECT_EQ(service, c.service);
            EXPECT_EQ(action, c.action);
        }
    }
}

} // namespace
