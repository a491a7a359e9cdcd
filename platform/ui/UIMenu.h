#pragma once
// Menus of actions: an action has a title, an image, attributes (disabled,
// destructive), a state (a check mark) and a handler; a menu holds actions
// and menus, shown inline as a section or as a submenu row. The presenter
// shows a menu at a point of a view, over everything in its window, and
// closes it on a choice or a tap outside; the handler runs after it closed.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace lv {

class UIView;
class UIAction;

enum UIMenuElementAttributes : unsigned { UIMenuElementAttributesDisabled = 1, UIMenuElementAttributesDestructive = 2,
                                          UIMenuElementAttributesHidden = 4 };
enum class UIMenuElementState { Off = 0, On = 1, Mixed = 2 };
enum UIMenuOptions : unsigned { UIMenuOptionsDisplayInline = 1, UIMenuOptionsDestructive = 2,
                                UIMenuOptionsSingleSelection = 32 };

class UIMenuElement {
public:
    virtual ~UIMenuElement() = default;
    std::string title;
    UIImage image;
};

class UIAction final : public UIMenuElement {
public:
    using Handler = std::function<void(UIAction&)>;
    static std::shared_ptr<UIAction> actionWithTitle(std::string title, UIImage image, std::string identifier,
                                                     Handler handler);
    std::string identifier;
    unsigned attributes = 0;
    UIMenuElementState state = UIMenuElementState::Off;
    Handler handler;
    bool isDisabled() const { return attributes & UIMenuElementAttributesDisabled; }
    bool isDestructive() const { return attributes & UIMenuElementAttributesDestructive; }
};

class UIMenu final : public UIMenuElement {
public:
    static std::shared_ptr<UIMenu> menuWithTitle(std::string title, UIImage image, unsigned options,
                                                 std::vector<std::shared_ptr<UIMenuElement>> children);
    static std::shared_ptr<UIMenu> menuWithChildren(std::vector<std::shared_ptr<UIMenuElement>> children) {
        return menuWithTitle("", {}, 0, std::move(children));
    }
    unsigned options = 0;
    std::vector<std::shared_ptr<UIMenuElement>> children;
    bool displaysInline() const { return options & UIMenuOptionsDisplayInline; }
    // Every action, inline sections and submenus included, depth first.
    std::vector<UIAction*> allActions() const;
};

class UIMenuPresenter {
public:
    // Shows `menu` with its corner at `point` of `view` (kept on screen).
    static void present(std::shared_ptr<UIMenu> menu, UIView& view, CGPoint point);
    static bool isPresenting();
    static std::shared_ptr<UIMenu> presentedMenu();
    // The menu's view (its rows are buttons titled by the actions).
    static UIView* menuView();
    // Chooses the shown action with this title: the menu closes, then the
    // handler runs. False when no enabled action has that title.
    static bool performActionWithTitle(const std::string& title);
    static void dismiss();
};

} // namespace lv
