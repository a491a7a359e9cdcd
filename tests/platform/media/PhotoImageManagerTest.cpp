/*
 * These tests ask the image manager for pictures, original bytes and video files from one fixture
 * library that is built once and shared. Each answer comes through a handler, and where that
 * handler runs decides how a test waits: synchronous requests answer before the call returns,
 * asynchronous pictures arrive on the main loop, and videos arrive on a background thread. The
 * expected sizes follow from the fixture's own dimensions after rotation.
 */
#include "platform/media/PHImageManager.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using namespace std::chrono_literals;

class PhotoImageManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("photo-images");
        std::string root = test::makePhotoFixture(dir_);
        ASSERT_FALSE(root.empty());
        PhotoLibraryConfig c;
        c.root = root;
        // No test here changes the folder, so the library needn't watch it.
        c.watch = false;
        library_ = new PHPhotoLibrary(c);
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    // The snapshot is keyed by identifier, so finding a path means walking it. A miss is reported
    // with ADD_FAILURE because the fatal ASSERT macros can't be used in a function that returns a
    // value.
    static PHAsset asset(const std::string& relativePath) {
        for (const auto& [id, a] : library_->snapshot()->byId)
            if (a.record().relativePath == relativePath) return a;
        ADD_FAILURE() << "no asset " << relativePath;
        return {};
    }
    static inline std::string dir_;
    static inline PHPhotoLibrary* library_ = nullptr;
};

TEST_F(PhotoImageManagerTest, PicturesComeUprightAtTheAskedSize) {
    using M = PHImageContentMode;
    using R = PHImageRequestOptionsResizeMode;
    // Fit takes the smaller of the two scales and Fill the larger, without cropping. For the 400
    // by 300 photo and a target of 160 by 160 these are 0.4 and 0.533, giving 160 by 120 and 213
    // by 160. A scale above 1 is held at 1, and resize mode None ignores the target. Sizes count
    // after rotation: IMG_0044 is 400 by 600 upright, so Fill scales it by 0.4 to 160 by 240.
    struct Case { const char* file; CGSize target; M mode; R resize; CGSize want; } cases[] = {
        {"IMG_0042.JPG", {160, 160}, M::AspectFill, R::Exact, {213, 160}},
        {"IMG_0042.JPG", {160, 160}, M::AspectFit, R::Exact, {160, 120}},
        {"IMG_0042.JPG", {160, 160}, M::AspectFit, R::None, {400, 300}},
        {"IMG_0042.JPG", PHImageManagerMaximumSize, M::AspectFit, R::Exact, {400, 300}},
        {"IMG_0042.JPG", {1920, 1080}, M::AspectFit, R::Exact, {400, 300}},  // never enlarged
        {"IMG_0044.JPG", {160, 160}, M::AspectFill, R::Exact, {160, 240}},   // EXIF orientation 6
        {"IMG_0042.JPG", {160, 160}, M::AspectFit, R::Fast, {160, 120}},
        {"IMG_0044.JPG", {160, 160}, M::AspectFill, R::Fast, {160, 240}},
        {"IMG_0043.MOV", {1000, 1000}, M::AspectFit, R::Exact, {36, 64}},    // a frame, turned upright
        {"Screenshot.png", {16, 16}, M::AspectFit, R::Exact, {16, 10}},
    };
    PHImageRequestOptions sync;
    // Being synchronous is what allows the handler below to write to locals of the loop body
    // without a lock or a wait.
    sync.synchronous = true;
    sync.deliveryMode = PHImageRequestOptionsDeliveryMode::HighQualityFormat;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        sync.resizeMode = c.resize;
        UIImage got;
        bool called = false;
        PHImageManager::defaultManager().requestImageForAsset(asset(c.file), c.target, c.mode, &sync,
            [&](const UIImage& image, const PHImageResultInfo& info) {
                called = true;
                got = image;
                EXPECT_FALSE(info.degraded);
            });
        ASSERT_TRUE(called);  // before the call returned
        ASSERT_TRUE(got);
        EXPECT_EQ(got.size(), c.want);
        // The pixels themselves must be turned. An image that only carried the EXIF orientation
        // along would not be Up.
        EXPECT_EQ(got.imageOrientation(), UIImageOrientation::Up);
    }
    // The white corner of the turned photo: EXIF 6 moves the stored top-left corner to the top right.
    // Full size, and made smaller by the fast path.
    for (auto [target, resize] : {std::pair{PHImageManagerMaximumSize, R::None}, std::pair{CGSize{160, 160}, R::Fast}}) {
        UIImage turned = PHImageManager::imageForAsset(asset("IMG_0044.JPG"), target, PHImageContentMode::AspectFit,
                                                       resize);
        ASSERT_TRUE(turned);
        // Sampling five pixels in from the edges avoids the blur that JPEG and scaling leave
        // there. White has a high green value and the rest of the photo a low one, so wide limits
        // of 200 and 100 are enough.
        RGBA topRight = turned.CGImage()->pixel(turned.pixelWidth() - 5, 5);
        RGBA topLeft = turned.CGImage()->pixel(5, 5);
        EXPECT_GT(topRight.g, 200);
        EXPECT_LT(topLeft.g, 100);
    }
}

TEST_F(PhotoImageManagerTest, AsynchronousAnswersArriveOnTheMainLoop) {
    RunLoop& main = RunLoop::main();
    main.dispatchPending();  // makes this thread the main thread
    bool called = false, onMain = false;
    UIImage got;
    PHImageManager::defaultManager().requestImageForAsset(
        asset("IMG_0042.JPG"), {100, 100}, PHImageContentMode::AspectFit, nullptr,
        [&](const UIImage& image, const PHImageResultInfo&) {
            called = true;
            onMain = RunLoop::isMainThread();
            got = image;
        });
    // Holds however fast the picture is decoded, because the handler can't run until this thread
    // runs its loop.
    EXPECT_FALSE(called);
    // The handler runs on this thread inside runUntil, so the captured locals need no lock. The
    // time limit turns a lost answer into a failure instead of a hang.
    ASSERT_TRUE(main.runUntil([&] { return called; }, 10s));
    EXPECT_TRUE(onMain);
    // The 400 by 300 photo fits 100 by 100 at a scale of 0.25.
    EXPECT_EQ(got.size(), (CGSize{100, 75}));

    // A cancelled request still answers, without a picture.
    bool cancelled = false;
    // Must be reset, or the next runUntil would return at once on the first request's answer.
    called = false;
    auto id = PHImageManager::defaultManager().requestImageForAsset(
        asset("IMG_0042.JPG"), {100, 100}, PHImageContentMode::AspectFit, nullptr,
        [&](const UIImage& image, const PHImageResultInfo& info) {
            called = true;
            cancelled = info.cancelled;
            got = image;
        });
    // Cancelled before the loop runs again, so even a picture already decoded has not been
    // delivered yet.
    PHImageManager::defaultManager().cancelImageRequest(id);
    ASSERT_TRUE(main.runUntil([&] { return called; }, 10s));
    EXPECT_TRUE(cancelled);
    // The variable still held the first picture, so being empty now shows that the second handler
    // replaced it.
    EXPECT_FALSE(got);
}

TEST_F(PhotoImageManagerTest, DataAndVideoFiles) {
    PHImageRequestOptions sync;
    sync.synchronous = true;
    std::optional<std::vector<std::uint8_t>> data;
    std::string uti;
    int orientation = 0;
    PHAsset photo = asset("IMG_0044.JPG");
    PHImageManager::defaultManager().requestImageDataAndOrientationForAsset(
        photo, &sync, [&](const auto& d, const std::string& u, int o, const PHImageResultInfo&) {
            data = d;
            uti = u;
            orientation = o;
        });
    std::ifstream in(photo.record().filePath, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(data);
    // The bytes are the file's own, not encoded again, so the picture is not turned and the caller
    // gets orientation 6 to apply.
    EXPECT_EQ(*data, file);
    EXPECT_EQ(uti, "public.jpeg");
    EXPECT_EQ(orientation, 6);

    // Videos come as their files, on a background queue; stills (Live Photos too) have none.
    struct Case { const char* file; bool video; } cases[] = {
        {"IMG_0043.MOV", true}, {"IMG_0050.JPG", false}, {"IMG_0042.JPG", false}};
    for (const auto& c : cases) {
        // This handler runs on another thread, so the result and the flag are shared under a lock,
        // made afresh for each case.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<PHVideoFile> got;
        PHImageManager::defaultManager().requestAVAssetForVideo(asset(c.file), nullptr,
            [&](const std::optional<PHVideoFile>& v, const PHImageResultInfo&) {
                std::lock_guard<std::mutex> lock(m);
                got = v;
                done = true;
                // Notifying while the lock is held keeps the waiting thread from leaving the loop
                // body and destroying the condition variable during the call.
                cv.notify_all();
            });
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers an answer that arrives before the wait begins.
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return done; })) << c.file;
        EXPECT_EQ(got.has_value(), c.video) << c.file;
        if (got) {
            EXPECT_EQ(got->path, asset(c.file).record().filePath);
            // The file is handed over as stored, so the quarter turn that makes it 36 by 64 is
            // left to the player.
            EXPECT_EQ(got->rotation, 90);
        }
    }
}

} // namespace
} // namespace lv
