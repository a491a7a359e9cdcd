/*
 * Checks the search for a picture's most common colour and the brightness computed from a colour.
 * Picture() paints test images with a known winner; the colour found is then passed on to
 * whiteComponentOfColor and compared with a value from the table.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/DominantColor.h"

using namespace lv;

namespace {

// A picture whose top `share` of rows is `major` and the rest stripes of
// several other colours, so no single one of them outweighs `major`.
UIImage Picture(int w, int h, RGBA major, double share) {
    auto bm = Bitmap::create(w, h);
    const RGBA others[] = {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}, {90, 90, 0, 255}};
    // The major colour fills the rows from the top. Below it x * 4 / w picks one of four vertical
    // stripes, for example x = 320 of 640 gives stripe 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm->setPixel(x, y, y < h * share ? major : others[(x * 4 / w) % 4]);
    bm->setOpaque(true);
    return UIImage::imageWithBitmap(std::move(*bm));
}

} // namespace

TEST(DominantColor, MostCommonColourOfTheDownscaledCopy) {
    struct Case {
        const char* what;
        int w, h;
        RGBA major;
        double share;
        double wantWhite;
    };
    // With a share of 0.4 the stripes split the other 60 per cent, 15 each, so the major colour
    // still leads.
    const Case cases[] = {
        {"plain near white", 400, 300, {250, 250, 245, 255}, 1.0, 0.975},
        {"mid grey over stripes", 640, 480, {166, 166, 166, 255}, 0.6, 0.651},
        {"dark, a third of the picture", 300, 900, {30, 30, 40, 255}, 0.4, 0.122},
        {"tiny picture, upscaled", 3, 2, {0, 128, 255, 255}, 1.0, 0.299 * 0 + 0.587 * 128 / 255.0 + 0.114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = dominantColorOfImage(Picture(c.w, c.h, c.major, c.share));
        ASSERT_TRUE(got);
        // 0.02 is about five of 255 levels, which leaves room for rounding while scaling and
        // counting.
        EXPECT_NEAR(got->red, c.major.r / 255.0, 0.02);
        EXPECT_NEAR(got->green, c.major.g / 255.0, 0.02);
        EXPECT_NEAR(got->blue, c.major.b / 255.0, 0.02);
        EXPECT_EQ(got->alpha, 1);
        EXPECT_NEAR(whiteComponentOfColor(*got), c.wantWhite, 0.02);
    }
    // An image without pixels has no dominant colour, so the result is empty.
    EXPECT_FALSE(dominantColorOfImage(UIImage()));
}

TEST(DominantColor, WhiteComponentIsLuma) {
    EXPECT_NEAR(whiteComponentOfColor(UIColor::whiteColor()), 1, 1e-9);
    EXPECT_NEAR(whiteComponentOfColor(UIColor::blackColor()), 0, 1e-9);
    EXPECT_NEAR(whiteComponentOfColor(UIColor::colorWithRGBA(1, 0, 0, 1)), 0.299, 1e-9);
    // The three luma weights add up to 1, so a grey keeps its own level.
    EXPECT_NEAR(whiteComponentOfColor(UIColor::colorWithWhite(0.6, 1)), 0.6, 1e-9);
}
