#pragma once
// The Now Playing information of the current item, shown by the desktop's
// media controls: published as the MPRIS player's Metadata, Position and
// PlaybackStatus (MprisPlayer.h). Title and artist become xesam:title and
// xesam:artist, the playback duration mpris:length, the artwork a PNG file in
// the caches folder named by mpris:artUrl; every new item gets a new
// mpris:trackid. The position the desktop reads runs on from the elapsed
// time at the playback rate while the state is playing.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"

namespace lv {

// Keys of the information (values as the platform's constants).
inline constexpr const char* MPMediaItemPropertyTitle = "title";
inline constexpr const char* MPMediaItemPropertyArtist = "artist";
inline constexpr const char* MPMediaItemPropertyMediaType = "mediaType";
inline constexpr const char* MPMediaItemPropertyPlaybackDuration = "playbackDuration";
inline constexpr const char* MPNowPlayingInfoPropertyElapsedPlaybackTime = "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr const char* MPNowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr const char* MPNowPlayingInfoPropertyMediaType = "MPNowPlayingInfoPropertyMediaType";

// MPMediaType bits.
inline constexpr std::int64_t MPMediaTypeMusic = 1;
inline constexpr std::int64_t MPMediaTypeAnyVideo = 0xff00;
inline constexpr std::int64_t MPMediaTypeAny = ~std::int64_t(0);
// MPNowPlayingInfoMediaType.
inline constexpr std::int64_t MPNowPlayingInfoMediaTypeNone = 0;
inline constexpr std::int64_t MPNowPlayingInfoMediaTypeAudio = 1;
inline constexpr std::int64_t MPNowPlayingInfoMediaTypeVideo = 2;

enum class MPNowPlayingPlaybackState : int { Unknown = 0, Playing = 1, Paused = 2, Stopped = 3, Interrupted = 4 };

// The artwork of an item: the size it is offered at and the drawing of it
// at a size asked for.
class MPNowPlayingArtwork {
public:
    MPNowPlayingArtwork(CGSize boundsSize, std::function<UIImage(CGSize)> requestHandler)
        : bounds_(boundsSize), handler_(std::move(requestHandler)) {}
    CGSize bounds() const { return bounds_; }
    UIImage imageWithSize(CGSize size) const { return handler_ ? handler_(size) : UIImage(); }

private:
    CGSize bounds_;
    std::function<UIImage(CGSize)> handler_;
};

// The information dictionary with its artwork (which a value cannot hold).
struct MPNowPlayingInfo {
    Dictionary values;
    std::shared_ptr<const MPNowPlayingArtwork> artwork;
    bool empty() const { return values.size() == 0 && !artwork; }
    void clear() {
        values.clear();
        artwork.reset();
    }
};

class MPNowPlayingInfoCenter {
public:
    static MPNowPlayingInfoCenter& defaultCenter();

    const std::optional<MPNowPlayingInfo>& nowPlayingInfo() const { return info_; }
    // nullopt clears what the desktop shows.
    void setNowPlayingInfo(std::optional<MPNowPlayingInfo> info);

    MPNowPlayingPlaybackState playbackState() const { return state_; }
    void setPlaybackState(MPNowPlayingPlaybackState state);

private:
    MPNowPlayingInfoCenter() = default;
    std::optional<MPNowPlayingInfo> info_;
    MPNowPlayingPlaybackState state_ = MPNowPlayingPlaybackState::Unknown;
};

} // namespace lv
