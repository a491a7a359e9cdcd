// The panel towards the desktop and its own players: the media controls
// (remote commands) while it is attached, the Now Playing information of the
// current item, the local playback of an audio file and of library songs,
// and the silent looping player that keeps a cast going in the background.
#include "cast/screens/LVControlView.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "cast/screens/LVControlViewSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/MPMusicPlayerController.h"
#include "shell/ImageEffects.h"

using namespace lv::TransportState;
using lv::panel::Format;
using lv::panel::kPanelTag;
using lv::panel::Manager;

namespace {

// Unset means silentSoundPath searches as usual; once set, even to an empty path, the value
// replaces the search.
std::optional<std::string>& silentSoundOverride() {
    static std::optional<std::string> path;
    return path;
}

lv::MPRemoteCommandCenter& Commands() { return lv::MPRemoteCommandCenter::sharedCommandCenter(); }

} // namespace

// ---- remote commands ----

void LVControlView::setHasPrevPlayItem(bool has) {
    // The flag is kept besides the command's state, because beginReceivingRemoteCommands applies
    // it again when the panel attaches.
    hasPrevPlayItem_ = has;
    Commands().previousTrackCommand.setEnabled(has);
}

void LVControlView::setHasNextPlayItem(bool has) {
    hasNextPlayItem_ = has;
    Commands().nextTrackCommand.setEnabled(has);
}

// Next and previous are left out on purpose of this switch: they follow hasNextPlayItem_ and
// hasPrevPlayItem_ instead.
void LVControlView::enablePlayCommands(bool enabled) {
    Commands().togglePlayPauseCommand.setEnabled(enabled);
    Commands().stopCommand.setEnabled(enabled);
    Commands().changePlaybackPositionCommand.setEnabled(enabled);
}

void LVControlView::beginReceivingRemoteCommands() {
    auto& center = Commands();
    // Only the toggle is used.
    center.playCommand.setEnabled(false);
    center.pauseCommand.setEnabled(false);
    // cmdSeek is the last token assigned below, so a non-zero value means the whole set is
    // registered. Without this return a second call would add every handler twice, and one key
    // press would act twice.
    if (cmdSeek) return;
    auto ok = lv::MPRemoteCommandHandlerStatus::Success;
    // The handlers hold a bare `this`, so endReceivingRemoteCommands has to run before the panel
    // is destroyed.
    cmdPlayPause = center.togglePlayPauseCommand.addTargetWithHandler([this, ok](const lv::MPRemoteCommandEvent&) {
        onRemoteTogglePlayPause();
        return ok;
    });
    cmdNext = center.nextTrackCommand.addTargetWithHandler([this, ok](const lv::MPRemoteCommandEvent&) {
        onBtnNext(nullptr);
        return ok;
    });
    cmdPrev = center.previousTrackCommand.addTargetWithHandler([this, ok](const lv::MPRemoteCommandEvent&) {
        onBtnPrev(nullptr);
        return ok;
    });
    // The desktop's Stop (the lock screen has none) stops the item.
    cmdStop = center.stopCommand.addTargetWithHandler([this, ok](const lv::MPRemoteCommandEvent&) {
        stop();
        return ok;
    });
    cmdSeek = center.changePlaybackPositionCommand.addTargetWithHandler(
        [this, ok](const lv::MPRemoteCommandEvent& event) {
            seekMedia(event.positionTime);
            return ok;
        });
    center.changePlaybackPositionCommand.canBeControlledByScrubbing = true;
    // The shared command center knows nothing of the panel's state, so the present state is
    // applied once the handlers are in place: the play commands only while an audio or video item
    // plays, the track commands by the stored flags.
    enablePlayCommands(playerState_ == Playing && isAudioVideo());
    center.nextTrackCommand.setEnabled(hasNextPlayItem_);
    center.previousTrackCommand.setEnabled(hasPrevPlayItem_);
}

void LVControlView::endReceivingRemoteCommands() {
    if (!cmdSeek) return;
    auto& center = Commands();
    center.togglePlayPauseCommand.removeTarget(cmdPlayPause);
    center.nextTrackCommand.removeTarget(cmdNext);
    center.previousTrackCommand.removeTarget(cmdPrev);
    center.changePlaybackPositionCommand.removeTarget(cmdSeek);
    center.stopCommand.removeTarget(cmdStop);
    // Zeroed tokens let the next beginReceivingRemoteCommands register again and make a repeated
    // call here return at once.
    cmdPlayPause = cmdNext = cmdPrev = cmdSeek = cmdStop = 0;
}

void LVControlView::onRemoteTogglePlayPause() {
    // The silent player is flipped by its own isPlaying(), not by playerState_, and before
    // onBtnPlay acts on the item.
    if (silentAudioPlayer) {
        if (silentAudioPlayer->isPlaying()) silentAudioPlayer->pause();
        else silentAudioPlayer->play();
    }
    onBtnPlay(nullptr);
    // Now Playing is refreshed a second later, so that it is read after the toggle has had time to
    // work and not in the same call.
    after(1.0, [this] { updateNowPlayingInfo(); });
}

// ---- Now Playing ----

std::string LVControlView::nowPlayingArtist() const {
    // The first source that exists wins: the item's author, then the text naming the renderer,
    // then the application's name.
    if (mediaAuthor_) return *mediaAuthor_;
    if (hasRenderer()) return deviceToRendererText();
    return lv::Bundle::mainBundle().displayName();
}

void LVControlView::updateNowPlayingInfo() {
    lv::Dictionary& v = nowPlayingInfo.values;
    // Artwork, title, artist and media types are filled only while the dictionary is empty. A
    // later change of title_, thumbnail_ or mediaType_ therefore shows only after nowPlayingInfo
    // has been emptied; the block for audio and video below runs on each call.
    if (nowPlayingInfo.empty()) {
        lv::UIImage image = thumbnail_;
        if (!image) {
            const char* name = mediaType_ == lv::MediaType::Music   ? "thumb_music"
                               : mediaType_ == lv::MediaType::Video ? "thumb_video"
                               : mediaType_ == lv::MediaType::Photo ? "thumb_photo"
                                                                    : "thumb_media";
            image = lv::UIImage::imageNamed(name);
        }
        if (image) {
            lv::CGSize own = image.size();
            // The handler keeps its own copy of the image, so it can still answer a size request
            // after thumbnail_ has changed. Only a size other than the image's own costs a resize.
            nowPlayingInfo.artwork =
                std::make_shared<lv::MPNowPlayingArtwork>(own, [image, own](lv::CGSize size) {
                    if (size == own) return image;
                    return lv::ImageEffects::resizedImage(image, size, lv::CGInterpolationQuality::Default);
                });
        }
        v.set(lv::MPMediaItemPropertyTitle, lv::Value(title_));
        v.set(lv::MPMediaItemPropertyArtist, lv::Value(nowPlayingArtist()));
        std::int64_t itemType = mediaType_ == lv::MediaType::Music   ? lv::MPMediaTypeMusic
                                : mediaType_ == lv::MediaType::Video ? lv::MPMediaTypeAnyVideo
                                                                     : lv::MPMediaTypeAny;
        v.set(lv::MPMediaItemPropertyMediaType, lv::Value(itemType));
        std::int64_t playingType = mediaType_ == lv::MediaType::Music   ? lv::MPNowPlayingInfoMediaTypeAudio
                                   : mediaType_ == lv::MediaType::Video ? lv::MPNowPlayingInfoMediaTypeVideo
                                                                        : lv::MPNowPlayingInfoMediaTypeNone;
        v.set(lv::MPNowPlayingInfoPropertyMediaType, lv::Value(playingType));
    }
    if (isAudioVideo()) {
        // The info line (unless it shows the volume) follows the artist; the
        // artist alone again once the line is empty.
        std::string info = lblInfo->text();
        // A tag other than 0 means the line shows the volume, and the artist entry then stays as
        // it was. With author "A" and info "B" the entry becomes "A, B"; without an author the
        // application's name takes the first place, even when a renderer is connected.
        if (lblInfo->tag() == 0 && !info.empty())
            v.set(lv::MPMediaItemPropertyArtist,
                  lv::Value(Format("%@, %@", {mediaAuthor_.value_or(lv::Bundle::mainBundle().displayName()), info})));
        else if (lblInfo->tag() == 0)
            v.set(lv::MPMediaItemPropertyArtist, lv::Value(nowPlayingArtist()));
        // position_ counts milliseconds and the entry takes seconds, so 90500 is published as
        // 90.5. mediaDuration_ is in seconds already.
        v.set(lv::MPNowPlayingInfoPropertyElapsedPlaybackTime, lv::Value(position_ / 1000.0));
        v.set(lv::MPMediaItemPropertyPlaybackDuration, lv::Value(mediaDuration_));
        v.set(lv::MPNowPlayingInfoPropertyPlaybackRate, lv::Value(1.0));
    }
    lv::MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(nowPlayingInfo);
}

// ---- the local player of one file ----

void LVControlView::resetAudioSession() {
    auto& session = lv::AVAudioSession::sharedInstance();
    // Only the Playback category, which playMusic and prepareSilentPlayer set, is taken back; a
    // session in another category is left untouched. Deactivating with notification lets other
    // applications resume their sound.
    if (session.category() == lv::AVAudioSessionCategoryPlayback) {
        session.setCategory(lv::AVAudioSessionCategorySoloAmbient);
        session.setActiveNotifyingOthersOnDeactivation(false);
    }
}

void LVControlView::playMusic(const std::string& url) {
    auto& session = lv::AVAudioSession::sharedInstance();
    session.setActive(true);
    session.setCategory(lv::AVAudioSessionCategoryPlayback);
    // The player is created once and later files only replace its item. The periodic observer
    // belongs to the player, so adding it in the first branch too would make each second tick
    // twice.
    if (avPlayer) {
        avPlayer->replaceCurrentItemWithPlayerItem(lv::AVPlayerItem::playerItemWithURL(url));
    } else {
        avPlayer = lv::AVPlayer::playerWithURL(url);
        updateControls();
        // The observer holds the panel weakly: a tick that comes after the panel is gone finds
        // nothing and does no work.
        std::weak_ptr<lv::UIView> weak = weak_from_this();
        avPlayerObserver_ = avPlayer->addPeriodicTimeObserverForInterval(lv::CMTimeMake(1, 1), nullptr, [weak](lv::CMTime) {
            if (auto self = std::static_pointer_cast<LVControlView>(weak.lock())) self->onAVPlayerTick();
        });
    }
    avPlayer->play();
    setPlayerState(Playing);
}

void LVControlView::onAVPlayerTick() {
    if (!avPlayer) return;
    double d = avPlayer->currentItem() ? lv::CMTimeGetSeconds(avPlayer->currentItem()->duration()) : 0;
    double t = lv::CMTimeGetSeconds(avPlayer->currentTime());
    // An item whose length is not known yet reports a duration that is not a finite number. It
    // becomes 0 here, before the casts below, since converting such a value to an integer is
    // undefined.
    if (!std::isfinite(d) || d < 0) d = 0;
    if (!std::isfinite(t) || t < 0) t = 0;
    // Capping the time at the duration keeps d - t from going negative, which willPlayToEnd uses
    // as a delay.
    t = std::min(t, d);
    duration_ = static_cast<std::int64_t>(d * 1000);
    position_ = static_cast<std::int64_t>(t * 1000);
    // An item without a duration is not tracked and never ends here.
    if (d <= 0) return;
    // While the user holds the slider it is not moved under the finger, but position_ and
    // duration_ have been updated all the same.
    if (!sliderProgress->isTracking() && !sliderProgress->isSelected()) {
        ++positionUpdatedTimes_;
        updateWithMediaTime(t, d);
    }
    // The window of two seconds is wider than the one-second tick, so a tick normally falls into
    // it. At 198.5 of 200 seconds willPlayToEnd gets 1.5; the flag then keeps the next tick from
    // announcing the same end again.
    if (d - t < 2 && !endOfPlayHandled_) {
        endOfPlayHandled_ = true;
        willPlayToEnd(d - t);
    }
}

// ---- the system music player ----

void LVControlView::playMusicItems(const std::vector<lv::MPMediaItem>& items, std::size_t index) {
    // The observers are added together with the player, so that a second list of songs does not
    // register them again and each change is handled once.
    if (!musicPlayer) {
        musicPlayer = lv::MPMusicPlayerController::systemMusicPlayer();
        musicPlayer->beginGeneratingPlaybackNotifications();
        updateControls();
        auto& nc = lv::NotificationCenter::defaultCenter();
        std::weak_ptr<lv::UIView> weak = weak_from_this();
        nc.addObserver(this, lv::MPMusicPlayerControllerNowPlayingItemDidChangeNotification,
                       [weak](const lv::Notification&) {
                           if (auto self = std::static_pointer_cast<LVControlView>(weak.lock()))
                               self->onMusicItemChanged();
                       });
        nc.addObserver(this, lv::MPMusicPlayerControllerPlaybackStateDidChangeNotification,
                       [weak](const lv::Notification&) {
                           if (auto self = std::static_pointer_cast<LVControlView>(weak.lock()))
                               self->onMusicStateChanged();
                       });
    }
    startUpdateTimer();
    // The queue goes in before the current item is chosen, because that item has to be part of the
    // queue. An index past the end skips the choice and leaves the start to the player.
    musicPlayer->setQueueWithItemCollection(lv::MPMediaItemCollection::collectionWithItems(items));
    if (index < items.size()) musicPlayer->setNowPlayingItem(items[index]);
    musicPlayer->play();
    setPlayerState(Playing);
}

void LVControlView::onMusicItemChanged() {
    if (!musicPlayer) return;
    // The panel keeps no index of its own: the player's position in the queue goes straight to a
    // delegate that asks for it.
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnMediaItemChanged))
        d->onMediaItemChanged(static_cast<std::int64_t>(musicPlayer->indexOfNowPlayingItem()));
}

void LVControlView::onMusicStateChanged() {
    if (!musicPlayer) return;
    // The song may be paused or stopped outside the panel, in the system's own player, so its
    // state is carried over to playerState_ here.
    switch (musicPlayer->playbackState()) {
    case lv::MPMusicPlaybackState::Playing: setPlayerState(Playing); break;
    case lv::MPMusicPlaybackState::Paused: setPlayerState(PausedPlayback); break;
    case lv::MPMusicPlaybackState::Stopped: setPlayerState(Stopped); break;
    default: break;  // interrupted or seeking: the state stays
    }
}

// ---- the keep-alive player ----

std::string LVControlView::silentSoundPath() {
    // The search goes from the test override to the bundle and last to the build's resource
    // folder, which is used only if the file can be read. An empty result means there is no sound,
    // and prepareSilentPlayer then creates no player.
    if (const auto& path = silentSoundOverride()) return *path;
    std::string path = lv::Bundle::mainBundle().pathForResource("lumivo", "mp3");
    if (!path.empty()) return path;
    std::string built = std::string(LUMIVO_BUILT_RESOURCES) + "/lumivo.mp3";
    return ::access(built.c_str(), R_OK) == 0 ? built : std::string();
}

void LVControlView::setSilentSoundPathForTesting(std::optional<std::string> path) {
    // nullopt brings back the normal search. A silent player that already exists keeps its sound,
    // since prepareSilentPlayer does not load again.
    silentSoundOverride() = std::move(path);
}

void LVControlView::prepareSilentPlayer() {
    auto& session = lv::AVAudioSession::sharedInstance();
    // The session is set up before the check for an existing player, so a repeated call restores
    // the Playback category even after resetAudioSession has taken it away.
    session.setActive(true);
    session.setCategory(lv::AVAudioSessionCategoryPlayback);
    if (silentAudioPlayer) return;
    std::string path = silentSoundPath();
    if (path.empty()) return;
    auto player = lv::AVAudioPlayer::audioPlayerWithContentsOfURL(path);
    if (!player) return;
    // The volume is just above zero, and -1 loops make the short sound repeat until it is stopped.
    player->setVolume(0.001f);
    player->setNumberOfLoops(-1);
    player->prepareToPlay();
    // The member is set only after the file was found and opened. Each earlier return leaves it
    // null, so the next playSilenceSound tries again.
    silentAudioPlayer = player;
}

void LVControlView::playSilenceSound() {
    // The session is prepared only when there is no player yet; an existing one plays in whatever
    // category is set, which is why the log line names it.
    if (!silentAudioPlayer) prepareSilentPlayer();
    if (!silentAudioPlayer) return;
    bool ok = silentAudioPlayer->play();
    lv::Log::info(kPanelTag, ">> playSilenceSound - %d, %s", ok ? 1 : 0,
                  lv::AVAudioSession::sharedInstance().category().c_str());
}

void LVControlView::stopSilenceSound() {
    // Stopping keeps the player object, so the next playSilenceSound can start it without loading
    // the file again.
    if (silentAudioPlayer && silentAudioPlayer->isPlaying()) silentAudioPlayer->stop();
    lv::Log::info(kPanelTag, ">> stopSilenceSound");
}
