/*
 * Builds the default settings and registers them, and resets two of the settings when the
 * application's version has changed. registerDefaults gathers the list from registeredDefaults,
 * with the host name and the bundle's version filled in, into one dictionary for the registration
 * domain. The version rule looks at stored values instead, so its answer is the same before and
 * after the registration. No state is kept here; it all lives in the UserDefaults passed in.
 */
#include "shell/SettingsRegistry.h"

#include <climits>
#include <cstdint>
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "shell/SettingsKeys.h"

namespace lv {

std::vector<SettingsRegistry::Entry> SettingsRegistry::registeredDefaults(const std::string& deviceName,
                                                                          const std::string& appVersion) {
    using namespace SettingsKey;
    // The integers keep the widths they are registered with (unsigned 64-bit
    // sizes, 32-bit interval and count); all are stored and read as integers.
    return {
        {AutoSetRenderer, false},
        {AutoTS2MP4, false},
        {PlayVideoUsingAVPlayer, false},
        {StopBeforePlay, true},
        {StopOnQuit, false},
        {WorkAsServer, false},
        {WorkAsRenderer, false},
        {DeviceName, deviceName},
        {PhotoSizeType, std::uint64_t{1}},
        {VideoSizeType, std::uint64_t{2}},
        {RotatePortraitVideo, false},
        {SlideshowInterval, std::int32_t{2}},
        {SuccessCount, std::int32_t{0}},
        {AppRated, false},
        {newsUrl, "none"},
        {AppVersion, appVersion},
    };
}

std::string SettingsRegistry::deviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and gethostname is given one byte less than its size, so a name that is
    // cut short still ends in a zero byte.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        Log::warning("Settings", "no host name; the device is called after the application");
        return Bundle::mainBundle().displayName();
    }
    return name;
}

void SettingsRegistry::registerDefaults(UserDefaults& defaults) {
    Dictionary domain;
    for (auto& [key, value] : registeredDefaults(deviceName(), Bundle::mainBundle().shortVersion()))
        domain.set(std::move(key), std::move(value));
    defaults.registerDefaults(domain);
}

bool SettingsRegistry::applyAppVersionRule(UserDefaults& defaults, const std::string& runningVersion) {
    // Only a stored value says which version ran before: the registered
    // default is always the running version.
    Value stored = defaults.storedObjectForKey(SettingsKey::AppVersion);
    // A stored value that is not a string counts as another version. With "1.0" stored and "1.1"
    // running the counters are reset; the next launch finds "1.1" and returns here without
    // writing.
    if (stored.isString() && stored.asString() == runningVersion) return false;
    bool reset = !stored.isNull();
    if (reset) {
        defaults.setInteger(0, SettingsKey::SuccessCount);
        defaults.setBool(false, SettingsKey::AppRated);
    }
    defaults.setObject(runningVersion, SettingsKey::AppVersion);
    defaults.synchronize();
    return reset;
}

bool SettingsRegistry::applyAppVersionRule() {
    return applyAppVersionRule(UserDefaults::standard(), Bundle::mainBundle().shortVersion());
}

} // namespace lv
