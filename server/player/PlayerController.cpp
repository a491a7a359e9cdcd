/*
 * Joins a player manager, a video view and an optional control view inside a container. The
 * manager's events go to the control view first and then to this object's own callbacks, and the
 * control view's buttons come back as play, pause or full-screen calls. Full screen moves the same
 * two views from the container into its window and back, and layoutPlayer then fits them to
 * whichever holds them.
 */
#include "server/player/PlayerController.h"

#include "platform/ui/UIWindow.h"

namespace lv {

namespace {

// A quarter turn clockwise.
constexpr CGAffineTransform kQuarterTurn{0, 1, -1, 0, 0, 0};

} // namespace

PlayerController::PlayerController(std::shared_ptr<PlayerManager> manager, std::shared_ptr<UIView> containerView)
    : manager_(std::move(manager)), container_(std::move(containerView)) {
    playerView_ = std::make_shared<AVPlayerView>();
    playerView_->setAccessibilityIdentifier("player.video");
    // The video takes no touches.
    playerView_->setUserInteractionEnabled(false);
    container_->addSubview(playerView_);
    playerView_->setPlayer(manager_->player());

    // The manager may swap its player object, so the view is pointed at the current one each time.
    manager_->playerChanged = [this] { playerView_->setPlayer(manager_->player()); };
    manager_->playerPlayStateChanged = [this](PlayerPlaybackState state) {
        if (controlView_) controlView_->setPlaying(state == PlayerPlaybackState::Playing);
        if (playerPlayStateChanged) playerPlayStateChanged(state);
    };
    manager_->playerPlayTimeChanged = [this](double current, double duration) {
        if (controlView_) {
            controlView_->setPlayTime(current, duration);
            // The cover stays up until the video view has a picture to show, which is checked at
            // every time report.
            if (playerView_->isReadyForDisplay()) controlView_->setCoverHidden(true);
        }
        if (playerPlayTimeChanged) playerPlayTimeChanged(current, duration);
    };
    manager_->playerDidToEnd = [this] {
        if (playerDidToEnd) playerDidToEnd();
    };
    layoutPlayer();
}

PlayerController::~PlayerController() {
    // Full screen ends with the player: nothing of it stays in the window.
    if (fullScreen_) {
        playerView_->removeFromSuperview();
        if (controlView_) controlView_->removeFromSuperview();
    }
    // These closures hold a plain `this`, and the manager is shared and may outlive the
    // controller, so they are cleared here, as are the control view's below.
    manager_->playerChanged = nullptr;
    manager_->playerPlayStateChanged = nullptr;
    manager_->playerPlayTimeChanged = nullptr;
    manager_->playerDidToEnd = nullptr;
    if (controlView_) {
        controlView_->playPauseCallback = nullptr;
        controlView_->fullScreenCallback = nullptr;
    }
}

void PlayerController::setControlView(std::shared_ptr<PlayerControlView> controlView) {
    if (controlView_) controlView_->removeFromSuperview();
    controlView_ = std::move(controlView);
    // Passing null just removes the old control view.
    if (!controlView_) return;
    (fullScreen_ && playerView_->superview() ? playerView_->superview() : container_.get())->addSubview(controlView_);
    controlView_->setPlaying(manager_->isPlaying());
    controlView_->playPauseCallback = [this] {
        if (manager_->isPlaying())
            manager_->pause();
        else
            manager_->play();
    };
    controlView_->fullScreenCallback = [this] { enterFullScreen(!fullScreen_, true); };
    layoutPlayer();
}

void PlayerController::setViewControllerDisappear(bool disappeared) {
    // A repeated call must not run the body twice: a second "disappeared" would find the player
    // already paused and forget that it has to resume.
    if (disappeared == disappeared_) return;
    disappeared_ = disappeared;
    if (disappeared) {
        // The player goes back into its screen, which takes it along.
        if (fullScreen_) enterFullScreen(false, false);
        // Remembered so that coming back resumes only what was playing; a video the user had
        // paused stays paused.
        pausedByDisappearing_ = manager_->isPlaying();
        if (pausedByDisappearing_) manager_->pause();
    } else if (pausedByDisappearing_) {
        pausedByDisappearing_ = false;
        manager_->play();
    }
}

bool PlayerController::landscapeFullScreen() const {
    PlayerFullScreenMode mode = controlView_ ? controlView_->fullScreenMode() : PlayerFullScreenMode::Automatic;
    if (mode != PlayerFullScreenMode::Automatic) return mode == PlayerFullScreenMode::Landscape;
    const auto& player = manager_->player();
    if (!player || !player->currentItem()) return true;
    CGSize size = player->currentItem()->presentationSize();
    // Square pictures and a size still at 0 x 0 count as landscape; 1080 x 1920 gives portrait.
    return !(size.height > size.width);
}

void PlayerController::enterFullScreen(bool fullScreen, bool animated) {
    (void)animated;
    if (fullScreen == fullScreen_) return;
    UIWindow* window = container_->window();
    // Entering needs a visible screen and a window to move into. Leaving is not held back, which
    // setViewControllerDisappear relies on, as it sets disappeared_ first.
    if (fullScreen && (disappeared_ || !window)) return;
    // Called only when a switch really happens, and before any view moves.
    if (orientationWillChange) orientationWillChange(fullScreen);
    fullScreen_ = fullScreen;
    UIView* host = fullScreen ? static_cast<UIView*>(window) : container_.get();
    // Adding a view to a new parent takes it out of the old one. The controls go in after the
    // video so that they lie above it.
    host->addSubview(playerView_);
    if (controlView_) host->addSubview(controlView_);
    if (controlView_) controlView_->setFullScreen(fullScreen);
    layoutPlayer();
}

void PlayerController::layoutPlayer() {
    std::vector<UIView*> views{playerView_.get()};
    if (controlView_) views.push_back(controlView_.get());
    UIWindow* window = fullScreen_ ? container_->window() : nullptr;
    for (UIView* v : views) {
        // The frame is not meaningful under a rotation, so an earlier quarter turn is undone
        // before any frame is set.
        v->setTransform(CGAffineTransformIdentity);
        if (!window) {
            v->setFrame(container_->bounds());
            continue;
        }
        CGRect b = window->bounds();
        if (landscapeFullScreen()) {
            // Turned on its side: the long edge of the window runs across the picture.
            v->setBounds({{0, 0}, {b.size.height, b.size.width}});
            // Bounds and centre are set instead of the frame because the view is turned about its
            // centre. In a 390 x 844 window the view is 844 x 390 around (195, 422), and the turn
            // makes it cover the window exactly.
            v->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
            v->setTransform(kQuarterTurn);
        } else {
            v->setFrame(b);
        }
    }
}

} // namespace lv
