#pragma once
// The alert view component: a box with a title, a message and buttons over
// a dimmed window, coming in with a bounce or dropping down from the top
// (and leaving the same way); a button's handler runs after it is gone.
// Its look (button colour, fonts) comes from appearance().
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

namespace lv {

enum class AlertViewTransition { Bounce, DropDown, Fade };

struct AlertViewAppearance {
    UIColor buttonColor = UIColor::systemBlueColor();
    UIFont titleFont = UIFont::boldSystemFontOfSize(20);
    UIFont messageFont = UIFont::systemFontOfSize(17);
    UIFont buttonFont = UIFont::systemFontOfSize(18);
};

class AlertView : public UIView {
public:
    AlertView(std::string title, std::string message);
    std::string className() const override { return "AlertView"; }
    static AlertViewAppearance& appearance();

    void addButton(std::string title, std::function<void()> handler, bool cancel = false);
    AlertViewTransition transitionStyle = AlertViewTransition::Bounce;
    void show();
    void dismissAnimated(bool animated, std::function<void()> after = {});
    // As a tap on the button with that title. False when there is none.
    bool tapButtonWithTitle(const std::string& title);
    bool isVisible() const { return visible_; }
    // The box (what moves during the transitions).
    UIView& containerView() { return *box_; }

    static constexpr double kDuration = 0.3;

private:
    struct Button {
        std::string title;
        std::function<void()> handler;
        bool cancel;
    };
    void build();
    std::string title_, message_;
    std::vector<Button> buttons_;
    std::shared_ptr<UIView> box_;
    bool visible_ = false;
};

} // namespace lv
