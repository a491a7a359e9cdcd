/*
 * Runs the music screen, a carousel of covers over a blurred backdrop with a play button, and
 * routes the current song or playlist either to a media renderer or to the shared control panel
 * for local playing. mediaIndex_ counts from 0 while carousel pages count from 1. A settled page
 * moves the index, marks the item as still to be opened and schedules playing; a press then
 * pauses, opens or resumes according to that mark. When MP3 conversion is on, a song may first
 * pass through a worker thread, whose reports return to the main loop.
 */
#include "library/screens/LVMusicPlayerController.h"

#include <cstdlib>
#include <thread>

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "shell/FAKIconFont.h"
#include "shell/ImageEffects.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

constexpr const char* kTag = "MusicPlayer";
// Where the artwork goes on the CD cover.
constexpr CGRect kArtworkRect{{79, 20}, {428, 406}};

void TrackScreenView() {
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Music");
}

} // namespace

void LVMusicPlayerController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVMusicPlayerController>(); });
}

LVMusicPlayerController::LVMusicPlayerController() = default;

LVMusicPlayerController::~LVMusicPlayerController() {
    // Drops the delayed tasks registered under this object, then tells a running conversion to
    // stop. The worker shares ownership of the flag, so it can still read it after this object is
    // gone.
    RunLoop::main().cancelTarget(this);
    shouldStopMusicConvert_->store(true);
    if (reelView) reelView->setDelegate(nullptr);
}

// ---- marks and helpers ----

void LVMusicPlayerController::setOpenNeeded(bool on) {
    // The mark is kept in the reel's tag, so it can be set only once the reel exists; before that
    // openNeeded() reads false.
    if (reelView) reelView->setTag(on ? kOpenNeededTag : 0);
}
bool LVMusicPlayerController::openNeeded() const { return reelView && reelView->tag() == kOpenNeededTag; }
void LVMusicPlayerController::setHold(bool on) {
    // Hold means that a page change must not start playing by itself. Its tag sits on the shared
    // panel, not on this controller.
    if (controlPanel) controlPanel->setTag(on ? kHoldTag : 0);
}
bool LVMusicPlayerController::hold() const { return controlPanel && controlPanel->tag() == kHoldTag; }

bool LVMusicPlayerController::hasRenderer() {
    // Asks the manager afresh on each call and refreshes the member along the way.
    hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
    return hasMediaRenderer;
}

const MPMediaItem* LVMusicPlayerController::currentSong() const {
    // Gives null for an empty list or an index outside it, so callers test the result. The pointer
    // goes into mediaItems and is valid only while that vector is unchanged.
    if (mediaIndex_ < 0 || mediaIndex_ >= static_cast<std::int64_t>(mediaItems.size())) return nullptr;
    return &mediaItems[static_cast<std::size_t>(mediaIndex_)];
}

bool LVMusicPlayerController::songIsPlayable(const MPMediaItem& item) const {
    // Sending or converting a song needs a local, unprotected asset with a URL.
    return !item.isCloudItem() && !item.hasProtectedAsset() && !item.assetURL().empty();
}

void LVMusicPlayerController::after(double secs, std::function<void(LVMusicPlayerController&)> task) {
    // The weak pointer turns the task into nothing if the screen has gone. Passing this as the
    // target is what lets cancelTarget(this) drop tasks that are still waiting.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().schedule(
        seconds(secs),
        [weak, task = std::move(task)] {
            if (auto self = std::dynamic_pointer_cast<LVMusicPlayerController>(weak.lock())) task(*self);
        },
        this);
}

// ---- view life ----

void LVMusicPlayerController::viewDidLoad() {
    cast_viewDidLoad(playlist ? MediaType::Playlist : MediaType::Music);

    backgrdView = std::make_shared<UIImageView>();
    backgrdView->setContentMode(UIViewContentMode::ScaleToFill);
    view().insertSubview(backgrdView, 0);
    setTitle(NSLocalizedString("Loading"));

    std::vector<PhotoReel::Item> pictures;
    // A playlist is shown as a single page, a list of songs as one page per song.
    if (playlist)
        pictures.emplace_back(*playlist);
    else
        for (const auto& item : mediaItems) pictures.emplace_back(item);
    // The start page counts from 1: mediaStart 2 opens page 3.
    reelView = std::make_shared<PhotoReel>(view().bounds(), 1, std::move(pictures),
                                           static_cast<std::int32_t>(mediaStart + 1));
    reelView->setDelegate(this);
    reelView->setLoadThumbnailFirst(false);
    // Must follow the creation of the reel, which stores the mark. It makes the first press open
    // the item instead of resuming.
    setOpenNeeded(true);
    view().insertSubviewAbove(reelView, backgrdView.get());

    auto swipe = std::make_shared<UISwipeGestureRecognizer>([this](UIGestureRecognizer&) {
        if (auto* nav = dynamic_cast<LVNavigationController*>(navigationController())) nav->onBtnBack(nullptr);
    });
    swipe->direction = UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown;
    view().addGestureRecognizer(swipe);

    // Taken before updatePlayButton() below, which reads the playing state from it.
    controlPanel = LVControlView::sharedInstance();
    AddCastButton();

    btnPlay = std::make_shared<UIButton>();
    btnPlay->setFrame({{0, 0}, {88, 88}});
    btnPlay->layer().shadowColor = UIColor::blackColor();
    btnPlay->layer().shadowOpacity = 0.5;
    btnPlay->layer().shadowRadius = 2;
    btnPlay->layer().shadowOffset = {3, 3};
    btnPlay->addTarget(this, [this](UIControl* sender, UIEvent*) { onPlayPausePressed(sender); },
                       UIControlEventTouchUpInside);
    btnPlay->setAccessibilityIdentifier("PlayButton");
    view().addSubview(btnPlay);
    updatePlayButton();

    // Loads the saved choice into the helper, where the playing code looks it up.
    // viewWillDisappear() clears both when the screen is popped.
    LVMusicHelper::sharedInstance().setConvertMusicToMP3(
        UserDefaults::standard().boolForKey(SettingsKey::ConvertMusicToMP3));
    TrackScreenView();
}

void LVMusicPlayerController::viewDidLayoutSubviews() {
    const CGRect b = view().bounds();
    if (backgrdView) backgrdView->setFrame(b);
    if (btnPlay) btnPlay->setCenter({b.width() / 2, b.height() / 2});
}

void LVMusicPlayerController::viewWillAppear(bool animated) {
    cast_viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->navigationBar().translucent = true;
    // Runs only when the screen is being added, not when it reappears from under another one, so
    // the current page and index survive such a cover.
    if (isMovingToParentViewController()) {
        mediaIndex_ = mediaStart;
        // Comes after the index is set, since the backdrop is made from the current song's
        // artwork.
        updateBackgroundViewImage();
        reelView->setFrame(view().bounds());
        reelView->refreshScrollView();
        const CGRect b = view().bounds();
        if (b.width() > b.height()) reelView->orientationChanged();
        showPlayButton();
        TrackScreenView();
    }
}

void LVMusicPlayerController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (auto* nav = navigationController()) nav->interactivePopGestureRecognizer().setEnabled(false);
    // The panel is shared between screens, so it is detached from its former controller before
    // this one becomes its delegate.
    if (controlPanel && controlPanel->viewController() != this) {
        controlPanel->detach();
        controlPanel->setUiMode(2);
        controlPanel->setDelegate(this);
        controlPanel->attachToViewController(this);
        if (hasRenderer()) {
            // Stopped before the simulated press, because a press while the panel is playing would
            // pause instead of opening this screen's item. The null sender marks it as automatic.
            controlPanel->stop();
            onPlayPausePressed(nullptr);
        }
    }
    if (isMovingToParentViewController()) {
        after(0.1, [](LVMusicPlayerController& s) { s.updateTitle(); });
        after(0.2, [](LVMusicPlayerController& s) { s.updatePlayButton(); });
    }
}

void LVMusicPlayerController::viewWillDisappear(bool animated) {
    cast_viewWillDisappear(animated);
    // Remembers the song reached, also when the screen is only covered.
    mediaStart = mediaIndex_;
    // The teardown is for a real pop only: the conversion stops and its setting is switched off,
    // both in the helper and in the stored defaults.
    if (isMovingFromParentViewController()) {
        if (reelView) reelView->setDelegate(nullptr);
        shouldStopMusicConvert_->store(true);
        LVMusicHelper::sharedInstance().setConvertMusicToMP3(false);
        UserDefaults::standard().setBool(false, SettingsKey::ConvertMusicToMP3);
        UserDefaults::standard().synchronize();
        if (auto* nav = navigationController()) nav->navigationBar().translucent = false;
    }
}

// ---- texts, panel, button, backdrop ----

void LVMusicPlayerController::updateTitle() {
    if (playlist) {
        setTitle(playlist->name() + " - " + NSLocalizedString("Playlists"));
        return;
    }
    const MPMediaItem* song = currentSong();
    if (!song) return;
    // With several songs the position comes first: index 1 of 5 gives "2/5: " and the title. A
    // lone song shows just its title.
    if (mediaItems.size() >= 2)
        setTitle(std::to_string(mediaIndex_ + 1) + "/" + std::to_string(mediaItems.size()) + ": " + song->title());
    else
        setTitle(song->title());
}

void LVMusicPlayerController::updateControlPanel() {
    if (!controlPanel) return;
    controlPanel->setMediaType(MediaType::Music);
    // A playlist is opened as a whole, so the panel gets no artwork and no previous or next item.
    if (playlist) {
        controlPanel->setThumbnail(UIImage());
        controlPanel->setTitle(playlist->name());
        controlPanel->setMediaAuthor(NSLocalizedString("Playlists"));
        controlPanel->setHasPrevPlayItem(false);
        controlPanel->setHasNextPlayItem(false);
        return;
    }
    const MPMediaItem* song = currentSong();
    if (!song) return;
    controlPanel->setMediaDuration(song->playbackDuration());
    UIImage thumb;
    if (auto art = song->artwork()) {
        auto b = art->bounds();
        thumb = art->imageWithSize({double(b.width), double(b.height)});
    }
    controlPanel->setThumbnail(thumb);
    controlPanel->setTitle(song->title());
    // An empty artist is passed as no author at all.
    controlPanel->setMediaAuthor(song->artist().empty() ? std::nullopt : std::optional<std::string>(song->artist()));
    const std::int64_t n = static_cast<std::int64_t>(mediaItems.size());
    const bool shuffle = controlPanel->playMode() == 1;
    // With three songs and index 2, previous is available and next is not. In play mode 1 both
    // stay available, even at the ends of the list.
    controlPanel->setHasPrevPlayItem(mediaIndex_ >= 1 || shuffle);
    controlPanel->setHasNextPlayItem(mediaIndex_ < n - 1 || shuffle);
}

void LVMusicPlayerController::updatePlayButton() {
    if (!btnPlay) return;
    const bool playing = controlPanel && controlPanel->isPlaying();
    btnPlay->setImage(UIImage::imageNamed(playing ? "big_pause" : "big_play"));
    // The highlighted picture changes together with the normal one, so a touch does not show the
    // symbol of the other state.
    btnPlay->setImage(UIImage::imageNamed(playing ? "big_pause_over" : "big_play_over"), UIControlStateHighlighted);
}

void LVMusicPlayerController::showPlayButton() {
    if (!btnPlay) return;
    // Animated only if it was hidden, so repeated calls do not replay the zoom. The test has to
    // come before the button is revealed.
    if (btnPlay->isHidden()) LVUIStyle::zoomInAnimationOnView(btnPlay.get());
    btnPlay->setHidden(false);
}

void LVMusicPlayerController::hidePlayButton() {
    if (btnPlay) btnPlay->setHidden(true);
}

UIImage LVMusicPlayerController::getThumbnailForItem(const MPMediaItem& item) {
    auto art = item.artwork();
    if (!art) return {};
    auto b = art->bounds();
    return art->imageWithSize({double(b.width), double(b.height)});
}

void LVMusicPlayerController::updateBackgroundViewImage() {
    if (!backgrdView) return;
    UIImage art;
    if (!playlist)
        if (const MPMediaItem* song = currentSong()) art = getThumbnailForItem(*song);
    // Shrinks tall artwork first, so the light effect has far fewer pixels to work on; the result
    // is stretched over the screen anyway.
    if (!art.isNil() && art.size().height > 150) art = ImageEffects::thumbnailImage(art, 150);
    UIImage shown = art.isNil() ? UIImage::imageNamed("music_player_bg.jpg") : ImageEffects::applyLightEffect(art);
    // Covers both a missing stock picture and an effect that returned nothing.
    if (shown.isNil()) shown = UIImage::imageNamed("music_player_bg");
    std::weak_ptr<UIImageView> weak = backgrdView;
    UIView::transitionWithView(backgrdView.get(), 0.5, UIViewAnimationOptionTransitionCrossDissolve,
                               [weak, shown] {
                                   if (auto v = weak.lock()) v->setImage(shown);
                               });
}

// ---- carousel ----

UIImage LVMusicPlayerController::coverImageForItem(std::int64_t index) {
    // Stays null for a playlist or an index out of range, which then get the stock artwork and no
    // badge.
    const MPMediaItem* song = nullptr;
    if (!playlist && index >= 0 && index < static_cast<std::int64_t>(mediaItems.size()))
        song = &mediaItems[static_cast<std::size_t>(index)];
    UIImage art = song ? getThumbnailForItem(*song) : UIImage();
    if (art.isNil()) art = UIImage::imageNamed("song_album_artwork");
    if (art.isNil()) return {};
    const CGSize size = art.size();
    const double b = size.width / 5;
    UIImage badge;
    // A cloud item takes precedence: a song that is both in the cloud and protected shows the
    // download symbol, not the lock.
    if (song && song->isCloudItem()) {
        FAKIcon icon = FAKIconFont::iconWithIdentifier("ios-cloud-download", 0.9 * b);
        icon.foregroundColor = UIColor::redColor();
        badge = icon.imageWithSize({b, b});
    } else if (song && song->hasProtectedAsset()) {
        badge = UIImage::imageNamed("icon_lock");
    }
    if (!badge.isNil()) {
        if (auto ctx = GraphicsContext::imageContext(size, false, UIScreen::mainScreen().scale())) {
            ctx->drawImage(art, CGRect{{0, 0}, size});
            // The badge is a fifth of the width and keeps a margin of 5 percent. On artwork of 300
            // by 300 it is 60 wide and starts at 225, ending at 285 on both axes.
            ctx->drawImage(badge, CGRect{{0.95 * size.width - b, 0.95 * size.height - b}, {b, b}});
            art = ctx->makeImage();
        }
    }
    UIImage cover = UIImage::imageNamed("CD-Cover");
    // Without the cover, or without a context to draw in, the plain artwork is still returned.
    if (cover.isNil()) return art;
    auto ctx = GraphicsContext::imageContext(cover.size(), false, cover.scale());
    if (!ctx) return art;
    // The artwork goes in first, spanning x 79 to 507 and y 20 to 426 of the cover, so that the
    // case drawn next lies over it.
    ctx->drawImage(art, kArtworkRect);
    ctx->drawImage(cover, CGRect{{0, 0}, cover.size()});
    return ctx->makeImage();
}

std::optional<UIImage> LVMusicPlayerController::itemImageForPhotoReel(std::int64_t index) {
    UIImage image = coverImageForItem(index);
    if (image.isNil()) return std::nullopt;
    return image;
}

// The button disappears while the cover moves; photoReelDelegateDidScrollToPage() brings it back
// once a page settles.
void LVMusicPlayerController::photoReelDelegateDidScrollImageView(PhotoReel&, std::int32_t) { hidePlayButton(); }

void LVMusicPlayerController::photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t page) {
    // A playlist has one page and no index to move, and a screen outside a window must not start
    // playing.
    if (!view().window() || playlist) return;
    // The reel came to rest on the song that is already current, so only the button returns and
    // playing is left alone.
    if (page == mediaIndex_ + 1) {
        if (btnPlay && btnPlay->isHidden()) showPlayButton();
        return;
    }
    if (page < 1 || page > static_cast<std::int64_t>(mediaItems.size())) return;
    // Page 4 becomes index 3. The title and the backdrop read the index, so it has to change
    // before they are updated.
    mediaIndex_ = page - 1;
    updateTitle();
    updateBackgroundViewImage();
    setOpenNeeded(true);
    showPlayButton();
    // After a stop by hand the user can leaf through the songs in silence; the next press on play
    // lifts the hold.
    if (hold()) return;
    if (hasRenderer()) {
        // Forgets the playing scheduled for earlier pages, so quick swiping over several songs
        // sends only the last one to the renderer.
        RunLoop::main().cancelTarget(this);
        after(0.5, [](LVMusicPlayerController& s) { s.playCurrentMedia(); });
    } else {
        // Without this the delayed press could find the panel still playing the former song and
        // pause it rather than open the new one.
        if (controlPanel) controlPanel->setPlayerState(TransportState::Stopped);
        after(0.5, [](LVMusicPlayerController& s) { s.onPlayPausePressed(nullptr); });
    }
}

// ---- playing ----

void LVMusicPlayerController::onPlayPausePressed(UIView* sender) {
    // The three cases are tried in this order: pause what is playing, open an item not opened yet,
    // otherwise resume. Automatic calls pass a null sender and so never raise a notice or the
    // renderer menu.
    if (controlPanel && controlPanel->isPlaying()) {
        controlPanel->pause();
    } else if (openNeeded()) {
        if (hasRenderer()) {
            // Cleared before opening, because cmdOpenAndPlay() sets the mark again when the song
            // cannot be played.
            setOpenNeeded(false);
            playCurrentMedia();
        } else {
            if (sender && !mediaRendererDetected()) {
                notifyNoRendererIfNeeded();
            } else if (sender && showMediaRendererMenu) {
                std::weak_ptr<UIViewController> weak = weak_from_this();
                std::weak_ptr<UIView> weakSender = sender->weak_from_this();
                // Choosing a renderer takes time, so this press ends here with its marks untouched
                // and is repeated from the completion, provided that both the screen and the
                // button still exist.
                SelectRendererWithCompletionHandler(
                    [weak, weakSender](std::int64_t) {
                        auto self = std::dynamic_pointer_cast<LVMusicPlayerController>(weak.lock());
                        auto s = weakSender.lock();
                        if (self && s) self->onPlayPausePressed(s.get());
                    },
                    true);
                return;
            }
            // Cleared first, since playCurrentMediaLocally() sets it again for a playlist.
            setOpenNeeded(false);
            playCurrentMediaLocally();
        }
    } else if (controlPanel) {
        controlPanel->play();
    }
    setHold(false);
}

void LVMusicPlayerController::playCurrentMedia() {
    updatePlayButton();
    // Abandons a conversion still running for an earlier song; convertMusic() lowers the flag
    // again when it starts its own.
    shouldStopMusicConvert_->store(true);
    if (LVMusicHelper::sharedInstance().convertMusicToMP3()) {
        // Only single songs are converted; a playlist is sent as it is.
        if (playlist)
            cmdOpenAndPlay();
        else
            after(0.5, [](LVMusicPlayerController& s) { s.convertMusic(); });
    } else {
        cmdOpenAndPlay();
    }
    setHold(false);
}

void LVMusicPlayerController::cmdOpenAndPlay() {
    if (!playlist) {
        const MPMediaItem* song = currentSong();
        if (!song) return;
        // Checked before the panel or the renderer is touched, so a refused song does not
        // interrupt what is playing. The open mark is restored, which lets the next press try
        // again.
        if (!songIsPlayable(*song)) {
            setOpenNeeded(true);
            showErrorMsg(NSLocalizedString("ERR_MUSIC_DRM"));
            return;
        }
    }
    if (controlPanel) controlPanel->willSetMediaItem();
    // Sits between the two notices on purpose: the panel is told of the change, receives the new
    // texts and neighbours, and only then hears that playing begins.
    updateControlPanel();
    if (controlPanel) controlPanel->willPlayMediaItem();

    LVMediaManager& manager = LVMediaManager::shareInstance();
    const bool stopped = manager.SendStopIfNecessary();
    // Looks up the song when it runs, not when it was scheduled. The play command follows half a
    // second after opening, and the states are fetched 1.5 and 8.5 seconds after it.
    auto open = [](LVMusicPlayerController& s) {
        LVMediaManager& m = LVMediaManager::shareInstance();
        if (s.playlist)
            m.OpenPlaylist(*s.playlist);
        else if (const MPMediaItem* song = s.currentSong())
            m.OpenMusic(*song);
        s.after(0.5, [](LVMusicPlayerController&) { LVMediaManager::shareInstance().playMedia(); });
        s.after(1.5, [](LVMusicPlayerController&) { LVMediaManager::shareInstance().getStates(); });
        s.after(8.5, [](LVMusicPlayerController&) { LVMediaManager::shareInstance().getStates(); });
    };
    // If a stop had to be sent, the renderer gets 0.1 seconds before the next command; otherwise
    // opening waits just for the next turn of the main loop.
    if (stopped) {
        after(0.1, open);
    } else {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        RunLoop::main().post([weak, open] {
            if (auto self = std::dynamic_pointer_cast<LVMusicPlayerController>(weak.lock())) open(*self);
        });
    }
    setOpenNeeded(false);
}

void LVMusicPlayerController::cmdStopPlay() {
    LVMediaManager::shareInstance().stopMedia();
    updatePlayButton();
}

void LVMusicPlayerController::playCurrentMediaLocally() {
    // A playlist is not played on the device here, so it stays marked as unopened until a renderer
    // is present.
    if (playlist) {
        setOpenNeeded(true);
        return;
    }
    const MPMediaItem* song = currentSong();
    if (!song || !controlPanel) return;
    controlPanel->willSetMediaItem();
    updateControlPanel();
    controlPanel->willPlayMediaItem();
    // A playable song goes to the panel by its URL. One that is in the cloud, protected or without
    // a URL is handed over as a media item, together with the whole list and its position.
    if (songIsPlayable(*song))
        controlPanel->playMusic(song->assetURL());
    else
        controlPanel->playMusicItems(mediaItems, static_cast<std::size_t>(mediaIndex_));
}

// ---- MP3 conversion ----

void LVMusicPlayerController::convertMusic() {
    const MPMediaItem* song = currentSong();
    if (!song) return;
    // The same test as in cmdOpenAndPlay(), needed here too because the worker must not be started
    // on a song it cannot read.
    if (!songIsPlayable(*song)) {
        setOpenNeeded(true);
        showErrorMsg(NSLocalizedString("ERR_MUSIC_DRM"));
        return;
    }
    LVMusicHelper& music = LVMusicHelper::sharedInstance();
    // Nothing to convert if a converted copy is cached or the song already is MP3.
    if (music.isMusicConvertedInCache(*song) || LVMusicHelper::getMusicType(*song) == lv::kAudioFormatMPEGLayer3) {
        cmdOpenAndPlay();
        return;
    }
    cmdStopPlay();
    showConvertingHUD();
    // playCurrentMedia() raised this flag; left up, the first progress report would cancel the new
    // conversion.
    shouldStopMusicConvert_->store(false);
    doMusicConvert(*song);
}

void LVMusicPlayerController::showConvertingHUD() {
    // Called at the start and again with each progress report, so it reuses a HUD that exists and
    // builds one only when needed.
    if (!HUD) {
        hudShowWithTitle(NSLocalizedString("Converting"));
        if (!HUD) return;
        // A new HUD has no recognizer yet; forgetting the old one makes the code below attach
        // another.
        hudTap_.reset();
    }
    HUD->setMode(ProgressHUDMode::AnnularDeterminate);
    HUD->setProgress(0.01);
    HUD->label().setText(NSLocalizedString("Converting"));
    HUD->showAnimated(false);
    // Keeps repeated calls from stacking recognizers, which would handle one tap several times.
    if (!hudTap_) {
        auto tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) { handleHudSingleTap(); });
        tap->numberOfTapsRequired = 1;
        tap->numberOfTouchesRequired = 1;
        HUD->addGestureRecognizer(tap);
        hudTap_ = tap;
    }
}

bool LVMusicPlayerController::conversionHudShown() const {
    // The mode tells a conversion apart from other uses of the HUD, such as a plain message.
    return HUD && HUD->isShown() && HUD->mode() == ProgressHUDMode::AnnularDeterminate;
}

// Takes the song by value, because the detached thread may outlive both the list and this screen.
void LVMusicPlayerController::doMusicConvert(MPMediaItem item) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Shares ownership of the flag instead of reaching it through this object, which the worker
    // must not touch.
    auto cancel = shouldStopMusicConvert_;
    // Each report goes to the main queue and reaches the screen only while it lives.
    auto onMain = [weak](std::function<void(LVMusicPlayerController&)> task) {
        RunLoop::main().post([weak, task = std::move(task)] {
            if (auto self = std::dynamic_pointer_cast<LVMusicPlayerController>(weak.lock())) task(*self);
        });
    };
    std::thread([item = std::move(item), cancel, onMain] {
        LVMusicHelper::sharedInstance().convertMusic(
            item,
            [cancel, onMain](double progress) {
                onMain([cancel, progress](LVMusicPlayerController& s) {
                    // A report posted before the cancellation may run after it; ignoring it keeps
                    // the converting HUD from coming back.
                    if (cancel->load()) return;
                    s.showConvertingHUD();
                    s.HUD->setProgress(progress);
                    s.hidePlayButton();
                });
                // True asks the converter to give up, so a cancellation takes effect at its next
                // progress report.
                return cancel->load();
            },
            [cancel, onMain](const std::optional<NSError>& error) {
                onMain([cancel, error](LVMusicPlayerController& s) {
                    // The HUD and its recognizer go first, since both cmdOpenAndPlay() and an
                    // error message use the screen afterwards.
                    s.hudHide();
                    s.hudTap_.reset();
                    s.showPlayButton();
                    if (!error)
                        s.cmdOpenAndPlay();
                    else if (!cancel->load())
                        s.showErrorMsg(error->localizedDescription);
                });
            });
    }).detach();
}

void LVMusicPlayerController::handleHudSingleTap() {
    // Only raises the flag; the worker notices it later and finishes through its completion.
    shouldStopMusicConvert_->store(true);
    showErrorMsg(NSLocalizedString("Cancelled"));
    after(1, [](LVMusicPlayerController& s) { s.showPlayButton(); });
}

void LVMusicPlayerController::setToggleAlpha(UIView* button) {
    if (button) button->setAlpha(LVMusicHelper::sharedInstance().convertMusicToMP3() ? 1.0 : 0.3);
}

void LVMusicPlayerController::onBtnToggle(UIView* sender) {
    // Switching off takes effect at once, switching on asks first.
    if (LVMusicHelper::sharedInstance().convertMusicToMP3()) {
        onConvertMusicToMP3Changed();
        setToggleAlpha(sender);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("Warning"),
                                                             NSLocalizedString("MUSIC_CONVERT_ASK"),
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("NO"), UIAlertActionStyle::Cancel, nullptr));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    std::weak_ptr<UIView> weakSender = sender ? sender->weak_from_this() : std::weak_ptr<UIView>();
    alert->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedString("YES"), UIAlertActionStyle::Default, [weak, weakSender](UIAlertAction&) {
            auto self = std::dynamic_pointer_cast<LVMusicPlayerController>(weak.lock());
            if (!self) return;
            self->onConvertMusicToMP3Changed();
            // If the button has gone, the pointer is null and setToggleAlpha() does nothing; the
            // setting has changed all the same.
            self->setToggleAlpha(weakSender.lock().get());
        }));
    presentViewController(alert, true);
}

void LVMusicPlayerController::onConvertMusicToMP3Changed() {
    // Stops the current song first, because the form in which it is sent is about to change.
    cmdStopPlay();
    LVMusicHelper& music = LVMusicHelper::sharedInstance();
    music.setConvertMusicToMP3(!music.convertMusicToMP3());
    const bool on = music.convertMusicToMP3();
    // Switching off also abandons a conversion in progress.
    if (!on) shouldStopMusicConvert_->store(true);
    music.updateMusicItems(false);
    // Starts the song again under the new setting, but only on a renderer; local playing stays
    // stopped.
    if (hasRenderer()) after(0.1, [](LVMusicPlayerController& s) { s.playCurrentMedia(); });
    if (auto tracker = Analytics::sharedInstance().defaultTracker())
        tracker->sendEvent("Settings", "Music - convertMusicToMP3", on ? "YES" : "NO");
}

// ---- panel call-backs ----

bool LVMusicPlayerController::respondsToSelector(LVControlViewDelegate::Selector s) const {
    // Tells the panel which optional call-backs this screen implements; a handler added here needs
    // its case in this list.
    switch (s) {
    case LVControlViewDelegate::kOnBtnStop:
    case LVControlViewDelegate::kOnBtnPrev:
    case LVControlViewDelegate::kOnBtnNext:
    case LVControlViewDelegate::kOnBtnToggle:
    case LVControlViewDelegate::kOnMediaItemChanged:
    case LVControlViewDelegate::kOnEndOfPlay:
    case LVControlViewDelegate::kOnPlayStateChanged:
        return true;
    default:
        return false;
    }
}

void LVMusicPlayerController::onBtnStop(UIView* sender) {
    setOpenNeeded(true);
    // A stop with a sender came from the user and suppresses automatic playing; a null sender only
    // marks the item for reopening.
    if (sender) setHold(true);
}

void LVMusicPlayerController::onBtnPrev(UIView*) {
    const std::int64_t next = nextPlayIndexByPlayMode(kPreviousMode);
    // A negative index means that there is no such song, so the button is switched off instead of
    // moving.
    if (next < 0) {
        if (controlPanel) controlPanel->setHasPrevPlayItem(false);
        return;
    }
    // Moves only the carousel. mediaIndex_ follows in photoReelDelegateDidScrollToPage(), which
    // also schedules playing.
    reelView->setCurPage(static_cast<std::int32_t>(next + 1));
}

void LVMusicPlayerController::onBtnNext(UIView*) {
    const std::int64_t next = nextPlayIndexByPlayMode(0);
    if (next < 0) {
        if (controlPanel) controlPanel->setHasNextPlayItem(false);
        return;
    }
    reelView->setCurPage(static_cast<std::int32_t>(next + 1));
}

void LVMusicPlayerController::onMediaItemChanged(std::int64_t index) {
    // The panel has changed songs by itself, so the reel only has to follow. The hold, and the
    // index set before the page, keep the page change from opening the song a second time.
    setHold(true);
    mediaIndex_ = index;
    reelView->setCurPage(static_cast<std::int32_t>(index + 1));
    updateControlPanel();
    setHold(false);
}

void LVMusicPlayerController::onEndOfPlay() {
    // convertMusic() stops the player before it converts, and an end reported during that time
    // must not skip to another song.
    if (conversionHudShown()) return;
    const std::int64_t next = nextPlayIndexByPlayMode(controlPanel ? controlPanel->playMode() : 0);
    if (next < 0) {
        if (controlPanel) controlPanel->stop();
    } else if (next == mediaIndex_) {
        if (hasRenderer())
            cmdOpenAndPlay();
        else if (controlPanel)
            controlPanel->repeat();
    } else if (next == mediaIndex_ + 1 || next == mediaIndex_ - 1) {
        reelView->scrollToPage(static_cast<std::int32_t>(next + 1), "push");
    } else {
        reelView->setCurPage(static_cast<std::int32_t>(next + 1));
    }
}

void LVMusicPlayerController::onPlayStateChanged() { updatePlayButton(); }

std::int64_t LVMusicPlayerController::nextPlayIndexByPlayMode(PlayMode mode) const {
    // Callers treat a negative result as the end of the list.
    return NextIndexInPlayMode(static_cast<std::int64_t>(mediaItems.size()), mediaIndex_, mode);
}
