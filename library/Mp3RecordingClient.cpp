/*
 * Ties the recorder and the encoder together through one list. The order in stop() matters:
 * capture ends first, then the encoder is told to stop, so it can drain a list that no longer
 * grows.
 */
#include "library/Mp3RecordingClient.h"

namespace lv {

Mp3RecordingClient& Mp3RecordingClient::sharedClient() {
    static Mp3RecordingClient* client = new Mp3RecordingClient();  // lives for the process
    return *client;
}

Mp3RecordingClient::Mp3RecordingClient()
    : recordingQueue_(std::make_shared<Mp3BufferList>()), recorder_(recordingQueue_) {}

void Mp3RecordingClient::start() {
    {
        std::lock_guard<std::mutex> lock(recordingQueue_->mutex);
        // Drops leftovers of an earlier recording, which would otherwise open the new one.
        recordingQueue_->buffers.clear();
    }
    recorder_.startRecording();
    encodeOperation_ = std::make_shared<Mp3EncodeOperation>(recordingQueue_, currentMp3File_);
    opetaionQueue_.addOperation(encodeOperation_);
}

void Mp3RecordingClient::stop() {
    recorder_.stopRecording();
    if (!encodeOperation_) return;
    encodeOperation_->setToStopped(true);
    encodeOperation_->waitUntilFinished();
    // The name main() chose is kept and handed to the next start(), which appends to that file
    // unless another path is set.
    if (currentMp3File_.empty()) currentMp3File_ = encodeOperation_->currentMp3File();
}

} // namespace lv
