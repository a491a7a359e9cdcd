/*
 * Builds and fills one grid square. The constructor creates every subview once and hides the
 * optional ones; the setters only reveal them, and prepareForReuse() is the one place that hides
 * them again. A caller therefore sets just what an asset has, after the cell was reset. The badge
 * pictures are drawn on a 28 by 28 canvas, the size of the frames layoutSubviews() gives them.
 */
#include "library/screens/LVAssetGridCell.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIScreen.h"
#include "shell/FAKIconFont.h"

using namespace lv;

namespace {

UIImage GlyphImage(const char* glyph, double size) {
    FAKIcon icon = FAKIconFont::iconWithIdentifier(glyph, size);
    icon.foregroundColor = UIColor::whiteColor();
    // The canvas stays 28 by 28 whatever the glyph's size, so the 22-point camera and the 18-point
    // heart need no scaling in their views.
    return icon.imageWithSize({28, 28});
}

} // namespace

LVAssetGridCell::LVAssetGridCell() {
    imageView = std::make_shared<UIImageView>();
    imageView->setTag(kThumbnailTag);
    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setClipsToBounds(true);
    durationBackImageView = std::make_shared<UIImageView>();
    durationBackImageView->setBackgroundColor(UIColor::colorWithWhite(0, 0.45));
    durationBackImageView->setHidden(true);
    lblDuration = std::make_shared<UILabel>();
    lblDuration->setFont(UIFont::systemFontOfSize(12));
    lblDuration->setTextColor(UIColor::whiteColor());
    lblDuration->setTextAlignment(NSTextAlignment::Right);
    lblDuration->setHidden(true);
    assetBadgeImageView = std::make_shared<UIImageView>();
    assetBadgeImageView->setHidden(true);
    assetFavImageView = std::make_shared<UIImageView>();
    assetFavImageView->setHidden(true);
    // Added from back to front: the strip lies over the thumbnail and the duration text over the
    // strip.
    for (const auto& v : {std::shared_ptr<UIView>(imageView), std::shared_ptr<UIView>(durationBackImageView),
                          std::shared_ptr<UIView>(lblDuration), std::shared_ptr<UIView>(assetBadgeImageView),
                          std::shared_ptr<UIView>(assetFavImageView)})
        contentView().addSubview(v);
}

void LVAssetGridCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    imageView->setFrame(b);
    // The strip and its label share the bottom 20 points; the label is inset by 4 on both sides.
    // In a cell 100 wide the text gets x 4 to 96.
    durationBackImageView->setFrame({{0, b.height() - 20}, {b.width(), 20}});
    lblDuration->setFrame({{4, b.height() - 20}, {b.width() - 8, 20}});
    // Placed 2 points from the left and bottom edges: 30 is the 28 of the badge plus that margin.
    // The heart mirrors this at the top right.
    assetBadgeImageView->setFrame({{2, b.height() - 30}, {28, 28}});
    assetFavImageView->setFrame({{b.width() - 30, 2}, {28, 28}});
}

// Returns every optional part to its hidden, empty state. Without this a reused cell would show
// the heart, badge or duration of its former asset, because the setters do not hide anything.
void LVAssetGridCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    setThumbnailImage(UIImage());
    assetBadgeImage_ = UIImage();
    assetBadgeImageView->setImage(UIImage());
    assetBadgeImageView->setHidden(true);
    favorite_ = false;
    assetFavImageView->setImage(UIImage());
    assetFavImageView->setHidden(true);
    durationBackImageView->setHidden(true);
    duration_.reset();
    lblDuration->setText("");
    lblDuration->setHidden(true);
}

void LVAssetGridCell::setThumbnailImage(const UIImage& image) {
    thumbnailImage_ = image;
    imageView->setImage(image);
}

void LVAssetGridCell::setAssetBadgeImage(const UIImage& image) {
    assetBadgeImage_ = image;
    assetBadgeImageView->setImage(image);
    // A nil image clears the picture but leaves the view's visibility alone. The shadow below
    // keeps a white badge readable on a bright photo.
    if (image.isNil()) return;
    assetBadgeImageView->layer().shadowColor = UIColor::blackColor();
    assetBadgeImageView->layer().shadowOpacity = 0.5;
    assetBadgeImageView->layer().shadowRadius = 2;
    assetBadgeImageView->layer().shadowOffset = {1, 1};
    assetBadgeImageView->setHidden(false);
}

void LVAssetGridCell::setFavorite(bool favorite) {
    favorite_ = favorite;
    // False only records the value; a heart already shown stays until prepareForReuse().
    if (!favorite) return;
    assetFavImageView->setImage(favoriteBadge());
    assetFavImageView->setHidden(false);
}

void LVAssetGridCell::setDuration(const std::optional<std::string>& text) {
    duration_ = text;
    lblDuration->setText(text.value_or(""));
    // An absent text empties the label and leaves the strip as it is, while an empty but present
    // text still shows both.
    if (!text) return;
    lblDuration->setHidden(false);
    durationBackImageView->setHidden(false);
}

std::string LVAssetGridCell::durationText(double seconds) {
    // Fractions are cut off, and zero, negative or NaN input gives 00:00.
    const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
    char buf[32];
    // 75.9 gives 01:15, 3599 gives 59:59 and 3600 gives 01:00:00.
    if (total > 3599)
        std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%02ld:%02ld", total / 60, total % 60);
    return buf;
}

// The badges are drawn once per process (images are immutable and shared).
UIImage LVAssetGridCell::videoBadge() {
    static const UIImage badge = GlyphImage("ios-videocam", 22);
    return badge;
}

UIImage LVAssetGridCell::favoriteBadge() {
    static const UIImage badge = GlyphImage("ios-heart", 18);
    return badge;
}

namespace {

UIImage LivePhotoRings() {
    // Drawn at the screen's scale so that the thin rings stay sharp.
    auto ctx = GraphicsContext::imageContext({28, 28}, false, UIScreen::mainScreen().scale());
    if (!ctx) return {};
    cairo_t* cr = ctx->cairo();
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_arc(cr, 14, 14, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    // cairo_stroke() clears the path, so each ring starts afresh and no line joins it to the one
    // before.
    cairo_arc(cr, 14, 14, 7, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 14, 14, 3, 0, 2 * M_PI);
    cairo_fill(cr);
    return ctx->makeImage();
}

} // namespace

UIImage LVAssetGridCell::livePhotoBadge() {
    static const UIImage badge = LivePhotoRings();
    return badge;
}
