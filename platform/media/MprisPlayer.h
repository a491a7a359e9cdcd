#pragma once
// The application as an MPRIS 2 media player on the session bus, the way the
// desktop's media controls (and tools such as playerctl) find and drive a
// player: the name "org.mpris.MediaPlayer2.lumivo" (or, when another process
// holds it, the same with ".instance<pid>"), the object
// "/org/mpris/MediaPlayer2" with the interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player.
//
// What it publishes comes from the remote command centre (which commands can
// be used) and the Now Playing centre (metadata, position, playback status);
// every change is announced with PropertiesChanged, a jump of the position
// with Seeked. The desktop's calls are carried out on the main run loop by
// the commands' handlers: PlayPause runs the toggle command, Next and
// Previous the track commands, Seek and SetPosition the change of position;
// Play and Pause run their own commands, or, where those are not offered,
// the toggle when it moves the right way (Pause while playing, Play while
// not); Stop runs its own (nothing while disabled or without a handler);
// Raise shows the window when a handler for it is set.
//
// The bus is reached on first use, on a thread of its own that answers the
// desktop's calls and reads of the properties from a copy of the state kept
// under a lock. Without a session bus one line is logged and nothing else
// changes.
//
// Main thread only, except where said.
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/MPNowPlayingInfoCenter.h"

namespace lv {

class MprisPlayer {
public:
    static MprisPlayer& shared();

    // The command centre's commands changed (enabled state or handlers).
    void commandsChanged();
    void nowPlayingChanged(const std::optional<MPNowPlayingInfo>& info);
    void playbackStateChanged(MPNowPlayingPlaybackState state);
    // What Raise runs (the window host shows its window); none: CanRaise is false.
    void setRaiseHandler(std::function<void()> handler);
    // The program has already said that there is no session bus: a failed
    // connection is then logged at debug level only.
    void setBusAbsenceReported(bool reported) { busAbsenceReported_ = reported; }

    // Connects now when not yet tried; true while connected and a name is owned.
    bool start();
    // The bus name owned; empty while not connected.
    std::string busName() const;
    // The PNG file the current artwork was written to; empty when none.
    std::string artworkPath() const;
    // For tests: leaves the bus; the next use connects again to the bus the
    // environment names then.
    void reset();

    struct State;
    // Runs the raise handler (main thread).
    void raiseNow();

private:
    MprisPlayer();
    ~MprisPlayer();
    // Copies the centres' state for the bus thread and announces what changed;
    // `infoChanged`: the Now Playing information was set (its elapsed time holds).
    void publish(bool infoChanged);
    struct Worker;
    std::shared_ptr<Worker> worker_;
    bool tried_ = false;
    std::function<void()> raise_;
    std::atomic<bool> busAbsenceReported_{false};
    std::shared_ptr<const MPNowPlayingArtwork> artwork_;
    std::string artworkPath_;
    std::uint64_t artworkSerial_ = 0;
    std::uint64_t track_ = 0;
    std::optional<std::string> trackTitle_;
    std::int64_t trackMediaType_ = 0;
};

} // namespace lv
