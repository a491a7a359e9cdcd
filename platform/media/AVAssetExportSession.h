#pragma once
// Writes a video asset into a new file, on a background queue.
//
// Two kinds of session: a preset session (passthrough copies the streams
// unchanged; the size presets re-encode to H.264 and AAC fitted inside the
// preset's box, aspect kept, never enlarged), and a re-encoding session with
// explicit video settings (size, average bit rate, H.264 High with automatic
// level) and audio settings (AAC, channels, rate, bit rate). Both honour a
// video composition (the picture drawn upright at its render size) and put
// the index in front when optimised for network use.
//
// Threads: configure the session before exporting; status, progress, error
// and cancelExport may be read or called from any thread. The completion
// handler runs on the export queue once the export has ended.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/MusicAsset.h"

namespace lv {

enum class AVAssetExportSessionStatus : int { Unknown = 0, Waiting = 1, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

inline constexpr const char* AVAssetExportPresetPassthrough = "AVAssetExportPresetPassthrough";
inline constexpr const char* AVAssetExportPreset1920x1080 = "AVAssetExportPreset1920x1080";
inline constexpr const char* AVAssetExportPreset1280x720 = "AVAssetExportPreset1280x720";
inline constexpr const char* AVAssetExportPreset640x480 = "AVAssetExportPreset640x480";
inline constexpr const char* AVAssetExportPresetMediumQuality = "AVAssetExportPresetMediumQuality";

inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline constexpr const char* AVFileTypeMPEG4 = "public.mpeg-4";
inline constexpr const char* AVFileTypeAppleM4V = "com.apple.m4v-video";

inline constexpr const char* AVVideoCodecTypeH264 = "avc1";
inline constexpr const char* AVVideoProfileLevelH264HighAutoLevel = "H264_High_AutoLevel";

struct AVVideoSettings {
    std::string codec = AVVideoCodecTypeH264;
    double width = 0;
    double height = 0;
    std::int64_t averageBitRate = 0;
    std::string profileLevel = AVVideoProfileLevelH264HighAutoLevel;
};

struct AVAudioSettings {
    std::uint32_t formatID = kAudioFormatMPEG4AAC;
    int numberOfChannels = 2;
    double sampleRate = 44100;
    std::int64_t bitRate = 128000;
};

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
};

class AVAssetExportSession : public std::enable_shared_from_this<AVAssetExportSession> {
public:
    // A preset session; null for a preset name it does not know.
    static std::shared_ptr<AVAssetExportSession> exportSessionWithAsset(const AVAsset& asset, const std::string& preset);
    // A re-encoding session: set the video and audio settings before exporting.
    static std::shared_ptr<AVAssetExportSession> encodeSessionWithAsset(const AVAsset& asset);
    static std::vector<std::string> allExportPresets();

    const AVAsset& asset() const { return asset_; }
    const std::string& presetName() const { return preset_; }
    // File types this session can write: QuickTime movie, MPEG-4, M4V.
    std::vector<std::string> supportedFileTypes() const;

    void setOutputURL(const std::string& path) { outputURL_ = path; }
    const std::string& outputURL() const { return outputURL_; }
    void setOutputFileType(const std::string& type) { outputFileType_ = type; }
    const std::string& outputFileType() const { return outputFileType_; }
    void setShouldOptimizeForNetworkUse(bool on) { network_ = on; }
    bool shouldOptimizeForNetworkUse() const { return network_; }
    void setVideoComposition(std::optional<AVVideoComposition> composition) { composition_ = std::move(composition); }
    const std::optional<AVVideoComposition>& videoComposition() const { return composition_; }
    void setVideoSettings(AVVideoSettings settings) { videoSettings_ = settings; }
    const std::optional<AVVideoSettings>& videoSettings() const { return videoSettings_; }
    void setAudioSettings(AVAudioSettings settings) { audioSettings_ = settings; }
    const std::optional<AVAudioSettings>& audioSettings() const { return audioSettings_; }

    // Starts the export on the export queue; `handler` runs there at the end.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    // Ends an export under way (or one not yet started) with status Cancelled.
    void cancelExport();

    AVAssetExportSessionStatus status() const { return status_.load(); }
    float progress() const { return progress_.load(); }
    std::optional<NSError> error() const;

    // The encoded size the session's settings give for its asset (even
    // sides), and whether it re-encodes at all; for callers and tests.
    struct Plan {
        bool reencode = false;
        int width = 0, height = 0;
        std::int64_t videoBitRate = 0;
    };
    Plan plan() const;

private:
    AVAssetExportSession(AVAsset asset, std::string preset, bool explicitSettings);
    void run(const std::function<void()>& handler);
    void finish(AVAssetExportSessionStatus status, const std::string& message);

    AVAsset asset_;
    std::string preset_;
    bool explicitSettings_ = false;
    std::string outputURL_;
    std::string outputFileType_;
    bool network_ = false;
    std::optional<AVVideoComposition> composition_;
    std::optional<AVVideoSettings> videoSettings_;
    std::optional<AVAudioSettings> audioSettings_;
    std::atomic<AVAssetExportSessionStatus> status_{AVAssetExportSessionStatus::Unknown};
    std::atomic<float> progress_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::optional<NSError> error_;
};

} // namespace lv
