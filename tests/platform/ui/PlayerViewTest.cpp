/*
 * Plays a short generated clip through the view that draws video and through the full-screen
 * player around it, then checks geometry, pixels and controls. The suite makes one clip in a
 * temporary folder for all its tests and removes it at the end. Decoding runs in real time, so
 * tests wait on a condition through waitFor, while advance moves the UI past its animations. Both
 * are needed in turn: first the player has to reach a state, then the controls have to catch up
 * with it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/foundation/AtomicFile.h"
#include "platform/ui/AVPlayerView.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIViewRenderer.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class PlayerViewTest : public UITest {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("lumivo-playerview");
        ASSERT_FALSE(dir_.empty());
        // The clip holds 2 s at 25 frames a second, about 50 frames of 320 x 240 with a tone. The
        // numbers in the tests hang on this: the fitted rectangles, the "-0:02" label and the seek
        // target of 0.5 s.
        test::ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p -c:a aac -shortest " + test::shellQuote(dir_ + "/pattern.mp4"));
    }
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Turns the main run loop until done() holds or s seconds are over. The result tells which it
    // was, so callers wrap it in ASSERT_TRUE and don't go on with a player that isn't ready.
    bool waitFor(const std::function<bool()>& done, double s = 10) {
        return RunLoop::main().runUntil(done, seconds(s));
    }
    // An ASSERT in this helper leaves only the helper: the test is marked as failed but carries
    // on.
    static void writePng(const UIImage& image, const std::string& name) {
        auto png = UIImagePNGRepresentation(image);
        ASSERT_TRUE(png);
        AtomicFile::write(test::outputDir() + "/" + name + ".png",
                          std::string(reinterpret_cast<const char*>(png->data()), png->size()));
    }
    static inline std::string dir_;
};

TEST_F(PlayerViewTest, DrawsTheLatestFrameAspectFit) {
    auto player = AVPlayer::playerWithURL(dir_ + "/pattern.mp4");
    auto view = std::make_shared<AVPlayerView>(CGRect{{0, 0}, {200, 200}});
    EXPECT_FALSE(view->isReadyForDisplay());
    view->setPlayer(player);
    player->play();
    // More than 10 frames is under half a second of the clip, so the pause lands well before its
    // end.
    ASSERT_TRUE(waitFor([&] { return player->videoFrameCount() > 10; }));
    player->pause();
    EXPECT_TRUE(view->isReadyForDisplay());
    // 320 x 240 fitted into 200 x 200: 200 x 150, centred.
    EXPECT_EQ(view->videoRect(), (CGRect{{0, 25}, {200, 150}}));

    UIImage shot = UIViewRenderer::imageOfView(*view, 1);
    writePng(shot, "player-view-pattern");
    const Bitmap* b = shot.CGImage();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pixel(100, 10), (RGBA{0, 0, 0, 255}));   // the bar above the picture
    EXPECT_EQ(b->pixel(100, 190), (RGBA{0, 0, 0, 255}));  // and below it
    // The test pattern's colour bars, not a black picture.
    std::set<std::uint32_t> colours;
    // The grid stays inside the picture, which spans y 25 to 175: 35 rows of 49 points make 1715
    // samples, of which over 500 must be lit.
    int lit = 0;
    for (int y = 30; y < 170; y += 4)
        for (int x = 2; x < 198; x += 4) {
            RGBA p = b->pixel(x, y);
            if (p.r + p.g + p.b > 120) ++lit;
            // Keeps the top three bits of each channel, so slightly different shades count as one
            // colour. Pure yellow (255, 255, 0) gives 7 << 6 | 7 << 3 | 0 = 504.
            colours.insert((p.r >> 5) << 6 | (p.g >> 5) << 3 | (p.b >> 5));
        }
    EXPECT_GT(lit, 500);
    EXPECT_GE(colours.size(), 6u);
}

TEST_F(PlayerViewTest, FillGravityCoversTheBounds) {
    auto player = AVPlayer::playerWithURL(dir_ + "/pattern.mp4");
    auto view = std::make_shared<AVPlayerView>(CGRect{{0, 0}, {200, 200}});
    view->videoGravity = AVLayerVideoGravityResizeAspectFill;
    view->setPlayer(player);
    // The player was never started here: the view gets its first frame while still paused.
    ASSERT_TRUE(waitFor([&] { return view->isReadyForDisplay(); }));
    CGRect r = view->videoRect();
    EXPECT_NEAR(r.size.height, 200, 1e-9);
    // The height decides the scale, 200 / 240, which makes the width about 266.7: wider than the
    // view, so the sides are cut.
    EXPECT_NEAR(r.size.width, 200 * 320 / 240.0, 1e-9);
    UIImage shot = UIViewRenderer::imageOfView(*view, 1);
    RGBA corner = shot.CGImage()->pixel(100, 2);
    EXPECT_GT(corner.r + corner.g + corner.b, 120);  // no bar: the picture reaches the top
}

TEST_F(PlayerViewTest, SystemPlayerPlaysScrubsAndIsDone) {
    auto root = std::make_shared<UIViewController>();
    window().setRootViewController(root);
    window().makeKeyAndVisible();
    auto screen = std::make_shared<AVPlayerViewController>();
    screen->setPlayer(AVPlayer::playerWithURL(dir_ + "/pattern.mp4"));
    EXPECT_EQ(screen->modalPresentationStyle, UIModalPresentationStyle::FullScreen);
    root->presentViewController(screen, true);
    advance(0.6);
    AVPlayer& player = *screen->player();
    ASSERT_TRUE(waitFor([&] { return player.currentItem()->status() == AVPlayerItemStatus::ReadyToPlay; }));
    // Refreshes the controls by hand, so the label shows the length of the item that has just
    // become ready.
    screen->updateControls();
    auto* remaining = dynamic_cast<UILabel*>(UIInspector::findByIdentifier(window(), "player.remaining"));
    ASSERT_NE(remaining, nullptr);
    EXPECT_EQ(remaining->text(), "-0:02");
    EXPECT_EQ(screen->playPauseButton().accessibilityLabel(), "Play");

    UIEventDriver(window()).tap(screen->playPauseButton());
    EXPECT_EQ(player.rate(), 1.f);
    EXPECT_EQ(screen->playPauseButton().accessibilityLabel(), "Pause");
    ASSERT_TRUE(waitFor([&] { return CMTimeGetSeconds(player.currentTime()) >= 1.0; }));
    advance(0.5);  // the observer's tick moves the scrubber
    EXPECT_GE(screen->scrubber().value(), 1.0f);
    UIEventDriver(window()).tap(screen->playPauseButton());
    EXPECT_EQ(player.rate(), 0.f);

    // The scrubber seeks.
    screen->scrubber().setValue(0.5f);
    // The action is sent by hand, as the test sets the value in code and no finger drags the
    // thumb. The scrubber counts in seconds, so 0.5 means half a second into the clip.
    screen->scrubber().sendActionsForControlEvents(UIControlEventValueChanged);
    // A frame lasts 0.04 s, so 0.05 lets the seek land one frame off.
    ASSERT_TRUE(waitFor([&] { return std::abs(CMTimeGetSeconds(player.currentTime()) - 0.5) < 0.05; }));
    ASSERT_TRUE(waitFor([&] { return screen->playerView().isReadyForDisplay(); }));
    std::string dump = UIInspector::dump(screen->view());
    EXPECT_NE(dump.find("player.scrubber"), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame=320x240"), std::string::npos) << dump;
    writePng(UIViewRenderer::imageOfView(window(), 1), "system-player");

    UIEventDriver(window()).tap(screen->doneButton());
    advance(0.6);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
} // namespace lv
