/*
 * Keeps default, fetched and active values under one mutex. A fetch fills only the fetched set,
 * activation copies that to the active one, and a lookup tries the active set before the defaults,
 * so new values show only once activated. Values come from a replaceable backend function; until
 * one is set, fetches fail. Completions are queued to the main thread, never called directly.
 */
#include "platform/foundation/RemoteConfig.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace lv {

namespace {

std::optional<Dictionary> noService(std::string& error) {
    error = "The remote configuration service is not available";
    return std::nullopt;
}

double secondsNow() {
    // Uses the main run loop's clock, so the age of a fetch follows that loop's time.
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

} // namespace

std::string RemoteConfigValue::stringValue() const {
    if (value_.isString()) return value_.asString();
    if (value_.isNull()) return {};
    if (value_.isBool()) return value_.asBool() ? "true" : "false";
    return value_.description();
}

RemoteConfig::RemoteConfig() : backend_(noService) {}

RemoteConfig& RemoteConfig::remoteConfig() {
    static RemoteConfig* shared = new RemoteConfig();  // lives for the process
    return *shared;
}

void RemoteConfig::setConfigSettings(RemoteConfigSettings settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

RemoteConfigSettings RemoteConfig::configSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

bool RemoteConfig::setDefaultsFromPlistFileName(const std::string& name) {
    std::string path = Bundle::mainBundle().pathForResource(name, "plist");
    if (path.empty()) return false;
    auto value = PropertyList::readFile(path);
    // The old defaults stay in place unless the file holds a dictionary.
    if (!value || !value->isDictionary()) return false;
    setDefaults(value->asDictionary());
    return true;
}

void RemoteConfig::setDefaults(Dictionary defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_ = std::move(defaults);
}

void RemoteConfig::fetchWithExpirationDuration(double expirationDuration, FetchCompletion completion) {
    Backend backend;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The longer interval wins: with 0 asked for and a minimum of 3600, a call 600 seconds
        // after the last good fetch succeeds without asking the backend.
        const double limit = std::max(expirationDuration, settings_.minimumFetchInterval);
        if (fetched_ && lastFetchTime_ && secondsNow() - *lastFetchTime_ < limit) {
            lastStatus_ = RemoteConfigFetchStatus::Success;
            if (completion) dispatchMainAsync([completion] { completion(RemoteConfigFetchStatus::Success, std::nullopt); });
            return;
        }
        backend = backend_;
    }
    std::string error;
    // The backend runs on the calling thread, which waits for it. The mutex is released meanwhile,
    // so other threads can read values and the backend may itself call this object.
    std::optional<Dictionary> values = backend(error);
    RemoteConfigFetchStatus status = values ? RemoteConfigFetchStatus::Success : RemoteConfigFetchStatus::Failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastStatus_ = status;
        // A failed fetch changes only the status; the earlier values and their time stay.
        if (values) {
            fetched_ = std::move(values);
            lastFetchTime_ = secondsNow();
        }
    }
    if (!completion) return;
    std::optional<std::string> err;
    // The completion gets a text exactly when the fetch failed, a general one if the backend gave
    // none.
    if (status != RemoteConfigFetchStatus::Success) err = error.empty() ? std::string("Fetch failed") : error;
    dispatchMainAsync([completion, status, err] { completion(status, err); });
}

void RemoteConfig::activateWithCompletion(ActivateCompletion completion) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compared before copying, so the completion hears true only when the active values differ
        // from the fetched ones.
        if (fetched_ && !(*fetched_ == active_)) {
            active_ = *fetched_;
            changed = true;
        }
    }
    if (completion) dispatchMainAsync([completion, changed] { completion(changed, std::nullopt); });
}

RemoteConfigValue RemoteConfig::configValueForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Value* v = active_.find(key)) return {*v, RemoteConfigValue::Source::Remote};
    if (const Value* v = defaults_.find(key)) return {*v, RemoteConfigValue::Source::Default};
    // A key in neither set gives a default-constructed value, not an error.
    return {};
}

RemoteConfigFetchStatus RemoteConfig::lastFetchStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastStatus_;
}

void RemoteConfig::setBackend(Backend backend) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function brings noService back, since calling an empty std::function would throw.
    backend_ = backend ? std::move(backend) : Backend(noService);
}

} // namespace lv
