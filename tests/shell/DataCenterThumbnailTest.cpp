// Thumbnails: local files by media type on each screen model, upright video
// frames, large photos decoded small, server paths by top folder, placeholders
// and the cache.
#include <thread>

#include "platform/media/AVAssetImageGenerator.h"
#include "shell/ImageEffects.h"
#include "tests/platform/graphics/BitmapCompare.h"
#include "tests/shell/DataCenterWorld.h"

namespace lv::test {
namespace {

using Thumbnails = DataCenterTest;

void ffmpeg(const std::string& args) {
    runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1");
}

// A 64 x 32 clip, black on the left and white on the right, stored on its
// side with a display rotation, as phones store portrait recordings.
void makeRotatedClip(const std::string& path) {
    const std::string plain = path + ".plain.mp4";
    ffmpeg("-f lavfi -i 'color=c=white:s=64x32:r=10,drawbox=x=0:y=0:w=32:h=32:color=black:t=fill' -frames:v 3 "
           "-c:v libx264 -pix_fmt yuv420p " + shellQuote(plain));
    ffmpeg("-i " + shellQuote(plain) + " -c copy -metadata:s:v:0 rotate=90 " + shellQuote(path));
    std::filesystem::remove(plain);
}

int luma(const Bitmap& b, int x, int y) {
    RGBA p = b.pixel(x, y);
    return (p.r + p.g + p.b) / 3;
}

TEST_F(Thumbnails, VideoFramesAreTurnedUprightAsFfmpegTurnsThem) {
    const std::string clip = docs + "/clip.mp4";
    makeRotatedClip(clip);
    const std::string ref = docs + "/ref.png";
    ffmpeg("-i " + shellQuote(clip) + " -frames:v 1 " + shellQuote(ref));  // ffmpeg applies the rotation itself
    UIImage expected = UIImage::imageWithContentsOfFile(ref);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected.pixelWidth(), 32);
    ASSERT_EQ(expected.pixelHeight(), 64);

    // ffmpeg 5.1 stores its rotate tag as a quarter turn the other way; the
    // photo fixture's clip carries the matrix phone cameras write.
    EXPECT_EQ(AVAssetImageGenerator::preferredRotation(clip), 270);
    EXPECT_EQ(AVAssetImageGenerator::preferredRotation(std::string(std::getenv("LUMIVO_PHOTOS_DIR")) + "/IMG_0043.MOV"), 90);
    AVAssetImageGenerator generator(clip);
    auto stored = generator.copyCGImageAtTimeZero();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 64);  // without the transform: as stored
    generator.setAppliesPreferredTrackTransform(true);
    auto upright = generator.copyCGImageAtTimeZero();
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->width(), 32);
    ASSERT_EQ(upright->height(), 64);
    const Bitmap& want = *expected.CGImage();
    for (auto [x, y] : {std::pair{16, 8}, {16, 56}, {4, 32}, {28, 32}})
        EXPECT_NEAR(luma(*upright, x, y), luma(want, x, y), 40) << x << "," << y;

    // The other quarter turns, on a 2 x 1 bitmap.
    auto b = Bitmap::create(2, 1);
    b->setPixel(0, 0, {255, 0, 0, 255});
    b->setPixel(1, 0, {0, 0, 255, 255});
    auto r180 = AVAssetImageGenerator::rotated(*b, 180);
    EXPECT_EQ(r180->pixel(0, 0), (RGBA{0, 0, 255, 255}));
    auto r270 = AVAssetImageGenerator::rotated(*b, 270);
    ASSERT_EQ(r270->width(), 1);
    EXPECT_EQ(r270->pixel(0, 0), (RGBA{0, 0, 255, 255}));  // the right end goes up
    auto r90 = AVAssetImageGenerator::rotated(*b, 90);
    EXPECT_EQ(r90->pixel(0, 0), (RGBA{255, 0, 0, 255}));   // the left end goes up
    EXPECT_EQ(AVAssetImageGenerator::preferredRotation(docs + "/missing.mp4"), 0);
}

class LocalFiles : public DataCenterTest {
protected:
    void SetUp() override {
        DataCenterTest::SetUp();
        ffmpeg("-f lavfi -i testsrc=s=300x200 -frames:v 1 " + shellQuote(docs + "/photo.jpg"));
        ffmpeg("-f lavfi -i testsrc=s=64x48 -frames:v 1 " + shellQuote(docs + "/still.gif"));
        ffmpeg("-f lavfi -i testsrc=s=64x48 -frames:v 1 " + shellQuote(docs + "/still.bmp"));
        makeRotatedClip(docs + "/clip.mp4");
        makeCover(docs + "/cover.jpg", "green", 40, 30);
        for (const auto& r : kRecipes)
            if (std::string(r.name) == "mp3") {
                makeSong(docs, r, docs + "/cover.jpg", 0.2, "Tune");
                makeSong(docs + "/plain", {"mp3", "song.mp3", "-c:a libmp3lame -b:a 64k", false}, "", 0.2, "Bare");
            }
        file("notes.txt", "text");
        file("broken.jpg", "not a picture");
        file("broken.mp4", "not a video");
    }
};

TEST_F(LocalFiles, DispatchByTypeOnPhonesAndPads) {
    struct Device {
        const char* name;
        DeviceProfile profile;
        int pixels;  // the edge in points times the scale, handed on as points
    } devices[] = {
        {"phone", DeviceProfile::phone(), 50 * 3 * 3},
        {"pad", DeviceProfile::pad(), 70 * 2 * 2},
        {"small phone", DeviceProfile::smallPhone(), 40 * 2 * 2},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        ScreenModel::apply(d.profile);
        LVDataCenter dc;
        for (const char* name : {"photo.jpg", "still.gif", "still.bmp", "clip.mp4", "song.mp3"}) {
            SCOPED_TRACE(name);
            UIImage thumb = dc.thumbnailForLocalFile(docs + "/" + name, false);
            ASSERT_TRUE(thumb);
            EXPECT_EQ(thumb.pixelWidth(), d.pixels);
            EXPECT_EQ(thumb.pixelHeight(), d.pixels);
            EXPECT_EQ(thumb.size().width, d.pixels / d.profile.scale);  // 150 points on the phone
            EXPECT_TRUE(dc.thumbnailCache().objectForKey(docs + "/" + name));
        }
        // Keeping the aspect: the 3:2 photo fits the square, cached under its own key.
        UIImage fitted = dc.thumbnailForLocalFile(docs + "/photo.jpg", true);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted.pixelWidth(), d.pixels);
        EXPECT_EQ(fitted.pixelHeight(), d.pixels * 2 / 3);
        EXPECT_TRUE(dc.thumbnailCache().objectForKey(docs + "/photo.jpg_aspect"));
        // No thumbnail, and nothing cached, for what gives no picture.
        for (const char* name : {"notes.txt", "broken.jpg", "broken.mp4", "plain/song.mp3", "missing.jpg"}) {
            EXPECT_FALSE(dc.thumbnailForLocalFile(docs + "/" + name, false)) << name;
            EXPECT_FALSE(dc.thumbnailCache().objectForKey(docs + "/" + name)) << name;
        }
        // Placeholders are the edge in points, not multiplied by the scale.
        const double a = LVDataCenter::thumbnailEdge();
        for (const char* key : {"cell.photo", "cell.video", "cell.music", "cell.folder", "cell.folder.locked"}) {
            UIImage image = dc.thumbnailForCellOfType(std::string(key));
            ASSERT_TRUE(image) << key;
            EXPECT_EQ(image.size(), (CGSize{a, a})) << key;
            EXPECT_TRUE(dc.thumbnailCache().objectForKey(key)) << key;
        }
        EXPECT_FALSE(dc.thumbnailForCellOfType(std::string("cell.other")));
        EXPECT_FALSE(dc.thumbnailForCellOfType(std::nullopt));
    }
}

TEST_F(LocalFiles, ServerPathsGoToTheirSourceByTopFolder) {
    LVDataCenter dc;
    dc.setSharingMediaType(0);  // serving thumbnails is not gated by what the tree publishes
    // Files: made from the documents file and cached under the file's own path.
    UIImage photo = dc.getThumbnailByPath("$/Files/photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_TRUE(dc.thumbnailCache().objectForKey(docs + "/photo.jpg"));
    EXPECT_FALSE(dc.thumbnailCache().objectForKey("$/Files/photo.jpg"));
    EXPECT_TRUE(dc.getThumbnailByPath("$/Files/./plain/../clip.mp4"));

    // Music: the music helper's artwork, cached under the server path.
    auto songs = LVMusicHelper::sharedInstance().getMusicFolderContent({"$", "Music", "All Music"}, 0, 0);
    ASSERT_TRUE(songs && !songs->empty());
    const std::string songPath = "$/Music/All Music/" + LVMusicHelper::serverIDForMusic(songs->front().media);
    UIImage art = dc.getThumbnailByPath(songPath);
    ASSERT_TRUE(art);
    EXPECT_EQ(art.size(), LVMusicHelper::sharedInstance().getThumbnailByPath(songPath).size());
    EXPECT_TRUE(dc.thumbnailCache().objectForKey(songPath));

    // Photo-library items: the photo helper's thumbnail, cached under the server path.
    auto assets = LVAssetHelper::sharedInstance().getMediaContentForAssetDir("$/Photos/2/0", 0, 0);
    ASSERT_FALSE(assets.empty());
    ASSERT_EQ(assets.front().type, 7);
    const std::string assetPath = "$/Photos/2/0/" + LVAssetHelper::serverIDForAsset(assets.front().asset);
    EXPECT_TRUE(dc.getThumbnailByPath(assetPath));
    EXPECT_TRUE(dc.thumbnailCache().objectForKey(assetPath));
    EXPECT_TRUE(dc.getThumbnailByPath("$/Videos/" + LVAssetHelper::serverIDForAsset(assets.front().asset)));

    // Nothing for the cache folder, other folders, paths out of the documents
    // folder, or a marker that is not the top folder.
    writeFile(LVDataCenter::ourCachePath() + "/photo.jpg", readFile(docs + "/photo.jpg"));
    writeFile(root + "/outside.jpg", readFile(docs + "/photo.jpg"));
    folder("$/Music");
    writeFile(docs + "/$/Music/photo.jpg", readFile(docs + "/photo.jpg"));
    std::filesystem::create_directories(docs + "/album.jpg");  // a folder named like a photo
    for (const char* path : {"$/Cached/photo.jpg", "$/Online/photo.jpg", "$/Files/../outside.jpg",
                             "$/FILES/photo.jpg", "$/Files/nothing.jpg", "$/x/$/Files/photo.jpg", "photo.jpg",
                             "$/Files/album.jpg"}) {
        EXPECT_FALSE(dc.getThumbnailByPath(path)) << path;
    }
    EXPECT_TRUE(dc.getThumbnailByPath("$/Files/$/Music/photo.jpg"));  // a documents folder named like a marker
}

TEST_F(LocalFiles, ConcurrentRequestsShareOneCache) {
    LVDataCenter dc;
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (dc.getThumbnailByPath("$/Files/photo.jpg") && dc.thumbnailForLocalFile(docs + "/clip.mp4", i % 2))
                    ++made;
                auto list = dc.getFolderContent("$/Files", 0, 0);
                if (!list || list->empty()) made = -1000;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 20);
    EXPECT_EQ(dc.thumbnailCache().count(), 3u);  // photo, clip, clip_aspect
}

} // namespace
} // namespace lv::test

namespace lv::test {
namespace {

TEST_F(Thumbnails, LargePhotosDecodedSmallGiveTheFullDecodesThumbnail) {
    // 4000 x 3000: red left of x=1000, a gradient beyond; one copy tagged
    // "rotate 90 clockwise", so its red band ends up on top.
    std::filesystem::create_directories(docs);
    runCommand("/usr/bin/python3 -c \"from PIL import Image\n"
               "im = Image.linear_gradient('L').resize((4000, 3000)).convert('RGB')\n"
               "im.paste((255, 0, 0), (0, 0, 1000, 3000))\n"
               "im.save('" + docs + "/large.jpg', quality=90)\n"
               "exif = Image.Exif()\n"
               "exif[0x0112] = 6\n"
               "im.save('" + docs + "/right.jpg', quality=90, exif=exif.tobytes())\n\" 2>&1");
    ScreenModel::apply(DeviceProfile::phone());
    const int pixels = 50 * 3 * 3;
    LVDataCenter dc;
    for (const char* name : {"large.jpg", "right.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = docs + "/" + name;
        UIImage full = UIImage::imageWithContentsOfFile(path);
        ASSERT_TRUE(full);
        for (bool keepAspect : {false, true}) {
            SCOPED_TRACE(keepAspect);
            UIImage thumb = dc.thumbnailForLocalFile(path, keepAspect);
            const double edge = LVDataCenter::thumbnailEdge() * 3;
            UIImage before = keepAspect ? ImageEffects::thumbnailImageKeepAspect(full, edge)
                                        : ImageEffects::thumbnailImage(full, long(edge));
            ASSERT_TRUE(thumb && before);
            ASSERT_EQ(thumb.pixelWidth(), before.pixelWidth());
            ASSERT_EQ(thumb.pixelHeight(), before.pixelHeight());
            EXPECT_EQ(thumb.pixelWidth(), keepAspect && std::string(name) == "right.jpg" ? pixels * 3 / 4 : pixels);
            EXPECT_EQ(thumb.imageOrientation(), before.imageOrientation());
            auto a = thumb.uprightBitmap(), b = before.uprightBitmap();
            ASSERT_TRUE(a && b);
            EXPECT_LT(meanDifference(*a, *b), 3.0);
            if (std::string(name) == "right.jpg") {
                RGBA top = a->pixel(a->width() / 2, 2), bottom = a->pixel(a->width() / 2, a->height() - 3);
                EXPECT_TRUE(top.r > 200 && top.g < 60) << int(top.r) << "," << int(top.g);
                EXPECT_LT(std::abs(bottom.r - bottom.g), 20);
            }
        }
    }
}

} // namespace
} // namespace lv::test
