#pragma once
// The full-screen player of a video or audio URL. Screens push it with a
// PlayerMediaInfo ("media_url", "title", optional "thumb_url") set before its
// view loads; while it is loaded it is the built-in renderer's delegate, so
// a controller on the network pauses, resumes, seeks, stops, sets volume and
// mute, and pushes a new video or song into it. What the player does is
// written back into the renderer's transport state (TransportState, the two
// positions and the track duration), so controllers read the truth from
// GetTransportInfo, GetPositionInfo and LastChange.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dictionary.h"
#include "platform/ui/UIViewController.h"
#include "server/LVMediaRendererDelegate.h"
#include "server/player/PlayerController.h"
#include "server/player/PlayerControlView.h"
#include "server/player/PlayerManager.h"
#include "server/LVMediaPlayerShare.h"
#include "shell/UIViewControllerLV.h"

class LVMediaPlayerController : public lv::UIViewController,
                                public LVMediaRendererDelegate,
                                public LVMediaPlayerShare,
                                public lv::UIViewControllerLV {
public:
    LVMediaPlayerController();
    ~LVMediaPlayerController() override;
    std::string className() const override { return "LVMediaPlayerController"; }

    void setDicMedia(lv::Dictionary media) { dicMedia_ = std::move(media); }
    // The media came from a controller on the network (set before the view
    // loads): it waits for Play, and only http and https URLs are opened.
    void setFromNetwork(bool fromNetwork) { fromNetwork_ = fromNetwork; }
    bool isFromNetwork() const { return fromNetwork_; }
    const lv::Dictionary& dicMedia() const { return dicMedia_; }
    const std::shared_ptr<lv::PlayerController>& player() const { return player_; }
    const std::shared_ptr<lv::PlayerControlView>& controlView() const { return controlView_; }

    // Replaces what plays with a RendererMediaItem ("title", "url", optional
    // "thumb_url") from the network, which then waits for Play; not while the
    // application is in the background. The type is not used.
    void playMedia(const lv::Dictionary& item, std::int64_t type);

    // The action button.
    void onBtnAction();

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Presentation.
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override;
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return lv::UIInterfaceOrientationMaskPortrait; }
    // Status-bar changes slide; presented landscape right; the home indicator hides by itself.
    enum class StatusBarAnimation { None, Fade, Slide };
    StatusBarAnimation preferredStatusBarUpdateAnimation() const { return StatusBarAnimation::Slide; }
    lv::UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return lv::UIInterfaceOrientation::LandscapeRight;
    }
    bool prefersHomeIndicatorAutoHidden() const { return true; }
    // How often the status bar was asked to follow the navigation bar.
    int statusBarUpdates() const { return statusBarUpdates_; }

    // LVMediaRendererDelegate.
    void OnGetCurrentConnectionInfo() override {}
    void OnNext() override {}
    void OnPause() override;
    void OnPlay() override;
    void OnPrevious() override {}
    void OnSeek(std::int64_t milliseconds) override;
    void OnStop() override;
    void OnSetAVTransportURI(const std::string& uri) override;
    void OnSetPlayMode() override {}
    void OnSetMute(bool mute) override;
    void OnSetVolume(float volume) override;
    void OnSetVolumeDB() override {}
    void OnGetVolumeDBRange() override {}
    void OnOpenPhoto(const lv::Dictionary& item) override;
    void OnOpenVideo(const lv::Dictionary& item) override { playMedia(item, 2); }
    void OnOpenMusic(const lv::Dictionary& item) override { playMedia(item, 3); }

    // "H:MM:SS", the form of the transport's positions and durations.
    static std::string TransportTime(double seconds);
    // The transport state a play state shows to controllers, and the
    // actions a controller may take in it.
    static const char* TransportStateOf(lv::PlayerPlaybackState state);
    static const char* TransportActionsOf(lv::PlayerPlaybackState state, bool hasAsset);

private:
    std::weak_ptr<LVMediaPlayerController> weakSelf();
    void showMedia(lv::PlayerFullScreenMode mode);
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    void reportState(lv::PlayerPlaybackState state);
    void reportTime(double current, double duration);
    // LVMediaPlayerShare.
    lv::UIViewController& shareScreen() override { return *this; }
    lv::PlayerManager* sharePlayer() override { return manager_.get(); }

    void applyOrigin();
    void handBackRenderer();

    lv::Dictionary dicMedia_;
    bool fromNetwork_ = false;
    bool playOnLoad_ = false;
    // The renderer's delegate before this screen took the role; it gets the
    // role back when this screen leaves, so that the next push is not lost.
    std::weak_ptr<LVMediaRendererDelegate> previousDelegate_;
    // What this screen last told the renderer; none before its first report.
    std::optional<std::string> reported_;
    std::shared_ptr<lv::PlayerManager> manager_;
    std::shared_ptr<lv::PlayerController> player_;
    std::shared_ptr<lv::PlayerControlView> controlView_;
    int statusBarUpdates_ = 0;
};
