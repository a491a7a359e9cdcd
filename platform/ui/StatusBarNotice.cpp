/*
 * Shows one coloured notice at the top of the key window and remembers its view and message. A new
 * notice replaces the one showing, and both the end of the slide and dismiss() clear the shared
 * state, after which isShowing() is false.
 */
#include "platform/ui/StatusBarNotice.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeViews.h"
#include "platform/ui/UIWindow.h"

namespace lv {

using notice::NoticeView;
using notice::slideInAndOut;
using notice::textLabel;

namespace {
struct StatusState {
    std::shared_ptr<UIView> view;
    std::string message;
};

// Allocated once and never deleted, so the state stays usable while other statics are destroyed at
// exit.
StatusState& status() {
    static auto* s = new StatusState;
    return *s;
}

// Only its address matters: it is the key under which the notice's run loop work is cancelled.
int statusTarget;

} // namespace

void StatusBarNotice::show(const std::string& message, StatusBarNoticeStyle style, double duration) {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    // Returns before dismiss(), so without a key window a notice already showing stays.
    if (!w) return;
    dismiss();
    UIColor bg = style == StatusBarNoticeStyle::Error     ? UIColor::systemRedColor()
                 : style == StatusBarNoticeStyle::Warning ? UIColor{1, 0.58, 0, 1}
                 : style == StatusBarNoticeStyle::Success ? UIColor{0.2, 0.78, 0.35, 1}
                                                          : UIColor::colorWithWhite(0.15, 0.95);
    // At least 20 points, the label's height. With a top inset of 47 the label sits at 27, below
    // the notch area.
    double h = std::max(20.0, w->safeAreaInsets().top);
    auto view = std::make_shared<NoticeView>("StatusBarNotice");
    view->setFrame({{0, 0}, {w->bounds().width(), h}});
    view->setBackgroundColor(bg);
    auto label = textLabel(message, UIColor::whiteColor(), 12);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFrame({{8, h - 20}, {w->bounds().width() - 16, 20}});
    view->addSubview(label);
    w->addSubview(view);
    status() = {view, message};
    slideInAndOut(view, duration, &statusTarget, [raw = view.get()] {
        // Compares the view so that a late finish of an old notice can't wipe the state of its
        // successor.
        if (status().view.get() == raw) status() = {};
    });
}

void StatusBarNotice::dismiss() {
    RunLoop::main().cancelTarget(&statusTarget);
    if (status().view) status().view->removeFromSuperview();
    status() = {};
}

bool StatusBarNotice::isShowing() { return status().view != nullptr; }
std::string StatusBarNotice::currentMessage() { return status().message; }
UIView* StatusBarNotice::noticeView() { return status().view.get(); }

} // namespace lv
