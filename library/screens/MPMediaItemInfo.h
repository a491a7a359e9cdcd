#pragma once
// The sort keys of the music lists (the MPMediaItem(Info) and
// MPMediaItemCollection(Info) categories): a song's title, and the artist or
// album title of a collection's representative item (empty for an empty
// collection).
#include <string>

#include "platform/media/MPMediaItem.h"

namespace lv {

inline const std::string& getTitle(const MPMediaItem& item) { return item.title(); }

inline std::string getArtist(const MPMediaItemCollection& collection) {
    MPMediaItem item = collection.representativeItem();
    return item ? item.artist() : std::string();
}

inline std::string getAlbumTitle(const MPMediaItemCollection& collection) {
    MPMediaItem item = collection.representativeItem();
    return item ? item.albumTitle() : std::string();
}

} // namespace lv
