#pragma once
// The player screen's playback engine on the toolkit's AVPlayer: one asset
// URL at a time (set and replaced), play, pause, a seek without completion,
// stop, volume and mute, and replay from the start. It tells its owner of
// every change of its play state, of the playing time (each second while it
// plays, after a seek, at the end) and of the end of the item.
//
// Only http, https and file URLs are opened: GStreamer would open any scheme
// it has a source for (rtsp, v4l2 devices...); and a URL handed in by a
// controller on the network may name http and https only, never a file of
// this machine (networkOnly). The volume is kept to 0...1;
// GStreamer's own goes to 10, an amplification.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/AVPlayer.h"

namespace lv {

enum class PlayerPlaybackState { Unknown, Playing, Paused, Failed, Stopped };

class PlayerManager {
public:
    PlayerManager();
    ~PlayerManager();
    PlayerManager(const PlayerManager&) = delete;
    PlayerManager& operator=(const PlayerManager&) = delete;

    // True for the URLs the player opens: http, https and file; with
    // `networkOnly` (a URL from the network) http and https.
    static bool canOpenURL(const std::string& url, bool networkOnly = false);

    // Replaces what plays; an empty or refused URL leaves the player without
    // an asset (stopped). With shouldAutoPlay the new asset starts playing;
    // without, it loads and waits for play() (stopped until then).
    void setAssetURL(const std::optional<std::string>& url);
    const std::optional<std::string>& assetURL() const { return assetURL_; }
    bool shouldAutoPlay = true;
    // URLs come from the network: file URLs are refused.
    bool networkOnly = false;

    void play();
    void pause();
    // Moves to `seconds`; nothing waits for it to land.
    void seekToTime(double seconds);
    // Drops the asset: the player is stopped and the URL forgotten.
    void stop();
    // From the start, playing.
    void replay();
    // Back at the start (the URL loaded afresh), waiting for play(); after the end.
    void rewind();

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    PlayerPlaybackState playState() const { return state_; }
    // The current asset could not be played.
    bool hasFailed() const { return state_ == PlayerPlaybackState::Failed; }
    bool isPlaying() const { return state_ == PlayerPlaybackState::Playing; }
    // Seconds; zero without an asset; duration zero while unknown.
    double currentTime() const;
    double totalTime() const;

    // The AVPlayer of the current asset, none without one (for the player view).
    const std::shared_ptr<AVPlayer>& player() const { return player_; }

    std::function<void(PlayerPlaybackState state)> playerPlayStateChanged;
    std::function<void(double current, double duration)> playerPlayTimeChanged;
    std::function<void()> playerDidToEnd;
    // The player controller hears of a new AVPlayer here (to show its frames).
    std::function<void()> playerChanged;

private:
    void setState(PlayerPlaybackState state);
    void release();
    // Tells the time once the asset's duration is known (it loads on its own).
    void watchDuration();

    std::optional<std::string> assetURL_;
    std::shared_ptr<AVPlayer> player_;
    AVPlayer::TimeObserver timeObserver_ = 0;
    float volume_ = 1;
    bool muted_ = false;
    PlayerPlaybackState state_ = PlayerPlaybackState::Unknown;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lv
