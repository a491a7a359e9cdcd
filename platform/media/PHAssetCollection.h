#pragma once
// Collections of the folder-backed photo library:
//  - smart albums (type 2): all photos (209), videos (202), favourites (203),
//    hidden (205), recently deleted (1000000201, the ".trash" folder);
//  - user albums (type 1, subtype 2): the first-level folders;
//  - shared albums (type 1, subtype 101): the sub-folders of "Shared";
//  - moments (type 3): the library's assets of one local calendar day.
// Handles are immutable; members are looked up in the library's current state.
#include <memory>
#include <optional>
#include <string>

#include "platform/media/PHAsset.h"
#include "platform/media/PHFetchResult.h"

namespace lv {

enum class PHAssetCollectionType : int { Album = 1, SmartAlbum = 2, Moment = 3 };

enum PHAssetCollectionSubtype : long {
    PHAssetCollectionSubtypeAlbumRegular = 2,
    PHAssetCollectionSubtypeAlbumCloudShared = 101,
    PHAssetCollectionSubtypeSmartAlbumVideos = 202,
    PHAssetCollectionSubtypeSmartAlbumFavorites = 203,
    PHAssetCollectionSubtypeSmartAlbumAllHidden = 205,
    PHAssetCollectionSubtypeSmartAlbumUserLibrary = 209,
    PHAssetCollectionSubtypeRecentlyDeleted = 1000000201,
    PHAssetCollectionSubtypeAny = 0x7FFFFFFF,
};

struct PHAssetCollectionRecord {
    std::string localIdentifier;
    PHAssetCollectionType type = PHAssetCollectionType::Album;
    long subtype = PHAssetCollectionSubtypeAlbumRegular;
    std::optional<std::string> localizedTitle;  // moments have none
    std::optional<PHDate> startDate;
    std::optional<PHDate> endDate;
    std::size_t estimatedAssetCount = 0;
};

class PHAssetCollection {
public:
    PHAssetCollection() = default;
    explicit PHAssetCollection(std::shared_ptr<const PHAssetCollectionRecord> r) : r_(std::move(r)) {}

    explicit operator bool() const { return r_ != nullptr; }
    bool operator==(const PHAssetCollection& o) const {
        return r_ == o.r_ || (r_ && o.r_ && r_->localIdentifier == o.r_->localIdentifier);
    }

    const std::string& localIdentifier() const { return r_->localIdentifier; }
    PHAssetCollectionType assetCollectionType() const { return r_->type; }
    long assetCollectionSubtype() const { return r_->subtype; }
    const std::optional<std::string>& localizedTitle() const { return r_->localizedTitle; }
    const std::optional<PHDate>& startDate() const { return r_->startDate; }
    const std::optional<PHDate>& endDate() const { return r_->endDate; }
    std::size_t estimatedAssetCount() const { return r_->estimatedAssetCount; }

    // Shared photo library. subtype PHAssetCollectionSubtypeAny matches all.
    static PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithType(PHAssetCollectionType type, long subtype,
                                                                          const PHFetchOptions* options);

private:
    std::shared_ptr<const PHAssetCollectionRecord> r_;
};

} // namespace lv
