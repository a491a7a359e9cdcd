#include "platform/ui/ImagePickerLibraryScreen.h"

#include <algorithm>
#include <cmath>

#include "platform/media/GstSupport.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImagePickerController.h"

namespace lv {
namespace {

constexpr int kColumns = 4;
constexpr double kSpacing = 2;

bool wanted(const PHAsset& asset, const std::vector<std::string>& types) {
    auto has = [&](const char* t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    if (asset.mediaType() == PHAssetMediaType::Image) return has(kUTTypeImage);
    if (asset.mediaType() == PHAssetMediaType::Video) return has(kUTTypeMovie);
    return false;
}

} // namespace

ImagePickerLibraryScreen::ImagePickerLibraryScreen(UIImagePickerController& picker) : picker_(picker) {
    setTitle("Photos");
}

void ImagePickerLibraryScreen::viewDidLoad() {
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { picker_.cancel(); }));
    auto all = PHAsset::fetchAssetsWithOptions(nullptr);
    for (std::size_t i = 0; i < all.count(); ++i)
        if (PHAsset a = all.objectAtIndex(i); wanted(a, picker_.mediaTypes)) assets_.push_back(a);
    for (std::size_t i = 0; i < assets_.size(); ++i) {
        auto tile = UIButton::buttonWithType(UIButtonType::Custom);
        tile->setAccessibilityIdentifier("picker.asset." + std::to_string(i));
        tile->imageView().setContentMode(UIViewContentMode::ScaleAspectFill);
        tile->setClipsToBounds(true);
        tile->addTarget(this, [this, i](UIControl*, UIEvent*) { pickAssetAtIndex(i); }, UIControlEventTouchUpInside);
        view().addSubview(tile);
        tiles_.push_back(tile);
    }
}

void ImagePickerLibraryScreen::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    double side = std::floor((b.size.width - kSpacing * (kColumns - 1)) / kColumns);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        double x = double(i % kColumns) * (side + kSpacing);
        double y = safe.top + double(i / kColumns) * (side + kSpacing);
        tiles_[i]->setFrame({{x, y}, {side, side}});
        if (!tiles_[i]->currentImage()) {
            double px = side * 2;
            tiles_[i]->setImage(PHImageManager::imageForAsset(assets_[i], {px, px}, PHImageContentMode::AspectFill,
                                                              PHImageRequestOptionsResizeMode::Fast));
        }
    }
}

void ImagePickerLibraryScreen::pickAssetAtIndex(std::size_t index) {
    if (index >= assets_.size()) return;
    const PHAsset& asset = assets_[index];
    UIImagePickerInfo info;
    info.assetIdentifier = asset.localIdentifier();
    if (asset.mediaType() == PHAssetMediaType::Video) {
        info.mediaType = kUTTypeMovie;
        info.mediaURL = gst::uriFor(asset.record().filePath);
    } else {
        info.mediaType = kUTTypeImage;
        info.originalImage = PHImageManager::imageForAsset(asset, PHImageManagerMaximumSize, PHImageContentMode::AspectFit,
                                                           PHImageRequestOptionsResizeMode::None);
    }
    picker_.finishWithInfo(info);
}

} // namespace lv
