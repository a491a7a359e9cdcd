#pragma once
// The application's data centre. This part holds its class side: where files
// live (documents sub-folders and the cache folder), folder listings, byte
// counts as text, the cap of a relay cache file and the resizing of photos
// before they are cast. The instance side (choice lists, thumbnails, remote
// configuration, shared state and the media server's folder tree) is built in
// shell/datacenter (target shell_datacenter), above the music and
// photo-library services it asks: link that target to use it.
//
// Every class method is safe on any thread. The instance is used from the main
// thread and from the media server's worker threads at once: the choice lists
// never change after creation, the thumbnail cache is thread-safe, and the
// shared state is single words read and written without a lock.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RemoteConfig.h"
#include "platform/graphics/UIImage.h"
#include "shell/FolderContentEntry.h"
#include "shell/FolderListingCache.h"
#include "shell/MemoryImageCache.h"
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
    // "Inbox" is dropped. Sorted: folders first (a link to a folder counts
    // as one), then the later creation date first (the modification time
    // where the file system keeps none), equal times by name.
    // `orderLasting` (sorted only): the order changes only with the folder's
    // own entries (no links, creation times known), so a listing stays right
    // while the folder's modification time stays.
    static std::optional<std::vector<std::string>> getContentsOfFolder(const std::string& folder, bool withHiddenFiles,
                                                                       bool sorted, bool* orderLasting = nullptr);

    // "1023 B", "1.0 KB", "101 KB", "1.0 GB" (units of 1024).
    static std::string getReadableFileSize(std::uint64_t bytes);

    // The largest size one relay cache file may reach, from the free space of
    // the documents volume.
    static std::int64_t maxCacheFileSize();
    static std::int64_t maxCacheFileSizeForFreeSpace(std::int64_t freeBytes);

    // The photo to cast under the "PhotoSizeType" setting.
    static UIImage getResizedImage(const UIImage& image);
    static UIImage getResizedImage(const UIImage& image, long long photoSizeType);
    // The pixel size getResizedImage gives a picture of `size` (`size` itself
    // for "PhotoSizeType" 0; 0 x 0 for an empty size).
    static CGSize resizedImageSize(CGSize size, long long photoSizeType);

    // 1, 2 or 3 by the extension, 5 (files) for anything else.
    static MediaTypeCode getMediaTypeForFile(const std::string& name);

    // ---- instance side ----

    // The one instance, made on first use from any thread.
    static LVDataCenter& sharedInstance();
    // What sharedInstance makes (tests make their own): the choice lists with
    // the localized titles of now, sharing type 4, current type 0, files
    // locked, the thumbnail cache, and the remote configuration with its
    // shipped defaults, fetched once.
    LVDataCenter();
    LVDataCenter(const LVDataCenter&) = delete;
    LVDataCenter& operator=(const LVDataCenter&) = delete;

    // Choice lists; each setting stores an index into its list.
    const std::vector<std::string>& photoSizeTypes() const { return photoSizeTypes_; }          // "PhotoSizeType"
    const std::vector<std::string>& videoSizeTypes() const { return videoSizeTypes_; }          // "VideoSizeType"
    const std::vector<std::string>& slideshowIntervalTypes() const { return slideshowIntervalTypes_; }
    const std::vector<float>& slideshowIntervals() const { return slideshowIntervals_; }        // seconds
    const std::vector<std::string>& appLanguageNames() const { return appLanguageNames_; }
    const std::vector<std::string>& appLanguageShortNames() const { return appLanguageShortNames_; }

    // YES while the file manager's locked folders need unlocking.
    bool isFilesLocked() const { return isFilesLocked_.load(std::memory_order_relaxed); }
    void setIsFilesLocked(bool locked) { isFilesLocked_.store(locked, std::memory_order_relaxed); }
    // What the built-in media server publishes (4 all, 7 photos and videos,
    // 3 music, 0 nothing).
    MediaTypeCode sharingMediaType() const { return sharingMediaType_.load(std::memory_order_relaxed); }
    void setSharingMediaType(MediaTypeCode t) { sharingMediaType_.store(t, std::memory_order_relaxed); }
    // The type a screen last prepared for sharing.
    MediaTypeCode currentMediaType() const { return currentMediaType_.load(std::memory_order_relaxed); }
    void setCurrentMediaType(MediaTypeCode t) { currentMediaType_.store(t, std::memory_order_relaxed); }

    RemoteConfig& remoteConfig() const { return remoteConfig_; }
    // Fetches the remote configuration and activates what arrives; the
    // outcome is only logged.
    void fetchConfig();

    // ---- the media server's folder tree (any thread) ----

    // The children of the folder `path` ("$", "$/Photos/...", "$/Music/...",
    // "$/Files/..."): a page from `startFrom` (below 0 reads as 0). At the
    // root the page holds at most `withCount` entries (all when 0 or less) and
    // is nullopt when `startFrom` is at or past the end; below it a count of 0
    // or less means 30, and a start past the end gives an empty list. Nullopt
    // for a path without "/"; an empty list for a top folder that is unknown
    // or not shared now, and for a documents path that leaves the documents folder.
    std::optional<std::vector<FolderContentEntry>> getFolderContent(const std::string& path, long startFrom,
                                                                    long withCount);
    // The number of children of `path`, under the same rules; at the root the
    // number of entries the root lists.
    long getMediaCountInDir(const std::string& path);
    // "Lumivo" for the root, the localized top folder, the photo helper's
    // title of a deeper "$/Photos" folder (nullopt when it has none), the
    // localized name of a "$/Music" group, else the last element.
    std::optional<std::string> getTitleForDir(const std::string& path);
    // The tail of the object id of the container holding every item of a
    // type: 1 "/Photos/0/0", 2 "/Photos/0/1", 3 "/Music/All Music", else "".
    std::string getMainObjectIdForMediaType(MediaTypeCode type) const;

    // The absolute path a "$/Files/..." server path names, with "." and ".."
    // resolved; nullopt when the path is not below "$/Files" or leaves the
    // documents folder (symbolic links followed).
    static std::optional<std::string> documentsPathForServerPath(const std::string& serverPath);
    // Inside a DocumentsPathScope: the path of the entry `name` of `folder`
    // (a folder documentsPathForServerPath gave), with the entry's stat, when
    // the entry is there and is no symbolic link: such an entry of a folder
    // inside the documents folder is inside it too, and is looked up by name
    // in the folder already resolved. Otherwise nullopt, and the caller
    // resolves the entry's whole server path.
    static std::optional<std::string> documentsEntryOf(const std::string& folder, const std::string& name,
                                                       struct stat& st);
    // Whether the root lists the top folder `name` while `sharing` is published.
    static bool isTopFolderShared(const std::string& name, MediaTypeCode sharing);

    // ---- thumbnails (any thread; they block while images are decoded) ----

    // The thumbnail of a server path's item: songs and music folders from the
    // music helper, documents files as thumbnailForLocalFile, photo-library
    // items from the photo helper; nil for "$/Cached" and anything else.
    UIImage getThumbnailByPath(const std::string& path);
    // A square (or, keeping the aspect, fitting) thumbnail of a local photo,
    // video frame or song artwork, sized for the file list; nil for other
    // files and when none can be made (not cached then).
    UIImage thumbnailForLocalFile(const std::string& path, bool keepAspect);
    // The placeholder of "cell.photo", "cell.video", "cell.music",
    // "cell.folder" or "cell.folder.locked"; nil for nullopt and other keys.
    UIImage thumbnailForCellOfType(const std::optional<std::string>& key);
    MemoryImageCache& thumbnailCache() { return thumbnailCache_; }

    // The thumbnail edge in points: 70 on a pad, 50 on a phone wider than 320 points, else 40.
    static double thumbnailEdge();

private:
    std::vector<std::string> rootFolderNames(MediaTypeCode sharing, long* filesCount) const;

    std::vector<std::string> photoSizeTypes_, videoSizeTypes_, slideshowIntervalTypes_;
    std::vector<float> slideshowIntervals_;
    std::vector<std::string> appLanguageNames_, appLanguageShortNames_;
    std::atomic<bool> isFilesLocked_{true};
    std::atomic<MediaTypeCode> sharingMediaType_{MediaType::All};
    std::atomic<MediaTypeCode> currentMediaType_{MediaType::None};
    MemoryImageCache thumbnailCache_;
    RemoteConfig& remoteConfig_;
    // Sorted documents folders the server pages through (thread-safe).
    mutable FolderListingCache folderListings_;
};

} // namespace lv
