#pragma once
// The music library's index on disk: one SQLite row per song keyed by its path
// below the music folder, with the file's size and modification time, so that
// an unchanged file is never read again; and the persistent ids of playlists.
// Not thread-safe: the library uses it from one scan at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/media/MPMediaItem.h"

struct sqlite3;

namespace lv {

struct IndexedSong {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool embeddedArtwork = false;
    // Path relative to the folder until the song is in a snapshot; cover
    // files are not indexed. Once `inSnapshot`, the snapshots share the
    // record (its path absolute) and it is never changed again: a change
    // makes a new one.
    std::shared_ptr<MediaItemRecord> record = std::make_shared<MediaItemRecord>();
    bool inSnapshot = false;
};

class MusicIndex {
public:
    MusicIndex() = default;
    ~MusicIndex();
    MusicIndex(MusicIndex&& o) noexcept;
    MusicIndex& operator=(MusicIndex&& o) noexcept;
    MusicIndex(const MusicIndex&) = delete;
    MusicIndex& operator=(const MusicIndex&) = delete;

    // Opens or creates the database of `folder`; an unreadable or foreign
    // file is replaced, and the rows of another folder are dropped.
    bool open(const std::string& path, const std::string& folder);
    bool isOpen() const { return db_ != nullptr; }

    std::map<std::string, IndexedSong> loadSongs();
    std::map<std::string, MPMediaEntityPersistentID> loadPlaylists();

    // Applies one scan's changes in a single transaction.
    bool store(const std::map<std::string, const IndexedSong*>& changed, const std::vector<std::string>& removed,
               const std::map<std::string, MPMediaEntityPersistentID>& playlists);

private:
    bool exec(const char* sql);
    bool createSchema();
    bool claimFolder(const std::string& folder);
    sqlite3* db_ = nullptr;
};

} // namespace lv
