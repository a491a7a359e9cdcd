#pragma once
// The advanced settings: a switch in each row, tagged section * 10 + row,
// the tag naming the setting it writes (0 "AutoSetRenderer", 10
// "StopBeforePlay", 20 "AutoTS2MP4", 30 "PlayVideoUsingAVPlayer"). A switch
// of any other tag starts off and writes nothing.
//
// Main thread only.
#include <string>

#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableViewController.h"

class OptionsAdvancedViewController : public lv::UITableViewController {
public:
    static constexpr const char* kSceneIdentifier = "optionsAdvancedView";

    OptionsAdvancedViewController();
    std::string className() const override { return "OptionsAdvancedViewController"; }

    // The setting of a switch's tag; null for a tag bound to nothing.
    static const char* SettingForTag(int tag);

    void viewDidLoad() override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    // Stores the switch's state under its tag's setting and synchronizes.
    void OnSwitchToggled(lv::UISwitch& sender);

    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;

private:
    void addRow(long section, const std::string& title);
};
