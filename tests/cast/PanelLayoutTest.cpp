// The remote-control panel on the screens, on the main loop's manual clock
// with the media manager's recording control point: the successful-cast
// counter and the review request, attaching and detaching in each mode,
// where the panel sits, minimizing, the ring's drag and snap, and the pans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/SKStoreReviewController.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVProductManager.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using managertest::RecordingCtrlPoint;

namespace {

// A view controller that is also the panel's delegate and overrides nothing, so one object can go
// to both setDelegate and attachToViewController.
class Screen : public lv::UIViewController, public LVControlViewDelegate {};

// Each test starts with the shared panel stopped, one renderer selected and a phone window whose
// root is screen_. Delayed work and animations move on only when a test advances the main loop, so
// a check can be placed just before or just after a deadline.
class PanelLayout : public ::testing::Test {
protected:
    // The manual clock goes in before the manager and the panel exist, so that what they schedule
    // waits for the test. The stored cast count and the review request count outlive a test, and
    // both are zeroed because the review test compares absolute numbers.
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::lastPlayedMedia);
        lv::UserDefaults::standard().setInteger(0, lv::SettingsKey::SuccessCount);
        lv::SKStoreReviewController::resetRequestCount();
        // Hands log_ to the control point, which writes each command into it, and fills cp_ so
        // that a test can edit the list of renderers.
        managertest::StartWithOneRenderer(log_, &cp_);
        panel_ = LVControlView::sharedInstance();
        screen_ = std::make_shared<Screen>();
        window().setRootViewController(screen_);
        window().makeKeyAndVisible();
        panel_->setPlayerState(lv::TransportState::Stopped);
        Settle();
    }
    // The order matters: the panel is detached while its screen still lives, the fixture's own
    // reference goes before the shared one is reset, and the manager is removed only after the
    // leftover timers have run.
    void TearDown() override {
        panel_->detach();
        panel_.reset();
        LVControlView::resetSharedInstance();
        // Thirty seconds of manual time bring due what a test left pending, such as the ring's
        // two-second snap, so that it cannot fire in the next test.
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Advancing by zero runs what is already due, such as a redraw put off to a later turn, but
    // does not bring a timed delay any closer.
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    void Layout() { window().layoutIfNeeded(); }
    // Detaching resets the delegate, the mode and the bar button, so the three setters have to
    // come after detach() and before the attach that uses them. Calling this twice in a row is
    // fine, since the first attachment is undone here.
    void Attach(PanelUiMode mode, std::shared_ptr<lv::UIBarButtonItem> button = nullptr) {
        panel_->detach();
        panel_->setDelegate(screen_.get());
        panel_->setUiMode(mode);
        panel_->setBindButton(button);
        panel_->attachToViewController(screen_.get());
        Settle();
    }
    // One cast as the success counter sees it: Playing is reported while the panel is attached,
    // and then the panel is detached. Without the Playing report the same round counts nothing.
    void Cast() {
        Attach(0);
        panel_->OnTransportStateChanged(lv::TransportState::Playing);
        Settle();
        panel_->detach();
    }
    lv::UIView& ring() { return *panel_->toggleButtonContainer; }
    // The centre in the coordinates of the ring's superview. It runs a layout pass first, so a
    // frame set by hand survives this call only if no constraint overrides it.
    lv::CGPoint ringCentre() {
        Layout();
        lv::CGRect f = ring().frame();
        return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    }

    // What reached the renderer, without the poll's queries.
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        // The exchange empties the log while it is read, so each call returns just what was sent
        // since the previous one. The loop walks the old contents, which live until it ends.
        for (auto& c : std::exchange(*log_, {}))
            if (c != "get_state" && c != "get_position" && c != "get_volume") out.push_back(c);
        return out;
    }
    // Announces a new item, fills in its fields and reports Playing last, so that the panel
    // handles the state change with the type, duration and address in place. The duration is in
    // seconds.
    void PlayVideo(double seconds) {
        panel_->willSetMediaItem();
        panel_->setMediaType(lv::MediaType::Video);
        panel_->setMediaDuration(seconds);
        panel_->mediaInfo().set("media_url", lv::Value("http://x/a"));
        panel_->OnTransportStateChanged(lv::TransportState::Playing);
        Settle();
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    // Not owned here; the tests use it to empty the list of renderers.
    RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<LVControlView> panel_;
    // The panel is given plain pointers to this screen, so the fixture keeps it alive until the
    // panel has been detached or moved to another one.
    std::shared_ptr<Screen> screen_;
};

// The request comes with the fifth and the tenth cast: after 4 casts there are 0 requests, after 5
// there is 1, after 9 still 1, and after 10 there are 2.
TEST_F(PanelLayout, EveryFifthSuccessfulCastAsksForAReview) {
    lv::LVProductManager& product = lv::LVProductManager::sharedInstance();
    // A detach without a cast that played counts nothing.
    Attach(0);
    panel_->detach();
    EXPECT_EQ(product.successedPlayTimes(), 0);
    for (int i = 0; i < 4; ++i) Cast();
    EXPECT_EQ(product.successedPlayTimes(), 4);
    EXPECT_EQ(lv::SKStoreReviewController::requestCount(), 0);
    Cast();
    EXPECT_EQ(lv::SKStoreReviewController::requestCount(), 1);
    for (int i = 0; i < 4; ++i) Cast();
    EXPECT_EQ(lv::SKStoreReviewController::requestCount(), 1);
    Cast();
    EXPECT_EQ(product.successedPlayTimes(), 10);
    EXPECT_EQ(lv::SKStoreReviewController::requestCount(), 2);
    // Stored where the settings keep it.
    EXPECT_EQ(lv::UserDefaults::standard().integerForKey(lv::SettingsKey::SuccessCount), 10);
}

// The cases run one after another on the same panel, so each attachment also has to clear what the
// one before it left. The checks after the loop list what a detach puts back.
TEST_F(PanelLayout, AttachingInEachModeAndDetaching) {
    // One row per mode and binding. ringAlpha is compared only where ringShown is true, so the
    // zeros in the other rows are fillers.
    struct Case {
        PanelUiMode mode;
        bool bound;
        bool panelShown, ringShown;
        double ringAlpha;
    };
    const Case cases[] = {
        {0, false, false, true, 0.4},   // stopped: a faint ring
        {0, true, false, true, 0.4},    // the ring sits in the bar button
        {1, false, false, false, 0},    // the screen has its own toggle
        {1, true, false, false, 0},
        {2, false, true, false, 0},     // music player: slid up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.bound ? " bound" : ""));
        auto button = c.bound ? std::make_shared<lv::UIBarButtonItem>() : nullptr;
        Attach(c.mode, button);
        EXPECT_EQ(panel_->viewController(), screen_.get());
        EXPECT_EQ(panel_->superview(), &screen_->view());
        EXPECT_EQ(panel_->tag(), PanelAutoHiddenTag);
        EXPECT_EQ(!panel_->isHidden(), c.panelShown);
        EXPECT_EQ(!ring().isHidden(), c.ringShown);
        if (c.ringShown) {
            EXPECT_EQ(ring().superview(), &screen_->view());
            // The ring is no longer hidden but is still drawn at 0: the presentation value is what
            // is on screen during the fade, which has ended 0.3 s later.
            EXPECT_NEAR(ring().presentationAlpha(), 0, 1e-9);
            Advance(0.3);
            EXPECT_DOUBLE_EQ(ring().presentationAlpha(), c.ringAlpha);
        }
        if (c.mode == 2) {
            // It starts below the screen and springs into place.
            EXPECT_DOUBLE_EQ(panel_->presentationTransform().ty, 129) << "just below the screen";
            Advance(0.6);
            EXPECT_TRUE(panel_->presentationTransform().isIdentity());
            // In this mode minimized() stays true with the panel in full view, so it cannot be
            // used to tell whether the panel is visible.
            EXPECT_TRUE(panel_->minimized());
            panel_->minimize(false);
            EXPECT_FALSE(panel_->isHidden()) << "never minimized in music mode";
        }
    }
    // The last case left the panel in mode 2, without the toggle button, so the defaults checked
    // here really are restored by the detach.
    panel_->detach();
    EXPECT_EQ(panel_->superview(), nullptr);
    EXPECT_EQ(ring().superview(), nullptr);
    EXPECT_EQ(panel_->viewController(), nullptr);
    EXPECT_EQ(panel_->delegate(), nullptr);
    EXPECT_EQ(panel_->bindButton(), nullptr);
    EXPECT_EQ(panel_->uiMode(), 0);
    EXPECT_TRUE(panel_->useToggleButton());
    EXPECT_FALSE(panel_->btnHide->isHidden());
}

// In mode 2 btnHide serves as the MP3 switch: opaque when conversion is on, at 0.3 when it is off,
// and hidden when no renderer is selected.
TEST_F(PanelLayout, MusicModeReadsTheConversionSwitch) {
    struct Case {
        bool convert, renderer;
        double alpha;
        bool hidden;
    };
    for (const Case& c : {Case{true, true, 1.0, false}, Case{false, true, 0.3, false}, Case{true, false, 1.0, true}}) {
        lv::UserDefaults::standard().setBool(c.convert, lv::SettingsKey::ConvertMusicToMP3);
        // The comma keeps both steps under the if. Nothing brings the renderer back afterwards, so
        // the case without one has to be the last.
        if (!c.renderer) cp_->renderers.clear(), LVMediaManager::shareInstance().setMediaRenderer(-1);
        // The mode is already 2 from the second case on, and the button must still follow the
        // changed setting, so setting the same mode again may not be skipped as a no-op.
        panel_->setUiMode(2);
        EXPECT_EQ(lv::LVMusicHelper::sharedInstance().convertMusicToMP3(), c.convert);
        EXPECT_DOUBLE_EQ(panel_->btnHide->alpha(), c.alpha);
        EXPECT_EQ(panel_->btnHide->isHidden(), c.hidden);
        EXPECT_FALSE(panel_->useToggleButton());
    }
}

// The music player opened with no renderer, then one chosen from its cast
// button: the MP3 switch comes then, and goes with the renderer.
TEST_F(PanelLayout, TheMusicModesSwitchFollowsTheRendererChosenThere) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    // An index of -1 deselects the renderer but leaves it in the control point's list, which is
    // why index 0 can choose it again below.
    m.setMediaRenderer(-1);
    Attach(2);
    EXPECT_TRUE(panel_->btnHide->isHidden());
    m.setMediaRenderer(0);
    ASSERT_TRUE(m.hasMediaRenderer());
    // The test reports the change to the panel itself and then settles; the button is checked only
    // after that turn has run.
    panel_->onRendererSelected();
    Settle();
    EXPECT_FALSE(panel_->btnHide->isHidden());
    m.setMediaRenderer(-1);
    panel_->onRendererRemoved();
    Settle();
    EXPECT_TRUE(panel_->btnHide->isHidden());
}

// The panel is 95 pt high when its view ends above the home indicator and 129 pt, 34 more, when it
// has to cover the indicator's area.
TEST_F(PanelLayout, PlacementAlongTheBottomOfTheScreen) {
    // Full screen on the phone: 34 pt of home indicator below the guide.
    Attach(0);
    panel_->maximize(false);
    Layout();
    lv::CGRect f = panel_->frame();
    double guide = screen_->view().bounds().size.height - 34;
    EXPECT_DOUBLE_EQ(f.size.height, 129);
    // With a view 844 pt high the guide is at 810, so the panel runs from 725 to 854, and its last
    // 10 pt lie below the screen's edge.
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, guide + 44);
    EXPECT_DOUBLE_EQ(f.size.width, 390);

    // A screen above a tab bar: its view ends above the home indicator.
    auto root = std::make_shared<lv::UIViewController>();
    window().setRootViewController(root);
    auto tabbed = std::make_shared<Screen>();
    tabbed->view().setFrame({{0, 0}, {390, 844 - 83}});
    root->view().addSubview(tabbed->view().shared_from_this());
    Layout();
    // The smaller height depends on this inset being 0. If the view still reached the home
    // indicator, the checks below would be about the first case again.
    ASSERT_DOUBLE_EQ(tabbed->view().safeAreaInsets().bottom, 0);
    // The Attach helper would put the panel back on screen_, so the move to the other screen is
    // spelled out here.
    panel_->detach();
    panel_->attachToViewController(tabbed.get());
    panel_->maximize(false);
    Layout();
    f = panel_->frame();
    EXPECT_DOUBLE_EQ(f.size.height, 95);
    // The bottom edge is now the view's own, at 761, which puts the top of the panel at 666.
    EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, 844 - 83);
}

// Three drops: near the left edge and left alone, near the edge but picked up again, and in the
// middle. Only the first one moves the ring.
TEST_F(PanelLayout, TheRingSnapsToANearEdgeTwoSecondsAfterTheDrop) {
    Attach(0);
    Advance(0.3);
    // Dragged through the changed state, the ring is placed by its centre.
    lv::UIView& view = screen_->view();
    // Takes a centre and sets the frame of the 44 pt ring around it: a centre of (20, 400) gives
    // the origin (-2, 378).
    auto placeAt = [&](double x, double y) {
        // What a drag leaves: the ring constrained by its top-left corner.
        ring().setTranslatesAutoresizingMaskIntoConstraints(true);
        for (const auto& c : ring().constraints()) c->setActive(false);
        ring().setFrame({{x - 22, y - 22}, {44, 44}});
    };
    placeAt(20, 400);
    auto& g = *panel_->panToggle;
    // The state is forced and the handler called by hand, so the drop happens at an exact point of
    // the manual clock.
    g.forceState(lv::UIGestureRecognizerState::Ended);
    panel_->toggleButtonGesture(g);
    // 1.9 s is just short of the delay and the next 0.2 s passes it. The further second gives the
    // slide time to finish, so the position read is the final one.
    Advance(1.9);
    EXPECT_DOUBLE_EQ(ringCentre().x, 20);
    Advance(0.2);
    Advance(1.0);
    // A centre on the edge itself leaves half of the ring, 22 pt, outside the view. The height at
    // which it was dropped is kept.
    EXPECT_DOUBLE_EQ(ringCentre().x, 0);
    EXPECT_DOUBLE_EQ(ringCentre().y, 400);
    EXPECT_DOUBLE_EQ(ring().alpha(), 0.3);

    // Dragged again within the 2 s: no snap.
    placeAt(25, 300);
    g.forceState(lv::UIGestureRecognizerState::Ended);
    panel_->toggleButtonGesture(g);
    Advance(1);
    // The new drag begins one second after the drop, and the 3 s that follow run well past the
    // moment when the first drop would have snapped. No second drop is reported, so a move could
    // only come from the old timer.
    g.forceState(lv::UIGestureRecognizerState::Began);
    panel_->toggleButtonGesture(g);
    Advance(3);
    EXPECT_DOUBLE_EQ(ringCentre().x, 25);

    // Dropped in the middle it stays.
    placeAt(view.bounds().size.width / 2, 300);
    g.forceState(lv::UIGestureRecognizerState::Ended);
    panel_->toggleButtonGesture(g);
    Advance(3);
    EXPECT_DOUBLE_EQ(ringCentre().x, view.bounds().size.width / 2);
}

// A ring that belongs to a bar button has no free position, so a drag must leave it alone, and the
// panel folds by a squeeze that hides it only when it ends.
TEST_F(PanelLayout, WithABoundBarButtonDraggingDoesNothingAndMinimizingSqueezes) {
    auto button = std::make_shared<lv::UIBarButtonItem>();
    Attach(0, button);
    panel_->bindToButton();
    EXPECT_EQ(button->customView, panel_->toggleButtonContainer);
    // Kept as a plain address to compare with: binding the same item again must leave the very
    // same container in place, as the item already shows it.
    auto* before = panel_->toggleButtonContainer.get();
    panel_->setBindButton(button);
    EXPECT_EQ(panel_->toggleButtonContainer.get(), before) << "the same item does not rebuild the ring";

    auto& g = *panel_->panToggle;
    g.forceState(lv::UIGestureRecognizerState::Began);
    panel_->toggleButtonGesture(g);
    // alpha() is the value the fade is heading for, so it already reads 0.4 here although no time
    // has passed since attaching.
    EXPECT_DOUBLE_EQ(ring().alpha(), 0.4) << "the drag is ignored";

    panel_->maximize(false);
    EXPECT_FALSE(panel_->minimized());
    panel_->minimize(true);
    EXPECT_FALSE(panel_->isHidden()) << "hidden only at the end of the squeeze";
    Advance(0.4);
    EXPECT_TRUE(panel_->isHidden());
    EXPECT_TRUE(panel_->minimized());
}

// Three ways to fold: at once, animated into the ring when a renderer is selected, and animated
// into nothing when there is none. They differ in the ring's final alpha and in the panel's tag.
TEST_F(PanelLayout, Minimizing) {
    Attach(0);
    Advance(0.3);
    panel_->maximize(false);
    EXPECT_FALSE(panel_->minimized());
    EXPECT_TRUE(ring().isHidden());
    // Not animated: hidden at once.
    panel_->minimize(false);
    EXPECT_TRUE(panel_->isHidden());

    // Animated while stopped with a renderer: into the ring.
    panel_->maximize(false);
    // Attaching left PanelAutoHiddenTag on the panel. Clearing it lets the check below show that
    // folding into the ring does not set it, while the last case shows that folding into nothing
    // does.
    panel_->setTag(0);
    panel_->minimize(true);
    // At 0.1 s the ring is already there while the panel still shrinks towards it; by 0.35 s the
    // panel is hidden.
    Advance(0.1);
    EXPECT_FALSE(ring().isHidden());
    Advance(0.25);
    EXPECT_TRUE(panel_->isHidden());
    // The squeeze has to be undone once the panel is hidden, or the panel would still carry the
    // shrunken shape when it is shown next.
    EXPECT_TRUE(panel_->transform().isIdentity());
    EXPECT_DOUBLE_EQ(ring().alpha(), 0.5);
    EXPECT_EQ(panel_->tag(), 0);

    // Animated while stopped without renderer: into nothing.
    cp_->renderers.clear();
    LVMediaManager::shareInstance().setMediaRenderer(-1);
    panel_->maximize(false);
    panel_->minimize(true);
    Advance(0.4);
    EXPECT_TRUE(panel_->isHidden());
    EXPECT_TRUE(ring().isHidden());
    EXPECT_DOUBLE_EQ(ring().alpha(), 0);
    EXPECT_EQ(panel_->tag(), PanelAutoHiddenTag);
}

// The slider gets a range, a value and is enabled, so the position pan has something to scrub. The
// ring's pan is then refused by the same method with the panel in the same state.
TEST_F(PanelLayout, OnlyThePanelsOwnPanMayBegin) {
    Attach(0);
    panel_->maximize(false);
    Layout();
    panel_->sliderProgress->maximumValue = 600;
    panel_->sliderProgress->setEnabled(true);
    panel_->sliderProgress->setValue(100);
    EXPECT_TRUE(panel_->gestureRecognizerShouldBegin(panel_->panProgress.get()));
    EXPECT_FALSE(panel_->gestureRecognizerShouldBegin(panel_->panToggle.get()));
}

// Real touches go through the window, so the pans are recognized from movement and not forced.
// Both directions start from the same spot and send a single command after the finger lifts.
TEST_F(PanelLayout, PansScrubThePositionAndSetTheVolume) {
    Attach(0);
    panel_->maximize(false);
    PlayVideo(600);
    Layout();
    ASSERT_TRUE(panel_->sliderProgress->isEnabled());
    panel_->sliderProgress->setValue(100);
    // Drops what starting the video sent, so that the next Commands() holds nothing but the pan's
    // own output.
    std::exchange(*log_, {});
    lv::CGRect f = panel_->frameInWindow();
    double width = panel_->sliderProgress->bounds().size.width;
    ASSERT_GT(width, 0);
    lv::UIEventDriver touch(window());

    // Horizontal: from the start value by the translation over the width.
    // A spot of the panel with no control under it (below the play button).
    lv::CGPoint from{f.origin.x + 30, f.origin.y + 100};
    touch.touchDown(from);
    // Six moves of 10 pt make 60 pt. Were the slider 240 pt wide, the value would go from 100 to
    // 100 + 600 * 60 / 240 = 250.
    for (int i = 1; i <= 6; ++i) {
        lv::UIEventDriver::wait(0.02);
        touch.touchMove({from.x + 10.0 * i, from.y});
    }
    EXPECT_NEAR(panel_->sliderProgress->value(), 100 + 600 * 60 / width, 1e-3);
    EXPECT_TRUE(panel_->sliderProgress->isSelected());
    EXPECT_TRUE(Commands().empty()) << "no seek before the finger lifts";
    touch.touchUp();
    lv::UIEventDriver::wait(0);
    Settle();
    // The release ends the highlight, but the slider can stay selected for a while as it waits for
    // the seek, which is why the vertical part advances the clock first.
    EXPECT_FALSE(panel_->sliderProgress->isHighlighted());
    auto sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    // The target is cut to whole seconds: 250.9 would be sent as 00:04:10. The hours can be a
    // fixed 00 because the video is 600 s long.
    int seconds = static_cast<int>(100 + 600 * 60 / width);
    char want[32];
    std::snprintf(want, sizeof want, "seek 00:%02d:%02d", seconds / 60, seconds % 60);
    EXPECT_EQ(sent[0], want);

    // Vertical: 30 pt up from volume 50, once the seek's hold is over.
    Advance(5);
    ASSERT_FALSE(panel_->sliderProgress->isSelected());
    // The expected 80 counts from this value: 30 pt upwards add 30, one step of volume per point.
    ASSERT_EQ(panel_->volume(), 50);
    ASSERT_TRUE(panel_->btnVolumeUp->isEnabled());
    touch.touchDown(from);
    for (int i = 1; i <= 6; ++i) {
        lv::UIEventDriver::wait(0.02);
        touch.touchMove({from.x, from.y - 5.0 * i});
    }
    // The label follows the finger during the drag, while the renderer hears of the volume only
    // after the release.
    EXPECT_EQ(panel_->lblInfo->text(), "80%");
    EXPECT_EQ(panel_->lblInfo->tag(), 1);
    touch.touchUp();
    lv::UIEventDriver::wait(0);
    Settle();
    // One command for six moves: the volumes passed on the way are not sent.
    EXPECT_EQ(Commands(), std::vector<std::string>{"set_volume 80"});
    EXPECT_EQ(panel_->panVolume(), 80);
}

// The crop takes the shorter side, 200, and centres it: (300 - 200) / 2 = 50, so columns 50 to 249
// remain, which are the green ones.
TEST_F(PanelLayout, ArtworkIsTheCentredSquare) {
    Attach(0);
    panel_->maximize(false);
    Layout();
    // 300 x 200: red, green in the middle 200 x 200, blue.
    auto bitmap = lv::Bitmap::create(300, 200);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            bitmap->setPixel(x, y, x < 50 ? lv::RGBA{255, 0, 0, 255} : x < 250 ? lv::RGBA{0, 255, 0, 255} : lv::RGBA{0, 0, 255, 255});
    lv::UIImage art = lv::UIImage::imageWithBitmap(std::move(*bitmap));
    panel_->setThumbnail(art);
    ASSERT_TRUE(panel_->thumbnail().CGImage());
    EXPECT_EQ(panel_->thumbnail().CGImage()->width(), 200);
    EXPECT_EQ(panel_->thumbnail().CGImage()->height(), 200);
    // Time for the change of picture to finish, so that the render below does not catch a mixture
    // of old and new.
    Advance(0.6);
    // The play button shows only green.
    lv::UIImage shot = lv::UIViewRenderer::imageOfView(*panel_->btnPlay, 1);
    const lv::Bitmap* b = shot.CGImage();
    ASSERT_TRUE(b);
    // Points near the top, left and right of the button. The bounds accept a tinted green, but
    // plain red or blue would fail them.
    for (auto [x, y] : {std::pair{b->width() / 2, 8}, std::pair{12, b->height() / 2},
                        std::pair{b->width() - 12, b->height() / 2}}) {
        lv::RGBA p = b->pixel(x, y);
        EXPECT_GT(p.g, 150) << x << "," << y;
        EXPECT_LT(p.r, 80) << x << "," << y;
        EXPECT_LT(p.b, 80) << x << "," << y;
    }
    // Nil keeps the stored artwork and shows the type's picture.
    panel_->setThumbnail(lv::UIImage());
    EXPECT_EQ(panel_->thumbnail().CGImage()->width(), 200);
}

// Icon changes are put off to a later turn of the main loop, and of several requests within one
// turn only the last is drawn.
TEST_F(PanelLayout, TheStatusIconOfTheLastStateOfATurnWins) {
    Attach(0);
    panel_->maximize(false);
    Layout();
    Settle();
    std::int64_t before = panel_->statusIconState();
    panel_->updateStatusButtonIconByState(1);
    panel_->updateStatusButtonIconByState(4);
    EXPECT_EQ(panel_->statusIconState(), before) << "drawn on a later turn";
    Settle();
    EXPECT_EQ(panel_->statusIconState(), 4);
    // State 1 is the turning loading icon. No animation here means that the overtaken request did
    // not leave its rotation behind on icon 4.
    EXPECT_TRUE(panel_->imgStatus->layer().animationKeys().empty());
    panel_->OnTransportStateChanged(lv::TransportState::Transitioning);
    Settle();
    EXPECT_EQ(panel_->statusIconState(), 1);
    EXPECT_FALSE(panel_->imgStatus->layer().animationKeys().empty()) << "loading turns";
    // Two reports in one turn: the pause is overtaken by the error, icon 5 is drawn, and the
    // rotation started by Transitioning must have been removed.
    panel_->OnTransportStateChanged(lv::TransportState::PausedPlayback);
    panel_->OnTransportStateChanged(lv::TransportState::ErrorOccurred);
    Settle();
    EXPECT_EQ(panel_->statusIconState(), 5);
    EXPECT_TRUE(panel_->imgStatus->layer().animationKeys().empty());
}

// The name of the casting device says nothing about the song, so it is stored as no author. The
// label is read without settling, so the setters have to rebuild it at once.
TEST_F(PanelLayout, AnAuthorEqualToTheDevicesNameIsNotShown) {
    panel_->setMediaType(lv::MediaType::Music);
    panel_->setTitle("Song");
    panel_->setMediaAuthor(lv::UIDevice::currentDevice().name());
    EXPECT_EQ(panel_->mediaAuthor(), std::nullopt);
    EXPECT_EQ(panel_->lblTitle->text(), "Song");
    panel_->setMediaAuthor(std::string("Band"));
    EXPECT_EQ(panel_->lblTitle->text(), "Song - Band");
}

// Pictures for a person to look at: the maximized panel on the phone and the
// pad, and the floating ring, in build/test-output/cast; on each device the
// panel's rows fill the screen's width and the ring sits at its corner.
// What a person sees: choosing a TV unfolds the panel with the TV's name,
// its x folds it back into the ring, and the ring follows the position
// reports of the song.
TEST_F(PanelLayout, ChoosingATvShowsThePanelItsCloseButtonFoldsItAndTheRingShowsTheProgress) {
    Attach(0);
    Advance(1);
    ASSERT_TRUE(panel_->minimized());
    // Being told of a chosen renderer unfolds the minimized panel by itself; no call to maximize
    // is needed.
    panel_->onRendererSelected();
    Advance(1);
    Layout();
    EXPECT_FALSE(panel_->minimized());
    EXPECT_FALSE(panel_->isHidden());
    EXPECT_EQ(panel_->lblTitle->text(), "iPhone → Living room TV");
    EXPECT_TRUE(ring().isHidden());

    lv::UIEventDriver touch(window());
    // The tap lands where the button lies in the window, so it relies on the layout pass above.
    touch.tap(*panel_->btnHide);
    Advance(1);
    EXPECT_TRUE(panel_->minimized());
    EXPECT_TRUE(panel_->isHidden());
    EXPECT_FALSE(ring().isHidden());
    // The ring's own button unfolds it again.
    Layout();
    touch.tap(ring());
    Advance(1);
    EXPECT_FALSE(panel_->minimized());
    panel_->minimize(false);

    // An unchecked cast: it holds because the container returned as a plain view is the round
    // progress view.
    auto& round = static_cast<lv::RoundProgressView&>(ring());
    PlayVideo(120);
    // The report carries position and duration in milliseconds, although the item's duration was
    // given in seconds: 22000 of 120000 is about 0.183 of the ring.
    panel_->OnRendererPositionChanged(lv::Array{lv::Value(22000), lv::Value(120000)});
    EXPECT_NEAR(round.progress(), 22.0 / 120, 1e-6);
    panel_->OnRendererPositionChanged(lv::Array{lv::Value(60000), lv::Value(120000)});
    EXPECT_NEAR(round.progress(), 0.5, 1e-6);
    // Announcing the next item empties the ring, so the old song's progress does not stay until
    // the first report of the new one.
    panel_->willSetMediaItem();
    EXPECT_EQ(round.progress(), 0);

    // The TV gone, the panel folds itself.
    panel_->maximize(false);
    cp_->renderers.clear();
    LVMediaManager::shareInstance().setMediaRenderer(-1);
    panel_->onRendererRemoved();
    Advance(1);
    EXPECT_TRUE(panel_->minimized());
}

// The play-mode button stands out from the panel as much as the stop button.
TEST_F(PanelLayout, ThePlayModeButtonIsDrawnInTheTint) {
    // A delegate that answers for kOnEndOfPlay alone, which is what a playlist screen handles; the
    // play-mode button is expected to be visible with it.
    struct Playlist : LVControlViewDelegate {
        bool respondsToSelector(Selector s) const override { return s == kOnEndOfPlay; }
    } playlist;
    Attach(0);
    // Set after Attach, which would otherwise put screen_ back as the delegate.
    panel_->setDelegate(&playlist);
    PlayVideo(300);
    panel_->maximize(false);
    Advance(1);
    Layout();
    ASSERT_FALSE(panel_->btnPlayMode->isHidden());
    // At scale 1 one point is one pixel, so the frames below can be used directly as bitmap
    // coordinates.
    lv::UIImage shot = lv::UIViewRenderer::imageOfView(*panel_, 1);
    ASSERT_TRUE(shot);
    const lv::Bitmap& bitmap = *shot.CGImage();
    // The largest difference from the background within a button.
    lv::RGBA background = bitmap.pixel(static_cast<int>(panel_->bounds().size.width) - 2,
                                       static_cast<int>(panel_->bounds().size.height) - 2);
    // The strongest pixel of a button, measured as the sum of the three channel differences. On
    // white, a pixel of (0, 122, 255) gives 255 + 133 + 0 = 388.
    auto contrast = [&](lv::UIView& button) {
        lv::CGRect f = button.convertRectToView(button.bounds(), panel_.get());
        int most = 0;
        for (int y = static_cast<int>(f.minY()); y < static_cast<int>(f.maxY()); ++y)
            for (int x = static_cast<int>(f.minX()); x < static_cast<int>(f.maxX()); ++x) {
                lv::RGBA p = bitmap.pixel(x, y);
                most = std::max(most, std::abs(p.r - background.r) + std::abs(p.g - background.g) +
                                          std::abs(p.b - background.b));
            }
        return most;
    };
    int stop = contrast(*panel_->btnStop), mode = contrast(*panel_->btnPlayMode);
    EXPECT_GT(stop, 150);
    // The product comes before the division, so little is lost to rounding: with stop at 400, mode
    // has to reach 300.
    EXPECT_GE(mode, stop * 3 / 4) << "stop " << stop << ", mode " << mode;
    // The playlist is local to this test and the panel holds only a pointer to it, so the delegate
    // is put back before the object goes.
    panel_->setDelegate(screen_.get());
}

// Renders the panel on both devices and, before each picture, checks the frames its rows must
// have. The pad comes second and the ring is drawn last, still on the pad.
TEST_F(PanelLayout, Screenshots) {
    auto output = [](const std::string& name) {
        std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/cast";
        std::filesystem::create_directories(dir);
        return dir + "/" + name + ".png";
    };
    // Fixed content for both devices, so the pictures differ only by screen. The 5400 s video
    // makes the time text long, which is what the truncation check below needs.
    auto describe = [&] {
        PlayVideo(5400);
        panel_->setTitle("Big Buck Bunny");
        panel_->setMediaTypeIcon(std::string("HD"));
        panel_->setThumbnail(lv::UIImage());
        panel_->updateWithMediaTime(1234, 5400);
        screen_->view().setBackgroundColor(lv::UIColor::whiteColor());
    };
    for (bool pad : {false, true}) {
        if (pad) {
            // The panel still points to the phone's screen, so it is detached before that screen
            // is replaced. The profile changes before the new screen is created and shown, so that
            // it is laid out at the pad's size.
            panel_->detach();
            lv::ScreenModel::apply(lv::DeviceProfile::pad());
            screen_ = std::make_shared<Screen>();
            window().setRootViewController(screen_);
            window().makeKeyAndVisible();
        }
        Attach(0);
        const lv::CGRect screen = screen_->view().bounds();
        // Read from the view because the devices differ: the inset is 34 on the phone and 20 on
        // the pad.
        const double guide = screen.size.height - screen_->view().safeAreaInsets().bottom;
        // 20 pt from the right edge, 15 pt above the guide.
        auto ringAtItsCorner = [&] {
            EXPECT_EQ(ring().frame(), (lv::CGRect{{screen.size.width - 64, guide - 59}, {44, 44}})) << (pad ? "pad" : "phone");
        };
        Layout();
        // Checked before the panel is maximized, because that hides the ring.
        ringAtItsCorner();
        describe();
        panel_->maximize(false);
        Advance(1);
        Layout();
        EXPECT_FALSE(panel_->isHidden());
        // Each row runs from the play button to 8 pt before the right edge.
        SCOPED_TRACE(pad ? "pad" : "phone");
        EXPECT_EQ(panel_->frame().size.width, screen.size.width);
        EXPECT_EQ(panel_->view->frame().size.width, screen.size.width);
        EXPECT_EQ(panel_->btnPlay->frame(), (lv::CGRect{{10, 10}, {55, 55}}));
        lv::CGRect slider = panel_->sliderProgress->frame(), progress = panel_->lblProgress->frame();
        // The play button ends at 10 + 55 = 65, and 8 pt of space put the slider at 73.
        EXPECT_EQ(slider.minX(), 73);
        EXPECT_GT(slider.width(), screen.size.width / 2);
        EXPECT_EQ(slider.maxX() + 6, progress.minX());
        EXPECT_EQ(progress.maxX(), screen.size.width - 8);
        EXPECT_FALSE(panel_->lblProgress->isTruncated()) << panel_->lblProgress->text();
        EXPECT_EQ(panel_->sliderProgress->bufferProgress->frame().size.width, slider.width());
        EXPECT_EQ(panel_->btnHide->frame().maxX(), screen.size.width - 8);
        // The badge keeps its text's width; the title takes the rest of the row.
        EXPECT_LT(panel_->lblMediaType->frame().width(), 40);
        EXPECT_EQ(panel_->lblTitle->frame().maxX(), panel_->btnHide->frame().minX() - 4);
        ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), output(pad ? "panel-maximized-pad" : "panel-maximized-phone"), 2));
    }
    panel_->minimize(true);
    Advance(1);
    Layout();
    EXPECT_FALSE(ring().isHidden());
    // Minimized on the pad, the ring is back at the pad's corner.
    EXPECT_EQ(ring().frame(), (lv::CGRect{{820 - 64, 1180 - 20 - 59}, {44, 44}}));
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), output("panel-ring"), 2));
    // The profile is shared by the whole process, so the phone is put back for tests that do not
    // choose one themselves.
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
}

} // namespace
