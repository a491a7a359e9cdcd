// The server's own input streams: a body in memory, and a photo-library
// asset's bytes with its bounded wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PhotoLibrary.h"
#include "server/NPT_NSDataInputStream.h"
#include "server/NPT_PHAssetInputStream.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

// Exercises two byte streams: one over a shared vector, taken through reads, seeks and its end,
// and one over a photo-library asset, compared with the asset's file on disk. The asset tests
// share a fixture that writes a clip and a picture once and then reloads the library, so that each
// test can find its asset by file name. The last test blocks the global dispatch queue so that the
// asset stream's wait runs out, then releases it and checks that a late answer changes nothing.
NPT_NSDataInputStream::Data bytes(const std::string& s) {
    return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
}

TEST(NSDataInputStream, ReadsSeeksAndEnds) {
    char buf[16];
    // Starts at 99 so that the zero checked after EOS must have been written by Read; size starts
    // at 9 for the same reason.
    NPT_Size got = 99;
    NPT_LargeSize size = 9, available = 9;
    // A null data pointer and an empty vector must act alike: size 0 with success, then EOS at the
    // first read.
    for (auto data : {NPT_NSDataInputStream::Data(), bytes("")}) {
        NPT_NSDataInputStream empty(data);
        EXPECT_EQ(empty.GetSize(size), NPT_SUCCESS);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(empty.Read(buf, 4, &got), NPT_ERROR_EOS);
        EXPECT_EQ(got, 0u);
    }
    NPT_NSDataInputStream s(bytes("abcdef"));
    EXPECT_EQ(s.Read(buf, 0, &got), NPT_SUCCESS);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.Read(buf, 4, &got), NPT_SUCCESS);
    EXPECT_EQ(std::string(buf, got), "abcd");
    // Asks for 16 with two bytes left: a short read is still a success, and only the next read
    // reports EOS.
    EXPECT_EQ(s.Read(buf, 16, &got), NPT_SUCCESS);
    EXPECT_EQ(std::string(buf, got), "ef");
    EXPECT_EQ(s.Read(buf, 16, &got), NPT_ERROR_EOS);
    // Position 100 in a six-byte body is accepted; the bytes available must come out as 0, not as
    // a wrapped unsigned 6 - 100.
    EXPECT_EQ(s.Seek(100), NPT_SUCCESS);
    EXPECT_EQ(s.GetAvailable(available), NPT_SUCCESS);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(s.Read(buf, 1, &got), NPT_ERROR_EOS);
    NPT_Position at = 0;
    EXPECT_EQ(s.Seek(2), NPT_SUCCESS);
    EXPECT_EQ(s.Tell(at), NPT_SUCCESS);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(s.GetAvailable(available), NPT_SUCCESS);
    EXPECT_EQ(available, 4u);
}

class AssetStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& w = servertest::World::get();
        std::string out;
        // The && makes a failure of either encoding fail the assertion, and 2>&1 puts ffmpeg's
        // errors into out, which the assertion prints.
        ASSERT_EQ(kittest::run("ffmpeg -y -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 "
                               "-pix_fmt yuv420p '" + w.photos + "/V.MP4' 2>&1 && ffmpeg -y -v error -f lavfi -i "
                               "testsrc=size=64x48 -frames:v 1 '" + w.photos + "/P.JPG' 2>&1", out), 0) << out;
        lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
    }
    // Compares the file name without its folder and returns the first match; with no match it
    // returns a null asset, which the tests assert against before use.
    lv::PHAsset asset(const std::string& name) {
        auto all = lv::PHAsset::fetchAssetsWithOptions(nullptr);
        for (std::size_t i = 0; i < all.count(); ++i)
            if (std::filesystem::path(all.objectAtIndex(i).record().filePath).filename() == name)
                return all.objectAtIndex(i);
        return {};
    }
};

TEST_F(AssetStream, PhotosAndVideosGiveTheirFileBytes) {
    for (const char* name : {"P.JPG", "V.MP4"}) {
        lv::PHAsset a = asset(name);
        ASSERT_TRUE(a) << name;
        NPT_PHAssetInputStream s(a);
        ASSERT_TRUE(s.HasData()) << name;
        std::vector<NPT_Byte> body;
        EXPECT_EQ(s.Load(body), NPT_SUCCESS);
        EXPECT_TRUE(std::string(body.begin(), body.end()) == servertest::slurp(a.record().filePath)) << name;
        NPT_LargeSize size = 0;
        EXPECT_EQ(s.GetSize(size), NPT_SUCCESS);
        EXPECT_EQ(size, body.size());
    }
}

// A library that does not answer in time leaves a stream that answers -1;
// the late answer, after the stream is gone, touches nothing.
TEST_F(AssetStream, NoAnswerInTimeAnswersMinusOne) {
    lv::PHAsset video = asset("V.MP4");
    ASSERT_TRUE(video);
    // The library answers on the shared background queue: with every worker
    // of it held, no answer can come in time, whatever the machine's speed.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // Two more than the larger of 4 and the core count: 8 cores give 10 blockers, and an unknown
    // count, reported as 0, gives 6.
    const unsigned hold = std::max(4u, std::thread::hardware_concurrency()) + 2;
    for (unsigned i = 0; i < hold; ++i)
        lv::DispatchQueue::global().async([&] {
            std::unique_lock<std::mutex> lock(gate);
            opened.wait(lock, [&] { return open; });
        });
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<NPT_PHAssetInputStream>(video, std::chrono::milliseconds(0));
        EXPECT_FALSE(s->HasData());
        char buf[4];
        NPT_Position at;
        NPT_LargeSize size;
        EXPECT_EQ(s->Read(buf, 4), -1);
        EXPECT_EQ(s->Seek(0), -1);
        EXPECT_EQ(s->Tell(at), -1);
        EXPECT_EQ(s->GetSize(size), -1);
        // Even rounds destroy the stream while the queue is still held; the next odd round opens
        // the gate, so that round's drain also covers the request of the stream already gone.
        if (i % 2 == 0) s.reset();  // gone before its answer; the others stay and must stay empty
        else {
            {
                std::lock_guard<std::mutex> lock(gate);
                // Set under the mutex, so a blocker between testing open and going to sleep can't
                // miss the notification.
                open = true;
            }
            opened.notify_all();
            lv::DispatchQueue::global().waitIdle();  // the late answer has come
            EXPECT_FALSE(s->HasData());
            EXPECT_EQ(s->GetSize(size), -1);
            std::lock_guard<std::mutex> lock(gate);
            // Closed again only after waitIdle, when no earlier blocker is left waiting on it; the
            // new blockers then hold the queue for the next round.
            open = false;
            for (unsigned k = 0; k < hold; ++k)
                lv::DispatchQueue::global().async([&] {
                    std::unique_lock<std::mutex> l(gate);
                    opened.wait(l, [&] { return open; });
                });
        }
    }
    {
        // Round 19 is odd and queued fresh blockers, so the gate must open once more. They capture
        // gate, opened and open by reference, so the waitIdle below has to finish before these
        // locals go out of scope.
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    lv::DispatchQueue::global().waitIdle();
    NPT_PHAssetInputStream none{lv::PHAsset()};
    NPT_LargeSize size;
    EXPECT_EQ(none.GetSize(size), -1);
}

} // namespace
