#pragma once
// The application bundle: its identity and version, its resources folder and
// the localized strings tables in it.
//
// Resources are found in $LUMIVO_RESOURCES, else in "resources" next to the
// program, else in the source tree's "resources" folder the build was made
// from. Tables live at <resources>/<lang>.lproj/<table>.strings.
//
// Threads: every method may be called from any thread; tables are read once
// and kept.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/StringsTable.h"

namespace lv {

class Bundle {
public:
    static Bundle& mainBundle();

    std::string bundleIdentifier() const;  // "org.lumivo.Lumivo"
    std::string displayName() const;       // CFBundleDisplayName: "Lumivo"
    std::string shortVersion() const;      // CFBundleShortVersionString: "1.0.5"
    std::string buildVersion() const;      // CFBundleVersion: "13"
    // CFBundleIdentifier, CFBundleName, CFBundleDisplayName,
    // CFBundleShortVersionString, CFBundleVersion, CFBundleDevelopmentRegion.
    const Dictionary& infoDictionary() const { return info_; }
    Value objectForInfoDictionaryKey(std::string_view key) const { return info_.get(key); }

    std::string resourcePath() const;
    // For tests: another resources folder (empty: back to the default).
    // Forgets the tables read so far.
    void setResourcePath(const std::string& path);
    // "<resources>/<name>.<type>" (just <name> when type is empty) when that
    // file exists, else an empty string.
    std::string pathForResource(std::string_view name, std::string_view type) const;

    // The text of `key` in `table` ("Localizable" when empty) of the best
    // localization for the preferred languages, else of the development
    // region ("en"); else `value` when not empty, else the key itself.
    std::string localizedStringForKey(std::string_view key, std::string_view value = {},
                                      std::string_view table = {}) const;
    // Languages that have a <lang>.lproj folder, sorted.
    std::vector<std::string> localizations() const;
    // The localizations in use, best first, ending with the development region.
    std::vector<std::string> preferredLocalizations() const;

    // The user's preferred languages: the "AppleLanguages" default when it
    // holds any text, else the language of $LANG ("de_DE.UTF-8" -> "de-DE"),
    // else "en".
    static std::vector<std::string> preferredLanguages();

private:
    Bundle();
    const StringsTable* tableLocked(const std::string& lang, const std::string& table) const;
    std::string resourcePathLocked() const;

    Dictionary info_;
    mutable std::mutex mutex_;
    std::string resourceOverride_;
    mutable std::map<std::string, std::optional<StringsTable>> tables_;  // "<lang>/<table>"
};

// The main bundle's localizedStringForKey(key).
std::string NSLocalizedString(std::string_view key);

} // namespace lv
