#pragma once
// The scroll view of a web view: WebKit scrolls the page itself, so this
// view only watches the finger over the page for a pull at the page's top,
// which fires its refresh control (value changed) once per pull. A
// UIRefreshControl behaves as on any scroll view: the pull past its threshold
// begins refreshing, no pull fires it again until endRefreshing, and while
// refreshing it shows its spinner above the page.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/ui/UIControl.h"

namespace lv {

class WKScrollView : public UIView {
public:
    // How far the finger has to pull down from the page's top.
    static constexpr double kPullDistance = 80;

    std::string className() const override { return "WKScrollView"; }

    void setRefreshControl(std::shared_ptr<UIControl> control);
    UIControl* refreshControl() const { return refreshControl_.get(); }

    // Whether the page shows its top; the web view keeps it up to date.
    bool isAtTop() const { return atTop_; }
    void setAtTop(bool atTop) { atTop_ = atTop; }
    // Called when a touch starts over the page, so the owner can ask where the page is.
    std::function<void()> onTouchStart;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIControl> refreshControl_;
    bool atTop_ = true;
    bool tracking_ = false;
    bool fired_ = false;
    double startY_ = 0;
};

} // namespace lv
