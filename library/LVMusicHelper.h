#pragma once
// The gateway between the music library and the built-in media server: the
// "$/Music" branch of the server's tree, the names and extensions under which
// songs and playlists are served, their bytes, and the selection of songs the
// music screens publish.
//
// Threads: every method may be called from any thread (kit workers, the main
// thread, a background queue). Locks: `instanceMutex_` guards the references
// to the count cache and the selection; each count cache has its own lock for
// one read-and-store; `extMutex_` guards the extension cache, its file and
// what is remembered of song files (readability, MP3 frame sizes). They are
// never held together. getMusicData and getMusicDataAsSourceFormat
// block until the song is read or exported: server worker threads only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/MPMediaLibrary.h"

struct stat;

namespace lv {

// One child of a "$/Music" folder. type 0 folder ("name", "ChildCount", below
// the top level "ID"), 3 song ("media", in a playlist "pl_no"), 6 playlist.
struct MusicFolderEntry {
    int type = 0;
    std::string name;
    std::optional<long> childCount;
    std::optional<MPMediaEntityPersistentID> ID;
    MPMediaItem media;          // type 3
    MPMediaPlaylist playlist;   // type 6
    std::optional<long> pl_no;  // 1-based position inside a playlist
};

class LVMusicHelper {
public:
    static LVMusicHelper& sharedInstance();
    // The shared instance if it was made, else null.
    static LVMusicHelper* existingInstance();

    // The user's library, caches in the application's cache folder.
    LVMusicHelper();
    // A given library and cache folder (the folder is created when missing).
    LVMusicHelper(MPMediaLibrary& library, std::string cacheFolder);
    ~LVMusicHelper();
    LVMusicHelper(const LVMusicHelper&) = delete;
    LVMusicHelper& operator=(const LVMusicHelper&) = delete;

    // Components of a "$/Music" path ("$", "Music", ...); nullopt for fewer
    // than two. A count of 0 or less means everything from `startFrom` on.
    std::optional<std::vector<MusicFolderEntry>> getMusicFolderContent(const std::vector<std::string>& components,
                                                                       long startFrom, long withCount);
    long getMediaCountInDir(const std::string& path);

    MPMediaItem getMPMediaItemFromPath(const std::string& path);
    MPMediaPlaylist getPlaylistFromPath(const std::string& path);
    UIImage getThumbnailByPath(const std::string& path);

    // "<persistent id>.<served extension>"; empty for an item without id.
    static std::string serverIDForMusic(const MPMediaItem& item);
    // Format code of the first audio track; 'aac ' when there is none.
    static std::uint32_t getMusicType(const MPMediaItem& item);
    std::string getMusicFileExt(const MPMediaItem& item);

    std::optional<std::vector<std::uint8_t>> getMusicData(const MPMediaItem& item);
    std::optional<std::vector<std::uint8_t>> getMusicDataAsSourceFormat(const MPMediaItem& item);
    // The byte count getMusicData gives for the song, when it is known
    // without exporting: an MP3's frame stream (read once per file version
    // and remembered), the converted MP3 or a current export in the cache.
    // nullopt when unknown or when no data would be served.
    // With `readFrames` false, an MP3 whose frames were never counted gives
    // none rather than reading the whole file here.
    std::optional<std::uint64_t> servedMusicSize(const MPMediaItem& item, bool readFrames = true);
    // Counts the frames of the library's MP3s not counted yet, one song after
    // another on a thread of its own: the first browse that meets such a song
    // sends the rest of the library to be counted while the controller reads
    // that page. Once per library snapshot.
    void readServedSizesAhead();
    // Drops the counting ahead and waits for the song being counted (the
    // server's end); a later browse may start it again.
    void stopReadingAhead();
    // Waits for the counting ahead started so far (tests and benchmarks).
    void waitForReadAhead();
    std::vector<std::uint8_t> getPlaylistData(const MPMediaPlaylist& playlist, const std::string& baseUrl);

    // The MP3 the music player converted a song into, by its persistent id.
    std::string convertedMP3Path(const MPMediaItem& item) const;
    bool isMusicConvertedInCache(const MPMediaItem& item) const;
    std::optional<std::vector<std::uint8_t>> getCachedMP3(const MPMediaItem& item) const;

    // Converts the song into the MP3 at convertedMP3Path on the calling
    // thread, calling both handlers there. The progress handler gets the
    // share of the song encoded so far and answers true to stop. The
    // completion handler gets nullopt on success. A song already converted
    // reports 1.0 and success at once. The MP3 is written beside its final
    // name and appears only when complete.
    using ConvertProgressHandler = std::function<bool(double progress)>;
    using ConvertCompletionHandler = std::function<void(const std::optional<NSError>& error)>;
    void convertMusic(const MPMediaItem& item, const ConvertProgressHandler& progressHandler,
                      const ConvertCompletionHandler& completionHandler);

    void setSelectedMusicPersistenIDs(std::optional<std::vector<MPMediaEntityPersistentID>> ids);
    std::optional<std::vector<MPMediaEntityPersistentID>> selectedMusicPersistenIDs() const;
    void setConvertMusicToMP3(bool on) { convertMusicToMP3_ = on; }
    bool convertMusicToMP3() const { return convertMusicToMP3_; }

    void updateMusicItems(bool clearSelection);
    void resetMusic();

    const std::string& songsCacheFilename() const { return songsCacheFilename_; }

private:
    struct CountCache {
        std::mutex mutex;
        std::map<std::string, long> counts;
        void store(const std::string& path, long n) {
            std::lock_guard<std::mutex> lock(mutex);
            counts[path] = n;
        }
    };
    using Selection = std::vector<MPMediaEntityPersistentID>;

    std::shared_ptr<CountCache> countCache();
    std::shared_ptr<const Selection> selection() const;
    // What was found of a song's file while it was this file version (device,
    // inode, size, modification and change times): whether this process may
    // read it (only once its change time is settled, see the .cpp), and the
    // served size of an MP3's frame stream. Any other version is looked at anew.
    struct FileFacts {
        std::uint64_t dev = 0, ino = 0;
        std::int64_t size = -1, mtimeNs = 0, ctimeNs = 0;
        std::int8_t readable = -1;  // -1: not known
        std::optional<std::uint64_t> frames;
        bool sameVersion(const FileFacts& o) const {
            return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
        }
    };
    // The extension found for the song file at `path` while it had this size
    // and modification time (empty: not looked for yet); a file that changed
    // since is looked at again. Beside it, in the same entry, the file's facts.
    struct ExtEntry {
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0;
        std::string ext;
        FileFacts facts;
        // An MP3's frame count as the cache file kept it, for the file while
        // it had this size and modification time (-1: none kept).
        std::int64_t savedFrames = -1;
        std::int64_t savedSize = -1, savedMtimeNs = 0;
    };
    // The cached extension of the item's file, if it has not changed since;
    // `now` receives the file's size and time as they are.
    std::optional<std::string> cachedExt(const MPMediaItem& item, ExtEntry* now = nullptr);
    void loadExtCache();
    bool writeExtCache();

    MPMediaLibrary& library_;
    std::string cacheFolder_;
    std::string songsCacheFilename_;
    std::atomic<bool> convertMusicToMP3_{false};

    mutable std::mutex instanceMutex_;
    std::shared_ptr<CountCache> counts_;
    std::shared_ptr<const Selection> selection_;

    FileFacts factsOf(const std::string& path, const struct stat& st);
    void rememberFacts(const std::string& path, const FileFacts& facts);
    // Shared by the look-ups of a browse page (several threads write one page
    // at once), held alone to add or change an entry.
    mutable std::shared_mutex extMutex_;
    // By song file path, as its folder and then its name: a folder's path is
    // kept once, not with each of its songs. Look-ups take views.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    template <class V> using ByName = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;
    ByName<ByName<ExtEntry>> dicSongsExt_;
    ExtEntry& entryFor(const std::string& path);  // under extMutex_ held alone: made when missing
    // Under extMutex_ (shared will do): the entry of `path`, or null. The
    // entry this thread found last is tried first, by its key alone: a song
    // of a browse page asks for its own entry twice in a row (extension, then
    // facts), and hashing a whole path costs more than comparing it. Elements
    // of the maps keep their place when it grows; only clearing it drops them,
    // and it then takes a new `entriesGeneration_`, which no thread's last
    // entry names.
    const ExtEntry* findEntry(const std::string& path) const;
    std::uint64_t entriesGeneration_ = 0;

    // The counting ahead: the snapshot it was started for, and a number that
    // stopReadingAhead moves on (a pass of an older number stops). Last, so
    // that its thread ends before what it uses goes.
    std::mutex aheadMutex_;
    std::weak_ptr<const MusicLibraryContents> aheadOf_;
    std::atomic<std::uint64_t> aheadGeneration_{0};
    std::unique_ptr<DispatchQueue> aheadQueue_;
};

} // namespace lv
