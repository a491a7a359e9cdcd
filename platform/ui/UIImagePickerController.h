#pragma once
// The image picker: the camera (a live picture, a shutter, or record and
// stop, and cancel) or the photo library (a grid of its assets). A photo
// answers the original image, a video the file URL of an H.264 and AAC MP4
// in the sandbox's tmp folder; the delegate is told as UIKit tells it, and a
// delegate that does not answer dismisses the picker by default.
//
// Editing after a capture is not offered on Linux: allowsEditing is kept and
// the edited image stays nil.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UINavigationController.h"

namespace lv {

class UIImagePickerController;

enum class UIImagePickerControllerSourceType : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class UIImagePickerControllerCameraCaptureMode : int { Photo = 0, Video = 1 };
enum class UIImagePickerControllerCameraDevice : int { Rear = 0, Front = 1 };
enum class UIImagePickerControllerQualityType : int {
    High = 0, Medium = 1, Low = 2, Type640x480 = 3, TypeIFrame1280x720 = 4, TypeIFrame960x540 = 5,
};

inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";

// What a pick answers (the info dictionary's keys as fields).
struct UIImagePickerInfo {
    std::string mediaType;       // UIImagePickerControllerMediaType: kUTTypeImage or kUTTypeMovie
    UIImage originalImage;       // UIImagePickerControllerOriginalImage
    UIImage editedImage;         // UIImagePickerControllerEditedImage (never set on Linux)
    std::string mediaURL;        // UIImagePickerControllerMediaURL: "file://..." of a movie
    std::string assetIdentifier; // the photo library asset's local identifier, when picked from it
};

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // imagePickerController:didFinishPickingMediaWithInfo:; by default dismisses the picker.
    virtual void imagePickerController(UIImagePickerController& picker, const UIImagePickerInfo& info);
    // By default dismisses the picker.
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

class UIImagePickerController : public UINavigationController {
public:
    UIImagePickerController();
    std::string className() const override { return "UIImagePickerController"; }

    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    static bool isCameraDeviceAvailable(UIImagePickerControllerCameraDevice device);
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType type);

    UIImagePickerControllerDelegate* delegate = nullptr;  // not owned
    UIImagePickerControllerSourceType sourceType = UIImagePickerControllerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes{kUTTypeImage};
    UIImagePickerControllerCameraCaptureMode cameraCaptureMode = UIImagePickerControllerCameraCaptureMode::Photo;
    UIImagePickerControllerCameraDevice cameraDevice = UIImagePickerControllerCameraDevice::Rear;
    UIImagePickerControllerQualityType videoQuality = UIImagePickerControllerQualityType::Medium;
    bool allowsEditing = false;

    // The frame size a quality records at; 0 x 0: the source's own.
    static CGSize frameSizeForQuality(UIImagePickerControllerQualityType quality);

    void viewDidLoad() override;

    // For the screens inside: hand a result or a cancel to the delegate.
    void finishWithInfo(const UIImagePickerInfo& info);
    void cancel();
};

} // namespace lv
