/*
 * Tests reading and writing JPEG and PNG, EXIF orientation, lookup of application images by name,
 * and reduced-size JPEG decoding. Python's Pillow library is the independent partner: it reads
 * what the encoders wrote, or produces the files and references that the decoders are measured
 * against. Most tests work in a temporary folder that holds the scripts' pictures. Pixels from
 * JPEG are compared with near() or as a mean difference, because the format is lossy, while sizes
 * and orientations must match exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIImage.h"
#include "tests/platform/graphics/TestFiles.h"
#include "tests/platform/graphics/BitmapCompare.h"

using namespace lv;
using lv::test::TempDir;

namespace {

// Left half red, right half blue, opaque.
Bitmap twoHalves(int w, int h) {
    Bitmap b = *Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, x < w / 2 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 255, 255});
    b.setOpaque(true);
    return b;
}

// Alpha is compared as well. The default of 12 levels per channel allows for JPEG loss; tests that
// need more or less pass their own tolerance.
bool near(RGBA a, RGBA b, int tol = 12) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

} // namespace

TEST(ImageCodec, JpegWeWriteIsReadBackByAnIndependentDecoder) {
    TempDir dir;
    UIImage image = UIImage::imageWithBitmap(twoHalves(64, 32));
    auto high = UIImageJPEGRepresentation(image, 0.9);
    auto low = UIImageJPEGRepresentation(image, 0.1);
    ASSERT_TRUE(high && low);
    // Guards against a quality argument that is ignored, which would give two files of the same
    // size.
    EXPECT_LT(low->size(), high->size());
    lv::test::writeFile(dir.file("out.jpg"), *high);
    // The points x = 8 and x = 56 lie in the middle of the halves, far from the border at 32,
    // where JPEG blurs the colours. The text is compared only up to the first digit of the red
    // value, since the exact level depends on the encoder.
    std::string out = lv::test::runPython(
        "from PIL import Image\n"
        "im = Image.open('" + dir.file("out.jpg") + "')\n"
        "print(im.format, im.mode, im.size[0], im.size[1], im.getpixel((8, 16)), im.getpixel((56, 16)))\n",
        dir);
    // Colours survive within JPEG's error.
    EXPECT_EQ(out.substr(0, 17), "JPEG RGB 64 32 (2") << out;
    auto back = UIImage::imageWithData(*high);
    ASSERT_TRUE(back);
    EXPECT_TRUE(near(back.CGImage()->pixel(8, 16), {255, 0, 0, 255}));
    EXPECT_TRUE(near(back.CGImage()->pixel(56, 16), {0, 0, 255, 255}));
}

TEST(ImageCodec, ExifOrientationIsReadAndTheImageDrawsUpright) {
    TempDir dir;
    // A camera-style portrait: stored landscape, tagged "rotate 90 clockwise".
    ASSERT_TRUE(lv::test::writeRightOrientedJpeg(dir, "right.jpg", 40, 20, 20));
    UIImage image = UIImage::imageWithContentsOfFile(dir.file("right.jpg"));
    ASSERT_TRUE(image);
    // The bitmap stays as stored and the turn is only recorded, but size() is already the shown
    // one: 40 x 20 becomes 20 x 40.
    EXPECT_EQ(image.imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(image.size(), (CGSize{20, 40}));
    auto upright = image.uprightBitmap();
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->width(), 20);
    ASSERT_EQ(upright->height(), 40);
    EXPECT_TRUE(near(upright->pixel(10, 8), {255, 0, 0, 255}));   // the stored left half is now on top
    // The stored right half ends up at the bottom.
    EXPECT_TRUE(near(upright->pixel(10, 32), {0, 0, 255, 255}));

    // Written out again, the pixels are upright: a reader that ignores EXIF sees it right.
    auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    ASSERT_TRUE(jpeg);
    lv::test::writeFile(dir.file("again.jpg"), *jpeg);
    // Image.open doesn't apply the EXIF turn by itself, so red at (10, 8) proves that the written
    // pixels are turned.
    std::string out = lv::test::runPython(
        "from PIL import Image\n"
        "im = Image.open('" + dir.file("again.jpg") + "')\n"
        "r, g, b = im.getpixel((10, 8))\n"
        "print(im.size[0], im.size[1], r > 200 and b < 60)\n",
        dir);
    EXPECT_EQ(out, "20 40 True");
}

TEST(ImageCodec, PngKeepsAlphaExactly) {
    TempDir dir;
    Bitmap b = *Bitmap::create(3, 2);
    b.setPixel(0, 0, {255, 0, 0, 255});
    // Half-transparent colours lose a little when they are multiplied by alpha and divided again,
    // so the check of this pixel at the end allows 2 levels; its alpha must be exact.
    b.setPixel(1, 0, {0, 255, 0, 128});
    b.setPixel(2, 0, {0, 0, 0, 0});
    b.setPixel(0, 1, {10, 20, 30, 255});
    auto png = UIImagePNGRepresentation(UIImage::imageWithBitmap(std::move(b)));
    ASSERT_TRUE(png);
    lv::test::writeFile(dir.file("a.png"), *png);
    // For the fully transparent pixel only alpha is compared, as its colour carries no meaning.
    EXPECT_EQ(lv::test::runPython("from PIL import Image\n"
                                  "im = Image.open('" + dir.file("a.png") + "')\n"
                                  "print(im.mode, im.getpixel((0, 0)), im.getpixel((2, 0))[3])\n",
                                  dir),
              "RGBA (255, 0, 0, 255) 0");
    UIImage back = UIImage::imageWithData(*png);
    ASSERT_TRUE(back);
    // An opaque pixel goes through premultiplication unchanged and must match exactly.
    EXPECT_EQ(back.CGImage()->pixel(0, 1), (RGBA{10, 20, 30, 255}));
    EXPECT_EQ(back.CGImage()->pixel(1, 0).a, 128);
    EXPECT_TRUE(near(back.CGImage()->pixel(1, 0), {0, 255, 0, 128}, 2));
}

TEST(ImageCodec, DamagedOrForeignDataGivesNil) {
    // In order: nothing, the start of a GIF, a bare JPEG marker, a JPEG cut off in its first
    // segment, a lone PNG signature, and a PNG header that breaks off after a width of 0xFFFFFFFF.
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
        {0xFF, 0xD8, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(UIImage::imageWithData(cases[i])) << "case " << i;
    EXPECT_FALSE(UIImage::imageWithContentsOfFile("/nonexistent/x.jpg"));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile("/"));  // a folder: nil, not an exception
    // An empty image has nothing to encode, so the result is empty too.
    EXPECT_FALSE(UIImageJPEGRepresentation(UIImage(), 0.8));
    EXPECT_FALSE(UIImagePNGRepresentation(UIImage()));
}

TEST(ImageCodec, OversizedImagesAreRefusedBeforeAllocating) {
    // 70000 x 70000 is 4.9 billion pixels, which no longer fits 32 bits, so the size has to be
    // checked in wider arithmetic. A negative side is refused as well.
    EXPECT_FALSE(Bitmap::create(70000, 70000));
    EXPECT_FALSE(Bitmap::create(-1, 5));
    // Zero by zero is a valid, empty bitmap and not a failure.
    auto empty = Bitmap::create(0, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width(), 0);
}

TEST(ImageCodec, ApplicationImagesByNameWithTheirScale) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("images"));
    auto png = encodePNG(twoHalves(8, 4));
    ASSERT_TRUE(png);
    // Images are looked up both directly in the resource folder and in its images folder, so one
    // is placed in each.
    lv::test::writeFile(dir.file("thumb_folder@2x.png"), *png);
    lv::test::writeFile(dir.file("images/thumb_music.png"), *png);
    // Exists only so that the lookup through "images/../" further down would find something if it
    // were followed.
    lv::test::writeFile(dir.file("secret.png"), *png);
    // The main bundle is shared by the whole process, so the path is cleared again at the end of
    // the test.
    Bundle::mainBundle().setResourcePath(dir.path());
    UIImage folder = UIImage::imageNamed("thumb_folder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder.scale(), 2);
    // The file holds 8 x 4 pixels; "@2x" in its name makes that 4 x 2 points.
    EXPECT_EQ(folder.size(), (CGSize{4, 2}));
    EXPECT_EQ(UIImage::imageNamed("thumb_music").scale(), 1);
    // With or without its extension.
    auto jpeg = encodeJPEG(twoHalves(8, 4), 90);
    ASSERT_TRUE(jpeg);
    lv::test::writeFile(dir.file("images/play_on_tv.jpg"), *jpeg);
    for (const char* name : {"play_on_tv", "play_on_tv.jpg", "thumb_folder.png"}) {
        SCOPED_TRACE(name);
        UIImage image = UIImage::imageNamed(name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.size().width, std::string(name) == "thumb_folder.png" ? 4 : 8);
    }
    // Only a .jpg of that name exists, and an extension that is given must match.
    EXPECT_FALSE(UIImage::imageNamed("play_on_tv.png"));
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    // secret.png is there, so an empty result means that names leading out of the folder are
    // turned down.
    EXPECT_FALSE(UIImage::imageNamed("images/../secret"));
    EXPECT_FALSE(UIImage::imageNamed(""));
    Bundle::mainBundle().setResourcePath("");
}

TEST(ImageCodec, EveryExifOrientationReadsUprightAsAnIndependentReaderTurnsIt) {
    TempDir dir;
    // Quadrants of four colours on a 32 x 16 bitmap, tagged 1...8; the reader's
    // own transpose of each is the reference.
    std::string out = lv::test::runPython(
        "from PIL import Image, ImageOps\n"
        "base = Image.new('RGB', (32, 16))\n"
        "for box, c in (((0, 0, 16, 8), (255, 0, 0)), ((16, 0, 32, 8), (0, 255, 0)),\n"
        "               ((0, 8, 16, 16), (0, 0, 255)), ((16, 8, 32, 16), (255, 255, 0))):\n"
        "    base.paste(c, box)\n"
        "for o in range(1, 9):\n"
        "    exif = Image.Exif()\n"
        "    exif[0x0112] = o\n"
        "    path = '" + dir.path() + "/o%d.jpg' % o\n"
        "    base.save(path, exif=exif.tobytes(), quality=100, subsampling=0)\n"
        "    ImageOps.exif_transpose(Image.open(path)).save('" + dir.path() + "/o%d.png' % o)\n"
        "print('ok')\n",
        dir);
    // Without the script's files the loop would have nothing to compare.
    ASSERT_EQ(out, "ok");
    for (int o = 1; o <= 8; ++o) {
        UIImage jpeg = UIImage::imageWithContentsOfFile(dir.file("o" + std::to_string(o) + ".jpg"));
        UIImage reference = UIImage::imageWithContentsOfFile(dir.file("o" + std::to_string(o) + ".png"));
        ASSERT_TRUE(jpeg && reference) << o;
        EXPECT_EQ(jpeg.imageOrientation(), orientationFromExif(o));
        auto upright = jpeg.uprightBitmap();
        ASSERT_TRUE(upright);
        // The reference was turned before it was saved, so its stored pixels are already upright.
        const Bitmap& ref = *reference.CGImage();
        ASSERT_EQ(upright->width(), ref.width()) << o;
        ASSERT_EQ(upright->height(), ref.height()) << o;
        EXPECT_EQ(jpeg.size(), (CGSize{double(ref.width()), double(ref.height())})) << o;
        // Samples at 2, 6, 10, 14 and so on keep clear of the borders between the quadrants at 8
        // and 16, where JPEG mixes colours.
        for (int y = 2; y < ref.height(); y += 4)
            for (int x = 2; x < ref.width(); x += 4)
                EXPECT_TRUE(near(upright->pixel(x, y), ref.pixel(x, y), 40)) << "exif " << o << " at " << x << "," << y;
    }
}

TEST(ImageCodec, LargeJpegDecodesAtTheSmallestScaleCoveringTheTarget) {
    TempDir dir;
    // A smooth 4000x3000 photo, one copy tagged "rotate 90 clockwise", and a PNG.
    lv::test::runPython(
        "from PIL import Image\n"
        "w, h = 4000, 3000\n"
        "im = Image.merge('RGB', [Image.linear_gradient('L').resize((w, h)),\n"
        "    Image.linear_gradient('L').rotate(90).resize((w, h)), Image.new('L', (w, h), 90)])\n"
        "im.save('" + dir.file("big.jpg") + "', quality=90)\n"
        "exif = Image.Exif()\n"
        "exif[0x0112] = 6\n"
        "im.save('" + dir.file("right.jpg") + "', quality=90, exif=exif.tobytes())\n"
        "im.resize((400, 300)).save('" + dir.file("small.png") + "')\n",
        dir);
    auto big = lv::test::readFile(dir.file("big.jpg"));
    auto right = lv::test::readFile(dir.file("right.jpg"));
    auto png = lv::test::readFile(dir.file("small.png"));
    // The script's output is not looked at, so this is where a failed script shows.
    ASSERT_FALSE(big.empty() || right.empty() || png.empty());

    // The least size asked for, and the bitmap size expected from the choice of eighths.
    struct Case {
        int minW, minH, wantW, wantH;
    } cases[] = {
        {160, 160, 500, 375},     // 1/8
        {600, 100, 1000, 750},    // 2/8: the width decides
        {100, 1200, 2000, 1500},  // 4/8: the height decides
        {3000, 3000, 4000, 3000}, // more than the photo holds: full size
        {0, 0, 4000, 3000},       // no target: full size
    };
    // For 600 x 100, one eighth is 500 wide and too small, so two eighths are taken. For 100 x
    // 1200, three eighths would be 1125 high, so the choice is 1500.
    for (const auto& c : cases) {
        auto d = decodeJPEGAtLeast(big.data(), big.size(), c.minW, c.minH);
        ASSERT_TRUE(d) << c.minW << "x" << c.minH;
        EXPECT_EQ(d->bitmap.width(), c.wantW) << c.minW << "x" << c.minH;
        EXPECT_EQ(d->bitmap.height(), c.wantH) << c.minW << "x" << c.minH;
        // The full size is reported whatever scale was chosen, so callers can still tell how large
        // the photo is.
        EXPECT_EQ(d->fullWidth, 4000);
        EXPECT_EQ(d->fullHeight, 3000);
    }

    // The scaled decode shows what the full decode shows, scaled.
    auto full = decodeJPEG(big.data(), big.size());
    auto eighth = decodeJPEGAtLeast(big.data(), big.size(), 160, 160);
    ASSERT_TRUE(full && eighth);
    UIImage fullImage = UIImage::imageWithBitmap(std::move(full->bitmap));
    UIImage eighthImage = UIImage::imageWithBitmap(std::move(eighth->bitmap));
    // Exactly the size of the one-eighth decode, so the two pictures can be compared pixel by
    // pixel.
    auto ctx = GraphicsContext::imageContext({500, 375}, true, 1);
    ASSERT_TRUE(ctx);
    ctx->setInterpolationQuality(CGInterpolationQuality::High);
    ASSERT_TRUE(ctx->drawImage(fullImage, CGRect{{0, 0}, {500, 375}}));
    UIImage reference = std::move(*ctx).takeImage();
    // The mean is taken over all colour channels, so this allows 3 of 255 levels on average.
    EXPECT_LT(lv::test::meanDifference(*reference.CGImage(), *eighthImage.CGImage()), 3.0);

    // The target is as shown: a portrait shown 3000 wide needs the stored height.
    auto turned = decodeJPEGAtLeast(right.data(), right.size(), 700, 100);
    ASSERT_TRUE(turned);
    // The tag is only reported here; the bitmap keeps its stored, landscape layout.
    EXPECT_EQ(turned->exifOrientation, 6);
    EXPECT_EQ(turned->bitmap.width(), 1000);  // 2/8: 750 stored rows cover the 700 shown columns
    // One eighth is stored as 500 x 375 and shown as 375 x 500, which covers 160 both ways.
    UIImage upright = UIImage::imageWithDataAtLeast(right, {160, 160});
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright.imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(upright.size(), (CGSize{375, 500}));

    // Other formats decode as they are.
    auto p = decodeImageAtLeast(png.data(), png.size(), 16, 16);
    // The target of 16 x 16 has no effect on a PNG, which comes out at its full 400 x 300.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bitmap.width(), 400);
    EXPECT_EQ(p->bitmap.height(), 300);
}
