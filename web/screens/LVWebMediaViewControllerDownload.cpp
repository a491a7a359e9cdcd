// Saving detected media into the documents folder "Downloaded": the name
// dialog, the download of a progressive file with the HUD and its cancel,
// the post-processing (photos re-encoded at the casting size, MP3 files
// tagged), the HLS save through the manager's file task, and the final
// store under the first free name (an HLS stream remuxed to MP4 when the
// setting asks for it). Every name typed or proposed is reduced to one safe
// file-name component first, so no title chooses a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "library/AudioCommon.h"
#include "library/MDAudioFile.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLResponse.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "server/LVHLSManager.h"
#include "server/RemuxMediaFile.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebMediaRules.h"

namespace lv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTag = "WebMediaDownload";

// Makes a random UUID for the X-Playback-Session-Id header, a new one for each download request.
std::string newUUIDString() {
    std::random_device rd;
    std::uint8_t b[16];
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    // Overwrites the high four bits and keeps the low ones: 0xAB becomes 0x4B. The next line does
    // the same for the top two bits, so 0xFF becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminating zero make 37.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// False for an empty path, a missing file and a directory. A symbolic link is followed, so one
// that leads to a regular file counts.
bool isFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The result of unlink is ignored: callers want the path clear, and a file that was not there is
// as good as one removed.
void removeFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar". A name whose only dot comes first, such as
// ".hidden", is kept whole, since cutting would leave nothing.
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The cast is unchecked, so the reference must come from this class's own weak_from_this(). Null
// when the screen has gone, which callers test before touching it.
std::shared_ptr<LVWebMediaViewController> screenOf(const std::weak_ptr<UIViewController>& weak) {
    return std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
}

// The speed shown in the HUD: bytes summed since the last display.
struct SpeedMeter {
    std::int64_t bytes = 0;
    // Start of the interval in which the bytes are being summed; both fields are reset together
    // after each display.
    TimePoint since;
};

} // namespace

std::string LVWebMediaViewController::downloadSessionIdentifier() {
    // Built from the bundle identifier so that it is the same at each launch; the system knows a
    // background session by this string.
    return Bundle::mainBundle().bundleIdentifier() + ".downloads";
}

// The fallback is returned as it is, without being reduced, so callers must pass a name that is
// already one plain component.
std::string LVWebMediaViewController::safeDownloadName(const std::string& name, const std::string& fallback) {
    std::string safe = WebMediaRules::safeFileName(name);
    return safe.empty() ? fallback : safe;
}

// ---- the action and the name ----

void LVWebMediaViewController::saveMediaItemToFiles(const WebMediaItemRef& item) {
    if (!item) return;
    // Set before the item goes either way, because onMediaItemDownloaded reads it to decide
    // whether to store the file or just play it.
    item->set(WebMediaKey::save_to_files, Value(true));
    if (item->boolForKey(WebMediaKey::hls)) {
        playHLSMediaItem(item);
        return;
    }
    if (controlPanel) controlPanel->stop();
    // A photo fetched at detection, or a medium downloaded earlier, needs neither dialog nor
    // network. The disk is asked, not just the key, so a file deleted since is downloaded again.
    if (isFile(item->stringForKey(WebMediaKey::file_downloaded))) {
        onMediaItemDownloaded(item);
        return;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    inputFileNameForMediaItem(item, [weak, item](const std::string& text) {
        auto self = screenOf(weak);
        if (!self || text.empty()) return;
        // Three names in turn: the typed one, the item's own file name if nothing usable remains
        // of it, and finally "download".
        const std::string name =
            safeDownloadName(text, safeDownloadName(item->stringForKey(WebMediaKey::file_name), "download"));
        item->set(WebMediaKey::file_name, Value(name));
        // The download goes to the temporary folder; a copy for the user reaches "Downloaded" only
        // after the post-processing.
        self->downloadMediaItem(item, (fs::path(Sandbox::temporaryPath()) / name).string());
    });
}

// Used by the progressive and the HLS save alike. The completion runs on OK alone, possibly with
// empty text, which both callers treat as giving up; Cancel does not call it.
void LVWebMediaViewController::inputFileNameForMediaItem(const WebMediaItemRef& item,
                                                         std::function<void(const std::string&)> completion) {
    if (!item) return;
    auto alert = UIAlertController::alertControllerWithTitle("", NSLocalizedString("FileName"),
                                                             UIAlertControllerStyle::Alert);
    const std::string name = item->stringForKey(WebMediaKey::file_name);
    alert->addTextFieldWithConfigurationHandler([name](UITextField& field) { field.setText(name); });
    // Puts the title on the pasteboard, where it can be pasted into the field in place of the
    // proposed name. Whatever was copied before is replaced.
    UIPasteboard::generalPasteboard().setString(item->stringForKey(WebMediaKey::title));
    // The alert owns its actions, so an action holding the alert strongly would form a cycle and
    // keep both alive.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
    alert->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedString("OK"), UIAlertActionStyle::Default, [weakAlert, completion](UIAlertAction&) {
            auto a = weakAlert.lock();
            std::string text;
            if (a && !a->textFields().empty()) text = a->textFields().front()->text();
            if (completion) completion(text);
        }));
    presentViewController(alert, true, [weakAlert] {
        // Selecting the whole proposed name lets the first key typed replace it. The alert may be
        // closed within the delay, hence the weak reference.
        RunLoop::main().schedule(seconds(0.1), [weakAlert] {
            auto a = weakAlert.lock();
            if (a && !a->textFields().empty()) a->textFields().front()->selectAll();
        });
    });
}

// ---- the download ----

void LVWebMediaViewController::downloadMediaItem(const WebMediaItemRef& item, const std::string& path) {
    if (!item || path.empty()) return;
    // There is one downloadTask member, so a download still running is stopped before its place is
    // taken.
    cancelDownload();
    hudShowProgressWithTitle(NSLocalizedString("Downloading"), true);
    // An old file at this path would otherwise pass the isFile test in the completion handler and
    // be taken for the new download.
    removeFile(path);
    // Made once and reused, as a background identifier must not be shared by two live sessions.
    // The handlers are delivered on the main queue, which is why they touch the HUD directly.
    if (!downloadSession)
        downloadSession = std::make_unique<URLSession>(
            URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(downloadSessionIdentifier()), nullptr,
            URLSession::mainQueue());

    URLRequest request(item->stringForKey(WebMediaKey::media_url));
    const std::string referer = currentPageAddress();
    if (!referer.empty()) request.setValue(referer, "Referer");
    request.setValue(newUUIDString(), "X-Playback-Session-Id");
    const std::string agent = UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent);
    if (!agent.empty()) request.setValue(agent, "User-Agent");

    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Shared, because the handler is stored as a function object and a copy of it must go on
    // counting in the same meter.
    auto meter = std::make_shared<SpeedMeter>();
    meter->since = RunLoop::main().clock().now();
    // Carries the status from the destination handler to the completion handler; 0 means that the
    // destination handler was not reached.
    auto status = std::make_shared<int>(0);
    DownloadTaskHandlers handlers;
    handlers.progress = [weak, meter](std::int64_t chunk, std::int64_t written, std::int64_t expected) {
        meter->bytes += chunk;
        auto self = screenOf(weak);
        if (!self || !self->HUD) return;
        // The expected size is not positive when the server gave no length; the bar then stays
        // where it is while the speed is still shown.
        if (expected > 0) self->HUD->setProgress(double(written) / double(expected));
        const TimePoint now = RunLoop::main().clock().now();
        const double elapsed = std::chrono::duration<double>(now - meter->since).count();
        // Shown at most once a second, as an average over the interval: 3,000,000 bytes in 1.5
        // seconds give 2,000,000 per second. Then the sum starts again from zero.
        if (elapsed >= 1.0) {
            const auto bps = static_cast<std::uint64_t>(double(meter->bytes) / elapsed);
            self->HUD->detailsLabel().setText(LVDataCenter::getReadableFileSize(bps) + "/s");
            meter->bytes = 0;
            meter->since = now;
        }
    };
    // An answer outside 200-299 is an error page, never the medium.
    handlers.destination = [path, status](const URLResponse& response) {
        *status = response.statusCode;
        if (response.statusCode < 200 || response.statusCode > 299) return std::string();
        removeFile(path);
        return path;
    };
    // Ends the download in a fixed order: errors first, then the test for a real file, then typing
    // and renaming, and only then the path is put into the item and processed.
    handlers.completion = [weak, item, path, status](const URLResponse* response, const std::string&,
                                                     std::optional<Error> error) {
        auto self = screenOf(weak);
        if (!self) {
            // The screen has gone, so nobody is told, but a failed download must not leave a
            // partial file behind.
            if (error) removeFile(path);
            return;
        }
        if (self->HUD) self->HUD->detailsLabel().setText("");
        self->downloadTask.reset();
        // A refused answer need not come with a transfer error, so one is made from the status:
        // 404 gives "The server answered 404.".
        if (!error && response && (*status < 200 || *status > 299))
            error = Error{LumivoErrorDomain, *status, "The server answered " + std::to_string(*status) + "."};
        if (error) {
            removeFile(path);
            // -999 is the URL loading system's code for a cancelled request. The user asked for
            // that, so the HUD just closes without a message.
            if (error->code == -999) {
                self->hudHide();
            } else {
                self->hudHideWithoutAnimation();
                self->showErrMsg(error);
            }
            return;
        }
        // No error was reported, yet there is no regular file at the path: treated as a failure,
        // since the steps below would work on nothing.
        if (!isFile(path)) {
            removeFile(path);
            self->hudChangeToError(NSLocalizedString("Error"));
            return;
        }
        std::string file = path;
        // With the app in front the HUD tells the result, so the notification is for the other
        // states. It fires once, half a second later; the fixed identifier makes a new request
        // replace a pending one.
        if (UIApplication::sharedApplication().applicationState() != UIApplicationState::Active) {
            UNMutableNotificationContent content;
            content.title = Bundle::mainBundle().displayName();
            content.subtitle = NSLocalizedString("Saved!");
            content.body = fs::path(file).filename().string();
            content.sound = UNNotificationSound::defaultSound();
            content.categoryIdentifier = "webMediaDownload";
            UNNotificationRequest request{"push", content, UNTimeIntervalNotificationTrigger{0.5, false}};
            UNUserNotificationCenter::currentNotificationCenter().addNotificationRequest(
                request, [](std::optional<Error> e) {
                    if (e) Log::error(kTag, "Cannot schedule the notification: %s", e->description.c_str());
                });
        }
        // Only an item still untyped is typed by the download's MIME type; a type found at
        // detection is left as it is.
        if (!item->contains(WebMediaKey::file_type) && response && !response->MIMEType.empty()) {
            WebMediaRules::updateMediaItemFileTypeWithMIMEType(*item, lowered(response->MIMEType));
            if (item->contains(WebMediaKey::file_type) && self->controlPanel && self->currentItem)
                self->controlPanel->setMediaTypeIcon(self->currentItem->stringForKey(WebMediaKey::file_type));
            // The media server serves the item by its "file_name": the file follows a name the typing gave.
            const std::string typed = item->stringForKey(WebMediaKey::file_name);
            if (!typed.empty() && typed != fs::path(file).filename().string()) {
                const std::string folder = fs::path(file).parent_path().string();
                // The free name chosen may differ from the one wanted, so file_name is read back
                // from the moved file. Name and path must agree, or the media server would look
                // for a file that is not there.
                if (auto moved = moveToFreeName(file, folder, safeDownloadName(typed, "download"))) {
                    file = *moved;
                    item->set(WebMediaKey::file_name, Value(fs::path(file).filename().string()));
                }
            }
        }
        // Set last, once the file has its final name: onMediaItemDownloaded takes the path from
        // this key.
        item->set(WebMediaKey::file_downloaded, Value(file));
        self->onMediaItemDownloaded(item);
    };
    downloadTask = downloadSession->downloadTaskWithRequest(request, std::move(handlers));
    downloadTask->resume();
}

void LVWebMediaViewController::cancelDownload() {
    if (!downloadTask) return;
    // The member is emptied before cancel() is called, so code run by the cancellation does not
    // find the old task there and cancel it again.
    auto task = std::move(downloadTask);
    downloadTask.reset();
    task->cancel();
}

// ---- after the download ----

void LVWebMediaViewController::onMediaItemDownloaded(const WebMediaItemRef& item) {
    if (!item) return;
    // Runs once per item. Saving an item again comes back here, and without the mark a photo would
    // be recompressed and lose quality each time. The mark is set even if the processing changed
    // nothing.
    if (!item->boolForKey(WebMediaKey::processed)) {
        const std::string file = item->stringForKey(WebMediaKey::file_downloaded);
        if (item->integerForKey(WebMediaKey::media_type) == int(WebMediaType::Photo))
            processDownloadedImage(file);
        else if (lowered(fs::path(file).extension().string()) == ".mp3")
            processDownloadedMp3(item);
        item->set(WebMediaKey::processed, Value(true));
    }
    if (item->boolForKey(WebMediaKey::save_to_files)) {
        // A photo fetched at detection has no HUD yet: the result shows in one.
        if (!HUD) hudShowWithTitle("");
        std::weak_ptr<UIViewController> weak = weak_from_this();
        saveDownloadedFileToFiles(item, [weak](const std::optional<std::string>& stored) {
            auto self = screenOf(weak);
            if (!self) return;
            if (stored)
                self->hudChangeToSaved();
            else
                self->hudChangeToError(NSLocalizedString("Error"));
        });
    } else {
        hudHide();
    }
    // Playback follows whether or not the file was to be saved: on the chosen renderer through
    // playMediaItem, otherwise on this device, for which the item must first become the current
    // one.
    if (hasMediaRenderer) {
        playMediaItem(item);
    } else {
        currentItem = item;
        playCurrentMediaLocally();
    }
}

// Replaces the file by a version at casting size, under the same path. If the picture cannot be
// decoded or resized, the file stays as downloaded.
void LVWebMediaViewController::processDownloadedImage(const std::string& path) {
    UIImage image = UIImage::imageWithContentsOfFile(path);
    if (!image) return;
    const std::string ext = lowered(fs::path(path).extension().string());
    UIImage resized = LVDataCenter::getResizedImage(image);
    if (!resized) return;
    std::optional<std::vector<std::uint8_t>> bytes;
    // Encoded in the format its extension names, so the name and the recorded type remain true.
    // Other formats are left untouched, since there is no encoder for them here.
    if (ext == ".jpg" || ext == ".jpeg")
        bytes = UIImageJPEGRepresentation(resized, 0.7);
    else if (ext == ".png")
        bytes = UIImagePNGRepresentation(resized);
    else
        return;
    std::string error;
    // A failed write is logged and goes no further; the item continues to be saved and played.
    if (!bytes || !AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                     &error))
        Log::error(kTag, "Cannot write the resized image %s: %s", path.c_str(), error.c_str());
}

void LVWebMediaViewController::processDownloadedMp3(const WebMediaItemRef& item) {
    const std::string path = item->stringForKey(WebMediaKey::file_downloaded);
    // A file that already has artwork is taken as tagged and is not rewritten, even if its title
    // or artist is missing.
    if (!isFile(path) || !MDAudioFile::artworksForFileAtPath(path).empty()) return;
    MDAudioFile file(path);
    // An empty tag counts as missing, so that the substitutes below fill it.
    auto field = [&](const char* key) -> std::optional<std::string> {
        if (!file.fileInfoDict()) return std::nullopt;
        auto it = file.fileInfoDict()->find(key);
        if (it == file.fileInfoDict()->end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    std::optional<std::string> title = field("title"), album = field("album"), artist = field("artist");
    // Existing tags win. A missing artist becomes the device name and a missing title the item's
    // title; the album has no substitute and may stay absent.
    if (!artist) artist = UserDefaults::standard().stringForKey(SettingsKey::DeviceName);
    if (!title) title = item->stringForKey(WebMediaKey::title);
    // The panel's thumbnail, usually the picture of this medium, is preferred; without a panel or
    // a picture the built-in music image is used.
    UIImage art = controlPanel ? controlPanel->thumbnail() : UIImage();
    if (!art) art = UIImage::imageNamed("thumb_music");
    AudioCommon::writeMP3TagsTo(path, title, album, artist, art);
}

// ---- into "Downloaded" ----

void LVWebMediaViewController::saveDownloadedFileToFiles(
    const WebMediaItemRef& item, std::function<void(const std::optional<std::string>&)> done) {
    // Each path below ends in one call of this, with the stored path or with nothing for a
    // failure, so the caller's HUD is always brought to an end.
    auto finish = [done](const std::optional<std::string>& stored) {
        if (!stored) Log::error(kTag, "Nothing was stored in Downloaded");
        if (done) done(stored);
    };
    if (!item) return finish(std::nullopt);
    // The presence of this key, set by HLSSaveFinished, marks a saved stream and chooses both the
    // source file and the remux branch.
    const bool hls = item->contains(WebMediaKey::file_downloaded_ts);
    const std::string source =
        item->stringForKey(hls ? WebMediaKey::file_downloaded_ts : WebMediaKey::file_downloaded);
    const std::string folder = LVDataCenter::downloadPath();
    std::error_code ec;
    // The error code form does not throw. An existing folder is no error, and if the folder cannot
    // be made, storing the file fails below.
    fs::create_directories(folder, ec);
    const std::string name = fs::path(source).filename().string();
    if (!isFile(source) || name.empty()) return finish(std::nullopt);
    // Without a remux the file is stored at once, so the callback runs before this method returns.
    // The remux path calls it later.
    if (!hls || !UserDefaults::standard().boolForKey(SettingsKey::AutoTS2MP4))
        return finish(linkToFreeName(source, folder, name));

    // The manager deletes its file at its next reset: the remux reads a
    // second name of it that only this save owns.
    const std::string own = source + ".saving";
    // A leftover of an interrupted save would make link() fail, as it does not replace an existing
    // name.
    removeFile(own);
    // A hard link keeps the data alive when the manager deletes its own name. Where no link can be
    // made, the original file is read directly.
    const std::string input = ::link(source.c_str(), own.c_str()) == 0 ? own : source;
    // Remuxing a long stream takes time and would freeze the screen on the main thread. The
    // strings are captured by value because this method has returned by then.
    DispatchQueue::global().async([input, source, own, folder, name, finish] {
        // "clip.ts" becomes "clip.mp4", or the next free name if that is taken in the folder.
        const std::string mp4 = folder + "/" + freeFileName(folder, withoutExtension(name) + ".mp4");
        const std::int32_t result = remuxMediaFile(input.c_str(), mp4.c_str());
        std::optional<std::string> stored;
        if (result == 0 && isFile(mp4)) {
            stored = mp4;
        } else {
            Log::error(kTag, "Remuxing %s failed (%d): the stream is saved as it is", name.c_str(), int(result));
            // The stream itself is kept under its own name, so a failed remux does not cost the
            // user the download.
            stored = linkToFreeName(input, folder, name);
        }
        // Removes just the second name made here. If the link failed, the input is the manager's
        // file, which is not this method's to delete.
        if (input == own) removeFile(own);
        dispatchMainAsync([stored, finish, remuxed = result == 0] {
            if (remuxed && stored) UIImpactFeedbackGenerator(UIImpactFeedbackStyle::Medium).impactOccurred();
            finish(stored);
        });
    });
}

// ---- the HLS save ----

std::string LVWebMediaViewController::proposedHLSFileName(const WebMediaItem& item) const {
    std::string base = withoutExtension(item.stringForKey(WebMediaKey::file_name));
    // Many streams are called "index.m3u8", which says nothing about the medium; the page's title
    // serves better, if there is one.
    if (base == "index" && !currentPageTitle().empty()) base = currentPageTitle();
    std::string name = safeDownloadName(base + ".ts", "stream.ts");
    // The plain name is already taken in "Downloaded", so the local date and time, down to the
    // second, is proposed instead.
    if (fs::exists(fs::path(LVDataCenter::downloadPath()) / name)) {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // The pattern yields 19 characters, well within the buffer.
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        name = std::string(text) + ".ts";
    }
    return name;
}

// Needs a retrieved model. The proposed name is put into the item first, because the dialog shows
// file_name as its text.
void LVWebMediaViewController::saveHLSMediaItem(const WebMediaItemRef& item) {
    if (!item || !item->hlsModel) return;
    item->set(WebMediaKey::file_name, Value(proposedHLSFileName(*item)));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    inputFileNameForMediaItem(item, [weak, item](const std::string& text) {
        auto self = screenOf(weak);
        if (!self || text.empty() || !item->hlsModel) return;
        // The typed extension gives way to ".ts", the format being saved: "movie.mp4" becomes
        // "movie.ts". The name is reduced again after the extension is added.
        const std::string name = safeDownloadName(withoutExtension(safeDownloadName(text, "stream")) + ".ts", "stream.ts");
        item->set(WebMediaKey::file_name, Value(name));
        const std::string target = (fs::path(Sandbox::temporaryPath()) / name).string();
        // If the manager does not take the task, file_ts stays unset and no progress HUD appears,
        // so the item does not look like one being saved.
        if (!LVHLSManager::sharedInstance().downloadToFile(target, *item->hlsModel)) return;
        // Marks a save in progress. HLSSaveFinished and HLSSaveSegmentDownloadFailed look for this
        // key on the current item.
        item->set(WebMediaKey::file_ts, Value(target));
        self->hudShowProgressWithTitle(NSLocalizedString("Downloading"), true);
    });
}

void LVWebMediaViewController::HLSSaveSegmentDownloaded(std::int64_t segment, std::int64_t total) {
    // 3 of 12 segments give 0.25. The test for a positive total avoids a division by zero.
    if (HUD && total > 0) HUD->setProgress(double(segment) / double(total));
}

void LVWebMediaViewController::HLSSaveSegmentDownloadFailed(const Error& error) {
    // The incomplete file is deleted and the mark removed, so the item no longer counts as being
    // saved. The common HLS failure handling then follows in either case.
    if (currentItem && currentItem->contains(WebMediaKey::file_ts)) {
        removeFile(currentItem->stringForKey(WebMediaKey::file_ts));
        currentItem->remove(WebMediaKey::file_ts);
    }
    HLSManagerFailedWithError(error);
}

void LVWebMediaViewController::HLSSaveBpsUpdated(std::uint64_t bps) {
    // A speed of 0 clears the text, so no stale figure is left standing.
    if (HUD) HUD->detailsLabel().setText(bps ? LVDataCenter::getReadableFileSize(bps) + "/s" : "");
}

void LVWebMediaViewController::HLSSaveFinished() {
    if (HUD) HUD->detailsLabel().setText("");
    if (!currentItem || !currentItem->contains(WebMediaKey::file_ts)) return;
    // Holds the item itself, since currentItem may come to point at another one while the stream
    // is being stored.
    WebMediaItemRef item = currentItem;
    // The path moves from the "in progress" key to the "finished" one, which makes
    // saveDownloadedFileToFiles treat the item as a stream. Removing file_ts also makes a second
    // finish message do nothing.
    item->set(WebMediaKey::file_downloaded_ts, item->get(WebMediaKey::file_ts));
    item->remove(WebMediaKey::file_ts);
    // "Saved!" once the stream is in "Downloaded" (a remux takes a moment).
    if (!HUD) hudShowWithTitle("");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    saveDownloadedFileToFiles(item, [weak](const std::optional<std::string>& stored) {
        auto self = screenOf(weak);
        if (!self) return;
        if (stored)
            self->hudChangeToSaved();
        else
            self->hudChangeToError(NSLocalizedString("Error"));
    });
}

} // namespace lv
