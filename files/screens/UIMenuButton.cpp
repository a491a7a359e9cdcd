/*
 * Makes the button the delegate of its own context menu interaction, which asks it for a
 * configuration at the touched point and tells it when the menu is about to show.
 */
#include "files/screens/UIMenuButton.h"

#include "platform/ui/UIMenu.h"
#include "shell/LVHelper.h"

UIMenuButton::UIMenuButton(lv::UIButtonType type) : lv::UIButton(type) {
    interaction_ = std::make_shared<lv::UIContextMenuInteraction>(this);
    interaction_->addToView(*this);
}

bool UIMenuButton::openMenuAtLocation(lv::CGPoint location) { return interaction_->presentMenuAtLocation(location); }

lv::UIContextMenuConfigurationRef UIMenuButton::contextMenuInteractionConfigurationForMenuAtLocation(
    lv::UIContextMenuInteraction&, lv::CGPoint location) {
    tapped_location = location;
    // A null configuration means no menu. The point above is recorded even then.
    if (!menu || !isEnabled()) return nullptr;
    // The block holds its own reference, so replacing `menu` later does not change or free the one
    // being shown.
    std::shared_ptr<lv::UIMenu> shown = menu;
    return lv::UIContextMenuConfiguration::configurationWithIdentifier(
        "", [shown](const std::vector<std::shared_ptr<lv::UIMenuElement>>&) { return shown; });
}

void UIMenuButton::contextMenuInteractionWillDisplayMenuForConfiguration(lv::UIContextMenuInteraction&,
                                                                         lv::UIContextMenuConfiguration&) {
    lv::LVHelper::mediumVibrate();
}
