#pragma once
// Captures 16-bit mono PCM at 16,000 Hz in three 50 ms buffers and appends
// every filled buffer to the shared list; reports the input level.
//
// Threads: startRecording, stopRecording and audioLevelMeter on the main
// thread; the buffer callback on the capture thread, touching the shared
// list only under its lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/AudioInputQueue.h"

namespace lv {

// The PCM buffers between the recorder and the encoder.
struct Mp3BufferList {
    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> buffers;
};

class Mp3Recorder {
public:
    static constexpr int kBufferCount = 3;
    static constexpr std::uint32_t kBufferBytes = 1600;  // 800 samples, 50 ms

    explicit Mp3Recorder(std::shared_ptr<Mp3BufferList> recordQueue);
    ~Mp3Recorder();

    void startRecording();
    void stopRecording();
    bool isRecording() const { return isRecording_.load(); }
    // Average and peak power in dB; 0 and 0 when there is no reading.
    std::array<float, 2> audioLevelMeter();
    // The capture format for "lpcm" (the PCM fields only for that format).
    static void setupAudioFormat(AudioStreamBasicDescription& format, std::uint32_t formatID, double sampleRate);
    // Buffers captured since the last start (tests).
    std::size_t capturedBuffers() const { return audioQueue_ ? audioQueue_->buffersDelivered() : 0; }
    const AudioStreamBasicDescription& recordFormat() const { return recordFormat_; }

private:
    void bufferFilled(AudioInputQueue& queue, AudioQueueBuffer& buffer);

    std::shared_ptr<Mp3BufferList> recordQueue_;
    std::unique_ptr<AudioInputQueue> audioQueue_;
    std::array<AudioQueueBuffer*, kBufferCount> audioBuffers_{};
    std::array<float, 2> audioLevels_{0, 0};
    AudioStreamBasicDescription recordFormat_;
    std::atomic<bool> isRecording_{false};
};

} // namespace lv
