// Locked folders: a locked folder of the Files tab opens only after a
// fingerprint check, and one successful check opens every locked folder
// until the application next returns to the foreground (the data centre's
// lock state). Locks guard the Files tab only.
#include <algorithm>

#include "files/screens/LVFilesViewController.h"
#include "platform/auth/LAContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/StatusBarNotice.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

using namespace lv;

void LVFilesViewController::authorizeWithCompletionHandler(std::function<void()> completion) {
    LAContext context;
    context.localizedFallbackTitle = "";
    Error error;
    if (!context.canEvaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error)) {
        const std::string text =
            error.localizedDescription().empty() ? NSLocalizedString("Error") : error.localizedDescription();
        StatusBarNotice::show(text, StatusBarNoticeStyle::Error, 2);
        return;
    }
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    context.evaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, NSLocalizedString("MSG_ACCESS_FOLDER"),
                           [alive, completion = std::move(completion)](bool success, const std::optional<Error>&) {
                               if (!success) return;
                               LVDataCenter::sharedInstance().setIsFilesLocked(false);
                               if (alive.lock() && completion) completion();
                           });
}

void LVFilesViewController::lockFolder(long row) {
    if (!files_ || row < 0 || row >= long(files_->size())) return;
    const std::string name = (*files_)[std::size_t(row)];
    if (LVDataCenter::sharedInstance().isFilesLocked()) {
        // The lock changes only for the owner of the fingerprint.
        authorizeWithCompletionHandler([this, row, name] {
            if (files_ && row < long(files_->size()) && (*files_)[std::size_t(row)] == name) lockFolder(row);
        });
        return;
    }
    const std::string rel = relativePath(fullPath(name));
    auto it = std::find(lockedFolders_.begin(), lockedFolders_.end(), rel);
    if (it != lockedFolders_.end()) lockedFolders_.erase(it);
    else lockedFolders_.push_back(rel);
    tableView().reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)}, UITableViewRowAnimation::None);
    LVHelper::mediumVibrate();
    Array list;
    for (const auto& f : lockedFolders_) list.push_back(Value(f));
    UserDefaults::standard().setObject(Value(std::move(list)), kLockedFoldersKey);
    UserDefaults::standard().synchronize();
}
