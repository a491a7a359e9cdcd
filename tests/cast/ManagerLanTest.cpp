// The media manager with its real engine on the test LAN: our own server
// shows in our server list once, our own renderer never in the renderer
// list, across a stop and a new start.
#include <gtest/gtest.h>

#include "cast/LVMediaManager.h"
#include "tests/server/ServerTestWorld.h"

namespace {

int Count(const lv::Array& list, const std::string& key, const std::string& value) {
    int n = 0;
    for (const auto& v : list) n += v[key].asString() == value;
    return n;
}

TEST(ManagerLan, OurServerListedOnceOurRendererNever) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    servertest::World::get();
    lv::RunLoop& main = lv::RunLoop::main();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        m.addRenderer();
        ASSERT_TRUE(m.serverAdded() && m.rendererAdded());
        std::string server = *m.ourServerUUID();
        std::string renderer = m.getMediaRenderer()->serverUUID();
        bool seen = false;
        for (int i = 0; i < 5 && !seen; ++i) {
            m.DiscoverOnce();
            seen = main.runUntil([&] { return Count(m.getMediaServerList(), "uuid", server) > 0; }, lv::seconds(3));
        }
        ASSERT_TRUE(seen);
        EXPECT_TRUE(m.isOurMediaServerDetected());
        EXPECT_TRUE(m.selectOurMediaServer());
        EXPECT_TRUE(m.isOurMediaServer());
        // Give our renderer every chance to show up: it must not.
        main.runUntil([] { return false; }, lv::seconds(3));
        EXPECT_EQ(Count(m.getMediaServerList(), "uuid", server), 1);
        EXPECT_EQ(Count(m.getMediaRenderList(), "uuid", renderer), 0);
        EXPECT_EQ(Count(m.getMediaServerList(), "name", *m.ourServerName()), 1);
        m.stop();
        EXPECT_FALSE(m.isStarted());
        m.stop();
    }
    LVMediaManager::removeInstance();
}

} // namespace
