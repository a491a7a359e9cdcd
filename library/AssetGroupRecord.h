#pragma once
// One photo-library collection as the photo helper lists it, and the codes of
// the first level below "$/Photos".
#include <cstddef>
#include <optional>
#include <string>

#include "platform/media/PHAsset.h"
#include "platform/media/PHAssetCollection.h"
#include "platform/media/PHCollectionList.h"

namespace lv {

// The first level below "$/Photos"; any other value reads as SharedAlbums.
enum AssetGroupKind : int {
    AssetGroupKindSmartAlbums = 0,
    AssetGroupKindUserAlbums = 1,
    AssetGroupKindMomentClusters = 2,
    AssetGroupKindSharedAlbums = 3,
};

struct AssetGroupRecord {
    PHAssetCollection assetCollection;  // set when isAssetCollection
    PHCollectionList collectionList;    // set otherwise
    bool isAssetCollection = false;
    std::optional<std::size_t> assetCount;       // asset collections
    std::optional<long> subType;                 // asset collections
    bool smartAlbumVideos = false;               // only the smart album of videos (202)
    std::optional<std::size_t> collectionCount;  // collection lists
    PHAsset keyAsset;                            // empty when the collection yields none
};

// One child of a "$/Photos" folder, as the media server's folder listings take it:
// a folder {name, type 0, ChildCount} or an asset {asset, type 7}.
struct AssetFolderEntry {
    std::string name;
    int type = 0;
    std::optional<std::size_t> childCount;
    PHAsset asset;
};

} // namespace lv
