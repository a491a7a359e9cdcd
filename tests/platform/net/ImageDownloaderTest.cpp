/*
 * Runs the image downloader, its cache and the image view loader against a local HTTP origin that
 * serves a temporary folder. Completions arrive through the main run loop, so a test starts loads,
 * turns the loop until its Result is filled, then checks the image, the cache and the view. The
 * origin's own request log shows whether a load went over the network or was met from the cache.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/net/ImageCache.h"
#include "platform/net/ImageDownloader.h"
#include "platform/net/URLSession.h"
#include "platform/ui/ImageViewLoader.h"
#include "platform/ui/UIInspector.h"
#include "tests/platform/net/TestOrigin.h"

namespace lv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ImageDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart; the removal clears what
        // an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("lumivo-images-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "site");
        auto ctx = GraphicsContext::imageContext({40, 30}, true, 1);
        ctx->fillRect({{0, 0}, {40, 30}}, {0.2, 0.5, 0.9, 1});
        auto png = UIImagePNGRepresentation(std::move(*ctx).takeImage());
        ASSERT_TRUE(png);
        // Kept to show later that the disk cache holds the served bytes and not a re-encoded
        // image.
        pngSize_ = png->size();
        AtomicFile::write((dir_ / "site" / "photo.png").string(),
                          std::string(reinterpret_cast<const char*>(png->data()), png->size()));
        AtomicFile::write((dir_ / "site" / "notes.txt").string(), "not an image");
        origin_ = std::make_unique<nettest::TestOrigin>((dir_ / "site").string());
        ASSERT_GT(origin_->port(), 0);
    }
    void TearDown() override {
        // Callbacks still queued run while the fixture is whole. The origin then stops before the
        // folder it serves is removed.
        RunLoop::main().dispatchPending();
        origin_.reset();
        fs::remove_all(dir_);
    }
    std::string cacheDir() const { return (dir_ / "cache").string(); }
    // How many requests the origin saw for `path`.
    int requestsFor(const std::string& path) {
        // Uses a session of its own, so the query passes through neither the downloader nor the
        // image cache under test.
        URLSession session(URLSessionConfiguration::defaultSessionConfiguration(), nullptr,
                           URLSession::onRunLoop(RunLoop::main()));
        std::string body;
        bool done = false;
        auto task = session.dataTaskWithRequest(URLRequest(origin_->url("/_log")),
                                                [&](const Data& d, const URLResponse*, const std::optional<Error>&) {
                                                    body.assign(d.begin(), d.end());
                                                    done = true;
                                                });
        task->resume();
        RunLoop::main().runUntil([&] { return done; }, 10s);
        int n = 0;
        // The closing quote is part of the needle, so a longer path that merely starts with this
        // one is not counted. If the log doesn't arrive in time the body stays empty and the count
        // is 0.
        std::string needle = "\"path\": \"" + path + "\"";
        for (auto p = body.find(needle); p != std::string::npos; p = body.find(needle, p + 1)) ++n;
        return n;
    }
    struct Result {
        bool done = false;
        UIImage image;
        std::optional<Error> error;
    };
    // The completion holds a reference to the Result, which must therefore outlive the load.
    ImageDownloader::Completion into(Result& r) {
        return [&r](const UIImage& image, const std::optional<Error>& error) {
            r.done = true;
            r.image = image;
            r.error = error;
        };
    }
    // A timeout is not reported here; the checks after each wait fail instead, as the Result is
    // still empty.
    void wait(const std::function<bool()>& done) { RunLoop::main().runUntil(done, 20s); }

    fs::path dir_;
    std::size_t pngSize_ = 0;
    std::unique_ptr<nettest::TestOrigin> origin_;
};

TEST_F(ImageDownloaderTest, OneRequestForTwoLoadsThenADiskHit) {
    std::string url = origin_->url("/file/photo.png");
    {
        ImageCache cache(cacheDir());
        ImageDownloader downloader(cache);
        Result a, b;
        downloader.loadImageWithURL(url, into(a));
        downloader.loadImageWithURL(url, into(b));
        // The second load of the same URL joins the first one's download, and both completions are
        // served from it.
        EXPECT_EQ(downloader.activeDownloads(), 1u);
        wait([&] { return a.done && b.done; });
        ASSERT_TRUE(a.image);
        ASSERT_TRUE(b.image);
        EXPECT_EQ(a.image.size(), (CGSize{40, 30}));
        EXPECT_FALSE(a.error);
        EXPECT_TRUE(cache.imageFromMemoryCacheForKey(url));
        EXPECT_EQ(cache.getDiskCount(), 1u);
        EXPECT_EQ(cache.getSize(), pngSize_);  // the original bytes
    }
    // The block above has ended, so its cache and the images in its memory are gone while the
    // files in the folder remain.
    EXPECT_EQ(requestsFor("/file/photo.png"), 1);

    // A new downloader over the same folder finds it on disk.
    ImageCache cache(cacheDir());
    EXPECT_FALSE(cache.imageFromMemoryCacheForKey(url));
    EXPECT_TRUE(cache.diskImageDataExistsWithKey(url));
    ImageDownloader downloader(cache);
    Result c;
    downloader.loadImageWithURL(url, into(c));
    EXPECT_FALSE(c.done);  // never inside the call
    wait([&] { return c.done; });
    EXPECT_TRUE(c.image);
    // Still one request in the log, so the second load did not go to the origin.
    EXPECT_EQ(requestsFor("/file/photo.png"), 1);

    cache.clearMemory();
    cache.clearDisk();
    EXPECT_EQ(cache.getDiskCount(), 0u);
    EXPECT_EQ(cache.getSize(), 0u);
    EXPECT_FALSE(cache.imageFromCacheForKey(url));
}

TEST_F(ImageDownloaderTest, OversizedFailedOrUndecodableBodiesGiveNilAndCacheNothing) {
    ImageCache cache(cacheDir());
    ImageDownloader downloader(cache);
    struct Case {
        std::string path;
        std::int64_t cap;
    };
    // Each case fails for a different reason: a body over the 64-byte cap, an error status, a text
    // file that is no image, and a missing file. The 1 MiB cap on the last three keeps size from
    // being the cause.
    for (const Case& c : {Case{"/file/photo.png", 64}, Case{"/status/404", 1 << 20}, Case{"/file/notes.txt", 1 << 20},
                          Case{"/file/missing.png", 1 << 20}}) {
        SCOPED_TRACE(c.path);
        downloader.maxBodyLength = c.cap;
        Result r;
        downloader.downloadImageWithURL(origin_->url(c.path), into(r));
        // The cap is changed on a shared downloader, so each load has to finish before the next
        // case sets its own.
        wait([&] { return r.done; });
        EXPECT_FALSE(r.image);
        EXPECT_TRUE(r.error);
        EXPECT_FALSE(cache.imageFromCacheForKey(origin_->url(c.path)));
    }
    EXPECT_EQ(cache.getDiskCount(), 0u);
    // A refused connection fails too.
    Result r;
    // Bounds the attempt should the connection hang instead of being refused.
    downloader.timeout = 2;
    downloader.downloadImageWithURL("http://127.0.0.1:1/none.png", into(r));
    wait([&] { return r.done; });
    EXPECT_FALSE(r.image);
}

TEST_F(ImageDownloaderTest, ImageViewShowsThePlaceholderAndASpinnerUntilTheImageComes) {
    ImageCache cache(cacheDir());
    ImageDownloader downloader(cache);
    auto placeholder = UIImage::systemImageNamed("photo");
    auto view = std::make_shared<UIImageView>();
    view->setFrame({{0, 0}, {50, 50}});
    Result r;
    ImageViewLoader::setImageWithURL(view, origin_->url("/file/photo.png"), placeholder,
                                     UIActivityIndicatorViewStyle::Medium, into(r), true, downloader);
    // Placeholder and spinner are in place as soon as the call returns, before the run loop has
    // turned.
    EXPECT_EQ(view->image().name(), placeholder.name());
    EXPECT_EQ(UIInspector::findAllByClass(*view, "UIActivityIndicatorView").size(), 1u);
    EXPECT_TRUE(ImageViewLoader::isLoading(*view));
    wait([&] { return r.done; });
    EXPECT_EQ(view->image().size(), (CGSize{40, 30}));
    EXPECT_TRUE(UIInspector::findAllByClass(*view, "UIActivityIndicatorView").empty());
    EXPECT_FALSE(ImageViewLoader::isLoading(*view));

    // A newer load replaces an older one; a view that went away is left alone.
    Result older, newer, gone;
    // Left to finish, this load would report an error, since the body is text. The next call on
    // the same view must silence it, so its completion does not run at all.
    ImageViewLoader::setImageWithURL(view, origin_->url("/file/notes.txt"), placeholder, std::nullopt, into(older),
                                     true, downloader);
    ImageViewLoader::setImageWithURL(view, origin_->url("/file/photo.png"), placeholder, std::nullopt, into(newer),
                                     true, downloader);
    auto other = std::make_shared<UIImageView>();
    ImageViewLoader::setImageWithURL(other, origin_->url("/file/missing.png"), placeholder, std::nullopt, into(gone),
                                     true, downloader);
    // Drops the test's own reference while the load is under way; the completion for a view that
    // is gone must not run either.
    other.reset();
    // Waiting for the newer image alone would prove little about the other two. Once no download
    // is active and the queued callbacks have run, a completion that is still unset was really
    // withheld.
    wait([&] { return newer.done && downloader.activeDownloads() == 0; });
    RunLoop::main().dispatchPending();
    EXPECT_FALSE(older.done);
    EXPECT_FALSE(gone.done);
    EXPECT_TRUE(newer.image);
}

} // namespace
} // namespace lv
