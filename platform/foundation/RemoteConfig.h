#pragma once
// The remote-configuration client: values by key, from the shipped defaults
// and, once a fetch succeeded and was activated, from the configuration
// service. This build has no configuration service: a fetch reports an error
// unless a backend is set (tests set one).
//
// Threads: every method may be called from any thread; completions run on the
// main run loop.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Dictionary.h"

namespace lv {

// One configuration value, read as the caller needs it.
class RemoteConfigValue {
public:
    enum class Source { Static = 0, Default = 1, Remote = 2 };
    RemoteConfigValue() = default;
    RemoteConfigValue(Value value, Source source) : value_(std::move(value)), source_(source) {}

    // A missing value reads as "", NO and 0; a string reads as NSString would.
    std::string stringValue() const;
    bool boolValue() const { return value_.asBool(); }
    double numberValue() const { return value_.asDouble(); }
    Source source() const { return source_; }

private:
    Value value_;
    Source source_ = Source::Static;
};

struct RemoteConfigSettings {
    double minimumFetchInterval = 43200;  // seconds
};

enum class RemoteConfigFetchStatus { NoFetchYet = 0, Success = 1, Failure = 2, Throttled = 3 };

class RemoteConfig {
public:
    // What answers a fetch: the fetched values, or nullopt with `error` set.
    using Backend = std::function<std::optional<Dictionary>(std::string& error)>;
    using FetchCompletion = std::function<void(RemoteConfigFetchStatus, const std::optional<std::string>& error)>;
    using ActivateCompletion = std::function<void(bool changed, const std::optional<std::string>& error)>;

    RemoteConfig();
    static RemoteConfig& remoteConfig();

    void setConfigSettings(RemoteConfigSettings settings);
    RemoteConfigSettings configSettings() const;
    // The defaults from the bundle property list `name` ("<name>.plist");
    // false (defaults unchanged) when it is missing or not a dictionary.
    bool setDefaultsFromPlistFileName(const std::string& name);
    void setDefaults(Dictionary defaults);

    // Asks the backend unless the last successful fetch is younger than both
    // `expirationDuration` and the minimum fetch interval (then Success at
    // once with the values already fetched). `completion` runs on the main
    // run loop.
    void fetchWithExpirationDuration(double expirationDuration, FetchCompletion completion);
    // Makes the last fetched values the active ones; `completion` (may be
    // empty) runs on the main run loop.
    void activateWithCompletion(ActivateCompletion completion);

    RemoteConfigValue configValueForKey(std::string_view key) const;
    RemoteConfigValue operator[](std::string_view key) const { return configValueForKey(key); }
    RemoteConfigFetchStatus lastFetchStatus() const;

    // Empty: back to the built-in one, which finds no service.
    void setBackend(Backend backend);

private:
    mutable std::mutex mutex_;
    RemoteConfigSettings settings_;
    Dictionary defaults_;
    Dictionary active_;
    std::optional<Dictionary> fetched_;
    std::optional<double> lastFetchTime_;  // monotonic seconds
    RemoteConfigFetchStatus lastStatus_ = RemoteConfigFetchStatus::NoFetchYet;
    Backend backend_;
};

} // namespace lv
