#pragma once
// The popup container: shows one controller centred or as a bottom sheet, at
// its portrait or landscape content size, inside a rounded box with an
// optional bar (title and close button, each hideable, and the content's
// right bar item when it has one), over a dimmed
// background whose tap closes it or goes to its owner. Dismissing it runs a
// completion.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/foundation/WeakReference.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

namespace lv {

enum class PopupStyle { Center, BottomSheet };

// Who hears of a tap on a popup's dimmed background (usually the screen
// shown in it, which then closes its popup). Held weakly by the popup.
class PopupBackgroundTapTarget : public WeakReferent {
public:
    virtual ~PopupBackgroundTapTarget() = default;
    // `sender` is the popup whose background was tapped.
    virtual void backgroundViewDidTap(UIResponder* sender) = 0;
};

class PopupController : public UIViewController {
public:
    explicit PopupController(std::shared_ptr<UIViewController> content, PopupStyle style = PopupStyle::Center);
    std::string className() const override { return "PopupController"; }

    // The popup that holds `content` (its parent), if any.
    static PopupController* popupOf(UIViewController* content);

    UIViewController& contentController() { return *content_; }
    PopupStyle style() const { return style_; }
    CGSize contentSizeInPortrait{300, 300};
    CGSize contentSizeInLandscape{300, 300};
    void setCloseButtonHidden(bool hidden);
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const { return barHidden_; }
    // A tap on the dimmed background goes to the target while it lives;
    // without one the popup closes when dismissesOnBackgroundTap says so.
    Weak<PopupBackgroundTapTarget> backgroundTapTarget;
    bool dismissesOnBackgroundTap = true;
    double dimAlpha = 0.4;

    void presentInViewController(UIViewController& presenting, bool animated, std::function<void()> completion = {});
    void dismiss(bool animated, std::function<void()> completion = {});

    void loadView() override;
    std::optional<CGRect> frameInPresentationContainer(CGRect bounds) const override;
    double presentationDimAlpha() const override { return dimAlpha; }
    bool zoomsWhenPresented() const override { return style_ == PopupStyle::Center; }
    void presentationBackgroundTapped() override;

protected:
    void layoutChildren() override;

private:
    CGSize contentSize() const;
    std::shared_ptr<UIViewController> content_;
    PopupStyle style_;
    bool barHidden_ = false, closeHidden_ = false;
    std::shared_ptr<UIView> bar_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> close_;
    std::shared_ptr<UIView> rightItemView_;
};

} // namespace lv
