// gmediarender fetches and plays what the built-in media server pushes: a
// documents file, a library song and a photo, driven by raw SOAP.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/kit/PLT_Didl.h"
#include "tests/server/ServingWorld.h"

namespace {

using servertest::ServingWorld;

// Posts one AVTransport action with curl and returns whatever curl printed, so a failed request
// shows up only as text the caller doesn't find. The args go into the envelope as they are, so
// callers escape them first. Each call rewrites the same soap.xml, so calls must not overlap.
std::string soap(const std::string& action, const std::string& args) {
    const std::string type = "urn:schemas-upnp-org:service:AVTransport:1";
    std::string file = servertest::World::get().base + "/soap.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before curl reads it.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                        << action << " xmlns:u=\"" << type << "\"><InstanceID>0</InstanceID>" << args << "</u:"
                        << action << "></s:Body></s:Envelope>";
    return kittest::run("curl -s --max-time 10 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" +
                        type + "#" + action + "\"' --data-binary @" + file +
                        " http://192.0.2.10:49494/upnp/control/rendertransport1");
}

// Polls about every 200 ms. A slow check can overrun the limit, as a SOAP query may itself take up
// to 10 seconds.
bool waitFor(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // One last check counts a change that came during the final sleep.
    return done();
}

std::string escaped(const std::string& text) {
    std::string out;
    PLT_Didl::AppendXmlEscape(out, text);
    return out;
}

// A failed ASSERT here leaves only this function; the test goes on to its own waits.
void push(const std::unique_ptr<PLT_MediaObject>& object) {
    ASSERT_TRUE(object && !object->m_Resources.empty());
    // The metadata is itself XML and must travel as text inside an element, so its tags are
    // escaped, as is any & in the address.
    std::string answer = soap("SetAVTransportURI", "<CurrentURI>" + escaped(object->m_Resources[0].m_Uri) +
                                                       "</CurrentURI><CurrentURIMetaData>" + escaped(object->m_Didl) +
                                                       "</CurrentURIMetaData>");
    ASSERT_NE(answer.find("SetAVTransportURIResponse"), std::string::npos) << answer;
    answer = soap("Play", "<Speed>1</Speed>");
    ASSERT_NE(answer.find("PlayResponse"), std::string::npos) << answer;
}

TEST(ServingPeer, GmediarenderPlaysWhatIsPushed) {
    ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    auto& world = ServingWorld::get();
    auto args = kittest::gmediarender("Serving Peer", "5a1c2a3e-7b6d-4e5f-8a9b-0c1d2e3f4a5c", "veth0");
    // The port has to match the one in soap's control address.
    args.push_back("-p");
    args.push_back("49494");
    kittest::Peer renderer(args, world.world.base + "/gmediarender.log");
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::rendererReady(renderer, world.world.base + "/gmediarender.log"));
    auto playing = [] { return soap("GetTransportInfo", "").find(">PLAYING<") != std::string::npos; };
    // The delegate keeps just the last served path, so each push is checked before the next one
    // replaces it.
    auto served = [&](const std::string& path) {
        return [&world, path] {
            return LVMediaServerDelegateTestAccess::lastServedPath(world.server->mediaDelegate()) == path;
        };
    };

    push(world.server->GetFileMediaObject({{"svrPath", "$/Files/Movies/clip.mp4"}}));
    EXPECT_TRUE(waitFor(playing, 20)) << soap("GetTransportInfo", "");
    EXPECT_TRUE(waitFor(served("$/Files/Movies/clip.mp4"), 10));
    // Stopped first, so that the clip's PLAYING state can't satisfy the wait for the song.
    soap("Stop", "");

    lv::MPMediaItem tone = world.song("Tone");
    push(world.server->GetMusicMediaObject(tone));
    EXPECT_TRUE(waitFor(playing, 20)) << soap("GetTransportInfo", "");
    EXPECT_TRUE(waitFor(served("$/Music/" + lv::LVMusicHelper::serverIDForMusic(tone)), 10));
    soap("Stop", "");

    auto photo = world.server->GetAssetMediaObject(world.asset("IMG_0001.JPG"));
    std::string photoPath = "$/" + ServingWorld::pathOf(photo).substr(5);  // "/%25/Photos/..." -> "$/Photos/..."
    push(photo);
    EXPECT_TRUE(waitFor(served(photoPath), 20)) << photoPath;
    soap("Stop", "");
}

} // namespace
