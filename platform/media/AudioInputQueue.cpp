/*
 * Captures sound from an ALSA device on a thread of its own into buffers the caller enqueues.
 * start() opens the device and launches run(), which takes the oldest enqueued buffer, fills it,
 * measures its level and calls the callback; enqueueing the buffer again there keeps the cycle
 * going. mutex_ guards the list of waiting buffers, levelMutex_ the last reading, and running_
 * tells the thread to end.
 */
#include "platform/media/AudioInputQueue.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace lv {
namespace {
constexpr const char* kTag = "AudioInput";
constexpr float kSilenceDB = AudioInputQueue::kSilenceDB;
std::atomic<std::size_t> gBufferLimit{0};

float decibels(double fraction) {
    // Written as a negation so that NaN lands here as well as zero. A fraction of 0.5 gives about
    // -6 dB; 1e-9 would give -180 and is raised to the floor of -160.
    if (!(fraction > 0)) return kSilenceDB;
    return std::max(kSilenceDB, float(20.0 * std::log10(fraction)));
}
} // namespace

AudioInputQueue::AudioInputQueue(const AudioStreamBasicDescription& format, Callback callback)
    : format_(format), callback_(std::move(callback)) {}

AudioInputQueue::~AudioInputQueue() { stop(); }

std::string AudioInputQueue::deviceName() {
    const char* v = std::getenv("LUMIVO_AUDIO_INPUT");
    return v && *v ? v : "default";
}

void AudioInputQueue::setBufferLimit(std::size_t buffers) { gBufferLimit.store(buffers); }

AudioQueueBuffer* AudioInputQueue::allocateBuffer(std::uint32_t bytes) {
    auto b = std::make_unique<AudioQueueBuffer>();
    b->mAudioData.resize(bytes);
    b->mAudioDataBytesCapacity = bytes;
    // Held by pointer, so the address handed out stays valid when the vector grows; the buffer
    // lives as long as the queue.
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

void AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(mutex_);
    enqueued_.push_back(buffer);
}

bool AudioInputQueue::start() {
    if (running_.load()) return true;
    snd_pcm_t* pcm = nullptr;
    const std::string device = deviceName();
    unsigned channels = std::max(1u, format_.mChannelsPerFrame);
    int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (rc >= 0)
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                                unsigned(format_.mSampleRate), 1, 500000);
    // A failed open leaves no handle, but rejected parameters leave an open one that must be
    // closed.
    if (rc < 0) {
        Log::warning(kTag, "cannot capture from \"%s\": %s", device.c_str(), snd_strerror(rc));
        if (pcm) snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    // Set before the thread exists, because run() ends as soon as it reads false.
    running_.store(true);
    thread_ = std::thread([this] { run(); });
    return true;
}

void AudioInputQueue::stop() {
    running_.store(false);
    // run() uses the device without a lock, so it must have ended before the close below.
    if (thread_.joinable()) thread_.join();
    if (pcm_) {
        snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
        pcm_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the pointers only; the buffers stay in buffers_ and must be enqueued again before a
    // new start can fill them.
    enqueued_.clear();
}

void AudioInputQueue::run() {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    const unsigned frameBytes = std::max(2u, format_.mBytesPerFrame);
    while (running_.load()) {
        AudioQueueBuffer* buffer = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!enqueued_.empty()) {
                buffer = enqueued_.front();
                enqueued_.pop_front();
            }
        }
        if (!buffer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Counts whole frames: 4097 bytes at 2 bytes a frame make 2048 frames, and the odd byte
        // stays unused.
        snd_pcm_uframes_t frames = buffer->mAudioDataBytesCapacity / frameBytes, got = 0;
        while (got < frames && running_.load()) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm, buffer->mAudioData.data() + got * frameBytes, frames - got);
            // A successful recovery, after an overrun for example, returns 0: got stays as it is
            // and the loop reads again.
            if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
            if (n < 0) {
                Log::warning(kTag, "capture failed: %s", snd_strerror(int(n)));
                running_.store(false);
                break;
            }
            got += snd_pcm_uframes_t(n);
        }
        // A stop or a failure in mid-buffer ends here, so a partly filled buffer never reaches the
        // callback.
        if (!running_.load()) break;
        buffer->mAudioDataByteSize = std::uint32_t(got * frameBytes);
        buffer->mPacketDescriptionCount = std::uint32_t(got);
        // The level of what was just captured.
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer->mAudioData.data());
        std::size_t count = buffer->mAudioDataByteSize / 2;
        double sum = 0;
        int peak = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += double(s[i]) * s[i];
            peak = std::max(peak, std::abs(int(s[i])));
        }
        {
            std::lock_guard<std::mutex> lock(levelMutex_);
            // A buffer too small for one frame has no samples, hence no reading and no division by
            // zero.
            haveLevel_ = count > 0;
            average_ = decibels(count ? std::sqrt(sum / double(count)) / 32768.0 : 0);
            peak_ = decibels(peak / 32768.0);
        }
        if (callback_) callback_(*this, *buffer);
        std::size_t limit = gBufferLimit.load();
        if (++delivered_ >= limit && limit) break;
    }
}

bool AudioInputQueue::currentLevelMeterDB(float& average, float& peak) const {
    std::lock_guard<std::mutex> lock(levelMutex_);
    if (!haveLevel_ || !pcm_) return false;
    average = average_;
    peak = peak_;
    return true;
}

} // namespace lv
