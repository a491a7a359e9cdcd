#pragma once
// The system player screen: the player's video over black, a play and pause
// button, a scrubber between the elapsed and the remaining time, and a Done
// button that dismisses it. Presented full screen. The controls follow the
// player through a half-second time observer; dragging the scrubber seeks.
//
// Picture in picture has no counterpart here: its two settings are kept and
// change nothing.
//
// Main thread only.
#include <memory>

#include "platform/media/AVPlayer.h"
#include "platform/ui/AVPlayerView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class AVPlayerViewController : public UIViewController {
public:
    AVPlayerViewController();
    ~AVPlayerViewController() override;
    std::string className() const override { return "AVPlayerViewController"; }

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);

    bool showsPlaybackControls = true;
    // Off where the screen is a page of another one (file previews).
    bool showsDoneButton = true;
    bool allowsPictureInPicturePlayback = true;
    bool canStartPictureInPictureAutomaticallyFromInline = false;

    // The parts, for tests and for the inspector ("player.video", "player.playPause",
    // "player.scrubber", "player.elapsed", "player.remaining", "player.done").
    AVPlayerView& playerView() { return *videoView_; }
    UIButton& playPauseButton() { return *playPause_; }
    UISlider& scrubber() { return *scrubber_; }
    UIButton& doneButton() { return *done_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    // Brings the controls up to date with the player (the observer's tick).
    void updateControls();
    // Text of a time for the labels: "0:05", "1:02:03"; "--:--" when unknown.
    static std::string timeText(double seconds);

private:
    void togglePlay();
    void observe();
    void unobserve();

    std::shared_ptr<AVPlayer> player_;
    AVPlayer::TimeObserver observer_ = 0;
    std::shared_ptr<AVPlayerView> videoView_;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<UIButton> playPause_;
    std::shared_ptr<UISlider> scrubber_;
    std::shared_ptr<UILabel> elapsed_;
    std::shared_ptr<UILabel> remaining_;
    std::shared_ptr<UIButton> done_;
};

} // namespace lv
