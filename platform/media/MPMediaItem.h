#pragma once
// Songs, collections and playlists of the folder-backed music library.
//
// Items and collections are cheap handles onto immutable records of one
// library snapshot; a handle keeps its record alive after the library has
// swapped in a newer snapshot, so any thread may hold and read them.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MusicAsset.h"
#include "platform/media/MusicTags.h"

namespace lv {

using MPMediaEntityPersistentID = std::uint64_t;

// Where an item's artwork comes from.
enum class ArtworkSource : std::uint8_t { None = 0, Embedded = 1, CoverFile = 2 };

struct MediaItemRecord {
    MPMediaEntityPersistentID persistentID = 0;
    MPMediaEntityPersistentID albumPersistentID = 0;
    MPMediaEntityPersistentID artistPersistentID = 0;
    MPMediaEntityPersistentID genrePersistentID = 0;
    std::string path;           // absolute path of the file
    std::string title;          // tagged title, else the file name without extension
    std::string albumTitle, artist, albumArtist, genre, composer;
    std::string releaseDate;    // as tagged
    int trackNumber = 0, discNumber = 0;
    AudioTrackInfo track;       // first audio track as indexed
    // The version of the file the index read (its size, -1 when not known,
    // and modification time): `track` describes that version.
    std::int64_t indexedSize = -1, indexedMtimeNs = 0;
    ArtworkSource artworkSource = ArtworkSource::None;
    std::string artworkPath;    // the cover file beside the song (CoverFile)
    int artworkWidth = 0, artworkHeight = 0;
};

class MPMediaItemArtwork {
public:
    MPMediaItemArtwork(std::shared_ptr<const MediaItemRecord> record) : record_(std::move(record)) {}
    struct Bounds { int width = 0, height = 0; };
    Bounds bounds() const { return {record_->artworkWidth, record_->artworkHeight}; }
    // The encoded picture (JPEG, PNG...) as stored; empty when it can no
    // longer be read.
    std::vector<std::uint8_t> imageData() const;
    // The picture decoded and, when `size` differs from the bounds, drawn at
    // that size (points, scale 1). Nil when it cannot be read or decoded.
    UIImage imageWithSize(CGSize size) const;

private:
    std::shared_ptr<const MediaItemRecord> record_;
};

class MPMediaItem {
public:
    MPMediaItem() = default;
    explicit MPMediaItem(std::shared_ptr<const MediaItemRecord> record) : record_(std::move(record)) {}
    explicit operator bool() const { return record_ != nullptr; }
    bool operator==(const MPMediaItem& o) const { return record_ == o.record_; }

    MPMediaEntityPersistentID persistentID() const { return record_->persistentID; }
    MPMediaEntityPersistentID albumPersistentID() const { return record_->albumPersistentID; }
    MPMediaEntityPersistentID artistPersistentID() const { return record_->artistPersistentID; }
    MPMediaEntityPersistentID genrePersistentID() const { return record_->genrePersistentID; }
    const std::string& title() const { return record_->title; }
    const std::string& albumTitle() const { return record_->albumTitle; }
    const std::string& artist() const { return record_->artist; }
    const std::string& albumArtist() const { return record_->albumArtist; }
    const std::string& genre() const { return record_->genre; }
    const std::string& composer() const { return record_->composer; }
    double playbackDuration() const { return record_->track.duration; }
    // Midnight UTC of the tagged release date (a bare year: 1 January).
    std::optional<Date> releaseDate() const;

    // A listed file that is gone counts as a cloud item: no asset URL.
    bool isCloudItem() const;
    // A file that exists but cannot be read.
    bool hasProtectedAsset() const;
    // "file://" URL of the song's file; empty for a cloud item.
    std::string assetURL() const;
    // Local path behind assetURL(); empty for a cloud item.
    std::string assetPath() const;
    // The first audio track as indexed (valid while the file is unchanged).
    const AudioTrackInfo& assetTrack() const { return record_->track; }

    std::optional<MPMediaItemArtwork> artwork() const;

    const MediaItemRecord& record() const { return *record_; }

private:
    std::shared_ptr<const MediaItemRecord> record_;
};

struct MediaCollectionRecord {
    MPMediaEntityPersistentID persistentID = 0;  // playlists only
    std::string name;                            // playlists only
    std::string path;                            // playlists only: the .m3u file
    std::vector<MPMediaItem> items;
};

class MPMediaItemCollection {
public:
    MPMediaItemCollection() = default;
    explicit MPMediaItemCollection(std::shared_ptr<const MediaCollectionRecord> record)
        : record_(std::move(record)) {}
    // A collection of the given songs, in that order.
    static MPMediaItemCollection collectionWithItems(std::vector<MPMediaItem> items) {
        auto record = std::make_shared<MediaCollectionRecord>();
        record->items = std::move(items);
        return MPMediaItemCollection(std::move(record));
    }
    explicit operator bool() const { return record_ != nullptr; }

    const std::vector<MPMediaItem>& items() const { return record_->items; }
    std::size_t count() const { return record_->items.size(); }
    // The first item; an empty handle for an empty collection.
    MPMediaItem representativeItem() const { return items().empty() ? MPMediaItem() : items().front(); }

protected:
    std::shared_ptr<const MediaCollectionRecord> record_;
};

// A playlist: an .m3u or .m3u8 file of the music folder.
class MPMediaPlaylist : public MPMediaItemCollection {
public:
    using MPMediaItemCollection::MPMediaItemCollection;
    MPMediaEntityPersistentID persistentID() const { return record_->persistentID; }
    const std::string& name() const { return record_->name; }
};

// "file://" URL text of an absolute path, with the characters a URL path
// cannot hold percent-escaped.
std::string fileURLForPath(const std::string& path);
// The path a "file://" URL names (an optional "localhost" host dropped,
// escapes decoded); other text is returned as it is.
std::string pathForFileURL(const std::string& fileURL);

} // namespace lv
