#pragma once
// One child of a folder of the media server's virtual tree, as the data
// centre lists it: a folder (type 0: "name", "ChildCount", some music folders
// "ID"), a song (3: "media", inside a playlist "pl_no"), a documents entry (5,
// file or sub-folder: "name"), a playlist (6: "playlist") or a photo-library
// asset (7: "asset"). The child's server path is the folder's path, "/" and
// the name (or the ID in decimal where one is set).
#include <optional>
#include <string>

#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"
#include "shell/MediaTypeCode.h"

namespace lv {

struct FolderContentEntry {
    MediaTypeCode type = MediaType::None;
    std::string name;
    std::optional<long> ChildCount;
    std::optional<MPMediaEntityPersistentID> ID;
    MPMediaItem media;          // type 3
    MPMediaPlaylist playlist;   // type 6
    std::optional<long> pl_no;  // songs inside a playlist, 1-based
    PHAsset asset;              // type 7

    static FolderContentEntry folder(std::string name, long childCount) {
        FolderContentEntry e;
        e.name = std::move(name);
        e.ChildCount = childCount;
        return e;
    }
};

} // namespace lv
