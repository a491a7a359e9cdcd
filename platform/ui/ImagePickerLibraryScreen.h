#pragma once
// The image picker's photo-library page: the library's assets of the
// picker's media types as a grid of square thumbnails, newest last, and
// Cancel. A tap on an image answers it at full size.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/media/PHAsset.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UIImagePickerController;
class UIButton;

class ImagePickerLibraryScreen : public UIViewController {
public:
    explicit ImagePickerLibraryScreen(UIImagePickerController& picker);
    std::string className() const override { return "ImagePickerLibraryScreen"; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    const std::vector<PHAsset>& assets() const { return assets_; }
    // What a tap on the tile at `index` does.
    void pickAssetAtIndex(std::size_t index);

private:
    UIImagePickerController& picker_;
    std::vector<PHAsset> assets_;
    std::vector<std::shared_ptr<UIButton>> tiles_;
};

} // namespace lv
