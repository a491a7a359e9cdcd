// Casting a detected medium: directly (the renderer fetches the page's
// address), through the progressive relay or through the HLS relay in
// stream or file mode; the timed cast step, the panel's content, seeking,
// stopping and the relays' callbacks.
#include <cstdio>
#include <ctime>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ImageCache.h"
#include "platform/net/URLSession.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "server/HLSSegmentRecord.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"
#include "shell/LVDataCenter.h"
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";

// A rate of zero gives an empty string, the same text the completion handlers pass to showInfo, so
// an idle relay shows no rate at all.
std::string perSecond(std::uint64_t bps) { return bps ? LVDataCenter::getReadableFileSize(bps) + "/s" : ""; }

// The relays' delegates: they forward to the screen that owns them and stop
// being anyone's delegate when it goes.
struct ProxyForwarder : LVProxyManagerDelegate {
    explicit ProxyForwarder(LVWebMediaViewController& s) : screen(s) {}
    ~ProxyForwarder() override {
        // The manager is shared, so the delegate is cleared only while it is still this object; a
        // forwarder installed later by another screen keeps its place.
        if (auto m = LVProxyManager::instance(); m && m->delegate() == this) m->setDelegate(nullptr);
    }
    void ProxyTaskDidReceiveResponse(LVProxyTask&) override { screen.ProxyTaskDidReceiveResponse(); }
    void ProxyTaskDownloaded(std::int64_t downloaded, std::int64_t total) override {
        screen.ProxyTaskDownloaded(downloaded, total);
    }
    void ProxyTaskBpsUpdated(std::uint64_t bps) override { screen.ProxyTaskBpsUpdated(bps); }
    void ProxyTaskDidComplete(LVProxyTask&) override { screen.ProxyTaskDidComplete(); }
    void ProxyTaskDidFailWithError(LVProxyTask&, const Error& error) override { screen.ProxyTaskDidFailWithError(error); }
    // A plain reference, so the forwarder must not outlive its screen. The screen holds it in
    // proxyDelegate, and the destructor detaches it from the manager.
    LVWebMediaViewController& screen;
};

// Follows the same ownership and detach rule as ProxyForwarder. Saving and casting report through
// the same file task callbacks; the screen's handlers tell them apart with isSaving.
struct HLSForwarder : LVHLSManagerDelegate {
    explicit HLSForwarder(LVWebMediaViewController& s) : screen(s) {}
    ~HLSForwarder() override {
        if (auto m = LVHLSManager::instance(); m && m->delegate() == this) m->setDelegate(nullptr);
    }
    void HLSFileTask(LVHLSFileTask&, std::int64_t segment, std::int64_t total) override {
        screen.HLSFileTaskSegmentDownloaded(segment, total);
    }
    void HLSFileTaskSegmentDownloadFailed(LVHLSFileTask&, std::int64_t segment, const Error& error) override {
        screen.HLSFileTaskSegmentDownloadFailed(segment, error);
    }
    void HLSFileTaskBpsUpdated(LVHLSFileTask&, std::uint64_t bps) override { screen.HLSFileTaskBpsUpdated(bps); }
    void HLSFileTaskFinished(LVHLSFileTask&) override { screen.HLSFileTaskFinished(); }
    void HLSManagerFailedWithError(const std::optional<Error>& error) override {
        screen.HLSManagerFailedWithError(error);
    }
    LVWebMediaViewController& screen;
};

// Names a stream after the local time of day, so a cast started at 14:05:09 becomes
// stream_140509.ts. Two calls within the same second give the same name.
std::string nowStreamFileName() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return LVWebMediaViewController::streamFileNameForTime(local.tm_hour, local.tm_min, local.tm_sec);
}

// hasInstance is asked first, so the working mode is read only from a manager that already exists.
bool isSaving() { return LVHLSManager::hasInstance() && LVHLSManager::sharedInstance().workingMode() == HLSWorkingMode::SaveToFile; }

} // namespace

// ---- names and rules ----

std::string LVWebMediaViewController::streamFileNameForTime(int hours, int minutes, int seconds) {
    // A time of day needs 17 bytes with the terminator, as in stream_235959.ts; snprintf cuts off
    // anything longer than the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "stream_%02d%02d%02d.ts", hours, minutes, seconds);
    return buf;
}

// Names the stream after the position sought, with the fraction dropped. 754.9 becomes 754
// seconds, 12:34, so stream_1234.ts; 3725 is 1:02:05, so stream_010205.ts. From 3600 on the hours
// are added. Zero, negative and NaN positions all give stream_0000.ts, because the comparison with
// zero fails for them.
std::string LVWebMediaViewController::streamFileNameForSeek(double seconds) {
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char buf[48];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "stream_%02lld%02lld.ts", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "stream_%02lld%02lld%02lld.ts", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Refuses a leap from a nearly empty bar to a nearly full one: 0.95 is turned down while the bar
// stands at 0.02 but taken once it stands at 0.5. Exactly 0.9 is still accepted.
bool LVWebMediaViewController::acceptsBufferFraction(double f, double current) { return !(f > 0.9 && current < 0.1); }

// Clears the flag as well as the scheduled call. The address of relayDropTarget serves as the key
// for the run loop, and the cleared flag makes a later runDueRelayDrop do nothing.
void LVWebMediaViewController::cancelPendingRelayDrop() {
    relayDropDue_ = false;
    RunLoop::main().cancelTarget(&relayDropTarget);
}

// Carries out a drop that is still due. The request is cleared before the downloads are stopped,
// so one request leads to at most one stop.
void LVWebMediaViewController::runDueRelayDrop() {
    if (!relayDropDue_) return;
    cancelPendingRelayDrop();
    stopAllDownloadManager();
}

// ---- casting ----

bool LVWebMediaViewController::playMediaItem(const WebMediaItemRef& item) {
    // True means the item went on to playCurrentMedia; false covers a null item, no renderer yet
    // and a relay still connecting. An item with local_proxy passes through here twice: the first
    // pass starts the relay, and ProxyTaskDidReceiveResponse sets local_connected and calls again.
    if (!item) return false;
    // updateControlPanel looks for a picture only when the panel has none, so the old one must go
    // when the item changes. Replaying the same item keeps its picture.
    if (item != currentItem && controlPanel) controlPanel->setThumbnail(UIImage());
    currentItem = item;
    if (controlPanel) controlPanel->willSetMediaItem();
    updateControlPanel();

    if (!hasMediaRenderer) {
        if (!mediaRendererDetected()) {
            notifyNoRendererIfNeeded();
        } else if (showMediaRendererMenu) {
            std::weak_ptr<UIViewController> weak = weak_from_this();
            SelectRendererWithCompletionHandler(
                [weak, item](std::int64_t index) {
                    auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                    if (!self) return;
                    if (index >= 0) {
                        // Read again before the retry, or the second pass would end in the branch
                        // for a missing renderer once more.
                        self->hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
                        self->playMediaItem(item);
                    } else {
                        // This device's own entry.
                        self->currentItem = item;
                        self->playCurrentMediaLocally();
                    }
                },
                true);
        }
        return false;
    }
    if (item->boolForKey(WebMediaKey::local_proxy)) {
        if (!item->boolForKey(WebMediaKey::local_connected)) {
            prepareWebMedia(item);
            return false;
        }
        // The connection counts for one play. The next request for this item finds the flag false
        // and goes through prepareWebMedia again.
        item->set(WebMediaKey::local_connected, Value(false));
    }
    playCurrentMedia();
    return true;
}

// Casts currentItem in timed steps: stop what is playing, open the item, play, then ask for
// states. The choice between relay and direct address is made from the item's flags when the open
// step runs.
void LVWebMediaViewController::playCurrentMedia() {
    if (!currentItem) return;
    // A cast started now must not lose its relay to a drop asked for before.
    cancelPendingRelayDrop();
    const std::int64_t type = currentItem->integerForKey(WebMediaKey::media_type);
    if (controlPanel) controlPanel->willPlayMediaItem();
    LVMediaManager& manager = LVMediaManager::shareInstance();
    const bool stopped = manager.SendStopIfNecessary();
    RunLoop& loop = RunLoop::main();
    // The manager's target: its removal cancels the steps.
    const void* target = &manager;
    // The steps keep this item, so a change of currentItem during the wait does not alter what is
    // opened.
    WebMediaItemRef item = currentItem;
    // Times after the open step add up. If a stop was sent, the item opens at 0.1 s, play follows
    // at 0.6 s and the states are asked for at 1.6 s; types 2 and 3 ask again at 8.6 s. Without a
    // stop each step comes 0.1 s earlier.
    loop.schedule(
        seconds(stopped ? 0.1 : 0.0),
        [item, type, target] {
            LVMediaManager& m = LVMediaManager::shareInstance();
            // The progressive relay is tested first. An HLS item without hls_proxy falls through
            // to OpenOnlineItem, so the renderer is given the online address.
            if (item->boolForKey(WebMediaKey::local_proxy))
                m.OpenProxyItem(*item);
            else if (item->boolForKey(WebMediaKey::hls) && item->boolForKey(WebMediaKey::hls_proxy))
                m.OpenHLSItem(*item);
            else
                m.OpenOnlineItem(*item);
            RunLoop& l = RunLoop::main();
            l.schedule(seconds(0.5), [] { LVMediaManager::shareInstance().playMedia(); }, target);
            l.schedule(seconds(1.5), [] { LVMediaManager::shareInstance().getStates(); }, target);
            if (type == 2 || type == 3)
                l.schedule(seconds(8.5), [] { LVMediaManager::shareInstance().getStates(); }, target);
        },
        target);
    revealPanelIfAutoHidden();
}

// Brings back a panel only if it is minimized and carries PanelAutoHiddenTag; one minimized
// without that tag stays down. Resetting the tag to 0 keeps a later minimizing from being taken
// for an automatic one.
void LVWebMediaViewController::revealPanelIfAutoHidden() {
    if (!controlPanel || !controlPanel->minimized() || controlPanel->tag() != PanelAutoHiddenTag) return;
    controlPanel->setTag(0);
    controlPanel->maximize(true);
    controlPanel->bindToButton();
    if (UINavigationController* nav = navigationController()) nav->toolbar().setNeedsLayout();
}

// ---- the progressive relay ----

void LVWebMediaViewController::prepareWebMedia(const WebMediaItemRef& item) {
    // Starts the progressive relay for the item from offset 0 and returns without playing. The
    // cast resumes in ProxyTaskDidReceiveResponse, so the delegate has to be in place before
    // startTask.
    if (!item) return;
    cancelPendingRelayDrop();
    if (!proxyDelegate) proxyDelegate = std::make_unique<ProxyForwarder>(*this);
    LVProxyManager& proxy = LVProxyManager::sharedInstance();
    proxy.setDelegate(proxyDelegate.get());
    proxy.resetManager();
    proxy.initWithUrl(item->stringForKey(WebMediaKey::media_url));
    // The page's address is sent as Referer because some servers refuse media requests that do not
    // seem to come from their page.
    proxy.setInitialRequestHeader("Referer", currentPageAddress());
    if (auto task = proxy.createTaskWithOffset(0)) task->startTask();
}

// Second half of a relayed cast: with local_connected set, playMediaItem skips prepareWebMedia and
// plays. A response that comes in after the user has moved to an item without local_proxy is
// ignored.
void LVWebMediaViewController::ProxyTaskDidReceiveResponse() {
    if (!currentItem || !currentItem->boolForKey(WebMediaKey::local_proxy)) return;
    currentItem->set(WebMediaKey::local_connected, Value(true));
    playMediaItem(currentItem);
}

void LVWebMediaViewController::ProxyTaskDownloaded(std::int64_t downloaded, std::int64_t total) {
    // An unknown or zero total would make the division below meaningless, so the bar is left as it
    // is.
    if (!controlPanel || total <= 0) return;
    const double f = double(downloaded) / double(total);
    if (acceptsBufferFraction(f, controlPanel->bufferProgress())) controlPanel->setBufferProgress(f);
}

void LVWebMediaViewController::ProxyTaskBpsUpdated(std::uint64_t bps) {
    // The rate is shown only while the panel plays, unlike in the HLS handlers, which show it
    // before playback too.
    if (controlPanel && controlPanel->isPlaying()) controlPanel->showInfo(perSecond(bps));
}

void LVWebMediaViewController::ProxyTaskDidComplete() {
    if (controlPanel) controlPanel->showInfo("");
}

void LVWebMediaViewController::ProxyTaskDidFailWithError(const Error& error) {
    if (controlPanel) controlPanel->showInfo("");
    showErrMsg(error);
}

// ---- the HLS relay ----

void LVWebMediaViewController::playHLSMediaItem(const WebMediaItemRef& item) {
    // Sets up the HLS relay and picks saving, stream mode or file mode from the item's flags, in
    // that order. An item without a parsed playlist is ignored. Nothing is cast here: the handlers
    // for the first segment call playMediaItem.
    if (!item || !item->hlsModel) return;
    cancelPendingRelayDrop();
    if (!hlsDelegate) hlsDelegate = std::make_unique<HLSForwarder>(*this);
    LVHLSManager& hls = LVHLSManager::sharedInstance();
    hls.setDelegate(hlsDelegate.get());
    const std::string url = item->stringForKey(WebMediaKey::media_url);
    // A manager that already holds this address is left as it is. A different or absent address
    // resets it and goes back to stream index 0.
    if (!hls.mediaUrl() || *hls.mediaUrl() != url) {
        hls.resetManager(true);
        hls.setStreamIndex(0);
        hls.setMediaUrl(url);
        hls.setMediaRefererUrl(currentPageAddress());
    }
    // Set before a download starts, because the handlers for the first segment play whatever
    // currentItem holds.
    currentItem = item;
    if (item->boolForKey(WebMediaKey::save_to_files)) {
        saveHLSMediaItem(item);
        return;
    }

    // A copy, which the completion handler below captures in turn, so it does not depend on what
    // later happens to the item's own playlist.
    const M3U8PlaylistModel model = *item->hlsModel;
    auto downloading = [this] {
        hudShowWithTitle(NSLocalizedString("Downloading"));
        hudAddTapToCancel();
    };
    if (item->boolForKey(WebMediaKey::hls_proxy_stream)) {
        // Installs the handlers before the download begins, so the report of the first segment,
        // which starts playback, finds them in place.
        initHLSStreamTask();
        const bool live = model.mainMediaPlaylist && model.mainMediaPlaylist->isLive();
        // The playlist itself decides between live and ordinary streaming. The HUD appears only if
        // the manager reports that the download started.
        if (live ? hls.downloadLive(model) : hls.downloadAsStream(model)) downloading();
        return;
    }
    if (!item->boolForKey(WebMediaKey::hls_proxy_files)) return;
    hudShowProgressWithTitle(NSLocalizedString("HLS_GETTING_SIZE"), true);
    if (HUD) HUD->detailsLabel().setText(NSLocalizedString("HLS_GETTING_SIZE_DETAILS"));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // File mode starts only after the size has been worked out. The callback reports steps done
    // out of a total, so 30 of 120 sets the ring to 0.25.
    hls.getStreamSize(
        model,
        [weak](std::int64_t done, std::int64_t total) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            if (self && self->HUD && total > 0) self->HUD->setProgress(double(done) / double(total));
        },
        [weak, model](bool ok) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            // The wait can outlast the screen or the manager, so both are looked up again before
            // anything is started.
            if (!self || !LVHLSManager::hasInstance()) return;
            self->hudHideWithoutAnimation();
            LVHLSManager& m = LVHLSManager::sharedInstance();
            bool started = false;
            if (ok) {
                started = m.downloadAsFile(model);
            } else {
                self->showErrorMsg(NSLocalizedString("Error"));
                // Without a size the cast falls back to stream mode. The error stays visible to
                // the user, but playback can still begin if the download starts.
                started = m.downloadAsStream(model);
                if (started) self->initHLSStreamTask();
            }
            if (started) {
                self->hudShowWithTitle(NSLocalizedString("Downloading"));
                self->hudAddTapToCancel();
            }
        });
}

void LVWebMediaViewController::initHLSStreamTask() {
    LVHLSStreamTask& task = LVHLSStreamTask::sharedInstance();
    // The task is shared and its handlers stay installed on it, so they hold the screen weakly and
    // return if it is gone.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<LVWebMediaViewController>(weak.lock()); };
    task.segmentDownloadedBlock = [screen](LVHLSStreamTask* t, std::int64_t index, std::int64_t total) {
        auto self = screen();
        if (!self) return;
        const bool live = t && t->isLive();
        // A live stream has no final length, so no buffer fraction is set for it. Otherwise 3 of
        // 12 segments gives 0.25.
        if (!live && total > 0 && self->controlPanel) self->controlPanel->setBufferProgress(double(index) / double(total));
        // The first segment is enough to begin casting while the rest downloads. An ordinary
        // stream also needs the HUD that its start put up; a live one starts without it.
        if (index == 1 && (self->HUD || live) && self->currentItem) {
            self->hudHide();
            // Written before playMediaItem, since updateControlPanel copies file_name into the
            // panel's media info during that call.
            self->currentItem->set(WebMediaKey::file_name, Value(nowStreamFileName()));
            self->playMediaItem(self->currentItem);
        }
    };
    task.segmentFailedBlock = [screen](LVHLSStreamTask* t, const std::optional<Error>& error) {
        auto self = screen();
        if (!self) return;
        if (self->controlPanel) self->controlPanel->stop();
        // A failure reported without a task stops the panel but shows no error.
        if (t) self->HLSManagerFailedWithError(error);
    };
    task.taskBpsUpdateBlock = [screen](LVHLSStreamTask*, std::uint64_t bps) {
        auto self = screen();
        if (self && self->controlPanel) self->controlPanel->showInfo(perSecond(bps));
    };
    task.segmentsAddedBlock = [](LVHLSStreamTask* t) {
        // Each time segments are added to a live stream the task is started again; other streams
        // are left alone.
        if (t && t->isLive()) t->startTask();
    };
}

void LVWebMediaViewController::HLSFileTaskSegmentDownloaded(std::int64_t segment, std::int64_t total) {
    // The manager's file task serves saving too. In that mode the report goes to the save handler,
    // and neither the buffer bar nor playback is touched.
    if (isSaving()) return HLSSaveSegmentDownloaded(segment, total);
    if (!controlPanel) return;
    if (total > 0) {
        const double f = double(segment) / double(total);
        if (acceptsBufferFraction(f, controlPanel->bufferProgress())) controlPanel->setBufferProgress(f);
    }
    // Playback starts with the first segment, but not if the panel is already playing, which would
    // stop and reopen the running cast.
    if (segment == 1 && !controlPanel->isPlaying() && currentItem) {
        hudHide();
        currentItem->set(WebMediaKey::file_name, Value(nowStreamFileName()));
        playMediaItem(currentItem);
    }
}

void LVWebMediaViewController::HLSFileTaskSegmentDownloadFailed(std::int64_t, const Error& error) {
    if (isSaving()) return HLSSaveSegmentDownloadFailed(error);
    if (controlPanel) controlPanel->stop();
    HLSManagerFailedWithError(error);
}

void LVWebMediaViewController::HLSFileTaskBpsUpdated(std::uint64_t bps) {
    if (isSaving()) return HLSSaveBpsUpdated(bps);
    if (controlPanel) controlPanel->showInfo(perSecond(bps));
}

void LVWebMediaViewController::HLSFileTaskFinished() {
    if (isSaving()) return HLSSaveFinished();
    if (controlPanel) controlPanel->showInfo("");
}

// A visible HUD is turned into the error message; without one, showErrMsg reports it. With no
// error given, the HUD keeps its details text and changes only its title.
void LVWebMediaViewController::HLSManagerFailedWithError(const std::optional<Error>& error) {
    if (controlPanel) controlPanel->stop();
    if (HUD) {
        if (error) HUD->detailsLabel().setText(error->localizedDescription());
        hudChangeToError(NSLocalizedString("Error"));
    } else {
        showErrMsg(error);
    }
}

// ---- the panel ----

void LVWebMediaViewController::updateControlPanel() {
    if (!controlPanel || !currentItem) return;
    LVControlView& panel = *controlPanel;
    const WebMediaItem& item = *currentItem;
    const std::int64_t type = item.integerForKey(WebMediaKey::media_type);
    panel.setMediaType(static_cast<MediaTypeCode>(type));
    const Value& author = item.get("author");
    // An author that is missing or not a string is passed as nullopt, so the previous item's name
    // does not linger.
    panel.setMediaAuthor(author.isString() ? std::optional<std::string>(author.asString()) : std::nullopt);
    panel.setTitle(item.stringForKey(WebMediaKey::title));
    // An item without the key leaves the panel's duration as it was, rather than setting it to
    // zero.
    if (item.contains(WebMediaKey::duration)) panel.setMediaDuration(item.doubleForKey(WebMediaKey::duration));

    const std::string thumb = item.stringForKey(WebMediaKey::thumbnail_url);
    // The disk cache is tried before the network, and neither is touched while the panel already
    // shows a picture.
    if (panel.thumbnail().isNil() && !thumb.empty()) {
        UIImage cached = ImageCache::sharedImageCache().imageFromDiskCacheForKey(thumb);
        if (cached) {
            panel.setThumbnail(cached);
        } else {
            URLRequest request(thumb, URLRequestCachePolicy::UseProtocolCachePolicy, 10);
            request.setValue(currentPageAddress(), "Referer");
            std::weak_ptr<LVControlView> weakPanel = controlPanel;
            // Remembered for comparison when the reply arrives: a late picture is still cached,
            // but it is not shown if another item has become current.
            WebMediaItemRef owner = currentItem;
            std::weak_ptr<UIViewController> weak = weak_from_this();
            URLSession::sharedSession()
                .dataTaskWithRequest(request,
                                     [weak, weakPanel, owner, thumb](const Data& data, const URLResponse*,
                                                                     const std::optional<Error>& error) {
                                         if (error || data.empty()) return;
                                         UIImage image = UIImage::imageWithData(data);
                                         if (!image) return;
                                         // Cache and panel are handled on the main queue, because
                                         // the session's completion handler may run on another
                                         // one.
                                         dispatchMainAsync([weak, weakPanel, owner, thumb, image, data] {
                                             ImageCache::sharedImageCache().storeImage(image, data, thumb, true);
                                             auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                                             auto p = weakPanel.lock();
                                             if (self && p && self->currentItem == owner) p->setThumbnail(image);
                                         });
                                     })
                ->resume();
        }
    }

    if (type == 2 || type == 3) {
        Dictionary& info = panel.mediaInfo();
        // Rebuilt from nothing, so entries such as live or the stream_start_pos set by a seek do
        // not carry over to the next cast.
        info.clear();
        info.set("media_type", Value(type));
        for (const char* key : {WebMediaKey::media_url, WebMediaKey::title, WebMediaKey::duration,
                                WebMediaKey::file_downloaded, WebMediaKey::file_name})
            if (const Value* v = item.find(key)) info.set(key, *v);
        if (const Value* v = item.find(WebMediaKey::thumbnail_url); v && !v->isNull()) info.set("thumbnail_url", *v);
        if (item.contains(WebMediaKey::local_proxy)) info.set("proxy", Value(true));
        if (item.boolForKey(WebMediaKey::hls) && item.boolForKey(WebMediaKey::hls_proxy) && LVHLSManager::hasInstance()) {
            // Live and stream modes each add an entry of their own, while file mode adds just
            // proxy. This reads the mode the manager is in now, so the download must have been
            // started before this runs.
            const HLSWorkingMode mode = LVHLSManager::sharedInstance().workingMode();
            if (mode == HLSWorkingMode::Live) info.set("live", Value(true));
            if (mode == HLSWorkingMode::Stream) info.set("local_seek_only", Value(true));
            info.set("proxy", Value(true));
        }
    }
    panel.setMediaTypeIcon(item.stringForKey(WebMediaKey::file_type));
}

// Resets both relays, whichever was in use, and detaches the screen from them. Managers that do
// not exist are not created for this. prepareWebMedia and playHLSMediaItem set the delegates again
// for the next cast.
void LVWebMediaViewController::onBtnStop(UIView*) {
    if (auto proxy = LVProxyManager::instance()) {
        proxy->resetManager();
        proxy->setDelegate(nullptr);
    }
    if (LVHLSManager::hasInstance()) {
        LVHLSManager& hls = LVHLSManager::sharedInstance();
        hls.resetManager(false);
        hls.setDelegate(nullptr);
    }
}

void LVWebMediaViewController::onTransportStateChanged(std::int32_t state) {
    if (state == 5) updateBadgeValueForDetectedItems();
}

// Seeks by restarting the stream, and only for a relayed HLS item in stream mode; in other cases
// it returns without doing anything. The stream task moves first, then the renderer is stopped and
// opens the item again under a new name.
void LVWebMediaViewController::onMediaSeek(double position) {
    if (!currentItem || !currentItem->boolForKey(WebMediaKey::hls) || !currentItem->boolForKey(WebMediaKey::hls_proxy))
        return;
    if (!LVHLSManager::hasInstance() || LVHLSManager::sharedInstance().workingMode() != HLSWorkingMode::Stream) return;
    const double start = LVHLSStreamTask::sharedInstance().seekToPosition(position);
    // Keeps the start that the task returned, which need not equal the position asked for.
    // updateControlPanel is not called on this path, so the entry survives the restart.
    if (controlPanel) controlPanel->mediaInfo().set("stream_start_pos", Value(start));
    currentItem->set(WebMediaKey::file_name, Value(streamFileNameForSeek(position)));
    LVMediaManager& manager = LVMediaManager::shareInstance();
    const bool stopped = manager.SendStopIfNecessary();
    // The same key as in playCurrentMedia, so cancelling the manager's target removes the steps of
    // a seek as well.
    const void* target = &manager;
    WebMediaItemRef item = currentItem;
    RunLoop::main().schedule(
        seconds(stopped ? 0.1 : 0.0),
        [item, target] {
            LVMediaManager::shareInstance().OpenHLSItem(*item);
            RunLoop& l = RunLoop::main();
            l.schedule(seconds(0.5), [] { LVMediaManager::shareInstance().playMedia(); }, target);
            l.schedule(seconds(1.5), [] { LVMediaManager::shareInstance().getStates(); }, target);
            l.schedule(seconds(8.5), [] { LVMediaManager::shareInstance().getStates(); }, target);
        },
        target);
}

// ---- the progress HUD ----

void LVWebMediaViewController::hudShowProgressWithTitle(const std::string& title, bool addCancel) {
    hudShowWithTitle(title);
    if (!HUD) return;
    HUD->setMode(ProgressHUDMode::AnnularDeterminate);
    // A small starting value keeps the ring from looking empty until the first progress report.
    HUD->setProgress(0.01);
    if (addCancel) hudAddTapToCancel();
}

void LVWebMediaViewController::hudAddTapToCancel() {
    if (!HUD) return;
    // The HUD keeps the recognizer and the screen keeps the HUD, so a strong capture would form a
    // cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->handleHudSingleTap();
    });
    tap->numberOfTapsRequired = 1;
    tap->numberOfTouchesRequired = 1;
    HUD->addGestureRecognizer(tap);
}

// Cancels both the screen's own download and the HLS manager's, since the same HUD can stand for
// either. The HUD is taken down before the notice is shown.
void LVWebMediaViewController::handleHudSingleTap() {
    hudHide();
    cancelDownload();
    if (LVHLSManager::hasInstance()) LVHLSManager::sharedInstance().cancelDownload();
    if (controlPanel) controlPanel->showInfo("");
    showErrorMsg(NSLocalizedString("Cancelled"));
}

} // namespace lv
