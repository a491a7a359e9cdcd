#pragma once
// The music player: the chosen songs (or one playlist) as a carousel of CD
// covers over a blurred backdrop of the current artwork. It casts the current
// song (or the playlist) to the selected renderer, or plays it here through
// the shared panel, follows the panel's play mode at the end of a song and,
// with the MP3 switch on, converts a song to MP3 before casting it.
//
// When a song starts is driven by two marks: "open needed" (the carousel's
// tag 101: the current song was not opened yet) and "hold" (the panel's tag
// 100: a page change must not start playback).
//
// Main thread, except the conversion, which runs on a detached thread of its
// own and reports back through the main queue, only while the screen lives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "library/screens/PhotoReel.h"
#include "platform/media/MPMediaItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"
#include "shell/UIViewControllerLV.h"

namespace lv {
class UIGestureRecognizer;
}

class LVMusicPlayerController : public lv::UIViewController, public lv::UIViewControllerLV, public CastCore,
                                public CastCoreViewDelegate, public LVControlViewDelegate, public PhotoReelDelegate {
public:
    static constexpr int kOpenNeededTag = 101;
    static constexpr int kHoldTag = 100;
    static constexpr PlayMode kPreviousMode = PlayModePrevious;

    // The scene "LVMusicPlayerController" of the "Main" storyboard, which
    // the music screens push with their chosen songs.
    static constexpr const char* kSceneIdentifier = "LVMusicPlayerController";
    static void registerScene();

    LVMusicPlayerController();
    ~LVMusicPlayerController() override;
    std::string className() const override { return "LVMusicPlayerController"; }

    // Inputs, set before the view loads.
    std::vector<lv::MPMediaItem> mediaItems;
    std::int64_t mediaStart = 0;
    std::optional<lv::MPMediaPlaylist> playlist;

    // Views.
    std::shared_ptr<lv::UIImageView> backgrdView;
    std::shared_ptr<PhotoReel> reelView;
    std::shared_ptr<lv::UIButton> btnPlay;

    std::int64_t mediaIndex() const { return mediaIndex_; }
    void setMediaIndex(std::int64_t index) { mediaIndex_ = index; }
    // The cancel flag of a running conversion; the converter's thread shares it.
    bool shouldStopMusicConvert() const { return shouldStopMusicConvert_->load(); }

    // View life.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    // Carousel.
    std::optional<lv::UIImage> itemImageForPhotoReel(std::int64_t index) override;
    void photoReelDelegateDidScrollImageView(PhotoReel&, std::int32_t page) override;
    void photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t page) override;

    // Cast mixin.
    bool respondsToSelector(CastCoreViewDelegate::Selector s) const override {
        return s == CastCoreViewDelegate::kPlayCurrentMedia;
    }
    void playCurrentMedia() override;

    // Panel.
    bool respondsToSelector(LVControlViewDelegate::Selector s) const override;
    void onBtnStop(lv::UIView* sender) override;
    void onBtnPrev(lv::UIView* sender) override;
    void onBtnNext(lv::UIView* sender) override;
    void onBtnToggle(lv::UIView* sender) override;
    void onMediaItemChanged(std::int64_t index) override;
    void onEndOfPlay() override;
    void onPlayStateChanged() override;

    // The large play button's action (sender null when called from here).
    void onPlayPausePressed(lv::UIView* sender);

    void updateTitle();
    void updateControlPanel();
    void updatePlayButton();
    void showPlayButton();
    void hidePlayButton();
    void updateBackgroundViewImage();
    lv::UIImage getThumbnailForItem(const lv::MPMediaItem& item);
    void cmdStopPlay();
    void cmdOpenAndPlay();
    void playCurrentMediaLocally();
    void convertMusic();
    void showConvertingHUD();
    void handleHudSingleTap();
    void onConvertMusicToMP3Changed();
    // The next index for a play mode (4: the previous song); -1 for none.
    std::int64_t nextPlayIndexByPlayMode(PlayMode mode) const;
    // The carousel image of the song at `index`: artwork and badge on the CD cover.
    lv::UIImage coverImageForItem(std::int64_t index);

private:
    bool hasRenderer();
    bool songIsPlayable(const lv::MPMediaItem& item) const;
    const lv::MPMediaItem* currentSong() const;
    void setOpenNeeded(bool on);
    bool openNeeded() const;
    void setHold(bool on);
    bool hold() const;
    void after(double seconds, std::function<void(LVMusicPlayerController&)> task);
    void doMusicConvert(lv::MPMediaItem item);
    void setToggleAlpha(lv::UIView* button);
    bool conversionHudShown() const;

    std::int64_t mediaIndex_ = 0;
    std::shared_ptr<std::atomic<bool>> shouldStopMusicConvert_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<lv::UIGestureRecognizer> hudTap_;
};
