#pragma once
// The one remote-control panel of the application: a view that lives for the
// whole process, moves from media screen to media screen and drives whatever
// plays the current item (the selected renderer through the media manager,
// or the panel's own local player). The screens describe the current item,
// hand it to the media manager for opening and react to the delegate calls.
//
// As the control point's delegate the panel follows the selected renderer's
// state, position, volume and media info; while an audio or video item is
// current on a renderer it polls it once a second; it runs the end-of-play
// and repeat logic and saves the last played item under "lastPlayedMedia".
//
// Main thread only: every call, report, timer and delayed step runs on the
// main run loop (and on its clock).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cast/PLT_MediaCtrlPointDelegate.h"
#include "cast/TransportReport.h"
#include "cast/screens/LVBufferSlider.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "shell/MediaTypeCode.h"

namespace lv {
class AVAudioPlayer;
class AVPlayer;
class MPMusicPlayerController;
class RoundProgressView;
class UIBarButtonItem;
class UIPanGestureRecognizer;
class UIToolbar;
class UIViewController;
}

// How the screen that attaches the panel shows it.
using PanelUiMode = std::int64_t;
// The panel's view tag while it hides itself (not the user).
inline constexpr int PanelAutoHiddenTag = 100;

// The order in which the screens pick the next item.
using PlayMode = std::int64_t;
// The mode the screens pass for the item before the current one.
inline constexpr PlayMode PlayModePrevious = 4;

// The item a plain list of `count` items plays after (or, in
// PlayModePrevious, before) the one at `index` in `mode`: 0 in order up to
// the end, 1 shuffled (another item), 2 round, 3 the same again; -1 when
// there is none. A list of one item repeats it except in order and back.
std::int64_t NextIndexInPlayMode(std::int64_t count, std::int64_t index, PlayMode mode);

class LVControlView : public lv::UIView, public PLT_MediaCtrlPointDelegate, public lv::UIGestureRecognizerDelegate {
public:
    // The one panel, made on first use (main thread).
    static std::shared_ptr<LVControlView> sharedInstance();
    // For tests: forgets the shared panel, so that the next use makes a new one.
    static void resetSharedInstance();

    LVControlView();
    ~LVControlView() override;
    std::string className() const override { return "LVControlView"; }
    // Loads the nib "LVControlView" with the panel as owner and styles it;
    // the first panel woken becomes the shared one.
    void awakeFromNib() override;

    // Outlets of the nib.
    std::shared_ptr<lv::UIView> view;
    std::shared_ptr<LVBufferSlider> sliderProgress;
    std::shared_ptr<lv::UIImageView> imgStatus;
    std::shared_ptr<lv::UILabel> lblTitle, lblInfo, lblProgress, lblMediaType;
    std::shared_ptr<lv::UIButton> btnPlay, btnStop, btnBackward, btnForward, btnVolumeDown, btnVolumeUp;
    std::shared_ptr<lv::UIButton> btnPlayMode, btnHide;

    // The screen the panel is attached to; held weakly.
    LVControlViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(LVControlViewDelegate* delegate) { delegate_ = delegate; }

    // State of the current item as the panel believes it (TransportStateCode).
    std::int32_t playerState() const { return playerState_; }
    void setPlayerState(std::int32_t state);
    bool isPlaying() const { return playerState_ == lv::TransportState::Playing; }
    bool playedSuccessfully() const { return playedSuccessfully_; }

    // Describing the current item.
    void willSetMediaItem();
    void willPlayMediaItem();
    lv::MediaTypeCode mediaType() const { return mediaType_; }
    void setMediaType(lv::MediaTypeCode type);
    double mediaDuration() const { return mediaDuration_; }
    void setMediaDuration(double seconds);
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::optional<std::string>& mediaAuthor() const { return mediaAuthor_; }
    void setMediaAuthor(const std::optional<std::string>& author);
    const std::optional<std::string>& mediaTypeIcon() const { return mediaTypeIcon_; }
    void setMediaTypeIcon(const std::optional<std::string>& icon);
    // The title in the text colour and " - author" in gray, for music.
    void updateTitleLabel();
    // The icon on the play button (0 none, 1 loading, 3 play, 4 pause,
    // 5 alert), drawn on a later turn of the main queue: the last of a turn wins.
    void updateStatusButtonIconByState(std::int64_t icon);
    std::int64_t statusIconState() const { return statusIconState_; }
    // Turns the artwork (one turn in 10 s) while music plays.
    void startRotate();
    void stopRotate();
    const lv::UIImage& thumbnail() const { return thumbnail_; }
    void setThumbnail(const lv::UIImage& image);
    // The screens' description of the current item (PanelMediaInfo).
    lv::Dictionary& mediaInfo() { return mediaInfo_; }
    PlayMode playMode() const { return playMode_; }
    void setPlayMode(PlayMode mode);
    // Whether the screen has a previous / next item; also enable the desktop's
    // previous-track / next-track controls at once.
    bool hasPrevPlayItem() const { return hasPrevPlayItem_; }
    void setHasPrevPlayItem(bool has);
    bool hasNextPlayItem() const { return hasNextPlayItem_; }
    void setHasNextPlayItem(bool has);
    double bufferProgress() const { return sliderProgress->bufferValue(); }
    void setBufferProgress(double progress) { sliderProgress->setBufferValue(progress, true); }

    // Transport (the nib's buttons, and the screens with a null sender).
    void onBtnPlay(lv::UIView* sender);
    void onBtnStop(lv::UIView* sender);
    void onBtnPrev(lv::UIView* sender);
    void onBtnNext(lv::UIView* sender);
    void onBtnBackward(lv::UIView* sender);
    void onBtnForward(lv::UIView* sender);
    void onBtnVolumeDown(lv::UIView* sender);
    void onBtnVolumeUp(lv::UIView* sender);
    void onBtnPlayMode(lv::UIView* sender);
    void onSliderValueChanged(lv::UIView* sender);
    void play();
    void pause();
    void stop();
    void repeat();
    void seekMedia(double seconds);

    // Renderer selection (the cast mixin, on "RendererChanged").
    void onRendererSelected();
    void onRendererChanged();
    void onRendererRemoved();

    void onPlayerStateChanged(std::int32_t state);
    void updateControls();
    void saveMediaInfo();
    void updateWithMediaTime(double time, double duration);
    void willPlayToEnd(double remaining);
    void onEndOfPlay();
    void showInfo(const std::string& text);

    // The control point's reports.
    bool respondsToSelector(PLT_MediaCtrlPointDelegate::Selector selector) const override;
    void OnTransportStateChanged(unsigned state) override;
    void OnCurrentTransportActionsChanged(std::uint64_t actions) override;
    void OnRendererVolumeChanged(std::int64_t volume) override;
    void OnRendererPositionChanged(const lv::Array& position) override;
    void OnRendererGetMediaInfo(const lv::Dictionary& info) override;
    void OnSetAVTransportURIResult(int result) override;
    void OnPlayResult(int result) override;

    // Attachment (main thread). A screen that comes on screen and is not the
    // panel's `viewController` detaches it, becomes its delegate, sets the
    // mode and bar button it wants and attaches it.
    void attachToViewController(lv::UIViewController* screen);
    void detach();
    void activate();
    void deactivate();
    lv::UIViewController* viewController() const;
    PanelUiMode uiMode() const { return uiMode_; }
    void setUiMode(PanelUiMode mode);
    bool useToggleButton() const { return useToggleButton_; }
    void setUseToggleButton(bool use);
    const std::shared_ptr<lv::UIBarButtonItem>& bindButton() const { return bindButton_; }
    void setBindButton(const std::shared_ptr<lv::UIBarButtonItem>& item);
    void bindToButton();
    void createToggleButton(bool forBarButton);
    // Where the panel sits: along the bottom of the attached screen's view.
    void placePanelContainer();

    // Minimizing into the ring (or the bound bar button) and back.
    void minimize(bool animated);
    void maximize(bool animated);
    bool minimized() const;
    bool panelMaximized() const { return panelMaximized_; }
    void onToggledUI(bool minimizing);
    void onBtnHide(lv::UIView* sender);

    // The desktop's media controls (the remote commands, while the panel is
    // attached) and the Now Playing information of the current item.
    void beginReceivingRemoteCommands();
    void endReceivingRemoteCommands();
    bool receivingRemoteCommands() const { return cmdSeek != 0; }
    // The toggle command: the keep-alive player follows, then the play action.
    void onRemoteTogglePlayPause();
    void updateNowPlayingInfo();
    lv::MPNowPlayingInfo nowPlayingInfo;
    lv::MPRemoteCommand::Target cmdPlayPause = 0, cmdNext = 0, cmdPrev = 0, cmdSeek = 0, cmdStop = 0;

    // Local playback when no renderer is used: one audio file ("file://" URL
    // or path) in the panel's player, or songs of the music library in the
    // system music player, from the song at `index`.
    void playMusic(const std::string& url);
    void playMusicItems(const std::vector<lv::MPMediaItem>& items, std::size_t index);

    // The keep-alive player: the silent resource "lumivo.mp3" looping while a
    // renderer plays.
    void prepareSilentPlayer();
    void playSilenceSound();
    void stopSilenceSound();
    std::shared_ptr<lv::AVAudioPlayer> silentAudioPlayer;
    // Where the silent sound is found: the bundle's resource "lumivo" of type
    // "mp3", else the one the build made.
    static std::string silentSoundPath();
    // For tests: another file (an empty text: none at all); nullopt: the default.
    static void setSilentSoundPathForTesting(std::optional<std::string> path);

    // The view that is placed, shown and animated: the panel itself, with
    // a plain toolbar as its lowest subview.
    lv::UIView& panelContainer() { return *this; }
    std::shared_ptr<lv::UIToolbar> panelBackground;
    // The ring: position progress around the artwork and a play button.
    std::shared_ptr<lv::RoundProgressView> toggleButtonContainer;
    std::shared_ptr<lv::UIImageView> toggleButtonImageView;
    std::shared_ptr<lv::UIButton> toggleButton;
    std::shared_ptr<lv::UIPanGestureRecognizer> panToggle, panProgress;
    // Moves the floating ring with the finger; 2 s after the drop it snaps to
    // a close edge.
    void toggleButtonGesture(lv::UIGestureRecognizer& recognizer);
    void changeToggleButtonPosition();
    // Scrubs the position (horizontal) or sets the volume (vertical).
    void handlePanGesture(lv::UIGestureRecognizer& recognizer);
    std::int64_t panVolume() const { return panVolume_; }
    bool canBecomeFirstResponder() const override { return true; }
    bool gestureRecognizerShouldBegin(lv::UIGestureRecognizer* recognizer) override;

    // The local player the panel owns for local audio files, when one plays,
    // with its 1 s time observer.
    std::shared_ptr<lv::AVPlayer> avPlayer;
    std::uint64_t avPlayerObserver() const { return avPlayerObserver_; }
    // The system music player while the panel plays library songs.
    std::shared_ptr<lv::MPMusicPlayerController> musicPlayer;

    // What tests and the inspector read.
    bool updateTimerRunning() const { return updateTimer_ != 0; }
    const std::string& statusIcon() const { return statusIcon_; }
    const lv::Dictionary& lastPlayedMedia() const { return lastPlayedMedia_; }
    std::int64_t volume() const { return volume_; }
    std::int64_t positionUpdatedTimes() const { return positionUpdatedTimes_; }
    // The title label's "device → renderer" text.
    static std::string deviceToRendererText();

private:
    bool isAudioVideo() const;
    bool isMusic() const;
    bool isSeekable() const;
    bool isLocalSeekOnly() const;
    bool hasRenderer() const;
    void startUpdateTimer();
    void stopUpdateTimer();
    void onUpdateTimer();
    void refreshProgressText();
    void stepSeek(int direction);
    void showVolume(std::int64_t volume);
    void showErrorMsg(const std::string& message);
    void pushFailed();
    void after(double seconds, std::function<void()> task);
    void playStateTransition(std::int32_t from, std::int32_t to);
    void onAVPlayerTick();
    void onMusicItemChanged();
    void onMusicStateChanged();
    void resetAudioSession();
    void enablePlayCommands(bool enabled);
    std::string nowPlayingArtist() const;

    void constrainRing(double left, double top);
    void clearRingConstraints();
    double ringAlpha() const;
    void replacePanelConstraints(std::vector<lv::ConstraintRef> constraints);

    lv::Weak<LVControlViewDelegate> delegate_;
    std::weak_ptr<lv::UIViewController> viewController_;
    PanelUiMode uiMode_ = 0;
    bool useToggleButton_ = true;
    bool panelMaximized_ = false;
    std::shared_ptr<lv::UIBarButtonItem> bindButton_;
    std::vector<lv::ConstraintRef> panelConstraints_, ringConstraints_;
    // Groups the ring's pending snap, so that a new drag cancels only that.
    char pendingSnap_ = 0;
    std::int64_t panVolume_ = 0;
    std::int64_t statusIconState_ = 0;
    double panStartProgress_ = 0;
    std::int32_t playerState_ = lv::TransportState::Stopped;
    bool playedSuccessfully_ = false;
    lv::MediaTypeCode mediaType_ = lv::MediaType::None;
    double mediaDuration_ = 0;
    std::string title_;
    std::optional<std::string> mediaAuthor_, mediaTypeIcon_;
    lv::UIImage thumbnail_;
    lv::Dictionary mediaInfo_;
    PlayMode playMode_ = 0;

    std::int64_t volume_ = 0;
    std::int64_t position_ = 0, duration_ = 0;  // milliseconds
    std::int64_t positionUpdatedTimes_ = 0;
    bool endOfPlayHandled_ = false;
    lv::TimerId updateTimer_ = 0;
    lv::Dictionary lastPlayedMedia_;
    std::string statusIcon_ = "play";
    // A push the renderer refused since the item was sent, and whether the
    // state since then came from the renderer's own report.
    bool pushRefused_ = false;
    bool stateReported_ = false;
    // Groups the pending seek of the seek buttons, so that a second tap
    // cancels only that.
    char pendingSeek_ = 0;
    std::uint64_t avPlayerObserver_ = 0;
    bool hasPrevPlayItem_ = false, hasNextPlayItem_ = false;
};
