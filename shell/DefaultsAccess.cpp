/*
 * Keeps languages and integers set by callers in process memory behind one mutex. Languages nobody
 * set are worked out from the environment on each call and not stored, so reset brings that lookup
 * back.
 */
#include "shell/DefaultsAccess.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace lv {

namespace {

std::mutex g_mutex;
// No value means nobody set it; an empty list that was set is returned as it is.
std::optional<std::vector<std::string>> g_languages;
std::map<std::string, long long> g_integers;

// "zh_CN.UTF-8" -> "zh-CN"; "C" and "POSIX" name no language.
std::string languageFromLocale(std::string s) {
    // Encoding and modifier are cut off: "sr_RS@latin" becomes "sr-RS".
    if (auto at = s.find_first_of(".@"); at != std::string::npos) s.resize(at);
    if (s.empty() || s == "C" || s == "POSIX") return {};
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

std::vector<std::string> environmentLanguages() {
    std::vector<std::string> out;
    // LANGUAGE is a colon-separated list in order of preference: "de_AT:de" gives "de-AT", "de".
    // If its entries name no language, the single variables below are tried.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string all = list;
        std::size_t start = 0;
        while (start <= all.size()) {
            std::size_t end = all.find(':', start);
            std::string one = languageFromLocale(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (!one.empty()) out.push_back(one);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!out.empty()) return out;
    }
    // The first that names a language wins; LC_ALL=C is passed over and LC_MESSAGES is looked at.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            std::string one = languageFromLocale(v);
            if (!one.empty()) return {one};
        }
    }
    return {"en"};
}

} // namespace

std::vector<std::string> DefaultsAccess::preferredLanguages() {
    std::lock_guard lock(g_mutex);
    if (g_languages) return *g_languages;
    return environmentLanguages();
}

long long DefaultsAccess::integerForKey(const std::string& key) {
    std::lock_guard lock(g_mutex);
    auto it = g_integers.find(key);
    // An unknown key reads as 0, just like a stored 0.
    return it == g_integers.end() ? 0 : it->second;
}

void DefaultsAccess::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(g_mutex);
    g_languages = std::move(languages);
}

void DefaultsAccess::setInteger(const std::string& key, long long value) {
    std::lock_guard lock(g_mutex);
    g_integers[key] = value;
}

void DefaultsAccess::reset() {
    std::lock_guard lock(g_mutex);
    g_languages.reset();
    g_integers.clear();
}

} // namespace lv
