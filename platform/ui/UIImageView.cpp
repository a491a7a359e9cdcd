/*
 * Draws a still image, or the frame of an image list that the clock calls for. The timer keeps no
 * frame index: each tick only asks for a redraw, and currentImage() works out the frame from the
 * time since startedAt_, so a late tick skips frames instead of slowing the animation.
 * updateFrames() starts or cancels that timer whenever playing starts, stops or the view changes
 * window.
 */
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

UIImageView::~UIImageView() {
    // The timer's callback captures this, so it must not outlive the view.
    if (frames_) RunLoop::main().cancel(frames_);
}

void UIImageView::setImage(const UIImage& image) {
    image_ = image;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIImageView::startAnimating() {
    if (animationImages.empty()) return;
    animating_ = true;
    // Starting again while playing goes back to the first image; a timer already running is kept.
    startedAt_ = CACurrentMediaTime();
    updateFrames();
}

void UIImageView::stopAnimating() {
    animating_ = false;
    updateFrames();
    setNeedsDisplay();
}

double UIImageView::frameDuration() const {
    // A duration of 2 s over 4 images gives 0.5 s an image.
    return animationDuration > 0 ? animationDuration / animationImages.size() : 1.0 / 30;
}

void UIImageView::updateFrames() {
    bool want = animating_ && !animationImages.empty() && window();
    if (want == (frames_ != 0)) return;
    if (!want) {
        RunLoop::main().cancel(frames_);
        frames_ = 0;
        return;
    }
    double per = frameDuration();
    frames_ = RunLoop::main().schedule(seconds(per), [this] {
        // Asked for before the end check, so the tick that cancels the timer still causes one last
        // redraw, which shows the still image.
        setNeedsDisplay();
        // A list played a given number of times ends on the still image.
        double total = frameDuration() * double(animationImages.size()) * animationRepeatCount;
        if (animationRepeatCount > 0 && CACurrentMediaTime() - startedAt_ >= total) {
            RunLoop::main().cancel(frames_);
            frames_ = 0;
        }
    }, this, seconds(per));
}

const UIImage& UIImageView::currentImage() const {
    if (animating_ && !animationImages.empty()) {
        double per = frameDuration();
        double elapsed = CACurrentMediaTime() - startedAt_;
        long index = long(std::floor(elapsed / per));
        long count = long(animationImages.size());
        // With 4 images at 0.5 s played 3 times, index 12 is reached after 6 s and the still image
        // returns.
        if (animationRepeatCount > 0 && index >= count * animationRepeatCount) return image_;
        // The list wraps around: index 5 of 4 images shows image 1.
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
