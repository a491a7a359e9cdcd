#pragma once
// One square of the photo grid: the thumbnail (tag 100, which the zoom
// transitions look for), a badge at its corner (a Live Photo or a video),
// the favourite heart and a video's duration over a dark strip. The cell
// remembers the asset it waits for (`representedAssetIdentifier`), so a
// picture that arrives after the cell was reused for another asset is dropped.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

class LVAssetGridCell : public lv::UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "assetGridCell";
    static constexpr int kThumbnailTag = 100;

    LVAssetGridCell();
    std::string className() const override { return "LVAssetGridCell"; }

    // Outlets.
    std::shared_ptr<lv::UIImageView> imageView, assetBadgeImageView, assetFavImageView, durationBackImageView;
    std::shared_ptr<lv::UILabel> lblDuration;

    const lv::UIImage& thumbnailImage() const { return thumbnailImage_; }
    void setThumbnailImage(const lv::UIImage& image);
    const lv::UIImage& assetBadgeImage() const { return assetBadgeImage_; }
    void setAssetBadgeImage(const lv::UIImage& image);
    bool favorite() const { return favorite_; }
    void setFavorite(bool favorite);
    const std::optional<std::string>& duration() const { return duration_; }
    void setDuration(const std::optional<std::string>& text);
    const std::string& representedAssetIdentifier() const { return representedAssetIdentifier_; }
    void setRepresentedAssetIdentifier(const std::string& id) { representedAssetIdentifier_ = id; }

    void prepareForReuse() override;
    void layoutSubviews() override;

    // "%02d:%02d:%02d" above 3599 s, else "%02d:%02d", of whole seconds.
    static std::string durationText(double seconds);
    // The badges drawn for the grid: a video camera, our Live Photo rings, the heart.
    static lv::UIImage videoBadge();
    static lv::UIImage livePhotoBadge();
    static lv::UIImage favoriteBadge();

private:
    lv::UIImage thumbnailImage_, assetBadgeImage_;
    bool favorite_ = false;
    std::optional<std::string> duration_;
    std::string representedAssetIdentifier_;
};
