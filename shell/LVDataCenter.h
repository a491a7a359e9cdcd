#pragma once
// The application's data centre. This part holds its class side: where files
// live (documents sub-folders and the cache folder), folder listings, byte
// counts as text, the cap of a relay cache file and the resizing of photos
// before they are cast. The instance side (choice lists, thumbnails, the
// media server's folder tree) extends this class.
//
// Every class method is safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "shell/MediaTypeCode.h"

namespace lv {

class LVDataCenter {
public:
    // Folders. docPath is returned as it is; the others are created on demand
    // (without intermediate folders, errors ignored) and returned even when
    // that fails, so the caller's file operation reports it.
    static std::string docPath();
    static std::string downloadPath();  // documents/"Downloaded"
    static std::string sharedPath();    // documents/"Shared"
    static std::string paintPath();     // documents/"Paint"
    static std::string recordPath();    // documents/"Recorded"
    static std::string settingsPath();  // documents/".settings"
    static std::string ourCachePath();  // caches/"Lumivo.Data"

    // Entry names of `folder`; nullopt when it cannot be read. Without hidden
    // files, names beginning with "." are dropped; at the documents root
    // "Inbox" is dropped. Sorted: folders first, then the later creation date
    // first; entries whose creation date is unknown follow, in listing order.
    static std::optional<std::vector<std::string>> getContentsOfFolder(const std::string& folder, bool withHiddenFiles,
                                                                       bool sorted);

    // "1023 B", "1.0 KB", "101 KB", "1.0 GB" (units of 1024).
    static std::string getReadableFileSize(std::uint64_t bytes);

    // The largest size one relay cache file may reach, from the free space of
    // the documents volume.
    static std::int64_t maxCacheFileSize();
    static std::int64_t maxCacheFileSizeForFreeSpace(std::int64_t freeBytes);

    // The photo to cast under the "PhotoSizeType" setting.
    static UIImage getResizedImage(const UIImage& image);
    static UIImage getResizedImage(const UIImage& image, long long photoSizeType);

    // 1, 2 or 3 by the extension, 5 (files) for anything else.
    static MediaTypeCode getMediaTypeForFile(const std::string& name);
};

} // namespace lv
