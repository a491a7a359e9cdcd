#pragma once
// The row of the server browser: a square thumbnail at the left, sized by
// the device, with the title and the detail line beside it.
#include "platform/foundation/Value.h"
#include "platform/ui/UITableViewCell.h"

class UIBrowserTableCell : public lv::UITableViewCell {
public:
    using lv::UITableViewCell::UITableViewCell;
    std::string className() const override { return "UIBrowserTableCell"; }

    // The item the row shows, for identity checks only (never read through:
    // the listing owns it and may be replaced while a thumbnail loads).
    const void* dicMedia = nullptr;

    // The thumbnail side, the row height it assumes and the thumbnail top.
    struct Metrics {
        double side, rowHeight, top;
    };
    static Metrics metrics();

    void layoutSubviews() override;
};
