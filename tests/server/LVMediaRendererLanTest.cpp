// The built-in renderer hosted on the test LAN, driven by raw SOAP from a
// python3 client: what the client is answered and what reaches the
// delegate on the main loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "server/LVMediaRenderer.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/RendererTestSupport.h"

using renderertest::RecordingDelegate;

namespace {

TEST(RendererLan, RawSoapReachesTheDelegateOnTheMainLoop) {
    const char* addr = std::getenv("LUMIVO_LAN_ADDR");
    ASSERT_TRUE(addr) << "runs inside the test LAN";
    lv::UserDefaults::resetStandard();
    lv::UserDefaults::standard().setObject(lv::Value("Lan"), "DeviceName");
    lv::RunLoop& main = lv::RunLoop::main();
    PLT_UPnPObject upnp;
    LVMediaRenderer renderer;
    auto delegate = std::make_shared<RecordingDelegate>(&main);
    renderer.setDelegate(delegate);
    ASSERT_EQ(upnp.addDevice(&renderer), NPT_SUCCESS);
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);

    std::string url = std::string("http://") + addr + ":" + std::to_string((*renderer.getDevice())->GetPort()) +
                      "/DeviceDescription.xml";
    std::atomic<bool> done{false};
    int rc = -1;
    std::string out;
    std::thread client([&] {
        rc = kittest::run("/usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/renderer_soap.py " + url + " 2>&1",
                          out);
        done = true;
    });
    std::vector<std::string> calls;
    const std::size_t expected_count = 25;
    main.runUntil([&] {
        for (auto& c : delegate->take()) calls.push_back(std::move(c));
        return done && calls.size() >= expected_count;
    }, lv::seconds(60));
    client.join();
    main.runUntil([] { return false; }, lv::seconds(0.2));
    for (auto& c : delegate->take()) calls.push_back(std::move(c));
    std::printf("%s", out.c_str());
    EXPECT_EQ(rc, 0) << out;

    std::vector<std::string> expected = {
        "OnOpenPhoto date=2024-05-01 thumb_url=http://192.0.2.11/beach_thumb.jpg title=Beach "
        "url=http://192.0.2.11/beach.jpg",
        "OnSetAVTransportURI http://192.0.2.11/beach.jpg",
        "OnOpenVideo title=Film url=http://192.0.2.11/film.mp4",
        "OnSetAVTransportURI http://192.0.2.11/film.mp4",
        "OnSetAVTransportURI http://192.0.2.11/folder",
        // Without objects the URL's extension tells the kind.
        "OnOpenVideo title=empty.mp4 url=http://192.0.2.11/empty.mp4",
        "OnSetAVTransportURI http://192.0.2.11/empty.mp4",
        "OnOpenMusic title=bare.mp3 url=http://192.0.2.11/bare.mp3",
        "OnSetAVTransportURI http://192.0.2.11/bare.mp3",
        "OnOpenMusic author=Ann title=Song & Tune url=http://192.0.2.11/song.mp3",
        "OnSetAVTransportURI http://192.0.2.11/song.mp3",
        "OnSeek 90000",
        "OnSetVolume 0.35",
        "OnSetMute YES",
        "OnSetMute YES",
        "OnSetMute NO",
        "OnPlay",
        "OnPause",
        "OnStop",
        "OnNext",
        "OnPrevious",
        "OnSetPlayMode",
        "OnSetVolumeDB",
        "OnGetVolumeDBRange",
        "OnGetCurrentConnectionInfo",
    };
    ASSERT_EQ(expected.size(), expected_count);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(delegate->offLoop(), 0);
    upnp.removeDevice(&renderer);
    upnp.stop();
}

} // namespace
