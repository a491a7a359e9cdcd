#pragma once
// A button whose menu opens on a long press, where it was touched: the
// touch point is kept in `tapped_location` and is the menu's attachment
// point, and a medium haptic plays as the menu shows. A plain tap does not
// open it (unless showsMenuAsPrimaryAction is set).
//
// Main thread only.
#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIContextMenuInteraction.h"

class UIMenuButton : public lv::UIButton, public lv::UIContextMenuInteractionDelegate {
public:
    explicit UIMenuButton(lv::UIButtonType type = lv::UIButtonType::Custom);
    std::string className() const override { return "UIMenuButton"; }

    lv::CGPoint tapped_location;

    // Opens the menu at `location` as a long press there does; true when it showed.
    bool openMenuAtLocation(lv::CGPoint location);

    lv::UIContextMenuConfigurationRef contextMenuInteractionConfigurationForMenuAtLocation(
        lv::UIContextMenuInteraction& interaction, lv::CGPoint location) override;
    void contextMenuInteractionWillDisplayMenuForConfiguration(lv::UIContextMenuInteraction&,
                                                               lv::UIContextMenuConfiguration&) override;

private:
    std::shared_ptr<lv::UIContextMenuInteraction> interaction_;
};
