#include "platform/ui/UIImageView.h"

#include <cmath>

#include "platform/ui/CAAnimation.h"
#include "platform/ui/ImageDrawing.h"

namespace lv {

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

UIImageView::UIImageView(const UIImage& image) : UIImageView() {
    image_ = image;
    setFrame({{0, 0}, image.size()});
}

void UIImageView::setImage(const UIImage& image) {
    image_ = image;
    invalidateIntrinsicContentSize();
}

void UIImageView::startAnimating() {
    if (animationImages.empty()) return;
    animating_ = true;
    startedAt_ = CACurrentMediaTime();
}

void UIImageView::stopAnimating() { animating_ = false; }

const UIImage& UIImageView::currentImage() const {
    if (animating_ && !animationImages.empty()) {
        double per = animationDuration > 0 ? animationDuration / animationImages.size() : 1.0 / 30;
        double elapsed = CACurrentMediaTime() - startedAt_;
        long index = long(std::floor(elapsed / per));
        long count = long(animationImages.size());
        if (animationRepeatCount > 0 && index >= count * animationRepeatCount) return image_;
        return animationImages[std::size_t(index % count)];
    }
    if (highlighted_ && highlightedImage) return highlightedImage;
    return image_;
}

CGSize UIImageView::intrinsicContentSize() const {
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_.size();
}

void UIImageView::drawRect(cairo_t* cr, CGRect rect) {
    const UIImage& img = currentImage();
    if (!img) return;
    drawImageInRect(cr, img, contentRectForMode(contentMode(), img.size(), rect), 1, resolvedColor(tintColor()));
}

void UIImageView::inspectorState(std::vector<std::string>& out) const {
    if (!image_.name().empty()) out.push_back("image=\"" + image_.name() + "\"");
    if (highlighted_) out.push_back("highlighted");
    if (animating_) out.push_back("animating");
}

} // namespace lv
