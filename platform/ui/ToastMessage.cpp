/*
 * Shows a short-lived bubble of text in a view and removes it after a delay. Nothing is stored
 * here between calls: the view's subviews are the only record of the bubble, which a new message
 * looks up and replaces. The main run loop later fades and removes it.
 */
#include "platform/ui/ToastMessage.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeViews.h"
#include "platform/ui/UIWindow.h"

namespace lv {

using notice::NoticeView;
using notice::textLabel;

void ToastMessage::show(const std::string& text, UIView& view, ToastPosition position, double duration,
                        const ToastStyle& style) {
    if (UIView* old = current(view)) old->removeFromSuperview();
    auto bubble = std::make_shared<NoticeView>("ToastMessage");
    bubble->setBackgroundColor(style.backgroundColor);
    bubble->layer().cornerRadius = 10;
    bubble->layer().masksToBounds = true;
    auto label = textLabel(text, style.textColor, 15);
    if (style.font) label->setFont(*style.font);
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignment::Center);
    CGRect b = view.bounds();
    // The text gets 80% of the view's width, at most 300: a view 320 wide allows 256, and padding
    // comes on top.
    CGSize s = label->sizeThatFits({std::min(b.width() * 0.8, 300.0), 0});
    s.width = std::min(s.width, b.width() * 0.8);
    const double px = style.horizontalPadding, py = style.verticalPadding;
    CGSize outer{s.width + 2 * px, s.height + 2 * py};
    UIEdgeInsets safe = view.safeAreaInsets();
    double y = position == ToastPosition::Top      ? safe.top + 10
               : position == ToastPosition::Bottom ? b.height() - safe.bottom - 10 - outer.height
                                                   : (b.height() - outer.height) / 2;
    bubble->setFrame({{(b.width() - outer.width) / 2, y}, outer});
    label->setFrame({{px, py}, s});
    bubble->addSubview(label);
    view.addSubview(bubble);
    // The timer must not keep the bubble alive; one replaced and released earlier leaves it
    // nothing to do.
    std::weak_ptr<UIView> weak = bubble;
    RunLoop::main().schedule(seconds(std::max(0.0, duration)), [weak] {
        auto v = weak.lock();
        if (!v) return;
        // The fade block borrows v by reference, while the completion locks the weak pointer
        // afresh.
        UIView::animateWithDuration(0.2, [&] { v->setAlpha(0); }, [weak](bool) {
            if (auto v2 = weak.lock()) v2->removeFromSuperview();
        });
    });
}

// Searches from the topmost subview down, by the class name that show() gives its bubble; the two
// strings must match.
UIView* ToastMessage::current(UIView& view) {
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
        if ((*it)->className() == "ToastMessage") return it->get();
    return nullptr;
}

} // namespace lv
