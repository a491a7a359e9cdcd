// Playing the files of the list: a tap casts a media file to the selected
// renderer or plays it here (music in the panel, video in a player screen,
// transport streams through a one-entry playlist of our server, photos in
// the photo browser, anything else in the preview); the panel's previous,
// next, stop and end of play move through the list by the play mode, and
// photos run as a slideshow.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "files/screens/LVFilesViewController.h"
#include "library/MDAudioFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "server/LVMediaPlayerController.h"
#include "server/ServerPath.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"

using namespace lv;

namespace {

constexpr const char* kTag = "Files";

// The path is followed through links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Folders, and links of any kind, by the entry's own attributes.
bool isFolderOrLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
}

// Unlike isFolderOrLink this follows links: a link to a folder is a directory here, and a path
// that cannot be read is not.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The server path of a file of the documents folder: "$/Files" + "/Music/a.mp3".
std::string filesServerPath(const std::string& relative) {
    // A path without a leading slash gets one: "a.mp3" gives "$/Files/a.mp3", and an empty path
    // gives "$/Files/".
    if (relative.empty() || relative.front() != '/') return "$/Files/" + relative;
    return "$/Files" + relative;
}

// Only builds the screen; the caller pushes it. The URL may be a local file URL or one of our
// server, as both kinds are passed in.
std::shared_ptr<LVMediaPlayerController> playerScreen(const std::string& title, const std::string& url) {
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(Dictionary{{"title", Value(title)}, {"media_url", Value(url)}});
    player->hidesBottomBarWhenPushed = true;
    return player;
}

void failedToPlay() { StatusBarNotice::show(NSLocalizedString("ERR_FAILED_TO_PLAY"), StatusBarNoticeStyle::Error, 2); }

} // namespace

// ---- the tap ----

void LVFilesViewController::didTapFileAtRow(long g) {
    // Nothing is changed until the row has proved to be an existing file, so a tap on a stale row
    // leaves the selection and the playback as they were.
    if (!isRow(g)) return;
    const std::string full = fullPath((*files_)[std::size_t(g)]);
    if (!exists(full)) return;
    // Rows are played as files; a folder named like a video is not one.
    if (isDirectory(full)) return;
    // The old selection is kept before it is overwritten: its row must be redrawn without the
    // highlight, and the photo branch below compares it with the new row to tell a second tap on
    // the same photo.
    const long f = selectedFileIndex_;
    std::vector<NSIndexPath> redraw{NSIndexPath::indexPathForRow(g, 0)};
    // A second tap on the same row lists it once, and an old index that is no longer a row is left
    // out of the reload.
    if (f != g && isRow(f)) redraw.push_back(NSIndexPath::indexPathForRow(f, 0));
    selectedFileIndex_ = g;
    selectedFileType_ = LVHelper::getFileTypeByName(full);
    const MediaTypeCode type = selectedFileType_;
    // selectedFileType_ keeps the exact type, while this one is narrowed for the panel and its
    // media info: whatever is not a photo, video or music counts as Files.
    currentMediaItemsType =
        (type == MediaType::Photo || type == MediaType::Video || type == MediaType::Music) ? type : MediaType::Files;
    if (isViewLoaded()) tableView().reloadRowsAtIndexPaths(redraw, UITableViewRowAnimation::None);
    mediaType = currentMediaItemsType;

    // A file without a media type is never cast; it goes to the preview here even when a renderer
    // is selected.
    if (type == MediaType::None) {
        playCurrentMediaLocally();
        return;
    }
    LVMediaManager& manager = LVMediaManager::shareInstance();
    if (manager.hasMediaRenderer()) {
        // The first tap on a photo shows just that photo and ends a slideshow; a tap on the photo
        // already selected starts one. onEndOfPlay relies on this: it selects the next photo
        // before calling here, so that f == g holds and the slideshow goes on. The toast is
        // skipped then, because autoplay is already on.
        if (type == MediaType::Photo) {
            if (f == g) {
                if (!autoPlay_ && isViewLoaded())
                    ToastMessage::show(NSLocalizedString("Playing"), view(), ToastPosition::Center, 1.5);
                setAutoPlay(true);
            } else {
                setAutoPlay(false);
            }
        } else {
            setAutoPlay(true);
        }
        castSelectedFile(full);
        return;
    }
    if (mediaRendererDetected() && showMediaRendererMenu) {
        // The menu may answer after this screen is gone. The handler holds only a weak token and
        // must check it before it touches any member through this.
        std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
        SelectRendererWithCompletionHandler(
            [this, alive, full, type](std::int64_t tag) {
                if (!alive.lock()) return;
                // A negative tag means playing here instead of casting.
                if (tag < 0) {
                    playCurrentMediaLocally();
                    return;
                }
                // Music and video run on through the list; a photo cast from the menu is shown
                // alone until it is tapped again.
                setAutoPlay(type != MediaType::Photo);
                castSelectedFile(full);
            },
            true);
        return;
    }
    playCurrentMediaLocally();
}

// The panel is filled first because playCurrentMedia takes the duration from it. The delayed call
// reads selectedFileIndex_ when it runs, not the path given here, so if another row is selected
// within the 0.1 s, that one is played.
void LVFilesViewController::castSelectedFile(const std::string& full) {
    if (controlPanel) {
        controlPanel->willSetMediaItem();
        updateControlPanelWithFile(full);
    }
    RunLoop::main().schedule(seconds(0.1), [this] { playCurrentMedia(); }, this);
}

void LVFilesViewController::updateControlPanelWithFile(const std::string& full) {
    if (!controlPanel) return;
    LVControlView& panel = *controlPanel;
    const MediaTypeCode type = LVHelper::getFileTypeByName(full);
    // The panel knows three kinds here; everything that is neither music nor video is shown as a
    // photo.
    panel.setMediaType(type == MediaType::Music ? MediaType::Music
                       : type == MediaType::Video ? MediaType::Video
                                                  : MediaType::Photo);
    panel.setThumbnail(LVDataCenter::sharedInstance().thumbnailForLocalFile(full, false));
    // Cleared first so that the author of the previous file does not stay when this one has none.
    panel.setMediaAuthor(std::nullopt);
    // The file name without its extension is the fallback title; a non-empty title tag of an mp3
    // replaces it below.
    panel.setTitle(ServerPath::withoutExtension(ServerPath::lastComponent(full)));
    if (ServerPath::lowerAscii(ServerPath::extensionOf(full)) == "mp3") {
        MDAudioFile tags(full);
        panel.setMediaDuration(tags.duration());
        const std::string artist = tags.artist();
        if (!artist.empty()) panel.setMediaAuthor(artist);
        if (const auto& info = tags.fileInfoDict()) {
            auto title = info->find("title");
            if (title != info->end() && !title->second.empty()) panel.setTitle(title->second);
        }
    } else if (type == MediaType::Video || type == MediaType::Music) {
        // Other audio and video files have only their length read. A length of zero or below is
        // not passed on, and neither is NaN, since the comparison is false for it.
        const double duration = CMTimeGetSeconds(AVAsset::assetWithURL(full).duration());
        if (duration > 0) panel.setMediaDuration(duration);
    }
    // Asked with the same modes the two buttons use, so a button is offered only when its search
    // finds a row. The search starts at selectedFileIndex_, which must already be the new row.
    panel.setHasPrevPlayItem(nextPlayIndexByPlayMode(kPreviousMode) >= 0);
    panel.setHasNextPlayItem(nextPlayIndexByPlayMode(0) >= 0);
}

// ---- casting ----

void LVFilesViewController::playCurrentMedia() {
    // Plays the row selected now, as it may have changed since the call was scheduled.
    if (!isRow(selectedFileIndex_)) return;
    const std::string full = fullPath((*files_)[std::size_t(selectedFileIndex_)]);
    const std::string relative = relativePath(full);
    const double duration = controlPanel ? controlPanel->mediaDuration() : 0;
    Dictionary item{{"svrPath", Value(filesServerPath(relative))}, {"fullPath", Value(full)}};
    // A length of zero means unknown, or that there is no panel to ask, and the key is then left
    // out rather than sent as 0.
    if (duration > 0) item.set("duration", Value(duration));
    if (controlPanel) controlPanel->willPlayMediaItem();
    LVMediaManager::shareInstance().OpenAndPlayMediaFile(item);

    // Makes every timer set for an earlier item void: one that carries 4 finds 5 when it fires and
    // does nothing. It must come before scheduleEndOfPlay, which captures the new number.
    ++endOfPlayGeneration_;
    // A still photo has no end of its own, so in a slideshow a timer stands in for it and calls
    // onEndOfPlay.
    if (autoPlay_ && selectedFileType_ == MediaType::Photo) {
        std::int64_t index = UserDefaults::standard().integerForKey(SettingsKey::SlideshowInterval);
        // A stored index outside 0 to 4 falls back to the first interval. The size check below
        // covers a shorter list of periods, and then no timer is set and the photo stays.
        if (index > 4 || index < 0) index = 0;
        const std::vector<float>& periods = LVDataCenter::sharedInstance().slideshowIntervals();
        if (std::size_t(index) < periods.size()) scheduleEndOfPlay(periods[std::size_t(index)]);
    }
    maximizePanelIfAutoHidden();

    if (!controlPanel) return;
    // This is the panel's own dictionary, changed in place. It is emptied first, or the duration
    // of the previous item would remain when this one has none.
    Dictionary& info = controlPanel->mediaInfo();
    info.clear();
    info.set("media_type", Value(std::int64_t(currentMediaItemsType)));
    info.set("media_url", Value(relative));
    info.set("title", Value(ServerPath::withoutExtension(ServerPath::lastComponent(full))));
    if (duration > 0) info.set("duration", Value(duration));
}

// Brings back only a panel that was hidden automatically, as its tag tells; one minimized in
// another way stays down. The tag is reset so that a later minimizing is not taken for an
// automatic one.
void LVFilesViewController::maximizePanelIfAutoHidden() {
    if (controlPanel && controlPanel->minimized() && controlPanel->tag() == PanelAutoHiddenTag) {
        controlPanel->setTag(0);
        showControlPanel(true, true);
    }
}

// The timer is not cancelled when another item starts. It carries the generation of its own item
// and acts only if that is still the current one.
void LVFilesViewController::scheduleEndOfPlay(double delay) {
    const unsigned generation = endOfPlayGeneration_;
    RunLoop::main().schedule(
        seconds(delay),
        [this, generation] {
            if (generation == endOfPlayGeneration_) onEndOfPlay();
        },
        this);
}

// ---- playing here ----

void LVFilesViewController::playCurrentMediaLocally() {
    if (!isRow(selectedFileIndex_)) return;
    // Row, path and type are copied before the panel is stopped, so the switch below does not
    // depend on the selection staying as it is.
    const long row = selectedFileIndex_;
    const std::string full = fullPath((*files_)[std::size_t(row)]);
    const MediaTypeCode type = selectedFileType_;
    // Away from the screen only music starts; whatever the panel plays then
    // goes on.
    if (UIApplication::sharedApplication().applicationState() != UIApplicationState::Active &&
        type != MediaType::Music)
        return;
    if (controlPanel) controlPanel->stop();
    switch (type) {
    case MediaType::Music:
        // onEndOfPlay returns at once without autoplay, so this is what lets one track follow
        // another.
        setAutoPlay(true);
        if (controlPanel) {
            controlPanel->willSetMediaItem();
            updateControlPanelWithFile(full);
            controlPanel->willPlayMediaItem();
            controlPanel->playMusic(FileURL::fileURLWithPath(full));
        }
        maximizePanelIfAutoHidden();
        break;
    case MediaType::Video: playVideoLocally(full); break;
    case MediaType::Photo: showPhotoBrowserFromFileIndex(row); break;
    default: quickLookFile(row); break;
    }
}

void LVFilesViewController::playVideoLocally(const std::string& full) {
    // The extension is compared in lower case, so "A.TS" also takes the way through the playlist.
    if (ServerPath::lowerAscii(ServerPath::extensionOf(full)) == "ts") {
        playTSVideoLocally(full);
        return;
    }
    const std::string url = FileURL::fileURLWithPath(full);
    if (UserDefaults::standard().boolForKey(SettingsKey::PlayVideoUsingAVPlayer)) {
        std::shared_ptr<AVPlayer> player = AVPlayer::playerWithURL(url);
        // Only a failure already known at this moment leads on to our own player screen below; one
        // that shows up while loading stays in the system player.
        if (player && player->status() != AVPlayerStatus::Failed) {
            auto controller = std::make_shared<AVPlayerViewController>();
            controller->setPlayer(player);
            controller->allowsPictureInPicturePlayback = true;
            controller->canStartPictureInPictureAutomaticallyFromInline = true;
            player->play();
            presentViewController(controller, true);
            return;
        }
    }
    if (UINavigationController* nav = navigationController())
        nav->pushViewController(playerScreen(ServerPath::lastComponent(full), url), true);
}

// Needs two server URLs in this order: first that of the video, which is written into the
// playlist, then that of the playlist, which the player screen opens. If either is refused or the
// write fails, the notice is shown and no screen is pushed.
void LVFilesViewController::playTSVideoLocally(const std::string& full) {
    const std::string name = ServerPath::withoutExtension(ServerPath::lastComponent(full));
    LVMediaManager& manager = LVMediaManager::shareInstance();
    const std::optional<std::string> fileURL = manager.GetMediaFileURL(
        Dictionary{{"svrPath", Value(filesServerPath(relativePath(full)))}, {"fullPath", Value(full)}});
    if (!fileURL) {
        Log::warning(kTag, "no server URL for %s", full.c_str());
        failedToPlay();
        return;
    }
    // One segment of 60 s: the file as it lies; no newline after the end tag.
    const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(60L) + "\n#EXTINF:" +
                             std::to_string(60L) + ",\n" + *fileURL + "\n#EXT-X-ENDLIST";
    // The name must match the "$/Cached/" path below. Videos of the same name in different folders
    // share one playlist, and the later one overwrites it.
    const std::string playlist = LVDataCenter::ourCachePath() + "/" + name + ".m3u8";
    {
        // The inner block closes the stream, which writes out its buffer before the playlist's URL
        // is asked for and handed to the player.
        std::ofstream out(playlist, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            Log::warning(kTag, "cannot write %s", playlist.c_str());
            failedToPlay();
            return;
        }
    }
    const std::optional<std::string> playlistURL = manager.GetMediaFileURL(
        Dictionary{{"svrPath", Value("$/Cached/" + name + ".m3u8")}, {"fullPath", Value(playlist)}});
    if (!playlistURL) {
        failedToPlay();
        return;
    }
    if (UINavigationController* nav = navigationController()) nav->pushViewController(playerScreen(name, *playlistURL), true);
}

void LVFilesViewController::showPhotoBrowserFromFileIndex(long row) {
    // Turns the row into a position among the photos and fills sameTypeFiles, which the browser's
    // callbacks read. With a.jpg, b.mp3 and c.jpg, row 2 becomes index 1.
    const long index = getSameTypeFilesByIndex(row);
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto browser = listingPhotoBrowser(this, std::size_t(index));
    browser->hidesBottomBarWhenPushed = true;
    nav->pushViewController(browser, true);
}

void LVFilesViewController::quickLookFile(long row) {
    // The position counts within sameTypeFiles, not within the table, and the preview reads the
    // same list through its data source. So the list has to be filled before the preview is set
    // up.
    const long index = getSameTypeFilesByIndex(row);
    auto preview = std::make_shared<QLPreviewController>();
    preview->dataSource = this;
    preview->setCurrentPreviewItemIndex(index);
    auto nav = std::make_shared<LVNavigationController>(preview);
    LVUIStyle::clearStyleForNavbar(nav->navigationBar());
    presentViewController(nav, true);
}

long LVFilesViewController::getSameTypeFilesByIndex(long row) {
    // The list is shared by the photo browser and the preview, and each call replaces it for both.
    sameTypeFiles.clear();
    if (!isRow(row)) return 0;
    const std::string& own = (*files_)[std::size_t(row)];
    const MediaTypeCode t = LVHelper::getFileTypeByName(own);
    for (const std::string& name : *files_) {
        // Folders and links are left out, so a tapped row that is itself a link is not found
        // below, and the result is 0, the first entry.
        if (isFolderOrLink(fullPath(name))) continue;
        // For a file without a media type every plain file is taken, media files included, so the
        // preview can page through all of them.
        if (t == MediaType::None || LVHelper::getFileTypeByName(name) == t) sameTypeFiles.push_back(name);
    }
    for (std::size_t i = 0; i < sameTypeFiles.size(); ++i)
        if (sameTypeFiles[i] == own) return long(i);
    return 0;
}

std::size_t LVFilesViewController::numberOfPhotosInPhotoBrowser(PhotoBrowser&) { return sameTypeFiles.size(); }

std::optional<PhotoBrowserPhoto> LVFilesViewController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    // The list may have been refilled since the browser asked for its count, so the index is
    // checked again on each call.
    if (index >= sameTypeFiles.size()) return std::nullopt;
    return PhotoBrowserPhoto::photoWithFilePath(fullPath(sameTypeFiles[index]));
}

std::string LVFilesViewController::photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    if (index >= sameTypeFiles.size()) return {};
    return ServerPath::lastComponent(sameTypeFiles[index]);
}

std::int64_t LVFilesViewController::numberOfPreviewItemsInPreviewController(QLPreviewController&) {
    return std::int64_t(sameTypeFiles.size());
}

std::string LVFilesViewController::previewController(QLPreviewController&, std::int64_t index) {
    if (index < 0 || std::size_t(index) >= sameTypeFiles.size()) return {};
    return FileURL::fileURLWithPath(fullPath(sameTypeFiles[std::size_t(index)]));
}

// ---- the next item ----

long LVFilesViewController::nextPlayIndexByPlayMode(PlayMode mode) {
    // Modes: 0 goes forward and stops at the end, 1 picks at random, 2 goes forward and wraps, 3
    // repeats the row, and kPreviousMode goes back without wrapping. The result is -1 when there
    // is nothing to play. Rows are judged by name alone, so a folder named like a video can be
    // returned and the callers must deal with it.
    const long i = selectedFileIndex_;
    const long n = files_ ? long(files_->size()) : 0;
    auto media = [this](long r) { return LVHelper::getFileTypeByName((*files_)[std::size_t(r)]) != MediaType::None; };
    long r = -1;
    if (mediaFilesCount_ <= 1) {
        // With at most one media row there is nothing to move to: forward and back give up, while
        // the other modes repeat the current row.
        r = (mode == 0 || mode == kPreviousMode) ? -1 : i;
    } else {
        switch (mode) {
        case 0:
        case 2:
            // Take four rows of which row 2 is no media file: from row 1 the result is 3. From row
            // 3 mode 0 finds nothing, while mode 2 starts again at the top and gives 0.
            for (long k = i + 1; k < n && r < 0; ++k)
                if (media(k)) r = k;
            if (mode == 2 && r < 0)
                for (long k = 0; k < n && r < 0; ++k)
                    if (media(k)) r = k;
            break;
        case 1: {
            // Drawn until it is another media row; there is one when the
            // count says two or more.
            bool another = false;
            // Without this check the draw below would never end if the count were out of date and
            // no other media row were left.
            for (long k = 0; k < n && !another; ++k) another = k != i && media(k);
            if (!another) break;
            do r = std::rand() % n;
            while (r == i || !media(r));
            break;
        }
        case 3: r = i; break;
        case kPreviousMode:
            // The minimum covers a selection beyond the end of a list that has become shorter: the
            // search then starts at the last row. With no selection the loop does not run.
            for (long k = std::min(i, n) - 1; k >= 0 && r < 0; --k)
                if (media(k)) r = k;
            break;
        default: break;
        }
    }
    // Catches a repeated row that is -1 or no longer in the list.
    return r >= 0 && r < n ? r : -1;
}

// ---- the panel ----

bool LVFilesViewController::respondsToSelector(CastCoreViewDelegate::Selector selector) const {
    return selector == CastCoreViewDelegate::kPlayCurrentMedia;
}

bool LVFilesViewController::respondsToSelector(LVControlViewDelegate::Selector selector) const {
    switch (selector) {
    case LVControlViewDelegate::kOnBtnStop:
    case LVControlViewDelegate::kOnBtnPrev:
    case LVControlViewDelegate::kOnBtnNext:
    case LVControlViewDelegate::kOnBtnToggle:
    case LVControlViewDelegate::kOnEndOfPlay: return true;
    default: return false;
    }
}

void LVFilesViewController::playAdjacent(PlayMode mode) {
    // The search starts from the selected row, so it has to run before the selection is reset.
    long r = nextPlayIndexByPlayMode(mode);
    resetSelectedRow();
    // Step over folders named like media files, as the end of play does.
    for (long steps = 0; r >= 0 && isRow(r) && isDirectory(fullPath((*files_)[std::size_t(r)])); ++steps) {
        if (steps > long(files_->size())) {
            r = -1;
            break;
        }
        // The folder is selected just for the next search, so that it goes on from there, and then
        // deselected again. The step limit ends the loop should a mode keep returning the same
        // row.
        selectedFileIndex_ = r;
        r = nextPlayIndexByPlayMode(mode);
        selectedFileIndex_ = -1;
    }
    if (r < 0) {
        if (controlPanel) {
            // The search has run out in this direction, so the panel is told that this button has
            // no item any more.
            if (mode == kPreviousMode) controlPanel->setHasPrevPlayItem(false);
            else controlPanel->setHasNextPlayItem(false);
        }
        return;
    }
    // The row found lies before or after the old one, never on it, so a photo cast this way counts
    // as a first tap and ends a running slideshow.
    didTapFileAtRow(r);
    if (isViewLoaded() && isRow(r))
        tableView().scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0), UITableViewScrollPosition::Middle, true);
}

void LVFilesViewController::onBtnPrev(UIView*) { playAdjacent(kPreviousMode); }

// Always plain forward, whatever play mode the panel is set to; only the end of play follows that
// mode.
void LVFilesViewController::onBtnNext(UIView*) { playAdjacent(0); }

void LVFilesViewController::onEndOfPlay() {
    // A timer that fires after the slideshow was stopped or the row deselected ends here.
    if (!autoPlay_ || selectedFileIndex_ < 0) return;
    const long r = nextPlayIndexByPlayMode(controlPanel ? controlPanel->playMode() : 0);
    resetSelectedRow();
    if (r < 0) {
        if (controlPanel) controlPanel->stop();
        return;
    }
    if (!isRow(r)) return;
    const std::string full = fullPath((*files_)[std::size_t(r)]);
    if (!exists(full)) return;
    const MediaTypeCode type = LVHelper::getFileTypeByName(full);
    // A row that cannot be played is selected as if it had been, and the end of play comes again
    // after 1 s to search on from there. The new generation voids any timer still waiting, so only
    // one chain runs.
    if (isDirectory(full) || type == MediaType::None) {
        selectedFileIndex_ = r;
        ++endOfPlayGeneration_;
        scheduleEndOfPlay(1);
        return;
    }
    // Makes the tap below look like a second tap on this photo, which keeps autoplay on while
    // casting. Without it the slideshow would stop after one step.
    if (type == MediaType::Photo) selectedFileIndex_ = r;
    didTapFileAtRow(r);
    if (isViewLoaded())
        tableView().scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0), UITableViewScrollPosition::Middle, true);
}

void LVFilesViewController::onBtnStop(UIView* sender) {
    // With autoplay off, a slideshow timer still waiting finds nothing to do in onEndOfPlay.
    if (autoPlay_ && selectedFileType_ == MediaType::Photo) setAutoPlay(false);
    // A stop without a sender keeps the row selected.
    if (sender) resetSelectedRow();
}

void LVFilesViewController::onBtnToggle(UIView*) {
    if (controlPanel) showControlPanel(controlPanel->minimized(), true);
}

void LVFilesViewController::showControlPanel(bool show, bool animated) {
    if (!controlPanel) return;
    // The inset at the bottom leaves room to scroll the last rows clear of the open panel, and
    // goes back to 0 when it is minimized. The footer is fitted afterwards, once the new inset is
    // in place.
    UIEdgeInsets inset = tableView().contentInset();
    if (show) {
        controlPanel->maximize(animated);
        inset.bottom = kPanelInset;
    } else {
        controlPanel->minimize(animated);
        inset.bottom = 0;
    }
    tableView().setContentInset(inset);
    applyFooterHeight();
}
