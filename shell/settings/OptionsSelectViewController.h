#pragma once
// The single-choice list the settings screen pushes for its list settings:
// one row per item, a checkmark on the selected one. Choosing a row pops the
// list and then tells the delegate which row it was. Shown in a popup, it
// asks for 0.7 of the screen's width and the height its rows need, at most
// 0.75 of the screen's height (of its width in landscape).
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/WeakReference.h"
#include "platform/ui/UITableViewController.h"

class OptionsSelectViewDelegate : public lv::WeakReferent {
public:
    virtual ~OptionsSelectViewDelegate() = default;
    virtual void OnSelectionItemSelected(long row) = 0;
};

class OptionsSelectViewController : public lv::UITableViewController {
public:
    static constexpr const char* kSceneIdentifier = "optionsSelectView";
    static constexpr const char* kCellIdentifier = "SelectionItemCell";

    OptionsSelectViewController();
    std::string className() const override { return "OptionsSelectViewController"; }

    std::vector<std::string> selectionItems;
    long selectedItem = -1;
    lv::Weak<OptionsSelectViewDelegate> selectDelegate;

    // The sizes asked for in a popup, fixed when the view loads.
    lv::CGSize contentSizeInPopup;
    lv::CGSize landscapeContentSizeInPopup;

    void viewDidLoad() override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    long numberOfSectionsInTableView(lv::UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
};
