/*
 * Wraps one AVPlayer at a time and turns commands, periodic ticks and item notifications into
 * state, time and end callbacks. A new URL first tears the old player down, then builds one, tells
 * playerChanged, and calls play or reports Stopped. State is written through setState alone, which
 * also tells the owner. Blocks handed to the player, the notification center and the run loop hold
 * alive_ weakly and test it before they touch a member.
 */
#include "server/player/PlayerManager.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace lv {

PlayerManager::PlayerManager() = default;

PlayerManager::~PlayerManager() { release(); }

namespace {

// How often a loading asset is asked for its duration.
constexpr double kDurationPoll = 0.25;

} // namespace

bool PlayerManager::canOpenURL(const std::string& url, bool networkOnly) {
    std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && (scheme != "file" || networkOnly)) return false;
    // Something after the scheme: "http:" alone names nothing.
    return url.size() > colon + 1;
}

// Undoes what setAssetURL registered, the duration poll included, before it lets the player go. It
// leaves state_ and assetURL_ alone and reports nothing; that is left to the callers. The block
// rewind posts has no target, so this does not cancel it.
void PlayerManager::release() {
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelTarget(this);
    if (player_) {
        if (timeObserver_) player_->removeTimeObserver(timeObserver_);
        player_->pause();
    }
    timeObserver_ = 0;
    player_.reset();
}

void PlayerManager::setAssetURL(const std::optional<std::string>& url) {
    release();
    assetURL_.reset();
    if (!url || !canOpenURL(*url, networkOnly)) {
        setState(PlayerPlaybackState::Stopped);
        if (playerChanged) playerChanged();
        return;
    }
    assetURL_ = url;
    player_ = AVPlayer::playerWithURL(*url);
    // volume_ and muted_ outlive each player, so a new one is given them here.
    player_->setVolume(volume_);
    player_->setMuted(muted_);
    std::weak_ptr<int> alive = alive_;
    timeObserver_ = player_->addPeriodicTimeObserverForInterval(CMTimeMake(1, 1), nullptr, [this, alive](CMTime) {
        if (alive.expired()) return;
        if (playerPlayTimeChanged) playerPlayTimeChanged(currentTime(), totalTime());
    });
    // The end and failure notifications are told apart by the item's identifier; without it,
    // another player's item ending would stop this one.
    std::int64_t item = player_->currentItem()->identifier();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, AVPlayerItemDidPlayToEndTimeNotification, [this, alive, item](const Notification& n) {
        if (alive.expired() || n.object.asInteger() != item) return;
        // The state is set before the end is told: a rewind asked for in playerDidToEnd goes ahead
        // only if it finds Stopped.
        setState(PlayerPlaybackState::Stopped);
        if (playerDidToEnd) playerDidToEnd();
    });
    center.addObserver(this, AVPlayerItemFailedToPlayToEndTimeNotification, [this, alive, item](const Notification& n) {
        if (alive.expired() || n.object.asInteger() != item) return;
        setState(PlayerPlaybackState::Failed);
    });
    if (playerChanged) playerChanged();
    watchDuration();
    if (shouldAutoPlay)
        play();
    else
        setState(PlayerPlaybackState::Stopped);
}

// Asks every quarter second until the duration is known, the item has failed or release cancels
// it. A duration that is not numeric reads as 0 and keeps the poll going.
void PlayerManager::watchDuration() {
    std::weak_ptr<int> alive = alive_;
    RunLoop::main().schedule(
        seconds(kDurationPoll),
        [this, alive] {
            if (alive.expired() || !player_) return;
            auto item = player_->currentItem();
            if (item && item->status() == AVPlayerItemStatus::Failed) {
                RunLoop::main().cancelTarget(this);
                return;
            }
            if (totalTime() <= 0) return;
            // Cancelled before the callback: a new asset set in there starts its own poll, which a
            // later cancel would end too.
            RunLoop::main().cancelTarget(this);
            if (playerPlayTimeChanged) playerPlayTimeChanged(currentTime(), totalTime());
        },
        this, seconds(kDurationPoll));
}

void PlayerManager::play() {
    if (!player_) return;
    // What failed stays failed: it is told again, nothing plays.
    if (state_ == PlayerPlaybackState::Failed ||
        (player_->currentItem() && player_->currentItem()->status() == AVPlayerItemStatus::Failed)) {
        setState(PlayerPlaybackState::Failed);
        return;
    }
    player_->play();
    setState(PlayerPlaybackState::Playing);
}

void PlayerManager::pause() {
    // A failed asset ignores pause, so Paused cannot hide the failure.
    if (!player_ || state_ == PlayerPlaybackState::Failed) return;
    player_->pause();
    setState(PlayerPlaybackState::Paused);
}

void PlayerManager::seekToTime(double seconds) {
    if (!player_) return;
    // A timescale of 1000 keeps milliseconds: 2.5 seconds becomes 2500/1000. Negative times go to
    // the start.
    player_->seekToTime(CMTimeMakeWithSeconds(std::max(0.0, seconds), 1000));
}

void PlayerManager::stop() {
    release();
    assetURL_.reset();
    setState(PlayerPlaybackState::Stopped);
    if (playerChanged) playerChanged();
}

void PlayerManager::replay() {
    if (!player_) return;
    seekToTime(0);
    play();
}

void PlayerManager::rewind() {
    if (!player_ || !assetURL_) return;
    // A fresh load of the same URL rather than a seek: an origin that takes
    // no byte ranges cannot seek back, and the player would fail. Not from
    // inside the end's notification, which the reload unregisters.
    std::weak_ptr<int> alive = alive_;
    // A copy, since setAssetURL clears assetURL_ before it reads its argument.
    std::string url = *assetURL_;
    RunLoop::main().post([this, alive, url] {
        // By the time this runs another URL may be set or play() called; then the reload is
        // dropped.
        if (alive.expired() || assetURL_ != url || state_ != PlayerPlaybackState::Stopped) return;
        bool autoPlay = shouldAutoPlay;
        // Turned off for the reload so that it ends Stopped, then put back.
        shouldAutoPlay = false;
        setAssetURL(url);
        shouldAutoPlay = autoPlay;
    });
}

void PlayerManager::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (player_) player_->setVolume(volume_);
}

void PlayerManager::setMuted(bool muted) {
    muted_ = muted;
    if (player_) player_->setMuted(muted);
}

double PlayerManager::currentTime() const {
    if (!player_) return 0;
    CMTime t = player_->currentTime();
    return CMTIME_IS_NUMERIC(t) ? CMTimeGetSeconds(t) : 0;
}

double PlayerManager::totalTime() const {
    if (!player_ || !player_->currentItem()) return 0;
    CMTime d = player_->currentItem()->duration();
    return CMTIME_IS_NUMERIC(d) ? CMTimeGetSeconds(d) : 0;
}

void PlayerManager::setState(PlayerPlaybackState state) {
    state_ = state;
    // Every command is told, a repeated one too: the screen reports it again.
    if (playerPlayStateChanged) playerPlayStateChanged(state);
}

} // namespace lv
