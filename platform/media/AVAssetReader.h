#pragma once
// Reads one audio track of an asset as linear PCM, one sample buffer at a
// time: decoded with libavcodec and converted with libswresample to the
// output settings' rate, 16-bit signed interleaved little-endian samples,
// always two channels (a mono track is spread over both). Reading states
// follow the platform's: reading, completed, failed, cancelled.
//
// Threads: one thread at a time; cancelReading may come from another thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"

namespace lv {

enum class AVAssetReaderStatus : int { Unknown = 0, Reading = 1, Completed = 2, Failed = 3, Cancelled = 4 };

struct AVAssetReaderOutputSettings {
    std::uint32_t formatID = 0x6c70636d;  // 'lpcm'
    double sampleRate = 44100;
    int bitDepth = 16;
    bool nonInterleaved = false;
    bool isFloat = false;
    bool isBigEndian = false;
};

// A block of decoded sound.
struct CMSampleBuffer {
    std::vector<std::uint8_t> data;
    double presentationSeconds = 0;
};

class AVAssetReader {
public:
    // Nil with `error` set when the asset's file cannot be read.
    static std::unique_ptr<AVAssetReader> assetReaderWithAsset(const AVAsset& asset, NSError* error);
    ~AVAssetReader();
    AVAssetReader(const AVAssetReader&) = delete;
    AVAssetReader& operator=(const AVAssetReader&) = delete;

    // One track output; only settings this reader can deliver are accepted
    // (16-bit signed interleaved little-endian PCM).
    bool canAddOutput(const AVAssetTrack& track, const AVAssetReaderOutputSettings& settings) const;
    void addOutput(const AVAssetTrack& track, const AVAssetReaderOutputSettings& settings);
    bool startReading();
    // The next buffer, or nullopt when there is none (the status then tells
    // whether reading completed or failed).
    std::optional<CMSampleBuffer> copyNextSampleBuffer();
    void cancelReading();

    AVAssetReaderStatus status() const { return status_.load(); }
    std::optional<NSError> error() const { return error_; }
    // The track's decoded length in seconds, 0 when unknown.
    double duration() const { return duration_; }

private:
    struct State;
    AVAssetReader();
    void fail(const std::string& what);

    std::unique_ptr<State> state_;
    AVAsset asset_;
    std::optional<AVAssetTrack> track_;
    AVAssetReaderOutputSettings settings_;
    std::atomic<AVAssetReaderStatus> status_{AVAssetReaderStatus::Unknown};
    std::atomic<bool> cancelled_{false};
    std::optional<NSError> error_;
    double duration_ = 0;
};

} // namespace lv
