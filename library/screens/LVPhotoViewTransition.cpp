/*
 * Moves a temporary copy of the picture between a grid cell and the viewer while the viewer's view
 * fades in or out. Each direction works out the start and end frames in the container's
 * coordinates, hides the real views so the picture is not seen twice, and lets the copy travel
 * between the frames. The completion shows the real views again, removes the copy and reports to
 * the context. When the two controllers are not the grid and the viewer, the incoming view is
 * placed without animation and the transition is still completed.
 */
#include "library/screens/LVPhotoViewTransition.h"

#include "library/screens/LVAssetGridCell.h"
#include "library/screens/LVPhotoViewController.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"

using namespace lv;

namespace {

// The spring both zooms use; in a view without a window the end state comes at once.
void Spring(UIView& container, unsigned curve, UIView::Animations animations, UIView::Completion completion) {
    // The completion is called here by hand, so the context is told of the end on this path as
    // well.
    if (!container.window()) {
        animations();
        completion(true);
        return;
    }
    UIView::animateWithDuration(LVPhotoViewTransition::kDuration, 0, 0.6, 1, curve, std::move(animations),
                                std::move(completion));
}

// Returns null for a missing cell, as when the item is scrolled out of sight; both zooms go on
// without a thumbnail.
UIView* ThumbnailOf(UICollectionViewCell* cell) {
    return cell ? cell->viewWithTag(LVAssetGridCell::kThumbnailTag) : nullptr;
}

} // namespace

void LVPhotoViewTransition::animateTransition(UIViewControllerContextTransitioning& context) {
    auto* grid = dynamic_cast<LVPhotosViewController*>(context.fromViewController());
    auto* viewer = dynamic_cast<LVPhotoViewController*>(context.toViewController());
    UIView& container = context.containerView();
    if (!grid || !viewer) {
        if (UIViewController* to = context.toViewController()) {
            to->view().setFrame(context.finalFrameForViewController(to));
            container.addSubview(to->view().sharedFromThis());
        }
        // Completing is required on this path too, or the navigation would stay in mid-transition.
        context.completeTransition(!context.transitionWasCancelled());
        return;
    }
    UICollectionView& cv = grid->collectionView();
    std::vector<NSIndexPath> selected = cv.indexPathsForSelectedItems();
    UICollectionViewCell* cell = selected.empty() ? nullptr : cv.cellForItemAtIndexPath(selected.front());
    UIView* thumb = ThumbnailOf(cell);
    auto* thumbImage = dynamic_cast<UIImageView*>(thumb);

    auto copy = std::make_shared<UIImageView>();
    if (thumbImage) copy->setImage(thumbImage->image());
    copy->setContentMode(UIViewContentMode::ScaleAspectFit);
    // Without a thumbnail the copy starts as an empty rectangle at the container's origin and
    // grows from there.
    copy->setFrame(thumb ? thumb->convertRectToView(thumb->bounds(), &container) : CGRect{});
    if (thumb) thumb->setHidden(true);

    UIView& to = viewer->view();
    to.setFrame(context.finalFrameForViewController(viewer));
    to.setAlpha(0);
    UIImageView* target = viewer->imageView();
    if (target) target->setHidden(true);
    container.addSubview(to.sharedFromThis());
    // Added after the viewer's view so that the copy lies on top of it.
    container.addSubview(copy);

    std::weak_ptr<UIView> weakThumb = thumb ? thumb->sharedFromThis() : std::shared_ptr<UIView>();
    std::weak_ptr<UIView> weakTarget = target ? target->sharedFromThis() : std::shared_ptr<UIView>();
    std::weak_ptr<UIView> weakTo = to.sharedFromThis();
    std::weak_ptr<UIView> weakContainer = container.sharedFromThis();
    // A raw pointer: the context must live until completeTransition() has been called. The views
    // are held weakly and skipped if they are gone, while the closures own the copy.
    UIViewControllerContextTransitioning* ctx = &context;
    Spring(
        container, UIViewAnimationOptionCurveLinear,
        [weakContainer, weakTo, weakTarget, copy] {
            auto c = weakContainer.lock();
            // Layout comes first so that the target's bounds are settled before they are
            // converted; if the target is gone, the copy keeps its starting frame.
            if (c) c->layoutIfNeeded();
            if (auto v = weakTo.lock()) v->setAlpha(1);
            if (auto t = weakTarget.lock(); t && c) copy->setFrame(t->convertRectToView(t->bounds(), c.get()));
        },
        [weakTarget, weakThumb, copy, ctx](bool) {
            if (auto t = weakTarget.lock()) t->setHidden(false);
            if (auto t = weakThumb.lock()) t->setHidden(false);
            copy->removeFromSuperview();
            ctx->completeTransition(!ctx->transitionWasCancelled());
        });
}

void LVPhotoViewInverseTransition::animateTransition(UIViewControllerContextTransitioning& context) {
    auto* viewer = dynamic_cast<LVPhotoViewController*>(context.fromViewController());
    auto* grid = dynamic_cast<LVPhotosViewController*>(context.toViewController());
    UIView& container = context.containerView();
    if (!grid || !viewer) {
        if (UIViewController* to = context.toViewController()) {
            to->view().setFrame(context.finalFrameForViewController(to));
            // Index 0 puts the incoming view beneath the one that is leaving.
            container.insertSubview(to->view().sharedFromThis(), 0);
        }
        context.completeTransition(!context.transitionWasCancelled());
        return;
    }
    UIImageView* source = viewer->imageView();
    auto copy = std::make_shared<UIImageView>();
    CGRect frame = source ? source->convertRectToView(source->bounds(), &container) : CGRect{};
    if (source) {
        const UIImage image = source->image();
        copy->setImage(image);
        const CGSize size = image.size();
        // Shrinks the frame to the part the picture fills, so the copy starts without empty
        // borders. A 400x300 picture in a 300x600 view at the origin is relatively wider, so it
        // becomes 300x225, centred at y = 187.5. The checks also keep the divisions away from
        // zero.
        if (size.width > 0 && size.height > 0 && frame.width() > 0 && frame.height() > 0) {
            const double cx = frame.minX() + frame.width() / 2, cy = frame.minY() + frame.height() / 2;
            CGSize fitted = size.width / size.height > frame.width() / frame.height()
                                ? CGSize{frame.width(), frame.width() * size.height / size.width}
                                : CGSize{frame.height() * size.width / size.height, frame.height()};
            frame = {{cx - fitted.width / 2, cy - fitted.height / 2}, fitted};
        }
        source->setHidden(true);
    }
    copy->setFrame(frame);
    const bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    // The starting frame already has the picture's proportions, so both modes look alike at first.
    // On the way to a cell of another shape, fill crops the picture, and clipping keeps the
    // overflow from being drawn.
    copy->setContentMode(pad ? UIViewContentMode::ScaleAspectFit : UIViewContentMode::ScaleAspectFill);
    copy->setClipsToBounds(true);

    UIView& to = grid->view();
    to.setFrame(context.finalFrameForViewController(grid));
    // In the container first, so that the cell's frame converts into it.
    UIView& from = viewer->view();
    container.insertSubviewBelow(to.sharedFromThis(), &from);
    // Lays the grid out at its final size now, so that the cell looked up next has its final
    // place.
    to.layoutIfNeeded();
    UIView* thumb = nullptr;
    if (grid->focusedIndexPath) thumb = ThumbnailOf(grid->collectionView().cellForItemAtIndexPath(*grid->focusedIndexPath));
    // If the focused item has no cell, the copy stays where it is while the viewer fades.
    CGRect targetFrame = thumb ? thumb->convertRectToView(thumb->bounds(), &container) : frame;
    if (thumb) thumb->setHidden(true);
    container.addSubview(copy);

    std::weak_ptr<UIView> weakThumb = thumb ? thumb->sharedFromThis() : std::shared_ptr<UIView>();
    std::weak_ptr<UIView> weakSource = source ? source->sharedFromThis() : std::shared_ptr<UIView>();
    std::weak_ptr<UIView> weakFrom = from.sharedFromThis();
    UIViewControllerContextTransitioning* ctx = &context;
    Spring(
        container, UIViewAnimationOptionCurveEaseInOut,
        [weakFrom, copy, targetFrame] {
            if (auto v = weakFrom.lock()) v->setAlpha(0);
            copy->setFrame(targetFrame);
        },
        [weakSource, weakThumb, copy, ctx](bool) {
            copy->removeFromSuperview();
            if (auto s = weakSource.lock()) s->setHidden(false);
            if (auto t = weakThumb.lock()) t->setHidden(false);
            ctx->completeTransition(!ctx->transitionWasCancelled());
        });
}
