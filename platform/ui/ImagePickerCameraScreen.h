#pragma once
// The image picker's camera page: the live picture, a shutter (photo mode)
// or a record and stop button (video mode) with the recorded time, and
// Cancel. The camera runs while the page is shown.
//
// Main thread only.
#include <memory>

#include "platform/media/CameraCapture.h"
#include "platform/ui/AVPlayerView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UIImagePickerController;

class ImagePickerCameraScreen : public UIViewController {
public:
    explicit ImagePickerCameraScreen(UIImagePickerController& picker);
    ~ImagePickerCameraScreen() override;
    std::string className() const override { return "ImagePickerCameraScreen"; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    CameraCapture* capture() const { return capture_.get(); }

private:
    bool videoMode() const;
    void shutter();
    void toggleRecording();
    void updateRecordingTime();

    UIImagePickerController& picker_;
    std::shared_ptr<CameraCapture> capture_;
    std::shared_ptr<AVPlayerView> preview_;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<UIButton> cancel_;
    std::shared_ptr<UIButton> shutter_;
    std::shared_ptr<UILabel> status_;
    double recordingSince_ = 0;
    bool finishing_ = false;
};

} // namespace lv
