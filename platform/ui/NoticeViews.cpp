/*
 * Runs a notice's slide: it starts above the top edge, moves into place, waits, then moves out
 * through two nested timers on the main run loop, and a small helper builds one-line labels.
 */
#include "platform/ui/NoticeViews.h"

#include "platform/foundation/RunLoop.h"

namespace lv::notice {

namespace {
constexpr double kSlide = 0.25;
}
void slideInAndOut(const std::shared_ptr<UIView>& view, double duration, const void* target,
                   std::function<void()> gone) {
    CGRect f = view->frame();
    // Moves the view up by its bottom edge: a frame at y 20 with height 60 starts 80 points
    // higher, just out of sight.
    UIView::performWithoutAnimation([&] { view->setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, -f.maxY())); });
    UIView::animateWithDuration(kSlide, [&] { view->setTransform(CGAffineTransformIdentity); });
    std::weak_ptr<UIView> weak = view;
    // The wait counts from the end of the slide in: 3 seconds fire at 3.25, and a negative
    // duration counts as 0.
    RunLoop::main().schedule(seconds(kSlide + std::max(0.0, duration)), [weak, f, gone, target] {
        auto v = weak.lock();
        if (!v) return;
        UIView::animateWithDuration(kSlide, [&] { v->setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, -f.maxY())); });
        // The end of the slide belongs to `target` too: cancelling its timers
        // (when it goes away) keeps `gone` from running after it.
        RunLoop::main().schedule(seconds(kSlide), [weak, gone] {
            if (auto v2 = weak.lock()) v2->removeFromSuperview();
            if (gone) gone();
        }, target);
    }, target);
}

std::shared_ptr<UILabel> textLabel(const std::string& text, UIColor color, double size) {
    auto l = std::make_shared<UILabel>();
    l->setText(text);
    l->setTextColor(color);
    l->setFont(UIFont::systemFontOfSize(size, UIFontWeight::Medium));
    l->setNumberOfLines(1);
    return l;
}


} // namespace lv::notice
