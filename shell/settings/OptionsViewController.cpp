/*
 * Builds a static table once on load, then refreshes its cells from the user defaults and the
 * system's language list. A tap is resolved by section and row: it flips a stored flag, opens an
 * alert, or records selectionItemIndex and performs a segue, after which the choice screen reports
 * its row through OnSelectionItemSelected. New values are stored first and updateUI then reads
 * them back. Changes that concern the services only raise restartServiceNeeded, which
 * viewWillDisappear turns into a single restart. Section and row numbers are literals, so
 * titleKeys_, buildTable, updateUI and the tap handling must change together.
 */
#include "shell/settings/OptionsViewController.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/LVUIStyle.h"
#include "shell/NSStringTamo.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/settings/OptionsAdvancedViewController.h"
#include "shell/settings/OptionsSettingsStyle.h"

using namespace lv;

namespace {

// Does nothing when no default tracker is set, so callers need no check of their own.
void Track(const std::string& category, const std::string& action, const std::string& label) {
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendEvent(category, action, label);
}

// The list settings, by selectionItemIndex 1 to 3.
struct ListSetting {
    // The defaults key holds an index into the list, not the chosen text, so reordering a list
    // changes the meaning of values already stored.
    const char* key;
    const char* titleKey;
    // A pointer to the getter rather than the list itself, so the items are fetched from the data
    // centre at each use.
    const std::vector<std::string>& (LVDataCenter::*items)() const;
};
// The order is bound to rows 1 to 3 of the general section: row r uses entry r - 1, both when the
// value is shown and when a choice is stored.
const ListSetting kListSettings[] = {
    {SettingsKey::PhotoSizeType, "PHOTO_SIZE", &LVDataCenter::photoSizeTypes},
    {SettingsKey::VideoSizeType, "VIDEO_QUALITY", &LVDataCenter::videoSizeTypes},
    {SettingsKey::SlideshowInterval, "Slideshow Interval", &LVDataCenter::slideshowIntervalTypes},
};

// A stored index shown within its list (a negative one too).
std::size_t Wrapped(std::int64_t value, std::size_t count) {
    // The count must not be zero, as it is the divisor; updateUI skips empty lists before calling.
    // The signed type matters too: with an unsigned count a negative value would be converted
    // before the remainder is taken.
    auto n = static_cast<std::int64_t>(count);
    // The remainder of a negative number is negative or zero in C++, hence the second step. For 4
    // items, 7 gives 3 directly, while -1 gives -1, then 3 after adding 4.
    return static_cast<std::size_t>(((value % n) + n) % n);
}

void Synchronize() { UserDefaults::standard().synchronize(); }

} // namespace

// Must run before any of these identifiers is instantiated or performed as a segue. The factories
// run later, on demand, so the order of the registrations among themselves does not matter.
void OptionsViewController::registerScenes() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<OptionsViewController>(); });
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kNavigationIdentifier, [] {
        // The root is made through the storyboard, by the identifier registered above, so the tab
        // gets the same kind of scene as any other request for it.
        auto root = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kSceneIdentifier);
        auto nav = LVNavigationController::sceneWithRoot(root);
        // The tab item is set here because the title and images are needed while the tab bar is
        // shown, which can be before this screen's view has loaded.
        nav->setTabBarItem(UITabBarItem::withTitle(NSLocalizedString("OPT_TITLE"), UIImage::systemImageNamed("gearshape"),
                                                   UIImage::systemImageNamed("gearshape.fill")));
        return nav;
    });
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, OptionsSelectViewController::kSceneIdentifier,
                                [] { return std::make_shared<OptionsSelectViewController>(); });
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, OptionsAdvancedViewController::kSceneIdentifier,
                                [] { return std::make_shared<OptionsAdvancedViewController>(); });
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, kSceneIdentifier, kSelectionSegue,
                                OptionsSelectViewController::kSceneIdentifier);
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, kSceneIdentifier, kAdvancedSegue,
                                OptionsAdvancedViewController::kSceneIdentifier);
}

// The position of a key is the address of its row: the outer index is the section and the inner
// one the row. Inserting a key shifts every later row of that section and with it the literal
// indexes used in the other methods.
OptionsViewController::OptionsViewController() : UITableViewController(UITableViewStyle::Grouped) {
    titleKeys_ = {
        {"OPT_LANGUAGE", "PHOTO_SIZE", "VIDEO_QUALITY", "Slideshow Interval", "OPT_STOP_ON_QUIT", "OPT_ADVANCED"},
        {"OPT_DEVICE_NAME", "OPT_AS_RENDERER", "OPT_AS_SERVER"},
        {"OPT_CLEAR_CACHE"},
        {"OPT_HELP", "OPT_CONTACT", "OPT_REVIEW", "OPT_SHARE", "OPT_SHARE_WITH_FRIENDS"},
    };
}

// Needs titleKeys_ filled and btnClear created, since the button becomes the accessory of the
// cache row. Cells are made without titles; tableViewWillDisplayCell supplies these.
void OptionsViewController::buildTable() {
    staticSections.clear();
    for (std::size_t s = 0; s < titleKeys_.size(); ++s) {
        UITableViewStaticSection section;
        for (std::size_t r = 0; r < titleKeys_[s].size(); ++r) {
            // Rows that show a value beside the title: the four choices of the general section and
            // the device name. They need the Value1 style for its detail label; updateUI passes
            // over cells that have none.
            bool detail = (s == 0 && r <= 3) || (s == 1 && r == 0);
            auto cell = std::make_shared<UITableViewCell>(
                detail ? UITableViewCellStyle::Value1 : UITableViewCellStyle::Default);
            cell->setAccessibilityIdentifier("options." + std::to_string(s) + "." + std::to_string(r));
            // The arrow marks rows that lead elsewhere. General row 4 is left out because updateUI
            // puts a check box there.
            if ((s == 0 && (r <= 3 || r == 5)) || (s == 3 && r <= 3))
                cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            OptionsSettingsStyle::styleCell(*cell);
            section.cells.push_back(cell);
        }
        staticSections.push_back(std::move(section));
    }
    // The cache row takes no selection highlight; clearing starts from the trash button, and a tap
    // on the row itself falls to the default case of the selection handler.
    UITableViewCell* clear = staticCellAt({2, 0});
    clear->selectionStyle = UITableViewCellSelectionStyle::None;
    clear->setAccessoryView(btnClear);
    staticCellAt({3, 4})->selectionStyle = UITableViewCellSelectionStyle::None;
}

void OptionsViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setTitle(NSLocalizedString("OPT_TITLE"));
    // The handlers below are kept by controls which this controller owns in turn, so a strong
    // reference in them would form a cycle and keep the screen alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto help = UIBarButtonItem::withImage(UIImage::systemImageNamed("questionmark.circle"),
                                           UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem&) {
                                               if (auto self = std::static_pointer_cast<OptionsViewController>(weak.lock()))
                                                   self->onHelp(nullptr);
                                           });
    help->accessibilityIdentifier = "options.help";
    navigationItem()->setRightBarButtonItem(help);

    btnClear = UIButton::buttonWithType(UIButtonType::System);
    btnClear->setImage(UIImage::systemImageNamed(
        "trash", UIImageSymbolConfiguration::configurationWithPointSize(UIFont::systemFontSize(),
                                                                        UIImageSymbolWeight::Light)));
    btnClear->setTintColor(LVUIStyle::color("Color.MainApp"));
    btnClear->setFrame({{0, 0}, {30, 30}});
    btnClear->setAccessibilityIdentifier("options.clearCache");
    // Stays disabled until a measurement has arrived and shown that there is something worth
    // clearing.
    btnClear->setEnabled(false);
    btnClear->addTarget(this, [weak](UIControl* sender, UIEvent*) {
        if (auto self = std::static_pointer_cast<OptionsViewController>(weak.lock())) self->onClearCache(sender);
    }, UIControlEventTouchUpInside);

    // Comes after the button is set up, because buildTable hands btnClear to the cache row.
    buildTable();
    restartServiceNeeded = false;
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Options");
}

void OptionsViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    navigationItem()->hidesBackButton = true;
    navigationItem()->setLeftBarButtonItem(nullptr);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Walking the cache folders can take long, so it is done off the main thread, again at each
    // appearance. The block holds only a weak reference and copies the result, and the
    // controller's fields are written on the main queue alone.
    DispatchQueue::global().async([weak] {
        CacheMeasure measure = MeasureCache();
        dispatchMainAfter(Duration::zero(), [weak, measure] {
            if (auto self = std::static_pointer_cast<OptionsViewController>(weak.lock())) self->cacheMeasured(measure);
        });
    });
    // Runs at once without waiting for the measurement; the cache figures follow when
    // cacheMeasured reloads the table.
    updateUI();
}

// Main thread only. The reload is what brings the new figures to the screen, as the footer text is
// composed from these two fields when the table asks for its footers.
void OptionsViewController::cacheMeasured(CacheMeasure measure) {
    cacheFilesCount = measure.files;
    cacheSize = measure.bytes;
    // A cache of 1024 bytes or less does not enable the button: 1024 leaves it off, 1025 turns it
    // on.
    if (btnClear) btnClear->setEnabled(cacheSize > 1024);
    tableView().reloadData();
}

// Scans the whole list without stopping at the first match, so a later code wins. For "zh-Hans-CN"
// and the codes "zh", "zh-Hans", both are prefixes and the result is 1. List a general code before
// its more specific forms.
long OptionsViewController::LanguageIndex(const std::string& preferred, const std::vector<std::string>& codes) {
    long found = -1;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (preferred.compare(0, codes[i].size(), codes[i]) == 0) found = static_cast<long>(i);
    return found;
}

// Shows a state only; the flag itself lives in the defaults. A new image view replaces the former
// accessory at each call, and its identifier carries the state, so it can be told apart without
// looking at the image.
void OptionsViewController::setCheckBox(NSIndexPath at, bool on) {
    UITableViewCell* cell = staticCellAt(at);
    if (!cell) return;
    auto box = std::make_shared<UIImageView>(UIImage::imageNamed(on ? "checkbox_sel" : "checkbox_nor"));
    box->setAccessibilityIdentifier(on ? "checkbox_sel" : "checkbox_nor");
    cell->setAccessoryView(box);
}

// Reads everything afresh and keeps no copy, so callers must store a new value before calling.
// Before the view is loaded there are no cells to fill, and viewWillAppear calls it again later.
void OptionsViewController::updateUI() {
    if (!isViewLoaded()) return;
    LVDataCenter& centre = LVDataCenter::sharedInstance();
    UserDefaults& defaults = UserDefaults::standard();
    auto detail = [this](NSIndexPath at, const std::string& text) {
        if (UITableViewCell* cell = staticCellAt(at); cell && cell->detailTextLabel())
            cell->detailTextLabel()->setText(text);
    };
    long language = LanguageIndex(Bundle::preferredLanguages().front(), centre.appLanguageShortNames());
    // With no matching language the detail is cleared rather than left showing an earlier value.
    detail({0, 0}, language >= 0 ? centre.appLanguageNames()[std::size_t(language)] : std::string());
    for (long i = 0; i < 3; ++i) {
        const ListSetting& setting = kListSettings[i];
        const std::vector<std::string>& items = (centre.*setting.items)();
        // Keeps a zero count away from Wrapped, where it would be a division by zero.
        if (items.empty()) continue;
        // List i belongs to row i + 1, as row 0 is the language. A stored index beyond the list is
        // wrapped for display only; the stored number is not changed.
        detail({0, i + 1}, items[Wrapped(defaults.integerForKey(setting.key), items.size())]);
    }
    setCheckBox({0, 4}, defaults.boolForKey(SettingsKey::StopOnQuit));
    setCheckBox({1, 1}, defaults.boolForKey(SettingsKey::WorkAsRenderer));
    setCheckBox({1, 2}, defaults.boolForKey(SettingsKey::WorkAsServer));
    detail({1, 0}, defaults.stringForKey(SettingsKey::DeviceName));
    // Changed detail texts can have a different width, so the cells on screen are asked to lay out
    // again.
    for (UITableViewCell* cell : tableView().visibleCells()) cell->setNeedsLayout();
}

// The titles are looked up each time a cell is about to be shown. The range checks come before the
// casts, since a negative index cast to size_t would become a huge one.
void OptionsViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell& cell, NSIndexPath ip) {
    if (ip.section < 0 || ip.section >= long(titleKeys_.size())) return;
    const auto& keys = titleKeys_[std::size_t(ip.section)];
    if (ip.row >= 0 && ip.row < long(keys.size())) cell.textLabel().setText(NSLocalizedString(keys[std::size_t(ip.row)]));
}

std::string OptionsViewController::footerText(long section) const {
    switch (section) {
    case 1:
        return NSLocalizedString("MSG_AS_SERVER_INFO");
    case 2:
        // The arguments are passed as file count, then size, and the localized text has to suit
        // that order.
        return NSStringTamo::stringWithFormat(NSLocalizedString("MSG_CACHE_INFO"),
                                              {std::to_string(cacheFilesCount), LVDataCenter::getReadableFileSize(cacheSize)});
    case 3: {
        const Bundle& bundle = Bundle::mainBundle();
        // Version and build are joined by a dot: version 2.1 with build 45 reads "2.1.45",
        // followed by the system's name and version in brackets.
        return NSStringTamo::stringWithFormat("%@ %@.%@ (%@ %@)",
                                              {bundle.displayName(), bundle.shortVersion(), bundle.buildVersion(),
                                               UIDevice::currentDevice().systemName(),
                                               UIDevice::currentDevice().systemVersion()});
    }
    default:
        return NSLocalizedString("OPT_GENERAL_INFO");
    }
}

// The height of 36 must agree with tableViewHeightForFooterInSection. The label starts at 5 and is
// at most 30 high, so it ends at 35 and stays within the footer.
std::shared_ptr<UIView> OptionsViewController::tableViewViewForFooterInSection(UITableView& table, long section) {
    auto footer = std::make_shared<UIView>(CGRect{{0, 0}, {table.bounds().size.width, 36}});
    auto label = std::make_shared<UILabel>(
        CGRect{{20, 5}, {table.bounds().size.width - 40, section == 3 ? 20.0 : 30.0}});
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::grayColor());
    label->setFont(UIFont::systemFontOfSize(OptionsSettingsStyle::step(15, 13, 12)));
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignment::Center);
    // Long translations are shrunk to as little as half the font size before being cut off.
    label->adjustsFontSizeToFitWidth = true;
    label->minimumScaleFactor = 0.5;
    label->setText(footerText(section));
    label->setAccessibilityIdentifier("options.footer." + std::to_string(section));
    footer->addSubview(label);
    return footer;
}

double OptionsViewController::tableViewHeightForFooterInSection(UITableView&, long) { return 36; }

void OptionsViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    UserDefaults& defaults = UserDefaults::standard();
    // Stores the flipped flag before updateUI, which draws the check box from the stored value.
    // Capturing by reference is fine as the lambda is called only within this method.
    auto toggle = [&](const char* key) {
        defaults.setBool(!defaults.boolForKey(key), key);
        Synchronize();
        updateUI();
    };
    // Can be null, so it is tested before use.
    LVMainViewController* home = getMainViewController();
    switch (ip.section) {
    case 0:
        if (ip.row <= 3) {
            // Has to be set before the segue is performed: prepareForSegue fills the choice screen
            // by it, and OnSelectionItemSelected later uses it to know which setting the row
            // belongs to.
            selectionItemIndex = ip.row;
            performSegueWithIdentifier(kSelectionSegue, nullptr);
        } else if (ip.row == 4) {
            toggle(SettingsKey::StopOnQuit);
        } else if (ip.row == 5) {
            performSegueWithIdentifier(kAdvancedSegue, nullptr);
        }
        break;
    case 1:
        if (ip.row == 0) {
            editDeviceName();
        } else if (ip.row == 1 || ip.row == 2) {
            toggle(ip.row == 1 ? SettingsKey::WorkAsRenderer : SettingsKey::WorkAsServer);
            // Only noted here; the restart waits until the screen goes, so several switches
            // flipped in a row cost one restart.
            restartServiceNeeded = true;
            if (ip.row == 2) table.reloadData();
        }
        break;
    case 3:
        if (ip.row == 0) {
            onHelp(nullptr);
        } else if (ip.row == 1) {
            Track("Actions", "Options - buttonPress", "Contact");
            if (home) home->contactUs();
        } else if (ip.row == 2) {
            Track("Actions", "Options - buttonPress", "Review");
            openReview();
        } else if (ip.row == 3 || ip.row == 4) {
            Track("Actions", "Options - buttonPress", "Share");
            share(ip);
        }
        break;
    default:
        break;
    }
}

void OptionsViewController::editDeviceName() {
    auto alert = UIAlertController::alertControllerWithTitle("", NSLocalizedString("OPT_DEVICE_NAME"),
                                                             UIAlertControllerStyle::Alert);
    std::string current = UserDefaults::standard().stringForKey(SettingsKey::DeviceName);
    alert->addTextFieldWithConfigurationHandler([current](UITextField& field) {
        field.setText(current);
        field.setAccessibilityIdentifier("options.deviceName");
    });
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The alert owns its actions and they own this closure, so a strong reference to the alert
    // would keep it alive for good.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak, weakAlert](UIAlertAction&) {
            auto self = std::static_pointer_cast<OptionsViewController>(weak.lock());
            auto box = weakAlert.lock();
            if (!self || !box || box->textFields().empty()) return;
            std::string name = box->textFields().front()->text();
            UserDefaults& defaults = UserDefaults::standard();
            // An empty name is dropped without a message and the old one stays. An unchanged name
            // returns too, which spares the services a needless restart.
            if (name.empty() || name == defaults.stringForKey(SettingsKey::DeviceName)) return;
            defaults.setObject(Value(name), SettingsKey::DeviceName);
            Synchronize();
            self->updateUI();
            self->restartServiceNeeded = true;
        }));
    presentViewController(alert, true, [weakAlert] {
        // Selecting the text waits until shortly after the alert has been presented, so that
        // typing replaces the current name. The alert may be gone by then, hence the weak
        // reference.
        dispatchMainAfter(std::chrono::milliseconds(100), [weakAlert] {
            if (auto box = weakAlert.lock(); box && !box->textFields().empty()) box->textFields().front()->selectAll();
        });
    });
}

void OptionsViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) {
    UITableViewController::prepareForSegue(segue, sender);
    // The segue to the advanced screen passes through here as well and needs no preparation.
    if (segue.identifier == kSelectionSegue && segue.destinationViewController)
        initSelectionViewController(*segue.destinationViewController);
}

void OptionsViewController::initSelectionViewController(UIViewController& destination) {
    auto* select = dynamic_cast<OptionsSelectViewController*>(&destination);
    if (!select) return;
    // This is how the chosen row comes back to OnSelectionItemSelected.
    select->selectDelegate = this;
    LVDataCenter& centre = LVDataCenter::sharedInstance();
    if (selectionItemIndex == 0) {
        select->selectionItems = centre.appLanguageNames();
        // The extra row comes after all languages, so its index equals their number.
        // OnSelectionItemSelected recognises it by that, which requires the lists of names and
        // codes to be of equal length.
        select->selectionItems.push_back(kHelpTranslating);
        long language = LanguageIndex(Bundle::preferredLanguages().front(), centre.appLanguageShortNames());
        // Without a match the first language is preselected, whereas updateUI shows an empty
        // detail in that case.
        select->selectedItem = language >= 0 ? language : 0;
        select->setTitle(NSLocalizedString("OPT_LANGUAGE"));
        return;
    }
    if (selectionItemIndex < 1 || selectionItemIndex > 3) return;
    const ListSetting& setting = kListSettings[selectionItemIndex - 1];
    select->selectionItems = (centre.*setting.items)();
    select->selectedItem = static_cast<long>(UserDefaults::standard().integerForKey(setting.key));
    select->setTitle(NSLocalizedString(setting.titleKey));
}

// Relies on selectionItemIndex still being the one set when the list was opened. For languages,
// row is an index into the codes: with 10 codes, rows 0 to 9 choose a language and row 10 asks for
// contact.
void OptionsViewController::OnSelectionItemSelected(long row) {
    LVDataCenter& centre = LVDataCenter::sharedInstance();
    UserDefaults& defaults = UserDefaults::standard();
    if (selectionItemIndex == 0) {
        const auto& codes = centre.appLanguageShortNames();
        if (row >= 0 && row < long(codes.size())) {
            const std::string& code = codes[std::size_t(row)];
            // The system expects an ordered list of languages under this key, so even a single
            // code is stored as an array.
            defaults.setObject(Value(Array{Value(code)}), SettingsKey::AppleLanguages);
            Track("Settings", "Language", code);
            auto alert = UIAlertController::alertControllerWithTitle("", NSLocalizedString("OPT_RESTART_APP"),
                                                                     UIAlertControllerStyle::Alert);
            alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default,
                                                            [](UIAlertAction&) {
                                                                // The new language applies at the next start.
                                                                UserDefaults::standard().synchronize();
                                                                // _Exit runs no destructors or exit handlers and
                                                                // need not flush open streams, so the defaults are
                                                                // synchronized and the streams flushed by hand
                                                                // first.
                                                                std::fflush(nullptr);
                                                                std::_Exit(0);
                                                            }));
            presentViewController(alert, true);
        } else if (row == long(codes.size())) {
            Track("Settings", "Language", "helpTranslate");
            if (LVMainViewController* home = getMainViewController()) home->contactUs();
        }
    } else if (selectionItemIndex >= 1 && selectionItemIndex <= 3) {
        const ListSetting& setting = kListSettings[selectionItemIndex - 1];
        defaults.setInteger(row, setting.key);
        const std::vector<std::string>& items = (centre.*setting.items)();
        // The check guards only the lookup of the item's name for tracking; the index has been
        // stored by then.
        if (row >= 0 && row < long(items.size())) Track("Settings", setting.key, items[std::size_t(row)]);
    }
    Synchronize();
    updateUI();
}

void OptionsViewController::viewWillDisappear(bool animated) {
    UITableViewController::viewWillDisappear(animated);
    if (!restartServiceNeeded) return;
    // Lowered before the restart is scheduled, so a second disappearance without a new change does
    // not restart again.
    restartServiceNeeded = false;
    LVMainViewController* home = getMainViewController();
    auto* tabs = dynamic_cast<LVTabBarController*>(tabBarController());
    if (tabs) tabs->hudShowWithTitle(NSLocalizedString("Restarting"));
    std::weak_ptr<UIViewController> weakHome = home ? home->weak_from_this() : std::weak_ptr<UIViewController>();
    std::weak_ptr<UIViewController> weakTabs = tabs ? tabs->weak_from_this() : std::weak_ptr<UIViewController>();
    // The short delay lets the main loop draw the HUD before serviceRestart occupies it. The HUD
    // belongs to the tab bar controller because this screen is leaving. Both are held weakly, and
    // the HUD is hidden even if the home screen no longer exists.
    dispatchMainAfter(std::chrono::milliseconds(100), [weakHome, weakTabs] {
        if (auto main = std::dynamic_pointer_cast<LVMainViewController>(weakHome.lock())) main->serviceRestart();
        if (auto bar = std::dynamic_pointer_cast<LVTabBarController>(weakTabs.lock())) bar->hudHide();
    });
}

// Follows the first tab to the root of its navigation stack, so it depends on the order of the
// tabs. A missing or different controller on the way yields null, which callers must handle. The
// pointer is not owning.
LVMainViewController* OptionsViewController::getMainViewController() const {
    UITabBarController* tabs = tabBarController();
    if (!tabs || tabs->viewControllers().empty()) return nullptr;
    auto* nav = dynamic_cast<UINavigationController*>(tabs->viewControllers().front().get());
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return dynamic_cast<LVMainViewController*>(nav->viewControllers().front().get());
}
