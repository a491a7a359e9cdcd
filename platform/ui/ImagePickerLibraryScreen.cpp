/*
 * Builds the photo grid once, in viewDidLoad, and answers a tapped asset through the picker.
 * assets_ and tiles_ run in parallel: the tile at an index shows the asset at that index, and its
 * tap handler carries the same index. Layout places the tiles inside content_ and fills in
 * thumbnails, while scrolling just moves content_ as a whole by offset_. Both setOffset and layout
 * derive content_'s position from offset_, so a new layout keeps the scroll position.
 */
#include "platform/ui/ImagePickerLibraryScreen.h"

#include <algorithm>
#include <cmath>

#include "platform/media/GstSupport.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPanGestureRecognizer.h"

namespace lv {
namespace {

constexpr int kColumns = 4;
constexpr double kSpacing = 2;

// Assets that are neither images nor videos are left out whatever the picker asks for, and an
// empty type list gives an empty grid.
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
    content_ = std::make_shared<UIView>();
    view().addSubview(content_);
    auto all = PHAsset::fetchAssetsWithOptions(nullptr);
    for (std::size_t i = 0; i < all.count(); ++i)
        if (PHAsset a = all.objectAtIndex(i); wanted(a, picker_.mediaTypes)) assets_.push_back(a);
    for (std::size_t i = 0; i < assets_.size(); ++i) {
        auto tile = std::make_shared<UIImageView>();
        tile->setAccessibilityIdentifier("picker.asset." + std::to_string(i));
        tile->setContentMode(UIViewContentMode::ScaleAspectFill);
        // Aspect fill draws past the square for any image that is not square, so the excess is cut
        // off.
        tile->setClipsToBounds(true);
        tile->setBackgroundColor(UIColor::lightGrayColor());
        // Image views ignore touches by default; without this the tap recognizer would not fire.
        tile->setUserInteractionEnabled(true);
        tile->addGestureRecognizer(
            std::make_shared<UITapGestureRecognizer>([this, i](UIGestureRecognizer&) { pickAssetAtIndex(i); }));
        content_->addSubview(tile);
        tiles_.push_back(tile);
    }
    // Until the toolkit has a scroll view: a vertical drag moves the grid.
    auto pan = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        // The translation counts from the start of the drag, so it is applied to the offset held
        // at that moment. From 100, a drag 50 points up (y = -50) gives 150.
        if (p.state() == UIGestureRecognizerState::Began) panStart_ = offset_;
        setOffset(panStart_ - p.translationInView(&view()).y);
    });
    view().addGestureRecognizer(pan);
}

void ImagePickerLibraryScreen::setOffset(double y) {
    double visible = view().bounds().size.height - view().safeAreaInsets().top;
    // The last row stops at the bottom edge: 1000 points of content with 600 visible allow offsets
    // from 0 to 400. Content shorter than the view stays at 0.
    offset_ = std::clamp(y, 0.0, std::max(0.0, content_->bounds().size.height - visible));
    CGRect f = content_->frame();
    f.origin.y = view().safeAreaInsets().top - offset_;
    content_->setFrame(f);
}

void ImagePickerLibraryScreen::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    // At a width of 375, side is floor(369 / 4) = 92. Ten tiles round up to 3 rows, 282 high, and
    // tile 6 lands in column 2 of row 1, at (188, 94).
    double side = std::floor((b.size.width - kSpacing * (kColumns - 1)) / kColumns);
    std::size_t rows = (tiles_.size() + kColumns - 1) / kColumns;
    content_->setFrame({{0, safe.top - offset_}, {b.size.width, double(rows) * (side + kSpacing)}});
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        double x = double(i % kColumns) * (side + kSpacing);
        double y = double(i / kColumns) * (side + kSpacing);
        tiles_[i]->setFrame({{x, y}, {side, side}});
        // Layout runs again and again, so a thumbnail is requested only while its tile has none;
        // one that came back empty is tried again at the next layout.
        if (!tiles_[i]->image()) {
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
    // A video is answered as a URI to its file, without loading pixels; an image is fetched here
    // with no resizing.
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
