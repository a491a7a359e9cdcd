#pragma once
// A video file as the asset layer sees it: its tracks with their natural
// size, preferred transform (the display matrix), nominal frame rate and
// time range, and the file's duration; plus the video composition value
// that draws a track through a transform into a render size. Read once with
// libavformat when the asset is made; immutable, copyable, readable from
// any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace lv {

// A time as a rational number of seconds.
struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0: invalid
    bool indefinite = false;     // known to be unknown (a live stream's duration)
    double seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
    bool operator==(const CMTime&) const = default;
};
constexpr CMTime CMTimeMake(std::int64_t value, std::int32_t timescale) { return {value, timescale}; }
constexpr CMTime kCMTimeZero{0, 1};
constexpr CMTime kCMTimeInvalid{0, 0};
constexpr CMTime kCMTimeIndefinite{0, 0, true};
constexpr bool CMTIME_IS_VALID(CMTime t) { return t.timescale > 0 || t.indefinite; }
constexpr bool CMTIME_IS_INDEFINITE(CMTime t) { return t.indefinite; }
constexpr bool CMTIME_IS_NUMERIC(CMTime t) { return t.timescale > 0 && !t.indefinite; }
// Seconds, or not-a-number for an invalid or indefinite time.
double CMTimeGetSeconds(CMTime t);
CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale);

struct CMTimeRange {
    CMTime start = kCMTimeZero;
    CMTime duration = kCMTimeZero;
    bool operator==(const CMTimeRange&) const = default;
};

// One format of a track: its media type ('soun', 'vide', ...) and, for
// sound, the audio format code ('aac ', '.mp3', 'alac', 'lpcm', ...; 0 for
// a codec without one).
struct CMFormatDescription {
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubType = 0;
};
inline constexpr std::uint32_t kCMMediaType_Audio = 0x736f756e;  // 'soun'
inline constexpr std::uint32_t kCMMediaType_Video = 0x76696465;  // 'vide'

inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVMediaTypeAudio = "soun";

struct AVAssetTrack {
    std::int32_t trackID = 0;       // 1-based, in file order
    std::string mediaType;          // AVMediaTypeVideo, AVMediaTypeAudio, or another code
    CGSize naturalSize;             // as coded, before the transform
    CGAffineTransform preferredTransform;
    double nominalFrameRate = 0;    // frames a second; 0 when unknown
    double estimatedDataRate = 0;   // bits a second; 0 when unknown
    CMTimeRange timeRange;
    std::vector<CMFormatDescription> formatDescriptions;
    int streamIndex = -1;  // the stand-in's own: the stream in the file
};

class AVAsset {
public:
    AVAsset() = default;
    // Reads the file; an asset of an unreadable file has no tracks.
    static AVAsset assetWithURL(const std::string& path);

    const std::string& path() const { return path_; }
    bool isReadable() const { return readable_; }
    CMTime duration() const { return duration_; }
    const std::vector<AVAssetTrack>& tracks() const { return tracks_; }
    std::vector<AVAssetTrack> tracksWithMediaType(const std::string& type) const;

private:
    std::string path_;
    bool readable_ = false;
    CMTime duration_ = kCMTimeZero;
    std::vector<AVAssetTrack> tracks_;
};
using AVURLAsset = AVAsset;

// How one track is drawn by a composition instruction.
struct AVVideoCompositionLayerInstruction {
    std::int32_t trackID = 0;
    CGAffineTransform transform;  // from time zero
    CMTime opacityZeroAt = kCMTimeZero;  // the track is hidden from here on
};

struct AVVideoCompositionInstruction {
    CMTimeRange timeRange;
    std::vector<AVVideoCompositionLayerInstruction> layerInstructions;
};

struct AVVideoComposition {
    CGSize renderSize;
    CMTime frameDuration = CMTimeMake(1, 30);
    std::vector<AVVideoCompositionInstruction> instructions;
};

// Sizes handed to the H.264 encoder are even (4:2:0 sampling): each side
// rounds to the nearest even integer, at least 2.
int evenDimension(double size);

} // namespace lv
