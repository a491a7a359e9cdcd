#pragma once
// The user-default reads the helpers make, in one place so that the defaults
// store can stand behind them. Until it does, values live in memory; the
// preferred languages come from the environment's locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), as the system's own list would. Thread-safe.
#include <string>
#include <vector>

namespace lv {

class DefaultsAccess {
public:
    // "AppleLanguages": the preferred languages, first the most preferred (e.g. "zh-Hans-CN").
    static std::vector<std::string> preferredLanguages();
    static long long integerForKey(const std::string& key);

    static void setPreferredLanguages(std::vector<std::string> languages);
    static void setInteger(const std::string& key, long long value);
    // Back to the values nobody set.
    static void reset();
};

} // namespace lv
