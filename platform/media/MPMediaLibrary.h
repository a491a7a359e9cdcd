#pragma once
// The music library: a folder the user names (LUMIVO_MUSIC_DIR, else the XDG
// Music folder) with its songs, albums, artists, genres and its .m3u/.m3u8
// playlists.
//
// Threads: contents() may be called from any thread and never waits for a
// scan: a scan reads the folder without the contents lock, then swaps the new
// snapshot in. Scans run one at a time (scan() waits for one in progress).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/MusicIndex.h"

namespace lv {

// Posted on the default centre, on the main queue, after every scan of a
// library has swapped in its new contents; lists fed by a library read it
// again then.
inline constexpr const char* kMPMediaLibraryDidChangeNotification = "MPMediaLibraryDidChangeNotification";

enum class MPMediaLibraryAuthorizationStatus { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

// One immutable state of the library.
struct MusicLibraryContents {
    std::vector<MPMediaItem> songs;  // by title
    std::vector<MPMediaItemCollection> albums, artists, genres;
    std::vector<MPMediaPlaylist> playlists;  // by name
    std::unordered_map<MPMediaEntityPersistentID, MPMediaItem> byPersistentID;
};

struct MusicScanStats {
    std::size_t songs = 0;      // songs in the library after the scan
    std::size_t read = 0;       // files whose tags were read (new or changed)
    std::size_t unchanged = 0;  // files taken from the index
    std::size_t removed = 0;    // index rows of files that are gone
    std::size_t playlists = 0;
};

class MPMediaLibrary {
public:
    // `folder`: the music folder; `indexPath`: the SQLite index file (empty:
    // no index on disk). Loads the index as the first snapshot.
    MPMediaLibrary(std::string folder, std::string indexPath);
    ~MPMediaLibrary();
    MPMediaLibrary(const MPMediaLibrary&) = delete;
    MPMediaLibrary& operator=(const MPMediaLibrary&) = delete;

    // The user's library: its index lives in the sandbox's caches; a first
    // scan starts in the background when it is created.
    static MPMediaLibrary& defaultMediaLibrary();
    static MPMediaLibraryAuthorizationStatus authorizationStatus();
    // The folder the default library reads.
    static std::string defaultFolder();

    const std::string& folder() const { return folder_; }
    MPMediaLibraryAuthorizationStatus authorization() const;

    std::shared_ptr<const MusicLibraryContents> contents() const;

    // Brings the library up to date with the folder now, on this thread.
    MusicScanStats scan();
    // The same on the library's own queue; returns at once.
    void scanInBackground();
    // Waits for background scans queued so far.
    void waitForScans();
    // A scan has finished since the library was made: until then its
    // contents are only what the index on disk held (nothing, at a first start).
    bool hasScanned() const { return scanned_; }

private:
    // Makes the records of rows not yet in a snapshot final (see IndexedSong).
    std::shared_ptr<const MusicLibraryContents> build(std::map<std::string, IndexedSong>& rows,
                                                      const std::map<std::string, MPMediaEntityPersistentID>& playlists) const;

    std::string folder_;
    std::string indexPath_;
    mutable std::mutex contentsMutex_;
    std::shared_ptr<const MusicLibraryContents> contents_;
    std::mutex scanMutex_;  // taken before contentsMutex_, never inside it
    MusicIndex index_;
    std::map<std::string, IndexedSong> rows_;  // guarded by scanMutex_
    std::map<std::string, MPMediaEntityPersistentID> playlistIDs_;
    std::unique_ptr<DispatchQueue> queue_;
    std::atomic<bool> scanned_{false};
};

// Queries over one snapshot, taken when the query is made.
class MPMediaQuery {
public:
    enum class Grouping { Title, Album, Artist, Genre, Playlist };

    MPMediaQuery(MPMediaLibrary& library, Grouping grouping);
    static MPMediaQuery songsQuery(MPMediaLibrary& library = MPMediaLibrary::defaultMediaLibrary()) {
        return {library, Grouping::Title};
    }
    static MPMediaQuery albumsQuery(MPMediaLibrary& library = MPMediaLibrary::defaultMediaLibrary()) {
        return {library, Grouping::Album};
    }
    static MPMediaQuery artistsQuery(MPMediaLibrary& library = MPMediaLibrary::defaultMediaLibrary()) {
        return {library, Grouping::Artist};
    }
    static MPMediaQuery genresQuery(MPMediaLibrary& library = MPMediaLibrary::defaultMediaLibrary()) {
        return {library, Grouping::Genre};
    }
    static MPMediaQuery playlistsQuery(MPMediaLibrary& library = MPMediaLibrary::defaultMediaLibrary()) {
        return {library, Grouping::Playlist};
    }

    // Every song of the library (in title order), or none but the one with
    // this persistent id after filterPersistentID.
    const std::vector<MPMediaItem>& items() const;
    // Songs as one-item collections, albums, artists, genres or playlists.
    const std::vector<MPMediaItemCollection>& collections() const;
    const std::vector<MPMediaPlaylist>& playlists() const { return contents_->playlists; }

    void filterPersistentID(MPMediaEntityPersistentID id);

private:
    Grouping grouping_;
    std::shared_ptr<const MusicLibraryContents> contents_;
    bool filtered_ = false;
    std::vector<MPMediaItem> filteredItems_;
    mutable std::vector<MPMediaItemCollection> songCollections_;
    mutable bool songCollectionsBuilt_ = false;
    std::vector<MPMediaItemCollection> playlistCollections_;
};

} // namespace lv
