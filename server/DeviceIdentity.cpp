/*
 * Returns the UUID kept in the user defaults under the key, or makes and stores a new one when the
 * value there does not have the form of a UUID.
 */
#include "server/DeviceIdentity.h"

#include <cctype>

#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_DeviceData.h"

namespace lv {

namespace {

// 8-4-4-4-12 hexadecimal digits.
bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because isxdigit is undefined for the negative values a plain char
        // can hold.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

} // namespace

std::string DeviceIdentity::uuid(const char* key) {
    UserDefaults& defaults = UserDefaults::standard();
    std::string kept = defaults.stringForKey(key);
    if (isUuid(kept)) return kept;
    std::string made = PLT_DeviceData::GenerateUUID().std();
    defaults.setObject(Value(made), key);
    defaults.synchronize();
    return made;
}

} // namespace lv
