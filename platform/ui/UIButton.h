/*
 * Declares a control that shows one title and one image chosen by its control state. Callers fill
 * the per-state tables through the setters, and the overridden hooks for state and tint changes
 * lead to the same private refresh(). Measuring, layout and drawing then read the resolved values
 * together with the public layout fields. Those fields are plain data: writing one does not
 * schedule a layout, whereas the setters do.
 */
#pragma once
// A button: per-state title, title colour, image and background image, its
// title and image laid out side by side (the image after the title when
// asked), tinted when it is a system button. A menu can be its primary action.
//
// Main thread only.
#include <map>
#include <memory>

#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace lv {

class UIMenu;

// The numbers are UIKit's raw values, so the gaps must stay. The code treats Custom apart from the
// rest, which are tinted.
enum class UIButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, ContactAdd = 5, Close = 7 };
enum class UISemanticContentAttribute { Unspecified = 0, ForceLeftToRight = 3, ForceRightToLeft = 4 };
enum class UIControlContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3, Leading = 4, Trailing = 5 };

class UIButton : public UIControl {
public:
    explicit UIButton(UIButtonType type = UIButtonType::Custom);
    // Shared ownership matters here: touchesEnded() locks a weak reference to the button to keep
    // it alive during its own action.
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type) { return std::make_shared<UIButton>(type); }
    std::string className() const override { return "UIButton"; }
    UIButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state = UIControlStateNormal);
    void setTitleColor(UIColor color, unsigned state = UIControlStateNormal);
    void setImage(const UIImage& image, unsigned state = UIControlStateNormal);
    void setBackgroundImage(const UIImage& image, unsigned state = UIControlStateNormal);
    void setAttributedTitle(const NSAttributedString& title, unsigned state = UIControlStateNormal);
    // What each state shows (falling back to normal).
    std::string titleForState(unsigned state) const;
    UIColor titleColorForState(unsigned state) const;
    UIImage imageForState(unsigned state) const;
    UIImage backgroundImageForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    UIImage currentImage() const { return imageForState(state()); }

    UILabel& titleLabel() { return *titleLabel_; }
    UIImageView& imageView() { return *imageView_; }

    // Only ForceRightToLeft changes the layout, by putting the title first; the other two values
    // give the same order.
    UISemanticContentAttribute semanticContentAttribute = UISemanticContentAttribute::Unspecified;
    // Leading acts as Left and Trailing as Right, whatever semanticContentAttribute says.
    UIControlContentHorizontalAlignment contentHorizontalAlignment = UIControlContentHorizontalAlignment::Center;
    // Counted in the intrinsic size and taken off the bounds in layout; the inner area stops at
    // zero when the insets exceed the bounds.
    UIEdgeInsets contentEdgeInsets;
    // Space between image and title.
    double imageTitlePadding = 0;
    bool adjustsImageWhenHighlighted = true;

    std::shared_ptr<UIMenu> menu;
    // Needs a menu as well. The menu opens after a touch that ends inside an enabled button, once
    // the control's own actions have run.
    bool showsMenuAsPrimaryAction = false;

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    // The tint is copied into the label and image view, so it has to be copied again when it
    // changes.
    void tintColorDidChange() override { refresh(); }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    std::string inspectorText() const override { return titleForState(state()); }
    void inspectorState(std::vector<std::string>& out) const override;

protected:
    void stateDidChange() override { refresh(); }

private:
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
    void refresh();
    UIButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, NSAttributedString> attributedTitles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, UIImage> images_;
    std::map<unsigned, UIImage> backgrounds_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
};

} // namespace lv
