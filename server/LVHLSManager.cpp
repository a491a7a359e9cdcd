#include "server/LVHLSManager.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "server/RelayCacheFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/net/M3U8Parser.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "server/LVHLSStreamTask.h"

namespace lv {
namespace {

constexpr const char* kTag = "hls.manager";

std::mutex& classLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<LVHLSManager>& slot() {
    static std::shared_ptr<LVHLSManager> instance;
    return instance;
}

// The live instance, when it is still `self` (callbacks of a removed manager do nothing).
std::shared_ptr<LVHLSManager> current(const LVHLSManager* self) {
    std::lock_guard lock(classLock());
    auto& s = slot();
    return s.get() == self ? s : nullptr;
}

Error noPlaylist() { return Error{LumivoErrorDomain, -1, "No playlist in M3U8!"}; }

// Why the relays cannot pass a media playlist on as one stream of segments
// that a TV plays (nothing when they can).
std::optional<Error> unplayable(const M3U8MediaPlaylist& p) {
    if (p.encrypted)
        return Error{LumivoErrorDomain, -2, "This stream is encrypted (EXT-X-KEY) and cannot be played on a TV."};
    if (p.hasMap)
        return Error{LumivoErrorDomain, -3,
                     "This stream uses fragmented MP4 segments (EXT-X-MAP) and cannot be played on a TV."};
    if (p.hasByteRanges)
        return Error{LumivoErrorDomain, -4,
                     "This stream uses byte-range segments (EXT-X-BYTERANGE) and cannot be played on a TV."};
    return std::nullopt;
}

std::string newSessionID() {
    std::string id = PLT_DeviceData::GenerateUUID().GetChars();
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

} // namespace

std::shared_ptr<LVHLSManager> LVHLSManager::currentInstance(const LVHLSManager* self) { return current(self); }

LVHLSManager& LVHLSManager::sharedInstance() {
    std::unique_lock lock(classLock());
    auto& s = slot();
    if (!s) {
        RelayCacheFile::removeLeftoversOnce();
        s.reset(new LVHLSManager());
        lock.unlock();
        s->resetManager(true);
    }
    return *s;
}

std::shared_ptr<LVHLSManager> LVHLSManager::instance() {
    std::lock_guard lock(classLock());
    return slot();
}

bool LVHLSManager::hasInstance() {
    std::lock_guard lock(classLock());
    return slot() != nullptr;
}

void LVHLSManager::removeInstance() {
    std::shared_ptr<LVHLSManager> old;
    {
        std::lock_guard lock(classLock());
        old = slot();
    }
    if (!old) return;
    old->resetManager(true);
    old->setDelegate(nullptr);
    std::lock_guard lock(classLock());
    if (slot() == old) slot().reset();
}

LVHLSManager::LVHLSManager() = default;

LVHLSManager::~LVHLSManager() {
    RunLoop::main().cancelTarget(&timerTarget_);
}

std::optional<std::string> LVHLSManager::webViewUserAgent() {
    Value v = UserDefaults::standard().objectForKey("WebViewUserAgent");
    if (!v.isString() || v.asString().empty()) return std::nullopt;
    return v.asString();
}

HLSSegmentList LVHLSManager::segments() const {
    std::lock_guard lock(lock_);
    return segments_;
}

std::optional<std::string> LVHLSManager::mediaUrl() const {
    std::lock_guard lock(lock_);
    return mediaUrl_;
}

void LVHLSManager::setMediaUrl(std::optional<std::string> url) {
    std::lock_guard lock(lock_);
    mediaUrl_ = std::move(url);
}

std::optional<std::string> LVHLSManager::mediaRefererUrl() const {
    std::lock_guard lock(lock_);
    return mediaRefererUrl_;
}

void LVHLSManager::setMediaRefererUrl(std::optional<std::string> url) {
    std::lock_guard lock(lock_);
    mediaRefererUrl_ = std::move(url);
}

std::string LVHLSManager::sessionID() const {
    std::lock_guard lock(lock_);
    return sessionID_;
}

void LVHLSManager::resetManager(bool full) {
    RunLoop::main().cancelTarget(&timerTarget_);
    if (full) {
        {
            std::lock_guard lock(lock_);
            mediaUrl_.reset();
            mediaRefererUrl_.reset();
            segments_.clear();
        }
        streamIndex_ = 0;
        streamLength_ = -1;
        LVHLSStreamTask::sharedInstance().resetTask();
    } else {
        LVHLSStreamTask::sharedInstance().cancelTask();
    }
    std::vector<LVHLSFileTaskRef> windows;
    {
        std::lock_guard lock(lock_);
        windows.swap(tasks_);
    }
    for (auto& w : windows) {
        w->cancelTask();
        w->Release();  // the manager's reference
    }
    mode_ = HLSWorkingMode::Idle;
    state_ = HLSManagerState::None;
    failedRetryTimes_ = 0;
    std::lock_guard lock(lock_);
    sessionID_ = newSessionID();
}

// ---- retrieval ----

void LVHLSManager::retrieveM3U8(const std::string& url, const std::optional<std::string>& referer,
                                RetrieveCompletion completion) {
    if (url.empty() || !completion) return;
    retrieve(url, referer, std::move(completion), 0);
}

void LVHLSManager::retrieve(const std::string& url, const std::optional<std::string>& referer,
                            RetrieveCompletion completion, int masterLevel) {
    double timeout = currentState() == HLSManagerState::Reloading ? 5.0 : 15.0;
    URLRequest request(url, URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    if (referer) request.setValue(*referer, "Referer");
    request.setValue(sessionID(), "X-Playback-Session-Id");
    if (auto agent = webViewUserAgent()) request.setValue(*agent, "User-Agent");

    auto finish = [completion](std::optional<M3U8PlaylistModel> model, std::optional<Error> error) {
        dispatchMainAsync([completion, model = std::move(model), error = std::move(error)] { completion(model, error); });
    };
    const LVHLSManager* self = this;
    auto task = URLSession::sharedSession().dataTaskWithRequest(
        request,
        [self, url, completion, finish, masterLevel](const Data& data, const URLResponse* response,
                                                     const std::optional<Error>& error) {
            if (!error && response && response->statusCode >= 400) {
                finish(std::nullopt, makeURLError(URLErrorCode::BadServerResponse));  // an error page, not a playlist
                return;
            }
            if (error || data.empty()) {
                finish(std::nullopt, error ? *error : makeURLError(URLErrorCode::BadServerResponse));
                return;
            }
            // Relative URIs resolve against where the playlist came from, after redirects.
            const std::string& base = response && !response->url.empty() ? response->url : url;
            auto parsed = M3U8Parser::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), base);
            if (auto* e = std::get_if<Error>(&parsed)) {
                finish(std::nullopt, *e);
                return;
            }
            auto& model = std::get<M3U8PlaylistModel>(parsed);
            if (model.mainMediaPlaylist) {
                if (auto why = unplayable(*model.mainMediaPlaylist)) {
                    // Said at once, rather than relaying bytes no TV can play.
                    finish(std::nullopt, *why);
                    return;
                }
                finish(std::move(model), std::nullopt);
                return;
            }
            if (!model.masterPlaylist || model.masterPlaylist->variants.empty() ||
                model.masterPlaylist->variants.front().URI.empty() || masterLevel >= kMaxMasterLevels) {
                if (model.masterPlaylist && masterLevel >= kMaxMasterLevels)
                    Log::warning(kTag, "masters nested deeper than %d levels: %s", kMaxMasterLevels, url.c_str());
                finish(std::nullopt, noPlaylist());
                return;
            }
            auto manager = current(self);
            if (!manager) {
                finish(std::nullopt, makeURLError(URLErrorCode::Cancelled));
                return;
            }
            // The variant's model keeps the master's variant list, so that the
            // browser can offer the other qualities.
            auto keepMaster = [completion, master = *model.masterPlaylist](
                                  const std::optional<M3U8PlaylistModel>& variant, const std::optional<Error>& failure) {
                if (!variant || variant->masterPlaylist) {
                    completion(variant, failure);
                    return;
                }
                M3U8PlaylistModel both = *variant;
                both.masterPlaylist = master;
                completion(both, failure);
            };
            manager->retrieve(model.masterPlaylist->variants.front().URI, url, keepMaster, masterLevel + 1);
        },
        static_cast<std::int64_t>(kMaxPlaylistBytes));
    task->resume();
}

// ---- segment lists ----

HLSSegmentList LVHLSManager::recordsFromModel(const M3U8PlaylistModel& model, bool withTime) const {
    HLSSegmentList list;
    if (!model.mainMediaPlaylist || unplayable(*model.mainMediaPlaylist)) return list;
    double time = 0;
    for (const auto& s : model.mainMediaPlaylist->segments) {
        auto r = std::make_shared<HLSSegmentRecord>();
        r->url = s.URI;
        r->duration = s.duration;
        r->sequence = s.sequence;
        if (withTime) r->time = time;
        time += s.duration;
        list.push_back(std::move(r));
    }
    return list;
}

bool LVHLSManager::loadSegmentsFromM3U8Model(const M3U8PlaylistModel& model) {
    if (!mediaUrl()) return false;
    HLSSegmentList list = recordsFromModel(model, true);
    if (list.empty()) return false;
    std::lock_guard lock(lock_);
    segments_ = std::move(list);
    return true;
}

bool LVHLSManager::loadLiveSegmentsFromM3U8Model(const M3U8PlaylistModel& model) {
    HLSSegmentList list = recordsFromModel(model, false);
    if (list.empty()) return false;
    double first = list.front()->duration;
    LVHLSStreamTask::sharedInstance().appendSegments(list);
    const LVHLSManager* self = this;
    RunLoop::main().schedule(
        seconds(std::max(first, 2.0)),
        [self] {
            if (auto m = current(self)) m->reloadLiveM3U8();
        },
        &timerTarget_);
    return true;
}

void LVHLSManager::reloadLiveM3U8() {
    auto url = mediaUrl();
    auto referer = mediaRefererUrl();
    if (!isWorking() || !url || !referer) {
        Log::info(kTag, "live reloading stops");
        return;
    }
    state_ = HLSManagerState::Reloading;
    std::string session = sessionID();
    const LVHLSManager* self = this;
    retrieve(*url, *referer, [self, session](const std::optional<M3U8PlaylistModel>& model, const std::optional<Error>& error) {
        auto m = current(self);
        if (!m || m->sessionID() != session) return;  // a reset started another session meanwhile
        if (model && m->loadLiveSegmentsFromM3U8Model(*model)) {
            m->state_ = HLSManagerState::Running;
            m->failedRetryTimes_ = 0;  // live mode ends after failures in a row, not in the session
            return;
        }
        if (!m->isWorking()) return;
        if (m->failedRetryTimes_ > 2) {
            Log::warning(kTag, "live reloading given up: %s", error ? error->description.c_str() : "no segments");
            m->state_ = HLSManagerState::Stopped;
            m->mode_ = HLSWorkingMode::Idle;
            if (auto* d = m->delegate()) d->HLSManagerFailedWithError(model ? std::nullopt : error);
            return;
        }
        ++m->failedRetryTimes_;
        RunLoop::main().schedule(
            seconds(0.1),
            [self] {
                if (auto again = current(self)) again->reloadLiveM3U8();
            },
            &m->timerTarget_);
    }, 0);
}

// ---- size probe ----

void LVHLSManager::getStreamSize(const M3U8PlaylistModel& model, ProbeProgress progress, ProbeCompletion completion) {
    if (streamLength() > 0) {
        if (completion) completion(true);
        return;
    }
    if (segments().empty()) {
        if (!loadSegmentsFromM3U8Model(model)) {
            if (completion) completion(false);
            return;
        }
        LVHLSStreamTask::sharedInstance().appendSegments(segments());
    }
    state_ = HLSManagerState::Probing;
    auto self = current(this);
    HLSSegmentList list = segments();
    DispatchQueue::global().async([self, list, progress, completion] {
        if (self) self->runProbe(list, progress, completion);
    });
}

void LVHLSManager::runProbe(HLSSegmentList list, ProbeProgress progress, ProbeCompletion completion) {
    struct Probe {
        std::mutex m;
        std::condition_variable cv;
        unsigned inFlight = 0;
        std::int64_t done = 0;
        bool failed = false;
    };
    auto probe = std::make_shared<Probe>();
    const std::int64_t total = static_cast<std::int64_t>(list.size());
    for (const auto& record : list) {
        {
            std::unique_lock l(probe->m);
            probe->cv.wait(l, [&] { return probe->inFlight < kProbeSlots; });
            if (probe->failed || currentState() != HLSManagerState::Probing) break;
            ++probe->inFlight;
        }
        URLRequest request(record->url, URLRequestCachePolicy::UseProtocolCachePolicy, 10);
        request.HTTPMethod = "HEAD";
        auto task = URLSession::sharedSession().dataTaskWithRequest(
            request, [probe, record, progress, total](const Data&, const URLResponse* response, const std::optional<Error>& error) {
                std::lock_guard l(probe->m);
                --probe->inFlight;
                if (!probe->failed) {
                    if (!error && response && response->statusCode < 400 && response->expectedContentLength > 0) {
                        record->size = response->expectedContentLength;
                        std::int64_t done = ++probe->done;
                        if (progress) dispatchMainAsync([progress, done, total] { progress(done, total); });
                    } else {
                        probe->failed = true;
                    }
                }
                probe->cv.notify_all();
            });
        task->resume();
    }
    // Every request sent has answered before the probe ends, also after a
    // failure or a cancel (the answers write into the records).
    bool failed;
    {
        std::unique_lock l(probe->m);
        probe->cv.wait(l, [&] { return probe->inFlight == 0; });
        failed = probe->failed;
    }
    HLSManagerState expected = HLSManagerState::Probing;
    if (!state_.compare_exchange_strong(expected, HLSManagerState::Stopped)) failed = true;
    if (!failed) {
        std::int64_t sum = 0;
        for (const auto& r : list) sum += r->size;
        streamLength_ = sum;
    }
    Log::info(kTag, "size probe of %lld segments: %s", static_cast<long long>(total), failed ? "failed" : "done");
    if (completion) dispatchMainAsync([completion, ok = !failed] { completion(ok); });
}

// ---- modes ----

bool LVHLSManager::downloadLive(const M3U8PlaylistModel&) {
    resetManager(false);
    mode_ = HLSWorkingMode::Live;
    state_ = HLSManagerState::Running;
    LVHLSStreamTask::sharedInstance().resetTask();
    reloadLiveM3U8();
    return true;
}

bool LVHLSManager::downloadAsStream(const M3U8PlaylistModel& model) {
    auto& task = LVHLSStreamTask::sharedInstance();
    if (segments().empty()) {
        if (!loadSegmentsFromM3U8Model(model)) return false;
        task.resetTask();
        task.appendSegments(segments());
    }
    resetManager(false);
    mode_ = HLSWorkingMode::Stream;
    state_ = HLSManagerState::Running;
    task.startTask();
    return true;
}

bool LVHLSManager::downloadAsFile(const M3U8PlaylistModel&) {
    if (segments().empty()) return false;
    resetManager(false);
    mode_ = HLSWorkingMode::File;
    state_ = HLSManagerState::Running;
    if (auto w = taskWithOffset(0)) w->resumeTask();
    return true;
}

bool LVHLSManager::downloadToFile(const std::string& path, const M3U8PlaylistModel& model) {
    if (segments().empty()) {
        if (!loadSegmentsFromM3U8Model(model)) return false;
        LVHLSStreamTask::sharedInstance().appendSegments(segments());
    }
    resetManager(false);
    mode_ = HLSWorkingMode::SaveToFile;
    state_ = HLSManagerState::Saving;
    if (auto w = taskWithOffset(0)) {
        w->setTaskFile(path);
        w->resumeTask();
    }
    return true;
}

LVHLSFileTaskRef LVHLSManager::taskWithOffset(std::int64_t offset) {
    // A new window is built outside the lock: building it waits on the
    // windows' queue, whose steps take the lock (a finished segment reads the
    // list), so building it under the lock could leave both waiting for good.
    // The lookup is then made again, as another reader may have added the
    // window meanwhile; the window built for nothing goes after the unlock.
    LVHLSFileTaskRef built;
    for (;;) {
        std::unique_lock lock(lock_);
        std::optional<std::pair<std::int64_t, std::int64_t>> place;  // first segment, cache offset
        if (workingMode() != HLSWorkingMode::File) {
            if (!tasks_.empty()) return tasks_.front();
            place.emplace(0, 0);
        } else {
            if (offset < 0 || offset >= streamLength()) return nullptr;
            for (const auto& w : tasks_) {
                std::int64_t start = w->cacheOffset();
                // Up to and including the cached end, as the streams keep a
                // window: a reconnect there joins it instead of a duplicate.
                if (start <= offset && offset <= start + w->cacheLength()) return w;
            }
            std::int64_t sum = 0;
            for (std::size_t i = 0; i < segments_.size() && !place; ++i) {
                std::int64_t size = segments_[i]->size;
                if (offset < sum + size) place.emplace(static_cast<std::int64_t>(i), sum);
                sum += size;
            }
            if (!place) return nullptr;
        }
        if (!built) {
            lock.unlock();
            built = std::make_shared<LVHLSFileTask>(this);
            continue;
        }
        built->setFirstSegment(place->first);
        built->setCacheOffset(place->second);
        built->setTaskIndex(static_cast<std::int64_t>(tasks_.size()));
        built->AddReference();  // held by the manager until its reset
        tasks_.push_back(built);
        Log::debug(kTag, "window %lld at segment %lld", static_cast<long long>(built->taskIndex()),
                   static_cast<long long>(place->first));
        return built;
    }
}

void LVHLSManager::setSegmentSize(HLSSegmentRecord& record, std::int64_t size) {
    std::int64_t old = record.size.exchange(size);
    if (old == size) return;
    // Only a measured length follows (during the probe it is still -1).
    std::int64_t length = streamLength_.load();
    while (length > 0 && !streamLength_.compare_exchange_weak(length, length + size - old)) {
    }
}

void LVHLSManager::pauseTasksExcept(const LVHLSFileTask* task) {
    for (const auto& w : tasks())
        if (w.get() != task) w->pauseTask();
}

void LVHLSManager::removeTask(const LVHLSFileTask* task) {
    std::lock_guard lock(lock_);
    std::erase_if(tasks_, [&](const LVHLSFileTaskRef& w) { return w.get() == task; });
    for (std::size_t i = 0; i < tasks_.size(); ++i) tasks_[i]->setTaskIndex(static_cast<std::int64_t>(i));
}

std::vector<LVHLSFileTaskRef> LVHLSManager::tasks() const {
    std::lock_guard lock(lock_);
    return tasks_;
}

void LVHLSManager::cancelDownload() {
    if (streamingMode()) {
        LVHLSStreamTask::sharedInstance().cancelTask();
        resetManager(false);
    } else if (currentState() == HLSManagerState::Probing) {
        state_ = HLSManagerState::CancelRequested;
    } else {
        resetManager(false);
    }
}

} // namespace lv
