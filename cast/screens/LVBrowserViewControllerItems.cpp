// The server browser's item context menu and its actions: play on this
// device, save into "Downloaded" and share; folders offer the favourite.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cast/screens/LVBrowserViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HTTPDownloadOperation.h"
#include "platform/net/URLError.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIContextMenuInteraction.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "shell/LVDataCenter.h"

using namespace lv;

namespace {

constexpr const char* kLogTag = "BrowserView";
// Counted in bytes and not characters, so a name in multi-byte UTF-8 may hold far fewer characters
// than this.
constexpr std::size_t kMaxNameBytes = 255;

// Decodes %XX escapes; an escape that is not two hex digits stays as it is.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            // Both digits are consumed together with the percent sign, so decoded output is never
            // decoded a second time: "%2541" gives "%41".
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Cuts a name to at most `limit` bytes without splitting a UTF-8 character,
// keeping a short extension.
std::string Shortened(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::string ext;
    std::size_t dot = name.rfind('.');
    // An extension counts only up to 16 bytes with its dot, and not if the dot leads the name. A
    // longer tail is treated as part of the name and may be cut.
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext = name.substr(dot);
    // For a limit of 255 and a name of 300 bytes ending in ".mp4", 251 bytes are kept. The loop
    // then steps back over UTF-8 continuation bytes (10xxxxxx) to the start of a character, so the
    // result may be a little under the limit. The limit must not be smaller than the extension, or
    // this subtraction wraps around.
    std::size_t keep = limit - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + ext;
}

} // namespace

// Turns a name from the server into a single path component: separators and zero bytes become
// underscores, and other control characters are dropped. An empty result means that nothing usable
// was left and the caller must pick another name.
std::string LVBrowserViewController::safeFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '/' || c == '\0' || c == '\\') out += '_';
        else if (static_cast<unsigned char>(c) < 0x20) continue;
        else out += c;
    }
    // Leading and trailing blanks and dots make names that hide or vanish.
    std::size_t a = out.find_first_not_of(" .");
    // Whenever `a` was found, this finds a character too, at or after `a`, so the length computed
    // below is at least 1.
    std::size_t b = out.find_last_not_of(" ");
    if (a == std::string::npos) return {};
    out = out.substr(a, b - a + 1);
    out = Shortened(out, kMaxNameBytes);
    if (out.empty() || out == "." || out == "..") return {};
    return out;
}

std::string LVBrowserViewController::downloadFileName(const Value& item) {
    // Decoded before it is split, so an encoded slash separates components as well: "a%2Fb.mp4"
    // after the host gives "b.mp4" and not "a_b.mp4".
    std::string decoded = PercentDecoded(item["url"].asString());
    // The last path component of the decoded URL text (a query stays part of it).
    std::size_t scheme = decoded.find("://");
    std::string path = scheme == std::string::npos ? decoded : decoded.substr(scheme + 3);
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::string name = safeFileName(last);
    if (name.empty()) name = safeFileName(item["Title"].asString());
    if (name.empty()) name = "download";
    return name;
}

// Creates an empty file under a unique name and returns its path, or an empty string on failure,
// which downloadMedia reports to the user. Whoever takes the path has to remove the file if it
// isn't used.
std::string LVBrowserViewController::downloadTempPath() {
    // Our own folder and a name of ours: no name from the server ever meets
    // a file of someone else's, and a link planted there is not followed.
    std::string folder = Sandbox::temporaryPath();
    Sandbox::ensureDirectory(folder);
    std::string pattern = folder + "/download-XXXXXX";
    // mkostemp replaces the X characters in place, so `pattern` holds the real path afterwards.
    // The file stays after the descriptor is closed, which keeps the name taken until the download
    // writes to it.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        Log::warning(kLogTag, "no temporary file in %s: %s", folder.c_str(), std::strerror(errno));
        return {};
    }
    ::close(fd);
    return pattern;
}

std::shared_ptr<UIContextMenuConfiguration> LVBrowserViewController::tableViewContextMenuConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath ip, CGPoint) {
    const Value* item = itemAt(ip.row);
    return item ? contextMenuForItem(item) : nullptr;
}

// Gives no menu for an entry that is no dictionary. A folder's one action is the favourite, and
// those are filed by server name, so a folder without a server name gets no menu either.
std::shared_ptr<UIContextMenuConfiguration> LVBrowserViewController::contextMenuForItem(const Value* found) {
    if (!found || !found->isDictionary()) return nullptr;
    bool container = (*found)["IsContainer"].asBool();
    if (container && !serverName) return nullptr;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // `found` leads into the listing, which a reload may replace while the menu is open, so the
    // actions work on a copy.
    Value item = *found;  // held by the actions
    return UIContextMenuConfiguration::configurationWithIdentifier(
        "", [weak, item, container](const std::vector<std::shared_ptr<UIMenuElement>>&) {
            std::vector<std::shared_ptr<UIMenuElement>> actions;
            if (container) {
                actions.push_back(UIAction::actionWithTitle(
                    NSLocalizedString("WEB_ADD_BOOKMARK"), UIImage::systemImageNamed("bookmark"), "",
                    [weak, item](UIAction&) {
                        auto keep = weak.lock();
                        if (auto* b = dynamic_cast<LVBrowserViewController*>(keep.get()))
                            b->favoriteActionForMediaItem(item.asDictionary());
                    }));
            } else {
                actions.push_back(UIAction::actionWithTitle(
                    NSLocalizedString("FILE_QUICK_LOOK"), UIImage::systemImageNamed("eye"), "",
                    [weak, item](UIAction&) {
                        auto keep = weak.lock();
                        auto* b = dynamic_cast<LVBrowserViewController*>(keep.get());
                        if (!b) return;
                        // The item's type is stored before playMediaLocally is called, so playback
                        // starts with the new type already in place.
                        b->setCurrentMediaItemsType(static_cast<std::uint64_t>(item["Type"].asInteger()));
                        b->mediaType = static_cast<MediaTypeCode>(item["Type"].asInteger());
                        b->playMediaLocally(item);
                    }));
                actions.push_back(UIAction::actionWithTitle(
                    NSLocalizedString("SAVE_TO_FILES"), UIImage::systemImageNamed("folder"), "",
                    [weak, item](UIAction&) {
                        auto keep = weak.lock();
                        if (auto* b = dynamic_cast<LVBrowserViewController*>(keep.get()))
                            b->downloadActionForMediaItem(item);
                    }));
                actions.push_back(UIAction::actionWithTitle(
                    NSLocalizedString("FILE_SHARE"), UIImage::systemImageNamed("square.and.arrow.up"), "",
                    [weak, item](UIAction&) {
                        auto keep = weak.lock();
                        if (auto* b = dynamic_cast<LVBrowserViewController*>(keep.get()))
                            b->shareActionForMediaItem(item);
                    }));
            }
            return UIMenu::menuWithTitle("", {}, 0, actions);
        });
}

void LVBrowserViewController::downloadActionForMediaItem(const Value& item) {
    auto alert = std::make_shared<AlertView>("", NSLocalizedString("SAVE_TO_FILES") + "?");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addButton(NSLocalizedString("Cancel"), [] {}, true);
    // The temporary file is created only after the user agrees and if the browser still exists;
    // made any earlier, it would be left behind on Cancel.
    alert->addButton(NSLocalizedString("OK"), [weak, item] {
        auto keep = weak.lock();
        if (auto* b = dynamic_cast<LVBrowserViewController*>(keep.get()))
            b->downloadMedia(item, downloadTempPath());
    });
    alert->transitionStyle = AlertViewTransition::DropDown;
    alert->show();
}

// Downloads into tempPath and moves the finished file into the download folder under a free name.
// One download counts as current, the one in downloadOperation_; callbacks of any other may not
// change the HUD's progress or hide it. The completion moves or removes the temporary file on
// every path.
void LVBrowserViewController::downloadMedia(const Value& item, const std::string& tempPath) {
    if (downloadOperation_) {
        // The member is emptied before cancel, so that a completion called from inside cancel
        // already finds itself replaced. It then removes its own file without hiding the HUD of
        // the new download.
        auto running = std::move(downloadOperation_);
        running->cancel();
    }
    hudShowWithTitle(NSLocalizedString("Downloading"));
    if (HUD) {
        HUD->setMode(ProgressHUDMode::AnnularDeterminate);
        HUD->setProgress(0.01);
        std::weak_ptr<UIViewController> weak = weak_from_this();
        auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
            auto keep = weak.lock();
            if (auto* b = dynamic_cast<LVBrowserViewController*>(keep.get())) b->handleHudSingleTap();
        });
        tap->numberOfTapsRequired = 1;
        tap->numberOfTouchesRequired = 1;
        HUD->addGestureRecognizer(tap);
    }

    if (tempPath.empty()) {
        hudHide();
        showErrorMsg(makeURLError(URLErrorCode::CannotCreateFile).localizedDescription());
        return;
    }
    auto operation = std::make_shared<HTTPDownloadOperation>(item["url"].asString(), tempPath);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // A bare pointer, because the operation owns this closure and a shared pointer in it would
    // keep the operation alive through itself. It is only compared, never followed.
    HTTPDownloadOperation* raw = operation.get();
    operation->progress = [weak, raw](std::int64_t, std::int64_t total, std::int64_t expected) {
        auto keep = weak.lock();
        auto* b = dynamic_cast<LVBrowserViewController*>(keep.get());
        if (!b || b->downloadOperation_.get() != raw || !b->HUD) return;
        // With 25 of 100 bytes the bar shows 0.25. A negative `expected` means that the size is
        // unknown; the total is then divided by itself and the bar shows full, as it does when
        // both are 0.
        double whole = expected < 0 ? static_cast<double>(total) : static_cast<double>(expected);
        b->HUD->setProgress(whole > 0 ? static_cast<double>(total) / whole : 1.0);
    };
    // The name is worked out now and captured, so the completion needs neither the item nor the
    // listing.
    operation->completion = [weak, tempPath, name = downloadFileName(item)](HTTPDownloadOperation& op) {
        auto keep = weak.lock();
        auto* b = dynamic_cast<LVBrowserViewController*>(keep.get());
        std::error_code ec;
        // The browser is gone, so nobody can be told of the result; the temporary file must still
        // go.
        if (!b) {
            std::filesystem::remove(tempPath, ec);
            return;
        }
        // Decided before the member is reset, since the comparison would fail afterwards and the
        // check for a replaced download below depends on it.
        bool current = b->downloadOperation_.get() == &op;
        if (current) {
            b->hudHide();
            b->downloadOperation_.reset();
        }
        if (op.isCancelled() || op.state() == HTTPDownloadOperation::State::Error) {
            // A cancelled operation stays silent here, as handleHudSingleTap has already shown its
            // own message.
            if (op.error() && !op.isCancelled()) {
                Log::warning(kLogTag, "download of %s failed: %s", op.url().c_str(),
                             op.error()->localizedDescription().c_str());
                b->showErrorMsg(op.error()->localizedDescription());
            }
            std::filesystem::remove(tempPath, ec);
            return;
        }
        // A download that finished just after being replaced is thrown away, not saved.
        if (!current || !op.isFinished() || !std::filesystem::exists(tempPath, ec)) {
            std::filesystem::remove(tempPath, ec);
            return;
        }
        b->hudShowWithTitle(NSLocalizedString("Saving..."));
        std::string folder = LVDataCenter::downloadPath();
        std::filesystem::create_directories(folder, ec);
        // Cleared so that a failure below is not explained by an error left over from some earlier
        // call.
        errno = 0;
        std::optional<std::string> stored = moveToFreeName(tempPath, folder, name);
        if (stored) {
            b->hudChangeToSaved();
            return;
        }
        // A failed move must not read as saved, and leaves nothing behind.
        std::string why = errno ? std::strerror(errno) : std::string("cannot be written");
        // If the folder could not be created, that is the real cause, and it takes precedence over
        // the errno of the move that followed from it.
        if (ec) why = ec.message();
        Log::warning(kLogTag, "download not saved into %s: %s", folder.c_str(), why.c_str());
        std::filesystem::remove(tempPath, ec);
        b->hudChangeToError(why);
    };
    // Stored before start, because the callbacks compare themselves with this member. The other
    // way round, an early completion would take itself for a replaced download and delete its
    // file.
    downloadOperation_ = operation;
    operation->start();
}

// Cancels from the HUD. As in downloadMedia, the member is emptied before cancel, so the
// completion only removes the temporary file and doesn't touch the HUD again.
void LVBrowserViewController::handleHudSingleTap() {
    hudHide();
    if (downloadOperation_) {
        auto running = std::move(downloadOperation_);
        running->cancel();
    }
    showErrorMsg(NSLocalizedString("Cancelled"));
}

void LVBrowserViewController::shareActionForMediaItem(const Value& item) {
    // Kept in a member because the options menu outlives this call; a local variable would drop
    // this reference while the menu is still open. It is released in the dismissal callback, which
    // arrives because the browser sets itself as delegate.
    docController_ = UIDocumentInteractionController::interactionControllerWithURL(item["url"].asString());
    if (!docController_) return;
    docController_->delegate = this;
    docController_->presentOptionsMenuFromRect(CGRect(), view(), true);
}

void LVBrowserViewController::documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController&) {
    docController_.reset();
}
