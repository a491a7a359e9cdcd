// Converting a video file of the list to MP4: a stream-copy remux on a
// background queue, beside the file, with the HUD showing the outcome.
#include <sys/stat.h>

#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/StatusBarNotice.h"
#include "server/RemuxMediaFile.h"
#include "server/ServerPath.h"
#include "shell/LVHelper.h"

using namespace lv;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string LVFilesViewController::mp4PathFor(const std::string& full) {
    return ServerPath::withoutExtension(full) + ".mp4";
}

void LVFilesViewController::convertFileToMP4(const std::string& full) { convertVideoFile(full, mp4PathFor(full)); }

void LVFilesViewController::convertVideoFile(const std::string& source, const std::string& destination) {
    if (exists(destination)) {
        StatusBarNotice::show(NSLocalizedString("File already exists!"), StatusBarNoticeStyle::Error, 2);
        LVHelper::mediumVibrate();
        return;
    }
    hudShowWithTitle(NSLocalizedString("Converting"));
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    DispatchQueue::global().async([this, alive, source, destination] {
        // The remux writes under a temporary name and leaves nothing behind
        // a failure, so only a complete file ever stands at `destination`.
        const std::int32_t result = remuxMediaFile(source.c_str(), destination.c_str());
        dispatchMainAsync([this, alive, result, destination] {
            if (!alive.lock()) return;
            if (result == 0 && exists(destination)) {
                LVHelper::mediumVibrate();
                hudChangeToDone();
                reloadFiles();
                selectFile(destination);
            } else {
                hudChangeToError(NSLocalizedString("Error"));
            }
        });
    });
}
