#pragma once
// The process-wide front of voice recording: the recorder, the shared PCM
// list and the operation queue; start and stop a recording into an MP3 file
// in the documents folder "Recorded" and remember the file of the last one.
// Threads: every member on the main thread.
#include <memory>
#include <string>

#include "library/Mp3EncodeOperation.h"
#include "library/Mp3Recorder.h"
#include "platform/foundation/OperationQueue.h"

namespace lv {

class Mp3RecordingClient {
public:
    static Mp3RecordingClient& sharedClient();
    Mp3RecordingClient();

    void start();
    // Returns once the recording file is complete and closed.
    void stop();
    bool isRecording() const { return recorder_.isRecording(); }
    double audioLevelMeter() { return recorder_.audioLevelMeter()[0]; }
    const std::string& currentMp3File() const { return currentMp3File_; }
    void setCurrentMp3File(std::string path) { currentMp3File_ = std::move(path); }
    Mp3Recorder& recorder() { return recorder_; }

private:
    std::shared_ptr<Mp3BufferList> recordingQueue_;
    Mp3Recorder recorder_;
    std::shared_ptr<Mp3EncodeOperation> encodeOperation_;
    OperationQueue opetaionQueue_;
    std::string currentMp3File_;
};

} // namespace lv
