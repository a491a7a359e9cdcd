#pragma once
// A row of the photo albums lists: the collection's poster at the left, its
// title and a subtitle beside it. The cell remembers the key asset whose
// poster it waits for, so that a picture arriving after the cell was reused
// for another row is dropped.
//
// Main thread only.
#include <memory>
#include <string>

#include "library/screens/LVStackedSnapshotView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class LVGroupCell : public lv::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "groupCell";

    explicit LVGroupCell(std::string reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "LVGroupCell"; }

    std::shared_ptr<lv::LVStackedSnapshotView> posterView;
    std::shared_ptr<lv::UILabel> lblTitle;
    std::shared_ptr<lv::UILabel> lblSubTitle;
    // The local identifier of the key asset whose poster the cell waits for.
    std::string representedAssetIdentifier;

    // Regular 20 pt on a pad, 17 pt on a phone wider than 320 points, else 16 pt.
    static double titleFontSize();
    // 17, 14 or 13 pt by the same rule.
    static double subTitleFontSize();

    void prepareForReuse() override;
    void layoutSubviews() override;
};
