#pragma once
// One thing to play: its URL, its status (unknown until the player has
// opened it, then ready or failed with an error), its duration once known
// (indefinite before, and for a live stream), and the size of its picture.
// The player that plays it fills these in.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"

namespace lv {

enum class AVPlayerItemStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// Posted on the main run loop when an item played to its end; the object is
// the item's identifier().
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
// Posted when an item stopped because of an error; the object is its identifier().
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";

class AVPlayerItem {
public:
    // A URL ("file:///...", "http://...") or an absolute file path.
    explicit AVPlayerItem(std::string url);
    static std::shared_ptr<AVPlayerItem> playerItemWithURL(const std::string& url) {
        return std::make_shared<AVPlayerItem>(url);
    }

    const std::string& URL() const { return url_; }
    // Unique in the process; the object of this item's notifications.
    std::int64_t identifier() const { return id_; }
    AVPlayerItemStatus status() const { return status_; }
    const std::optional<NSError>& error() const { return error_; }
    // Indefinite until the player knows it.
    CMTime duration() const { return duration_; }
    // The picture's size in pixels; zero without video.
    CGSize presentationSize() const { return presentationSize_; }

private:
    friend class AVPlayer;
    std::string url_;
    std::int64_t id_;
    AVPlayerItemStatus status_ = AVPlayerItemStatus::Unknown;
    std::optional<NSError> error_;
    CMTime duration_ = kCMTimeIndefinite;
    CGSize presentationSize_;
};

using AVPlayerItemRef = std::shared_ptr<AVPlayerItem>;

} // namespace lv
