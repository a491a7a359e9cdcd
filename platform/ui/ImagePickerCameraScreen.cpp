/*
 * Drives one CameraCapture for the picker's camera page and hands the result back through the
 * picker. The capture is the preview's frame source; viewWillAppear starts it and viewDidDisappear
 * stops it. A tap on the shutter either answers a still at once or toggles a recording, whose
 * movie is answered later, when stopRecording calls back. Between that second tap and the callback
 * finishing_ is true, which keeps further taps and the disappearing page from touching the
 * capture.
 */
#include "platform/ui/ImagePickerCameraScreen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/GstSupport.h"
#include "platform/ui/UIImagePickerController.h"

namespace lv {
namespace {

constexpr double kBarHeight = 96;

double nowSeconds() {
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

// The counter keeps two paths apart when they are made within the same millisecond.
std::string newMoviePath() {
    static std::atomic<unsigned> counter{0};
    std::string dir = Sandbox::temporaryPath();
    Sandbox::ensureDirectory(dir);
    auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    return dir + "/capture-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)) + ".mp4";
}

} // namespace

ImagePickerCameraScreen::ImagePickerCameraScreen(UIImagePickerController& picker) : picker_(picker) {
    CameraCapture::Settings settings;
    // Device and frame size are read from the picker once, here; a later change to the picker does
    // not reach this capture. Photo mode leaves the size at the Settings defaults.
    settings.device = picker.cameraDevice == UIImagePickerControllerCameraDevice::Front ? CameraCapture::Device::Front
                                                                                       : CameraCapture::Device::Rear;
    if (videoMode()) {
        CGSize size = UIImagePickerController::frameSizeForQuality(picker.videoQuality);
        settings.width = int(size.width);
        settings.height = int(size.height);
    }
    capture_ = std::make_shared<CameraCapture>(settings);
}

// The repeating timer set in toggleRecording captures a bare `this`, so it has to be cancelled
// before the object goes away.
ImagePickerCameraScreen::~ImagePickerCameraScreen() { RunLoop::main().cancelTarget(this); }

bool ImagePickerCameraScreen::videoMode() const {
    return picker_.cameraCaptureMode == UIImagePickerControllerCameraCaptureMode::Video;
}

void ImagePickerCameraScreen::viewDidLoad() {
    view().setBackgroundColor(UIColor::blackColor());
    preview_ = std::make_shared<AVPlayerView>();
    preview_->setAccessibilityIdentifier("picker.preview");
    preview_->setFrameSource(capture_);
    view().addSubview(preview_);
    bar_ = std::make_shared<UIView>();
    bar_->setBackgroundColor(UIColor{0, 0, 0, 0.6});
    view().addSubview(bar_);

    cancel_ = UIButton::buttonWithType(UIButtonType::System);
    cancel_->setAccessibilityIdentifier("picker.cancel");
    cancel_->setTitle("Cancel");
    cancel_->setTitleColor(UIColor::whiteColor());
    cancel_->addTarget(this, [this](UIControl*, UIEvent*) {
        if (capture_->isRecording()) capture_->stop();
        picker_.cancel();
    }, UIControlEventTouchUpInside);
    bar_->addSubview(cancel_);

    shutter_ = UIButton::buttonWithType(UIButtonType::Custom);
    shutter_->setAccessibilityIdentifier(videoMode() ? "picker.record" : "picker.shutter");
    shutter_->setAccessibilityLabel(videoMode() ? "Record" : "Take Picture");
    shutter_->setBackgroundColor(videoMode() ? UIColor{0.9, 0.1, 0.1, 1} : UIColor::whiteColor());
    // Half the button's 64-point side, which makes it a circle; toggleRecording switches to 8, a
    // rounded square, while recording.
    shutter_->layer().cornerRadius = 32;
    shutter_->layer().borderWidth = 4;
    shutter_->layer().borderColor = UIColor{0.8, 0.8, 0.8, 1};
    shutter_->addTarget(this, [this](UIControl*, UIEvent*) { videoMode() ? toggleRecording() : shutter(); },
                        UIControlEventTouchUpInside);
    bar_->addSubview(shutter_);

    status_ = std::make_shared<UILabel>();
    status_->setAccessibilityIdentifier("picker.status");
    status_->setTextColor(UIColor::whiteColor());
    status_->setTextAlignment(NSTextAlignment::Center);
    view().addSubview(status_);
}

void ImagePickerCameraScreen::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    // The bar's background runs on under the bottom inset, but its buttons are centred in the
    // upper kBarHeight points. With a height of 812 and insets of 44 and 34, barTop is 682, the
    // preview is 638 high and the bar 130, with the shutter 16 below the bar's top.
    double barTop = b.size.height - safe.bottom - kBarHeight;
    preview_->setFrame({{0, safe.top}, {b.size.width, barTop - safe.top}});
    bar_->setFrame({{0, barTop}, {b.size.width, kBarHeight + safe.bottom}});
    cancel_->setFrame({{12, (kBarHeight - 44) / 2}, {80, 44}});
    shutter_->setFrame({{(b.size.width - 64) / 2, (kBarHeight - 64) / 2}, {64, 64}});
    status_->setFrame({{0, safe.top + 8}, {b.size.width, 24}});
}

void ImagePickerCameraScreen::viewWillAppear(bool) {
    if (capture_->isRunning()) return;
    bool started = capture_->startPreview();
    // Without a camera the page stays up with its shutter disabled, and Cancel still works.
    shutter_->setEnabled(started);
    status_->setText(started ? "" : "No camera");
}

void ImagePickerCameraScreen::viewDidDisappear(bool) {
    // A stop here would come between stopRecording and its callback, which still has a movie to
    // answer.
    if (!finishing_) capture_->stop();
}

void ImagePickerCameraScreen::shutter() {
    UIImage image = capture_->takePicture();
    if (!image) return;  // no frame yet
    UIImagePickerInfo info;
    info.mediaType = kUTTypeImage;
    info.originalImage = image;
    picker_.finishWithInfo(info);
}

void ImagePickerCameraScreen::toggleRecording() {
    if (finishing_) return;
    if (!capture_->isRecording()) {
        std::string path = newMoviePath();
        if (!capture_->startRecording(path)) {
            // Label, button shape and timer change only after a successful start, so a failure
            // leaves the button ready for another try.
            status_->setText("Cannot record");
            capture_->startPreview();
            return;
        }
        recordingSince_ = nowSeconds();
        shutter_->setAccessibilityLabel("Stop");
        shutter_->layer().cornerRadius = 8;
        // Shows 00:00:00 at once; the timer's first tick comes a second later. The timer is
        // scheduled with `this` as its target, which is how cancelTarget finds it.
        updateRecordingTime();
        RunLoop::main().schedule(seconds(1), [this] { updateRecordingTime(); }, this, seconds(1));
        return;
    }
    RunLoop::main().cancelTarget(this);
    finishing_ = true;
    shutter_->setEnabled(false);
    // The callback may come after the page is gone, so `this` is used only once the weak pointer
    // locks. The screen must be owned by a shared_ptr: otherwise the pointer is empty from the
    // start and the movie is not answered.
    std::weak_ptr<UIViewController> self = weak_from_this();
    capture_->stopRecording([this, self](bool ok) {
        if (!self.lock()) return;
        finishing_ = false;
        shutter_->setEnabled(true);
        shutter_->setAccessibilityLabel("Record");
        shutter_->layer().cornerRadius = 32;
        status_->setText(ok ? "" : "Recording failed");
        if (!ok) return;
        UIImagePickerInfo info;
        info.mediaType = kUTTypeMovie;
        info.mediaURL = gst::uriFor(capture_->lastRecordingPath());
        picker_.finishWithInfo(info);
    });
}

void ImagePickerCameraScreen::updateRecordingTime() {
    // Clamped so that a clock behind recordingSince_ shows zero. 3725 seconds give 01:02:05.
    long s = std::max(0L, long(nowSeconds() - recordingSince_));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    status_->setText(buf);
}

} // namespace lv
