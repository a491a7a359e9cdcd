/*
 * Keeps the single current manager of relay windows, each an LVProxyTask that covers a stretch of
 * one remote file from some offset on. A reader asks for an offset and gets the window that holds
 * it, or a new one; windows elsewhere are paused. The upstream request and the address it finally
 * led to are kept beside them for the windows to use. Windows and counters are guarded by one
 * lock, request data and session id by another, and the two are never held together here.
 */
#include "server/LVProxyManager.h"

#include <cctype>

#include "platform/foundation/Log.h"
#include "server/RelayCacheFile.h"
#include "platform/kit/PLT_DeviceData.h"
#include "server/LVProxyTask.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {
namespace {

std::mutex& classLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<LVProxyManager>& slot() {
    static std::shared_ptr<LVProxyManager> instance;
    return instance;
}

} // namespace

LVProxyManager& LVProxyManager::sharedInstance() {
    std::lock_guard lock(classLock());
    auto& s = slot();
    // Leftover cache files are removed before the manager exists, so none of its own windows can
    // lose a file to the cleanup.
    if (!s) {
        RelayCacheFile::removeLeftoversOnce();
        s.reset(new LVProxyManager());
        s->resetManager();
    }
    return *s;
}

std::shared_ptr<LVProxyManager> LVProxyManager::instance() {
    std::lock_guard lock(classLock());
    // Null when no manager has been made or it was removed; unlike sharedInstance, this never
    // creates one.
    return slot();
}

void LVProxyManager::removeInstance() {
    std::shared_ptr<LVProxyManager> old;
    {
        std::lock_guard lock(classLock());
        old = std::move(slot());
    }
    // Outside the class lock: the windows' sessions wait for callbacks in
    // flight, which ask for the current manager.
    if (!old) return;
    old->setDelegate(nullptr);
    old->resetManager();
}

std::shared_ptr<LVProxyManager> LVProxyManager::current(const LVProxyManager* self) {
    std::lock_guard lock(classLock());
    // `self` is only compared, never dereferenced, so a late callback may pass the address of a
    // manager that is already gone. A match returns an owning reference.
    return slot().get() == self ? slot() : nullptr;
}

void LVProxyManager::resetManager() {
    std::vector<LVProxyTaskRef> old;
    {
        std::lock_guard lock(lock_);
        taskIndex_ = 0;
        fileLength_ = 0;
        // The windows are taken out under the lock but reset after it is released, since resetting
        // can wait for callbacks that may need this manager.
        old.swap(tasks_);
    }
    std::string id = PLT_DeviceData::GenerateUUID().GetChars();
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    {
        std::lock_guard lock(requestLock_);
        sessionID_ = id;
        finalUrl_.clear();
    }
    for (auto& t : old) t->resetTask();
}

void LVProxyManager::initWithUrl(const std::string& url) {
    std::lock_guard lock(requestLock_);
    initialRequest_ = URLRequest(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 15);
    finalUrl_.clear();
}

std::optional<URLRequest> LVProxyManager::windowRequest() const {
    std::lock_guard lock(requestLock_);
    auto request = initialRequest_;
    if (request && !finalUrl_.empty()) request->url = finalUrl_;
    return request;
}

void LVProxyManager::setFinalUrl(const std::string& url) {
    std::lock_guard lock(requestLock_);
    // An address equal to the initial one is ignored, and so is a call before any request is set.
    if (initialRequest_ && url != initialRequest_->url) finalUrl_ = url;
}

void LVProxyManager::setInitialRequestHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(requestLock_);
    if (initialRequest_) initialRequest_->setValue(value, name);
}

std::optional<URLRequest> LVProxyManager::initialRequest() const {
    std::lock_guard lock(requestLock_);
    return initialRequest_;
}

void LVProxyManager::setInitialRequest(std::optional<URLRequest> request) {
    std::lock_guard lock(requestLock_);
    initialRequest_ = std::move(request);
    finalUrl_.clear();
}

std::string LVProxyManager::sessionID() const {
    std::lock_guard lock(requestLock_);
    return sessionID_;
}

std::vector<LVProxyTaskRef> LVProxyManager::tasks() const {
    std::lock_guard lock(lock_);
    return tasks_;
}

std::int64_t LVProxyManager::taskIndex() const {
    std::lock_guard lock(lock_);
    return taskIndex_;
}

LVProxyTaskRef LVProxyManager::createTaskWithOffset(std::int64_t offset) {
    std::lock_guard lock(lock_);
    std::int64_t length = fileLength_;
    // A length of 0 means not yet known, so the bound is checked only for a positive one.
    if (length > 0 && offset >= length) return nullptr;
    LVProxyTaskRef chosen;
    for (const auto& t : tasks_) {
        std::int64_t start = t->cacheOffset();
        // A window at 1000 with 500 cached bytes holds offsets from 1000 up to 1500 plus the
        // margin, exclusive. The margin lets a reader slightly ahead wait for it. If several
        // match, the one created last wins.
        if (start <= offset && offset < start + t->cacheLength() + kHoldMargin) chosen = t;
    }
    for (const auto& t : tasks_) {
        std::int64_t start = t->cacheOffset();
        bool holds = start <= offset && offset < start + t->cacheLength() + kHoldMargin;
        if (!holds) t->pauseTask();
    }
    if (chosen) return chosen;
    // Numbers start at 1 and are not reused until resetManager sets the counter back.
    auto task = std::make_shared<LVProxyTask>(this, ++taskIndex_, length, offset);
    tasks_.push_back(task);
    Log::debug("relay.url", "window %lld created at %lld", static_cast<long long>(taskIndex_), static_cast<long long>(offset));
    return task;
}

void LVProxyManager::removeTask(const LVProxyTaskRef& task) {
    if (!task) return;
    std::lock_guard lock(lock_);
    // Only the manager's reference goes; a reader that still holds the window keeps it alive.
    std::erase(tasks_, task);
}

std::int64_t LVProxyManager::maxCacheFileSize() const { return freeSpace_.maxCacheFileSize(); }

void LVProxyManager::setFreeSpaceProvider(std::function<std::int64_t()> provider) {
    freeSpace_.setProvider(std::move(provider));
}

} // namespace lv
