// The data centre's instance: creation, choice lists and remote configuration.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "shell/LVDataCenter.h"
#include "shell/RemoteConfigKeys.h"

namespace lv {

namespace {

constexpr char kTag[] = "DataCenter";

// The Russian name begins with a Latin capital P, as the list has always shown it.
const char* const kLanguageNames[] = {
    "English", "简体中文", "日本語",  "Español", "Deutsch", "P\u0443\u0441\u0441\u043a\u0438\u0439", "Français",
    "Italiano", "Türkçe",  "Nederlands", "Tiếng Việt", "ภาษาไทย", "Polski",
};
// Parallel to kLanguageNames: one index picks both the name and the code, so 5 is the Russian name
// and "ru". A new language goes into both lists at the same place.
const char* const kLanguageCodes[] = {"en", "zh-Hans", "ja", "es", "de", "ru", "fr",
                                      "it", "tr", "nl", "vi", "th", "pl"};
// Catches a missing entry, but not a different order.
static_assert(std::size(kLanguageNames) == std::size(kLanguageCodes));

} // namespace

LVDataCenter& LVDataCenter::sharedInstance() {
    static LVDataCenter* shared = new LVDataCenter();  // lives for the process
    return *shared;
}

// The interval labels and their seconds are parallel lists too: index 2 is "8s" and 8.0f.
LVDataCenter::LVDataCenter()
    : photoSizeTypes_{NSLocalizedString("PHOTO_SIZE_Original"), "4K", "1080p", "720p"},
      videoSizeTypes_{NSLocalizedString("VQ_Default"), "1080p", "720p", "480p", "360p"},
      slideshowIntervalTypes_{"3s", "5s", "8s", "10s", "15s"},
      slideshowIntervals_{3.0f, 5.0f, 8.0f, 10.0f, 15.0f},
      appLanguageNames_(std::begin(kLanguageNames), std::end(kLanguageNames)),
      appLanguageShortNames_(std::begin(kLanguageCodes), std::end(kLanguageCodes)),
      thumbnailCache_("DataCenter.Thumbnails"),
      remoteConfig_(RemoteConfig::remoteConfig()) {
    RemoteConfigSettings settings;
    settings.minimumFetchInterval = 0;
    remoteConfig_.setConfigSettings(settings);
    // The defaults go in before the fetch, so that their keys have values while it runs and when
    // it fails. A missing plist is only logged.
    if (!remoteConfig_.setDefaultsFromPlistFileName(RemoteConfigKey::DefaultsResource))
        Log::warning(kTag, "Remote configuration defaults \"%s\" not found", RemoteConfigKey::DefaultsResource);
    fetchConfig();
}

void LVDataCenter::fetchConfig() {
    RemoteConfig& config = remoteConfig_;
    // The callback may run after this method has returned; the reference it holds stays valid
    // because the shared instance is never destroyed. A failed fetch activates nothing, so the
    // values in effect stay as they were.
    config.fetchWithExpirationDuration(3600, [&config](RemoteConfigFetchStatus status,
                                                       const std::optional<std::string>& error) {
        if (status == RemoteConfigFetchStatus::Success) {
            Log::info(kTag, "Config fetched!");
            config.activateWithCompletion({});
        } else {
            Log::info(kTag, "Config not fetched");
            Log::info(kTag, "Error %s", error ? error->c_str() : "(null)");
        }
    });
}

// The ids lack the leading "$" of the tree's paths: "/Photos/0/1" with it added is the album the
// tree lists for "$/Videos". Types other than these three give an empty id.
std::string LVDataCenter::getMainObjectIdForMediaType(MediaTypeCode type) const {
    switch (type) {
    case MediaType::Photo: return "/Photos/0/0";
    case MediaType::Video: return "/Photos/0/1";
    case MediaType::Music: return "/Music/All Music";
    default: return {};
    }
}

} // namespace lv
