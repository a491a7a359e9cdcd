#pragma once
// Sizes of the settings screens by device (a pad, a phone wider than 320
// points, other phones) and the look of their cells. Main thread only.
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/LVUIStyle.h"

namespace OptionsSettingsStyle {

inline double step(double pad, double phone, double smallPhone) {
    if (lv::UIDevice::currentDevice().userInterfaceIdiom() == lv::UIUserInterfaceIdiom::Pad) return pad;
    return lv::UIScreen::mainScreen().bounds().size.width > 320 ? phone : smallPhone;
}

// Text in the system font of 18, 16 or 15 points in "Color.TableCellText";
// detail text of 15, 13 or 12 points in grey. `scale` shrinks the text (the
// choice list's rows use 0.95).
inline void styleCell(lv::UITableViewCell& cell, double scale = 1) {
    lv::UIColor text = lv::LVUIStyle::color("Color.TableCellText");
    cell.textLabel().setFont(lv::UIFont::systemFontOfSize(scale * step(18, 16, 15)));
    cell.textLabel().setTextColor(text);
    cell.textLabel().highlightedTextColor = text;
    if (lv::UILabel* detail = cell.detailTextLabel()) {
        detail->setFont(lv::UIFont::systemFontOfSize(step(15, 13, 12)));
        detail->setTextColor(lv::UIColor::grayColor());
    }
}

} // namespace OptionsSettingsStyle
