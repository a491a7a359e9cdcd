#pragma once
// A pager of full-size images that wraps around at both ends: after the last
// item comes the first, before the first the last. It holds three pages at
// most (previous, current, next) side by side in a paging scroll view that is
// put back on the middle page after every move, so a move loads one image.
//
// Items are photo-library assets (lv::PHAsset), ready images (lv::UIImage)
// or anything else the delegate supplies an image for. Assets first show a
// quick 256 x 256 image and, 0.1 s after the user stops on a page, the
// full-size one.
//
// Pages are 1-based (page p shows item p - 1). Main thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakReference.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"

class PhotoReel;

// Every call is optional (the defaults do nothing); the pages passed are 1-based.
class PhotoReelDelegate : public lv::WeakReferent {
public:
    virtual ~PhotoReelDelegate() = default;
    // The image of the 0-based item, or nothing to let the reel load it.
    virtual std::optional<lv::UIImage> itemImageForPhotoReel(std::int64_t /*index*/) { return std::nullopt; }
    // After the reel loaded an image itself: the image to show.
    virtual lv::UIImage photoReelPostProcessImage(const lv::UIImage& image) { return image; }
    virtual void photoReelDelegateWillBeginDragging(PhotoReel&, std::int32_t /*page*/) {}
    virtual void photoReelDelegateDidScrollImageView(PhotoReel&, std::int32_t /*page*/) {}
    virtual void photoReelDelegateDidScrollToPage(PhotoReel&, std::int32_t /*page*/) {}
    virtual void photoReelDelegateDidSelectImageView(PhotoReel&, std::int32_t /*page*/) {}
    virtual void photoReelDelegateDidDoubleClickImageView(PhotoReel&, std::int32_t /*page*/) {}
};

class PhotoReel : public lv::UIView, private lv::UIScrollViewDelegate {
public:
    using Item = std::any;
    // The tag the scroll view carries while the layout changes.
    static constexpr int kRelayoutTag = 999;

    // direction: 1 horizontal, 0 vertical. start: the first page (1-based).
    PhotoReel(lv::CGRect frame, std::int32_t reelDirection, std::vector<Item> pictures, std::int32_t start);
    ~PhotoReel() override;
    std::string className() const override { return "PhotoReel"; }

    PhotoReelDelegate* delegate() const { return delegate_; }
    void setDelegate(PhotoReelDelegate* d) { delegate_ = d; }
    bool loadThumbnailFirst() const { return loadThumbnailFirst_; }
    void setLoadThumbnailFirst(bool on) { loadThumbnailFirst_ = on; }

    // (Re)builds the three pages around the current page.
    void refreshScrollView();
    lv::UIImageView* getImageView() const { return curImageView_.get(); }
    // 0 becomes the last page, the last + 1 the first; others are returned unchanged.
    std::int32_t validPageValue(std::int32_t page) const;
    // Jumps to a page without animation (nothing when it is the current page).
    void setCurPage(std::int32_t page);
    // Moves to a page with a transition: 0.3 s for "fade", 0.5 s for other effects.
    void scrollToPage(std::int32_t page, const std::string& effect);
    // Without an effect, or for a page further than one away: setCurPage.
    void scrollToPage(std::int32_t page, const std::string& effect, double duration);
    // Lays the pages out again after the view's frame changed.
    void orientationChanged();

    std::int32_t curPage() const { return curPage_; }
    std::int32_t totalPage() const { return totalPage_; }
    lv::UIScrollView& scrollView() { return *scrollView_; }
    const std::vector<Item>& imagesArray() const { return imagesArray_; }
    // The three images on display: previous, current, next.
    const std::vector<lv::UIImage>& curImages() const { return curImages_; }
    std::int32_t scrollDirection() const { return scrollDirection_; }

    // The image of a 0-based item.
    lv::UIImage getUIImageInArray(std::int64_t index);
    // The full-size image of the current asset (asynchronous).
    void showFullsizeImage();

    // The page's tap handlers (public for the screens' tests).
    void handleSingleTap();
    void handleDoubleTap();

private:
    void scrollViewDidScroll(lv::UIScrollView&) override;
    void scrollViewWillBeginDragging(lv::UIScrollView&) override;
    void scrollViewDidEndDecelerating(lv::UIScrollView&) override;
    void settle();
    void getDisplayImagesWithCurpage(std::int32_t page);
    double extent() const;
    lv::CGPoint offsetOf(double extents) const;
    lv::CGRect pageFrame(std::size_t position) const;
    bool currentItemIsAsset() const;
    void scheduleFullsizeImage();
    void cancelFullsizeImage();

    std::shared_ptr<lv::UIScrollView> scrollView_;
    std::int32_t scrollDirection_ = 1;
    lv::CGRect scrollFrame_;
    std::vector<Item> imagesArray_;
    std::int32_t totalPage_ = 0;
    std::int32_t curPage_ = 1;
    std::vector<lv::UIImage> curImages_;
    std::shared_ptr<lv::UIImageView> curImageView_;
    std::int32_t lastActivePage_ = 0;
    lv::UIImage tempImage_;
    bool loadThumbnailFirst_ = true;
    lv::Weak<PhotoReelDelegate> delegate_;
    lv::TimerId fullsizeTimer_ = 0;
};
