/*
 * Waits for a long press on a view, asks the delegate for a configuration at that point and shows
 * the menu its provider builds. The press handler and direct callers both go through
 * presentMenuAtLocation, which ends in the static present. The recognizer's action owns the
 * interaction, while the interaction holds the recognizer only weakly, so the two do not keep each
 * other alive in a cycle.
 */
#include "platform/ui/UIContextMenuInteraction.h"

#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIView.h"

namespace lv {

UIContextMenuConfigurationRef UIContextMenuConfiguration::configurationWithIdentifier(std::string identifier,
                                                                                      ActionProvider provider) {
    auto c = std::make_shared<UIContextMenuConfiguration>();
    c->identifier = std::move(identifier);
    c->actionProvider = std::move(provider);
    return c;
}

void UIContextMenuInteraction::addToView(UIView& view) {
    // Drops any earlier recognizer, so adding again moves the interaction instead of leaving two
    // presses active.
    removeFromView();
    view_ = &view;
    auto press = std::make_shared<UILongPressGestureRecognizer>();
    press_ = press;
    // The recognizer's action keeps the interaction alive as long as the view has it.
    auto self = shared_from_this();
    press->addTarget(this, [self](UIGestureRecognizer& g) {
        // Only the start of the press opens a menu; later states of the same press are ignored.
        if (g.state() != UIGestureRecognizerState::Began || !self->view_) return;
        self->windowLocation_ = g.locationInView(nullptr);
        self->presentMenuAtLocation(g.locationInView(self->view_));
    });
    view.addGestureRecognizer(press);
}

void UIContextMenuInteraction::removeFromView() {
    auto keep = weak_from_this().lock();  // the recognizer may hold the last reference
    if (auto press = press_.lock(); press && view_) view_->removeGestureRecognizer(press.get());
    view_ = nullptr;
    press_.reset();
}

CGPoint UIContextMenuInteraction::locationInView(const UIView* v) const {
    return v ? v->convertPointFromWindow(windowLocation_) : windowLocation_;
}

bool UIContextMenuInteraction::presentMenuAtLocation(CGPoint location) {
    if (!view_ || !delegate_) return false;
    // Stored before the delegate is asked, so locationInView already gives this point inside its
    // callbacks.
    windowLocation_ = view_->convertPointToWindow(location);
    auto config = delegate_->contextMenuInteractionConfigurationForMenuAtLocation(*this, location);
    if (!config) return false;
    delegate_->contextMenuInteractionWillDisplayMenuForConfiguration(*this, *config);
    return present(*config, *view_, location);
}

bool UIContextMenuInteraction::present(const UIContextMenuConfiguration& configuration, UIView& view, CGPoint point) {
    if (!configuration.actionProvider) return false;
    auto menu = configuration.actionProvider({});
    if (!menu || menu->children.empty()) return false;
    UIMenuPresenter::present(menu, view, point);
    return true;
}

} // namespace lv
