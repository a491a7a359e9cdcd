/*
 * Builds a grouped table of four sections, each with one switch row and an explanatory footer, and
 * ties the switches to stored settings. A row's position gives its switch a tag, and SettingForTag
 * turns the tag into a settings key. The same lookup serves reading the initial state in addRow
 * and writing it in OnSwitchToggled, so the two cannot disagree.
 */
#include "shell/settings/OptionsAdvancedViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SettingsKeys.h"
#include "shell/settings/OptionsSettingsStyle.h"

using namespace lv;

OptionsAdvancedViewController::OptionsAdvancedViewController() : UITableViewController(UITableViewStyle::Grouped) {}

// The cases must follow the layout in viewDidLoad: section 3, row 0 has tag 3 * 10 + 0 = 30.
const char* OptionsAdvancedViewController::SettingForTag(int tag) {
    switch (tag) {
    case 0:
        return SettingsKey::AutoSetRenderer;
    case 10:
        return SettingsKey::StopBeforePlay;
    case 20:
        return SettingsKey::AutoTS2MP4;
    case 30:
        return SettingsKey::PlayVideoUsingAVPlayer;
    default:
        return nullptr;
    }
}

// Missing sections up to `section` are added first. Keep fewer than eleven rows in a section: row
// 10 of section 0 would get tag 10, which belongs to section 1.
void OptionsAdvancedViewController::addRow(long section, const std::string& key) {
    while (long(staticSections.size()) <= section) staticSections.emplace_back();
    // Taken after the loop, since adding sections may move the existing ones.
    UITableViewStaticSection& s = staticSections[std::size_t(section)];
    long row = long(s.cells.size());
    int tag = int(section * 10 + row);
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default);
    OptionsSettingsStyle::styleCell(*cell);
    cell->textLabel().setText(NSLocalizedString(key));
    cell->setAccessibilityIdentifier("advanced." + std::to_string(tag));
    auto toggle = std::make_shared<UISwitch>();
    toggle->setTag(tag);
    toggle->setAccessibilityIdentifier("advanced.switch." + std::to_string(tag));
    const char* setting = SettingForTag(tag);
    // The null check comes first, so an unbound tag shows as off without a lookup. The state is
    // set before the target is added, so this cannot trigger a write.
    toggle->setOn(setting && UserDefaults::standard().boolForKey(setting));
    toggle->addTarget(this, [this](UIControl* sender, UIEvent*) {
        if (auto* s = dynamic_cast<UISwitch*>(sender)) OnSwitchToggled(*s);
    }, UIControlEventValueChanged);
    cell->setAccessoryView(toggle);
    s.cells.push_back(cell);
}

void OptionsAdvancedViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setTitle(NSLocalizedString("OPT_ADVANCED"));
    // Tags count the rows already present. Without this, a second load would add row 1 to section
    // 0 with tag 1, bound to no setting.
    staticSections.clear();
    // The section number selects the setting, the key only the label; moving a row to another
    // section rebinds its switch.
    addRow(0, "OPT_AUTO_SET_RENDERER");
    addRow(1, "OPT_STOP_BEFORE_PLAY");
    addRow(2, "OPT_AUTO_TS2MP4");
    addRow(3, "OPT_PLAY_VIDEO_USING_SYSTEM_PLAYER");
    // The footers come after the rows because addRow creates the sections.
    staticSections[0].footerTitle = NSLocalizedString("OPT_AUTO_SET_RENDERER_INFO");
    staticSections[1].footerTitle = NSLocalizedString("OPT_STOP_BEFORE_PLAY_INFO");
    staticSections[2].footerTitle = NSLocalizedString("OPT_AUTO_TS2MP4_INFO");
    staticSections[3].footerTitle = NSLocalizedString("OPT_PLAY_VIDEO_USING_SYSTEM_PLAYER_INFO");
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("AdvancedOptions");
}

void OptionsAdvancedViewController::OnSwitchToggled(UISwitch& sender) {
    UserDefaults& defaults = UserDefaults::standard();
    if (const char* setting = SettingForTag(sender.tag())) defaults.setBool(sender.isOn(), setting);
    defaults.synchronize();
}

void OptionsAdvancedViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    // Tapping a row only clears its highlight; the setting changes through the switch alone.
    table.deselectRowAtIndexPath(ip, true);
}
