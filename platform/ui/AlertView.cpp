/*
 * Shows a dimmed overlay with a centred box of texts and buttons in the key window. Buttons are
 * only recorded when added; show() builds the box from them, and a tap finds its button by title,
 * dismisses the alert and passes the handler on to run after removal. visible_ guards both ends,
 * so repeated shows and dismissals do nothing. The alert must be owned by a shared_ptr, as showing
 * and dismissing use sharedFromThis().
 */
#include "platform/ui/AlertView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace lv {

// One style shared by all alerts, read in build(), so a change reaches an alert the next time it
// is shown.
AlertViewAppearance& AlertView::appearance() {
    static AlertViewAppearance a;
    return a;
}

AlertView::AlertView(std::string title, std::string message)
    : title_(std::move(title)), message_(std::move(message)), box_(std::make_shared<UIView>()) {
    setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.4));
    box_->setBackgroundColor(UIColor::dynamic(UIColor::whiteColor(), UIColor::colorWithWhite(0.17, 1)));
    box_->layer().cornerRadius = 8;
    box_->layer().masksToBounds = true;
    addSubview(box_);
}

void AlertView::addButton(std::string title, std::function<void()> handler, bool cancel) {
    buttons_.push_back({std::move(title), std::move(handler), cancel});
}

void AlertView::build() {
    // Iterates over a copy, because each removal changes the box's own list.
    for (auto& s : std::vector<UIViewRef>(box_->subviews())) s->removeFromSuperview();
    const AlertViewAppearance& a = appearance();
    const double width = 280, margin = 16, row = 44;
    // y is the running bottom edge and ends as the box height. A title 20 high, a message 40 high
    // and two buttons give 16 + 28 + 48 + 8 + 88 = 188. An empty text takes no space.
    double y = margin;
    auto addLabel = [&](const std::string& text, const UIFont& font) {
        if (text.empty()) return;
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(NSTextAlignment::Center);
        CGSize s = l->sizeThatFits({width - 2 * margin, 0});
        l->setFrame({{margin, y}, {width - 2 * margin, s.height}});
        box_->addSubview(l);
        y += s.height + 8;
    };
    addLabel(title_, a.titleFont);
    addLabel(message_, a.messageFont);
    y += 8;
    for (const auto& b : buttons_) {
        auto button = UIButton::buttonWithType(UIButtonType::System);
        button->setTitle(b.title);
        button->titleLabel().setFont(b.cancel ? UIFont::boldSystemFontOfSize(a.buttonFont.pointSize()) : a.buttonFont);
        button->setTintColor(a.buttonColor);
        button->setFrame({{0, y}, {width, row}});
        // The action keeps its own copy of the title, since adding buttons later may move the
        // entries of buttons_.
        std::string title = b.title;
        button->addTarget(this, [this, title](UIControl*, UIEvent*) { tapButtonWithTitle(title); }, UIControlEventTouchUpInside);
        auto sep = std::make_shared<UIView>(CGRect{{0, y}, {width, 0.5}});
        sep->setBackgroundColor(UIColor::separatorColor());
        box_->addSubview(sep);
        box_->addSubview(button);
        y += row;
    }
    CGRect b = bounds();
    box_->setFrame({{(b.width() - width) / 2, (b.height() - y) / 2}, {width, y}});
}

void AlertView::show() {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    if (!w || visible_) return;
    // Sized before build(), which centres the box in these bounds.
    setFrame(w->bounds());
    w->addSubview(sharedFromThis());
    build();
    visible_ = true;
    UIView& box = *box_;
    switch (transitionStyle) {
    case AlertViewTransition::Bounce: {
        // Grows past its size and settles.
        auto bounce = CAKeyframeAnimation::animationWithKeyPath("transform.scale");
        // Scales from almost nothing to 1.2 at half time, dips to 0.9 at three quarters and ends
        // at 1.
        bounce->values = {{0.01}, {1.2}, {0.9}, {1}};
        bounce->keyTimes = {0, 0.5, 0.75, 1};
        bounce->duration = kDuration;
        box.layer().addAnimation(bounce, "bounce");
        break;
    }
    case AlertViewTransition::DropDown: {
        // Moves the box up by its bottom edge: one ending at 500 starts 500 higher, just out of
        // sight. The start position is set without animation so that only the fall is seen.
        double from = -box.frame().maxY();
        UIView::performWithoutAnimation([&] { box.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, from)); });
        UIView::animateWithDuration(kDuration, 0, 0.7, 0, 0, [&] { box.setTransform(CGAffineTransformIdentity); });
        break;
    }
    case AlertViewTransition::Fade: break;
    }
    // The fade accompanies the other two transitions as well.
    UIView::performWithoutAnimation([&] { setAlpha(0); });
    UIView::animateWithDuration(kDuration, [&] { setAlpha(1); });
}

void AlertView::dismissAnimated(bool animated, std::function<void()> after) {
    if (!visible_) return;
    // Cleared before the animation, so a second tap during it neither dismisses again nor runs
    // another handler.
    visible_ = false;
    auto keep = std::static_pointer_cast<AlertView>(sharedFromThis());
    // Holds the alert alive until the animation ends. Transform and alpha are restored after
    // removal, unseen, ready for another show(); the callback comes last, when the alert is
    // already gone and may be shown again.
    auto finish = [keep, after](bool) {
        keep->removeFromSuperview();
        keep->box_->setTransform(CGAffineTransformIdentity);
        keep->setAlpha(1);
        if (after) after();
    };
    if (!animated) {
        finish(true);
        return;
    }
    UIView& box = *box_;
    UIView::animateWithDuration(kDuration, [&] {
        setAlpha(0);
        if (transitionStyle == AlertViewTransition::DropDown)
            box.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, bounds().height()));
        else if (transitionStyle == AlertViewTransition::Bounce)
            box.setTransform(CGAffineTransformScale(CGAffineTransformIdentity, 0.01, 0.01));
    }, finish);
}

// The first button with the title wins, so titles within an alert need to differ. Returns false,
// leaving the alert up, when none matches.
bool AlertView::tapButtonWithTitle(const std::string& title) {
    for (const auto& b : buttons_) {
        if (b.title != title) continue;
        auto handler = b.handler;
        dismissAnimated(true, handler);
        return true;
    }
    return false;
}

} // namespace lv
