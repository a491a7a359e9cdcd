#pragma once
// Sound capture in place of the platform's audio input queue, on ALSA.
// The device is the setting LUMIVO_AUDIO_INPUT (ALSA's "default" when
// unset). Buffers handed to the queue are filled in the order they were
// enqueued and passed to the callback on the capture thread; a buffer comes
// back only when the callback enqueues it again. Level metering has no ALSA
// counterpart: average (RMS) and peak power in dB (0 dB full scale) are
// computed from the last filled buffer's 16-bit samples.
//
// Threads: create, start, stop and the level reading on any one thread
// (the main thread); the callback and enqueueBuffer from the callback run
// on the capture thread. stop() returns once the capture thread has ended.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv {

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};

struct AudioQueueBuffer {
    std::vector<std::uint8_t> mAudioData;  // capacity = mAudioDataBytesCapacity
    std::uint32_t mAudioDataBytesCapacity = 0;
    std::uint32_t mAudioDataByteSize = 0;
    std::uint32_t mPacketDescriptionCount = 0;  // packets in the buffer
};

class AudioInputQueue {
public:
    using Callback = std::function<void(AudioInputQueue& queue, AudioQueueBuffer& buffer)>;

    // Linear PCM, signed 16-bit, interleaved; the device opens at start().
    AudioInputQueue(const AudioStreamBasicDescription& format, Callback callback);
    ~AudioInputQueue();  // stops and disposes
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    AudioQueueBuffer* allocateBuffer(std::uint32_t bytes);
    void enqueueBuffer(AudioQueueBuffer* buffer);
    // False when the device cannot be opened (logged once per queue).
    bool start();
    // Stops at once (buffers in flight are dropped).
    void stop();
    // Average and peak power of the one channel; false when there is no reading.
    // The level of silence, the meter's floor (as the platform's queues report it).
    static constexpr float kSilenceDB = -160;
    bool currentLevelMeterDB(float& average, float& peak) const;

    // Buffers handed to the callback since start.
    std::size_t buffersDelivered() const { return delivered_.load(); }

    // The capture device named by LUMIVO_AUDIO_INPUT.
    static std::string deviceName();
    // For tests: capture ends by itself after `buffers` buffers (0: never).
    static void setBufferLimit(std::size_t buffers);

private:
    void run();

    AudioStreamBasicDescription format_;
    Callback callback_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::mutex mutex_;
    std::deque<AudioQueueBuffer*> enqueued_;
    std::atomic<bool> running_{false};
    std::atomic<std::size_t> delivered_{0};
    std::thread thread_;
    void* pcm_ = nullptr;  // snd_pcm_t
    mutable std::mutex levelMutex_;
    bool haveLevel_ = false;
    float average_ = 0, peak_ = 0;
};

} // namespace lv
