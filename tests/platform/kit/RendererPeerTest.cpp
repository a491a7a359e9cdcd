// A real renderer (gmediarender) plays a file we serve and seeks in it: the
// seek must come back to us as a byte range. The renderer is driven by raw
// SOAP, as a controller would.
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/kit/KitTestSupport.h"

namespace {

// Records what each request for a resource asked for.
class RecordingDelegate : public PLT_FileMediaServerDelegate {
public:
    using PLT_FileMediaServerDelegate::PLT_FileMediaServerDelegate;
    // Notes the method and Range header, then leaves the real work to the base class, so the
    // renderer gets the normal file answer. Entries read like "GET bytes=4800000-", or "GET -"
    // when no range was sent.
    NPT_Result ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                         NPT_HttpResponse& response, const NPT_String& file_path) override
    {
        const NPT_String* range = request.GetHeaders().GetHeaderValue("Range");
        {
            // The lock ends with this block, before the file is served; held longer, it would make
            // Requests() wait for a whole transfer.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(request.GetMethod().std() + " " + (range ? range->std() : std::string("-")));
        }
        return PLT_FileMediaServerDelegate::ServeFile(request, context, response, file_path);
    }
    // Returns a copy made under the lock, so the caller can walk the list while further requests
    // are being added.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Requests;
};

// Polls every 100 ms. The time a slow condition takes, such as a SOAP call, counts towards the
// limit but is not cut short by it.
template <typename F>
bool WaitFor(F condition, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the deadline catches a condition that came true during the final sleep,
    // and makes sure it is evaluated at least once even for 0 seconds.
    return condition();
}

// Needed for text placed inside a SOAP argument: DIDL is XML itself and would otherwise become
// part of the envelope's structure.
std::string Escape(const std::string& text)
{
    std::string out;
    PLT_Didl::AppendXmlEscape(out, text);
    return out;
}

// A plain text search, not an XML parser: it finds the first start tag written without prefix or
// attributes and returns the raw content, entities still escaped. A missing start or end tag gives
// an empty string.
std::string Element(const std::string& xml, const std::string& name)
{
    auto open = xml.find("<" + name + ">");
    if (open == std::string::npos) return {};
    // Steps over the tag with its two angle brackets: 6 characters for "<Sink>".
    open += name.size() + 2;
    auto close = xml.find("</" + name + ">", open);
    return close == std::string::npos ? std::string() : xml.substr(open, close - open);
}

// Owns a gmediarender process and sends it SOAP actions over HTTP. The port given to Start must be
// the one given to the constructor, since m_Base is built from the latter.
class Renderer {
public:
    Renderer(std::string host, int port) : m_Base("http://" + host + ":" + std::to_string(port)) {}
    // Ends the process also when a failed assertion leaves the test early.
    ~Renderer() { Stop(); }

    // Starts it with its output in `log`; succeeds once it is ready to be driven.
    ::testing::AssertionResult Start(const std::string& iface, int port, const std::string& log)
    {
        std::vector<std::string> argv = kittest::gmediarender("Lumivo Peer Test", "4f1c2a3e-7b6d-4e5f-8a9b-0c1d2e3f4a5b",
                                                              iface);
        // A fixed port lets the control URLs be built without discovering the renderer first.
        argv.insert(argv.end(), {"-p", std::to_string(port)});
        m_Peer = std::make_unique<kittest::Peer>(argv, log);
        if (!m_Peer->started()) return ::testing::AssertionFailure() << "gmediarender did not start";
        return kittest::rendererReady(*m_Peer, log);
    }
    // Resetting an empty pointer does nothing, so the explicit Stop in the test and the one in the
    // destructor can follow each other.
    void Stop() { m_Peer.reset(); }
    std::string Get(const std::string& path)
    {
        NPT_HttpClient client;
        client.SetTimeouts(1000, 3000);
        NPT_String body;
        client.Get(NPT_HttpUrl((m_Base + path).c_str()), body);
        return body.std();
    }
    // Sends an action; answers the response body ("" on transport failure).
    std::string Soap(const char* control, const char* service, const char* action, const std::string& args,
                     int* status = nullptr)
    {
        // Used twice, as the namespace of the action element and in the SOAPACTION header; both
        // have to name the same service type.
        std::string type = std::string("urn:schemas-upnp-org:service:") + service + ":1";
        // args goes in as it stands, so it must be ready-made XML elements whose text is already
        // escaped.
        std::string envelope =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
            " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
            std::string(action) + " xmlns:u=\"" + type + "\">" + args + "</u:" + action + "></s:Body></s:Envelope>";
        NPT_HttpRequest request(NPT_HttpUrl((m_Base + control).c_str()), "POST");
        request.GetHeaders().SetHeader("Content-Type", "text/xml; charset=\"utf-8\"");
        // The header value includes the double quotes, for example
        // "urn:schemas-upnp-org:service:AVTransport:1#Play".
        request.GetHeaders().SetHeader("SOAPACTION", ("\"" + type + "#" + action + "\"").c_str());
        request.GetEntity()->SetInputStream(NPT_String(envelope));
        NPT_HttpResponse response;
        NPT_HttpClient client;
        client.SetTimeouts(2000, 10000);
        if (NPT_FAILED(client.SendRequest(request, response))) return "";
        if (status) *status = int(response.GetStatusCode());
        return response.GetEntity()->GetBody().std();
    }
    // Puts the InstanceID in front, since AVTransport actions take it as their first argument; 0
    // is the instance this test drives throughout.
    std::string Transport(const char* action, const std::string& args = "", int* status = nullptr)
    {
        return Soap("/upnp/control/rendertransport1", "AVTransport", action, "<InstanceID>0</InstanceID>" + args,
                    status);
    }

private:
    std::string m_Base;
    std::unique_ptr<kittest::Peer> m_Peer;
};

TEST(RendererPeer, SeekComesBackAsARangeRequest)
{
    ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside tests/lan/lan-run.sh";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lumivo-peer-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl;
    // Ten minutes of constant-bitrate MP3 (more than a player buffers ahead): a
    // time seek maps to a byte offset the player must ask for.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=600 -ac 1 -ar 44100 "
                           "-codec:a libmp3lame -b:a 128k '" + dir + "/tone.mp3'").c_str()),
              0);

    RecordingDelegate delegate("/", dir.c_str());
    // Port 0 lets the system pick a free port; GetPort supplies the real one for the URI below.
    // The handler refers to delegate, which is declared earlier and so outlives the server.
    PLT_HttpServer server(NPT_IpAddress::Any, 0);
    server.AddRequestHandler(
        "/",
        [&](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx, NPT_HttpResponse& resp) {
            return delegate.ProcessFileRequest(req, ctx, resp);
        },
        true);
    ASSERT_EQ(server.Start(), NPT_SUCCESS);

    const std::string peer = std::getenv("LUMIVO_LAN_PEER_ADDR");  // the renderer's side of the LAN
    const int peer_port = 49494;
    // Declared after the server and therefore destroyed before it, so on an early return the
    // renderer goes first.
    Renderer renderer(peer, peer_port);
    ASSERT_TRUE(renderer.Start(std::getenv("LUMIVO_LAN_PEER_IFACE"), peer_port, dir + "/gmediarender.log"));

    // The item as a push builds it, with a first resource the renderer cannot take.
    NPT_HttpUrl base("127.0.0.1", server.GetPort(), "/");
    // The renderer cannot reach us through the loopback host in base, so the LAN address is passed
    // in for the URI.
    std::string uri = delegate.BuildResourceUri(base, std::getenv("LUMIVO_LAN_ADDR"), "tone.mp3").std();
    PLT_MediaItem item;
    item.m_ObjectID = "0/tone.mp3";
    item.m_ParentID = "0";
    item.m_Title = "Tone";
    item.m_ObjectClass = "object.item.audioItem.musicTrack";
    // Placed first on purpose for the check: a choice that ignored the types would return index 0
    // instead of 1.
    PLT_MediaItemResource odd;
    odd.m_Uri = uri + ".xyz";
    odd.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:application/x-lumivo-unknown:*");
    PLT_MediaItemResource mp3;
    mp3.m_Uri = uri;
    mp3.m_ProtocolInfo = PLT_ProtocolInfo::GetProtocolInfo("tone.mp3");
    // In seconds, the same ten minutes as the generated tone.
    mp3.m_Duration = 600;
    item.m_Resources = {odd, mp3};
    // Built last because the DIDL text is made from the item's fields and resources; later changes
    // to item would not show up in it.
    item.m_Didl = PLT_Didl::BuildDidl(item);

    // The sink list comes from the running renderer, so the choice of resource is tested against
    // what it really claims to accept.
    std::string sinks = Element(renderer.Soap("/upnp/control/renderconnmgr1", "ConnectionManager", "GetProtocolInfo", ""),
                                "Sink");
    ASSERT_NE(sinks.find("audio/mpeg"), std::string::npos) << sinks;
    NPT_Cardinal index = 99;
    ASSERT_EQ(item.FindBestResource(sinks, index), NPT_SUCCESS);
    EXPECT_EQ(index, 1u);

    int status = 0;
    renderer.Transport("SetAVTransportURI",
                       "<CurrentURI>" + Escape(item.m_Resources[index].m_Uri) + "</CurrentURI><CurrentURIMetaData>" +
                           Escape(item.m_Didl) + "</CurrentURIMetaData>",
                       &status);
    ASSERT_EQ(status, 200);
    renderer.Transport("Play", "<Speed>1</Speed>", &status);
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(WaitFor([&] { return !delegate.Requests().empty(); }, 15)) << "the renderer never fetched the file";
    // Playing: the position moves.
    ASSERT_TRUE(WaitFor(
        [&] {
            uint32_t seconds = 0;
            // ParseTimeStamp returns 0 on success. A missing or unreadable RelTime counts as not
            // yet playing and is asked for again.
            return PLT_Didl::ParseTimeStamp(Element(renderer.Transport("GetPositionInfo"), "RelTime"), seconds) == 0 &&
                   seconds >= 1;
        },
        15));

    // Sent once playback has visibly moved; REL_TIME 0:05:00 is 300 s, the middle of the track.
    renderer.Transport("Seek", "<Unit>REL_TIME</Unit><Target>0:05:00</Target>", &status);
    EXPECT_EQ(status, 200);
    // 300 s of 128 kbit/s is 4,800,000 bytes in.
    auto seeked = [&] {
        for (const auto& r : delegate.Requests()) {
            unsigned long long start = 0;
            // Entries without a range, or with another method than GET, do not scan and are passed
            // over. The window is 300,000 bytes to either side of 4,800,000, about 19 s of sound,
            // because a player need not start exactly at the computed byte. A first fetch from
            // byte 0 falls outside it.
            if (sscanf(r.c_str(), "GET bytes=%llu-", &start) == 1 && start > 4500000 && start < 5100000) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(seeked, 15));
    renderer.Transport("Stop");
    // The renderer goes before the server, so it is no longer fetching when the server stops, and
    // its log is closed before the directory is removed.
    renderer.Stop();
    server.Stop();
    for (const auto& r : delegate.Requests()) std::printf("request: %s\n", r.c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
