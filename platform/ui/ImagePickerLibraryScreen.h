#pragma once
// The image picker's photo-library page: the library's assets of the
// picker's media types as a grid of square thumbnails (four a row, moved
// by a vertical drag), and Cancel. A tap on an image answers it at full size.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/media/PHAsset.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UIImagePickerController;
class UIImageView;

class ImagePickerLibraryScreen : public UIViewController {
public:
    explicit ImagePickerLibraryScreen(UIImagePickerController& picker);
    std::string className() const override { return "ImagePickerLibraryScreen"; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    const std::vector<PHAsset>& assets() const { return assets_; }
    // What a tap on the tile at `index` does.
    void pickAssetAtIndex(std::size_t index);
    // How far the grid is moved up (a vertical drag moves it).
    double offset() const { return offset_; }
    void setOffset(double y);

private:
    UIImagePickerController& picker_;
    std::vector<PHAsset> assets_;
    std::vector<std::shared_ptr<UIImageView>> tiles_;
    std::shared_ptr<UIView> content_;
    double offset_ = 0;
    double panStart_ = 0;
};

} // namespace lv
