#pragma once
// The system music player: a queue of the music library's songs played one
// after another on GStreamer (an AVPlayer of its own), with the now-playing
// item and its index in the queue, the playback state, the current playback
// time, play, pause, stop and skipping. Songs without an asset URL (files
// that are gone) are skipped; after the last song the player stops.
//
// While generating them is on, the now-playing-item and playback-state
// notifications are posted on the main run loop (a later turn, never inside
// the call that caused them), on the default notification centre.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/MPMediaItem.h"

namespace lv {

class AVPlayer;

enum class MPMusicPlaybackState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

inline constexpr const char* MPMusicPlayerControllerNowPlayingItemDidChangeNotification =
    "MPMusicPlayerControllerNowPlayingItemDidChangeNotification";
inline constexpr const char* MPMusicPlayerControllerPlaybackStateDidChangeNotification =
    "MPMusicPlayerControllerPlaybackStateDidChangeNotification";
// The index of the now-playing item when there is none.
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1);

class MPMusicPlayerController {
public:
    static std::shared_ptr<MPMusicPlayerController> systemMusicPlayer();
    MPMusicPlayerController();
    ~MPMusicPlayerController();
    MPMusicPlayerController(const MPMusicPlayerController&) = delete;
    MPMusicPlayerController& operator=(const MPMusicPlayerController&) = delete;

    // A new queue stops what plays; the first song becomes the now-playing item.
    void setQueueWithItemCollection(const MPMediaItemCollection& collection);
    void setQueueWithItems(const std::vector<MPMediaItem>& items);
    const std::vector<MPMediaItem>& queue() const { return queue_; }

    // Empty when there is none.
    MPMediaItem nowPlayingItem() const;
    // Moves to that song of the queue (a song not in it changes nothing) and
    // starts it from its beginning, playing when the player played.
    void setNowPlayingItem(const MPMediaItem& item);
    std::size_t indexOfNowPlayingItem() const { return index_; }

    MPMusicPlaybackState playbackState() const { return state_; }
    // Seconds into the now-playing item.
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);

    void play();
    void pause();
    // Stops and goes back to the beginning of the now-playing item.
    void stop();
    void skipToNextItem();
    void skipToPreviousItem();
    void skipToBeginning();

    // Counted: notifications are posted while begins outnumber ends.
    void beginGeneratingPlaybackNotifications();
    void endGeneratingPlaybackNotifications();
    bool isGeneratingPlaybackNotifications() const { return generating_ > 0; }

private:
    // The first song from `from` on (in `step` direction) that has an asset
    // URL; NSNotFound when none.
    std::size_t playable(std::size_t from, int step) const;
    void load(std::size_t index);
    void unload();
    void setState(MPMusicPlaybackState state);
    void post(const char* name);
    void onItemEnd(std::int64_t item);

    std::vector<MPMediaItem> queue_;
    std::size_t index_ = NSNotFound;
    MPMusicPlaybackState state_ = MPMusicPlaybackState::Stopped;
    std::shared_ptr<AVPlayer> player_;
    int generating_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lv
