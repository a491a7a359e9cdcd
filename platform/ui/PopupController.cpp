/*
 * Wraps a content controller as a child inside a rounded box with a bar on top, and works out
 * where that box sits when presented. The constructor adopts the content, loadView builds the
 * views, and layoutChildren places them and refreshes the title and right item on each pass. The
 * two hide setters store a flag and ask for layout, so they also work before the view is loaded.
 * Box height and content height both start from contentSize(), which follows the screen's
 * orientation.
 */
#include "platform/ui/PopupController.h"

#include "platform/ui/UIBarButtonItem.h"

namespace lv {

namespace {
constexpr double kBar = 44;
}

PopupController::PopupController(std::shared_ptr<UIViewController> content, PopupStyle style)
    : content_(std::move(content)), style_(style) {
    modalPresentationStyle = UIModalPresentationStyle::Custom;
    if (content_) {
        addChildViewController(content_);
        content_->didMoveToParentViewController(this);
    }
}

PopupController* PopupController::popupOf(UIViewController* content) {
    // Looks at the direct parent alone: content nested deeper, say inside a navigation controller
    // held by the popup, gives nullptr.
    return content ? dynamic_cast<PopupController*>(content->parentViewController()) : nullptr;
}

CGSize PopupController::contentSize() const {
    CGRect screen = UIScreen::mainScreen().bounds();
    // A square screen counts as portrait, since the comparison is strict.
    return screen.width() > screen.height() ? contentSizeInLandscape : contentSizeInPortrait;
}

std::optional<CGRect> PopupController::frameInPresentationContainer(CGRect b) const {
    CGSize s = contentSize();
    // The content size excludes the bar: 300 points of content ask for a box of 344, or 300 with
    // the bar hidden.
    double h = s.height + (barHidden_ ? 0 : kBar);
    double w = std::min(s.width, b.width());
    if (style_ == PopupStyle::BottomSheet) {
        UIWindow* win = UIApplication::sharedApplication().keyWindow();
        double bottom = win ? win->safeAreaInsets().bottom : 0;
        // The sheet grows by the bottom inset so the content keeps its height above it: 344 plus
        // an inset of 34 gives 378, capped at the container.
        h = std::min(h + bottom, b.height());
        return CGRect{{(b.width() - w) / 2, b.height() - h}, {w, h}};
    }
    h = std::min(h, b.height());
    return CGRect{{(b.width() - w) / 2, (b.height() - h) / 2}, {w, h}};
}

void PopupController::loadView() {
    auto v = std::make_shared<UIView>();
    v->setBackgroundColor(UIColor::systemBackgroundColor());
    v->layer().cornerRadius = 12;
    v->layer().masksToBounds = true;
    bar_ = std::make_shared<UIView>();
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(17, UIFontWeight::Semibold));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    close_ = UIButton::buttonWithType(UIButtonType::Close);
    close_->setAccessibilityIdentifier("PopupClose");
    close_->addTarget(this, [this](UIControl*, UIEvent*) { dismiss(true); }, UIControlEventTouchUpInside);
    bar_->addSubview(titleLabel_);
    bar_->addSubview(close_);
    if (content_) v->addSubview(content_->viewRef());
    v->addSubview(bar_);
    // The bar shows the content's title and right item: when they change
    // after the popup appeared, it lays out again.
    if (content_) content_->navigationItem()->addObserver(v);
    setView(v);
}

void PopupController::layoutChildren() {
    // The bar and its parts are created in loadView, so there is nothing to place before that.
    if (!isViewLoaded()) return;
    CGRect b = view().bounds();
    bar_->setHidden(barHidden_);
    close_->setHidden(closeHidden_);
    bar_->setFrame({{0, 0}, {b.width(), kBar}});
    titleLabel_->setText(content_ ? content_->title() : title());
    titleLabel_->setFrame({{44, 0}, {std::max(0.0, b.width() - 88), kBar}});
    // The content's right bar item sits on the right of the bar, the close
    // button then moves to the left.
    UIBarButtonItemRef right = content_ ? content_->navigationItem()->rightBarButtonItem() : nullptr;
    std::shared_ptr<UIView> rightView = right ? right->barView(view().tintColor()) : nullptr;
    // Views are swapped only when barView returns a different one; a removed item gives null,
    // which takes the old view out of the bar.
    if (rightView != rightItemView_) {
        if (rightItemView_) rightItemView_->removeFromSuperview();
        rightItemView_ = rightView;
        if (rightItemView_) bar_->addSubview(rightItemView_);
    }
    if (rightItemView_) {
        rightItemView_->setFrame({{b.width() - 44, 0}, {44, kBar}});
        close_->setFrame({{0, 0}, {44, kBar}});
    } else {
        close_->setFrame({{b.width() - 44, 0}, {44, kBar}});
    }
    double top = barHidden_ ? 0 : kBar;
    if (content_ && content_->isViewLoaded()) {
        CGSize s = contentSize();
        // A centred box gives the content its own height, cut to the room under the bar. A sheet
        // adds what is left, so the content also covers the inset: 300 + 34 = 334 in a box of 378.
        content_->view().setFrame({{0, top}, {b.width(), std::min(s.height, b.height() - top) + (style_ == PopupStyle::BottomSheet ? b.height() - top - std::min(s.height, b.height() - top) : 0)}});
    }
}

void PopupController::setCloseButtonHidden(bool hidden) {
    closeHidden_ = hidden;
    if (isViewLoaded()) view().setNeedsLayout();
}

void PopupController::setNavigationBarHidden(bool hidden) {
    barHidden_ = hidden;
    if (isViewLoaded()) view().setNeedsLayout();
}

void PopupController::presentInViewController(UIViewController& presenting, bool animated, std::function<void()> completion) {
    // shared_from_this needs the popup to be owned by a shared_ptr already.
    presenting.presentViewController(shared_from_this(), animated, std::move(completion));
}

void PopupController::dismiss(bool animated, std::function<void()> completion) {
    dismissViewControllerAnimated(animated, std::move(completion));
}

void PopupController::presentationBackgroundTapped() {
    // A living target takes over completely: dismissesOnBackgroundTap is not consulted then.
    if (PopupBackgroundTapTarget* target = backgroundTapTarget) {
        target->backgroundViewDidTap(this);
        return;
    }
    if (dismissesOnBackgroundTap) dismiss(true);
}

} // namespace lv
