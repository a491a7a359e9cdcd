#pragma once
// Copies streams of a media file into another container without decoding:
// the one stream-copy routine behind the file remux, the passthrough export
// of videos and the music export. Keeps no state; callable from any thread.
#include <atomic>
#include <functional>
#include <string>

namespace lv {

enum class StreamCopySelection {
    VideoAudioSubtitle,  // every video, audio and subtitle stream; data and attachments dropped
    FirstAudio,          // the first audio stream that is not a cover picture
};

struct StreamCopyOptions {
    StreamCopySelection selection = StreamCopySelection::VideoAudioSubtitle;
    // The muxer by name; when empty the extension of `formatName` chooses it.
    std::string muxer;
    // The file name that chooses the muxer; empty: the output path.
    std::string formatName;
    bool copyMetadata = false;  // the file's and the copied streams' tags
    bool fastStart = false;     // MP4/MOV index in front of the media data
    // The copy starts at 0: when the earliest first time stamp of the copied
    // streams is above 0, every stream is shifted back by that one value (so
    // a stream that started later still starts later by as much), and
    // decoding time stamps are kept strictly rising.
    bool startAtZero = true;
    const std::atomic<bool>* cancelled = nullptr;     // checked between packets
    std::function<void(double)> progress;              // 0...1 by time read
};

enum class StreamCopyOutcome {
    Done,              // input read to its end, every packet handed on, trailer written
    NoMuxer,           // no container fits; nothing was created
    OpenInputFailed,   // nothing was created
    Failed,            // anything else after the output was created
    Cancelled,
};

// Copies `input` into a new file at `output` (overwritten). On any outcome
// but Done the output may hold a partial file: callers write to a temporary
// name and rename on success. `error` tells what failed.
StreamCopyOutcome copyStreams(const std::string& input, const std::string& output, const StreamCopyOptions& options,
                              std::string& error);

} // namespace lv
