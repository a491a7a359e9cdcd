/*
 * Checks how LVAssetHelper names photo library assets, draws text on pictures, and answers
 * requests written as paths such as "$/Photos/0/1". The first tests use assets made in memory; the
 * later ones run on a fixture folder that the suite setup builds and loads into the shared library
 * and helper. There a path goes in, entries come out, and names made from those entries must lead
 * back to the same assets. Order matters: the environment is set before the shared objects are
 * used, the library scans before the helper loads, and stored settings are removed again because
 * other tests read them.
 */
#include "library/LVAssetHelper.h"

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

// An asset made by hand, for the naming rules the fixture files cannot all show.
PHAsset makeAsset(const std::string& id, PHAssetMediaType type, std::vector<std::string> files, int w = 1920,
                  int h = 1080, unsigned subtypes = 0, std::optional<PHDate> created = std::nullopt) {
    // The record is filled before PHAsset wraps it, and no library knows it, so such an asset has
    // a name and a size in pixels but no file behind it.
    auto r = std::make_shared<PHAssetRecord>();
    r->localIdentifier = id;
    r->mediaType = type;
    r->mediaSubtypes = subtypes;
    r->pixelWidth = w;
    r->pixelHeight = h;
    r->creationDate = created;
    for (const auto& f : files) {
        PHAssetResource res;
        res.originalFilename = f;
        // The ".AAE" test comes first and is case-sensitive, so adjustment data keeps its own type
        // whatever the asset is; other files take the type of the asset, even the movie half of a
        // Live Photo.
        res.type = f.ends_with(".AAE") ? PHAssetResourceType::AdjustmentData
                   : type == PHAssetMediaType::Video ? PHAssetResourceType::Video
                                                     : PHAssetResourceType::Photo;
        r->resources.push_back(res);
    }
    return PHAsset(r);
}

// The fixture's dates and the titles expected of them are written for US
// English in UTC: pinned before anything reads the locale or the time zone
// (ICU takes both from the environment on first use), whatever the machine's.
[[maybe_unused]] const bool kLocaleAndZonePinned = [] {
    // This runs as a static initializer, before main starts the tests. The third argument 1
    // replaces values already set in the environment.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ, so that mktime in localTime counts in UTC.
    tzset();
    return true;
}();

PHDate localTime(int y, int mo, int d, int h, int mi, int s) {
    // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4. The -1
    // lets mktime decide about daylight saving time itself.
    std::tm t{};
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    t.tm_isdst = -1;
    return PHDate(double(std::mktime(&t)));
}

// An identifier is the asset's id with "/" turned into ".", then "/", then a file name built from
// the first usable resource and the size settings. The dots keep the id to a single path part,
// which the lookup by path depends on.
TEST(AssetServerID, FollowsTheSizeSettings) {
    using T = PHAssetMediaType;
    const std::string id = "1A2B/L0/001";
    // Each row gives the photo size, the video size, the rotation switch, the asset and the name
    // expected. Photo size 4 acts as 0, since 4 & 3 is 0, and video size 7 acts as 2, since 7 mod
    // 5 is 2. Video size 1 adds "_1080" to a 1280x720 video but nothing to one of 1920x1080, whose
    // extension still becomes "mp4". The "_V" mark needs the switch, a portrait video and a size
    // suffix together.
    struct Case {
        std::int64_t photo, video;
        bool rotate;
        PHAsset asset;
        const char* want;
    } cases[] = {
        // stills: PhotoSizeType & 3 gives the suffix; HEIC, Live Photos and any resizing give "jpg"
        {2, 0, false, makeAsset(id, T::Image, {"IMG_0042.HEIC"}), "1A2B.L0.001/IMG_0042_1080.jpg"},
        {0, 0, false, makeAsset(id, T::Image, {"IMG_0042.HEIC"}), "1A2B.L0.001/IMG_0042.jpg"},
        {0, 0, false, makeAsset(id, T::Image, {"IMG_0042.PNG"}), "1A2B.L0.001/IMG_0042.png"},
        {4, 0, false, makeAsset(id, T::Image, {"IMG_0042.PNG"}), "1A2B.L0.001/IMG_0042.png"},
        {1, 0, false, makeAsset(id, T::Image, {"IMG_0042.PNG"}), "1A2B.L0.001/IMG_0042_4K.jpg"},
        {3, 0, false, makeAsset(id, T::Image, {"IMG_0042.PNG"}), "1A2B.L0.001/IMG_0042_720.jpg"},
        {0, 0, false, makeAsset(id, T::Image, {"IMG_0050.GIF", "IMG_0050.MOV"}, 10, 10, PHAssetMediaSubtypePhotoLive),
         "1A2B.L0.001/IMG_0050.jpg"},
        // an edit's adjustment data is skipped; alone it names the asset
        {0, 0, false, makeAsset(id, T::Image, {"IMG_0042.AAE", "IMG_0042.PNG"}), "1A2B.L0.001/IMG_0042.png"},
        {0, 0, false, makeAsset(id, T::Image, {"IMG_0042.AAE"}), "1A2B.L0.001/IMG_0042.aae"},
        // no resources: the id is the stem
        {2, 0, false, makeAsset(id, T::Image, {}), "1A2B.L0.001/1A2B.L0.001_1080.jpg"},
        {0, 0, false, makeAsset(id, T::Video, {}), "1A2B.L0.001/1A2B.L0.001.mp4"},
        // videos: "IMG_" becomes "VID_"; VideoSizeType modulo 5 gives the suffix
        {0, 2, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}), "1A2B.L0.001/VID_0043_720.mp4"},
        {0, 0, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}), "1A2B.L0.001/VID_0043.mov"},
        {0, 0, false, makeAsset(id, T::Video, {"IMG_IMG_1.MOV"}), "1A2B.L0.001/VID_VID_1.mov"},
        {0, 1, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1920, 1080), "1A2B.L0.001/VID_0043.mp4"},
        {0, 1, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1280, 720), "1A2B.L0.001/VID_0043_1080.mp4"},
        {0, 7, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}), "1A2B.L0.001/VID_0043_720.mp4"},
        {0, -1, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}), "1A2B.L0.001/VID_0043.mov"},  // 2^64-1 mod 5 = 0
        {0, 4, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}), "1A2B.L0.001/VID_0043_360.mp4"},
        // portrait videos with the rotation setting
        {0, 2, true, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1080, 1920), "1A2B.L0.001/VID_0043_720_V.mp4"},
        {0, 2, false, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1080, 1920), "1A2B.L0.001/VID_0043_720.mp4"},
        {0, 2, true, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1920, 1080), "1A2B.L0.001/VID_0043_720.mp4"},
        {0, 1, true, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 1080, 1920), "1A2B.L0.001/VID_0043.mp4"},
        {0, 3, true, makeAsset(id, T::Video, {"IMG_0043.MOV"}, 480, 640), "1A2B.L0.001/VID_0043_480_V.mp4"},
    };
    for (const auto& c : cases) {
        // The settings are passed in here, so these rows do not depend on what UserDefaults holds.
        AssetSizeSettings s{c.photo, c.video, c.rotate};
        EXPECT_EQ(LVAssetHelper::serverIDForAsset(c.asset, s), c.want)
            << "photo " << c.photo << " video " << c.video << " rotate " << c.rotate;
    }
    // A null asset gives an empty identifier, not a lone "/" or a suffix.
    EXPECT_EQ(LVAssetHelper::serverIDForAsset(PHAsset(), AssetSizeSettings{}), "");
}

// Titles are the file name's stem plus the creation date in brackets. Without a date the brackets
// go too, and without resources the id stands in, so "X/1" becomes "X.1".
TEST(AssetServerID, TitlesAndConvertedNames) {
    using T = PHAssetMediaType;
    PHAsset photo = makeAsset("1A2B/L0/001", T::Image, {"IMG_0042.HEIC"}, 10, 10, 0, localTime(2024, 5, 1, 14, 3, 59));
    PHAsset video = makeAsset("1A2B/L0/001", T::Video, {"IMG_0043.MOV"}, 10, 10, 0, localTime(2024, 5, 2, 1, 0, 0));
    EXPECT_EQ(LVAssetHelper::serverTitleForAsset(photo), "IMG_0042 (2024-05-01 14:03:59)");
    // rfind with position 0 looks at the start of the string only, which makes this a prefix test
    // for the "IMG_" to "VID_" change.
    EXPECT_EQ(LVAssetHelper::serverTitleForAsset(video).rfind("VID_0043 (", 0), 0u);
    EXPECT_EQ(LVAssetHelper::serverTitleForAsset(makeAsset("X/1", T::Image, {"IMG_1.JPG"})), "IMG_1");
    EXPECT_EQ(LVAssetHelper::serverTitleForAsset(makeAsset("X/1", T::Image, {})), "X.1");

    // Two different videos of the same file name get different conversions;
    // each size setting of one video gets its own file.
    PHAsset other = makeAsset("9Z9Z/L0/001", T::Video, {"IMG_0043.MOV"});
    // Video sizes 2 and 3 stand for the "_720" and "_480" suffixes; the photo size 1 plays no part
    // in a video's name.
    AssetSizeSettings s720{1, 2, false}, s480{1, 3, false};
    std::string a = LVAssetHelper::convertedVideoFileName(video, s720);
    EXPECT_EQ(a, "1A2B.L0.001_VID_0043_720.mp4");
    // Both videos are called IMG_0043.MOV, so the id in front is what keeps one conversion from
    // taking the other's file name.
    EXPECT_NE(a, LVAssetHelper::convertedVideoFileName(other, s720));
    EXPECT_NE(a, LVAssetHelper::convertedVideoFileName(video, s480));
    // The name must hold no slash, because it is a single file name while the identifier it comes
    // from has two parts.
    EXPECT_EQ(a.find('/'), std::string::npos);
    std::string id = LVAssetHelper::serverIDForAsset(video, s720);
    EXPECT_TRUE(a.ends_with(id.substr(id.rfind('/') + 1)));
}

// When both sides are below 720 the picture is enlarged until its longer side is 720, keeping its
// shape: 400x300 times 1.8 gives 720x540, and 100x50 times 7.2 gives 720x360. One side of 720 or
// more is enough to keep the size, as with 720x100.
TEST(AssetCard, DrawsTextOnAnImageEnlargedToAtLeast720) {
    struct Case { CGSize image; CGSize canvas; } cases[] = {
        {{400, 300}, {720, 540}},
        {{300, 400}, {540, 720}},
        {{800, 600}, {800, 600}},    // one side not below 720: kept
        {{720, 100}, {720, 100}},
        {{100, 50}, {720, 360}},
    };
    for (const auto& c : cases) {
        auto bitmap = Bitmap::create(int(c.image.width), int(c.image.height));
        ASSERT_TRUE(bitmap);
        bitmap->fill({40, 40, 40, 255});
        UIImage card = LVAssetHelper::drawText("Converting\nPlease wait...", UIImage::imageWithBitmap(std::move(*bitmap)));
        ASSERT_TRUE(card);
        EXPECT_EQ(card.size(), c.canvas) << c.image.width << "x" << c.image.height;
    }
    // The text is yellow over a black shadow, on the image's middle band.
    auto bitmap = Bitmap::create(400, 300);
    // The grey of 40 falls in neither colour count below: it is too dark for yellow and too light
    // for black, so the pixels counted come from the drawn text.
    bitmap->fill({40, 40, 40, 255});
    UIImage card = LVAssetHelper::drawText("Converting\nPlease wait...", UIImage::imageWithBitmap(std::move(*bitmap)));
    int yellow = 0, black = 0;
    for (int y = 0; y < card.pixelHeight(); ++y) {
        for (int x = 0; x < card.pixelWidth(); ++x) {
            RGBA p = card.CGImage()->pixel(x, y);
            if (p.r > 200 && p.g > 200 && p.b < 80) ++yellow;
            if (p.r < 10 && p.g < 10 && p.b < 10) ++black;
        }
    }
    // Lower bounds rather than exact counts, since the number of covered pixels depends on the
    // font and on how its edges are smoothed.
    EXPECT_GT(yellow, 1000);
    EXPECT_GT(black, 100);
    // Without a picture to draw on, the result is an empty image.
    EXPECT_FALSE(LVAssetHelper::drawText("x", UIImage()));
}

// ---- on the fixture library ----

class AssetHelperTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and AssetHelperLibraryTest inherits it, so it runs
    // again for that suite and dir_ and root_ then point to a new fixture.
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("asset-helper");
        root_ = test::makePhotoFixture(dir_);
        ASSERT_FALSE(root_.empty());
        // The shared library and its index: made on first use from these.
        setenv("LUMIVO_PHOTOS_DIR", root_.c_str(), 1);
        // Both variables must be set before the first call of sharedPhotoLibrary() below, which
        // reads its folders from them.
        setenv("LUMIVO_HOME", (dir_ + "/home").c_str(), 1);
        PHPhotoLibrary::sharedPhotoLibrary().reload();  // waits for the first scan
        // Comes after the reload because the helper's lists are built from what the library has
        // scanned at the time of the load.
        LVAssetHelper::sharedInstance().loadAllAssets();
    }
    static LVAssetHelper& helper() { return LVAssetHelper::sharedInstance(); }
    // Finds an asset by its path below the fixture root. A miss is recorded as a failure but does
    // not stop the test, which goes on with an empty asset.
    static PHAsset byFile(const std::string& relativePath) {
        for (const auto& [id, a] : PHPhotoLibrary::sharedPhotoLibrary().snapshot()->byId)
            if (a.record().relativePath == relativePath) return a;
        ADD_FAILURE() << "no asset " << relativePath;
        return {};
    }
    // Turns entries into relative paths so that content and order are compared at once. Asset
    // entries must have type 7, while the folders in the tests below have type 0; an entry without
    // an asset shows up as "?" in the failure text.
    static std::vector<std::string> files(const std::vector<AssetFolderEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) {
            EXPECT_EQ(e.type, 7);
            out.push_back(e.asset ? e.asset.record().relativePath : "?");
        }
        return out;
    }
    static inline std::string dir_, root_;
};

// The root ignores paging: a start of 5 or -1, which would cut or empty a list of assets, still
// gives the four kinds. Their names are the indexes used as the next part of the path.
TEST_F(AssetHelperTest, PhotosRootAlwaysListsFourKinds) {
    for (auto [start, count] : {std::pair{0L, 0L}, {5L, 1L}, {-1L, 2L}, {2L, 30L}}) {
        auto kinds = helper().getMediaContentForAssetDir("$/Photos", start, count);
        ASSERT_EQ(kinds.size(), 4u) << start << " " << count;
        std::vector<std::string> names;
        std::vector<std::size_t> counts;
        for (const auto& k : kinds) {
            names.push_back(k.name);
            // 99 stands for a missing count, which then fails the comparison below instead of
            // passing for a real number.
            counts.push_back(k.childCount.value_or(99));
            EXPECT_EQ(k.type, 0);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3"}));
        // smart albums without the trash, Holiday and Family (not the empty album), four months, Family
        EXPECT_EQ(counts, (std::vector<std::size_t>{4, 2, 4, 1}));
    }
    EXPECT_EQ(helper().getMediaCountForAssetDir("$/Photos"), 4u);
}

// The position in this list is the last number of "$/Photos/0/N", so the order is part of what a
// path means. The fixed places of the first two albums come before any other order.
TEST_F(AssetHelperTest, SmartAlbumsPutAllPhotosFirstAndVideosSecond) {
    auto smart = helper().smartAlbumPhotos();
    ASSERT_TRUE(smart);
    std::vector<long> subtypes;
    // -1 marks an album without a subtype and matches none of the expected values.
    for (const auto& r : *smart) subtypes.push_back(r.subType.value_or(-1));
    EXPECT_EQ(subtypes, (std::vector<long>{209, 202, 203, 205}));
    EXPECT_TRUE((*smart)[1].smartAlbumVideos);
    EXPECT_FALSE((*smart)[0].smartAlbumVideos);
    // Nine assets, without the hidden and the shared photo; the round trip of paths below counts
    // eleven with those two.
    EXPECT_EQ((*smart)[0].assetCount, 9u);
    EXPECT_TRUE((*smart)[0].keyAsset);

    // Kind 0 is the smart albums and index 1 the videos, so both movies are listed, the one in the
    // Holiday folder included.
    EXPECT_EQ(files(helper().getMediaContentForAssetDir("$/Photos/0/1", 0, 0)),
              (std::vector<std::string>{"Holiday/IMG_0043.MOV", "IMG_0043.MOV"}));
    // Paging: a count below 1 means all from the start; a negative start gives nothing.
    EXPECT_EQ(files(helper().getMediaContentForAssetDir("$/Photos/0/0", 7, 0)),
              (std::vector<std::string>{"IMG_0050.JPG", "IMG_0043.MOV"}));
    // Start 1 with count 2 gives the entries at indexes 1 and 2, so the start counts from 0.
    EXPECT_EQ(files(helper().getMediaContentForAssetDir("$/Photos/0/0", 1, 2)),
              (std::vector<std::string>{"Holiday/IMG_0101.JPG", "Holiday/IMG_0043.MOV"}));
    EXPECT_TRUE(helper().getMediaContentForAssetDir("$/Photos/0/0", -1, 2).empty());
    // With nine entries the last index is 8, so a start of 9 is past the end and gives an empty
    // list, not an error.
    EXPECT_TRUE(helper().getMediaContentForAssetDir("$/Photos/0/0", 9, 0).empty());
    // The hidden album lists the hidden photo.
    EXPECT_EQ(files(helper().getMediaContentForAssetDir("$/Photos/0/3", 0, 0)), std::vector<std::string>{"Secret.JPG"});
}

// "$/Photos/K" names a kind and "$/Photos/K/N" a collection in it. Count and title are asked for
// the same path, and a path that leads nowhere gives 0 and no title rather than a failure.
TEST_F(AssetHelperTest, KindsCollectionsCountsAndTitles) {
    struct Case { const char* path; std::size_t count; std::optional<std::string> title; } cases[] = {
        {"$/Photos/0", 4, "Albums"},
        {"$/Photos/1", 2, "My Albums"},
        {"$/Photos/2", 4, "Moments"},
        {"$/Photos/3", 1, "Shared"},
        {"$/Photos/7", 1, "Shared"},          // any other kind is the shared albums
        {"$/Photos/1/0", 3, "Holiday"},
        {"$/Photos/1/1", 1, "Family"},
        {"$/Photos/7/0", 1, "Family"},
        {"$/Photos/2/0", 3, "Monday, August 15, 2022"},  // no title: the start date
        {"$/Photos/2/3", 2, "Monday, June 10, 2024"},    // the hidden photo of June 12 is not counted
        {"$/Photos/1/2", 0, std::nullopt},             // past the end
        {"$/Photos/1/-1", 0, std::nullopt},
        {"$/Photos/0/0/x", 0, std::nullopt},           // a path of another depth
        {"$", 0, std::nullopt},
    };
    // The path is added to each message because the rows share these two lines.
    for (const auto& c : cases) {
        EXPECT_EQ(helper().getMediaCountForAssetDir(c.path), c.count) << c.path;
        EXPECT_EQ(helper().getTitleForAssetDir(c.path), c.title) << c.path;
    }
    auto moments = helper().getMediaContentForAssetDir("$/Photos/2", 0, 0);
    ASSERT_EQ(moments.size(), 4u);
    // An entry's name is its index, so appending "0" to "$/Photos/2" gives the path of this
    // collection, whose count in the table above is also 3.
    EXPECT_EQ(moments[0].name, "0");
    EXPECT_EQ(moments[0].childCount, 3u);
    // A cluster lists the assets of its moments, in moment order.
    EXPECT_EQ(files(helper().getMediaContentForAssetDir("$/Photos/2/3", 0, 0)),
              (std::vector<std::string>{"IMG_0050.JPG", "IMG_0043.MOV"}));
    EXPECT_TRUE(helper().getMediaContentForAssetDir("$/Photos/0/0/x", 0, 0).empty());
    // A path that is too short or too deep gives an empty list, matching the count of 0 above.
    EXPECT_TRUE(helper().getMediaContentForAssetDir("$", 0, 0).empty());

    ASSERT_TRUE(helper().clusterPhotos());
    EXPECT_EQ((*helper().clusterPhotos())[0].collectionCount, 3u);
    ASSERT_TRUE(helper().yearPhotos());
    EXPECT_EQ(helper().yearPhotos()->size(), 3u);
    EXPECT_FALSE(helper().isLoading());
}

// Joins folder and identifier as a client would and looks the result up again. The id part alone
// finds the asset, so the lookup works for hidden and shared photos as well.
TEST_F(AssetHelperTest, ServerPathsLeadBackToTheirAssets) {
    // A set, because folders overlap: the two assets of "$/Photos/2/3" are in "$/Photos/0/0" too.
    // That leaves 9 + 1 hidden + 1 shared = 11.
    std::set<std::string> seen;
    for (const char* dir : {"$/Photos/0/0", "$/Photos/0/3", "$/Photos/3/0", "$/Photos/2/3"}) {
        for (const auto& e : helper().getMediaContentForAssetDir(dir, 0, 0)) {
            std::string path = std::string(dir) + "/" + LVAssetHelper::serverIDForAsset(e.asset);
            PHAsset back = LVAssetHelper::getAssetForSeverPath(path);
            ASSERT_TRUE(back) << path;
            EXPECT_EQ(back.localIdentifier(), e.asset.localIdentifier());
            seen.insert(e.asset.record().relativePath);
        }
    }
    EXPECT_EQ(seen.size(), 11u);  // the hidden and the shared photo included
    std::string id = LVAssetHelper::serverIDForAsset(byFile("IMG_0042.JPG"));
    // Keeps the part before the slash, the id with its dots, and drops the file name.
    id = id.substr(0, id.find('/'));
    // Another folder and a made-up file name still lead to the asset, so names remain valid when
    // the size settings change their suffix. The bare id on the next line is not a path and finds
    // nothing.
    EXPECT_TRUE(LVAssetHelper::getAssetForSeverPath("$/Videos/" + id + "/anything.txt"));
    EXPECT_FALSE(LVAssetHelper::getAssetForSeverPath(id));
    EXPECT_FALSE(LVAssetHelper::getAssetForSeverPath("$/Photos/0/0/NOPE.L0.001/IMG_1.jpg"));
    EXPECT_FALSE(LVAssetHelper::getAssetForSeverPath(""));
}

// The program may exit while a server thread is in the middle of a photo
// request: the shared helper and library outlive it, so the exit is clean.
TEST_F(AssetHelperTest, ExitingWhileAServerThreadServesPhotosIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, set up as above
    // The block runs in a child process and the parent checks its exit code. A crash during the
    // exit would end the child with a signal instead of code 0; the empty pattern accepts any
    // output.
    EXPECT_EXIT(
        {
            const std::string thumb = "$/Photos/0/0/" + LVAssetHelper::serverIDForAsset(byFile("IMG_0042.JPG"));
            std::atomic<int> served{0};
            std::thread server([&] {
                // The loop has no end of its own, so the thread is still at work when std::exit
                // runs. std::exit does not unwind the stack, so thumb and served, which the thread
                // holds by reference, are not destroyed by it.
                for (;;) {
                    helper().getMediaContentForAssetDir("$/Photos/2", 0, 0);
                    LVAssetHelper::getThumbnailForSeverPath(thumb);
                    ++served;
                }
            });
            server.detach();
            while (served.load() < 2) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Covers the pictures sent for a path and the sizes reported for files. Thumbnails keep the shape
// of the source, and a small source stays small, as the 32x20 screenshot shows.
TEST_F(AssetHelperTest, ThumbnailsAndSizes) {
    auto pathOf = [](const std::string& file) {
        return "$/Photos/0/0/" + LVAssetHelper::serverIDForAsset(byFile(file));
    };
    struct Case { const char* file; CGSize thumb; } cases[] = {
        {"IMG_0042.JPG", {213, 160}},
        {"IMG_0044.JPG", {160, 240}},   // turned by its EXIF orientation
        {"IMG_0043.MOV", {36, 64}},     // a frame of the portrait video, never enlarged
        {"Screenshot.png", {32, 20}},
        {"IMG_0060.HEIC", {160, 160}},  // not decodable here: the bundle's placeholder
    };
    for (const auto& c : cases) {
        UIImage thumb = LVAssetHelper::getThumbnailForSeverPath(pathOf(c.file));
        ASSERT_TRUE(thumb) << c.file;
        EXPECT_EQ(thumb.size(), c.thumb) << c.file;
    }
    // "_cvt" asks for the converting card over the picture.
    std::string cvt = pathOf("IMG_0042.JPG");
    // The mark goes before the last dot, between the name and its extension, where the size
    // suffixes also end.
    cvt.insert(cvt.rfind('.'), "_cvt");
    UIImage card = LVAssetHelper::getThumbnailForSeverPath(cvt);
    ASSERT_TRUE(card);
    EXPECT_EQ(card.size(), (CGSize{720, 540}));  // "PhotoSizeType" 0: as drawn
    // The setting is read on each request, so the same path gives another size at once: 720x540
    // without it, 1280x720 with 3.
    UserDefaults::standard().setInteger(3, "PhotoSizeType");
    EXPECT_EQ(LVAssetHelper::getThumbnailForSeverPath(cvt).size(), (CGSize{1280, 720}));  // sized for the TV
    // The standard defaults are shared by all tests of the process; a value left here would change
    // the names the other tests expect.
    UserDefaults::standard().removeObjectForKey("PhotoSizeType");
    EXPECT_FALSE(LVAssetHelper::getThumbnailForSeverPath("$/Photos/0/0/NOPE.L0.001/x.jpg"));

    // Takes the expected size from the file system, so the numbers follow the fixture files and
    // need no constants.
    auto fileSize = [&](const std::string& rel) {
        struct stat st {};
        EXPECT_EQ(::stat((root_ + "/" + rel).c_str(), &st), 0);
        return std::int64_t(st.st_size);
    };
    EXPECT_EQ(LVAssetHelper::getAssetFileSize(byFile("IMG_0042.JPG")), fileSize("IMG_0042.JPG"));
    EXPECT_EQ(LVAssetHelper::getAssetFileSize(byFile("IMG_0043.MOV")), fileSize("IMG_0043.MOV"));
    EXPECT_EQ(LVAssetHelper::getAssetFileSize(byFile("IMG_0050.JPG")), fileSize("IMG_0050.JPG"));  // the still
    EXPECT_EQ(LVAssetHelper::getAssetFileSize(PHAsset()), 0);
    PHAsset gone = makeAsset("GONE/L0/001", PHAssetMediaType::Video, {"IMG_9.MOV"});
    // This asset exists in memory only, so there is no file to measure and the size is 0, as for a
    // null asset.
    EXPECT_EQ(LVAssetHelper::getAssetFileSize(gone), 0);
}

// Uses the calls without a settings argument, which read the three stored keys, and so ties the
// stored values to the names tested above with explicit ones.
TEST_F(AssetHelperTest, IdentifiersFollowTheStoredSettings) {
    PHAsset photo = byFile("IMG_0060.HEIC");
    PHAsset video = byFile("IMG_0043.MOV");  // 36 x 64 on screen
    UserDefaults& d = UserDefaults::standard();
    struct Case { std::int64_t photo, video; bool rotate; const char* photoFile; const char* videoFile; } cases[] = {
        {0, 0, false, "IMG_0060.jpg", "VID_0043.mov"},
        {3, 2, false, "IMG_0060_720.jpg", "VID_0043_720.mp4"},
        {2, 2, true, "IMG_0060_1080.jpg", "VID_0043_720_V.mp4"},
    };
    for (const auto& c : cases) {
        d.setInteger(c.photo, "PhotoSizeType");
        d.setInteger(c.video, "VideoSizeType");
        d.setBool(c.rotate, "RotatePortraitVideo");
        std::string p = LVAssetHelper::serverIDForAsset(photo), v = LVAssetHelper::serverIDForAsset(video);
        // Only the part after the id is compared, since the ids come from the fixture and are not
        // fixed here.
        EXPECT_EQ(p.substr(p.find('/') + 1), c.photoFile);
        EXPECT_EQ(v.substr(v.find('/') + 1), c.videoFile);
        EXPECT_TRUE(LVAssetHelper::convertedVideoFileName(video).ends_with(c.videoFile));
    }
    // Reached even when a row fails, because the EXPECT macros do not leave the function.
    d.removeObjectForKey("PhotoSizeType");
    d.removeObjectForKey("VideoSizeType");
    d.removeObjectForKey("RotatePortraitVideo");
}

// The count is checked right after the two loads without any waiting, so the observers must have
// run before loadAllAssets returns.
TEST_F(AssetHelperTest, EveryCompletedLoadIsAnnounced) {
    int posted = 0;
    int token = 0;
    auto t = NotificationCenter::defaultCenter().addObserver(&token, "AssetLoaded", [&](const Notification& n) {
        EXPECT_TRUE(n.object.isNull());
        // The helper must drop its loading state before it posts, or an observer that asks during
        // the call would still be told to wait.
        EXPECT_FALSE(helper().isLoading());
        ++posted;
    });
    helper().loadAllAssets();
    helper().loadAllAssets();
    EXPECT_EQ(posted, 2);
    // The observer captures local variables by reference, so it has to be removed before they go
    // out of scope.
    NotificationCenter::defaultCenter().removeObserverToken(t);
}

// ---- private libraries, for states the shared fixture does not have ----

class AssetHelperLibraryTest : public AssetHelperTest {
protected:
    // With watching off, a private library changes only when a test calls reload, which keeps the
    // counts predictable.
    static PhotoLibraryConfig config(const std::string& root) {
        PhotoLibraryConfig c;
        c.root = root;
        c.watch = false;
        return c;
    }
    // The old copy is removed first, because cp -a into an existing folder would put the copy
    // inside it instead of replacing it.
    static std::string copy(const std::string& name) {
        std::string to = dir_ + "/" + name;
        EXPECT_EQ(test::run("rm -rf '" + to + "' && cp -a '" + root_ + "' '" + to + "'"), 0);
        return to;
    }
};

// Indexes are positions, not fixed album numbers. With both movies gone the album 202 disappears,
// 203 moves from index 2 to 1, and the path that used to list videos now means "Favorites".
TEST_F(AssetHelperLibraryTest, WithoutVideosTheNextSmartAlbumMovesUp) {
    std::string root = copy("no-videos");
    ASSERT_EQ(test::run("cd '" + root + "' && rm -f IMG_0043.MOV Holiday/IMG_0043.MOV"), 0);
    PHPhotoLibrary library(config(root));
    LVAssetHelper h(library);
    h.loadAllAssets();
    std::vector<long> subtypes;
    for (const auto& r : *h.smartAlbumPhotos()) subtypes.push_back(r.subType.value_or(-1));
    EXPECT_EQ(subtypes, (std::vector<long>{209, 203, 205}));
    EXPECT_EQ(h.getTitleForAssetDir("$/Photos/0/1"), "Favorites");

    // Only the library's own album: "$/Photos/0/1" is empty.
    std::string bare = dir_ + "/bare";
    ASSERT_EQ(test::run("rm -rf '" + bare + "' && mkdir -p '" + bare + "' && cp '" + root_ + "/IMG_0042.JPG' '" + bare + "'"),
              0);
    PHPhotoLibrary bareLibrary(config(bare));
    LVAssetHelper b(bareLibrary);
    b.loadAllAssets();
    EXPECT_EQ(b.getMediaCountForAssetDir("$/Photos/0"), 1u);
    // Index 1 is past the end of a list of one, so it gives nothing rather than falling back to
    // another album.
    EXPECT_TRUE(b.getMediaContentForAssetDir("$/Photos/0/1", 0, 0).empty());
    EXPECT_EQ(b.getMediaContentForAssetDir("$/Photos/0/0", 0, 0).size(), 1u);
}

// The root folder does not exist, so the load ends without lists and without a notification. The
// lists stay unset, which differs from loaded but empty.
TEST_F(AssetHelperLibraryTest, WithoutAccessNothingLoads) {
    PHPhotoLibrary library(config(dir_ + "/missing"));
    LVAssetHelper h(library);
    int posted = 0, token = 0;
    auto t = NotificationCenter::defaultCenter().addObserver(&token, "AssetLoaded", [&](const Notification&) { ++posted; });
    h.loadAllAssets();
    NotificationCenter::defaultCenter().removeObserverToken(t);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(h.clusterPhotos());
    EXPECT_FALSE(h.smartAlbumPhotos());
    EXPECT_FALSE(h.isLoading());
    auto kinds = h.getMediaContentForAssetDir("$/Photos", 0, 0);
    ASSERT_EQ(kinds.size(), 4u);
    // The four kinds are listed even without data, each with a count of 0 rather than a missing
    // one.
    for (const auto& k : kinds) EXPECT_EQ(k.childCount, 0u);
    EXPECT_TRUE(h.getMediaContentForAssetDir("$/Photos/0", 0, 0).empty());
    EXPECT_EQ(h.getMediaCountForAssetDir("$/Photos/0"), 0u);
    // "$/Photos/0" has the title "Albums" once loaded; before that even the fixed titles are
    // absent.
    EXPECT_EQ(h.getTitleForAssetDir("$/Photos/0"), std::nullopt);
    EXPECT_EQ(h.getTitleForAssetDir("$/Photos/0/0"), std::nullopt);
}

TEST_F(AssetHelperLibraryTest, ReloadsPickUpChangesWhileReadersGoOn) {
    std::string root = copy("reload");
    PHPhotoLibrary library(config(root));
    LVAssetHelper h(library);
    h.loadAllAssets();
    ASSERT_EQ(h.getMediaCountForAssetDir("$/Photos/1/0"), 3u);

    // Readers on other threads see a whole list at every moment while loads run.
    std::atomic<bool> stop{false};
    // The reader counts mismatches here and the test checks the sum after the join, so a busy loop
    // does not print a failure for each round.
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            std::size_t n = h.getMediaCountForAssetDir("$/Photos/0");
            // The fixture has four smart albums before and after each load, so another number
            // would mean that a list was seen empty or half built.
            if (n != 4) ++bad;
            if (h.getMediaContentForAssetDir("$/Photos", 0, 0).size() != 4) ++bad;
        }
    });
    // Two threads load at once, so loads also meet each other and not just the reader.
    std::thread a([&] { for (int i = 0; i < 5; ++i) h.loadAllAssets(); });
    std::thread b([&] { for (int i = 0; i < 5; ++i) h.loadAllAssets(); });
    a.join();
    b.join();
    // Set after both loaders have finished, so the reader covers their whole run, and before
    // reader.join(), which would otherwise wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);

    ASSERT_EQ(test::run("cp '" + root + "/IMG_0042.JPG' '" + root + "/Holiday/IMG_0102.JPG'"), 0);
    // The rescan updates the library alone. The helper still answers 3 from its last load, and the
    // new picture appears as the fourth after loadAllAssets.
    library.reload();
    EXPECT_EQ(h.getMediaCountForAssetDir("$/Photos/1/0"), 3u);  // the lists change only with a load
    h.loadAllAssets();
    EXPECT_EQ(h.getMediaCountForAssetDir("$/Photos/1/0"), 4u);
    EXPECT_EQ(h.getMediaContentForAssetDir("$/Photos/1/0", 0, 0).size(), 4u);
}

} // namespace
} // namespace lv
