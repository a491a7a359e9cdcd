#pragma once
// LAME (libmp3lame) behind a move-only owner: made with lame_init, the
// settings given and lame_init_params, closed with lame_close on every path.
// Each encode call is handed an output buffer of LAME's documented worst case
// (1.25 x samples + 7200 bytes, never below 8192); the flush uses 8192.
// One thread at a time.
#include <cstdint>
#include <optional>
#include <vector>

struct lame_global_struct;

namespace lv {

class LameEncoder {
public:
    struct Settings {
        int channels = 0;        // 0: LAME's default (two)
        int inSampleRate = 44100;
        int outSampleRate = 0;   // 0: chosen by LAME
        int bitRate = 0;         // kbit/s; 0: LAME's default
        int mode = -1;           // MPEG mode (0 stereo, 1 joint stereo, 3 mono); -1: LAME's default
        int quality = 5;
    };

    // Nullopt when LAME refuses the settings.
    static std::optional<LameEncoder> create(const Settings& settings);
    LameEncoder(LameEncoder&& other) noexcept;
    LameEncoder& operator=(LameEncoder&& other) noexcept;
    LameEncoder(const LameEncoder&) = delete;
    LameEncoder& operator=(const LameEncoder&) = delete;
    ~LameEncoder();

    // The output buffer size for `samples` samples per channel.
    static std::size_t bufferSizeFor(std::size_t samples);

    // Encodes interleaved 16-bit stereo frames and appends the MP3 bytes to
    // `out`; the byte count appended, or LAME's negative error code.
    int encodeInterleaved(const std::int16_t* pcm, int samplesPerChannel, std::vector<std::uint8_t>& out);
    // Encodes separate channels (the same buffer twice for a mono source).
    int encode(const std::int16_t* left, const std::int16_t* right, int samples, std::vector<std::uint8_t>& out);
    // The last frames; the byte count appended or a negative code.
    int flush(std::vector<std::uint8_t>& out);
    // After the flush: the info frame (Xing/LAME header with the frame
    // count, the delay and the padding) that belongs in place of the
    // stream's first frame, which LAME left for it; its size, 0 when none.
    int lametagFrame(std::vector<std::uint8_t>& out);

    int outSampleRate() const;

private:
    explicit LameEncoder(lame_global_struct* lame) : lame_(lame) {}
    lame_global_struct* lame_ = nullptr;
};

} // namespace lv
