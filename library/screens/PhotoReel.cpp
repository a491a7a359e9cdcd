/*
 * Turns scroll offsets into page steps over a window of three image views. scrollViewDidScroll
 * changes curPage_ when the offset reaches either end of the window, refreshScrollView rebuilds
 * the views and returns to the middle, and settle starts the wait for the full-size picture.
 * curImages_ is a cache that slides by one image per step, with lastActivePage_ telling the
 * direction, so a jump has to empty it first. The constructor makes no image views; they come with
 * the first refreshScrollView.
 */
#include "library/screens/PhotoReel.h"

#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITapGestureRecognizer.h"

using namespace lv;

namespace {
constexpr double kThumbnailPixels = 256;
constexpr double kFullsizeDelay = 0.1;
}

PhotoReel::PhotoReel(CGRect frame, std::int32_t reelDirection, std::vector<Item> pictures, std::int32_t start)
    : UIView(frame), scrollDirection_(reelDirection), scrollFrame_(frame), imagesArray_(std::move(pictures)),
      curPage_(start) {
    totalPage_ = static_cast<std::int32_t>(imagesArray_.size());
    scrollView_ = std::make_shared<UIScrollView>(frame);
    scrollView_->setBackgroundColor(UIColor::clearColor());
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->showsVerticalScrollIndicator = false;
    scrollView_->pagingEnabled = true;
    scrollView_->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    scrollView_->setDelegate(this);
    addSubview(scrollView_);
    // Two pictures still need three pages of room, because the previous and the next page are then
    // the same picture. A single picture gets just the frame, which leaves no room to page.
    const double pages = totalPage_ >= 2 ? totalPage_ + 1 : 1;
    if (scrollDirection_ == 1)
        scrollView_->setContentSize({frame.size.width * pages, frame.size.height});
    else
        scrollView_->setContentSize({frame.size.width, frame.size.height * pages});
}

PhotoReel::~PhotoReel() {
    // The full-size timer is scheduled with this object as its target and captures a raw pointer,
    // so it must not outlive the reel. The scroll view is shared and also holds a raw pointer to
    // the reel, which the next line clears.
    RunLoop::main().cancelTarget(this);
    scrollView_->setDelegate(nullptr);
}

double PhotoReel::extent() const {
    return scrollDirection_ == 1 ? scrollFrame_.size.width : scrollFrame_.size.height;
}

CGPoint PhotoReel::offsetOf(double extents) const {
    return scrollDirection_ == 1 ? CGPoint{extent() * extents, 0} : CGPoint{0, extent() * extents};
}

CGRect PhotoReel::pageFrame(std::size_t position) const {
    CGRect f = scrollFrame_;
    CGPoint o = offsetOf(static_cast<double>(position));
    f.origin.x += o.x;
    f.origin.y += o.y;
    return f;
}

std::int32_t PhotoReel::validPageValue(std::int32_t page) const {
    if (page == 0) return totalPage_;
    if (page == totalPage_ + 1) return 1;
    return page;
}

bool PhotoReel::currentItemIsAsset() const {
    // An empty reel or a page out of range gives false here, before the array is indexed.
    // showFullsizeImage relies on this check for both its index and its any_cast.
    const std::int64_t i = curPage_ - 1;
    return i >= 0 && i < totalPage_ && imagesArray_[static_cast<std::size_t>(i)].type() == typeid(PHAsset);
}

UIImage PhotoReel::getUIImageInArray(std::int64_t index) {
    // tempImage_ is the slot the request's callback writes to, so it is emptied first to keep the
    // previous item's picture from showing through. An image supplied by the delegate is returned
    // as it is, without post-processing. What is loaded here, the placeholder included, does go
    // through photoReelPostProcessImage.
    tempImage_ = UIImage();
    if (auto* d = delegate_.get()) {
        if (auto supplied = d->itemImageForPhotoReel(index); supplied && !supplied->isNil()) return *supplied;
    }
    if (index >= 0 && index < totalPage_) {
        const Item& item = imagesArray_[static_cast<std::size_t>(index)];
        if (const auto* asset = std::any_cast<PHAsset>(&item)) {
            CGSize target{kThumbnailPixels, kThumbnailPixels};
            // Without the thumbnail stage no later full-size request follows, so the picture is
            // asked for at screen size in pixels: 400 x 800 points at scale 2 give 800 x 1600.
            if (!loadThumbnailFirst_) {
                const UIScreen& screen = UIScreen::mainScreen();
                target = {screen.bounds().size.width * screen.scale(), screen.bounds().size.height * screen.scale()};
            }
            PHImageRequestOptions options;
            // The callback has to run before the request returns, because tempImage_ is read right
            // after it. The price is that the main thread waits, possibly for the network.
            options.synchronous = true;
            options.networkAccessAllowed = true;
            options.resizeMode = PHImageRequestOptionsResizeMode::Fast;
            PHImageManager::defaultManager().requestImageForAsset(
                *asset, target, PHImageContentMode::AspectFit, &options,
                [this](const UIImage& image, const PHImageResultInfo&) {
                    if (!image.isNil()) tempImage_ = image;
                });
        } else if (const auto* image = std::any_cast<UIImage>(&item)) {
            tempImage_ = *image;
        }
    }
    if (tempImage_.isNil()) tempImage_ = UIImage::imageNamed("error_placeholder");
    if (auto* d = delegate_.get()) tempImage_ = d->photoReelPostProcessImage(tempImage_);
    return tempImage_;
}

void PhotoReel::getDisplayImagesWithCurpage(std::int32_t page) {
    // Works out which neighbour has to be loaded. With five pages, going from 3 back to 2 makes
    // next 3, equal to lastActivePage_, so only page 1 is fetched; going from 2 to 3 makes next 4,
    // so only page 4 is. With two pages both neighbours are the same item, and either branch gives
    // the same three images. The reuse holds for a step of exactly one page.
    const std::int32_t prev = validPageValue(page - 1);
    const std::int32_t next = validPageValue(page + 1);
    if (curImages_.empty()) {
        curImages_ = {getUIImageInArray(prev - 1), getUIImageInArray(page - 1), getUIImageInArray(next - 1)};
    } else if (next == lastActivePage_) {
        // Back one page: the old first two move one place on.
        UIImage first = getUIImageInArray(prev - 1);
        curImages_ = {first, curImages_[0], curImages_[1]};
    } else {
        UIImage last = getUIImageInArray(next - 1);
        curImages_ = {curImages_[1], curImages_[2], last};
    }
}

void PhotoReel::refreshScrollView() {
    getDisplayImagesWithCurpage(curPage_);
    // The pages' pictures are let go after the move, on a background queue:
    // the one shown at full size may be the last hold on tens of megabytes,
    // whose unmapping would otherwise be part of the move.
    std::vector<UIImage> shown;
    // The loop runs over a copy of the list, since removing a view changes the scroll view's own
    // list. The copy also keeps the views alive meanwhile.
    for (auto sub : std::vector<std::shared_ptr<UIView>>(scrollView_->subviews())) {
        if (auto* view = dynamic_cast<UIImageView*>(sub.get())) shown.push_back(view->image());
        sub->removeFromSuperview();
    }
    if (!shown.empty())
        RunLoop::main().post([shown = std::move(shown)]() mutable {
            // The outer lambda is mutable so that the vector is really moved on. From a const
            // capture it would be copied, and the main thread would still hold the pictures.
            DispatchQueue::global().async([shown = std::move(shown)] {});
        });
    for (std::size_t i = 0; i < 3; ++i) {
        auto view = std::make_shared<UIImageView>();
        view->setFrame(pageFrame(i));
        view->setUserInteractionEnabled(true);
        view->setContentMode(UIViewContentMode::ScaleAspectFit);
        view->setImage(curImages_[i]);
        auto single = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) { handleSingleTap(); });
        auto twice = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) { handleDoubleTap(); });
        twice->numberOfTapsRequired = 2;
        view->addGestureRecognizer(single);
        view->addGestureRecognizer(twice);
        scrollView_->addSubview(view);
        // The middle view is the one a full-size picture may replace. As it is a new object after
        // every rebuild, a late result for an earlier page no longer matches it.
        if (i == 1) curImageView_ = view;
    }
    // One extent lies between the two thresholds in scrollViewDidScroll, so a scroll callback for
    // this offset turns no further page.
    scrollView_->setContentOffset(offsetOf(1));
}

void PhotoReel::scrollViewDidScroll(UIScrollView& sv) {
    if (totalPage_ < 2 || !sv.superview() || sv.tag() == kRelayoutTag) return;
    // This must be saved before curPage_ changes, because getDisplayImagesWithCurpage compares
    // against the page being left.
    lastActivePage_ = curPage_;
    const CGPoint offset = sv.contentOffset();
    // The offset is read once, before any rebuild moves it, so one callback turns at most one page
    // while the extent is above zero. At a width of 320, 640 goes forward and 0 goes back.
    // Truncation lets 0.6 count as 0.
    const double o = std::trunc(scrollDirection_ == 1 ? offset.x : offset.y);
    if (o >= 2 * extent()) {
        curPage_ = validPageValue(curPage_ + 1);
        refreshScrollView();
    }
    if (o <= 0) {
        curPage_ = validPageValue(curPage_ - 1);
        refreshScrollView();
    }
    if (auto* d = delegate_.get()) d->photoReelDelegateDidScrollImageView(*this, curPage_);
    // Any movement that gets this far drops a waiting full-size request, so pages passed quickly
    // load just their small pictures.
    cancelFullsizeImage();
}

void PhotoReel::scrollViewWillBeginDragging(UIScrollView&) {
    if (auto* d = delegate_.get()) d->photoReelDelegateWillBeginDragging(*this, curPage_);
}

void PhotoReel::scrollViewDidEndDecelerating(UIScrollView&) { settle(); }

void PhotoReel::settle() {
    // The offset is set before the timer is scheduled: a scroll callback caused by it would cancel
    // a timer that was already waiting.
    scrollView_->setContentOffset(offsetOf(1), false);
    if (loadThumbnailFirst_ && currentItemIsAsset()) scheduleFullsizeImage();
    if (auto* d = delegate_.get()) d->photoReelDelegateDidScrollToPage(*this, curPage_);
}

void PhotoReel::scheduleFullsizeImage() {
    cancelFullsizeImage();
    // The id is zeroed first when the timer fires, so a later cancel does not act on a timer that
    // has already run. Passing this object as the target is what lets the destructor cancel it.
    fullsizeTimer_ = RunLoop::main().schedule(
        seconds(kFullsizeDelay), [this] { fullsizeTimer_ = 0; showFullsizeImage(); }, this);
}

void PhotoReel::cancelFullsizeImage() {
    if (fullsizeTimer_) RunLoop::main().cancel(fullsizeTimer_);
    fullsizeTimer_ = 0;
}

void PhotoReel::showFullsizeImage() {
    if (!currentItemIsAsset() || !curImageView_) return;
    const std::int32_t index = curPage_ - 1;
    const PHAsset asset = std::any_cast<PHAsset>(imagesArray_[static_cast<std::size_t>(index)]);
    // The tag records the 0-based item the request is for and is compared again when the picture
    // arrives.
    curImageView_->setTag(index);
    PHImageRequestOptions options;
    options.networkAccessAllowed = true;
    options.resizeMode = PHImageRequestOptionsResizeMode::None;
    // The answer may come after the reel or the view is gone, so both are held weakly, and the
    // view is touched only on the main run loop. A nil image leaves the small picture in place.
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    std::weak_ptr<UIImageView> requestedFor = curImageView_;
    PHImageManager::defaultManager().requestImageForAsset(
        asset, PHImageManagerMaximumSize, PHImageContentMode::AspectFit, &options,
        [weakSelf, requestedFor, index](const UIImage& image, const PHImageResultInfo&) {
            RunLoop::main().post([weakSelf, requestedFor, index, image] {
                auto self = std::static_pointer_cast<PhotoReel>(weakSelf.lock());
                auto view = requestedFor.lock();
                if (!self || !view || image.isNil()) return;
                // Only for the page it was asked for, while that page still shows.
                if (view != self->curImageView_ || view->tag() != index) return;
                view->setImage(image);
            });
        });
}

void PhotoReel::setCurPage(std::int32_t page) {
    if (page == curPage_) return;
    // Callers keep the page between 0 and totalPage_ + 1, as only those two ends wrap. The cache
    // is cleared next because the jump may be longer than one page, which sliding cannot express.
    curPage_ = validPageValue(page);
    curImages_.clear();
    refreshScrollView();
    if (loadThumbnailFirst_ && currentItemIsAsset()) scheduleFullsizeImage();
    if (auto* d = delegate_.get()) d->photoReelDelegateDidScrollToPage(*this, curPage_);
}

void PhotoReel::scrollToPage(std::int32_t page, const std::string& effect) {
    scrollToPage(page, effect, effect == "fade" ? 0.3 : 0.5);
}

void PhotoReel::scrollToPage(std::int32_t page, const std::string& effect, double duration) {
    // The distance is taken without wrapping: with five pages, going from 5 to 1 is a step of -4
    // and becomes a plain jump, while going from 5 to 6 is a step of 1 and keeps its effect.
    const std::int32_t step = page - curPage_;
    if (effect.empty() || step < -1 || step > 1) {
        setCurPage(page);
        return;
    }
    auto transition = CATransition::animation();
    transition->type = effect;
    transition->subtype = "fromRight";
    // "pushRight" is this class's own name, so it is translated into a push with the opposite
    // subtype; other effect names are passed on as they are.
    if (effect == "pushRight") {
        transition->type = "push";
        transition->subtype = "fromLeft";
    }
    transition->duration = duration;
    transition->removedOnCompletion = true;
    CALayer& layer = scrollView_->layer();
    layer.removeAllAnimations();
    layer.addAnimation(transition, "animation");
    // The transition moves along the horizontal axis whatever the direction.
    scrollView_->setContentOffset(CGPoint{extent() * (step + 1), 0});
    if (auto* d = delegate_.get()) d->photoReelDelegateDidScrollToPage(*this, page);
}

void PhotoReel::orientationChanged() {
    scrollFrame_ = frame();
    scrollView_->setFrame(scrollFrame_);
    // While the tag is set, scrollViewDidScroll returns at once, so an offset adjusted to the new
    // content size is not taken for a page turn.
    scrollView_->setTag(kRelayoutTag);
    const double pages = totalPage_ == 1 ? 1 : 3;
    if (scrollDirection_ == 1)
        scrollView_->setContentSize({scrollFrame_.size.width * pages, scrollFrame_.size.height});
    else
        scrollView_->setContentSize({scrollFrame_.size.width, scrollFrame_.size.height * pages});
    scrollView_->setTag(0);
    std::size_t i = 0;
    // The image views were added as previous, current and next, so their order gives their
    // position. settle then restores the middle offset with the new extent.
    for (const auto& sub : scrollView_->subviews()) sub->setFrame(pageFrame(i++));
    settle();
}

void PhotoReel::handleSingleTap() {
    if (auto* d = delegate_.get()) d->photoReelDelegateDidSelectImageView(*this, curPage_);
}

void PhotoReel::handleDoubleTap() {
    if (auto* d = delegate_.get()) d->photoReelDelegateDidDoubleClickImageView(*this, curPage_);
}
