#pragma once
// One page of the photo browser: a zooming scroll view around the photo,
// centred while it is smaller than the page. It opens at the fitting zoom
// (or the filling one when asked and the photo's shape is close to the
// page's); a double tap zooms in to the touch point
// or back out; a single tap (once a double tap is out of the question) is
// handed to the browser.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIScrollView.h"

namespace lv {

class UITapGestureRecognizer;

class PhotoBrowserPage : public UIScrollView, private UIScrollViewDelegate {
public:
    PhotoBrowserPage();
    ~PhotoBrowserPage() override;
    static constexpr double kDoubleTapGap = 0.3;
    std::string className() const override { return "PhotoBrowserPage"; }
    std::size_t index = 0;
    bool zoomToFill = true;
    std::function<void()> onSingleTap;

    UIImageView& imageView() { return *imageView_; }
    std::shared_ptr<UIImageView> imageViewRef() { return imageView_; }
    void setImage(const UIImage& image);
    void setLoading(bool loading);
    bool isLoading() const { return spinner_->superview() != nullptr; }
    // Back to the opening zoom (after a resize, or when the photo changed).
    void resetZoom();
    void handleDoubleTap(CGPoint pointInPage);

    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

private:
    UIView* viewForZoomingInScrollView(UIScrollView&) override { return imageView_.get(); }
    void scrollViewDidZoom(UIScrollView&) override { centre(); }
    void centre();
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_;
    std::shared_ptr<UITapGestureRecognizer> tap_;  // waits for the double tap to fail
};

} // namespace lv
