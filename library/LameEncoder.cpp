/*
 * Wraps one LAME handle from setup to close and collects its MP3 bytes in vectors. `create`
 * configures the handle, the encode calls append the bytes for each block of samples, `flush`
 * drains what LAME still holds, and `lametagFrame` comes last. The calls that append share one
 * helper, which makes room, lets LAME write and cuts the vector to the bytes written.
 */
#include "library/LameEncoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <utility>

namespace lv {

std::optional<LameEncoder> LameEncoder::create(const Settings& s) {
    lame_t lame = lame_init();
    if (!lame) return std::nullopt;
    LameEncoder encoder(lame);  // closes LAME on every path from here
    if (s.channels > 0) lame_set_num_channels(lame, s.channels);
    lame_set_in_samplerate(lame, s.inSampleRate);
    if (s.outSampleRate > 0) lame_set_out_samplerate(lame, s.outSampleRate);
    if (s.bitRate > 0) lame_set_brate(lame, s.bitRate);
    if (s.mode >= 0) lame_set_mode(lame, MPEG_mode(s.mode));
    lame_set_quality(lame, s.quality);
    if (lame_init_params(lame) < 0) return std::nullopt;
    return encoder;
}

// The source is left with null, so its destructor does not close the handle now owned here.
LameEncoder::LameEncoder(LameEncoder&& other) noexcept : lame_(std::exchange(other.lame_, nullptr)) {}

// The old handle goes to the other object, whose destructor closes it.
LameEncoder& LameEncoder::operator=(LameEncoder&& other) noexcept {
    std::swap(lame_, other.lame_);
    return *this;
}

LameEncoder::~LameEncoder() {
    if (lame_) lame_close(lame_);
}

// The + 1 covers the fraction that samples / 4 drops. 1152 samples give 1152 + 288 + 7201 = 8641
// bytes; 400 would give 7701 and get 8192.
std::size_t LameEncoder::bufferSizeFor(std::size_t samples) {
    return std::max<std::size_t>(8192, samples + samples / 4 + 7200 + 1);
}

namespace {
template <class Encode>
int appendEncoded(std::vector<std::uint8_t>& out, std::size_t room, Encode&& encode) {
    std::size_t at = out.size();
    out.resize(at + room);
    int n = encode(out.data() + at, int(room));
    // A negative code leaves `out` at its former length.
    out.resize(at + std::size_t(std::max(n, 0)));
    return n;
}
} // namespace

int LameEncoder::encodeInterleaved(const std::int16_t* pcm, int samplesPerChannel, std::vector<std::uint8_t>& out) {
    if (samplesPerChannel <= 0) return 0;
    return appendEncoded(out, bufferSizeFor(std::size_t(samplesPerChannel)), [&](unsigned char* buf, int size) {
        return lame_encode_buffer_interleaved(lame_, const_cast<short*>(pcm), samplesPerChannel, buf, size);
    });
}

int LameEncoder::encode(const std::int16_t* left, const std::int16_t* right, int samples,
                        std::vector<std::uint8_t>& out) {
    if (samples <= 0) return 0;
    return appendEncoded(out, bufferSizeFor(std::size_t(samples)), [&](unsigned char* buf, int size) {
        return lame_encode_buffer(lame_, left, right, samples, buf, size);
    });
}

int LameEncoder::flush(std::vector<std::uint8_t>& out) {
    return appendEncoded(out, 8192, [&](unsigned char* buf, int size) { return lame_encode_flush(lame_, buf, size); });
}

int LameEncoder::lametagFrame(std::vector<std::uint8_t>& out) {
    unsigned char frame[8192];
    std::size_t n = lame_get_lametag_frame(lame_, frame, sizeof frame);
    // When the buffer is too small LAME copies nothing and answers with the size it needs; that
    // counts as no frame.
    if (n == 0 || n > sizeof frame) return 0;
    out.assign(frame, frame + n);
    return int(n);
}

int LameEncoder::outSampleRate() const { return lame_get_out_samplerate(lame_); }

} // namespace lv
