#pragma once
// Shows an image by its content mode, tinted when it is a template; or plays
// a list of images, one after the other, on the run loop's clock.
//
// Main thread only.
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace lv {

class UIImageView : public UIView {
public:
    UIImageView();
    explicit UIImageView(const UIImage& image);
    std::string className() const override { return "UIImageView"; }

    const UIImage& image() const { return image_; }
    void setImage(const UIImage& image);
    UIImage highlightedImage;
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }

    std::vector<UIImage> animationImages;
    double animationDuration = 0;  // 0: 1/30 s an image
    int animationRepeatCount = 0;  // 0: without end
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The image shown now (the frame of the animation, when one runs).
    const UIImage& currentImage() const;

    CGSize intrinsicContentSize() const override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;
    void didMoveToWindow() override { updateFrames(); }
    ~UIImageView() override;

private:
    // A timer shows the next image while the list plays in a window.
    void updateFrames();
    double frameDuration() const;
    UIImage image_;
    bool highlighted_ = false;
    bool animating_ = false;
    double startedAt_ = 0;
    TimerId frames_ = 0;
};

} // namespace lv
