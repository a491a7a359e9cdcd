#pragma once
// The file list's row: a subtitle cell whose image is a square of the
// thumbnail size, centred in the row's height and filled (aspect fill),
// the labels moved by what the square changes of the image's width.
//
// Main thread only.
#include "platform/ui/UITableViewCell.h"

class UIFilesTableCell : public lv::UITableViewCell {
public:
    UIFilesTableCell(lv::UITableViewCellStyle style, std::string reuseIdentifier);
    std::string className() const override { return "UIFilesTableCell"; }
    void layoutSubviews() override;
};
