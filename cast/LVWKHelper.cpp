/*
 * Serves the companion watch app: its messages arrive through the WCSession callbacks, and
 * commands are posted to the main loop, where handleWKCmd() turns them into calls on
 * LVMediaManager. Replies and transport events travel back over the same session. Thumbnails are
 * the exception, fetched and answered on the calling thread through a locked cache. The transport
 * part follows state and position notifications, works out when an item has ended and, for audio,
 * plays the next of the ids recorded by getMedia. That playback state belongs to the main loop,
 * and the tasks posted there hold the object weakly.
 */
#include "cast/LVWKHelper.h"

#include <chrono>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/UIImage.h"
#include "platform/kit/PLT_MediaObject.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSession.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UIApplication.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/NotificationNames.h"

namespace {

constexpr char kTag[] = "watch";
constexpr lv::CGSize kThumbnailSize{56, 56};
constexpr double kThumbnailQuality = 0.7;

const lv::Dictionary& OK() {
    static const lv::Dictionary ok{{"status", lv::Value("OK")}};
    return ok;
}

void analytics(const std::string& action, const std::string& label) {
    if (auto tracker = lv::Analytics::sharedInstance().defaultTracker()) tracker->sendEvent("Watchkit", action, label);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Only web addresses are fetched for thumbnails: a companion names the URL.
bool isWebURL(const std::string& url) {
    std::string head = url.substr(0, 8);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return startsWith(head, "http://") || startsWith(head, "https://");
}

// Matched by prefix, so a subclass counts with its parent: object.item.audioItem.musicTrack gives
// 3. The code below tests for 2 and 3, to follow the position and to go on to the next item; a
// class outside the three gives 5.
std::uint64_t MediaTypeOfClass(const std::string& upnpClass) {
    if (startsWith(upnpClass, "object.item.imageItem")) return 1;
    if (startsWith(upnpClass, "object.item.videoItem")) return 2;
    if (startsWith(upnpClass, "object.item.audioItem")) return 3;
    return 5;
}

// A GET of `url` on the shared session, waited for: the body of a 2xx answer
// of at most `maxBytes`, else nothing. Never on the shared session's own queue.
std::optional<lv::Data> FetchSynchronously(const std::string& url, double timeout, std::int64_t maxBytes) {
    struct Result {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<lv::Data> body;
    };
    // Shared with the completion handler, which may still run after the wait below gave up; a
    // Result on this stack frame would be gone by then.
    auto result = std::make_shared<Result>();
    lv::URLRequest request(url, lv::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    lv::URLSessionTaskRef task = lv::URLSession::sharedSession().dataTaskWithRequest(
        request,
        [result](const lv::Data& data, const lv::URLResponse* response, const std::optional<lv::Error>& error) {
            std::lock_guard<std::mutex> lock(result->mutex);
            if (!error && response && response->statusCode >= 200 && response->statusCode < 300) result->body = data;
            result->done = true;
            result->cv.notify_all();
        },
        maxBytes);
    task->resume();
    std::unique_lock<std::mutex> lock(result->mutex);
    // The request's time-out counts idle time; a server that trickles is cut off here.
    if (!result->cv.wait_for(lock, std::chrono::duration<double>(2 * timeout), [&] { return result->done; })) {
        // Unlocked before the cancel, since the handler takes the same mutex and would block if
        // the cancel ran it on this thread.
        lock.unlock();
        task->cancel();
        return std::nullopt;
    }
    return result->body;
}

} // namespace

// ---- thumbnail cache

std::optional<lv::Data> LVWKHelper::ThumbnailCache::objectForKey(const std::string& key) {
    // Gives out a copy, which stays good when another thread evicts the entry. A hit does not move
    // the key in order_, so the cache drops the oldest entry, not the least used.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void LVWKHelper::ThumbnailCache::setObject(lv::Data data, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The second member is true only for a new key, so order_ holds each key once and a replaced
    // entry keeps its place. With a limit of 2, storing a, b, a, c leaves b and c: the second a
    // did not renew the first.
    if (entries_.insert_or_assign(key, std::move(data)).second) order_.push_back(key);
    while (order_.size() > kCountLimit) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

// ---- life

LVWKHelper& LVWKHelper::sharedInstance() {
    static std::mutex mutex;
    static std::shared_ptr<LVWKHelper> instance;
    std::lock_guard<std::mutex> lock(mutex);
    // Must be owned by a shared_ptr: the session delegate and the posted tasks are built on
    // weak_from_this(), which is empty otherwise.
    if (!instance) instance = std::make_shared<LVWKHelper>(lv::WCSession::defaultSession());
    return *instance;
}

// Both last times start 100 s in the past, so the 5 s and 3 s guards in cmdStopPlay() and
// onEndOfPlay() do not swallow the first event. weak_from_this() does not work yet in a
// constructor, so joining the session waits for initWCSession().
LVWKHelper::LVWKHelper(lv::WCSession& session)
    : session_(session),
      // Made here rather than on the first initWCSession: the session's
      // queue may ask for a thumbnail as soon as the session is active.
      thumbnailCache_(std::make_unique<ThumbnailCache>("WKMedia.Thumbnails")),
      lastStopTime_(lv::RunLoop::main().now() - lv::seconds(100)),
      lastEndOfPlayTime_(lv::RunLoop::main().now() - lv::seconds(100)) {}

LVWKHelper::~LVWKHelper() {
    lv::NotificationCenter::defaultCenter().removeObserver(this);
    lv::RunLoop::main().cancelTarget(&endOfPlayTarget_);
    lv::RunLoop::main().cancelTarget(this);
    if (updateTimer_) lv::RunLoop::main().cancel(updateTimer_);
}

// Brings work from the session's callbacks to the main loop. The task holds the object weakly: if
// it is gone when the loop gets there, the task is dropped, and if not, it stays alive until the
// task is done.
void LVWKHelper::onMain(std::function<void(LVWKHelper&)> task) {
    std::weak_ptr<LVWKHelper> weak = weak_from_this();
    lv::RunLoop::main().post([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

// The target is the handle for cancelling. End-of-play steps use &endOfPlayTarget_ so that
// onEndOfPlay() can drop them without touching a waiting Play or context update, which sit under
// `this`.
void LVWKHelper::afterOnMain(double seconds, std::function<void(LVWKHelper&)> task, const void* target) {
    std::weak_ptr<LVWKHelper> weak = weak_from_this();
    lv::RunLoop::main().schedule(
        lv::seconds(seconds),
        [weak, task = std::move(task)] {
            if (auto self = weak.lock()) task(*self);
        },
        target ? target : this);
}

void LVWKHelper::initWCSession() {
    if (lv::WCSession::isSupported()) {
        session_.setDelegate(weak_from_this());
        session_.activateSession();
    }
    lv::NotificationCenter& center = lv::NotificationCenter::defaultCenter();
    // Runs again on every change of the watch's state, so the old observers go first; otherwise an
    // event would be handled once per registration. If the watch or its app is gone, they stay
    // removed.
    center.removeObserver(this);
    if (session_.isPaired() && session_.isWatchAppInstalled()) {
        afterOnMain(1, [](LVWKHelper& self) { self.updateApplicationContext(); });
        center.addObserver(this, lv::NotificationName::transportStateChanged,
                           [this](const lv::Notification& n) { OnTransportStateChanged(n.object); });
        center.addObserver(this, lv::NotificationName::didGetPosition,
                           [this](const lv::Notification& n) { OnDidGetPosition(n.object); });
        center.addObserver(this, lv::NotificationName::didGetVolume,
                           [this](const lv::Notification& n) { OnDidGetVolume(n.object); });
        analytics("init", "initWCSession");
    }
}

void LVWKHelper::sessionWatchStateDidChange(lv::WCSession&) {
    onMain([](LVWKHelper& self) { self.initWCSession(); });
}

lv::Dictionary LVWKHelper::appContext(LVMediaManager& manager) {
    if (!manager.isStarted()) return OK();
    auto nameOf = [](const std::optional<lv::Dictionary>& device) {
        return lv::Value(device ? device->stringForKey("name") : std::string());
    };
    return lv::Dictionary{{"servers", lv::Value(manager.getMediaServerList())},
                          {"renderers", lv::Value(manager.getMediaRenderList())},
                          {"current_server", nameOf(manager.currentServer())},
                          {"current_renderer", nameOf(manager.currentRenderer())},
                          {"status", lv::Value("OK")}};
}

void LVWKHelper::updateApplicationContext() {
    session_.updateApplicationContext(appContext(LVMediaManager::shareInstance()));
}

void LVWKHelper::sendEvent(const lv::Dictionary& event) { session_.sendMessage(event, nullptr, nullptr); }

bool LVWKHelper::isPlayingMusic() const { return lastTransportState_ == 3 && currentMediaType_ == 3; }

// ---- commands

lv::Dictionary LVWKHelper::watchMediaItem(const std::string& objectId, const lv::Dictionary& item) {
    lv::Dictionary out{{"object_id", lv::Value(objectId)}};
    for (const char* key : {"Type", "Title", "creator", "album_art_url", "IsContainer"})
        if (const lv::Value* v = item.find(key); v && !v->isNull()) out.set(key, *v);
    if (item.contains("IsContainer"))
        if (const lv::Value* v = item.find("ChildrenCount"); v && !v->isNull()) out.set("ChildrenCount", *v);
    return out;
}

void LVWKHelper::handleWKCmd(const std::string& cmd, const lv::Dictionary& params, Reply reply) {
    lv::Log::info(kTag, "WKCMD - %s : %s", cmd.c_str(), lv::Value(params).description().c_str());
    LVMediaManager& manager = LVMediaManager::shareInstance();
    auto answer = [&reply](const lv::Dictionary& d) {
        if (reply) reply(d);
    };
    // Asks the home screen to restart the services, now or a little later.
    auto restart = [](const char* when) {
        lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::tryEnterForeground,
                                                                      lv::Value(when));
    };
    auto mediaItems = [](const lv::BrowseCollection& collection, std::vector<std::string>* record) {
        lv::Array items;
        for (const auto& [id, item] : collection) {
            items.push_back(lv::Value(watchMediaItem(id, item.asDictionary())));
            if (record) record->push_back(id);
        }
        return lv::Dictionary{{"mediaItems", lv::Value(std::move(items))}, {"status", lv::Value("OK")}};
    };
    if (cmd == "getInfo") {
        manager.getVolume();
        if (!reply) return;
        if (!manager.getMediaCtrlPoint()) {
            restart("resetNow");
            reply(OK());
        } else {
            reply(appContext(manager));
        }
    } else if (cmd == "setServer") {
        std::int64_t index = params.integerForKey("index");
        // Creates an empty list, or empties the one there. Before the first setServer or "cd /"
        // there is no list, so getMedia records nothing and audio ends without a successor.
        mediaObjects_.emplace();
        manager.setMediaServer(index);
        answer(OK());
        char label[64];
        std::snprintf(label, sizeof label, "%lld / %lld", static_cast<long long>(index),
                      static_cast<long long>(manager.getMediaServerCount()));
        analytics("selectServer", label);
    } else if (cmd == "setRenderer") {
        manager.setMediaRenderer(params.integerForKey("index"));
        manager.getVolume();
        answer(OK());
    } else if (cmd == "cd") {
        manager.CMD_cd("cd " + params.stringForKey("object_id"));
        stopUpdatePosition();
        answer(OK());
    } else if (cmd == "cd ..") {
        manager.CMD_cdup();
        stopUpdatePosition();
        answer(OK());
    } else if (cmd == "cd /") {
        mediaObjects_.emplace();
        manager.CMD_cdroot();
        stopUpdatePosition();
        answer(OK());
    } else if (cmd == "getMedia") {
        std::int64_t start = params.integerForKey("start");
        // Start 0 begins a new listing and later pages append: start 0 with count 20 and then
        // start 20 with count 20 leave up to 40 ids, in the order continueAfterEndOfPlay() walks
        // them.
        if (start == 0 && mediaObjects_) mediaObjects_->clear();
        std::optional<lv::BrowseCollection> page;
        if (PLT_MediaCtrlPoint* cp = manager.getMediaCtrlPoint())
            page = cp->getMediaCollectionFrom(start, params.integerForKey("count"));
        answer(mediaItems(page ? *page : lv::BrowseCollection(), mediaObjects_ ? &*mediaObjects_ : nullptr));
    } else if (cmd == "getAllMedia") {
        answer(mediaItems(manager.getMediaCollection(), nullptr));
    } else if (cmd == "playMedia") {
        playMedia(params.stringForKey("object_id"), reply);
    } else if (cmd == "cmdPlay") {
        manager.playMedia();
        answer(OK());
    } else if (cmd == "cmdPause") {
        manager.pauseMedia();
        answer(OK());
    } else if (cmd == "cmdStop") {
        // The watch's own Stop is no end of the item.
        itemPlaying_ = false;
        manager.stopMedia();
        stopUpdatePosition();
        answer(OK());
    } else if (cmd == "getVolume") {
        manager.getVolume();
        answer(OK());
    } else if (cmd == "setVolume") {
        manager.setVolume(params.integerForKey("volume"));
        answer(OK());
    } else if (cmd == "sendMsg") {
        sendMsg(params.stringForKey("msg"));
    } else if (cmd == "resetService") {
        restart("resetNow");
        answer(OK());
    } else if (cmd == "resetServiceLater") {
        restart("resetLater");
        answer(OK());
    }
}

void LVWKHelper::playMedia(const std::string& objectId, const Reply& reply) {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    // Progress of the item before must not count for the new one, or a stop just after its start
    // would look like its end.
    mediaWasPlayed_ = false;
    // The Stop below, and any report of the item before, belong to the last one.
    itemPlaying_ = false;
    // State 3 is PLAYING: an idle renderer gets no Stop here. After a Stop the open waits 0.1 s,
    // and the id and reply are copied, as the caller's references need not last that long.
    if (manager.lastTransportState() == 3 && manager.mustStopBeforePlay()) {
        manager.stopMedia();
        afterOnMain(0.1, [objectId, reply](LVWKHelper& self) { self.openAndPlay(objectId, reply); });
        return;
    }
    openAndPlay(objectId, reply);
}

void LVWKHelper::openAndPlay(const std::string& objectId, const Reply& reply) {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    // Set before the lookup, so that a continuation still waiting after the previous item finds
    // the field filled and gives way.
    lastPlayedMediaObject_ = objectId;
    PLT_MediaCtrlPoint* cp = manager.getMediaCtrlPoint();
    PLT_MediaObject* object = cp ? cp->getMediaInfo(objectId) : nullptr;
    if (!object) {
        if (reply) reply(lv::Dictionary{{"status", lv::Value("Failed")}});
        return;
    }
    currentMediaType_ = MediaTypeOfClass(object->m_ObjectClass);
    cp->HandleCmd_open(object);
    if (reply) reply(OK());
    // Play follows the open by 0.5 s, the same gap as in OpenAndPlayMediaFile(). The control point
    // is fetched again because a restart of the services in between would replace it.
    afterOnMain(0.5, [](LVWKHelper& self) {
        if (PLT_MediaCtrlPoint* now = LVMediaManager::shareInstance().getMediaCtrlPoint()) now->HandleCmd_play();
        if (self.currentMediaType_ == 2 || self.currentMediaType_ == 3) self.startUpdatePosition();
    });
}

void LVWKHelper::sendMsg(const std::string& text) {
    lv::UIApplication& app = lv::UIApplication::sharedApplication();
    if (app.applicationState() == lv::UIApplicationState::Active) {
        auto alert = std::make_shared<lv::AlertView>("iWatch", text);
        alert->addButton(lv::NSLocalizedString("OK"), {}, true);
        alert->show();
    } else {
        lv::UILocalNotification note;
        note.alertBody = "iWatch: " + text;
        note.soundName = lv::UILocalNotificationDefaultSoundName;
        note.userInfo = lv::Value(lv::Dictionary{{"type", lv::Value("iWatch")}});
        note.fireDateFromNow = 1;
        app.presentLocalNotificationNow(note);
    }
    lv::LVHelper::speak(text);
}

// ---- session callbacks

void LVWKHelper::sessionDidReceiveMessageReplyHandler(lv::WCSession&, const lv::Dictionary& message,
                                                      std::function<void(const lv::Dictionary&)> replyHandler) {
    std::string cmd = message.stringForKey("cmd");
    lv::Dictionary params = message.dictionaryForKey("params");
    onMain([cmd, params, replyHandler](LVWKHelper& self) { self.handleWKCmd(cmd, params, replyHandler); });
}

void LVWKHelper::sessionDidReceiveMessageDataReplyHandler(lv::WCSession&, const lv::Data& data,
                                                          std::function<void(const lv::Data&)> replyHandler) {
    // Works on the calling thread instead of the main loop, as the fetch may block for up to twice
    // its time-out. An empty answer tells the watch that there is no picture.
    lv::Data jpeg = thumbnailReply(data);
    if (replyHandler) replyHandler(jpeg);
}

lv::Data LVWKHelper::thumbnailReply(const lv::Data& request) {
    std::optional<lv::Value> json =
        lv::Json::parse(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    if (!json || !json->isDictionary()) return {};
    const lv::Dictionary& d = json->asDictionary();
    const std::string& url = d.stringForKey("url");
    if (d.stringForKey("cmd") != "downloadImage" || url.empty()) return {};
    if (std::optional<lv::Data> cached = thumbnailCache_->objectForKey(url)) return *cached;
    if (!isWebURL(url)) {
        lv::Log::warning(kTag, "thumbnail of a URL that is no web address refused");
        return {};
    }
    std::optional<lv::Data> body = FetchSynchronously(url, kThumbnailTimeout, kThumbnailMaxBytes);
    if (!body || body->empty()) return {};
    lv::UIImage image = lv::UIImage::imageWithData(*body);
    if (!image) return {};
    lv::UIImage thumb = lv::ImageEffects::imageByScalingAndCroppingForSize(image, kThumbnailSize);
    std::optional<lv::Data> jpeg = thumb ? lv::UIImageJPEGRepresentation(thumb, kThumbnailQuality) : std::nullopt;
    if (!jpeg) return {};
    thumbnailCache_->setObject(*jpeg, url);
    return *jpeg;
}

void LVWKHelper::sessionDidReceiveFile(lv::WCSession&, const lv::WCSessionFile& file) {
    if (file.metadata.stringForKey("type") != "voice") return;
    struct stat st {};
    if (stat(file.fileURL.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The name comes from the companion: one plain component, kept inside the folder.
    std::string name = lv::URLResponse::safeFileName(file.fileURL.substr(file.fileURL.rfind('/') + 1));
    if (name.empty()) return;
    std::string folder = lv::LVDataCenter::recordPath();
    std::optional<std::string> stored = lv::moveToFreeName(file.fileURL, folder, name);
    if (!stored) {
        lv::Log::error(kTag, "could not store the recording \"%s\" in %s", name.c_str(), folder.c_str());
        return;
    }
    // Taken from the path the move returned, not from `name`, so both keys speak of the file as
    // stored: "note.m4a" gives the svrPath "$/Files/Recorded/note.m4a".
    std::string storedName = stored->substr(stored->rfind('/') + 1);
    lv::Dictionary item{{"svrPath", lv::Value("$/Files/Recorded/" + storedName)}, {"fullPath", lv::Value(*stored)}};
    onMain([item](LVWKHelper&) { LVMediaManager::shareInstance().OpenAndPlayMediaFile(item); });
}

// ---- transport model

void LVWKHelper::OnTransportStateChanged(const lv::Value& state) {
    int s = static_cast<int>(state.asInteger());
    onMain([s](LVWKHelper& self) {
        if (s == self.lastTransportState_) return;
        auto event = [&self](const char* name) {
            self.sendEvent({{"msg", lv::Value("transportStateChanged")}, {"state", lv::Value(name)}});
        };
        if (s == 1) {
            event("TRANSITIONING");
        } else if (s == 3) {
            event("PLAYING");
            if (self.lastPlayedMediaObject_) self.itemPlaying_ = true;
            self.startUpdatePosition();
        } else if (s == 2) {
            event("STOPPED");
            // Copied first because the fields are reset below. Times are in milliseconds. With d =
            // 200000 and p = 199400, 600 remain, so onEndOfPlay() runs after 0.6 + 1 s. A position
            // below 1 counts as the end too, as mediaWasPlayed_ shows that the item had got past a
            // fifth.
            const std::int64_t p = self.currentPosition_, d = self.currentDuration_;
            if (self.mediaWasPlayed_ && d > 1000 && (p < 1 || d - p <= 1000)) {
                double t = p < 1 ? 0 : static_cast<double>(d - p) / 1000.0;
                self.afterOnMain(t + 1, [](LVWKHelper& me) { me.onEndOfPlay(); }, &self.endOfPlayTarget_);
            } else if (self.itemPlaying_ && self.stoppedAtItsEnd()) {
                // The renderer's own STOPPED after PLAYING of the item the
                // watch started, near where its last position said the end
                // would be (or without any position): the end, whether or
                // not a position close to it ever came.
                self.afterOnMain(1, [](LVWKHelper& me) { me.onEndOfPlay(); }, &self.endOfPlayTarget_);
            }
            self.itemPlaying_ = false;
            self.currentPosition_ = 0;
            // A duration of 1 is below the 1000 ms that the checks demand, so it stands for no
            // known position until the next report.
            self.currentDuration_ = 1;
        }
        self.lastTransportState_ = s;
    });
}

void LVWKHelper::OnDidGetVolume(const lv::Value& volume) {
    std::int64_t v = volume.asInteger();
    onMain([v](LVWKHelper& self) {
        self.currentVolume_ = v;
        self.sendEvent({{"msg", lv::Value("didGetVolume")}, {"volume", lv::Value(v)}});
    });
}

void LVWKHelper::OnDidGetPosition(const lv::Value& position) {
    std::int64_t p = position.at(0).asInteger(), d = position.at(1).asInteger();
    onMain([p, d](LVWKHelper& self) {
        self.currentPosition_ = p;
        self.currentDuration_ = d;
        self.positionTime_ = lv::RunLoop::main().now();
        if (d <= 1000) return;
        // Past a fifth the item counts as played: for 200000 ms that is any position above 40000.
        // The flag then holds until the next playMedia().
        if (p > d / 5) self.mediaWasPlayed_ = true;
        else if (p < 1) return;
        LVMediaManager& manager = LVMediaManager::shareInstance();
        // Acts only in the last second of a playing item: p = 199400 of 200000 gives r = 0.6, so
        // the Stop, if the renderer needs one, goes out after 0.6 s and the end of play after 1.6
        // s. A position beyond the duration makes r negative, which std::max turns into 0.
        double r = static_cast<double>(d - p) / 1000.0;
        if (manager.lastTransportState() != 3 || r > 1.0) return;
        if (manager.mustStopBeforePlay()) self.afterOnMain(std::max(r, 0.0), [](LVWKHelper& me) { me.cmdStopPlay(); });
        // Several polls can fall into the last second and each schedules this step; the first
        // onEndOfPlay() to run cancels the rest.
        self.afterOnMain(std::max(r, 0.0) + 1, [](LVWKHelper& me) { me.onEndOfPlay(); }, &self.endOfPlayTarget_);
    });
}

bool LVWKHelper::stoppedAtItsEnd() const {
    const std::int64_t p = currentPosition_, d = currentDuration_;
    if (d <= 1000) return true;  // no position of the item came
    // The last report may be old, so the time passed since is taken off what was left: 185000 of
    // 200000 reported 12 s ago leaves 15000 - 12000 = 3000 ms, an end if kEndSlackMs is at least
    // that. Without this, sparse reports would make a natural end look like a stop midway.
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(lv::RunLoop::main().now() - positionTime_);
    return d - p - since.count() <= kEndSlackMs;
}

void LVWKHelper::startUpdatePosition() {
    if (updateTimer_) return;
    std::weak_ptr<LVWKHelper> weak = weak_from_this();
    updateTimer_ = lv::RunLoop::main().schedule(
        lv::seconds(positionPollSeconds),
        [weak] {
            if (auto self = weak.lock()) self->updateCurrentTime();
        },
        this, lv::seconds(positionPollSeconds));
}

void LVWKHelper::stopUpdatePosition() {
    if (!updateTimer_) return;
    lv::RunLoop::main().cancel(updateTimer_);
    // Zero marks no timer, which startUpdatePosition() checks; a stale handle would keep it from
    // starting again.
    updateTimer_ = 0;
}

void LVWKHelper::updateCurrentTime() {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    if (manager.lastTransportState() != 2) manager.getPosition();
}

void LVWKHelper::cmdStopPlay() {
    lv::TimePoint now = lv::RunLoop::main().now();
    // The gap is taken without sign, so a time before the last Stop does not give a negative one.
    // Several reports in the last second can lead here, and the 5 s guard lets one Stop through.
    auto since = now > lastStopTime_ ? now - lastStopTime_ : lastStopTime_ - now;
    if (since < lv::seconds(5)) return;
    lastStopTime_ = now;
    LVMediaManager::shareInstance().stopMedia();
}

void LVWKHelper::onEndOfPlay() {
    // An end can be noticed twice, by a position in the last second and by the STOPPED that
    // follows. The cancel drops the steps still waiting, and the guard ignores one that arrives
    // within 3 s, so the list does not advance twice.
    lv::RunLoop::main().cancelTarget(&endOfPlayTarget_);
    lv::TimePoint now = lv::RunLoop::main().now();
    if (now - lastEndOfPlayTime_ < lv::seconds(3)) return;
    lastEndOfPlayTime_ = now;
    if (currentMediaType_ == 3) {
        if (lastPlayedMediaObject_ && mediaObjects_ && !mediaObjects_->empty()) {
            std::string ended = *lastPlayedMediaObject_;
            // Emptied as a mark: if something else is started during the 3 s wait, openAndPlay()
            // fills it and continueAfterEndOfPlay() does nothing.
            lastPlayedMediaObject_.reset();
            afterOnMain(3, [ended](LVWKHelper& self) { self.continueAfterEndOfPlay(ended); });
        }
        sendEvent({{"msg", lv::Value("endOfPlay")}});
    }
    stopUpdatePosition();
}

// For the ids a, b, c the end of b starts c. The loop stops short of the last id, so c, like an id
// no longer in the list, falls back to the front, a; a list of one repeats.
void LVWKHelper::continueAfterEndOfPlay(const std::string& ended) {
    if (lastPlayedMediaObject_ || !mediaObjects_ || mediaObjects_->empty()) return;
    const std::vector<std::string>& list = *mediaObjects_;
    std::string next = list.front();
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == ended) {
            next = list[i + 1];
            break;
        }
    handleWKCmd("playMedia", {{"object_id", lv::Value(next)}}, nullptr);
}
