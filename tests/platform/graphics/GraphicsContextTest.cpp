/*
 * Tests drawing into off-screen contexts, and the pixel filters that work from one bitmap to
 * another. The context tests create a context, draw, take the image out and compare single pixels
 * with values known in advance. The filter tests use bitmaps of a few pixels, so that each
 * expected value can be worked out by hand. Arguments that can't be served, such as an empty size
 * or an even kernel, must be refused.
 */
#include <gtest/gtest.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageProcessing.h"

using namespace lv;

namespace {

// Every pixel different, so a wrong turn or flip shows.
Bitmap numbered(int w, int h) {
    Bitmap b = *Bitmap::create(w, h);
    // 40 * x wraps past 255 from x = 7 on (280 becomes 24), but repeats only from x = 32, so
    // pixels stay distinct in bitmaps up to 32 pixels wide and high.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, {std::uint8_t(40 * x), std::uint8_t(40 * y), 200, 255});
    return b;
}

} // namespace

// Two ways of turning an image are held against each other: drawing it into a context, and
// uprightBitmap().
TEST(GraphicsContext, DrawingAnImageAppliesItsOrientationLikeUpright) {
    for (int o = 0; o < 8; ++o) {
        auto orientation = UIImageOrientation(o);
        UIImage image = UIImage::imageWithBitmap(numbered(3, 2), 1, orientation);
        auto expected = image.uprightBitmap();
        ASSERT_TRUE(expected);
        // size() already takes the orientation into account, so for the quarter turns the 3 x 2
        // bitmap gets a context of 2 x 3.
        auto ctx = GraphicsContext::imageContext(image.size(), false, 1);
        ASSERT_TRUE(ctx);
        // Without interpolation each pixel is copied as it is, which makes the exact comparison
        // below possible.
        ctx->setInterpolationQuality(CGInterpolationQuality::None);
        ASSERT_TRUE(ctx->drawImage(image, CGPoint{0, 0}));
        // takeImage() needs an rvalue context, which must not be used after this.
        UIImage drawn = std::move(*ctx).takeImage();
        // Stops before the loops if the sizes differ, as they read both bitmaps at the same
        // positions.
        ASSERT_EQ(drawn.pixelWidth(), expected->width()) << o;
        for (int y = 0; y < expected->height(); ++y)
            for (int x = 0; x < expected->width(); ++x)
                EXPECT_EQ(drawn.CGImage()->pixel(x, y), expected->pixel(x, y)) << "orientation " << o << " at " << x << "," << y;
    }
}

TEST(GraphicsContext, BitmapContextIsYUpAndDrawsBitmapsUpright) {
    Bitmap src = numbered(3, 2);
    auto ctx = GraphicsContext::bitmapContext(3, 2);
    ASSERT_TRUE(ctx);
    ctx->setInterpolationQuality(CGInterpolationQuality::None);
    ASSERT_TRUE(ctx->drawCGImage(src, CGRectMake(0, 0, 3, 2)));
    // Drawn after the bitmap, so it covers one of its pixels. With two rows, y = 0 at the bottom
    // is row 1 of the image, which is why (0, 1) is black below.
    ctx->fillRect(CGRectMake(0, 0, 1, 1), UIColor::blackColor());  // bottom-left in y-up
    UIImage out = std::move(*ctx).takeImage();
    EXPECT_EQ(out.scale(), 1);
    EXPECT_EQ(out.CGImage()->pixel(2, 0), src.pixel(2, 0));
    EXPECT_EQ(out.CGImage()->pixel(0, 1), (RGBA{0, 0, 0, 255}));
}

TEST(GraphicsContext, ImageContextHasItsScaleInPixels) {
    auto ctx = GraphicsContext::imageContext({50, 25}, false, 2);
    ASSERT_TRUE(ctx);
    // makeImage() works on the context as it is and doesn't consume it, unlike takeImage().
    UIImage out = ctx->makeImage();
    EXPECT_EQ(out.pixelWidth(), 100);
    EXPECT_EQ(out.pixelHeight(), 50);
    EXPECT_EQ(out.size(), (CGSize{50, 25}));
    // An empty area has no context, and 40000 pixels are more than the 32767 that cairo allows for
    // the side of an image surface.
    EXPECT_FALSE(GraphicsContext::imageContext({0, 10}, false, 2));
    EXPECT_FALSE(GraphicsContext::imageContext({40000, 10}, false, 1));
}

TEST(GraphicsContext, ASourceWiderThanCairoAllowsDrawsThePartThatIsSeen) {
    // The limit applies to cairo surfaces, not to Bitmap, which may be wider. The colour changes
    // at column 20000.
    Bitmap wide = *Bitmap::create(40000, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40000; ++x)
            wide.setPixel(x, y, x < 20000 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255});
    UIImage image = UIImage::imageWithBitmap(std::move(wide));
    auto ctx = GraphicsContext::imageContext({8, 4}, false, 1);
    ASSERT_TRUE(ctx);
    // Draw so that source columns 19996...20004 fill the context.
    ASSERT_TRUE(ctx->drawImage(image, CGRectMake(-19996, 0, 40000, 4)));
    UIImage out = std::move(*ctx).takeImage();
    // Column 1 of the context shows source column 19997 and column 6 shows 20002, one on each side
    // of the border, which falls at column 4. The pixels next to it are left alone, since
    // smoothing may mix them.
    EXPECT_EQ(out.CGImage()->pixel(1, 2), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(out.CGImage()->pixel(6, 2), (RGBA{0, 255, 0, 255}));
}

TEST(GraphicsContext, TextIsDrawnInkCentred) {
    auto ctx = GraphicsContext::imageContext({40, 40}, false, 1);
    ASSERT_TRUE(ctx);
    // U+25CF is a filled circle, so its middle must be solid and the corner of the square
    // untouched. An empty text has nothing to draw and gives false.
    EXPECT_TRUE(ctx->drawTextCentered("\u25CF", "DejaVu Sans", 30, UIColor::whiteColor(), CGRectMake(0, 0, 40, 40)));
    EXPECT_FALSE(ctx->drawTextCentered("", "DejaVu Sans", 30, UIColor::whiteColor(), CGRectMake(0, 0, 40, 40)));
    UIImage out = std::move(*ctx).takeImage();
    EXPECT_EQ(out.CGImage()->pixel(20, 20).a, 255);
    EXPECT_EQ(out.CGImage()->pixel(1, 1).a, 0);
}

TEST(ImageProcessing, BoxConvolutionAveragesWithEdgeExtension) {
    Bitmap src = *Bitmap::create(7, 7);
    // One white pixel on opaque black: only the results whose 3 x 3 neighbourhood includes (3, 3)
    // get a share of it. (2, 2) just reaches it, (1, 1) doesn't.
    src.fill({0, 0, 0, 255});
    src.setPixel(3, 3, {255, 255, 255, 255});
    Bitmap dst = *Bitmap::create(7, 7);
    ASSERT_TRUE(boxConvolve(src, dst, 3));
    EXPECT_EQ(dst.pixel(3, 3).r, 28);  // 255 / 9, rounded
    EXPECT_EQ(dst.pixel(2, 2).r, 28);
    EXPECT_EQ(dst.pixel(1, 1).r, 0);
    // Pixels beyond the border repeat the edge. Counted as transparent, they would leave the
    // corner 4 of 9 opaque samples, an alpha of 113.
    EXPECT_EQ(dst.pixel(0, 0).a, 255);  // alpha of an opaque edge stays opaque

    Bitmap wrongSize = *Bitmap::create(6, 7);
    // Source and destination must have the same size, and the kernel side must be odd so that it
    // has a centre pixel.
    EXPECT_FALSE(boxConvolve(src, wrongSize, 3));
    EXPECT_FALSE(boxConvolve(src, dst, 4));
}

TEST(ImageProcessing, IdentityMatrixKeepsPixelsAndPremultipliedStaysValid) {
    Bitmap src = *Bitmap::create(2, 1);
    src.setPixel(0, 0, {200, 100, 50, 255});
    src.setPixel(1, 0, {255, 255, 255, 100});
    Bitmap dst = *Bitmap::create(2, 1);
    // The factors are whole numbers over the divisor 256, so 256 stands for 1.
    std::array<std::int16_t, 16> identity{256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256};
    ASSERT_TRUE(matrixMultiply(src, dst, identity, 256));
    EXPECT_EQ(dst.pixel(0, 0), (RGBA{200, 100, 50, 255}));
    // Doubles the three colour channels and leaves alpha alone. The premultiplied white at alpha
    // 100 would rise to 200, so the result has to be limited to the alpha.
    std::array<std::int16_t, 16> doubled{512, 0, 0, 0, 0, 512, 0, 0, 0, 0, 512, 0, 0, 0, 0, 256};
    ASSERT_TRUE(matrixMultiply(src, dst, doubled, 256));
    // argb() gives the stored, premultiplied word with alpha in the top byte and red below it.
    std::uint32_t w = dst.argb(1, 0);
    EXPECT_LE((w >> 16) & 0xFF, w >> 24);  // colour never above alpha
}

TEST(ImageProcessing, ShrinkingByAreaAveragesWhatEachPixelCovers) {
    // Whole blocks: each pixel made is the mean of its 3 x 3 block.
    Bitmap blocks = *Bitmap::create(6, 3);
    blocks.fill({30, 60, 90, 255});
    // The left block then averages (8 * 30 + 120) / 9 = 40 in red, while the right one stays at
    // 30.
    blocks.setPixel(1, 1, {120, 60, 90, 255});
    Bitmap two = *Bitmap::create(2, 1);
    ASSERT_TRUE(shrinkByArea(blocks, two));
    EXPECT_EQ(two.pixel(0, 0), (RGBA{40, 60, 90, 255}));
    EXPECT_EQ(two.pixel(1, 0), (RGBA{30, 60, 90, 255}));

    // Parts of pixels: three made two, the middle one shared half and half.
    Bitmap row = *Bitmap::create(3, 1);
    row.setPixel(0, 0, {0, 0, 0, 255});
    row.setPixel(1, 0, {90, 90, 90, 255});
    row.setPixel(2, 0, {180, 180, 180, 255});
    ASSERT_TRUE(shrinkByArea(row, two));
    EXPECT_EQ(two.pixel(0, 0).r, 30);
    EXPECT_EQ(two.pixel(1, 0).r, 150);

    // Premultiplied: white beside transparent is white at half alpha, never a colour above its alpha.
    Bitmap edge = *Bitmap::create(2, 1);
    // The second pixel is not set and counts as transparent, as a new bitmap starts out clear.
    edge.setPixel(0, 0, {255, 255, 255, 255});
    Bitmap one = *Bitmap::create(1, 1);
    ASSERT_TRUE(shrinkByArea(edge, one));
    const std::uint32_t w = one.argb(0, 0);
    // The exact mean is 127.5, so rounding either way is accepted.
    EXPECT_NEAR(double(w >> 24), 127.5, 1);
    EXPECT_LE(w & 0xFF, w >> 24);

    Bitmap larger = *Bitmap::create(4, 1), empty = *Bitmap::create(0, 0);
    // Refused are a destination wider than the source, a bitmap used as its own destination, and a
    // source without pixels.
    EXPECT_FALSE(shrinkByArea(row, larger));
    EXPECT_FALSE(shrinkByArea(row, row));
    EXPECT_FALSE(shrinkByArea(empty, one));
}
