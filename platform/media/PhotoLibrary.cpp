/*
 * Keeps an immutable snapshot of a photo folder and answers fetches from it. A scan builds a new
 * snapshot and swaps it in as a whole; if the contents differ and notice is wanted, deliver queues
 * a PHChange for the observers. Scans come from the constructor, the watcher and reload, and
 * scanMutex_ lets them run one at a time. mutex_ guards just the snapshot pointer, and
 * observersMutex_ the observer list. The static fetches at the end forward to the shared library.
 */
#include "platform/media/PhotoLibrary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/PhotoLibraryIndex.h"
#include "platform/media/PhotoLibraryScan.h"
#include "platform/media/PhotoLibraryWatcher.h"

namespace lv {
namespace {

// Keeps the input order. The limit counts assets that passed the filters: with a limit of 1, a
// hidden photo followed by two visible ones gives the first visible one. A limit of 0 means no
// limit.
std::vector<PHAsset> filterAssets(const std::vector<PHAsset>& in, const PHFetchOptions& o, bool hiddenAlbum) {
    std::vector<PHAsset> out;
    for (const PHAsset& a : in) {
        // Hidden assets pass if the options ask for them or if the album itself is one of hidden
        // things, which would otherwise look empty.
        if (a.isHidden() && !o.includeHiddenAssets && !hiddenAlbum) continue;
        if (o.mediaType && a.mediaType() != *o.mediaType) continue;
        out.push_back(a);
        if (o.fetchLimit && out.size() >= o.fetchLimit) break;
    }
    return out;
}

template <class T>
std::vector<T> limited(std::vector<T> v, const PHFetchOptions& o) {
    // Keeps the first entries; as above, 0 means no limit.
    if (o.fetchLimit && v.size() > o.fetchLimit) v.resize(o.fetchLimit);
    return v;
}

} // namespace

// ---- PHPhotoLibrary ----

PHPhotoLibrary::PHPhotoLibrary(PhotoLibraryConfig config)
    : config_(std::move(config)), snapshot_(std::make_shared<PhotoLibrarySnapshot>()) {
    // Created first, because a scan may deliver through it and the watcher may start a scan.
    queue_ = std::make_unique<DispatchQueue>("PhotoLibrary.changes");
    if (!config_.indexPath.empty()) {
        index_ = std::make_unique<PhotoLibraryIndex>(config_.indexPath);
        // An index that cannot be used is dropped, and scanFolder then gets a null index.
        if (!index_->ok()) index_.reset();
    }
    bool readable = authorizationStatus() == PHAuthorizationStatus::Authorized;
    if (config_.watch && readable)
        watcher_ = std::make_unique<PhotoLibraryWatcher>(config_.root, config_.quietTime, [this] { scan(true); });
    if (!config_.scanInBackground) {
        // The first scan ends before the constructor returns. No observer can be registered yet,
        // so there is nobody to notify.
        scan(false);
        return;
    }
    // Start with what the index remembers and look at the files meanwhile;
    // observers hear of whatever differs.
    if (index_ && readable) snapshot_ = photo::snapshotFromIndex(config_.root, *index_);
    queue_->async([this] { scan(true); });
}

PHPhotoLibrary::~PHPhotoLibrary() {
    // A first scan of a large folder takes minutes: going away must not wait for it.
    closing_ = true;
    // Goes before the queue, since its callback runs scan, which uses the queue.
    watcher_.reset();
    // A scan that ends now still queues its delivery: the queue must be there
    // for it, so it is emptied before it goes.
    queue_->waitIdle();
    queue_.reset();
}

// Tries the environment variable first, then the pictures entry of user-dirs.dirs, then Pictures
// in the home folder. If user-dirs.dirs does not exist, the loop ends at once and the last choice
// applies.
std::string PHPhotoLibrary::defaultRoot() {
    if (const char* dir = std::getenv("LUMIVO_PHOTOS_DIR"); dir && *dir) return dir;
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string config = std::getenv("XDG_CONFIG_HOME") && *std::getenv("XDG_CONFIG_HOME")
                             ? std::getenv("XDG_CONFIG_HOME")
                             : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=\"";
        // The key must stand at the very start of the line, so commented-out entries are passed
        // over.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (auto q = v.find('"'); q != std::string::npos) v.resize(q);
        // With HOME=/home/u, the line XDG_PICTURES_DIR="$HOME/Bilder" has become $HOME/Bilder by
        // now and turns into /home/u/Bilder. Skipping 5 characters drops just the text $HOME.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // Only an absolute path is accepted; after a relative or empty one the search goes on with
        // the next line.
        if (!v.empty() && v[0] == '/') return v;
    }
    return home + "/Pictures";
}

// Lives for the process, never destroyed: server threads may still be in the
// middle of a request when the program exits.
PHPhotoLibrary& PHPhotoLibrary::sharedPhotoLibrary() {
    static PHPhotoLibrary* shared = new PHPhotoLibrary([] {
        PhotoLibraryConfig c;
        c.root = defaultRoot();
        // The folder's hash is part of the name, so a different root gets an index of its own and
        // does not mix with entries of the old one.
        c.indexPath = Sandbox::cachesPath() + "/PhotoLibrary-" + photo::stableHash(c.root) + ".sqlite";
        c.scanInBackground = true;
        return c;
    }());
    return *shared;
}

// Ignores the access level and looks at the default folder, whereas authorizationStatus looks at
// the folder this library was configured with.
PHAuthorizationStatus PHPhotoLibrary::authorizationStatusForAccessLevel(PHAccessLevel) {
    std::string root = defaultRoot();
    struct stat st {};
    bool ok = ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(root.c_str(), R_OK | X_OK) == 0;
    return ok ? PHAuthorizationStatus::Authorized : PHAuthorizationStatus::Denied;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() const {
    struct stat st {};
    // Listing a folder needs read permission, and reaching the files in it needs search
    // permission, hence both flags. The check is made anew on each call, so a folder that was
    // removed or unmounted is noticed by the next scan.
    bool ok = ::stat(config_.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
              ::access(config_.root.c_str(), R_OK | X_OK) == 0;
    return ok ? PHAuthorizationStatus::Authorized : PHAuthorizationStatus::Denied;
}

// The lock covers only the copy of the pointer. The snapshot itself is const and lives as long as
// somebody holds it, so a caller can go on reading while a scan puts a newer one in place.
std::shared_ptr<const PhotoLibrarySnapshot> PHPhotoLibrary::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void PHPhotoLibrary::reload() { scan(true); }

void PHPhotoLibrary::scan(bool notify) {
    // Held for the whole scan, so that "before" is exactly the snapshot this scan replaces and
    // successive changes join up without gaps. Fetches do not take this lock and so do not wait
    // for a scan.
    std::lock_guard<std::mutex> scanLock(scanMutex_);
    std::shared_ptr<const PhotoLibrarySnapshot> before = snapshot();
    // Without access the new snapshot is empty, so observers are told that the earlier contents
    // are gone.
    std::shared_ptr<const PhotoLibrarySnapshot> after =
        authorizationStatus() == PHAuthorizationStatus::Authorized
            ? photo::scanFolder(config_.root, index_.get(), before.get(), &closing_)
            : std::make_shared<PhotoLibrarySnapshot>();
    if (!after) return;  // closing
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot_ = after;
    }
    // The new snapshot is already in place when the change is queued, so an observer that fetches
    // in its callback sees this state or a later one.
    if (notify && !sameContents(*before, *after)) deliver(before, after);
}

void PHPhotoLibrary::deliver(const std::shared_ptr<const PhotoLibrarySnapshot>& before,
                             const std::shared_ptr<const PhotoLibrarySnapshot>& after) {
    queue_->async([this, before, after] {
        PHChange change(before, after);
        // Held during the callbacks, so unregistering from another thread waits for the round to
        // end. It is recursive so that an observer may register or unregister from inside its own
        // callback.
        std::lock_guard<std::recursive_mutex> lock(observersMutex_);
        // Works on a copy because callbacks may change observers_, which would invalidate the
        // iteration. An observer added during the round first hears of the next change.
        std::vector<PHPhotoLibraryChangeObserver*> now = observers_;
        for (auto* o : now) {
            // An observer removed by an earlier one in this round is skipped.
            if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) o->photoLibraryDidChange(change);
        }
    });
}

void PHPhotoLibrary::registerChangeObserver(PHPhotoLibraryChangeObserver* observer) {
    std::lock_guard<std::recursive_mutex> lock(observersMutex_);
    // Null and repeated registrations are ignored, so one observer is called once for each change.
    // The pointer is not owned: unregister it before the object is destroyed.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void PHPhotoLibrary::unregisterChangeObserver(PHPhotoLibraryChangeObserver* observer) {
    std::lock_guard<std::recursive_mutex> lock(observersMutex_);
    // Removing an observer that is not registered does nothing.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// ---- fetches ----

PHFetchResult<PHAsset> PHPhotoLibrary::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids,
                                                                        const PHFetchOptions* options) const {
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    // The query captures its own copies and takes the snapshot as an argument, so it depends
    // neither on this library nor on the caller's options. The result receives both the rows found
    // now and the query. The other fetches are built in the same way.
    auto query = [ids, o](const PhotoLibrarySnapshot& s) {
        std::vector<PHAsset> found;
        // The result follows the order of the ids: unknown ones are skipped, and an id given twice
        // yields its asset twice. Hidden assets are left out even when asked for by id, unless the
        // options include them.
        for (const auto& id : ids) {
            auto it = s.byId.find(id);
            if (it != s.byId.end()) found.push_back(it->second);
        }
        return filterAssets(found, o, false);
    };
    return PHFetchResult<PHAsset>(query(*snapshot()), query);
}

PHFetchResult<PHAsset> PHPhotoLibrary::fetchAssetsInAssetCollection(const PHAssetCollection& c,
                                                                    const PHFetchOptions* options) const {
    if (!c) return {};
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    std::string id = c.localIdentifier();
    // Read here from the collection, so the query needs only the id and this flag and keeps no
    // hold on the collection.
    bool hiddenAlbum = c.assetCollectionSubtype() == PHAssetCollectionSubtypeSmartAlbumAllHidden ||
                       c.assetCollectionSubtype() == PHAssetCollectionSubtypeRecentlyDeleted;
    auto query = [id, o, hiddenAlbum](const PhotoLibrarySnapshot& s) {
        auto it = s.collectionAssets.find(id);
        // A collection the snapshot does not know, such as a deleted album, gives an empty result.
        return it == s.collectionAssets.end() ? std::vector<PHAsset>{} : filterAssets(it->second, o, hiddenAlbum);
    };
    return PHFetchResult<PHAsset>(query(*snapshot()), query);
}

PHFetchResult<PHAsset> PHPhotoLibrary::fetchKeyAssetsInAssetCollection(const PHAssetCollection& c,
                                                                       const PHFetchOptions* options) const {
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    // Overrides the caller's limit in the local copy only; the first asset that passes the filters
    // is the key asset.
    o.fetchLimit = 1;
    return fetchAssetsInAssetCollection(c, &o);
}

PHFetchResult<PHAsset> PHPhotoLibrary::fetchAssetsWithOptions(const PHFetchOptions* options) const {
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    auto query = [o](const PhotoLibrarySnapshot& s) { return filterAssets(s.library, o, false); };
    return PHFetchResult<PHAsset>(query(*snapshot()), query);
}

PHFetchResult<PHAssetCollection> PHPhotoLibrary::fetchAssetCollectionsWithType(PHAssetCollectionType type, long subtype,
                                                                               const PHFetchOptions* options) const {
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    auto query = [type, subtype, o](const PhotoLibrarySnapshot& s) {
        // A type other than SmartAlbum or Album falls through to the moments.
        const std::vector<PHAssetCollection>& all = type == PHAssetCollectionType::SmartAlbum ? s.smartAlbums
                                                    : type == PHAssetCollectionType::Album    ? s.albums
                                                                                              : s.moments;
        std::vector<PHAssetCollection> out;
        for (const auto& c : all)
            if (subtype == PHAssetCollectionSubtypeAny || c.assetCollectionSubtype() == subtype) out.push_back(c);
        // The limit comes after the subtype filter, so it counts matching collections only.
        return limited(std::move(out), o);
    };
    return PHFetchResult<PHAssetCollection>(query(*snapshot()), query);
}

PHFetchResult<PHCollectionList> PHPhotoLibrary::fetchMomentListsWithSubtype(long subtype,
                                                                            const PHFetchOptions* options) const {
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    auto query = [subtype, o](const PhotoLibrarySnapshot& s) {
        std::vector<PHCollectionList> out;
        // For Any, clusters come before years and the limit cuts from the end: with three clusters
        // and a limit of 2, no year is returned. A subtype that matches neither test gives an
        // empty list.
        if (subtype == PHCollectionListSubtypeMomentListCluster || subtype == PHCollectionListSubtypeAny)
            out.insert(out.end(), s.clusters.begin(), s.clusters.end());
        if (subtype == PHCollectionListSubtypeMomentListYear || subtype == PHCollectionListSubtypeAny)
            out.insert(out.end(), s.years.begin(), s.years.end());
        return limited(std::move(out), o);
    };
    return PHFetchResult<PHCollectionList>(query(*snapshot()), query);
}

PHFetchResult<PHAssetCollection> PHPhotoLibrary::fetchCollectionsInCollectionList(const PHCollectionList& list,
                                                                                  const PHFetchOptions* options) const {
    if (!list) return {};
    PHFetchOptions o = options ? *options : PHFetchOptions{};
    std::string id = list.localIdentifier();
    auto query = [id, o](const PhotoLibrarySnapshot& s) {
        // The members were worked out when the snapshot was made; a list it does not know has
        // none.
        auto it = s.listMembers.find(id);
        return it == s.listMembers.end() ? std::vector<PHAssetCollection>{} : limited(it->second, o);
    };
    return PHFetchResult<PHAssetCollection>(query(*snapshot()), query);
}

// ---- class forms on the shared library ----

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids,
                                                                const PHFetchOptions* options) {
    // The first use of this or another class form creates the shared library, which starts its
    // scan in the background, so early results may be incomplete.
    return PHPhotoLibrary::sharedPhotoLibrary().fetchAssetsWithLocalIdentifiers(ids, options);
}
PHFetchResult<PHAsset> PHAsset::fetchAssetsInAssetCollection(const PHAssetCollection& c, const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchAssetsInAssetCollection(c, options);
}
PHFetchResult<PHAsset> PHAsset::fetchKeyAssetsInAssetCollection(const PHAssetCollection& c,
                                                                const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchKeyAssetsInAssetCollection(c, options);
}
PHFetchResult<PHAsset> PHAsset::fetchAssetsWithOptions(const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchAssetsWithOptions(options);
}
std::vector<PHAssetResource> PHAsset::assetResourcesForAsset(const PHAsset& asset) {
    // Answered from the asset's own record, without the shared library; an empty asset has no
    // resources.
    return asset ? asset.record().resources : std::vector<PHAssetResource>{};
}
PHFetchResult<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionType type,
                                                                                  long subtype,
                                                                                  const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchAssetCollectionsWithType(type, subtype, options);
}
PHFetchResult<PHCollectionList> PHCollectionList::fetchMomentListsWithSubtype(long subtype,
                                                                              const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchMomentListsWithSubtype(subtype, options);
}
PHFetchResult<PHAssetCollection> PHCollectionList::fetchCollectionsInCollectionList(const PHCollectionList& list,
                                                                                    const PHFetchOptions* options) {
    return PHPhotoLibrary::sharedPhotoLibrary().fetchCollectionsInCollectionList(list, options);
}

} // namespace lv
