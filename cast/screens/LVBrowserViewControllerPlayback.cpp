// The server browser's playing half: a tap on an item casts it to the
// selected renderer (as the server's own object, or as an online item of our
// server when the control point cannot resolve it) or plays it here (music
// in the panel, videos in the full-screen player, photos in the photo
// browser); the panel's buttons and its end of play walk the listing by the
// play mode, and photos run as a slideshow on the renderer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/NPT_Url.h"
#include "platform/net/ImageCache.h"
#include "platform/net/URL.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "server/LVMediaPlayerController.h"
#include "shell/KeyWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/SettingsKeys.h"

using namespace lv;

namespace {

constexpr const char* kLogTag = "BrowserView";
// The length given to the single segment of a generated playlist. It serves as both the segment
// length and the target length, so the two cannot disagree.
constexpr long kSegmentSeconds = 60;

NSIndexPath Row(long row) { return NSIndexPath::indexPathForRow(row, 0); }

// The types at which a walk through the listing may stop. Files and playlists are passed over.
bool IsPlayable(std::uint64_t type) {
    return type == MediaType::Photo || type == MediaType::Video || type == MediaType::Music;
}

std::string LowerCase(std::string s) {
    // The cast keeps bytes of non-ASCII text from reaching tolower as negative values, for which
    // it is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The URL text's last path component as it stands (a query stays part of it).
std::string LastComponentText(const std::string& url) {
    // The scheme is cut off first so that its slashes do not count as path. Otherwise an address
    // with a host and no path would give the host as its last component.
    std::size_t scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    std::size_t slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(slash + 1);
}

// The extension of a last path component ("" when it has none).
std::string ExtensionOf(const std::string& component) {
    // A dot in first place does not start an extension: "clip.ts" gives "ts", while ".hidden"
    // gives an empty text.
    std::size_t dot = component.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : component.substr(dot + 1);
}

} // namespace

// ---- the tap on an item row ----

void LVBrowserViewController::didSelectItemRow(long row) {
    const Value* found = itemAt(row);
    if (!found || !found->isDictionary()) return;
    // A copy, because the renderer menu answers later and the item has to last until then,
    // whatever happens to the listing.
    Value item = *found;
    if (item["IsContainer"].asBool()) {
        folderPressed(item.asDictionary());
        return;
    }
    bool sameRow = selectedFileIndex_ == row;
    // The row selected before is redrawn together with the new one, so that it loses its
    // highlight. Both selectedFileIndex_ and justClicked_ must be set before the redraw, since
    // applySelection reads them.
    std::vector<NSIndexPath> rows{Row(row)};
    if (!sameRow && selectedFileIndex_ >= 0) rows.push_back(Row(static_cast<long>(selectedFileIndex_)));
    selectedFileIndex_ = row;
    justClicked_ = true;
    if (tableView_) tableView_->reconfigureRowsAtIndexPaths(rows);

    // A negative type becomes 0 here instead of wrapping to a huge unsigned number.
    std::uint64_t type = static_cast<std::uint64_t>(std::max<std::int64_t>(0, item["Type"].asInteger()));
    currentMediaItemsType_ = type;
    mediaType = static_cast<MediaTypeCode>(type);

    if (hasMediaRenderer) {
        // The first tap on a photo shows just that photo, and a second tap on the same row starts
        // the slideshow. onEndOfPlay relies on this: it sets selectedFileIndex_ to the next photo
        // first, so that its call counts as a second tap. The message appears only when the
        // slideshow was not already on.
        if (type == MediaType::Photo) {
            if (sameRow && !autoPlay_)
                ToastMessage::show(NSLocalizedString("Playing"), view(), ToastPosition::Center, 1.0);
            setAutoPlay(sameRow);
        } else if (type == MediaType::Files) {
            // A tap never sends a file to the renderer.
            LVHelper::mediumVibrate();
            return;
        } else {
            setAutoPlay(true);
        }
        startCast(item);
        return;
    }
    if (!mediaRendererDetected()) {
        notifyNoRendererIfNeeded();
        playMediaLocally(item);
        return;
    }
    if (!showMediaRendererMenu) {
        playMediaLocally(item);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    SelectRendererWithCompletionHandler(
        [this, alive, item, type](std::int64_t index) {
            if (alive.expired()) return;
            // A negative index means that no renderer was chosen, and the item plays here after
            // all.
            if (index < 0) {
                playMediaLocally(item);
                return;
            }
            // A photo cast through the menu is shown once; it takes another tap to start the
            // slideshow.
            setAutoPlay(type == MediaType::Video || type == MediaType::Music);
            startCast(item);
        },
        true);
}

// The panel is filled at once and the cast follows 0.1 s later. playCurrentMedia then takes
// whatever row selectedFileIndex_ names at that moment, not the item passed in here, so the
// selection must be set before this call.
void LVBrowserViewController::startCast(const Value& item) {
    if (controlPanel) controlPanel->willSetMediaItem();
    updateControlPanelWithMediaItem(item);
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().schedule(seconds(0.1), [this, alive] {
        if (!alive.expired()) playCurrentMedia();
    }, this);
}

// ---- playing here ----

void LVBrowserViewController::playMediaLocally(const Value& item) {
    std::shared_ptr<LVControlView> panel = controlPanel;
    if (panel) panel->stop();
    if (currentMediaItemsType_ == MediaType::Music) {
        // Lets onEndOfPlay go on to the next track; with the flag off it returns at once.
        setAutoPlay(true);
        if (!panel) return;
        panel->willSetMediaItem();
        updateControlPanelWithMediaItem(item);
        panel->willPlayMediaItem();
        panel->playMusic(item["url"].asString());
        // A minimized panel is brought back only if it carries the auto-hidden tag. Without the
        // tag it stays minimized. Clearing the tag makes this happen once.
        if (panel->minimized() && panel->tag() == PanelAutoHiddenTag) {
            panel->setTag(0);
            showControlPanel(true, true);
        }
        return;
    }
    // Videos and photos only while this screen is what the user sees.
    UIWindow* key = KeyWindow::GetKeyWindow();
    if (!isViewLoaded() || !key || key != view().window()) return;
    if (currentMediaItemsType_ == MediaType::Video) {
        playVideoLocally(item);
    } else if (currentMediaItemsType_ == MediaType::Photo && mediaCollection_) {
        const auto& keys = mediaCollection_->allKeysOrdered();
        // The item is looked up by its "ID" among the listing's keys, and the position found is
        // its row. If the listing no longer holds it, nothing opens.
        auto at = std::find(keys.begin(), keys.end(), item["ID"].asString());
        if (at != keys.end()) showPhotoBrowserFromIndex(static_cast<long>(at - keys.begin()));
    }
}

void LVBrowserViewController::playVideoLocally(const Value& item) {
    const std::string& url = item["url"].asString();
    // These files are played through a small playlist instead of directly. The comparison is made
    // in lower case, so "TS" matches too.
    if (LowerCase(ExtensionOf(LastComponentText(url))) == "ts") {
        playTSVideoLocally(item);
        return;
    }
    UINavigationController* nav = navigationController();
    if (!nav) return;
    Dictionary info{{"title", Value(item["Title"].asString())}, {"media_url", Value(url)}};
    const std::string& art = item["album_art_url"].asString();
    // The key is left out when there is no cover, so the player never receives an empty address
    // for it.
    if (!art.empty()) info.set("thumb_url", Value(art));
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(std::move(info));
    player->hidesBottomBarWhenPushed = true;
    nav->pushViewController(player, true);
}

// Turns the last part of the address into a playlist name. "My%20Clip.ts?x=1" loses its query, is
// decoded to "My Clip.ts", loses its extension and becomes "My Clip.m3u8", provided safeFileName
// leaves those characters as they are. An address with a line break gives no name.
std::optional<std::string> LVBrowserViewController::segmentPlaylistName(const std::string& url) {
    if (url.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    // The server chose this name: decoded, it may hold "/" or "..", so it is
    // cut down to one file name inside the cache folder.
    std::string component = LastComponentText(url);
    // The query is cut before decoding, so that an encoded question mark inside the name is not
    // mistaken for its start.
    std::size_t query = component.find_first_of("?#");
    if (query != std::string::npos) component.resize(query);
    std::string decoded = NPT_Uri::PercentDecode(component.c_str()).std();
    std::string ext = ExtensionOf(decoded);
    std::string stem = ext.empty() ? decoded : decoded.substr(0, decoded.size() - ext.size() - 1);
    std::string safe = safeFileName(stem);
    // Covers an address without a last component, or a name of which nothing is left after
    // cleaning.
    if (safe.empty()) safe = "segment";
    return safeFileName(safe + ".m3u8");
}

// Wraps the address as the one segment of a finished playlist.
std::optional<std::string> LVBrowserViewController::segmentPlaylistText(const std::string& url) {
    // The address must fill exactly one line of the playlist. A line break in it would add lines
    // of its own, so no text is made at all.
    if (url.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(kSegmentSeconds) + "\n#EXTINF:" +
           std::to_string(kSegmentSeconds) + ",\n" + url + "\n#EXT-X-ENDLIST";
}

// Writes a one-segment playlist into the cache folder, obtains an address for it from the media
// manager, and hands that address to the player in place of the item's own.
void LVBrowserViewController::playTSVideoLocally(const Value& item) {
    const std::string& url = item["url"].asString();
    std::optional<std::string> name = segmentPlaylistName(url);
    std::optional<std::string> text = segmentPlaylistText(url);
    if (!name || !text) {
        Log::warning(kLogTag, "a stream URL with a line break is not played");
        return;
    }
    std::string folder = LVDataCenter::ourCachePath();
    std::string path = folder + "/" + *name;
    std::error_code ec;
    // The error code of these two calls is not read. If the folder could not be made, opening the
    // file fails and the check after the write catches it.
    std::filesystem::create_directories(folder, ec);
    std::filesystem::remove(path, ec);
    {
        // The inner block closes the file before its address is requested and the player starts to
        // read it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << *text;
        // Flushing pushes the buffered text out, so a write error shows here and not unnoticed at
        // closing. A file that could not be opened ends up here as well, because its stream is
        // already in a failed state.
        if (!out.flush()) {
            Log::warning(kLogTag, "the playlist %s cannot be written", path.c_str());
            return;
        }
    }
    // Both entries name the same file, once as a path on our server and once as the path on disk,
    // so they must end in the same name.
    Dictionary file{{"svrPath", Value("$/Cached/" + *name)}, {"fullPath", Value(path)}};
    std::optional<std::string> served = LVMediaManager::shareInstance().GetMediaFileURL(file);
    UINavigationController* nav = navigationController();
    if (!served || !nav) return;
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(Dictionary{{"title", Value(item["Title"].asString())}, {"media_url", Value(*served)}});
    player->hidesBottomBarWhenPushed = true;
    nav->pushViewController(player, true);
}

// ---- the panel and the cast ----

void LVBrowserViewController::updateControlPanelWithMediaItem(const Value& item) {
    std::shared_ptr<LVControlView> panel = controlPanel;
    if (!panel) return;
    panel->setMediaType(static_cast<MediaTypeCode>(currentMediaItemsType_));
    panel->setThumbnail(ImageCache::sharedImageCache().imageFromDiskCacheForKey(item["album_art_url"].asString()));
    panel->setTitle(item["Title"].asString());
    // Passing no value replaces the author of the item shown before.
    if (item["creator"].isString()) panel->setMediaAuthor(item["creator"].asString());
    else panel->setMediaAuthor(std::nullopt);
    std::int64_t loaded = mediaCollection_ ? static_cast<std::int64_t>(mediaCollection_->count()) : 0;
    panel->setHasPrevPlayItem(selectedFileIndex_ >= 1);
    // On the last loaded row there is still a next item while pages remain. With 40 rows loaded
    // and row 39 selected, 40 < 40 is false, but the button stays on until gotAllMedia_ is set.
    panel->setHasNextPlayItem(selectedFileIndex_ + 1 < loaded || !gotAllMedia_);
    const Value& duration = item["duration"];
    if (duration.isNumber()) panel->setMediaDuration(duration.asDouble());

    Dictionary& info = panel->mediaInfo();
    // Emptied before it is refilled, because the optional entries below are not always set and
    // would otherwise survive from the previous item.
    info.clear();
    info.set("media_type", Value(static_cast<std::int64_t>(currentMediaItemsType_)));
    info.set("media_url", Value(item["url"].asString()));
    info.set("title", Value(item["Title"].asString()));
    if (item.asDictionary().find("album_art_url")) info.set("thumbnail_url", item["album_art_url"]);
    if (duration.isNumber()) info.set("duration", duration);
}

// Casts the selected row in timed steps: stop what is running, open the item, press play 0.5 s
// after opening, and ask for the state 1.5 s after opening. The same call sets the timer that
// moves a photo slideshow on.
void LVBrowserViewController::playCurrentMedia() {
    const Value* found = itemAt(static_cast<long>(selectedFileIndex_));
    if (!found || !found->isDictionary() || (*found)["IsContainer"].asBool()) return;
    Value item = *found;
    // The key at the same position is the id by which the control point knows the object.
    std::string objectID = mediaCollection_->allKeysOrdered()[static_cast<std::size_t>(selectedFileIndex_)];
    std::shared_ptr<LVControlView> panel = controlPanel;
    if (panel) panel->willPlayMediaItem();
    bool stopSent = LVMediaManager::shareInstance().SendStopIfNecessary();

    std::weak_ptr<bool> alive = alive_;
    // The step owns copies of the id and the item, so a new selection made before it runs does not
    // change what it opens.
    auto castStep = [this, alive, objectID, item] {
        if (alive.expired()) return;
        LVMediaManager& manager = LVMediaManager::shareInstance();
        PLT_MediaCtrlPoint* cp = manager.getMediaCtrlPoint();
        // An object the control point can resolve is opened as it stands. Otherwise, or without a
        // control point, an online item is built from the listing's data.
        PLT_MediaObject* object = cp ? cp->getMediaInfo(objectID) : nullptr;
        if (object) cp->HandleCmd_open(object);
        else OpenMediaAsOnlineItem(item);
        RunLoop& loop = RunLoop::main();
        // These timers belong to the manager and do not touch the controller, so play and the
        // state queries still go out if the screen closes after the item was opened.
        loop.schedule(seconds(0.5), [&manager] { manager.playMedia(); }, &manager);
        loop.schedule(seconds(1.5), [&manager] { manager.getStates(); }, &manager);
        if (item["Type"].asInteger() == MediaType::Photo) return;
        const Value& duration = item["duration"];
        if (!duration.isNumber()) return;
        // A second state query is made only if the item should still be running by then: a song of
        // 200 s gets one at 8.5 s, a clip of 8 s does not.
        if (duration.asDouble() > 10) loop.schedule(seconds(8.5), [&manager] { manager.getStates(); }, &manager);
        if (controlPanel) controlPanel->setMediaDuration(duration.asDouble());
    };
    // A cast step already on its way still runs when the screen goes.
    if (stopSent) RunLoop::main().schedule(seconds(0.1), castStep);
    else dispatchMainAsync(castStep);

    // A timer left from the previous photo would fire during this one and move the slideshow on
    // too early.
    RunLoop::main().cancelTarget(&endOfPlayTarget_);
    if (autoPlay_ && currentMediaItemsType_ == MediaType::Photo) {
        const std::vector<float>& intervals = LVDataCenter::sharedInstance().slideshowIntervals();
        std::int64_t index = UserDefaults::standard().integerForKey(SettingsKey::SlideshowInterval);
        // A stored setting outside 0 to 4, or beyond the end of the list, falls back to the first
        // interval. An empty list gives 3 seconds.
        if (index < 0 || index > 4 || static_cast<std::size_t>(index) >= intervals.size()) index = 0;
        scheduleEndOfPlay(intervals.empty() ? 3.0 : intervals[static_cast<std::size_t>(index)]);
    }
    if (panel && panel->minimized() && panel->tag() == PanelAutoHiddenTag) {
        panel->setTag(0);
        showControlPanel(true, true);
    }
}

// Describes a listing item in the form OpenOnlineItem takes. The file name is the last part of the
// address if that has an extension, as in "clip.mp4"; for one like "1234" the title is used
// instead.
Dictionary LVBrowserViewController::onlineItemFor(const Value& item) {
    const std::string& url = item["url"].asString();
    std::string last;
    // An address that the URL class rejects is split by hand and decoded, so that there is still a
    // name to look at.
    if (std::optional<URL> parsed = URL::withString(url)) last = parsed->lastPathComponent();
    else last = NPT_Uri::PercentDecode(LastComponentText(url).c_str()).std();
    Dictionary online{{"title", Value(item["Title"].asString())},
                      {"file_name", Value(ExtensionOf(last).empty() ? item["Title"].asString() : last)},
                      {"media_url", Value(url)},
                      {"thumbnail_url", Value(item["album_art_url"].asString())}};
    if (item["creator"].isString()) online.set("author", item["creator"]);
    if (item["duration"].isNumber()) online.set("duration", item["duration"]);
    return online;
}

void LVBrowserViewController::OpenMediaAsOnlineItem(const Value& item) {
    LVMediaManager::shareInstance().OpenOnlineItem(onlineItemFor(item));
}

void LVBrowserViewController::showControlPanel(bool show, bool animated) {
    std::shared_ptr<LVControlView> panel = controlPanel;
    if (!panel) return;
    if (show) {
        panel->maximize(animated);
        if (tableView_) {
            UIEdgeInsets insets = tableView_->contentInset();
            // Leaves room below the last row, so that it can be scrolled clear of the opened
            // panel.
            insets.bottom = 95;
            tableView_->setContentInset(insets);
        }
    } else {
        panel->minimize(animated);
        if (tableView_) tableView_->setContentInset(UIEdgeInsets{0, 0, 0, 0});
    }
}

// ---- walking the listing ----

std::uint64_t LVBrowserViewController::getItemMediaType(long row) const {
    const Value* item = itemAt(row);
    if (!item || !item->isDictionary()) return 0;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, (*item)["Type"].asInteger()));
}

// Returns the row to play after the selected one, or -1 for none. Mode 0 goes forward to the end,
// 1 draws at random, 2 goes forward and wraps round, 3 stays, 4 goes backward. Take rows photo,
// file, video with row 2 selected: mode 0 gives -1, mode 2 wraps to row 0, and mode 4 skips the
// file and also gives row 0.
long LVBrowserViewController::nextPlayIndexByPlayMode(std::int64_t mode) const {
    long n = mediaCollection_ ? static_cast<long>(mediaCollection_->count()) : 0;
    long i = static_cast<long>(selectedFileIndex_);
    if (isRootDir() || i < 0) return -1;
    auto playable = [this](long row) { return IsPlayable(getItemMediaType(row)); };
    long next = -1;
    if (n <= 1) {
        // With a single row, walking forward or backward finds nothing, while the other modes play
        // the same row again.
        next = mode == 0 || mode == 4 ? -1 : i;
    } else if (mode == 0 || mode == 2) {
        for (long r = i + 1; r < n && next < 0; ++r)
            if (playable(r)) next = r;
        // The wrap starts at row 0 and includes the selected row, so a sole playable row is
        // repeated.
        for (long r = 0; mode == 2 && r < n && next < 0; ++r)
            if (playable(r)) next = r;
    } else if (mode == 1) {
        // A draw among the other playable rows; with none, the selected row
        // again (as in a one-row listing) instead of drawing for ever.
        std::vector<long> others;
        for (long r = 0; r < n; ++r)
            if (r != i && playable(r)) others.push_back(r);
        if (others.empty()) {
            next = i;
        } else {
            static std::mt19937 random{std::random_device{}()};
            // Both bounds of the distribution are inclusive, hence the size minus one.
            next = others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(random)];
        }
    } else if (mode == 3) {
        next = i;
    } else if (mode == 4) {
        for (long r = i - 1; r >= 0 && next < 0; --r)
            if (playable(r)) next = r;
    }
    // The selection may lie beyond the listing if that has become shorter; such a row is reported
    // as none.
    return next < n ? next : -1;
}

// The timer runs under its own target, endOfPlayTarget_, so playCurrentMedia can cancel it without
// also cancelling timers registered for the controller, such as the one for loading a page.
void LVBrowserViewController::scheduleEndOfPlay(double delay) {
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().schedule(seconds(delay), [this, alive] {
        if (!alive.expired()) onEndOfPlay();
    }, &endOfPlayTarget_);
}

// Moves on to the next item. It is reached as the panel's delegate call and from the timer set by
// scheduleEndOfPlay, which drives slideshows and retries. With autoPlay_ off or nothing selected
// it does nothing.
void LVBrowserViewController::onEndOfPlay() {
    if (isRootDir() || !autoPlay_ || selectedFileIndex_ == -1) return;
    PlayMode mode = controlPanel ? controlPanel->playMode() : 0;
    long n = mediaCollection_ ? static_cast<long>(mediaCollection_->count()) : 0;
    long next = nextPlayIndexByPlayMode(mode);
    if (next == -1) {
        // At the last loaded row with pages left, the walk heads for the "more" row instead of
        // ending: with 40 rows loaded and row 39 selected, next becomes 40.
        if ((mode == 0 || mode == 2) && selectedFileIndex_ == n - 1 && !gotAllMedia_) {
            next = n;
        } else {
            resetSelectedRow();
            if (controlPanel) controlPanel->stop();
            return;
        }
    }
    if (next < n) {
        resetSelectedRow();
        const Value* item = itemAt(next);
        // A row that cannot be played this way is just made the selected one, and a second later
        // the walk continues from there.
        if (!item || (*item)["IsContainer"].asBool() || (*item)["Type"].asInteger() == MediaType::Files) {
            selectedFileIndex_ = next;
            scheduleEndOfPlay(1.0);
            return;
        }
        // A second tap on the same photo keeps the slideshow on, without a message.
        if ((*item)["Type"].asInteger() == MediaType::Photo) selectedFileIndex_ = next;
        if (tableView_) {
            tableViewDidSelectRowAtIndexPath(*tableView_, Row(next));
            tableView_->scrollToRowAtIndexPath(Row(next), UITableViewScrollPosition::Middle, true);
        }
        return;
    }
    // On this path the selection has not been reset. It still names the last old row, so the next
    // round finds the first playable item of the new page right after it.
    if (gotAllMedia_) return;
    // The "more" row loads the next page; the walk goes on into it 2 s later.
    scheduleEndOfPlay(2.0);
    if (tableView_) {
        // Acts as a tap on the "more" row. If the page is still loading when the timer fires, the
        // loadingMore_ check there prevents a second request, and the walk waits another 2 s.
        tableViewDidSelectRowAtIndexPath(*tableView_, Row(n));
        tableView_->scrollToRowAtIndexPath(Row(n), UITableViewScrollPosition::Middle, true);
    }
}

// Mode 4 walks backward whatever play mode the panel has.
void LVBrowserViewController::onBtnPrev(UIView*) { stepByButton(4); }

// The next row in listing order, whatever the panel's play mode.
void LVBrowserViewController::onBtnNext(UIView*) { stepByButton(0); }

void LVBrowserViewController::stepByButton(std::int64_t mode) {
    if (isRootDir()) return;
    // Must be computed before the selection is reset, because without a selected row the answer is
    // always -1.
    long target = nextPlayIndexByPlayMode(mode);
    resetSelectedRow();
    // No playable row lies in that direction, so the matching button is switched off. The old row
    // has already lost its highlight.
    if (target < 0) {
        if (!controlPanel) return;
        if (mode == 4) controlPanel->setHasPrevPlayItem(false);
        else controlPanel->setHasNextPlayItem(false);
        return;
    }
    if (!tableView_) return;
    tableView_->selectRowAtIndexPath(Row(target), true, UITableViewScrollPosition::Middle);
    // As in UIKit, selecting a row from code does not notify the delegate, so the handler is
    // called directly.
    tableViewDidSelectRowAtIndexPath(*tableView_, Row(target));
}

// A call without a sender ends the slideshow and the animation but leaves the row selected.
void LVBrowserViewController::onBtnStop(UIView* sender) {
    // Has to come before resetSelectedRow, which sets the media type to 0 and would make this test
    // fail.
    if (autoPlay_ && currentMediaItemsType_ == MediaType::Photo) setAutoPlay(false);
    removeMusicPlayingAnimation();
    if (sender) resetSelectedRow();
}

void LVBrowserViewController::onBtnToggle(UIView*) {
    // Without a panel the first argument is false, and showControlPanel then returns without doing
    // anything.
    showControlPanel(controlPanel && controlPanel->minimized(), true);
}

void LVBrowserViewController::onTransportStateChanged(std::int32_t state) {
    if (state == TransportState::Playing) {
        if (currentMediaItemsType_ != MediaType::Photo) addMusicPlayingAnimation();
    } else if (state == TransportState::Stopped) {
        removeMusicPlayingAnimation();
    } else if (state == TransportState::PausedPlayback) {
        // On a pause the animation freezes but keeps its place in the row. When play resumes,
        // addMusicPlayingAnimation reloads the table and applySelection starts it again.
        if (ivMusicPlaying_ && ivMusicPlaying_->isAnimating()) ivMusicPlaying_->stopAnimating();
    }
}

bool LVBrowserViewController::respondsToSelector(CastCoreViewDelegate::Selector selector) const {
    return selector == CastCoreViewDelegate::kPlayCurrentMedia;
}

// Names the optional delegate calls that this screen answers. A handler added for the panel has to
// be listed here too, or it is reported as not supported.
bool LVBrowserViewController::respondsToSelector(LVControlViewDelegate::Selector selector) const {
    switch (selector) {
    case LVControlViewDelegate::kOnBtnStop:
    case LVControlViewDelegate::kOnBtnPrev:
    case LVControlViewDelegate::kOnBtnNext:
    case LVControlViewDelegate::kOnBtnToggle:
    case LVControlViewDelegate::kOnTransportStateChanged:
    case LVControlViewDelegate::kOnEndOfPlay: return true;
    default: return false;
    }
}

// ---- the photo browser ----

long LVBrowserViewController::getSameTypeFilesByIndex(long row) {
    photoItems_.clear();
    long position = 0;
    std::int64_t type = static_cast<std::int64_t>(getItemMediaType(row));
    if (!mediaCollection_) return 0;
    long r = 0;
    for (const std::string& key : mediaCollection_->allKeysOrdered()) {
        const Value* item = mediaCollection_->objectForKey(key);
        if (item && item->isDictionary() && (*item)["Type"].asInteger() == type) {
            if (r == row) position = static_cast<long>(photoItems_.size());
            photoItems_.push_back(
                Dictionary{{"url", Value((*item)["url"].asString())}, {"title", Value((*item)["Title"].asString())}});
        }
        // Counts skipped items too, so that r stays equal to the table row.
        ++r;
    }
    return position;
}

void LVBrowserViewController::showPhotoBrowserFromIndex(long row) {
    // Must run before the browser is pushed, because the browser gets its count, photos and titles
    // from photoItems_ through the methods below.
    long position = getSameTypeFilesByIndex(row);
    UINavigationController* nav = navigationController();
    if (!nav) return;
    nav->pushViewController(listingPhotoBrowser(this, static_cast<std::size_t>(position)), true);
}

std::size_t LVBrowserViewController::numberOfPhotosInPhotoBrowser(PhotoBrowser&) { return photoItems_.size(); }

std::optional<PhotoBrowserPhoto> LVBrowserViewController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    // photoItems_ is rebuilt for each opening, so an index past its end is answered with no photo.
    if (index >= photoItems_.size()) return std::nullopt;
    return PhotoBrowserPhoto::photoWithURL(photoItems_[index].stringForKey("url"));
}

std::string LVBrowserViewController::photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t index) {
    return index < photoItems_.size() ? photoItems_[index].stringForKey("title") : std::string();
}

void LVBrowserViewController::documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) {
    // The member kept the controller alive while its menu was open; once the menu is closed it can
    // go.
    docController_.reset();
}
