#pragma once
// One scan of the library folder: lists the media files, reads what the index
// does not know (or knows of an older version of the file), updates the index
// and builds the complete new state. Used under the library's scan lock.
#include <atomic>
#include <memory>
#include <string>

#include "platform/media/PhotoLibrarySnapshot.h"

namespace lv {
class PhotoLibraryIndex;
}

namespace lv::photo {

// `index` may be null (every file is read). Objects of `previous` whose file
// did not change are kept, so that changes can be told by identity. Once
// `stop` is set the scan ends early and answers null; what it read by then
// is kept in the index.
std::shared_ptr<PhotoLibrarySnapshot> scanFolder(const std::string& root, PhotoLibraryIndex* index,
                                                 const PhotoLibrarySnapshot* previous,
                                                 const std::atomic<bool>* stop = nullptr);
// The state the index remembers, without looking at the files: what the
// library showed when it last scanned. A scan afterwards tells what changed.
std::shared_ptr<PhotoLibrarySnapshot> snapshotFromIndex(const std::string& root, PhotoLibraryIndex& index);
// 16 hex digits naming a text (the index file of a library folder).
std::string stableHash(const std::string& text);

} // namespace lv::photo
