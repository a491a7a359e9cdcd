#pragma once
// The player's control overlay: a top bar with the back button and the
// title, a cover image (from a URL, with a placeholder until it arrives), a
// play and pause button, the times and a progress bar at the bottom, a thin
// progress bar shown while the controls are hidden, and the seek preview
// that shows where a seek goes. Touching the overlay shows or hides the
// controls; the full-screen button asks the player controller to rotate.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/net/URLSessionTask.h"
#include "platform/ui/UIView.h"

namespace lv {

class UIButton;
class UIImageView;
class UILabel;
class UIProgressView;

// How the player goes full screen: turned to landscape, upright in portrait,
// or whichever fits the picture (landscape unless it is taller than wide).
enum class PlayerFullScreenMode { Automatic, Landscape, Portrait };

class PlayerControlView : public UIView {
public:
    PlayerControlView();
    ~PlayerControlView() override;
    std::string className() const override { return "PlayerControlView"; }

    // Title, cover (loaded from coverURL when it is an http, https or file
    // URL; the placeholder meanwhile and when it fails) and full-screen mode.
    // The cover URL came from the network: only http and https are fetched.
    bool networkOnly = false;
    void showTitle(const std::string& title, const std::optional<std::string>& coverURL, const UIImage& placeholder,
                   PlayerFullScreenMode mode);
    const std::string& title() const;
    PlayerFullScreenMode fullScreenMode() const { return mode_; }
    const UIImage& coverImage() const;
    // The cover gives way to the picture once the video shows.
    void setCoverHidden(bool hidden);

    // The seek preview fades in and out when animated.
    bool fastViewAnimated = false;
    // The thin bar shown while the controls are hidden; 0 makes it invisible.
    void setBottomProgressAlpha(double alpha);
    double bottomProgressAlpha() const { return bottomAlpha_; }

    bool isShown() const { return shown_; }
    void showControlView(bool animated);
    void hideControlView(bool animated);

    // Fed by the player controller.
    void setPlaying(bool playing);
    void setPlayTime(double current, double total);
    void showSeekPreview(double target, double total);
    bool isSeekPreviewShown() const;
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return fullScreen_; }

    std::function<void()> backBtnClickCallback;
    std::function<void(bool shown)> controlViewAppearedCallback;
    std::function<void()> playPauseCallback;
    std::function<void()> fullScreenCallback;

    // Subviews, for tests and the inspector.
    UIButton& backButton() { return *back_; }
    UIButton& playButton() { return *play_; }
    UIButton& fullScreenButton() { return *full_; }
    UILabel& timeLabel() { return *time_; }

    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void inspectorState(std::vector<std::string>& out) const override;

    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string formatTime(double seconds);

private:
    void loadCover(const std::string& url, const UIImage& placeholder);
    void setControlsAlpha(double alpha, bool animated);

    std::shared_ptr<UIImageView> cover_;
    std::shared_ptr<UIView> topBar_, bottomBar_, seekPreview_;
    std::shared_ptr<UIButton> back_, play_, full_;
    std::shared_ptr<UILabel> title_, time_, seekLabel_;
    std::shared_ptr<UIProgressView> progress_, bottomProgress_, seekProgress_;
    std::shared_ptr<URLSessionTask> coverTask_;
    PlayerFullScreenMode mode_ = PlayerFullScreenMode::Automatic;
    double bottomAlpha_ = 1;
    bool shown_ = true;
    bool fullScreen_ = false;
    std::uint64_t seekGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lv
