/*
 * Chooses the screen a picker shows and routes its outcome. When the view loads, sourceType
 * decides whether the camera or the library screen becomes the only controller on the navigation
 * stack, and that screen is given a reference to the picker. The outcome comes back through
 * finishWithInfo() or cancel(), which hand it to the delegate, or dismiss the picker when there is
 * none.
 */
#include "platform/ui/UIImagePickerController.h"

#include "platform/media/CameraCapture.h"
#include "platform/ui/ImagePickerCameraScreen.h"
#include "platform/ui/ImagePickerLibraryScreen.h"

namespace lv {

void UIImagePickerControllerDelegate::imagePickerController(UIImagePickerController& picker,
                                                            const UIImagePickerInfo&) {
    picker.dismissViewControllerAnimated(true);
}

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

UIImagePickerController::UIImagePickerController() { modalPresentationStyle = UIModalPresentationStyle::FullScreen; }

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    if (type == UIImagePickerControllerSourceType::Camera) return CameraCapture::isAvailable();
    // PhotoLibrary and SavedPhotosAlbum are both answered without a check; only the camera depends
    // on the device.
    return true;
}

bool UIImagePickerController::isCameraDeviceAvailable(UIImagePickerControllerCameraDevice device) {
    return CameraCapture::isDeviceAvailable(device == UIImagePickerControllerCameraDevice::Front
                                                ? CameraCapture::Device::Front
                                                : CameraCapture::Device::Rear);
}

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(
    UIImagePickerControllerSourceType type) {
    // An unavailable source gives an empty list, so without a camera the Camera type offers
    // neither images nor movies.
    if (!isSourceTypeAvailable(type)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

CGSize UIImagePickerController::frameSizeForQuality(UIImagePickerControllerQualityType quality) {
    switch (quality) {
    case UIImagePickerControllerQualityType::High: return {0, 0};
    case UIImagePickerControllerQualityType::Medium: return {480, 360};
    case UIImagePickerControllerQualityType::Low: return {192, 144};
    case UIImagePickerControllerQualityType::Type640x480: return {640, 480};
    case UIImagePickerControllerQualityType::TypeIFrame1280x720: return {1280, 720};
    case UIImagePickerControllerQualityType::TypeIFrame960x540: return {960, 540};
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it then gets the
    // same answer as High.
    return {0, 0};
}

void UIImagePickerController::viewDidLoad() {
    // The settings are read when the picker's view loads (it is shown), as they are set after it is made.
    if (sourceType == UIImagePickerControllerSourceType::Camera) {
        setNavigationBarHidden(true, false);
        setViewControllers({std::make_shared<ImagePickerCameraScreen>(*this)}, false);
    } else {
        setViewControllers({std::make_shared<ImagePickerLibraryScreen>(*this)}, false);
    }
    UINavigationController::viewDidLoad();
}

void UIImagePickerController::finishWithInfo(const UIImagePickerInfo& info) {
    // With a delegate set, nothing here closes the picker: an override of the delegate method has
    // to dismiss it, as the default implementation does.
    if (delegate) delegate->imagePickerController(*this, info);
    else dismissViewControllerAnimated(true);
}

void UIImagePickerController::cancel() {
    if (delegate) delegate->imagePickerControllerDidCancel(*this);
    else dismissViewControllerAnimated(true);
}

} // namespace lv
