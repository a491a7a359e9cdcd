// The cache of the settings screen: measured on a background queue, cleared
// after the user confirms. Only folders inside the sandbox are touched.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/AlertView.h"
#include "shell/LVDataCenter.h"
#include "shell/settings/OptionsViewController.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

// `path` made absolute and resolved as far as it exists, without a trailing separator.
fs::path Resolved(const std::string& path) {
    // Symbolic links are resolved so that two spellings of one folder compare equal. If that
    // fails, the path is only tidied as text.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::path(path).lexically_normal();
    // A path such as "/a/b/" ends in an empty component, which would make it differ from "/a/b" in
    // the comparisons below. The root path is left as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Compares component by component, not as text, so "/a/bc" is not inside "/a/b". A folder counts
// as inside itself, which is why callers test for equality separately.
bool Inside(const fs::path& path, const fs::path& folder) {
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    (void)unused;
    return end == folder.end();
}

} // namespace

std::vector<std::string> OptionsViewController::CacheFolders() {
    const fs::path sandbox = Resolved(Sandbox::root());
    std::vector<fs::path> candidates = {Resolved(ImageCache::sharedImageCache().directory()),
                                        Resolved(LVDataCenter::ourCachePath()), Resolved(Sandbox::temporaryPath()),
                                        Resolved(Sandbox::cachesPath())};
    std::vector<std::string> folders;
    for (const fs::path& folder : candidates) {
        // Never the sandbox itself nor anything outside it.
        if (folder == sandbox || !Inside(folder, sandbox)) continue;
        // A folder inside another one of the list is walked with it.
        bool covered = false;
        // With "/s/Caches" and "/s/Caches/x" as candidates only the first is kept, so no file is
        // counted twice. The covering folder must itself lie below the sandbox; otherwise a
        // candidate that was rejected could hide a valid one.
        for (const fs::path& other : candidates)
            if (other != folder && Inside(folder, other) && other != sandbox && Inside(other, sandbox)) covered = true;
        // Equal candidates do not cover each other, so the search of the result keeps a repeated
        // path out.
        if (!covered && std::find(folders.begin(), folders.end(), folder.string()) == folders.end())
            folders.push_back(folder.string());
    }
    return folders;
}

// Runs on a background queue and is static, so it cannot touch the controller's fields.
OptionsViewController::CacheMeasure OptionsViewController::MeasureCache() {
    CacheMeasure measure;
    for (const std::string& folder : CacheFolders()) {
        std::error_code ec;
        // A folder that is missing or cannot be opened sets the error and adds nothing. An error
        // while advancing ends the walk of that folder, and what was counted so far stands.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            // Looks at the link itself, not its target: a symbolic link adds one to the file count
            // but no bytes. Directories are not counted.
            fs::file_status status = it->symlink_status(kind);
            if (kind || fs::is_directory(status)) continue;
            ++measure.files;
            if (fs::is_regular_file(status)) {
                std::uint64_t size = it->file_size(kind);
                if (!kind) measure.bytes += size;
            }
        }
    }
    return measure;
}

void OptionsViewController::onClearCache(UIResponder*) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto alert = std::make_shared<AlertView>(NSLocalizedString("Warning"), NSLocalizedString("ASK_CLEAR_CACHE"));
    alert->addButton(NSLocalizedString("Cancel"), {}, true);
    alert->addButton(NSLocalizedString("OK"), [weak] {
        auto self = std::static_pointer_cast<OptionsViewController>(weak.lock());
        if (!self) return;
        self->hudShowWithTitle(NSLocalizedString("Please wait..."));
        // Clearing runs on the main thread and blocks it, so the delay gives the HUD a chance to
        // be drawn first. The weak reference is checked again, as the screen may go in the
        // meantime.
        dispatchMainAfter(std::chrono::milliseconds(100), [weak] {
            if (auto me = std::static_pointer_cast<OptionsViewController>(weak.lock())) me->clearCache();
        });
    });
    alert->show();
}

// Main thread only, and expects the HUD shown by onClearCache, which it turns to its done state.
// Membership in CacheFolders is checked before a folder is emptied or removed by name, which keeps
// deletion below the sandbox.
void OptionsViewController::clearCache() {
    ImageCache& images = ImageCache::sharedImageCache();
    images.clearMemory();
    images.clearDisk();
    const std::vector<std::string> folders = CacheFolders();
    const std::string temporary = Resolved(Sandbox::temporaryPath()).string();
    const std::string ours = Resolved(LVDataCenter::ourCachePath()).string();
    std::error_code ec;
    // The temporary folder's entries, the application's cache folder whole,
    // then whatever else the cache folders hold.
    if (std::find(folders.begin(), folders.end(), temporary) != folders.end())
        for (const auto& entry : fs::directory_iterator(temporary, ec)) fs::remove_all(entry.path(), ec);
    if (std::find(folders.begin(), folders.end(), ours) != folders.end()) fs::remove_all(ours, ec);
    for (const std::string& folder : folders) {
        // This folder was removed whole above. The others stay in place and lose only their
        // entries.
        if (folder == ours) continue;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            // A separate error code for each entry: one that cannot be removed is passed over and
            // the loop goes on.
            std::error_code each;
            fs::remove_all(entry.path(), each);
        }
    }
    hudChangeToDone();
    // The figures are set to zero without measuring again; the next appearance of the screen
    // measures afresh. The reload then renews the footer.
    cacheFilesCount = 0;
    cacheSize = 0;
    if (btnClear) btnClear->setEnabled(false);
    tableView().reloadData();
}
