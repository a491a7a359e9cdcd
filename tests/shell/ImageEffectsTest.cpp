/*
 * Checks thumbnails, resizing, cropping and blurring on synthetic pictures whose colours show
 * which part of the source was kept and which way up it came out. The fixture sets a screen of
 * scale 2 before each test; fifty-point thumbnails and the light effect take that scale, while
 * content-mode resizing and cropping give images of scale 1, sized in pixels. Expected sizes
 * follow from the aspect ratio, and colours are read away from band edges or with a tolerance
 * where interpolation may mix them. Input that cannot be used gives an empty image, which tests
 * false.
 */
#include <gtest/gtest.h>

#include "platform/ui/ScreenModel.h"
#include "shell/ImageEffects.h"
#include "tests/platform/graphics/TestFiles.h"

using namespace lv;

namespace {

constexpr RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// Vertical bands of equal width, one colour each.
UIImage bands(int w, int h, std::vector<RGBA> colours, double scale = 1,
              UIImageOrientation o = UIImageOrientation::Up) {
    Bitmap b = *Bitmap::create(w, h);
    const int n = int(colours.size());
    // Column x falls in band x * n / w: with three bands over 400 columns the colour changes at
    // 134 and 267. The product is taken in 64 bits so that a very wide picture cannot overflow it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, colours[std::size_t(std::min(n - 1, int(std::int64_t(x) * n / w)))]);
    b.setOpaque(true);
    return UIImage::imageWithBitmap(std::move(b), scale, o);
}

// The tolerance is inclusive and applies to each channel by itself: 247 matches 255 by default,
// 246 does not.
bool near(RGBA a, RGBA b, int tol = 8) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

class ImageEffectsTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenModel::apply(DeviceProfile::smallPhone()); }  // scale 2
};

} // namespace

TEST_F(ImageEffectsTest, ThumbnailIsFiftyPointsBackedByAHundredPixelsForAnyAspect) {
    const std::pair<int, int> sources[] = {{400, 200}, {200, 400}, {50, 50}, {1000, 10}, {30, 20}};
    for (auto [w, h] : sources) {
        UIImage thumb = ImageEffects::thumbnailImage(bands(w, h, {kRed, kGreen, kBlue}), 50);
        ASSERT_TRUE(thumb) << w << "x" << h;
        EXPECT_EQ(thumb.size(), (CGSize{50, 50})) << w << "x" << h;
        EXPECT_EQ(thumb.pixelWidth(), 100);
        EXPECT_EQ(thumb.pixelHeight(), 100);
        EXPECT_EQ(thumb.scale(), 2);
    }
    // The centre is kept: of three bands filling a 300 x 100 source, the middle one.
    UIImage middle = ImageEffects::thumbnailImage(bands(300, 100, {kRed, kGreen, kBlue}), 50);
    // A 300 x 100 source already fills 100 x 100 pixels in height, so columns 100 to 199 are kept,
    // exactly the green band. Columns 2 and 97 lie close to both edges, where a crop a few pixels
    // off centre would show red or blue.
    EXPECT_TRUE(near(middle.CGImage()->pixel(2, 50), kGreen));
    EXPECT_TRUE(near(middle.CGImage()->pixel(97, 50), kGreen));
    EXPECT_FALSE(ImageEffects::thumbnailImage(UIImage(), 50));
    // A side of zero is refused like a missing picture, rather than giving an image without
    // pixels.
    EXPECT_FALSE(ImageEffects::thumbnailImage(bands(10, 10, {kRed}), 0));
}

TEST_F(ImageEffectsTest, KeepAspectThumbnailFitsInsideTheSquare) {
    UIImage thumb = ImageEffects::thumbnailImageKeepAspect(bands(400, 200, {kRed}), 50);
    ASSERT_TRUE(thumb);
    // The longer side takes the 50 points and the shorter follows the 2:1 aspect; the result is
    // not padded to a square.
    EXPECT_EQ(thumb.size(), (CGSize{50, 25}));
    EXPECT_EQ(thumb.scale(), 2);
}

TEST_F(ImageEffectsTest, ContentModeResizing) {
    UIImage photo = bands(4000, 3000, {kRed, kGreen});
    UIImage filled = ImageEffects::resizedImageWithContentMode(photo, UIViewContentMode::ScaleAspectFill,
                                                               {1920, 1080}, CGInterpolationQuality::Default);
    ASSERT_TRUE(filled);
    // Filling takes the larger of 1920 / 4000 = 0.48 and 1080 / 3000 = 0.36, and 3000 * 0.48 is
    // 1440. The rows beyond the box are not cut off, so a caller who needs the exact box has to
    // crop.
    EXPECT_EQ(filled.size(), (CGSize{1920, 1440}));
    EXPECT_EQ(filled.scale(), 1);
    UIImage fitted = ImageEffects::resizedImageWithContentMode(photo, UIViewContentMode::ScaleAspectFit, {1920, 1080},
                                                               CGInterpolationQuality::Default);
    // Fitting takes the smaller ratio, 0.36, and 4000 * 0.36 is 1440.
    EXPECT_EQ(fitted.size(), (CGSize{1440, 1080}));
    // Small images are scaled up.
    UIImage up = ImageEffects::resizedImageWithContentMode(bands(40, 30, {kRed}), UIViewContentMode::ScaleAspectFit,
                                                           {400, 400}, CGInterpolationQuality::Default);
    EXPECT_EQ(up.size(), (CGSize{400, 300}));
    // ScaleToFill would distort the picture; it is refused with an empty image, not treated as one
    // of the aspect modes.
    EXPECT_FALSE(ImageEffects::resizedImageWithContentMode(photo, UIViewContentMode::ScaleToFill, {10, 10},
                                                           CGInterpolationQuality::Default));
}

TEST_F(ImageEffectsTest, ResizingDrawsEveryOrientationUpright) {
    // A nearest-neighbour resize to the image's own size must equal the upright bitmap.
    Bitmap numbered = *Bitmap::create(4, 3);
    // Red grows by 60 per column and green by 100 per row, so each of the twelve pixels has its
    // own colour and any wrong turn or mirroring shows.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) numbered.setPixel(x, y, {std::uint8_t(60 * x), std::uint8_t(100 * y), 10, 255});
    auto shared = std::make_shared<const Bitmap>(std::move(numbered));
    for (int o = 0; o < 8; ++o) {
        UIImage image = UIImage::imageWithCGImage(shared, 1, UIImageOrientation(o));
        // Without interpolation no colours are mixed, which is why the comparison below can be
        // exact. The size asked for is the upright one, with the sides swapped for quarter turns.
        UIImage resized = ImageEffects::resizedImage(image, image.size(), CGInterpolationQuality::None);
        auto upright = image.uprightBitmap();
        ASSERT_TRUE(resized && upright);
        ASSERT_EQ(resized.size(), image.size()) << o;
        EXPECT_EQ(resized.imageOrientation(), UIImageOrientation::Up);
        for (int y = 0; y < upright->height(); ++y)
            for (int x = 0; x < upright->width(); ++x)
                EXPECT_EQ(resized.CGImage()->pixel(x, y), upright->pixel(x, y)) << "orientation " << o;
    }
}

TEST_F(ImageEffectsTest, PortraitPhotoFromACameraComesOutUprightAtTheRequestedSize) {
    lv::test::TempDir dir;
    ASSERT_TRUE(lv::test::writeRightOrientedJpeg(dir, "portrait.jpg", 400, 300, 200));
    UIImage photo = UIImage::imageWithContentsOfFile(dir.file("portrait.jpg"));
    // Loading keeps the stored pixels and only notes the turn; without that the resize below would
    // have nothing to set upright.
    ASSERT_EQ(photo.imageOrientation(), UIImageOrientation::Right);
    UIImage resized = ImageEffects::resizedImage(photo, {150, 200}, CGInterpolationQuality::Default);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized.size(), (CGSize{150, 200}));
    EXPECT_EQ(resized.imageOrientation(), UIImageOrientation::Up);
    // Turned a quarter clockwise: the stored left half is on top.
    EXPECT_TRUE(near(resized.CGImage()->pixel(75, 40), kRed, 30));
    // The halves meet at row 100 of 200, so rows 40 and 160 are well clear of the seam. The wide
    // tolerance allows for JPEG's loss of colour accuracy.
    EXPECT_TRUE(near(resized.CGImage()->pixel(75, 160), kBlue, 30));
}

TEST_F(ImageEffectsTest, CroppingIsInPixelsAndIgnoresScale) {
    UIImage image = bands(100, 40, {kRed, kGreen}, 2);
    // At scale 2 this picture is 50 points wide, so a rectangle read as points would start beyond
    // its right edge. Read as pixels it starts at column 50, the first green one.
    UIImage part = ImageEffects::croppedImage(image, CGRectMake(50, 10, 20, 20));
    ASSERT_TRUE(part);
    EXPECT_EQ(part.size(), (CGSize{20, 20}));
    EXPECT_EQ(part.scale(), 1);
    EXPECT_EQ(part.CGImage()->pixel(0, 0), kGreen);
    // A rectangle reaching past the edge is clipped: 10 of the 50 columns asked for are left. One
    // wholly outside, as on the next line, gives an empty image.
    EXPECT_EQ(ImageEffects::croppedImage(image, CGRectMake(90, 0, 50, 10)).size(), (CGSize{10, 10}));
    EXPECT_FALSE(ImageEffects::croppedImage(image, CGRectMake(200, 0, 10, 10)));
}

TEST_F(ImageEffectsTest, ScalingAndCroppingKeepsTheMiddle) {
    // 200 x 100 in four bands; to 56 x 56 it scales to 112 x 56 and keeps the middle 56 columns.
    UIImage image = bands(200, 100, {kRed, kGreen, kBlue, kWhite});
    UIImage out = ImageEffects::imageByScalingAndCroppingForSize(image, {56, 56});
    ASSERT_TRUE(out);
    EXPECT_EQ(out.size(), (CGSize{56, 56}));
    EXPECT_EQ(out.scale(), 1);
    // Each band is 50 * 0.56 = 28 columns wide after scaling. Columns 28 to 83 are kept, which are
    // green and then blue, 28 columns each.
    EXPECT_TRUE(near(out.CGImage()->pixel(3, 28), kGreen));
    EXPECT_TRUE(near(out.CGImage()->pixel(52, 28), kBlue));
    // Already that size: drawn as it is.
    UIImage same = ImageEffects::imageByScalingAndCroppingForSize(bands(56, 56, {kRed}), {56, 56});
    EXPECT_EQ(same.CGImage()->pixel(0, 0), kRed);
    EXPECT_FALSE(ImageEffects::imageByScalingAndCroppingForSize(UIImage(), {56, 56}));
}

TEST_F(ImageEffectsTest, CropBeforeScalingGivesWhatScalingThenCroppingGives) {
    Bitmap b = *Bitmap::create(2000, 100);
    // Red wraps round every 36 or 37 columns, and those steep steps expose even a small shift;
    // blue climbs slowly to 249 and shows a crop taken from the wrong region.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 2000; ++x) b.setPixel(x, y, {std::uint8_t(x * 7), std::uint8_t(y * 2), std::uint8_t(x / 8), 255});
    UIImage image = UIImage::imageWithBitmap(std::move(b));
    for (CGSize scaled : {CGSize{4000, 200}, CGSize{1000, 50}, CGSize{20000, 1000}}) {
        // The crop is 120 x 40 about the centre: for 4000 x 200 it starts at 1940, 80. Rounding
        // keeps its origin on whole pixels, as cropping the finished image needs.
        CGRect crop = CGRectMake(std::round(scaled.width / 2 - 60), std::round(scaled.height / 2 - 20), 120, 40);
        UIImage whole = ImageEffects::resizedImage(image, scaled, CGInterpolationQuality::Default);
        UIImage expected = ImageEffects::croppedImage(whole, crop);
        UIImage direct = ImageEffects::resizedCrop(image, scaled, crop, CGInterpolationQuality::Default);
        ASSERT_TRUE(expected && direct);
        ASSERT_EQ(direct.size(), expected.size());
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                RGBA a = direct.CGImage()->pixel(x, y), e = expected.CGImage()->pixel(x, y);
                worst = std::max({worst, std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b)});
            }
        // The two ways may round differently, hence the allowance of 2 levels per channel.
        EXPECT_LE(worst, 2) << scaled.width;
    }
}

TEST_F(ImageEffectsTest, ExtremePanoramaWorksWithoutScalingItWhole) {
    // Filling a 1920 x 1080 box would scale this to 1,080,000 x 1,080 (4.6 GB).
    UIImage panorama = bands(100000, 100, {kRed, kBlue});
    UIImage thumb = ImageEffects::thumbnailImage(panorama, 100, 0, std::nullopt, CGInterpolationQuality::Default);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb.size(), (CGSize{100, 100}));
    // The square keeps the middle 100 of 100,000 source columns, and the seam between red and blue
    // runs through its centre. A crop off to one side would come out in one colour.
    EXPECT_TRUE(near(thumb.CGImage()->pixel(10, 50), kRed));
    EXPECT_TRUE(near(thumb.CGImage()->pixel(90, 50), kBlue));

    UIImage watch = ImageEffects::imageByScalingAndCroppingForSize(panorama, {56, 56});
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch.size(), (CGSize{56, 56}));
    EXPECT_TRUE(near(watch.CGImage()->pixel(5, 28), kRed));
    EXPECT_TRUE(near(watch.CGImage()->pixel(50, 28), kBlue));
}

TEST_F(ImageEffectsTest, LightEffectKeepsTheSizeAndSoftensEdges) {
    UIImage image = bands(40, 30, {{0, 0, 0, 255}, kWhite});
    UIImage light = ImageEffects::applyLightEffect(image);
    ASSERT_TRUE(light);
    EXPECT_EQ(light.size(), (CGSize{40, 30}));
    EXPECT_EQ(light.scale(), 2);
    EXPECT_EQ(light.pixelWidth(), 80);
    // The black half is brightened by the blur and the white tint; the far white edge stays light.
    RGBA left = light.CGImage()->pixel(2, 30), right = light.CGImage()->pixel(77, 30);
    EXPECT_GT(left.r, 76);
    EXPECT_LT(left.r, right.r);

    // A blur without tint or saturation change spreads the edge.
    UIImage blurred = ImageEffects::applyBlurWithRadius(image, 3, std::nullopt, 1.0, nullptr);
    ASSERT_TRUE(blurred);
    RGBA atEdge = blurred.CGImage()->pixel(38, 30);
    // The seam lies between columns 39 and 40, so column 38 is on the black side. A value between
    // the limits shows that white has spread into it without washing the edge out.
    EXPECT_GT(atEdge.r, 40);
    EXPECT_LT(atEdge.r, 215);
}

TEST_F(ImageEffectsTest, BlurOfNothingIsNil) {
    UIImage empty = UIImage::imageWithBitmap(*Bitmap::create(0, 0));
    EXPECT_FALSE(ImageEffects::applyLightEffect(empty));
    EXPECT_FALSE(ImageEffects::applyLightEffect(UIImage()));
    UIImage image = bands(10, 10, {kRed});
    UIImage nilMask;
    // A null pointer, as in the blur above, means no mask. A pointer to an empty image is a mask
    // that cannot be used, and the whole blur is refused.
    EXPECT_FALSE(ImageEffects::applyBlurWithRadius(image, 5, std::nullopt, 1, &nilMask));
    // Half a point wide at scale 2 is one pixel, still below one point.
    EXPECT_FALSE(ImageEffects::applyLightEffect(bands(1, 10, {kRed}, 2)));
}
