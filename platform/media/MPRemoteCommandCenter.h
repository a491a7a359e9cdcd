#pragma once
// The desktop's media controls as remote commands: play, pause, stop, the
// play/pause toggle, next and previous track and the change of playback
// position, each enabled or not and with the handlers a screen registers.
// The commands reach the application through the MPRIS player on the
// session bus (MprisPlayer.h): PlayPause is the toggle, Next and Previous the
// track commands, SetPosition and Seek the change of position.
//
// Main thread only: handlers run on the main run loop, and changes of the
// enabled state are published to the desktop at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace lv {

enum class MPRemoteCommandHandlerStatus : int {
    Success = 0,
    NoSuchContent = 100,
    NoActionableNowPlayingItem = 110,
    DeviceNotFound = 120,
    CommandFailed = 200,
};

struct MPRemoteCommandEvent {
    // The change-position command: where to go, in seconds.
    double positionTime = 0;
};

class MPRemoteCommand {
public:
    using Handler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)>;
    using Target = std::uint64_t;  // 0 is never a valid target

    MPRemoteCommand() = default;
    MPRemoteCommand(const MPRemoteCommand&) = delete;
    MPRemoteCommand& operator=(const MPRemoteCommand&) = delete;
    virtual ~MPRemoteCommand() = default;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    Target addTargetWithHandler(Handler handler);
    // Removes one registration; 0 or an unknown target changes nothing.
    void removeTarget(Target target);
    bool hasTargets() const { return !handlers_.empty(); }
    std::size_t targetCount() const { return handlers_.size(); }
    // What the desktop is told: the command is enabled and someone handles it.
    bool isAvailable() const { return enabled_ && hasTargets(); }

    // Runs every handler in the order they were added, when the command is
    // enabled; false when it is disabled, has no handler or none succeeded.
    bool perform(const MPRemoteCommandEvent& event = {});

private:
    friend class MPRemoteCommandCenter;
    bool enabled_ = true;
    std::map<Target, Handler> handlers_;
    Target next_ = 1;
    std::function<void()> changed_;
};

class MPChangePlaybackPositionCommand : public MPRemoteCommand {
public:
    // Whether scrubbing on the desktop's control may drive the command.
    bool canBeControlledByScrubbing = false;
};

class MPRemoteCommandCenter {
public:
    static MPRemoteCommandCenter& sharedCommandCenter();

    MPRemoteCommand playCommand, pauseCommand, stopCommand, togglePlayPauseCommand;
    MPRemoteCommand nextTrackCommand, previousTrackCommand;
    MPChangePlaybackPositionCommand changePlaybackPositionCommand;

private:
    MPRemoteCommandCenter();
    // After any command's enabled state or handlers changed: the MPRIS
    // player republishes what it can do.
    void changed();
};

} // namespace lv
