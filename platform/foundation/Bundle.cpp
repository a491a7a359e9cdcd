/*
 * Answers the application's identity, finds its resources folder and looks up localized text. A
 * lookup matches the preferred languages against the .lproj folders on disk, then asks the table
 * of each chosen localization in turn. One mutex guards the resource override and the table cache,
 * and the methods ending in Locked expect the caller to hold it. The identity values are set in
 * the constructor and read without the lock.
 */
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#ifndef LUMIVO_SHORT_VERSION
#error "LUMIVO_SHORT_VERSION must be defined by the build"
#endif
#ifndef LUMIVO_BUILD_NUMBER
#error "LUMIVO_BUILD_NUMBER must be defined by the build"
#endif
#ifndef LUMIVO_DEFAULT_RESOURCES
#define LUMIVO_DEFAULT_RESOURCES ""
#endif

namespace lv {
namespace {

constexpr const char* kDevelopmentRegion = "en";

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length it returned bounds the string.
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "zh-Hans-CN" -> {"zh-Hans-CN", "zh_Hans_CN", "zh-Hans", "zh_Hans", "zh"}.
std::vector<std::string> candidates(const std::string& lang) {
    std::vector<std::string> out;
    std::string code = lang;
    // Both spellings are first brought to dashes, so "zh_Hans" and "zh-Hans" give the same list.
    std::replace(code.begin(), code.end(), '_', '-');
    while (!code.empty()) {
        out.push_back(code);
        std::string underscored = code;
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        // A name without a dash reads the same in both spellings and is listed once.
        if (underscored != code) out.push_back(underscored);
        auto dash = code.rfind('-');
        if (dash == std::string::npos) break;
        code.resize(dash);
    }
    return out;
}

// A language name must be a plain folder name.
bool plainName(std::string_view s) {
    // Table names are checked here too. Both kinds become part of a path, where a slash or a dot
    // folder would lead out of the resources folder.
    return !s.empty() && s.find('/') == std::string_view::npos && s != "." && s != "..";
}

} // namespace

Bundle& Bundle::mainBundle() {
    static Bundle* bundle = new Bundle();  // never destroyed: used from any thread until exit
    return *bundle;
}

Bundle::Bundle() {
    info_.set("CFBundleIdentifier", "org.lumivo.Lumivo");
    info_.set("CFBundleName", "Lumivo");
    info_.set("CFBundleDisplayName", "Lumivo");
    info_.set("CFBundleShortVersionString", LUMIVO_SHORT_VERSION);
    info_.set("CFBundleVersion", LUMIVO_BUILD_NUMBER);
    info_.set("CFBundleDevelopmentRegion", kDevelopmentRegion);
}

std::string Bundle::bundleIdentifier() const { return info_.stringForKey("CFBundleIdentifier"); }
std::string Bundle::displayName() const { return info_.stringForKey("CFBundleDisplayName"); }
std::string Bundle::shortVersion() const { return info_.stringForKey("CFBundleShortVersionString"); }
std::string Bundle::buildVersion() const { return info_.stringForKey("CFBundleVersion"); }

// The override and the environment are consulted on every call, whereas the folder beside the
// program is probed once and that answer kept for the life of the process. The caller holds
// mutex_.
std::string Bundle::resourcePathLocked() const {
    if (!resourceOverride_.empty()) return resourceOverride_;
    if (const char* env = std::getenv("LUMIVO_RESOURCES"); env && *env) return env;
    static const std::string resolved = [] {
        std::string beside = programFolder() + "/resources";
        if (isDirectory(beside)) return beside;
        return std::string(LUMIVO_DEFAULT_RESOURCES);
    }();
    return resolved;
}

std::string Bundle::resourcePath() const {
    // The mutex is not recursive, so code that already holds it must call resourcePathLocked
    // instead.
    std::lock_guard<std::mutex> lock(mutex_);
    return resourcePathLocked();
}

void Bundle::setResourcePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    resourceOverride_ = path;
    // The cached tables, and the remembered misses, belong to the previous folder.
    tables_.clear();
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type) const {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    std::string path = resourcePath() + "/" + file;
    return isFile(path) ? path : std::string();
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    std::string root = resourcePath();
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        constexpr std::string_view kSuffix = ".lproj";
        // The size test drops a folder named just ".lproj", which would give an empty language
        // name.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && isDirectory(root + "/" + name))
            out.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    ::closedir(dir);
    // readdir promises no order, so sorting keeps the result stable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    std::vector<std::string> available = localizations();
    std::vector<std::string> out;
    // With preferred languages "de-AT" and "fr" and folders for "en" and "fr", the names "de-AT",
    // "de_AT" and "de" match nothing, "fr" matches, and the result is "fr", "en".
    for (const std::string& lang : preferredLanguages()) {
        for (const std::string& c : candidates(lang)) {
            if (std::find(available.begin(), available.end(), c) != available.end()) {
                if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
                break;
            }
        }
        if (!out.empty()) break;  // one localization, as the platform chooses one
    }
    // Added even when it has no folder, so the list is never empty, and not repeated when it was
    // the one chosen.
    if (std::find(out.begin(), out.end(), kDevelopmentRegion) == out.end()) out.push_back(kDevelopmentRegion);
    return out;
}

// Loads a table on first use and returns null when it is missing or unreadable. The caller holds
// mutex_ and must finish with the pointer before letting go, since setResourcePath destroys the
// cached tables.
const StringsTable* Bundle::tableLocked(const std::string& lang, const std::string& table) const {
    std::string cacheKey = lang + "/" + table;
    auto it = tables_.find(cacheKey);
    if (it == tables_.end()) {
        std::string path = resourcePathLocked() + "/" + lang + ".lproj/" + table + ".strings";
        std::optional<StringsTable> loaded;
        if (isFile(path)) {
            std::string error;
            loaded = StringsTable::load(path, &error);
            if (!loaded) Log::warning("Bundle", "ignoring %s: %s", path.c_str(), error.c_str());
        }
        // A failed load is stored as well, so the disk is not tried again, nor the warning
        // repeated, until setResourcePath clears the cache.
        it = tables_.emplace(cacheKey, std::move(loaded)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value, std::string_view table) const {
    std::string tableName = table.empty() ? std::string("Localizable") : std::string(table);
    if (plainName(tableName)) {
        // Must come before the lock: preferredLocalizations takes the same mutex through
        // resourcePath and would deadlock under it.
        std::vector<std::string> langs = preferredLocalizations();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& lang : langs) {
            if (const StringsTable* t = tableLocked(lang, tableName)) {
                // A key missing from the first table falls through to the next localization, so a
                // partly translated language still shows development region text.
                if (const std::string* text = t->find(key)) return *text;
            }
        }
    }
    return std::string(value.empty() ? key : value);
}

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> out;
    // Entries that are not text or not plain names are skipped; if none remains, LANG is tried.
    for (const Value& v : UserDefaults::standard().arrayForKey("AppleLanguages")) {
        if (v.isString() && plainName(v.asString())) out.push_back(v.asString());
    }
    if (!out.empty()) return out;
    if (const char* env = std::getenv("LANG"); env && *env) {
        std::string lang = env;
        // Cuts the encoding and modifier: "sr_RS.UTF-8@latin" becomes "sr_RS", then "sr-RS" below.
        lang = lang.substr(0, lang.find_first_of(".@"));
        std::replace(lang.begin(), lang.end(), '_', '-');
        // "C.UTF-8" has been cut to "C" by now, and like "POSIX" it names no language.
        if (!lang.empty() && lang != "C" && lang != "POSIX" && plainName(lang)) out.push_back(lang);
    }
    if (out.empty()) out.push_back(kDevelopmentRegion);
    return out;
}

std::string NSLocalizedString(std::string_view key) { return Bundle::mainBundle().localizedStringForKey(key); }

} // namespace lv
