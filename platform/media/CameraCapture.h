#pragma once
// The camera behind the image picker: a live picture from a video source, a
// still of the newest frame, and recording to an H.264 and AAC MP4.
//
// The source is the GStreamer description LUMIVO_CAMERA_PIPELINE names
// (a test source such as "videotestsrc is-live=true"), else a camera the
// device monitor finds (the first for the rear camera, the second, when
// there is one, for the front). Recorded sound comes from the description
// LUMIVO_CAMERA_AUDIO_PIPELINE, else GStreamer's default audio source.
//
// Main thread only (frames arrive on GStreamer's threads into the slot; the
// end of a recording is sent from a short-lived thread of its own).
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/UIImage.h"
#include "platform/media/GstSupport.h"
#include "platform/media/VideoFrameSource.h"

namespace lv {

class CameraCapture : public VideoFrameSource {
public:
    enum class Device { Rear = 0, Front = 1 };
    struct Settings {
        Device device = Device::Rear;
        int width = 0, height = 0;  // 0: the source's own size
    };

    static bool isAvailable();
    static bool isDeviceAvailable(Device device);

    explicit CameraCapture(Settings settings);
    ~CameraCapture() override;
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // The live picture; false when the source cannot start.
    bool startPreview();
    void stop();
    bool isRunning() const { return bool(pipeline_); }

    // The newest frame as an image; nil before the first.
    UIImage takePicture() const;

    // Restarts the source with a recording branch into `path` (an MP4).
    bool startRecording(const std::string& path);
    bool isRecording() const { return recording_; }
    // The file of the recording in progress or the last one.
    const std::string& lastRecordingPath() const { return recordPath_; }
    // Ends the file and calls `done` on the main run loop with whether it was
    // written; the live picture goes on.
    void stopRecording(std::function<void(bool ok)> done);

    // VideoFrameSource.
    std::shared_ptr<const Bitmap> latestVideoFrame() const override { return frames_.latest(); }
    std::uint64_t videoFrameCount() const override { return frames_.count(); }
    void setFrameObserver(std::function<void()> observer) override { frames_.setObserver(std::move(observer)); }

private:
    bool build(const std::string& recordPath);
    void onMessage(GstMessage* message);
    void finishRecording(bool ok);

    Settings settings_;
    gst::FrameSlot frames_;
    gst::ElementRef pipeline_;
    std::unique_ptr<gst::BusWatch> watch_;
    bool recording_ = false;
    bool stopping_ = false;
    std::string recordPath_;
    std::function<void(bool)> done_;
    // Sends the end of a recording once the pipeline plays (see stopRecording).
    std::thread ender_;
    std::shared_ptr<int> alive_;
};

} // namespace lv
