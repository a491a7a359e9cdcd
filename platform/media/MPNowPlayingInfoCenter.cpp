/*
 * Keeps the latest now-playing information and playback state and hands them on to the shared
 * MPRIS player.
 */
#include "platform/media/MPNowPlayingInfoCenter.h"

#include "platform/media/MprisPlayer.h"

namespace lv {

MPNowPlayingInfoCenter& MPNowPlayingInfoCenter::defaultCenter() {
    static MPNowPlayingInfoCenter* center = new MPNowPlayingInfoCenter;
    return *center;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<MPNowPlayingInfo> info) {
    info_ = std::move(info);
    MprisPlayer::shared().nowPlayingChanged(info_);
}

void MPNowPlayingInfoCenter::setPlaybackState(MPNowPlayingPlaybackState state) {
    // Setting the same state again is not forwarded, whereas setNowPlayingInfo forwards even an
    // equal value.
    if (state == state_) return;
    state_ = state;
    MprisPlayer::shared().playbackStateChanged(state);
}

} // namespace lv
