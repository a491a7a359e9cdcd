// gssdp-discover sees the built-in media server as a MediaServer:1 device.
#include <gtest/gtest.h>

#include "platform/kit/PLT_UPnP.h"
#include "server/LVMediaServer.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

// Runs the media server in this process and lets gssdp-discover, a separate program, search for
// its device type on veth0. The expected USN is put together from the server's UUID and that type,
// and the address printed after it is fetched with curl to check the description a client would
// read.
TEST(MediaServerPeer, GssdpDiscoverSeesTheServer) {
    ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    servertest::World::get();
    PLT_UPnPObject upnp;
    LVMediaServer server("$");
    ASSERT_EQ(upnp.addDevice(&server), NPT_SUCCESS);
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    const char* type = "urn:schemas-upnp-org:device:MediaServer:1";
    std::string out = kittest::run(std::string("timeout 15 gssdp-discover -i veth0 -t ") + type + " -n 6 2>&1");
    std::string usn = "uuid:" + server.serverUUID() + "::" + type;
    EXPECT_NE(out.find(usn), std::string::npos) << out;
    // Its LOCATION names the description with our strings.
    auto at = out.find("Location:", out.find(usn));
    // A USN that was not found makes this search start at npos, so the test also ends here and no
    // address is cut from unrelated output.
    ASSERT_NE(at, std::string::npos) << out;
    // Nine is the length of "Location:".
    std::string location = out.substr(at + 9);
    location = location.substr(location.find_first_not_of(' '));
    location = location.substr(0, location.find_first_of("\r\n"));
    std::string xml = kittest::run("curl -s '" + location + "'");
    EXPECT_NE(xml.find("<friendlyName>Lumivo: Test Device</friendlyName>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<modelName>Lumivo MediaServer</modelName>"), std::string::npos);
    EXPECT_NE(xml.find("<width>48</width>"), std::string::npos);
    upnp.removeDevice(&server);
    upnp.stop();
}

} // namespace
