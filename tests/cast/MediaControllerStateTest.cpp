// The media controller's own state: selection by position, the directory
// stack, command texts; no network.
#include <gtest/gtest.h>

#include "cast/PLT_MediaCtrlPoint.h"
#include "tests/cast/CastTestSupport.h"

using casttest::MakeRenderer;

namespace {

class ControllerState : public ::testing::Test {
protected:
    void SetUp() override { loop_.setClock(&clock_); }
    PLT_MicroMediaControllerObjc& controller() { return *cp_.getController(); }
    std::string current() {
        PLT_DeviceDataReference r;
        controller().GetCurMediaRenderer(r);
        return r.IsNull() ? "" : r->GetUUID().GetChars();
    }

    lv::ManualClock clock_;
    lv::RunLoop loop_;
    PLT_MediaCtrlPoint cp_{loop_};
};

TEST_F(ControllerState, RenderersAreSelectedByTheirListedPosition) {
    for (const char* uuid : {"r1", "r2", "r3"}) {
        PLT_DeviceDataReference d = MakeRenderer(uuid, uuid);
        controller().OnMRAdded(d);
    }
    // Added again: the new record keeps its place.
    PLT_DeviceDataReference again = MakeRenderer("r1", "r1 again");
    controller().OnMRAdded(again);
    lv::Array list = cp_.getMediaRenderList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"].asString(), "r1 again");
    EXPECT_EQ(list[2]["uuid"].asString(), "r3");

    struct {
        int index;
        const char* uuid;
    } cases[] = {{0, "r1"}, {2, "r3"}, {3, ""}, {-1, ""}, {1, "r2"}};
    for (const auto& c : cases) {
        cp_.HandleCmd_setmr(c.index);
        EXPECT_EQ(current(), c.uuid) << c.index;
    }
    EXPECT_EQ(cp_.getCurrentMediaRendererManufacturerName(), "Orvanta");
    cp_.HandleCmd_setmr(-1);
    EXPECT_EQ(cp_.getCurrentMediaRendererManufacturerName(), std::nullopt);
    // Without a renderer the push answers so and sends nothing.
    EXPECT_STREQ(cp_.HandleCmd_open(nullptr), "No Render Device Found!\n");
}

TEST_F(ControllerState, DirectoryStack) {
    auto stack = [&] { return controller().GetDirStack(); };
    using Stack = std::vector<std::string>;
    EXPECT_EQ(stack(), Stack{"0"});
    cp_.HandleCmd_cd("cd 0/Music/All Music");
    EXPECT_EQ(stack(), (Stack{"0", "0/Music/All Music"}));
    cp_.HandleCmd_cdup();
    cp_.HandleCmd_cdup();  // already at the root: nothing popped
    EXPECT_EQ(stack(), Stack{"0"});

    cp_.HandleCmd_cd("cd A");
    cp_.HandleCmd_cd("cd B");
    cp_.HandleCmd_pwd();
    EXPECT_EQ(stack(), (Stack{"0", "A", "B"}));
    cp_.HandleCmd_setms(-1);  // a server selection starts at the root again
    EXPECT_EQ(stack(), Stack{"0"});
    cp_.HandleCmd_cd("cd A");
    cp_.HandleCmd_cdroot();
    EXPECT_EQ(stack(), Stack{"0"});

    // Back at "0" is the root, wherever it stands: nothing below it is popped.
    cp_.HandleCmd_cd("cd A");
    cp_.HandleCmd_cd("cd 0");
    cp_.HandleCmd_cdup();
    EXPECT_EQ(stack(), (Stack{"0", "A", "0"}));
    cp_.HandleCmd_cd("cd B");
    cp_.HandleCmd_cdroot();
    EXPECT_EQ(stack(), (Stack{"0", "A", "0"}));
    cp_.HandleCmd_cd("cd C");
    cp_.HandleCmd_setms(-1);
    EXPECT_EQ(stack(), (Stack{"0", "A", "0"}));

    EXPECT_EQ(PLT_MicroMediaControllerObjc::ParseCd("cd "), "");
    EXPECT_EQ(PLT_MicroMediaControllerObjc::ParseCd("cd a  b"), "a  b");
}

TEST_F(ControllerState, SeekCommandTexts) {
    struct {
        const char* command;
        bool sent;
        const char* unit;
        const char* target;
    } cases[] = {
        {"seek 00:01:05", true, "REL_TIME", "00:01:05"},
        {"seek 123456", true, "X_DLNA_REL_BYTE", "123456"},
        {"seek 1 2:3", true, "REL_TIME", "1 2:3"},
        {"seek", false, "", ""},
    };
    for (const auto& c : cases) {
        NPT_String unit, target;
        EXPECT_EQ(PLT_MicroMediaControllerObjc::ParseSeek(c.command, unit, target), c.sent) << c.command;
        if (!c.sent) continue;
        EXPECT_EQ(unit, c.unit) << c.command;
        EXPECT_EQ(target, c.target) << c.command;
    }
}

TEST_F(ControllerState, BrowsingWithoutAServerKeepsTheLastResult) {
    EXPECT_EQ(controller().DoBrowse(nullptr), -1);
    EXPECT_TRUE(controller().GetLastResults().IsNull());
    EXPECT_TRUE(cp_.getMediaCollection().empty());
    EXPECT_EQ(cp_.getMediaCollectionFrom(0, 30), std::nullopt);
    EXPECT_EQ(cp_.getMediaInfo(""), nullptr);
    EXPECT_EQ(cp_.getMediaInfo("64$1"), nullptr);

    // A server in the browser's map is selectable by its position.
    PLT_DeviceDataReference server = MakeRenderer("s1", "Server");
    {
        auto& map = controller().GetMediaServersMap();
        NPT_AutoLock lock(map);
        map.Put(server->GetUUID(), server);
    }
    EXPECT_EQ(cp_.getMediaServerCount(), 1);
    EXPECT_EQ(cp_.getMediaServerList().at(0)["name"].asString(), "Server");
    cp_.HandleCmd_setms(0);
    PLT_DeviceDataReference chosen;
    controller().GetCurMediaServer(chosen);
    EXPECT_EQ(chosen, server);
}

} // namespace
