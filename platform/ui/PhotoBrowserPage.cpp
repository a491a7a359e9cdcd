/*
 * Shows one photo in a zooming scroll view, with a spinner while it loads. A new image or a new
 * page size leads to resetZoom, which works out the zoom limits, the opening scale and the offset.
 * Double taps switch between the smallest zoom and a close-up, and single taps go out through
 * onSingleTap.
 */
#include "platform/ui/PhotoBrowserPage.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CAAnimation.h"

#include "platform/ui/UITapGestureRecognizer.h"

namespace lv {

namespace {
constexpr double kMaximumFillRatio = 1.3;
}

PhotoBrowserPage::PhotoBrowserPage()
    : imageView_(std::make_shared<UIImageView>()),
      spinner_(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Large)) {
    setDelegate(this);
    contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    setBackgroundColor(UIColor::blackColor());
    showsHorizontalScrollIndicator = showsVerticalScrollIndicator = false;
    // Stretching does no harm to the shape, since resetZoom gives the view the photo's own size.
    imageView_->setContentMode(UIViewContentMode::ScaleToFill);
    addSubview(imageView_);
    spinner_->color = UIColor::whiteColor();
    // A second tap soon after and close by makes a double tap; a lone tap is
    // reported once the double tap failed (no second one can follow).
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& g) {
        handleDoubleTap(g.locationInView(this));
    });
    doubleTap_->numberOfTapsRequired = 2;
    doubleTap_->maximumTapGap = kDoubleTapGap;
    doubleTap_->allowableMovement = 40;
    tap_ = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) {
        if (onSingleTap) onSingleTap();
    });
    tap_->requireGestureRecognizerToFail(doubleTap_.get());
    addGestureRecognizer(doubleTap_);
    addGestureRecognizer(tap_);
}

PhotoBrowserPage::~PhotoBrowserPage() = default;

void PhotoBrowserPage::setImage(const UIImage& image) {
    imageView_->setImage(image);
    resetZoom();
}

void PhotoBrowserPage::setLoading(bool loading) {
    if (loading) {
        if (!spinner_->superview()) addSubview(spinner_);
        spinner_->startAnimating();
        setNeedsLayout();
    } else {
        spinner_->stopAnimating();
        spinner_->removeFromSuperview();
    }
}

void PhotoBrowserPage::setFrame(CGRect frame) {
    // The browser sets frames in every layout pass. Only a new size resets the zoom; a mere move
    // keeps what the user zoomed to.
    bool resized = !(frame.size == this->frame().size);
    UIScrollView::setFrame(frame);
    if (resized) resetZoom();
}

void PhotoBrowserPage::resetZoom() {
    CGSize s = imageView_->image() ? imageView_->image().size() : CGSize{};
    CGSize b = bounds().size;
    // No image or no room yet: the ratios below would divide by zero, so the page is left empty at
    // scale 1.
    if (s.width <= 0 || s.height <= 0 || b.width <= 0 || b.height <= 0) {
        minimumZoomScale = maximumZoomScale = 1;
        imageView_->setTransform({});
        imageView_->setFrame({{0, 0}, {0, 0}});
        setContentSize({0, 0});
        return;
    }
    // A 400x700 photo on a 400x800 page has ratios 1 and 1.14: it opens filled, as 1.14 is within
    // 1.3. A 1000x500 photo has 0.4 and 1.6, four times apart, and opens fitted.
    double fit = std::min(b.width / s.width, b.height / s.height);
    double fill = std::max(b.width / s.width, b.height / s.height);
    // The old zoom's transform must go first, because a frame set under it would be taken as
    // already scaled.
    imageView_->setTransform({});
    imageView_->setFrame({{0, 0}, s});
    minimumZoomScale = fit;
    maximumZoomScale = std::max({fill * 2, fit * 3, 1.0});
    // Filling is worth it only when little of the photo is cut off; otherwise
    // the page would scroll sideways instead of paging.
    setZoomScale(zoomToFill && fill / fit <= kMaximumFillRatio ? fill : fit);
    // Opened at the fill zoom, the middle of the photo shows.
    CGSize c = contentSize();
    setContentOffset({std::max(0.0, (c.width - b.width) / 2), std::max(0.0, (c.height - b.height) / 2)});
    centre();
}

void PhotoBrowserPage::handleDoubleTap(CGPoint p) {
    if (!imageView_->image()) return;
    // The small margin keeps a rounding difference from counting as zoomed in.
    if (zoomScale() > minimumZoomScale + 1e-6) {
        setZoomScale(minimumZoomScale);
        centre();
        return;
    }
    double s = maximumZoomScale;
    CGPoint inImage = imageView_->convertPointFromView(p, this);
    CGSize b = bounds().size;
    // The rectangle is the part of the photo that fills the page at the largest zoom: at scale 3.2
    // a 400x800 page shows 125x250 around the tapped point.
    zoomToRect({{inImage.x - b.width / s / 2, inImage.y - b.height / s / 2}, {b.width / s, b.height / s}}, true);
}

void PhotoBrowserPage::centre() {
    CGSize b = bounds().size;
    CGRect f = imageView_->frame();  // scaled by the zoom: move it by its centre
    // A side shorter than the page is centred, a longer one starts at 0 and scrolls: a photo 200
    // high on an 800 page gets 300 above it.
    double x = f.width() < b.width ? (b.width - f.width()) / 2 : 0;
    double y = f.height() < b.height ? (b.height - f.height()) / 2 : 0;
    imageView_->setCenter({x + f.width() / 2, y + f.height() / 2});
}

void PhotoBrowserPage::layoutSubviews() {
    UIScrollView::layoutSubviews();
    CGSize s = spinner_->intrinsicContentSize();
    CGRect b = bounds();
    // The bounds' origin moves with the scroll offset; adding it keeps the spinner in the middle
    // of what is seen.
    spinner_->setFrame({{b.minX() + (b.width() - s.width) / 2, b.minY() + (b.height() - s.height) / 2}, s});
}

} // namespace lv
