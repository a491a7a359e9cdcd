// The recorder screen in its bottom-sheet popup on the main loop's manual
// clock, recording from an ALSA file device that plays a tone, driven by
// touches through the toolkit; and its level meter drawn with cairo.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/Mp3RecordingClient.h"
#include "library/screens/LVRecordViewController.h"
#include "library/screens/SpectrumView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioInputQueue.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/server/ServerTestWorld.h"

namespace {

using lv::test::shellQuote;

// Checks the arithmetic of the meter without drawing. A reading is held at -37.5 dB or above and
// scaled to a level of (dB + 37.5) x 3.2 / 6, which gives 0 to 20. A bar is then one line width
// plus half a line width per level unit long.
TEST(SpectrumView, BarLengthsFollowTheLevelAndMoveOutwards) {
    lv::SpectrumView meter(lv::CGRect{{0, 0}, {300, 60}});
    meter.setNumberOfItems(30);
    meter.layoutSubviews();
    const double w = (300 - 30) * 0.5 / 30;  // 4.5
    EXPECT_DOUBLE_EQ(meter.lineWidth(), w);
    // One list of 15 levels feeds both halves, hence 30 bars.
    ASSERT_EQ(meter.levels().size(), 15u);
    ASSERT_EQ(meter.itemLineLayers().size(), 30u);

    // Full scale gives 11 line widths, -37.5 dB and below one.
    struct Case { double db, length; };
    // With w = 4.5 the lengths are 49.5, 4.5, 4.5, 4.5 and 27. The middle value, -18.75 dB, gives
    // level 18.75 x 3.2 / 6 = 10, and so 1 + 10 / 2 = 6 line widths.
    for (Case c : {Case{0, w * 11}, Case{-37.5, w}, Case{-80, w}, Case{-160, w}, Case{-18.75, w * 6}}) {
        meter.setLevel(c.db);
        // Bars 0 and 15 are the innermost of the right and left half, where the newest reading
        // lands.
        EXPECT_NEAR(meter.itemLineLayers()[0].length(), c.length, 1e-9) << c.db;
        EXPECT_NEAR(meter.itemLineLayers()[15].length(), c.length, 1e-9) << c.db;
    }

    // 15 readings: each moves every bar one place outwards; the 16th drops the first.
    for (int i = 0; i < 15; ++i) meter.setLevel(-37.5 + 2.5 * i);
    // The newest reading, -2.5 dB, is at index 0 with 14 x 2.5 x 3.2 / 6 = 18.67, and the oldest,
    // -37.5 dB, at index 14 with 0. Fifteen readings also push out the five from the cases above.
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(meter.levels()[i], (14 - double(i)) * 2.5 * 3.2 / 6, 1e-9) << i;
    meter.setLevel(0);
    EXPECT_DOUBLE_EQ(meter.levels()[0], 20);
    EXPECT_NEAR(meter.levels()[14], 1 * 2.5 * 3.2 / 6, 1e-9);  // the reading of -35 dB is now the outermost

    // The mirror: right bar i and left bar 15 + i are alike, on either side of the gap.
    const auto& bars = meter.itemLineLayers();
    // The step is floor(9) = 9. Right bar 0 stands at floor(162.75) + 9 = 171 and left bar 0 at
    // floor(137.25) - 9 = 128, which leaves the 30 points from 135 to 165 free for the time text.
    double step = std::floor(2 * w);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].length(), bars[15 + i].length()) << i;
        EXPECT_DOUBLE_EQ(bars[i].from.x, std::floor((300 + 30 - w) * 0.5) + step * double(i + 1)) << i;
        EXPECT_DOUBLE_EQ(bars[15 + i].from.x, std::floor((300 - 30 + w) * 0.5) - step * double(i + 1)) << i;
        EXPECT_GT(bars[i].from.x, 150 + 15);
        EXPECT_LT(bars[15 + i].from.x, 150 - 15);
    }
    // A new number of items starts from empty bars.
    meter.setNumberOfItems(32);
    // Goes to 32 and back, so the count ends where it began and the zeros must come from the
    // change itself.
    meter.setNumberOfItems(30);
    for (double level : meter.levels()) EXPECT_EQ(level, 0);
}

// The run of bar-coloured pixels down the column at `x` (a 1x picture).
int ColouredRun(const lv::Bitmap& b, int x) {
    int run = 0;
    for (int y = 0; y < b.height(); ++y) {
        lv::RGBA p = b.pixel(x, y);
        // Nearly opaque, strongly red, and weak in green and blue. White fails on green and blue,
        // and so does an edge pixel blended mostly with white, which is why the callers allow a
        // difference of one pixel.
        if (p.a > 200 && p.r > 200 && p.g < 110 && p.b < 110) ++run;
    }
    return run;
}

// Checks the drawn pixels against the positions the meter reports. The width of 330 is chosen for
// whole numbers: (330 - 30) x 0.5 / 30 = 5.
TEST(SpectrumView, PictureShowsTheMirroredBars) {
    lv::SpectrumView meter(lv::CGRect{{0, 0}, {330, 120}});
    meter.setBackgroundColor(lv::UIColor::whiteColor());
    meter.setNumberOfItems(30);
    meter.layoutSubviews();  // line width 5, step 10
    ASSERT_DOUBLE_EQ(meter.lineWidth(), 5);
    // Oldest first: -37.5 dB, then -30, -22.5, -15, -7.5, 0 (newest).
    for (double db : {-37.5, -30.0, -22.5, -15.0, -7.5, 0.0}) meter.setLevel(db);
    // At scale 1 a point is a pixel, so a bar's x can be used directly as a bitmap column.
    lv::UIImage shot = lv::UIViewRenderer::imageOfView(meter, 1);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/library";
    std::filesystem::create_directories(dir);
    lv::UIViewRenderer::writePNG(meter, dir + "/spectrum-meter.png", 1);
    const lv::Bitmap* b = shot.CGImage();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->width(), 330);
    const auto& bars = meter.itemLineLayers();
    // Newest next to the gap: 0 dB is 55 px long, each older one 2 x 5 x 1.6 px = 16 px shorter...
    const int lengths[] = {55, 45, 35, 25, 15, 5};
    // A step of 7.5 dB is 4 level units, and a unit is half a line width, so neighbours differ by
    // 4 x 2.5 = 10 px. For -7.5 dB the level is 16 and the bar 5 + 16 x 2.5 = 45 px long.
    for (int i = 0; i < 6; ++i) {
        int right = int(bars[i].from.x), left = int(bars[15 + i].from.x);
        EXPECT_NEAR(ColouredRun(*b, right), lengths[i], 1) << "right bar " << i;
        EXPECT_NEAR(ColouredRun(*b, left), lengths[i], 1) << "left bar " << i;
        // Butt caps: the bar is `lineWidth` wide and nothing spills past its ends.
        EXPECT_NEAR(ColouredRun(*b, right - 2), lengths[i], 1);
        // Right bar 0 is centred on 187 and covers 184.5 to 189.5, so column 185 is inside it and
        // column 183 is in the gap.
        EXPECT_EQ(ColouredRun(*b, right - 4), 0) << "gap left of right bar " << i;
    }
    // The bars further out are still at rest (one line width), and the gap is empty.
    EXPECT_NEAR(ColouredRun(*b, int(bars[10].from.x)), 5, 1);
    // The centre is at 165 and the gap reaches 15 px to either side. The nearest bars are centred
    // on 142 and 187.
    for (int x = 150; x < 180; ++x) EXPECT_EQ(ColouredRun(*b, x), 0) << x;
}

// Fixture that runs on two clocks. Main loop timers move only when a test calls Advance or Settle,
// while the audio capture runs in real time on its own. A test therefore waits for sound with
// WaitForBuffers and then steps the loop through the delayed stop. The manager is built from
// recording parts, so calls to the control point end up in a log and no device on the network is
// needed.
class RecorderScreenTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the tone file and the ALSA settings are the same for each
    // test. The environment is set before the first recording opens the device.
    static void SetUpTestSuite() {
        servertest::World::get();
        dir_ = lv::test::makeTempDir("recorder");
        std::string tone = dir_ + "/tone.raw";
        // Half of full scale is about -6 dB at the peak, well above the -37.5 dB at which the
        // meter's bars rest, so a live level shows as more than 0.
        lv::test::ffmpeg("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t):s=16000:d=30' -f s16le -ac 1 " +
                         shellQuote(tone));
        std::string home = dir_ + "/home";
        std::filesystem::create_directories(home);
        std::ofstream rc(home + "/.asoundrc");
        rc << "pcm.lumivo_tone {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" << tone
           << "\"\n  format \"raw\"\n}\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_tone", 1);
    }
    // The order matters. The manual clock comes first, so nothing is timed by the real one, and
    // the screen size is set before the popup takes its size from it.
    void SetUp() override {
        managertest::UseManualMainClock();
        lv::LVRecordViewController::registerScene();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIScreen::mainScreen().setBounds({{0, 0}, {390, 844}});
        // Must come before the first use of the shared manager, which is made from these parts.
        // The call also fills in cp_, through which a test can add renderers.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        // Starts from an empty folder, so the files a test counts are its own.
        std::filesystem::remove_all(lv::LVDataCenter::recordPath());
        std::filesystem::create_directories(lv::LVDataCenter::recordPath());
        // A current file left over from an earlier test would be appended to.
        lv::Mp3RecordingClient::sharedClient().setCurrentMp3File("");
        // Each recording 10 s after the last, so no two share a file name.
        lv::Mp3EncodeOperation::setDateSource([n = std::make_shared<std::atomic<int>>(0)] {
            // The counter sits behind a shared pointer because the function must be copyable; all
            // copies then count together. The dates are 1714572239, 1714572249, 1714572259 and so
            // on.
            return lv::Date(1714572239.0 + 10 * (*n)++);
        });
        root_ = std::make_shared<lv::UIViewController>();
        window().setRootViewController(root_);
        window().makeKeyAndVisible();
        Settle();
        popup_ = lv::LVRecordViewController::presentInPopup(*root_, false);
        // Gives the presentation time to finish, so that the button has its final place before a
        // touch is aimed at it.
        Advance(1);
        screen_ = std::dynamic_pointer_cast<lv::LVRecordViewController>(
            popup_->contentController().shared_from_this());
        // A fatal failure here skips the test's body, but TearDown still runs and so has to cope
        // with a screen that was not made.
        ASSERT_TRUE(screen_ && screen_->isViewLoaded());
    }
    // Takes things down from the outside in: capture, timers, panel, windows, the fixture's own
    // references and the manager last. The buffer limit, date source and parts are process-wide
    // and go back to their defaults.
    void TearDown() override {
        lv::AudioInputQueue::setBufferLimit(0);
        lv::Mp3EncodeOperation::setDateSource({});
        // A test that failed halfway may leave the capture running.
        if (lv::Mp3RecordingClient::sharedClient().isRecording()) lv::Mp3RecordingClient::sharedClient().stop();
        // Lets delayed work, such as a pending stop, run while the panel and the manager still
        // exist.
        Advance(5);
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        Advance(5);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        screen_.reset();
        popup_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
        // Comes after the instance is removed, so the next manager is built from the default
        // parts.
        LVMediaManager::setParts({});
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Runs what is due now without moving the clock.
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    lv::CGPoint ButtonCentre() {
        lv::UIButton& b = *screen_->recordButton;
        return b.convertPointToView({b.bounds().width() / 2, b.bounds().height() / 2}, nullptr);
    }
    // Beside the button at the same height, far enough away for the screen to offer the cancel.
    lv::CGPoint FarOff() { return {ButtonCentre().x + 150, ButtonCentre().y}; }
    // Holds until the capture has delivered `buffers` buffers (it ends there).
    void WaitForBuffers(std::size_t buffers) {
        // This thread only sleeps and does not run the main loop, so the manual clock stands still
        // here, and the buffers have to arrive on another thread.
        auto& client = lv::Mp3RecordingClient::sharedClient();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client.recorder().capturedBuffers() < buffers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failure here ends just this helper; the test is marked as failed and its body goes on.
        ASSERT_GE(client.recorder().capturedBuffers(), buffers);
    }
    // The order of a directory listing is not defined, so the tests use the first entry only after
    // checking that there is exactly one.
    std::vector<std::string> Recordings() {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(lv::LVDataCenter::recordPath()))
            out.push_back(e.path().string());
        return out;
    }
    std::string Info() { return screen_->infoLabel->text(); }
    static std::string Tag(const std::string& file, const std::string& frame) {
        // Prints the first text of the first such frame, the MIME type for a frame without text,
        // such as a picture, or "-" if there is no frame. Python's print adds a line break, which
        // the expected values must include.
        return lv::test::runCommand("/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3; "
                                    "t = ID3(sys.argv[1]).getall(sys.argv[2]); "
                                    "print(t[0].text[0] if t and hasattr(t[0], 'text') else "
                                    "(t[0].mime if t else '-'))\" " +
                                    shellQuote(file) + " " + frame);
    }

    // Shared with the recording parts, which append to it while a test reads it.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<lv::UIViewController> root_;
    std::shared_ptr<lv::PopupController> popup_;
    // These references keep the screen and popup alive, so a test about closing must drop them
    // itself.
    std::shared_ptr<lv::LVRecordViewController> screen_;
    static inline std::string dir_;
};

TEST_F(RecorderScreenTest, PopupHeightFollowsTheScreen) {
    EXPECT_EQ(popup_->contentSizeInPortrait.height, 240);
    EXPECT_EQ(popup_->contentSizeInPortrait.width, 390);
    lv::UIScreen::mainScreen().setBounds({{0, 0}, {375, 667}});
    EXPECT_EQ(lv::LVRecordViewController::popupContentSize().height, 200);
    EXPECT_EQ(lv::LVRecordViewController::popupContentSize().width, 375);
    // One point higher than 667 already gives the taller sheet. The size is worked out from the
    // screen at the time of the call, so the open popup is not needed for this.
    lv::UIScreen::mainScreen().setBounds({{0, 0}, {375, 668}});
    EXPECT_EQ(lv::LVRecordViewController::popupContentSize().height, 240);
    // Idle: the meter is stopped and shows no time yet.
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_HOLD_TO_RECORD"));
    EXPECT_EQ(screen_->spectrumView->text(), " 00:00 ");
    EXPECT_FALSE(screen_->spectrumView->isRunning());
    EXPECT_EQ(screen_->spectrumView->numberOfItems(), 30u);
    EXPECT_TRUE(screen_->prefersStatusBarHidden());
    // There is no play button in the bar until a memo has been made.
    EXPECT_FALSE(screen_->navigationItem()->rightBarButtonItem());
}

TEST_F(RecorderScreenTest, ReleasedOffTheButtonTheMemoIsDeleted) {
    lv::AudioInputQueue::setBufferLimit(10);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_RECORDING"));
    EXPECT_TRUE(lv::Mp3RecordingClient::sharedClient().isRecording());
    EXPECT_TRUE(screen_->spectrumView->isRunning());
    WaitForBuffers(10);
    // The meter reads the level ten times a second and shows the time.
    Advance(1.05);
    // Ten buffers hold about 0.5 s of sound, yet the meter shows one second: the time follows the
    // loop's clock, not the captured length.
    EXPECT_EQ(screen_->spectrumView->text(), "00:01");
    EXPECT_GT(screen_->spectrumView->levels()[0], 0);
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/library";
    std::filesystem::create_directories(dir);
    lv::UIViewRenderer::writePNG(window(), dir + "/recorder-recording.png", 1);
    touch.touchMove(FarOff());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_RELEASE_TO_CANCEL"));
    touch.touchUp();
    // The clock has not moved since the release, so a cancel ends the capture at once, unlike a
    // normal finish, which waits 0.3 s.
    EXPECT_FALSE(lv::Mp3RecordingClient::sharedClient().isRecording());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_HOLD_TO_RECORD"));
    EXPECT_TRUE(Recordings().empty());
    EXPECT_EQ(lv::Mp3RecordingClient::sharedClient().currentMp3File(), "");
    // Goes well past the 0.3 s, to show that no late finish brings up the play button for the
    // deleted memo.
    Advance(1);
    EXPECT_FALSE(screen_->navigationItem()->rightBarButtonItem());
}

// Sliding off the button cancels nothing by itself; what counts is where the finger is when it
// lifts. After that the test follows the memo through the delayed stop, the tags, the first play
// and the play button.
TEST_F(RecorderScreenTest, ReleasedBackOnTheButtonTheMemoIsTaggedAndPlayed) {
    lv::AudioInputQueue::setBufferLimit(20);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    WaitForBuffers(20);
    touch.touchMove(FarOff());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_RELEASE_TO_CANCEL"));
    touch.touchMove(ButtonCentre());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_RECORDING"));
    touch.touchUp();
    // Idle at once; the recording goes on for 0.3 s.
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_HOLD_TO_RECORD"));
    EXPECT_EQ(screen_->spectrumView->text(), " 00:00 ");
    // 0.29 s and then 0.02 s more step over the 0.3 s mark, so the stop is caught from both sides.
    Advance(0.29);
    EXPECT_TRUE(lv::Mp3RecordingClient::sharedClient().isRecording());
    Advance(0.02);
    EXPECT_FALSE(lv::Mp3RecordingClient::sharedClient().isRecording());

    auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(screen_->lastRecordedFile);
    EXPECT_EQ(*screen_->lastRecordedFile, files[0]);
    EXPECT_EQ(Tag(files[0], "TIT2"), "Recorded Sound\n");
    EXPECT_EQ(Tag(files[0], "TALB"), lv::Bundle::mainBundle().displayName() + "\n");
    EXPECT_EQ(Tag(files[0], "TPE1"), lv::UIDevice::currentDevice().name() + "\n");
    EXPECT_EQ(Tag(files[0], "APIC").rfind("image/", 0), 0u);  // the cover picture
    // 20 buffers of 50 ms make 1.0 s. The limit ends the sound there, so the extra 0.3 s adds
    // nothing, and the tolerance leaves room for the padding of MP3 frames.
    EXPECT_NEAR(lv::test::probeFormatDuration(files[0]), 1.0, 0.15);

    // Played here through the panel; the play button counts it and shows.
    auto panel = LVControlView::sharedInstance();
    // With no renderer selected, the panel plays the memo with its own player.
    ASSERT_TRUE(panel->avPlayer && panel->avPlayer->currentItem());
    EXPECT_EQ(panel->avPlayer->currentItem()->URL(), files[0]);
    // The tag counts plays: the automatic one after the recording is the first.
    EXPECT_EQ(screen_->btnPlay->tag, 1);
    EXPECT_EQ(screen_->navigationItem()->rightBarButtonItem(), screen_->btnPlay);
    // The sheet's bar shows it, although it was set after the sheet was laid out.
    Settle();
    window().layoutIfNeeded();
    // Searches the views really in the window, since a button set on the navigation item alone
    // would not prove that it is shown.
    lv::UIView* shown = lv::UIInspector::findByIdentifier(window(), "PlayRecording");
    ASSERT_NE(shown, nullptr) << lv::UIInspector::dump(window());
    EXPECT_FALSE(shown->isHidden());
    EXPECT_NE(shown->window(), nullptr);
    screen_->onBtnPlay(nullptr);
    EXPECT_EQ(screen_->btnPlay->tag, 2);
    // The play button does nothing once the file is gone.
    std::filesystem::rename(files[0], files[0] + ".moved");
    screen_->onBtnPlay(nullptr);
    // The count stays at 2, so the missing file was noticed before the play was counted.
    EXPECT_EQ(screen_->btnPlay->tag, 2);
}

// Counted from the first release, the second touch goes down at 0.1 s and up at 0.2 s, the stop is
// due at 0.3 s, and the checks follow at 0.4 s.
TEST_F(RecorderScreenTest, ATouchBeforeTheStopIsIgnored) {
    lv::AudioInputQueue::setBufferLimit(20);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    WaitForBuffers(20);
    touch.touchUp();
    Advance(0.1);
    // A second touch within the 0.3 s: no second capture, no text change.
    touch.touchDown(ButtonCentre());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_HOLD_TO_RECORD"));
    EXPECT_FALSE(screen_->spectrumView->isRunning());
    // The pending finish is what makes the screen ignore the touch. The client is still recording
    // the first memo at this point.
    EXPECT_TRUE(screen_->isFinishPending());
    Advance(0.1);
    touch.touchUp();  // its release neither finishes nor cancels anything
    Advance(0.2);
    EXPECT_FALSE(lv::Mp3RecordingClient::sharedClient().isRecording());
    auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    // Still one second, so the second touch neither cut the memo short nor added to it.
    EXPECT_NEAR(lv::test::probeFormatDuration(files[0]), 1.0, 0.15);
    EXPECT_EQ(screen_->btnPlay->tag, 1);
    // After the stop, a new touch records again.
    lv::AudioInputQueue::setBufferLimit(4);
    touch.touchDown(ButtonCentre());
    EXPECT_TRUE(lv::Mp3RecordingClient::sharedClient().isRecording());
    EXPECT_EQ(Info(), lv::NSLocalizedString("REC_RECORDING"));
    WaitForBuffers(4);
    touch.touchMove(FarOff());
    touch.touchUp();
    // The second memo was released off the button and deleted, which leaves the first one.
    EXPECT_EQ(Recordings().size(), 1u);
}

TEST_F(RecorderScreenTest, WithARendererTheMemoIsCastThroughOurServer) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    // The recording control point reports this one device, so index 0 selects it.
    cp_->renderers = {managertest::Device("Living room TV", "u1")};
    m.setMediaRenderer(0);
    // The memo has to be reachable over HTTP before a renderer can be given an address for it.
    m.addServer();
    ASSERT_TRUE(m.hasMediaRenderer());
    // Drops the calls made while setting up, so the address found below belongs to the memo.
    log_->clear();
    lv::AudioInputQueue::setBufferLimit(10);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    WaitForBuffers(10);
    touch.touchUp();
    // Exactly the delay of the stop: work due at this very moment runs as well.
    Advance(0.3);
    auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(screen_->btnPlay->tag, 1);
    // Cast instead of played here, so the panel has made no local player.
    EXPECT_FALSE(LVControlView::sharedInstance()->avPlayer);
    Advance(1);
    std::string url;
    for (const auto& call : *log_)
        if (call.rfind("open http://", 0) == 0) url = call.substr(5);
    ASSERT_FALSE(url.empty());
    EXPECT_NE(url.find("/Files/Recorded/"), std::string::npos) << url;
    // The renderer is told the memo's address on our server, by its name in "Recorded".
    std::string name = std::filesystem::path(files[0]).filename().string();
    // The date before the space is the same in the file name and in the address, whatever the
    // escaping does to the rest.
    std::string date = name.substr(0, name.find(' '));
    EXPECT_NE(url.find("/Files/Recorded/" + date), std::string::npos) << url;
    EXPECT_EQ(url.substr(url.size() - 4), ".mp3");
    m.removeServer();
}

// The stop is due 0.3 s after the release and must not depend on the screen. It must not keep the
// screen alive either.
TEST_F(RecorderScreenTest, AScreenClosedBeforeTheStopStillEndsTheRecording) {
    lv::AudioInputQueue::setBufferLimit(20);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    WaitForBuffers(20);
    touch.touchUp();
    std::weak_ptr<lv::LVRecordViewController> gone = screen_;
    // The dismissal is allowed to settle before the fixture's own references go; any reference
    // still left would then be a leak.
    popup_->dismiss(false);
    Settle();
    popup_.reset();
    screen_.reset();
    // Checked before the clock reaches 0.3 s, so the stop is still pending here and does not hold
    // the screen.
    ASSERT_TRUE(gone.expired());
    Advance(0.3);
    auto& client = lv::Mp3RecordingClient::sharedClient();
    EXPECT_FALSE(client.isRecording());
    EXPECT_EQ(client.currentMp3File(), "");  // the next recording is not appended to it
    auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    // The memo is complete, not cut off at the moment the screen closed.
    EXPECT_NEAR(lv::test::probeFormatDuration(files[0]), 1.0, 0.15);
}

TEST_F(RecorderScreenTest, ServerPathIsUnderFiles) {
    std::string docs = lv::Sandbox::documentsPath();
    // The documents folder is replaced by "$/Files" and the rest is kept as it is: the space and
    // colons are not escaped at this stage.
    EXPECT_EQ(lv::LVRecordViewController::serverPathForFile(docs + "/Recorded/2024-05-01 14:03:59.mp3"),
              "$/Files/Recorded/2024-05-01 14:03:59.mp3");
}

// Leaving stops the panel because this screen started a play. The test below is its counterpart.
TEST_F(RecorderScreenTest, LeavingAfterAPlayStopsThePanel) {
    lv::AudioInputQueue::setBufferLimit(4);
    lv::UIEventDriver touch(window());
    touch.touchDown(ButtonCentre());
    WaitForBuffers(4);
    touch.touchUp();
    // Past the 0.3 s, so the memo has been finished and its play has started.
    Advance(0.4);
    ASSERT_EQ(screen_->btnPlay->tag, 1);
    auto panel = LVControlView::sharedInstance();
    ASSERT_TRUE(panel->avPlayer);
    // A tap on the dimmed background closes the popup; the panel stops.
    screen_->backgroundViewDidTap(popup_.get());
    Advance(1);
    EXPECT_FALSE(popup_->presentingViewController());
    // A stopped panel has no player any more, which is how both tests tell stopped from playing.
    EXPECT_FALSE(panel->avPlayer);
}

// The music was started elsewhere and no memo was played from this screen, so closing it must not
// silence the panel.
TEST_F(RecorderScreenTest, LeavingWithoutAPlayLeavesThePanelAlone) {
    auto panel = LVControlView::sharedInstance();
    std::string song = lv::Sandbox::documentsPath() + "/song.mp3";
    lv::test::ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame " + shellQuote(song));
    panel->playMusic(song);
    ASSERT_TRUE(panel->avPlayer);
    screen_->backgroundViewDidTap(popup_.get());
    Advance(1);
    EXPECT_FALSE(popup_->presentingViewController());
    EXPECT_TRUE(panel->avPlayer);
    // The song is still playing, so the test ends it itself.
    panel->stop();
}

} // namespace
