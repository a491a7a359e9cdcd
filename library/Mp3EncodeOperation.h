#pragma once
// Drains the shared PCM list into LAME (mono, 16,000 Hz, 128 kbit/s, joint
// stereo mode, quality 2) and appends the MP3 frames to the recording file,
// polling an empty list every 50 ms until asked to stop.
//
// Threads: main() on an operation-queue thread; setToStopped from the main
// thread (atomic); the list only under its lock.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "library/Mp3Recorder.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"

namespace lv {

class Mp3EncodeOperation : public Operation {
public:
    Mp3EncodeOperation(std::shared_ptr<Mp3BufferList> recordQueue, std::string currentMp3File);
    void main() override;

    void setToStopped(bool stopped) { setToStopped_.store(stopped); }
    bool toStopped() const { return setToStopped_.load(); }
    // The recording file (named by main() when it was not given).
    std::string currentMp3File() const;

    // "<record folder>/yyyy-MM-dd HH:mm:ss.mp3" in local time.
    static std::string recordingFileFor(Date date);
    // Where the recording's time comes from (tests pin it).
    static void setDateSource(std::function<Date()> source);

private:
    std::shared_ptr<Mp3BufferList> recordQueue_;
    mutable std::mutex fileMutex_;
    std::string currentMp3File_;
    std::atomic<bool> setToStopped_{false};
};

} // namespace lv
