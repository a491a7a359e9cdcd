/*
 * Turns a drag over the page into a refresh. A touch start records the finger's height and arms
 * the pull, moves compare against that height, and the end or cancel disarms it. Layout sizes a
 * UIRefreshControl by whether it is refreshing.
 */
#include "platform/web/WKScrollView.h"

#include "platform/ui/UIScrollView.h"

namespace lv {

void WKScrollView::setRefreshControl(std::shared_ptr<UIControl> control) {
    // Detaches the old control only if it still sits here; it may have been moved to another view
    // since.
    if (refreshControl_ && refreshControl_->superview() == this) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (!refreshControl_) return;
    // Above the page, taking no touches of its own while it shows nothing.
    if (refreshControl_->frame().height() <= 0) refreshControl_->setFrame({{0, 0}, {bounds().width(), 0}});
    addSubview(refreshControl_);
}

void WKScrollView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (touches.empty()) return;
    tracking_ = true;
    fired_ = false;
    startY_ = (*touches.begin())->locationInView(this).y;
    if (onTouchStart) onTouchStart();
}

void WKScrollView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (!tracking_ || fired_ || touches.empty() || !atTop_ || !refreshControl_) return;
    auto* refresh = dynamic_cast<UIRefreshControl*>(refreshControl_.get());
    double pulled = (*touches.begin())->locationInView(this).y - startY_;
    // For a control that is not a UIRefreshControl the limit is 80: from a start at y 100, 179
    // does nothing and 180 fires.
    if (pulled < (refresh ? refresh->threshold : kPullDistance)) return;
    // Set before the refreshing check, so a pull made during a refresh is used up and cannot fire
    // later in the same touch.
    fired_ = true;
    if (refresh) {
        if (refresh->isRefreshing()) return;  // one refresh at a time
        refresh->beginRefreshing();
    }
    refreshControl_->sendActionsForControlEvents(UIControlEventValueChanged);
}

void WKScrollView::layoutSubviews() {
    auto* refresh = dynamic_cast<UIRefreshControl*>(refreshControl_.get());
    if (refresh) refresh->setFrame({{0, 0}, {bounds().width(), refresh->isRefreshing() ? UIRefreshControl::kHeight : 0}});
}

void WKScrollView::touchesEnded(const UITouchSet&, UIEvent*) { tracking_ = false; }

void WKScrollView::touchesCancelled(const UITouchSet&, UIEvent*) { tracking_ = false; }

} // namespace lv
