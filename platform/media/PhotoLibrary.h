#pragma once
// The folder-backed photo library. On Linux the photo library is a folder
// the user names: $LUMIVO_PHOTOS_DIR, else the XDG Pictures folder.
//
// Layout read:
//   <root>/...            every still and video below the root is an asset of
//                         the user library, except what lies in ".trash" and "Shared"
//   <root>/<Album>/...    a first-level folder is a user album
//   <root>/Shared/<A>/... a sub-folder of "Shared" is a shared album
//   <root>/.trash/...     the recently deleted album
//   IMG_1.JPG + IMG_1.MOV a Live Photo (one asset); IMG_1.AAE its adjustment data
//   .hidden / .favorites  in a folder: names (one per line) of hidden or favourite files
//
// What was read of each file is kept in an SQLite index keyed by path, size
// and mtime, so a restart re-reads only files that changed. Changes of the
// folder are watched with inotify, gathered for a short quiet time, then the
// library rescans and tells its observers on its own queue (never the main thread).
//
// Threads: every member may be called from any thread. The state is an
// immutable snapshot swapped under `mutex_`; scans are serialised by `scanMutex_`
// (lock order: scanMutex_ before mutex_). Observers are called on `queue_`.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/PHAsset.h"
#include "platform/media/PHAssetCollection.h"
#include "platform/media/PHCollectionList.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PHChange.h"
#include "platform/media/PhotoLibrarySnapshot.h"

namespace lv {

enum class PHAuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3, Limited = 4 };
enum class PHAccessLevel : int { AddOnly = 1, ReadWrite = 2 };

class PHPhotoLibraryChangeObserver {
public:
    virtual ~PHPhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(const PHChange& change) = 0;
};

struct PhotoLibraryConfig {
    std::string root;        // the library folder
    std::string indexPath;   // SQLite index; empty: none (every scan reads every file)
    bool watch = true;       // follow changes with inotify
    std::chrono::milliseconds quietTime{500};  // gather changes this long before rescanning
    // false: the constructor scans before it returns. true: it starts from the
    // index and scans on the library's queue, telling observers what changed.
    bool scanInBackground = false;
};

class PhotoLibraryIndex;
class PhotoLibraryWatcher;

class PHPhotoLibrary {
public:
    explicit PHPhotoLibrary(PhotoLibraryConfig config);
    ~PHPhotoLibrary();
    PHPhotoLibrary(const PHPhotoLibrary&) = delete;
    PHPhotoLibrary& operator=(const PHPhotoLibrary&) = delete;

    // The process's library on the folder named by the environment, its index
    // in the sandbox's caches. Ready at once with what the index remembers; the
    // files are scanned in the background and observers told of changes.
    static PHPhotoLibrary& sharedPhotoLibrary();
    // $LUMIVO_PHOTOS_DIR, else XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures.
    static std::string defaultRoot();

    // Authorised when the folder can be listed and read; denied otherwise.
    static PHAuthorizationStatus authorizationStatusForAccessLevel(PHAccessLevel level);
    PHAuthorizationStatus authorizationStatus() const;

    const std::string& root() const { return config_.root; }
    // Rescans now and, when something changed, tells the observers (queued).
    void reload();
    std::shared_ptr<const PhotoLibrarySnapshot> snapshot() const;

    void registerChangeObserver(PHPhotoLibraryChangeObserver* observer);
    // After it returns the observer is not called again (waits for a call in flight).
    void unregisterChangeObserver(PHPhotoLibraryChangeObserver* observer);

    // Fetches on this library.
    PHFetchResult<PHAsset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids,
                                                           const PHFetchOptions* options) const;
    PHFetchResult<PHAsset> fetchAssetsInAssetCollection(const PHAssetCollection& c, const PHFetchOptions* options) const;
    PHFetchResult<PHAsset> fetchKeyAssetsInAssetCollection(const PHAssetCollection& c,
                                                           const PHFetchOptions* options) const;
    PHFetchResult<PHAsset> fetchAssetsWithOptions(const PHFetchOptions* options) const;
    PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithType(PHAssetCollectionType type, long subtype,
                                                                   const PHFetchOptions* options) const;
    PHFetchResult<PHCollectionList> fetchMomentListsWithSubtype(long subtype, const PHFetchOptions* options) const;
    PHFetchResult<PHAssetCollection> fetchCollectionsInCollectionList(const PHCollectionList& list,
                                                                      const PHFetchOptions* options) const;

private:
    void scan(bool notify);
    void deliver(const std::shared_ptr<const PhotoLibrarySnapshot>& before,
                 const std::shared_ptr<const PhotoLibrarySnapshot>& after);

    PhotoLibraryConfig config_;
    std::atomic<bool> closing_{false};  // set by the destructor: a scan under way ends early
    mutable std::mutex mutex_;
    std::shared_ptr<const PhotoLibrarySnapshot> snapshot_;
    std::mutex scanMutex_;
    std::unique_ptr<PhotoLibraryIndex> index_;
    std::recursive_mutex observersMutex_;
    std::vector<PHPhotoLibraryChangeObserver*> observers_;
    std::unique_ptr<DispatchQueue> queue_;
    std::unique_ptr<PhotoLibraryWatcher> watcher_;
};

} // namespace lv
