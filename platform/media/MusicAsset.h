#pragma once
// Audio files of the music library as the asset layer sees them: the format of
// the first audio track, its compressed frames, and a stream-copy export into
// another container. Backed by libavformat. Stateless; callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Format codes of an audio stream description.
inline constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCharCode("aac ");
inline constexpr std::uint32_t kAudioFormatAppleLossless = fourCharCode("alac");
inline constexpr std::uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kAudioFormatMPEGLayer3 = fourCharCode(".mp3");
inline constexpr std::uint32_t kAudioFormatFLAC = fourCharCode("flac");
inline constexpr std::uint32_t kAudioFormatVorbis = fourCharCode("vorb");
inline constexpr std::uint32_t kAudioFormatOpus = fourCharCode("opus");
// Format flags of linear PCM.
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1;
inline constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 2;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 4;

struct AudioStreamDescription {
    std::uint32_t formatID = 0;   // 0: a codec without a code of its own
    std::uint32_t formatFlags = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerChannel = 0;
};

struct AudioTrackInfo {
    bool hasAudioTrack = false;
    AudioStreamDescription format;  // of the first audio track
    double duration = 0;            // seconds, 0 when unknown
};

// Containers an audio track can be exported into unchanged.
enum class AudioContainer { M4A, AIFF, WAVE, QuickTime, FLAC, Ogg, Opus };

// The libavformat muxer of a container.
const char* muxerName(AudioContainer container);

class MusicAsset {
public:
    // nullopt when the file cannot be opened as media at all.
    static std::optional<AudioTrackInfo> probe(const std::string& path);

    // The packets of the first audio track coded as AAC or MP3, concatenated in
    // file order and unchanged (for MP3: the bare frame stream, no tags).
    // False with `error` set when the file cannot be read or has no such track.
    static bool readCompressedFrames(const std::string& path, std::vector<std::uint8_t>& out,
                                     std::string& error);
    // The byte count readCompressedFrames would give, without keeping the
    // bytes; nullopt when it would fail.
    static std::optional<std::uint64_t> compressedFramesSize(const std::string& path);

    // Copies the first audio track and the file's tags into `destination` in
    // `container`, without re-encoding. The destination is overwritten; on
    // failure it may hold a partial file, which the caller removes.
    static bool exportPassthrough(const std::string& source, const std::string& destination,
                                  AudioContainer container, std::string& error);
};

} // namespace lv
