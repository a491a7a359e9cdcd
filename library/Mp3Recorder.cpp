/*
 * Feeds microphone buffers into the list it shares with the encoder. startRecording() builds the
 * input queue and hands it its buffers; each one then travels through bufferFilled(), which copies
 * the bytes out and gives the buffer back for refilling. isRecording_ links the two threads: it
 * gates the callback and makes a second stop do nothing.
 */
#include "library/Mp3Recorder.h"

#include "platform/media/AVAudioSession.h"

namespace lv {
namespace {
constexpr std::uint32_t kLinearPCM = 0x6c70636d;  // 'lpcm'
constexpr std::uint32_t kFlagsSignedPacked = 12;   // signed integer | packed
} // namespace

Mp3Recorder::Mp3Recorder(std::shared_ptr<Mp3BufferList> recordQueue) : recordQueue_(std::move(recordQueue)) {}

// Stops the capture first, because the queue's callback holds a plain pointer to this object.
Mp3Recorder::~Mp3Recorder() { stopRecording(); }

void Mp3Recorder::setupAudioFormat(AudioStreamBasicDescription& format, std::uint32_t formatID, double sampleRate) {
    format = AudioStreamBasicDescription{};
    format.mSampleRate = sampleRate;
    format.mFormatID = formatID;
    if (formatID == kLinearPCM) {
        format.mFormatFlags = kFlagsSignedPacked;
        format.mBitsPerChannel = 16;
        format.mChannelsPerFrame = 1;
        // One mono 16-bit sample is one frame of 2 bytes, and a packet is one frame.
        format.mBytesPerPacket = format.mBytesPerFrame = 2;
        format.mFramesPerPacket = 1;
    }
}

void Mp3Recorder::startRecording() {
    AVAudioSession& session = AVAudioSession::sharedInstance();
    session.setActive(true);
    session.setCategory(AVAudioSessionCategoryPlayAndRecord);
    session.overrideOutputAudioPortSpeaker();
    setupAudioFormat(recordFormat_, kLinearPCM, 16000);
    audioQueue_ = std::make_unique<AudioInputQueue>(
        recordFormat_, [this](AudioInputQueue& q, AudioQueueBuffer& b) { bufferFilled(q, b); });
    for (auto& b : audioBuffers_) {
        b = audioQueue_->allocateBuffer(kBufferBytes);
        audioQueue_->enqueueBuffer(b);
    }
    // Set before the queue starts; otherwise a first buffer arriving early would be dropped by
    // bufferFilled().
    isRecording_.store(true);
    // As with the platform's queue, a failed start is not reported: the
    // recording then holds only what the encoder flushes.
    audioQueue_->start();
}

void Mp3Recorder::bufferFilled(AudioInputQueue& queue, AudioQueueBuffer& buffer) {
    if (buffer.mPacketDescriptionCount == 0 || !isRecording_.load()) return;
    // Copied, since the queue overwrites the buffer once it is enqueued again.
    std::vector<std::uint8_t> bytes(buffer.mAudioData.begin(), buffer.mAudioData.begin() + buffer.mAudioDataByteSize);
    {
        std::lock_guard<std::mutex> lock(recordQueue_->mutex);
        recordQueue_->buffers.push_back(std::move(bytes));
    }
    queue.enqueueBuffer(&buffer);
}

void Mp3Recorder::stopRecording() {
    // The exchange lets one call through per recording, so the destructor may follow an explicit
    // stop.
    if (!isRecording_.exchange(false)) return;
    if (audioQueue_) audioQueue_->stop();
    audioQueue_.reset();
}

std::array<float, 2> Mp3Recorder::audioLevelMeter() {
    // Without a reading (before the first buffer, or with no microphone)
    // the meter shows silence, its floor, never full scale (0 dB).
    float average = AudioInputQueue::kSilenceDB, peak = AudioInputQueue::kSilenceDB;
    if (!audioQueue_ || !audioQueue_->currentLevelMeterDB(average, peak))
        average = peak = AudioInputQueue::kSilenceDB;
    audioLevels_ = {average, peak};
    return audioLevels_;
}

} // namespace lv
