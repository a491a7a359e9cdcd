/*
 * Shows one menu at a time as a panel of rows over a backdrop that fills the window. present()
 * records the menu and its position in the single Presented state, and build() makes the panel
 * from whichever menu is currently shown. Tapping a submenu's row changes that menu and builds
 * again, while an action's row goes through choose(), which closes everything before calling the
 * handler. performActionWithTitle() takes the same path without a touch.
 */
#include "platform/ui/UIMenu.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

namespace lv {

std::shared_ptr<UIAction> UIAction::actionWithTitle(std::string title, UIImage image, std::string identifier,
                                                    Handler handler) {
    auto a = std::make_shared<UIAction>();
    a->title = std::move(title);
    a->image = std::move(image);
    a->identifier = std::move(identifier);
    a->handler = std::move(handler);
    return a;
}

std::shared_ptr<UIMenu> UIMenu::menuWithTitle(std::string title, UIImage image, unsigned options,
                                              std::vector<std::shared_ptr<UIMenuElement>> children) {
    auto m = std::make_shared<UIMenu>();
    m->title = std::move(title);
    m->image = std::move(image);
    m->options = options;
    m->children = std::move(children);
    return m;
}

// Collects depth first in child order, whatever the attributes, so hidden and disabled actions are
// included. The pointers are not owned and last only as long as the menu tree holds its elements.
std::vector<UIAction*> UIMenu::allActions() const {
    std::vector<UIAction*> out;
    for (const auto& c : children) {
        if (auto* a = dynamic_cast<UIAction*>(c.get())) out.push_back(a);
        else if (auto* m = dynamic_cast<UIMenu*>(c.get())) {
            auto sub = m->allActions();
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

namespace {

// Its own class name lets UIInspector find the backdrop by class.
class UIMenuBackdrop final : public UIView {
public:
    std::string className() const override { return "UIMenuBackdrop"; }
};

class UIMenuView final : public UIView {
public:
    std::string className() const override { return "UIMenuView"; }
};

// A null menu means that nothing is presented. The menu owns the whole tree, including the submenu
// that shown may point to, and at is in window coordinates.
struct Presented {
    std::shared_ptr<UIMenu> menu;
    std::shared_ptr<UIMenu> shown;  // the menu or an opened submenu
    std::shared_ptr<UIView> backdrop;
    std::shared_ptr<UIView> panel;
    CGPoint at;
};

Presented& current() {
    // Never destroyed, so no views are torn down during static destruction at exit.
    static auto* p = new Presented;
    return *p;
}

constexpr double kRowHeight = 44, kWidth = 250;

void choose(UIAction* action);
void build();

// Adds rows downwards from y and leaves y at the total height. Both y and first are references, so
// an inline section continues the same column: two actions sit at 0 and 44, a separator follows at
// 88, the section's action is at 96, and y ends at 140.
void addRows(UIView& panel, const UIMenu& menu, double& y, bool& first) {
    for (const auto& child : menu.children) {
        if (auto* m = dynamic_cast<UIMenu*>(child.get())) {
            if (m->displaysInline()) {
                // An inline section: a separator above it.
                if (!first) {
                    auto sep = std::make_shared<UIView>(CGRect{{0, y}, {kWidth, 8}});
                    sep->setBackgroundColor(UIColor::colorWithWhite(0.5, 0.15));
                    panel.addSubview(sep);
                    y += 8;
                }
                // Only the children appear; the title and image of an inline menu are not shown.
                // As first stays true until a row is added, a section at the very top gets no
                // separator.
                addRows(panel, *m, y, first);
                continue;
            }
            auto row = UIButton::buttonWithType(UIButtonType::System);
            row->setTitle(m->title);
            row->setImage(m->image ? m->image : UIImage::systemImageNamed("chevron.forward"));
            row->semanticContentAttribute = UISemanticContentAttribute::ForceRightToLeft;
            row->contentHorizontalAlignment = UIControlContentHorizontalAlignment::Left;
            row->contentEdgeInsets = {0, 16, 0, 16};
            row->setTintColor(UIColor::labelColor());
            row->setFrame({{0, y}, {kWidth, kRowHeight}});
            // The dynamic_cast above has already proved the type. A weak pointer keeps the row
            // from holding the submenu alive once the menu has been released.
            std::weak_ptr<UIMenu> sub = std::static_pointer_cast<UIMenu>(child);
            row->addTarget(nullptr, [sub](UIControl*, UIEvent*) {
                if (auto s = sub.lock()) {
                    current().shown = s;
                    build();
                }
            }, UIControlEventTouchUpInside);
            panel.addSubview(row);
            y += kRowHeight;
            first = false;
            continue;
        }
        auto* a = dynamic_cast<UIAction*>(child.get());
        // Hidden actions take no space and leave first as it is; so do elements that are neither
        // menus nor actions.
        if (!a || (a->attributes & UIMenuElementAttributesHidden)) continue;
        auto row = UIButton::buttonWithType(UIButtonType::System);
        // The check mark goes only into the row's title, so performActionWithTitle() still
        // compares the plain one.
        row->setTitle(a->state == UIMenuElementState::On ? "\u2713 " + a->title : a->title);
        row->setAccessibilityIdentifier(a->identifier);
        if (a->image) row->setImage(a->image);
        row->imageTitlePadding = 8;
        row->semanticContentAttribute = UISemanticContentAttribute::ForceRightToLeft;
        row->contentHorizontalAlignment = UIControlContentHorizontalAlignment::Left;
        row->contentEdgeInsets = {0, 16, 0, 16};
        row->setTintColor(a->isDestructive() ? UIColor::systemRedColor() : UIColor::labelColor());
        row->setEnabled(!a->isDisabled());
        row->setFrame({{0, y}, {kWidth, kRowHeight}});
        // The raw pointer relies on the presented menu, which owns the action and stays in the
        // shared state until dismiss().
        row->addTarget(nullptr, [a](UIControl*, UIEvent*) { choose(a); }, UIControlEventTouchUpInside);
        panel.addSubview(row);
        y += kRowHeight;
        first = false;
    }
}

void build() {
    Presented& p = current();
    // The backdrop and the shown menu are set together in present(), so this check also covers the
    // use of p.shown below.
    if (!p.backdrop) return;
    if (p.panel) p.panel->removeFromSuperview();
    auto panel = std::make_shared<UIMenuView>();
    panel->setBackgroundColor(UIColor::dynamic(UIColor::colorWithWhite(0.97, 0.98), UIColor::colorWithWhite(0.17, 0.98)));
    panel->layer().cornerRadius = 13;
    panel->layer().masksToBounds = true;
    panel->layer().shadowOpacity = 0.2;
    double y = 0;
    bool first = true;
    // The rows come before the frame because the panel's height, and so its lowest allowed
    // position, is known only from the final y.
    addRows(*panel, *p.shown, y, first);
    CGRect wb = p.backdrop->bounds();
    // Keeps a margin of 8 on both sides: in a window 375 wide, x is at most 117, so a point at 300
    // moves to 117 and one at 3 to 8. The inner max is for windows too narrow for the panel, as
    // std::clamp needs its upper bound to be no less than the lower.
    double x = std::clamp(p.at.x, 8.0, std::max(8.0, wb.width() - kWidth - 8));
    double top = std::clamp(p.at.y, 8.0, std::max(8.0, wb.height() - y - 8));
    panel->setFrame({{x, top}, {kWidth, y}});
    p.panel = panel;
    p.backdrop->addSubview(panel);
}

void choose(UIAction* action) {
    Presented& p = current();
    if (!p.menu || action->isDisabled()) return;
    // Keep the action alive past the menu's closing.
    std::shared_ptr<UIMenu> keep = p.menu;
    // Done before the handler runs, so a menu that the handler presents is not closed again by
    // this call.
    UIMenuPresenter::dismiss();
    if (action->handler) action->handler(*action);
}

} // namespace

void UIMenuPresenter::present(std::shared_ptr<UIMenu> menu, UIView& view, CGPoint point) {
    UIWindow* w = view.window();
    // Checked before dismiss(), so a call that cannot show anything leaves an open menu in place.
    if (!menu || !w) return;
    dismiss();
    Presented& p = current();
    p.menu = menu;
    p.shown = menu;
    // The backdrop has the window's bounds, so build() can place the panel with window
    // coordinates.
    p.at = view.convertPointToWindow(point);
    auto backdrop = std::make_shared<UIMenuBackdrop>();
    backdrop->setFrame(w->bounds());
    auto tap = std::make_shared<UITapGestureRecognizer>([](UIGestureRecognizer& g) {
        if (g.state() != UIGestureRecognizerStateRecognized) return;
        UIView* panel = UIMenuPresenter::menuView();
        // A tap inside the panel belongs to its rows.
        if (panel && panel->pointInside(g.locationInView(panel), nullptr)) return;
        // Posted instead of called directly, so that the backdrop and this recognizer are not
        // removed while the recognizer's own callback is running.
        RunLoop::main().post([] { UIMenuPresenter::dismiss(); });
    });
    // The rows lie inside the backdrop, and their buttons must still receive the touches that this
    // recognizer also sees.
    tap->cancelsTouchesInView = false;
    backdrop->addGestureRecognizer(tap);
    p.backdrop = backdrop;
    w->addSubview(backdrop);
    // Comes last because build() returns at once without a backdrop.
    build();
}

bool UIMenuPresenter::isPresenting() { return current().menu != nullptr; }
std::shared_ptr<UIMenu> UIMenuPresenter::presentedMenu() { return current().menu; }
UIView* UIMenuPresenter::menuView() { return current().panel.get(); }

bool UIMenuPresenter::performActionWithTitle(const std::string& title) {
    Presented& p = current();
    if (!p.menu) return false;
    // Finds actions in submenus without opening them. A disabled action is passed over, so a later
    // enabled one with the same title can still match.
    for (UIAction* a : p.menu->allActions()) {
        if (a->title == title && !a->isDisabled()) {
            choose(a);
            // Leaves the loop at once: choose() has let go of the menu, so the remaining pointers
            // may no longer be valid.
            return true;
        }
    }
    return false;
}

void UIMenuPresenter::dismiss() {
    Presented& p = current();
    // The panel is a subview of the backdrop and leaves the window with it.
    if (p.backdrop) p.backdrop->removeFromSuperview();
    // Clears the whole state in one step, which also releases the menu; with nothing presented,
    // this changes nothing.
    p = Presented{};
}

} // namespace lv
