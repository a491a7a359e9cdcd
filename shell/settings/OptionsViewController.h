#pragma once
// The settings screen, root of the settings tab ("navOptions"): a static
// table of four sections (general, services, cache, about).
//   general:  language, photo size, video quality, slideshow interval (each
//             a choice list pushed through "segueToSelections"), stop on
//             quit (a check box), the advanced settings;
//   services: the device name (an alert with a text field), work as
//             renderer and work as server (check boxes);
//   cache:    the cache's files and size in the footer, cleared with the
//             trash button;
//   about:    help, contact, review, share, and a fifth row that shares too.
// A changed device name or service switch restarts the UPnP services once
// when the screen goes (also when the user only switches tabs).
//
// The cache is what this application keeps below its sandbox: the image
// downloader's disk cache, the sandbox's Library/Caches (the application's
// cache folder included) and its tmp folder. Nothing outside the sandbox.
//
// Main thread, except the cache's measurement, which runs on a background
// queue and hands its result to the main queue.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITableViewController.h"
#include "shell/UIViewControllerLV.h"
#include "shell/settings/OptionsSelectViewController.h"

class LVMainViewController;

class OptionsViewController : public lv::UITableViewController,
                              public lv::UIViewControllerLV,
                              public OptionsSelectViewDelegate {
public:
    static constexpr const char* kSceneIdentifier = "optionsView";
    static constexpr const char* kNavigationIdentifier = "navOptions";
    static constexpr const char* kSelectionSegue = "segueToSelections";
    static constexpr const char* kAdvancedSegue = "segueToAdvanced";
    // The extra last row of the language list.
    static constexpr const char* kHelpTranslating = "🎗 Correct our translation or help us translating 🎗";

    // Registers the three screens, "navOptions" (a navigation controller
    // with this screen at its root) and the two segues in the main storyboard.
    static void registerScenes();

    OptionsViewController();
    std::string className() const override { return "OptionsViewController"; }

    std::shared_ptr<lv::UIButton> btnClear;
    std::int64_t cacheFilesCount = 0;
    std::uint64_t cacheSize = 0;
    // The list being chosen: 0 language, 1 photo size, 2 video quality, 3 slideshow interval.
    std::int64_t selectionItemIndex = 0;
    bool restartServiceNeeded = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    // Shows the settings' values in the cells.
    void updateUI();
    // Prepares the choice screen for selectionItemIndex (only a choice screen).
    void initSelectionViewController(lv::UIViewController& destination);
    void prepareForSegue(lv::UIStoryboardSegue& segue, lv::UIResponder* sender) override;
    // OptionsSelectViewDelegate: applies the chosen row.
    void OnSelectionItemSelected(long row) override;

    void onHelp(lv::UIResponder* sender);
    void onClearCache(lv::UIResponder* sender);
    // Empties the cache folders (errors ignored) and shows the HUD's done state.
    void clearCache();
    // The home screen: the first controller of the first tab's navigation controller.
    LVMainViewController* getMainViewController() const;

    // The index of the language whose code is a prefix of `preferred` (the
    // last such code in list order), or -1.
    static long LanguageIndex(const std::string& preferred, const std::vector<std::string>& codes);
    // Files and bytes below the cache folders (each path counted once).
    struct CacheMeasure {
        std::int64_t files = 0;
        std::uint64_t bytes = 0;
    };
    static CacheMeasure MeasureCache();
    // The folders below the sandbox whose entries are the cache.
    static std::vector<std::string> CacheFolders();

    // The text of the section footers as shown.
    std::string footerText(long section) const;

    // UITableView data source and delegate.
    void tableViewWillDisplayCell(lv::UITableView&, lv::UITableViewCell& cell, lv::NSIndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    std::shared_ptr<lv::UIView> tableViewViewForFooterInSection(lv::UITableView&, long section) override;
    double tableViewHeightForFooterInSection(lv::UITableView&, long section) override;

private:
    void buildTable();
    void setCheckBox(lv::NSIndexPath at, bool on);
    void editDeviceName();
    void openReview();
    void share(lv::NSIndexPath at);
    void cacheMeasured(CacheMeasure measure);

    // The row title keys, by section.
    std::vector<std::vector<std::string>> titleKeys_;
};
