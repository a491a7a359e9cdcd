#pragma once
// What one change of the photo library did, as observers are told: for a
// fetch result, what it holds now and which objects left or came; for a
// collection, list or asset, whether it went or changed.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/PHAsset.h"
#include "platform/media/PHAssetCollection.h"
#include "platform/media/PHCollectionList.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PhotoLibrarySnapshot.h"

namespace lv {

template <class T>
struct PHFetchResultChangeDetails {
    PHFetchResult<T> fetchResultBeforeChanges;
    PHFetchResult<T> fetchResultAfterChanges;
    bool hasIncrementalChanges = true;
    std::vector<std::size_t> removedIndexes;   // in the result before the change
    std::vector<std::size_t> insertedIndexes;  // in the result after the change
};

struct PHObjectChangeDetails {
    bool objectWasDeleted = false;
    bool assetContentChanged = false;  // its members (or, for an asset, its file) changed
};

// What one library change did; handed to every observer.
class PHChange {
public:
    PHChange(std::shared_ptr<const PhotoLibrarySnapshot> before, std::shared_ptr<const PhotoLibrarySnapshot> after)
        : before_(std::move(before)), after_(std::move(after)) {}
    // nullopt when the fetch would answer the same objects.
    std::optional<PHFetchResultChangeDetails<PHAsset>> changeDetailsForFetchResult(const PHFetchResult<PHAsset>& r) const;
    std::optional<PHFetchResultChangeDetails<PHAssetCollection>> changeDetailsForFetchResult(
        const PHFetchResult<PHAssetCollection>& r) const;
    // nullopt when the collection (or list, or asset) did not change.
    std::optional<PHObjectChangeDetails> changeDetailsForObject(const PHAssetCollection& c) const;
    std::optional<PHObjectChangeDetails> changeDetailsForObject(const PHCollectionList& l) const;
    std::optional<PHObjectChangeDetails> changeDetailsForObject(const PHAsset& a) const;

private:
    std::shared_ptr<const PhotoLibrarySnapshot> before_, after_;
};

// True when two states hold the same objects in the same collections.
bool sameContents(const PhotoLibrarySnapshot& a, const PhotoLibrarySnapshot& b);

} // namespace lv
