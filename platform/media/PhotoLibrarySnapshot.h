#pragma once
// One complete state of the folder-backed photo library. Built off the
// library's lock by a scan and swapped in whole, so readers holding the
// previous state never see a half-built one.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/media/PHAsset.h"
#include "platform/media/PHAssetCollection.h"
#include "platform/media/PHCollectionList.h"

namespace lv {

struct PhotoLibrarySnapshot {
    std::vector<PHAsset> library;                        // the user library (hidden included), oldest first
    std::unordered_map<std::string, PHAsset> byId;       // every asset outside ".trash"
    std::vector<PHAssetCollection> smartAlbums;          // in the order the library answers fetches
    std::vector<PHAssetCollection> albums;               // user albums, then shared albums
    std::vector<PHAssetCollection> moments;              // oldest first
    std::vector<PHCollectionList> clusters;              // oldest first
    std::vector<PHCollectionList> years;
    std::unordered_map<std::string, std::vector<PHAsset>> collectionAssets;          // by collection id
    std::unordered_map<std::string, std::vector<PHAssetCollection>> listMembers;     // by list id
    std::unordered_map<std::string, PHAssetCollection> collectionById;
    std::unordered_map<std::string, PHCollectionList> listById;
};

} // namespace lv
