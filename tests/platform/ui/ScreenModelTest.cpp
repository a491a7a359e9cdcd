/*
 * Checks that the profile and orientation given to ScreenModel reach the shared device, screen,
 * scene and window objects, and that making a window key takes that role from a window of another
 * scene. Those objects are reached through static accessors, so both tests begin by applying a
 * profile of their own.
 */
#include <gtest/gtest.h>

#include "platform/ui/ScreenModel.h"

using namespace lv;

TEST(ScreenModel, APadTurnedToLandscapeSwapsScreenAndKeyWindowBounds) {
    ScreenModel::apply(DeviceProfile::pad());
    EXPECT_EQ(UIDevice::currentDevice().userInterfaceIdiom(), UIUserInterfaceIdiom::Pad);
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2);
    auto& scenes = UIApplication::sharedApplication().connectedScenes();
    ASSERT_EQ(scenes.size(), 1u);
    UIWindow& window = *scenes[0]->windows().at(0);
    EXPECT_TRUE(window.isKeyWindow());
    EXPECT_EQ(window.bounds().size, (CGSize{820, 1180}));

    ScreenModel::setOrientation(UIInterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(UIScreen::mainScreen().bounds().size, (CGSize{1180, 820}));
    // The window is resized in place: the reference taken before the turn now reads 1180 by 820
    // instead of 820 by 1180.
    EXPECT_EQ(window.bounds().size, (CGSize{1180, 820}));
    EXPECT_EQ(scenes[0]->interfaceOrientation(), UIInterfaceOrientation::LandscapeLeft);

    // Applying a profile starts over in portrait with a fresh key window.
    ScreenModel::apply(DeviceProfile::smallPhone());
    EXPECT_EQ(UIScreen::mainScreen().bounds().size, (CGSize{320, 568}));
    EXPECT_EQ(UIApplication::sharedApplication().connectedScenes()[0]->interfaceOrientation(),
              UIInterfaceOrientation::Portrait);
}

TEST(ScreenModel, OnlyOneWindowIsKey) {
    ScreenModel::apply(DeviceProfile::phone());
    UIWindowScene& second = UIApplication::sharedApplication().connectScene();
    UIWindow& other = second.addWindow();
    other.makeKeyWindow();
    EXPECT_FALSE(UIApplication::sharedApplication().connectedScenes()[0]->windows()[0]->isKeyWindow());
    EXPECT_TRUE(other.isKeyWindow());
}
