#pragma once
// The settings registered at launch: sixteen keys with their defaults, in a
// fixed order, handed to the standard user defaults' registration domain
// (memory only, never written), and the launch's version check.
//
// Threads: any; UserDefaults is thread-safe.
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace lv {

class SettingsRegistry {
public:
    using Entry = std::pair<std::string, Value>;

    // The registered defaults in registration order. `deviceName` and
    // `appVersion` are the defaults of "DeviceName" and "AppVersion".
    static std::vector<Entry> registeredDefaults(const std::string& deviceName, const std::string& appVersion);
    // This machine's user-visible name: its host name.
    static std::string deviceName();

    // Registers the defaults on `defaults` with the host name and the main
    // bundle's short version.
    static void registerDefaults(UserDefaults& defaults = UserDefaults::standard());

    // The launch's version check. When the stored "AppVersion" differs from
    // `runningVersion`, "SuccessCount" becomes 0, "AppRated" NO and
    // "AppVersion" the running version, and the defaults are synchronized.
    // When no version was ever stored (first launch), the running version is
    // stored, so that the next upgrade is noticed. Returns true when the
    // counters were reset.
    static bool applyAppVersionRule(UserDefaults& defaults, const std::string& runningVersion);
    // The same with the standard defaults and the main bundle's short version.
    static bool applyAppVersionRule();
};

} // namespace lv
