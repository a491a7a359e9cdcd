/*
 * Keeps the handlers of each remote command and runs them on perform. A change of the enabled flag
 * or of the handlers calls the hook the command centre installed, which has the MPRIS player
 * publish the commands again.
 */
#include "platform/media/MPRemoteCommandCenter.h"

#include "platform/media/MprisPlayer.h"

namespace lv {

void MPRemoteCommand::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (changed_) changed_();
}

MPRemoteCommand::Target MPRemoteCommand::addTargetWithHandler(Handler handler) {
    // Targets count up from 1 and the map is ordered by them, so handlers run in the order of
    // registration.
    Target target = next_++;
    handlers_.emplace(target, std::move(handler));
    if (changed_) changed_();
    return target;
}

void MPRemoteCommand::removeTarget(Target target) {
    if (handlers_.erase(target) && changed_) changed_();
}

bool MPRemoteCommand::perform(const MPRemoteCommandEvent& event) {
    if (!enabled_ || handlers_.empty()) return false;
    // A handler may remove registrations: run over a copy.
    auto handlers = handlers_;
    // One success is enough; a later failure does not undo it, and the remaining handlers still
    // run.
    bool ok = false;
    for (auto& [target, handler] : handlers)
        if (handler && handler(event) == MPRemoteCommandHandlerStatus::Success) ok = true;
    return ok;
}

MPRemoteCommandCenter& MPRemoteCommandCenter::sharedCommandCenter() {
    // Never destroyed: the MPRIS player's bus thread may still read it at exit.
    static MPRemoteCommandCenter* center = new MPRemoteCommandCenter;
    return *center;
}

MPRemoteCommandCenter::MPRemoteCommandCenter() {
    for (MPRemoteCommand* c : {&playCommand, &pauseCommand, &stopCommand, &togglePlayPauseCommand, &nextTrackCommand,
                               &previousTrackCommand, static_cast<MPRemoteCommand*>(&changePlaybackPositionCommand)})
        c->changed_ = [this] { changed(); };
}

void MPRemoteCommandCenter::changed() {
    MprisPlayer::shared().commandsChanged();
}

} // namespace lv
