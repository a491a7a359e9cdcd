#pragma once
// Binds a player manager to a container view: the picture fills the
// container with the control overlay above it; the overlay follows the
// manager's state and time; the full-screen button turns the player to
// landscape over the whole window (or shows it upright in portrait mode)
// and back.
//
// The flag that the player's screen has disappeared is kept here: while it
// is set the player does not go full screen (and leaves it when the screen
// goes), and a player that was playing
// when its screen went is paused and plays on when the screen is back.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/ui/AVPlayerView.h"
#include "server/player/PlayerControlView.h"
#include "server/player/PlayerManager.h"

namespace lv {

class PlayerController {
public:
    PlayerController(std::shared_ptr<PlayerManager> manager, std::shared_ptr<UIView> containerView);
    ~PlayerController();
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    static std::shared_ptr<PlayerController> playerWithPlayerManager(std::shared_ptr<PlayerManager> manager,
                                                                     std::shared_ptr<UIView> containerView) {
        return std::make_shared<PlayerController>(std::move(manager), std::move(containerView));
    }

    const std::shared_ptr<PlayerManager>& currentPlayerManager() const { return manager_; }
    const std::shared_ptr<UIView>& containerView() const { return container_; }
    const std::shared_ptr<AVPlayerView>& playerView() const { return playerView_; }

    void setControlView(std::shared_ptr<PlayerControlView> controlView);
    const std::shared_ptr<PlayerControlView>& controlView() const { return controlView_; }

    bool viewControllerDisappear() const { return disappeared_; }
    void setViewControllerDisappear(bool disappeared);

    // Turns the player full screen (landscape or portrait by the overlay's
    // mode) or back into its container.
    void enterFullScreen(bool fullScreen, bool animated);
    bool isFullScreen() const { return fullScreen_; }

    void stop() { manager_->stop(); }
    // Lays the picture and overlay over the container again (its screen
    // calls this when the container's size changed).
    void layoutPlayer();

    // Called before the player turns (argument: whether it goes full screen).
    std::function<void(bool fullScreen)> orientationWillChange;
    // The manager's reports, passed on after the overlay took them in.
    std::function<void(PlayerPlaybackState state)> playerPlayStateChanged;
    std::function<void(double current, double duration)> playerPlayTimeChanged;
    std::function<void()> playerDidToEnd;

private:
    bool landscapeFullScreen() const;

    std::shared_ptr<PlayerManager> manager_;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<AVPlayerView> playerView_;
    std::shared_ptr<PlayerControlView> controlView_;
    bool disappeared_ = false;
    bool pausedByDisappearing_ = false;
    bool fullScreen_ = false;
};

} // namespace lv
