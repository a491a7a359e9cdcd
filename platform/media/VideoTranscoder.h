#pragma once
// Re-encodes a video file into H.264 and AAC: the engine behind the export
// sessions that change a video's size. Frames are decoded, turned by a
// quarter-turn or mirror step when asked, scaled to the encoded size and
// encoded with libx264; audio is resampled and encoded with FFmpeg's AAC.
// Keeps no state; callable from any thread; blocks until done.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lv {

// The axis-aligned steps a preferred transform can stand for.
enum class FrameTurn { None, Clockwise, CounterClockwise, HalfTurn, MirrorX, MirrorY, Transpose, AntiTranspose };

struct TranscodePlan {
    std::string muxer = "mp4";  // libavformat muxer name
    bool fastStart = true;      // index in front of the media data
    // Video: the encoded size (even), the step applied before scaling, and
    // whether the source's display matrix is kept on the output track.
    int width = 0, height = 0;
    FrameTurn turn = FrameTurn::None;
    bool keepDisplayMatrix = true;
    int framesPerSecond = 0;    // 0: the source's own timing
    std::int64_t videoBitRate = 0;
    // Audio (dropped when the source has none).
    int audioChannels = 2;
    int audioSampleRate = 44100;
    std::int64_t audioBitRate = 128000;
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(double)> progress;  // 0...1 by time encoded
};

enum class TranscodeOutcome { Done, Failed, Cancelled };

// The step that a transform with this linear part performs on a picture.
FrameTurn frameTurnFor(double a, double b, double c, double d);
// True for steps that swap width and height.
bool turnSwapsSides(FrameTurn turn);

TranscodeOutcome transcodeVideo(const std::string& input, const std::string& output, const TranscodePlan& plan,
                                std::string& error);

} // namespace lv
