// The about section of the settings screen: help, review and share.
#include <chrono>

#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/AppLinks.h"
#include "shell/LVHelper.h"
#include "shell/SettingsKeys.h"
#include "shell/settings/OptionsViewController.h"

using namespace lv;

// Serves both the bar button and the help row; the sender is ignored, so passing null is fine.
void OptionsViewController::onHelp(UIResponder*) { showHelp(); }

void OptionsViewController::openReview() {
    UIApplication::sharedApplication().openURL(AppLinks::storeReviewURL());
    // Gone to the store: the user is taken to have rated.
    dispatchMainAfter(std::chrono::seconds(6), [] {
        // Looks once, six seconds after the link was opened. If the application is active at that
        // moment, nothing is stored and AppRated keeps its value.
        if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Active) return;
        UserDefaults::standard().setBool(true, SettingsKey::AppRated);
        UserDefaults::standard().synchronize();
    });
}

// Gives up quietly when the home screen or its sheet is not available. The index path serves only
// to anchor the popover at the tapped row.
void OptionsViewController::share(NSIndexPath at) {
    LVMainViewController* home = getMainViewController();
    if (!home) return;
    std::shared_ptr<UIActivityViewController> sheet = home->shareActivityViewController();
    if (!sheet) return;
    UITableViewCell* cell = tableView().cellForRowAtIndexPath(at);
    sheet->modalPresentationStyle = UIModalPresentationStyle::Popover;
    // A row that is not on screen has no cell, and then the anchor is left unset.
    if (cell) {
        CGRect bounds = cell->bounds();
        // The popover points at a 1 by 1 rectangle in the middle of the cell: for a cell of 300 by
        // 44 with its origin at zero, that is (150, 22).
        sheet->popoverPresentationController().sourceView = cell;
        sheet->popoverPresentationController().sourceRect = {
            {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2}, {1, 1}};
    }
    sheet->completionWithItemsHandler = [](const std::string& activityType, bool completed,
                                           const std::optional<Error>&) {
        // Thanks and tracking need both a finished share and a named activity; anything else is
        // logged as cancelled. The handler captures nothing, so it does not depend on this screen
        // still existing.
        if (completed && !activityType.empty()) {
            Log::info("Options", "Share %s - Done", activityType.c_str());
            LVHelper::showNotify(NSLocalizedString("Completed!"), std::string("thanks"));
            if (auto tracker = Analytics::sharedInstance().defaultTracker())
                tracker->sendEvent("Actions", "Options - Shared", activityType);
        } else {
            Log::info("Options", "share - Cancelled");
        }
    };
    presentViewController(sheet, true);
}
