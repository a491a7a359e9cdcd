// The caching image manager over the photo fixture folder: requests with the
// size, mode and options the cache was preheated with are answered from it
// (with the same picture a plain request gives), others decode; stopping
// lets go; the cache keeps within its bytes by dropping the least recently
// used pictures; a request for a picture under way waits for that decode.
#include "platform/media/PHCachingImageManager.h"

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

class CachingImageManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string root = test::makePhotoFixture(test::makeTempDir("caching-images"));
        ASSERT_FALSE(root.empty());
        PhotoLibraryConfig c;
        c.root = root;
        c.watch = false;
        library_ = new PHPhotoLibrary(c);
    }
    static void TearDownTestSuite() {
        DispatchQueue::global().waitIdle();
        delete library_;
    }
    static PHAsset asset(const std::string& relativePath) {
        for (const auto& [id, a] : library_->snapshot()->byId)
            if (a.record().relativePath == relativePath) return a;
        ADD_FAILURE() << "no asset " << relativePath;
        return {};
    }
    // Requests asynchronously and waits on the main loop for the answer.
    static UIImage request(PHCachingImageManager& m, const PHAsset& a, CGSize size, const PHImageRequestOptions* o) {
        UIImage got;
        bool done = false;
        m.requestImageForAsset(a, size, PHImageContentMode::AspectFit, o, [&](const UIImage& image, const PHImageResultInfo&) {
            got = image;
            done = true;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, seconds(20)));
        return got;
    }
    static bool cachedSoon(PHCachingImageManager& m, const PHAsset& a, CGSize size, const PHImageRequestOptions* o) {
        return RunLoop::main().runUntil([&] { return m.isCached(a, size, PHImageContentMode::AspectFit, o); },
                                        seconds(20));
    }
    static inline PHPhotoLibrary* library_ = nullptr;
};

TEST_F(CachingImageManagerTest, PreheatedRequestsWithTheSameSizeModeAndOptionsComeFromTheCache) {
    PHCachingImageManager m;
    const PHAsset a = asset("IMG_0042.JPG"), b = asset("Holiday/IMG_0043.MOV");
    const CGSize size{160, 160};
    m.startCachingImagesForAssets({a, b}, size, PHImageContentMode::AspectFit, nullptr);
    ASSERT_TRUE(cachedSoon(m, a, size, nullptr));
    ASSERT_TRUE(cachedSoon(m, b, size, nullptr));
    EXPECT_EQ(m.counters().preheated, 2u);

    UIImage fromCache = request(m, a, size, nullptr);
    EXPECT_EQ(m.counters().hits, 1u);
    EXPECT_EQ(m.counters().misses, 0u);
    UIImage plain = PHImageManager::imageForAsset(a, size, PHImageContentMode::AspectFit,
                                                  PHImageRequestOptionsResizeMode::Fast);
    EXPECT_EQ(fromCache.pixelWidth(), plain.pixelWidth());
    EXPECT_EQ(fromCache.pixelHeight(), plain.pixelHeight());
    EXPECT_EQ(request(m, b, size, nullptr).pixelWidth(), 80);

    // Another size, mode or options is another picture: decoded, not a hit.
    PHImageRequestOptions exact;
    exact.resizeMode = PHImageRequestOptionsResizeMode::Exact;
    request(m, a, {100, 100}, nullptr);
    request(m, a, size, &exact);
    bool filled = false;
    m.requestImageForAsset(a, size, PHImageContentMode::AspectFill, nullptr,
                           [&](const UIImage&, const PHImageResultInfo&) { filled = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return filled; }, seconds(20)));
    EXPECT_EQ(m.counters().hits, 2u);
    EXPECT_EQ(m.counters().misses, 3u);

    // Stopping lets the pictures go.
    m.stopCachingImagesForAssets({a}, size, PHImageContentMode::AspectFit, nullptr);
    EXPECT_FALSE(m.isCached(a, size, PHImageContentMode::AspectFit, nullptr));
    EXPECT_TRUE(m.isCached(b, size, PHImageContentMode::AspectFit, nullptr));
    m.stopCachingImagesForAllAssets();
    EXPECT_EQ(m.counters().cachedImages, 0u);
    EXPECT_EQ(m.counters().cachedBytes, 0u);
    EXPECT_EQ(m.counters().wantedImages, 0u);
}

TEST_F(CachingImageManagerTest, TheCacheKeepsWithinItsBytesAndDropsTheLeastRecentlyUsed) {
    // Room for the two larger pictures (160 x 120 and 107 x 160), not for a third beside them.
    const std::size_t room = 160 * 120 * 4 + 107 * 160 * 4 + 100;
    PHCachingImageManager m(room);
    const PHAsset a = asset("IMG_0042.JPG"), b = asset("IMG_0044.JPG"), c = asset("Holiday/IMG_0100.JPG");
    const CGSize size{160, 160};
    m.startCachingImagesForAssets({a}, size, PHImageContentMode::AspectFit, nullptr);
    ASSERT_TRUE(cachedSoon(m, a, size, nullptr));
    m.startCachingImagesForAssets({b}, size, PHImageContentMode::AspectFit, nullptr);
    ASSERT_TRUE(cachedSoon(m, b, size, nullptr));
    EXPECT_EQ(m.counters().evicted, 0u);
    request(m, a, size, nullptr);  // a is now the most recent
    m.startCachingImagesForAssets({c}, size, PHImageContentMode::AspectFit, nullptr);
    ASSERT_TRUE(cachedSoon(m, c, size, nullptr));
    EXPECT_TRUE(m.isCached(a, size, PHImageContentMode::AspectFit, nullptr));
    EXPECT_FALSE(m.isCached(b, size, PHImageContentMode::AspectFit, nullptr));
    EXPECT_LE(m.counters().cachedBytes, room);
    EXPECT_GE(m.counters().evicted, 1u);
}

TEST_F(CachingImageManagerTest, ARequestForAPictureUnderWayWaitsForItAndACancelAnswersAtOnce) {
    PHCachingImageManager m;
    const PHAsset a = asset("IMG_0044.JPG");
    const CGSize size{300, 300};
    int answered = 0, cancelled = 0;
    m.startCachingImagesForAssets({a}, size, PHImageContentMode::AspectFit, nullptr);
    const PHImageRequestID first = m.requestImageForAsset(
        a, size, PHImageContentMode::AspectFit, nullptr,
        [&](const UIImage& image, const PHImageResultInfo& info) { info.cancelled ? ++cancelled : (image.isNil() ? 0 : ++answered); });
    m.requestImageForAsset(a, size, PHImageContentMode::AspectFit, nullptr,
                           [&](const UIImage& image, const PHImageResultInfo&) { answered += image.isNil() ? 0 : 1; });
    const auto c = m.counters();
    EXPECT_EQ(c.misses, 0u);
    EXPECT_EQ(c.hits + c.joined, 2u);
    if (c.joined == 2) {
        m.cancelImageRequest(first);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered == 1 && cancelled == 1; }, seconds(20)));
    } else {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered + cancelled == 2; }, seconds(20)));
    }
    EXPECT_EQ(m.counters().preheated, 1u);  // one decode for all of them
}

} // namespace
} // namespace lv
