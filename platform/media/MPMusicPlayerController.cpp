/*
 * Plays a queue of songs through one AVPlayer at a time, made when a song starts or is first
 * sought and dropped when the current song changes or playback stops. index_ picks the current
 * song and state_ is kept here, not read from the player; a controller that is not playing may
 * hold no player, so methods test player_ before use. An item's end reaches onItemEnd, which loads
 * the next playable song. Changes of song and state go out through post.
 */
#include "platform/media/MPMusicPlayerController.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayer.h"

namespace lv {

std::shared_ptr<MPMusicPlayerController> MPMusicPlayerController::systemMusicPlayer() {
    // Never destroyed: its pipeline must not be torn down during static destruction.
    static auto* player = new std::shared_ptr<MPMusicPlayerController>(std::make_shared<MPMusicPlayerController>());
    return *player;
}

MPMusicPlayerController::MPMusicPlayerController() {
    // The callback keeps only a weak reference, so it does not extend the life of alive_, and a
    // call that comes after the reset does nothing.
    std::weak_ptr<int> alive = alive_;
    NotificationCenter::defaultCenter().addObserver(this, AVPlayerItemDidPlayToEndTimeNotification,
                                                    [this, alive](const Notification& n) {
                                                        if (alive.lock()) onItemEnd(n.object.asInteger());
                                                    });
}

MPMusicPlayerController::~MPMusicPlayerController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // Reset before unload, so blocks that post has already queued find the reference expired and
    // stay silent.
    alive_.reset();
    unload();
}

void MPMusicPlayerController::setQueueWithItemCollection(const MPMediaItemCollection& collection) {
    setQueueWithItems(collection ? collection.items() : std::vector<MPMediaItem>{});
}

void MPMusicPlayerController::setQueueWithItems(const std::vector<MPMediaItem>& items) {
    unload();
    queue_ = items;
    // NSNotFound for an empty queue or one without a playable song, which leaves play() with
    // nothing to do.
    std::size_t first = playable(0, 1);
    bool changed = first != index_;
    index_ = first;
    setState(MPMusicPlaybackState::Stopped);
    if (changed) post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
}

MPMediaItem MPMusicPlayerController::nowPlayingItem() const {
    return index_ < queue_.size() ? queue_[index_] : MPMediaItem();
}

void MPMusicPlayerController::setNowPlayingItem(const MPMediaItem& item) {
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (!(queue_[i] == item)) continue;
        // A song without an asset URL is refused before unload, so what plays now goes on.
        if (queue_[i].assetURL().empty()) return;
        bool playing = state_ == MPMusicPlaybackState::Playing;
        unload();
        bool changed = i != index_;
        index_ = i;
        // When paused or stopped no player is made here; the next play() loads the song from its
        // start.
        if (playing) load(i);
        if (changed) post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
        return;
    }
}

std::size_t MPMusicPlayerController::playable(std::size_t from, int step) const {
    for (std::size_t i = from; i < queue_.size(); i += step)
        if (queue_[i] && !queue_[i].assetURL().empty()) return i;
    return NSNotFound;
}

void MPMusicPlayerController::load(std::size_t index) {
    player_ = AVPlayer::playerWithURL(queue_[index].assetURL());
    player_->play();
}

void MPMusicPlayerController::unload() {
    if (!player_) return;
    player_->pause();
    player_->replaceCurrentItemWithPlayerItem(nullptr);
    player_.reset();
}

double MPMusicPlayerController::currentPlaybackTime() const {
    if (!player_) return 0;
    double t = CMTimeGetSeconds(player_->currentTime());
    return std::isfinite(t) ? t : 0;
}

void MPMusicPlayerController::setCurrentPlaybackTime(double seconds) {
    if (!player_) {
        if (index_ == NSNotFound) return;
        // load starts the song, so it is paused at once: seeking without a player leaves a
        // position for play() to go on from, and state_ does not change.
        load(index_);
        player_->pause();
    }
    player_->seekToTime(CMTimeMakeWithSeconds(std::max(0.0, seconds), 1000));
}

void MPMusicPlayerController::play() {
    if (index_ == NSNotFound) return;
    if (!player_) load(index_);
    else player_->play();
    setState(MPMusicPlaybackState::Playing);
}

void MPMusicPlayerController::pause() {
    if (state_ != MPMusicPlaybackState::Playing) return;
    if (player_) player_->pause();
    setState(MPMusicPlaybackState::Paused);
}

void MPMusicPlayerController::stop() {
    unload();
    setState(MPMusicPlaybackState::Stopped);
}

void MPMusicPlayerController::skipToNextItem() {
    // Adding 1 to NSNotFound would wrap round to 0 and pick the first song, hence the test.
    std::size_t next = index_ == NSNotFound ? NSNotFound : playable(index_ + 1, 1);
    // After the last playable song index_ stays where it is; only playback stops.
    if (next == NSNotFound) {
        stop();
        return;
    }
    bool playing = state_ == MPMusicPlaybackState::Playing;
    unload();
    index_ = next;
    if (playing) load(next);
    post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
}

void MPMusicPlayerController::skipToPreviousItem() {
    if (index_ == NSNotFound) return;
    std::size_t prev = NSNotFound;
    // The decrement inside the condition lets the unsigned index end cleanly at 0: from index_ 2
    // it tries 1, then 0.
    for (std::size_t i = index_; i-- > 0;)
        if (queue_[i] && !queue_[i].assetURL().empty()) {
            prev = i;
            break;
        }
    if (prev == NSNotFound) {
        skipToBeginning();
        return;
    }
    bool playing = state_ == MPMusicPlaybackState::Playing;
    unload();
    index_ = prev;
    if (playing) load(prev);
    post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
}

void MPMusicPlayerController::skipToBeginning() {
    if (player_) player_->seekToTime(CMTimeMake(0, 1));
}

void MPMusicPlayerController::onItemEnd(std::int64_t item) {
    // The observer is not tied to one item, so the identifier filters out the ends of other
    // players' items and of songs already unloaded.
    if (!player_ || !player_->currentItem() || player_->currentItem()->identifier() != item) return;
    // With only songs 0 and 2 playable, the end of 0 gives 2 and the end of 2 gives NSNotFound.
    std::size_t next = playable(index_ + 1, 1);
    unload();
    if (next == NSNotFound) {
        // The queue played through: back at its first song, stopped.
        std::size_t first = playable(0, 1);
        bool changed = first != index_;
        index_ = first;
        setState(MPMusicPlaybackState::Stopped);
        if (changed) post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
        return;
    }
    index_ = next;
    load(next);
    post(MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
}

void MPMusicPlayerController::setState(MPMusicPlaybackState state) {
    if (state == state_) return;
    state_ = state;
    post(MPMusicPlayerControllerPlaybackStateDidChangeNotification);
}

void MPMusicPlayerController::post(const char* name) {
    // Tested when the change happens, not at delivery: a block already queued is still posted
    // after generating ends.
    if (generating_ <= 0) return;
    std::weak_ptr<int> alive = alive_;
    std::string n = name;
    RunLoop::main().post([alive, n] {
        if (alive.lock()) NotificationCenter::defaultCenter().postNotificationName(n);
    });
}

void MPMusicPlayerController::beginGeneratingPlaybackNotifications() { ++generating_; }

void MPMusicPlayerController::endGeneratingPlaybackNotifications() {
    if (generating_ > 0) --generating_;
}

} // namespace lv
