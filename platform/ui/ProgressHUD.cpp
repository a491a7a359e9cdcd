/*
 * Covers a view with a layer holding a centred box, whose content is at most one indicator, chosen
 * by the mode, and two labels. layoutSubviews measures these and sizes the box around them.
 * Showing and hiding share shown_ and the main run loop's timers filed under this object; a new
 * show cancels them first, so an earlier delayed hide cannot close it. A hide that runs through
 * ends in finishHide, which resets the box, detaches the HUD if asked and then calls the
 * completion block.
 */
#include "platform/ui/ProgressHUD.h"

#include "platform/foundation/RunLoop.h"

namespace lv {

namespace {
constexpr double kDuration = 0.3;
}

ProgressHUDAppearance& ProgressHUD::appearance() {
    // One shared instance, read in the constructor, so changes reach HUDs created afterwards and
    // leave existing ones as they are.
    static ProgressHUDAppearance a;
    return a;
}

ProgressHUD::ProgressHUD()
    : bezel_(std::make_shared<UIView>()), spinner_(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Large)),
      ring_(std::make_shared<RoundProgressView>()), bar_(std::make_shared<UIProgressView>()),
      label_(std::make_shared<UILabel>()), details_(std::make_shared<UILabel>()) {
    const ProgressHUDAppearance& a = appearance();
    contentColor = a.contentColor;
    bezel_->setBackgroundColor(a.bezelColor);
    bezel_->layer().cornerRadius = 5;
    bezel_->layer().masksToBounds = true;
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    label_->setTextAlignment(NSTextAlignment::Center);
    details_->setFont(UIFont::boldSystemFontOfSize(12));
    details_->setTextAlignment(NSTextAlignment::Center);
    details_->setNumberOfLines(0);
    ring_->setFrame({{0, 0}, {37, 37}});
    ring_->progressTintColor = a.progressTintColor;
    ring_->trackTintColor = a.progressTintColor.colorWithAlphaComponent(0.1);
    bar_->setFrame({{0, 0}, {120, 4}});
    for (UIViewRef v : std::vector<UIViewRef>{spinner_, ring_, bar_, label_, details_}) bezel_->addSubview(v);
    addSubview(bezel_);
    // Comes last because it touches the indicators made above: it hides the unused ones and starts
    // the spinner.
    setMode(ProgressHUDMode::Indeterminate);
}

// Timers are filed under this object's address, so none may stay behind once it is gone.
ProgressHUD::~ProgressHUD() { RunLoop::main().cancelTarget(this); }

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(UIView& view, bool animated) {
    auto hud = std::make_shared<ProgressHUD>();
    hud->setFrame(view.bounds());
    view.addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

ProgressHUD* ProgressHUD::HUDForView(UIView& view) {
    // Later subviews lie on top, hence the search from the back.
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
        if (auto* h = dynamic_cast<ProgressHUD*>(it->get())) return h;
    return nullptr;
}

void ProgressHUD::setMode(ProgressHUDMode m) {
    mode_ = m;
    spinner_->setHidden(m != ProgressHUDMode::Indeterminate);
    if (m == ProgressHUDMode::Indeterminate) spinner_->startAnimating();
    else spinner_->stopAnimating();
    ring_->setHidden(m != ProgressHUDMode::Determinate && m != ProgressHUDMode::AnnularDeterminate);
    // 18.5 is half of the ring's 37-point side, so the stroke reaches the centre.
    ring_->lineWidth = m == ProgressHUDMode::AnnularDeterminate ? 2 : 18.5;  // annular: a thin ring; else a filled pie
    bar_->setHidden(m != ProgressHUDMode::DeterminateHorizontalBar);
    if (custom_) custom_->setHidden(m != ProgressHUDMode::CustomView);
    setNeedsLayout();
}

void ProgressHUD::setProgress(double p) {
    progress_ = std::clamp(p, 0.0, 1.0);
    // Ring and bar both get the value whatever the mode, so a later mode switch shows the current
    // progress.
    ring_->setProgress(progress_);
    bar_->setProgress(float(progress_));
}

void ProgressHUD::setCustomView(std::shared_ptr<UIView> v) {
    if (custom_) custom_->removeFromSuperview();
    custom_ = std::move(v);
    if (custom_) bezel_->addSubview(custom_);
    // Applies the current mode again, which sets the new view's visibility and asks for layout. A
    // null view just removes the old one.
    setMode(mode_);
}

void ProgressHUD::setDimBackground(bool dim) {
    setBackgroundColor(dim ? UIColor::blackColor().colorWithAlphaComponent(0.5) : UIColor::clearColor());
}

void ProgressHUD::layoutSubviews() {
    if (superview()) setFrame(superview()->bounds());
    // Colours are applied here, so a changed contentColor shows at the next layout pass.
    spinner_->color = contentColor;
    label_->setTextColor(contentColor);
    details_->setTextColor(contentColor);
    UIView* indicator = nullptr;
    switch (mode_) {
    case ProgressHUDMode::Indeterminate: indicator = spinner_.get(); break;
    case ProgressHUDMode::Determinate:
    case ProgressHUDMode::AnnularDeterminate: indicator = ring_.get(); break;
    case ProgressHUDMode::DeterminateHorizontalBar: indicator = bar_.get(); break;
    case ProgressHUDMode::CustomView: indicator = custom_.get(); break;
    case ProgressHUDMode::Text: break;
    }
    const double margin = 20, gap = 4;
    // The indicator keeps the size it already has; a custom view therefore needs its frame size
    // set beforehand.
    CGSize ind = indicator ? indicator->frame().size : CGSize{0, 0};
    CGSize l = label_->text().empty() ? CGSize{0, 0} : label_->intrinsicContentSize();
    // Leaves one margin outside and one inside the box on both sides: a view 320 wide allows 240
    // points of text, which makes a box of 280.
    double maxText = bounds().width() - 4 * margin;
    l.width = std::min(l.width, maxText);
    CGSize d = details_->text().empty() ? CGSize{0, 0} : details_->sizeThatFits({maxText, 0});
    double w = std::max({ind.width, l.width, d.width}) + 2 * margin;
    // With a ring of 37, a label 20 high and no details this is 40 + 37 + 20 + 4 = 101. A label 30
    // wide gives a width of only 77, which the next step raises to 101.
    double h = margin * 2 + ind.height + l.height + d.height + (l.height > 0 && ind.height > 0 ? gap : 0) +
               (d.height > 0 ? gap : 0);
    w = std::max(w, h);  // at least square
    CGRect b = bounds();
    bezel_->setFrame({{(b.width() - w) / 2, (b.height() - h) / 2}, {w, h}});
    double y = margin;
    if (indicator) {
        indicator->setFrame({{(w - ind.width) / 2, y}, ind});
        y += ind.height + gap;
    }
    label_->setFrame({{(w - l.width) / 2, y}, l});
    y += l.height + gap;
    details_->setFrame({{(w - d.width) / 2, y}, d});
}

void ProgressHUD::showAnimated(bool animated) {
    // Drops a pending delayed hide, or the end of a running one, which would otherwise hide the
    // HUD again.
    RunLoop::main().cancelTarget(this);
    shown_ = true;
    setHidden(false);
    // Places the box before the animation starts, so that only opacity and scale are animated.
    layoutIfNeeded();
    if (!animated) {
        // Needed when the HUD is reused: an animated hide leaves alpha at 0.
        setAlpha(1);
        return;
    }
    // Sets the starting state at once. ZoomIn grows from 0.5, while Zoom and ZoomOut shrink from
    // 1.5.
    UIView::performWithoutAnimation([&] {
        setAlpha(0);
        if (animationType != ProgressHUDAnimation::Fade)
            bezel_->setTransform(CGAffineTransformScale(CGAffineTransformIdentity,
                                                        animationType == ProgressHUDAnimation::ZoomIn ? 0.5 : 1.5,
                                                        animationType == ProgressHUDAnimation::ZoomIn ? 0.5 : 1.5));
    });
    UIView::animateWithDuration(kDuration, [&] {
        setAlpha(1);
        bezel_->setTransform(CGAffineTransformIdentity);
    });
}

void ProgressHUD::hideAnimated(bool animated) {
    RunLoop::main().cancelTarget(this);
    if (!shown_) return;
    // isShown() turns false here, before the fade has finished.
    shown_ = false;
    if (!animated) {
        finishHide();
        return;
    }
    // The timer below holds this reference, so the HUD outlives its owner's pointer until
    // finishHide has run.
    auto keep = sharedFromThis();
    UIView::animateWithDuration(kDuration, [&] {
        setAlpha(0);
        // ZoomOut grows to 1.5, the other zooms shrink to 0.5. Zoom thus goes from 1.5 to 1 on
        // showing and from 1 to 0.5 on hiding.
        if (animationType != ProgressHUDAnimation::Fade)
            bezel_->setTransform(CGAffineTransformScale(CGAffineTransformIdentity,
                                                        animationType == ProgressHUDAnimation::ZoomOut ? 1.5 : 0.5,
                                                        animationType == ProgressHUDAnimation::ZoomOut ? 1.5 : 0.5));
    });
    RunLoop::main().schedule(seconds(kDuration), [this, keep] { finishHide(); }, this);
}

void ProgressHUD::hideAnimated(bool animated, double afterDelay) {
    RunLoop::main().cancelTarget(this);
    auto keep = sharedFromThis();
    RunLoop::main().schedule(seconds(afterDelay), [this, keep, animated] { hideAnimated(animated); }, this);
}

void ProgressHUD::finishHide() {
    // Leaving the superview may drop the last outside reference, and completionBlock is still read
    // after that.
    auto keep = sharedFromThis();
    setHidden(true);
    // Undoes the hide's scale, because an unanimated show does not touch the transform.
    bezel_->setTransform(CGAffineTransformIdentity);
    spinner_->stopAnimating();
    if (removeFromSuperViewOnHide) removeFromSuperview();
    if (completionBlock) completionBlock();
}

} // namespace lv
