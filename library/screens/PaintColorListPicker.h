#pragma once
// A list of named colours to pick one from: a swatch and the name in each
// row, a header title over the list, "Done" to finish. The delegate hears the
// chosen colour and the end of the picker (it dismisses the picker).
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/foundation/WeakReference.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UITableViewController.h"

class PaintColorListPicker;

class PaintColorListPickerDelegate : public lv::WeakReferent {
public:
    virtual ~PaintColorListPickerDelegate() = default;
    virtual void colorListPickerDidChooseColor(PaintColorListPicker& picker, lv::UIColor color) = 0;
    virtual void colorListPickerDidComplete(PaintColorListPicker& picker) = 0;
};

class PaintColorListPicker : public lv::UITableViewController {
public:
    struct NamedColor {
        std::string name;
        lv::UIColor color;
    };
    // The colours of a scheme (0: the basic list; others are the same for now).
    static const std::vector<NamedColor>& colorsOfScheme(int scheme);

    PaintColorListPicker(int scheme, std::string headerTitle);
    std::string className() const override { return "PaintColorListPicker"; }
    void viewDidLoad() override;

    const std::string& headerTitle() const { return headerTitle_; }
    const std::vector<NamedColor>& colors() const { return colors_; }
    lv::Weak<PaintColorListPickerDelegate> delegate;

    // Row i picked: the delegate hears the colour, then the end.
    void chooseRow(long row);
    void done();

    long tableViewNumberOfRowsInSection(lv::UITableView&, long) override { return long(colors_.size()); }
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath ip) override;
    std::string tableViewTitleForHeaderInSection(lv::UITableView&, long) override { return headerTitle_; }
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath ip) override { chooseRow(ip.row); }

private:
    std::vector<NamedColor> colors_;
    std::string headerTitle_;
};
