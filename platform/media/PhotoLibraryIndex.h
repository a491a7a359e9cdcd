#pragma once
// The photo library's index: what was read of each file (size, orientation,
// date, duration), keyed by the file's path below the library folder and
// valid while the file's size and mtime stay the same. One SQLite file.
// Used by the library's scan only (under its scan lock); not thread-safe itself.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/media/PhotoMetadata.h"

struct sqlite3;

namespace lv {

struct PhotoIndexRow {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    photo::MediaFileInfo info;
};

class PhotoLibraryIndex {
public:
    // Opens or creates the index; an index that cannot be opened (or of
    // another layout) is started afresh. ok() is false when nothing works;
    // the library then reads every file on each scan.
    explicit PhotoLibraryIndex(const std::string& path);
    ~PhotoLibraryIndex();
    PhotoLibraryIndex(const PhotoLibraryIndex&) = delete;
    PhotoLibraryIndex& operator=(const PhotoLibraryIndex&) = delete;

    bool ok() const { return db_ != nullptr; }
    std::unordered_map<std::string, PhotoIndexRow> load();
    // One transaction: rows written, rows removed.
    bool update(const std::vector<std::pair<std::string, PhotoIndexRow>>& changed, const std::vector<std::string>& removed);

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
};

} // namespace lv
