/*
 * Checks the data centre's folder paths and listings, its readable sizes, cache limit, photo
 * resizing and file types. The folder tests run in a temporary sandbox, because the sandbox root
 * is process-wide and has to be set before a path is asked for. The plain conversions are tables
 * of input and expected result, with values on both sides of a threshold. Resizing is checked
 * twice, as the size told beforehand and as the size actually drawn.
 */
#include <gtest/gtest.h>

#include "shell/LVHelper.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TempSandbox.h"
#include "shell/LVDataCenter.h"
#include "tests/platform/graphics/TestFiles.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { Sandbox::setRoot(dir_.path()); }
    // The root is let go while dir_ still exists; left in place, it would point later tests at
    // this test's folder.
    void TearDown() override { Sandbox::setRoot(""); }
    lv::test::TempDir dir_;
};

UIImage rows(int w, int h) {
    // Top quarter red, the rest green: shows which rows a crop kept.
    Bitmap b = *Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, y < h / 4 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255});
    return UIImage::imageWithBitmap(std::move(b));
}

} // namespace

TEST_F(SandboxTest, FoldersLiveInTheSandboxAndAreCreatedOnDemand) {
    const std::string docs = Sandbox::documentsPath();
    EXPECT_EQ(LVDataCenter::docPath(), docs);
    // Filling this table calls the path functions, and those calls create the folders that the
    // loop then looks for.
    const std::pair<std::string, std::string> cases[] = {
        {LVDataCenter::downloadPath(), docs + "/Downloaded"}, {LVDataCenter::sharedPath(), docs + "/Shared"},
        {LVDataCenter::paintPath(), docs + "/Paint"},         {LVDataCenter::recordPath(), docs + "/Recorded"},
        {LVDataCenter::settingsPath(), docs + "/.settings"},
        {LVDataCenter::ourCachePath(), Sandbox::cachesPath() + "/Lumivo.Data"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(path, expected);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

TEST_F(SandboxTest, FolderThatCannotBeCreatedIsStillReturned) {
    const std::string docs = Sandbox::documentsPath();
    std::ofstream(docs + "/Paint") << "a file in the way";
    // The path comes back even though a plain file blocks the folder, so a caller cannot take it
    // as proof that the folder exists.
    EXPECT_EQ(LVDataCenter::paintPath(), docs + "/Paint");
    EXPECT_FALSE(fs::is_directory(docs + "/Paint"));
}

TEST_F(SandboxTest, FolderListingDropsHiddenNamesAndTheDocumentsInbox) {
    const std::string docs = Sandbox::documentsPath();
    for (const char* d : {"Inbox", "Music", ".secret"}) fs::create_directory(docs + "/" + d);
    for (const char* f : {"a.mp3", ".DS_Store"}) std::ofstream(docs + "/" + f) << "x";
    // A second Inbox one level down: the name is dropped directly in the documents folder, not
    // below it.
    fs::create_directory(docs + "/Music/Inbox");

    auto sorted = LVDataCenter::getContentsOfFolder(docs, false, true);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(*sorted, (std::vector<std::string>{"Music", "a.mp3"}));
    // With a trailing slash the path must still be recognised as the documents folder, or its
    // Inbox would be a fifth name.
    auto all = LVDataCenter::getContentsOfFolder(docs + "/", true, true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 4u);  // hidden names kept, Inbox still dropped
    auto deeper = LVDataCenter::getContentsOfFolder(docs + "/Music", false, false);
    EXPECT_EQ(*deeper, (std::vector<std::string>{"Inbox"}));
    // A missing folder gives no list at all, which a caller can tell from an empty one.
    EXPECT_FALSE(LVDataCenter::getContentsOfFolder(docs + "/missing", false, true));
}

TEST(LVDataCenter, ReadableFileSizes) {
    // Units are 1024 apart, but KB and MB give way at 1000: 1024000 bytes are 1000 KB and show as
    // 1.0 MB, one byte less still as 1000 KB. Above 100 the decimal is dropped, so 103424 is 101
    // KB. GB is the largest unit and keeps its decimal, as 5120.0 GB shows.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},
        {102400, "100.0 KB"}, {103424, "101 KB"},        {1023999, "1000 KB"},
        {1024000, "1.0 MB"},  {105906176, "101 MB"},     {1048575999, "1000 MB"},
        {1048576000, "1.0 GB"}, {5ull << 40, "5120.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(LVDataCenter::getReadableFileSize(bytes), text) << bytes;
}

TEST(LVDataCenter, CacheCapFollowsFreeSpace) {
    constexpr std::int64_t GiB = 1ll << 30, MiB = 1ll << 20;
    // The steps are at 1 GiB and 1.5 GiB (1610612736), and a value exactly on a step still gets
    // the lower cap.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 100 * MiB},          {GiB, 100 * MiB},           {GiB + 1, 512 * MiB},
        {1610612736, 512 * MiB}, {1610612737, GiB},          {500 * GiB, GiB},
    };
    for (const auto& [freeBytes, cap] : cases) EXPECT_EQ(LVDataCenter::maxCacheFileSizeForFreeSpace(freeBytes), cap) << freeBytes;
    // The real cap is the rule applied to this machine's free space.
    EXPECT_EQ(LVDataCenter::maxCacheFileSize(), LVDataCenter::maxCacheFileSizeForFreeSpace(LVHelper::systemFreeSize()));
}

TEST(LVDataCenter, PhotosAreResizedToTheBoxOfTheSetting) {
    // Landscape photos fill the box and are cropped to it. Portrait and square ones are fitted by
    // height: 3000 x 4000 times 2160 / 4000 gives 1620 x 2160. Type 9 gets the same box as type 2.
    struct Case {
        int w, h;
        long long type;
        CGSize expected;
    } cases[] = {
        {4000, 3000, 2, {1920, 1080}}, {3000, 4000, 1, {1620, 2160}}, {400, 300, 3, {1280, 720}},
        {1920, 1080, 2, {1920, 1080}}, {1000, 1000, 3, {720, 720}},  {4000, 1000, 9, {1920, 1080}},
        {100000, 100, 2, {1920, 1080}},
    };
    for (const auto& c : cases) {
        UIImage out = LVDataCenter::getResizedImage(rows(c.w, c.h), c.type);
        ASSERT_TRUE(out) << c.w << "x" << c.h;
        EXPECT_EQ(out.size(), c.expected) << c.w << "x" << c.h << " type " << c.type;
        // The size told before drawing (the server's profiles) is the size drawn.
        EXPECT_EQ(LVDataCenter::resizedImageSize(CGSize{double(c.w), double(c.h)}, c.type), c.expected)
            << c.w << "x" << c.h << " type " << c.type;
    }
    // 4000 x 3000 -> 1920 x 1440 -> the middle 1080 rows: 180 of the 360 red rows are cut.
    UIImage cropped = LVDataCenter::getResizedImage(rows(4000, 3000), 2);
    // Red ends at row 360 - 180 = 180 of the result, so rows 170 and 190 lie on either side of the
    // border, clear of any mixing there.
    EXPECT_EQ(cropped.CGImage()->pixel(960, 170).r, 255);
    EXPECT_EQ(cropped.CGImage()->pixel(960, 190).g, 255);

    UIImage original = rows(10, 10);
    // Type 0 gives back the very same bitmap, not a redrawn copy.
    EXPECT_EQ(LVDataCenter::getResizedImage(original, 0).CGImage(), original.CGImage());
}

class LVDataCenterDefaults : public lv::test::TempSandbox {};

TEST_F(LVDataCenterDefaults, PhotoSizeTypeComesFromTheSetting) {
    UIImage original = rows(400, 300);
    EXPECT_EQ(LVDataCenter::getResizedImage(original).CGImage(), original.CGImage());  // unset: original size
    UserDefaults::standard().setInteger(3, "PhotoSizeType");
    // The setting is read on each call, so the same photo now comes out in the box of type 3.
    EXPECT_EQ(LVDataCenter::getResizedImage(original).size(), (CGSize{1280, 720}));
}

TEST(LVDataCenter, MediaTypeForFiles) {
    // The extension decides, whatever its case. A name without one gets the same value as an
    // unknown extension, 5.
    EXPECT_EQ(LVDataCenter::getMediaTypeForFile("a.MP3"), 3u);
    EXPECT_EQ(LVDataCenter::getMediaTypeForFile("b.mov"), 2u);
    EXPECT_EQ(LVDataCenter::getMediaTypeForFile("c.png"), 1u);
    EXPECT_EQ(LVDataCenter::getMediaTypeForFile("notes.txt"), 5u);
    EXPECT_EQ(LVDataCenter::getMediaTypeForFile("folder"), 5u);
}
