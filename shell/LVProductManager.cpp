/*
 * Holds no count of its own: the getter reads the standard user defaults, and each success reads
 * that value, adds one and stores it through the setter, which also synchronizes the defaults.
 */
#include "shell/LVProductManager.h"

#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"

namespace lv {

LVProductManager& LVProductManager::sharedInstance() {
    static LVProductManager manager;
    return manager;
}

std::int64_t LVProductManager::successedPlayTimes() const {
    return UserDefaults::standard().integerForKey(SettingsKey::SuccessCount);
}

void LVProductManager::setSuccessedPlayTimes(std::int64_t times) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(times, SettingsKey::SuccessCount);
    defaults.synchronize();
}

void LVProductManager::onSuccessedPlayOnce() { setSuccessedPlayTimes(successedPlayTimes() + 1); }

} // namespace lv
