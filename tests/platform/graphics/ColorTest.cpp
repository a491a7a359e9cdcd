/*
 * Checks the conversion from hue, saturation and brightness to red, green and blue against a table
 * of known colours, clamping included.
 */
#include <gtest/gtest.h>

#include "platform/graphics/UIColor.h"

using namespace lv;

TEST(UIColor, FromHueSaturationAndBrightness) {
    struct Case {
        double h, s, b, a;
        UIColor want;
    };
    // For the blue, the smallest channel is 0.86 * (1 - 0.76) = 0.2064. Hue 0.5667 * 6 is about
    // 3.4, so green has fallen 0.4 of the way and is 0.86 * (1 - 0.76 * 0.4), about 0.598.
    const Case cases[] = {
        {0, 1, 1, 1, {1, 0, 0, 1}},
        {1.0 / 3, 1, 1, 1, {0, 1, 0, 1}},
        {2.0 / 3, 1, 1, 0.5, {0, 0, 1, 0.5}},
        {1, 1, 1, 1, {1, 0, 0, 1}},          // a full turn is red again
        {0.25, 0, 0.5, 1, {0.5, 0.5, 0.5, 1}},  // no saturation: grey
        {0.5667, 0.76, 0.86, 1, {0.2064, 0.5984, 0.86, 1}},  // a swipe action's blue
        {0.4028, 0.77, 0.80, 1, {0.184, 0.80, 0.4407, 1}},   // and its green
        {-1, 2, 1.5, 3, {1, 0, 0, 1}},       // clamped
    };
    for (const Case& c : cases) {
        UIColor got = UIColor::colorWithHue(c.h, c.s, c.b, c.a);
        SCOPED_TRACE(c.h);
        EXPECT_NEAR(got.red, c.want.red, 2e-3);
        EXPECT_NEAR(got.green, c.want.green, 2e-3);
        EXPECT_NEAR(got.blue, c.want.blue, 2e-3);
        EXPECT_NEAR(got.alpha, c.want.alpha, 1e-9);
        EXPECT_FALSE(got.isDynamic());
    }
}
