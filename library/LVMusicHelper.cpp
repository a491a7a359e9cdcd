/*
 * Presents a media library as a small folder tree under "$/Music" and supplies the songs' names,
 * types, sizes, thumbnails and bytes, plus M3U text for playlists. Listing a folder also stores
 * child counts, which the count lookup reads back, listing the parent itself when a count is
 * absent. Ids are persistent ids in decimal, so a path leads back to its song or playlist.
 * Extensions and MP3 frame sizes sit in one table keyed by file path, checked against the file's
 * size and times, saved to disk and filled ahead on a background queue. Separate mutexes guard
 * that table, the selection and counts, and the background pass.
 */
#include "library/LVMusicHelper.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

#include "library/SongFileScope.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/TemporaryFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/media/MusicAsset.h"
#include "platform/ui/UIScreen.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {
namespace {

constexpr const char* kTag = "LVMusicHelper";
// These names are path components as well as labels: getMusicFolderContent compares them with the
// third component and builds count keys from them. Changing one changes the paths clients must
// send.
constexpr const char* kAllMusic = "All Music";
constexpr const char* kPlaylists = "Playlists";
constexpr const char* kAlbums = "Albums";
constexpr const char* kArtists = "Artists";
constexpr const char* kGenres = "Genres";
constexpr const char* kUnknown = "[Unknown]";

// A new number at each clearing of any helper's extension cache, never 0.
std::uint64_t newEntriesGeneration() {
    // One counter serves all helpers because findEntry remembers its last hit per thread, not per
    // helper. With a counter in each helper, two of them could both stand at 1, and a thread would
    // be given one helper's entry while asking the other.
    static std::atomic<std::uint64_t> generations{0};
    return ++generations;
}

// True for a regular file only, so a folder at that path counts as absent. On failure `out` is
// left as it was, which is why callers pass a zeroed struct.
bool fileExists(const std::string& path, struct stat* out = nullptr) {
    struct stat st {};
    bool ok = SongFileScope::statFile(path, st) == 0 && S_ISREG(st.st_mode);
    if (ok && out) *out = st;
    return ok;
}

std::string decimal(MPMediaEntityPersistentID id) { return std::to_string(id); }

// The cast comes before the multiplication so that the product is 64 bits wide. A time of 5 s and
// 7 ns gives 5000000007.
std::int64_t mtimeNsOf(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The first audio track of a song's file, which now has `size` (-1: cannot be
// looked at) and `mtimeNs`: as the library's scan described it while the file
// is still the version it read (a browse of songs then opens none of them),
// else probed.
std::optional<AudioTrackInfo> trackNow(const MPMediaItem& item, std::int64_t size, std::int64_t mtimeNs) {
    const MediaItemRecord& record = item.record();
    // Size and time must both match. A record without an audio track is not taken as an answer
    // even then: the file is probed again.
    if (record.track.hasAudioTrack && size >= 0 && record.indexedSize == size && record.indexedMtimeNs == mtimeNs)
        return record.track;
    std::string path = item.assetPath();
    if (path.empty()) return std::nullopt;
    return MusicAsset::probe(path);
}

// The application's own images ("song_album_artwork", "icon_lock").
UIImage applicationImage(const std::string& name) {
    std::string path = Bundle::mainBundle().pathForResource("images/" + name, "png");
    UIImage image = path.empty() ? UIImage() : UIImage::imageWithContentsOfFile(path);
    if (!image) Log::warning(kTag, "image %s not found", name.c_str());
    return image;
}

// The id part of a MusicServerID: the last path component up to its first
// ".", after the first "_" when `stripPosition`; read as strtoull base 0 does.
std::optional<MPMediaEntityPersistentID> idFromServerPath(const std::string& path, bool stripPosition) {
    // "$/Music/Playlists/9/3_1234.mp3" gives "3_1234.mp3", then "3_1234", then with stripPosition
    // "1234", so 1234. The dot is cut before the underscore is looked for, so an underscore in the
    // extension has no effect.
    if (path.compare(0, 2, "$/") != 0) return std::nullopt;
    std::string last = path.substr(path.rfind('/') + 1);
    last = last.substr(0, last.find('.'));
    if (stripPosition) {
        auto underscore = last.find('_');
        if (underscore != std::string::npos) last = last.substr(underscore + 1);
    }
    // Text without digits gives id 0, not nullopt; nullopt tells only that the path does not begin
    // with "$/". The ids written by decimal() have no leading zeros, so base 0 reads them as
    // decimal.
    return MPMediaEntityPersistentID(std::strtoull(last.c_str(), nullptr, 0));
}

// Container and extension of a song exported in its own format.
std::pair<AudioContainer, const char*> exportFormat(const AudioStreamDescription& d) {
    // The extension becomes part of the export's file name in the cache folder.
    // getMusicDataAsSourceFormat writes under that name and servedMusicSize looks for it, so both
    // must keep taking it from here.
    switch (d.formatID) {
    case kAudioFormatMPEG4AAC:
    case kAudioFormatAppleLossless: return {AudioContainer::M4A, "m4a"};
    case kAudioFormatLinearPCM:
        return (d.formatFlags & kAudioFormatFlagIsBigEndian) ? std::pair{AudioContainer::AIFF, "aif"}
                                                             : std::pair{AudioContainer::WAVE, "wav"};
    case kAudioFormatFLAC: return {AudioContainer::FLAC, "flac"};
    case kAudioFormatVorbis: return {AudioContainer::Ogg, "ogg"};
    case kAudioFormatOpus: return {AudioContainer::Opus, "opus"};
    default: return {AudioContainer::QuickTime, "mov"};
    }
}

// An export older than its song was made from an earlier version of it.
bool isFreshExport(const std::string& file, const std::string& source, struct stat* out = nullptr) {
    // Both files must exist. `out` is filled as soon as they do, even when the answer is then
    // false, so callers use it only after a true result.
    struct stat cached {}, original {};
    if (!fileExists(file, &cached) || !fileExists(source, &original)) return false;
    if (out) *out = cached;
    // Equal times count as fresh. With the song at 100 s 500 ns, an export at 100 s 500 ns is used
    // and one at 100 s 499 ns is not.
    return cached.st_mtim.tv_sec > original.st_mtim.tv_sec ||
           (cached.st_mtim.tv_sec == original.st_mtim.tv_sec && cached.st_mtim.tv_nsec >= original.st_mtim.tv_nsec);
}

// M3U labels stay on their line whatever the tags hold.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

MusicFolderEntry folderEntry(std::string name, long childCount, std::optional<MPMediaEntityPersistentID> id = {}) {
    MusicFolderEntry e;
    e.type = 0;
    e.name = std::move(name);
    e.childCount = childCount;
    e.ID = id;
    return e;
}

// The position is set only for songs listed inside a playlist; elsewhere pl_no stays empty.
MusicFolderEntry songEntry(const MPMediaItem& item, std::optional<long> plNo = {}) {
    MusicFolderEntry e;
    e.type = 3;
    e.media = item;
    e.pl_no = plNo;
    return e;
}

// Items [start, start + count) of `items`; count <= 0: all from start.
template <class T, class F>
void page(const std::vector<T>& items, long start, long count, F add) {
    // With 12 items, start 10 and count 5, items 10 and 11 are added. A start beyond the end adds
    // nothing. `add` also gets the index within the whole list, not within the page, so that
    // playlist positions stay right on later pages.
    if (start < 0) start = 0;
    for (std::size_t i = std::size_t(start); i < items.size(); ++i) {
        if (count > 0 && long(i) - start >= count) break;
        add(items[i], i);
    }
}

} // namespace

namespace {
// Kept apart from the function's static so that existingInstance and the exit handler can look for
// the shared helper without creating it.
std::atomic<LVMusicHelper*> gShared{nullptr};
} // namespace

LVMusicHelper& LVMusicHelper::sharedInstance() {
    static LVMusicHelper* instance = [] {
        auto* made = new LVMusicHelper();  // lives for the process
        gShared = made;
        return made;
    }();
    return *instance;
}

LVMusicHelper* LVMusicHelper::existingInstance() { return gShared.load(); }

LVMusicHelper::LVMusicHelper() : LVMusicHelper(MPMediaLibrary::defaultMediaLibrary(), LVDataCenter::ourCachePath()) {}

// The file name has to be set before loadExtCache, which reads that file. The constructor starts
// no background pass; readServedSizesAhead does that.
LVMusicHelper::LVMusicHelper(MPMediaLibrary& library, std::string cacheFolder)
    : library_(library), cacheFolder_(std::move(cacheFolder)),
      aheadQueue_(std::make_unique<DispatchQueue>("music.served-sizes")) {
    Sandbox::ensureDirectory(cacheFolder_);
    songsCacheFilename_ = cacheFolder_ + "/Cache.MusicExt";
    loadExtCache();
}

// The queued pass holds a bare `this`, so it must have ended before the members go.
LVMusicHelper::~LVMusicHelper() { stopReadingAhead(); }

namespace {
// Set as the process exits: a pass stops at its next song instead of
// reading on while the program's statics go.
std::atomic<bool> gExiting{false};
} // namespace

// Counts the frame bytes of MP3 songs in the background, so that servedMusicSize can later answer
// without reading the files. The work is queued and the caller does not wait for it.
void LVMusicHelper::readServedSizesAhead() {
    std::shared_ptr<const MusicLibraryContents> contents = library_.contents();
    if (!contents) return;
    static std::once_flag atExit;
    std::call_once(atExit, [] {
        // The flag is set before the wait; the other way round, exit would last until the whole
        // library had been counted. The shared helper needs this handler because it is never
        // destroyed.
        std::atexit([] {
            gExiting = true;
            if (LVMusicHelper* shared = gShared.load()) shared->waitForReadAhead();
        });
    });
    {
        std::lock_guard lock(aheadMutex_);
        // One pass per library snapshot: repeated browsing of the same contents queues nothing
        // more. If the earlier snapshot is gone, lock() gives null, which differs from the
        // contents in hand, and a new pass is queued.
        if (aheadOf_.lock() == contents) return;
        aheadOf_ = contents;
    }
    // The generation is taken when the pass is queued, not when it runs, so stopReadingAhead also
    // ends a pass that is still waiting. The weak pointer keeps a queued pass from holding an old
    // snapshot in memory.
    aheadQueue_->async([this, songs = std::weak_ptr(contents), generation = aheadGeneration_.load()] {
        // A snapshot replaced meanwhile is not counted: the next browse starts its own pass.
        auto held = songs.lock();
        if (!held) return;
        bool counted = false;
        for (const MPMediaItem& song : held->songs) {
            if (generation != aheadGeneration_.load() || convertMusicToMP3_ || gExiting) break;
            // Songs that are not MP3 are skipped, since their size comes from a cached file and
            // not from counting. The call with false asks whether the size is already known,
            // without reading frames.
            const AudioTrackInfo& track = song.assetTrack();
            if (!track.hasAudioTrack || track.format.formatID != kAudioFormatMPEGLayer3 || servedMusicSize(song, false))
                continue;
            // The call stands to the left of || on purpose. With `counted` first, the first
            // success would short-circuit the rest and no further song would be counted.
            counted = servedMusicSize(song, true).has_value() || counted;
        }
        // What was counted is kept for the next run, and the pages the
        // readings left free in this thread's heap go back.
        if (counted && !gExiting) {
            {
                // A shared lock is enough for the table, because writeExtCache only reads it;
                // lookups by other threads go on meanwhile.
                std::shared_lock lock(extMutex_);
                writeExtCache();
            }
            ::malloc_trim(0);
        }
    });
}

void LVMusicHelper::stopReadingAhead() {
    // Raising the generation first makes the pass stop at its next song, so the wait is for one
    // song at most per pass. Forgetting the snapshot afterwards lets a later call start again on
    // the same contents.
    ++aheadGeneration_;
    aheadQueue_->waitIdle();
    std::lock_guard lock(aheadMutex_);
    aheadOf_.reset();
}

// Waits for the queued work without cancelling it, unlike stopReadingAhead.
void LVMusicHelper::waitForReadAhead() { aheadQueue_->waitIdle(); }

// The file's dictionary keys are "<size>:<mtime ns>:<path>", the values
// the extensions, and "frames:<size>:<mtime ns>:<path>", the values an MP3's
// counted frame bytes (an older reader leaves those out, as this one leaves
// out keys of another form).
void LVMusicHelper::loadExtCache() {
    std::unique_lock lock(extMutex_);
    dicSongsExt_.clear();
    // Clearing the table destroys the entries that findEntry may have remembered in other threads.
    // The new generation makes them ignore those pointers.
    entriesGeneration_ = newEntriesGeneration();
    auto root = PropertyList::readFile(songsCacheFilename_);
    if (!root || !root->isDictionary()) return;
    constexpr std::string_view kFrames = "frames:";
    for (const auto& [key, value] : root->asDictionary()) {
        if (!value.isString()) continue;
        const bool frames = std::string_view(key).starts_with(kFrames);
        const char* text = key.c_str() + (frames ? kFrames.size() : 0);
        long long size = 0, mtime = 0;
        int used = 0;
        // For "1024:5000:/music/a.mp3" this reads size 1024 and time 5000, and %n stores 10, the
        // offset of the path. %n is not counted in the result, hence the 2. If the second colon is
        // missing, `used` stays 0 and the key is skipped. Colons within the path do no harm, as
        // parsing has stopped by then.
        if (std::sscanf(text, "%lld:%lld:%n", &size, &mtime, &used) != 2 || used <= 0 || text[used] != '/')
            continue;
        const std::string path(text + used);
        if (!frames) {
            ExtEntry& entry = entryFor(path);
            entry.size = size;
            entry.mtimeNs = mtime;
            entry.ext = value.asString();
            continue;
        }
        const std::string& count = value.asString();
        std::uint64_t bytes = 0;
        // The whole value must be a number that fits: text such as "12x", an empty string or an
        // overflowing count is skipped rather than taken in part.
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), bytes);
        if (error != std::errc() || end != count.data() + count.size() || count.empty()) continue;
        ExtEntry& entry = entryFor(path);
        // Kept apart from `facts`, because the file holds no device, inode or change time to
        // compare. factsOf takes the count over once size and modification time match.
        entry.savedFrames = std::int64_t(bytes);
        entry.savedSize = size;
        entry.savedMtimeNs = mtime;
    }
}

// The caller must hold extMutex_, shared or exclusive. The file is written whole from the table,
// so anything not in the table is dropped from it.
bool LVMusicHelper::writeExtCache() {
    Dictionary dict;
    for (const auto& [folder, names] : dicSongsExt_)
        for (const auto& [name, e] : names) {
            const std::string path = folder + "/" + name;
            // An empty extension marks an entry that was made just for the file's facts or saved
            // count; it gets no extension key.
            if (!e.ext.empty()) dict.set(std::to_string(e.size) + ":" + std::to_string(e.mtimeNs) + ":" + path, e.ext);
            // Counted in this run, else as an earlier one kept it.
            if (e.facts.frames)
                dict.set("frames:" + std::to_string(e.facts.size) + ":" + std::to_string(e.facts.mtimeNs) + ":" + path,
                         std::to_string(*e.facts.frames));
            else if (e.savedFrames >= 0)
                dict.set("frames:" + std::to_string(e.savedSize) + ":" + std::to_string(e.savedMtimeNs) + ":" + path,
                         std::to_string(e.savedFrames));
        }
    return PropertyList::writeFile(songsCacheFilename_, Value(std::move(dict)));
}

// Handed out as a shared pointer so that a listing under way can go on storing into the cache it
// began with. After updateMusicItems or resetMusic, its late counts land in the dropped cache and
// not in the new one.
std::shared_ptr<LVMusicHelper::CountCache> LVMusicHelper::countCache() {
    std::lock_guard<std::mutex> lock(instanceMutex_);
    if (!counts_) counts_ = std::make_shared<CountCache>();
    return counts_;
}

std::shared_ptr<const LVMusicHelper::Selection> LVMusicHelper::selection() const {
    std::lock_guard<std::mutex> lock(instanceMutex_);
    return selection_;
}

// nullopt and an empty list differ: nullopt removes the selection and the whole library shows,
// while an empty list leaves "All Music" as the one folder, with 0 songs. The vector is replaced
// and not edited, so a listing that holds the earlier one is undisturbed.
void LVMusicHelper::setSelectedMusicPersistenIDs(std::optional<std::vector<MPMediaEntityPersistentID>> ids) {
    std::shared_ptr<const Selection> next = ids ? std::make_shared<const Selection>(std::move(*ids)) : nullptr;
    std::lock_guard<std::mutex> lock(instanceMutex_);
    selection_ = std::move(next);
}

std::optional<std::vector<MPMediaEntityPersistentID>> LVMusicHelper::selectedMusicPersistenIDs() const {
    auto sel = selection();
    if (!sel) return std::nullopt;
    return *sel;
}

// The extension table is left alone: its entries are checked against the file's size and time at
// each lookup, whereas a count has nothing to be checked against.
void LVMusicHelper::updateMusicItems(bool clearSelection) {
    std::lock_guard<std::mutex> lock(instanceMutex_);
    counts_.reset();
    if (clearSelection) selection_.reset();
}

void LVMusicHelper::resetMusic() {
    {
        // The two mutexes are taken one after the other, not nested, so no lock order arises
        // between them here. The extension table stays in memory; only the selection and counts
        // are dropped.
        std::shared_lock lock(extMutex_);
        bool ok = writeExtCache();
        Log::info(kTag, "Write _dicSongsExt to Cache: %d.", ok ? 1 : 0);
    }
    {
        std::lock_guard<std::mutex> lock(instanceMutex_);
        selection_.reset();
        counts_.reset();
    }
    // The lists are read again: bring the library up to date with its folder.
    library_.scanInBackground();
}

// The number of components picks the level: two for the top folders, three for a group such as
// "$/Music/Albums", four for the songs of one album, artist, genre or playlist. Fewer than two
// gives nullopt, while an unknown group or id, or a deeper path, gives an empty list. The first
// two components are not looked at.
std::optional<std::vector<MusicFolderEntry>> LVMusicHelper::getMusicFolderContent(
    const std::vector<std::string>& components, long startFrom, long withCount) {
    const std::size_t n = components.size();
    if (n < 2) return std::nullopt;
    // A listing works on the cache and selection it starts with.
    std::shared_ptr<CountCache> counts = countCache();
    std::shared_ptr<const Selection> sel = selection();
    std::vector<MusicFolderEntry> out;
    if (startFrom < 0) startFrom = 0;

    // The selected songs the library still holds, in selection order.
    auto selectedSongs = [&] {
        // Reads through `sel`, so it may be called only when a selection is set. An id selected
        // twice yields its song twice.
        std::vector<MPMediaItem> found;
        auto contents = library_.contents();
        for (MPMediaEntityPersistentID id : *sel) {
            auto it = contents->byPersistentID.find(id);
            if (it != contents->byPersistentID.end()) found.push_back(it->second);
        }
        return found;
    };
    auto groupQuery = [&](const std::string& g) -> std::optional<MPMediaQuery::Grouping> {
        if (g == kAlbums) return MPMediaQuery::Grouping::Album;
        if (g == kArtists) return MPMediaQuery::Grouping::Artist;
        if (g == kGenres) return MPMediaQuery::Grouping::Genre;
        return std::nullopt;
    };
    auto groupID = [](MPMediaQuery::Grouping g, const MPMediaItem& rep) {
        return g == MPMediaQuery::Grouping::Album    ? rep.albumPersistentID()
               : g == MPMediaQuery::Grouping::Artist ? rep.artistPersistentID()
                                                     : rep.genrePersistentID();
    };
    auto groupName = [](MPMediaQuery::Grouping g, const MPMediaItem& rep) {
        // One branch is a new std::string, so the whole expression is a temporary; the const
        // reference keeps it alive until the lambda returns. The test of `rep` comes first because
        // a collection may have no representative song.
        const std::string& name = !rep                                 ? std::string()
                                  : g == MPMediaQuery::Grouping::Album ? rep.albumTitle()
                                  : g == MPMediaQuery::Grouping::Artist ? rep.artist()
                                                                        : rep.genre();
        return name.empty() ? std::string(kUnknown) : name;
    };

    if (n == 2) {
        long allCount;
        if (sel) {
            allCount = long(selectedSongs().size());
        } else {
            allCount = long(MPMediaQuery::songsQuery(library_).items().size());
        }
        out.push_back(folderEntry(kAllMusic, allCount));
        counts->store("$/Music/All Music", allCount);
        // A selection hides the other four folders, so this level has one entry or five.
        // getMediaCountInDir relies on the same two numbers. Paging is not applied here.
        if (!sel) {
            struct Top { const char* name; MPMediaQuery::Grouping g; };
            const Top tops[] = {{kPlaylists, MPMediaQuery::Grouping::Playlist},
                                {kAlbums, MPMediaQuery::Grouping::Album},
                                {kArtists, MPMediaQuery::Grouping::Artist},
                                {kGenres, MPMediaQuery::Grouping::Genre}};
            for (const Top& t : tops) {
                MPMediaQuery q(library_, t.g);
                long c = long(q.collections().size());
                out.push_back(folderEntry(t.name, c));
                counts->store(std::string("$/Music/") + t.name, c);
            }
        }
        return out;
    }

    const std::string& group = components[2];
    if (n == 3) {
        if (group == kAllMusic) {
            if (sel) {
                // Ids that no longer resolve are dropped before paging, so no
                // page repeats an entry.
                page(selectedSongs(), startFrom, withCount, [&](const MPMediaItem& item, std::size_t) {
                    out.push_back(songEntry(item));
                });
            } else {
                MPMediaQuery q = MPMediaQuery::songsQuery(library_);
                page(q.items(), startFrom, withCount, [&](const MPMediaItem& item, std::size_t) {
                    out.push_back(songEntry(item));
                });
            }
        } else if (group == kPlaylists) {
            // Each playlist once, as the folder of its songs.
            MPMediaQuery q = MPMediaQuery::playlistsQuery(library_);
            long added = 0;
            const auto& lists = q.playlists();
            for (std::size_t i = 0; i < lists.size(); ++i) {
                const MPMediaPlaylist& p = lists[i];
                counts->store("$/Music/Playlists/" + decimal(p.persistentID()), long(p.count()));
                // The loop goes on past the page so that the count of each playlist is stored,
                // including those outside the page.
                if (long(i) < startFrom || (withCount > 0 && added >= withCount)) continue;
                out.push_back(folderEntry(p.name(), long(p.count()), p.persistentID()));
                ++added;
            }
        } else if (auto g = groupQuery(group)) {
            MPMediaQuery q(library_, *g);
            const auto& cols = q.collections();
            long added = 0;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                // Here the loop ends with the page, unlike the one for playlists. With startFrom
                // 10 and withCount 5, counts are stored for groups 0 to 14; later ones are learnt
                // when their page, or the full list, is asked for.
                if (withCount > 0 && added >= withCount) break;
                MPMediaItem rep = cols[i].representativeItem();
                // A group without a representative song is listed under id 0 and "[Unknown]".
                // Opening that folder does not find it, as the next level skips such groups.
                MPMediaEntityPersistentID id = rep ? groupID(*g, rep) : 0;
                counts->store("$/Music/" + group + "/" + decimal(id), long(cols[i].count()));
                if (long(i) < startFrom) continue;
                out.push_back(folderEntry(groupName(*g, rep), long(cols[i].count()), id));
                ++added;
            }
        }
        return out;
    }

    if (n == 4) {
        const std::string& id = components[3];
        if (group == kPlaylists) {
            MPMediaQuery q = MPMediaQuery::playlistsQuery(library_);
            for (const MPMediaPlaylist& p : q.playlists()) {
                // Compared as text, so the component must be the plain decimal id; "042" or
                // "42.m3u" does not match 42.
                if (decimal(p.persistentID()) != id) continue;
                page(p.items(), startFrom, withCount, [&](const MPMediaItem& item, std::size_t i) {
                    // Positions count from 1 over the whole playlist: a page starting at index 20
                    // begins with position 21.
                    out.push_back(songEntry(item, long(i) + 1));
                });
                break;
            }
        } else if (auto g = groupQuery(group)) {
            MPMediaQuery q(library_, *g);
            for (const MPMediaItemCollection& col : q.collections()) {
                MPMediaItem rep = col.representativeItem();
                if (!rep || decimal(groupID(*g, rep)) != id) continue;
                page(col.items(), startFrom, withCount, [&](const MPMediaItem& item, std::size_t) {
                    out.push_back(songEntry(item));
                });
                break;
            }
        }
    }
    return out;
}

long LVMusicHelper::getMediaCountInDir(const std::string& path) {
    // Fetches the cache anew on each call, because updateMusicItems or resetMusic may have
    // replaced it between the two looks.
    auto stored = [this, &path]() -> std::optional<long> {
        std::shared_ptr<CountCache> counts = countCache();
        std::lock_guard<std::mutex> lock(counts->mutex);
        auto it = counts->counts.find(path);
        if (it == counts->counts.end()) return std::nullopt;
        return it->second;
    };
    if (auto n = stored()) return *n;
    std::vector<std::string> components = lv::pathComponents(path);
    // A folder's count is learnt when its parent is listed. A client that opens
    // a folder directly (an id it kept, or after the library changed) would
    // otherwise be told it holds nothing beyond the page it got, and stop
    // there: list the parent first.
    const std::size_t depth = components.size();
    if (depth == 3 || depth == 4) {
        components.pop_back();
        // Called for the counts it stores; the entries are discarded. A count of 0 means no limit,
        // so all groups of the parent are covered and not just a first page.
        getMusicFolderContent(components, 0, 0);
        if (auto n = stored()) return *n;
    }
    std::shared_ptr<CountCache> counts = countCache();
    bool selected = selection() != nullptr;
    std::lock_guard<std::mutex> lock(counts->mutex);
    long n = depth == 2 ? (selected ? 1 : 5) : 0;
    // If another thread has stored a count meanwhile, emplace keeps it and that one is returned. A
    // folder that could not be found is remembered as 0 until the cache is dropped.
    return counts->counts.emplace(path, n).first->second;
}

// Accepts both "<id>.<ext>" and the form with a position and underscore before the id. The
// extension is ignored, so a link made under another extension still finds its song.
MPMediaItem LVMusicHelper::getMPMediaItemFromPath(const std::string& path) {
    auto id = idFromServerPath(path, true);
    if (!id) return {};
    MPMediaQuery q = MPMediaQuery::songsQuery(library_);
    q.filterPersistentID(*id);
    return q.items().empty() ? MPMediaItem() : q.items().front();
}

MPMediaPlaylist LVMusicHelper::getPlaylistFromPath(const std::string& path) {
    auto id = idFromServerPath(path, false);
    if (!id) return {};
    MPMediaQuery q = MPMediaQuery::playlistsQuery(library_);
    for (const MPMediaPlaylist& p : q.playlists())
        if (p.persistentID() == *id) return p;
    return {};
}

UIImage LVMusicHelper::getThumbnailByPath(const std::string& path) {
    MPMediaItem item = getMPMediaItemFromPath(path);
    if (!item) return {};
    UIImage image;
    if (auto art = item.artwork()) {
        auto b = art->bounds();
        image = art->imageWithSize(CGSize{double(b.width), double(b.height)});
    }
    if (!image) image = applicationImage("song_album_artwork");
    if (!image) return {};
    // Only an extension already worked out is consulted, so no file is probed for a thumbnail. A
    // song not yet named by getMusicFileExt is shown without the mark.
    if (cachedExt(item) != std::optional<std::string>("mpa")) return image;
    // A song that cannot be served carries the lock mark in its lower right third.
    CGSize size = image.size();
    auto ctx = GraphicsContext::imageContext(size, false, UIScreen::mainScreen().scale());
    if (!ctx) return image;
    ctx->drawImage(image, CGRect{{0, 0}, size});
    // For a 300 by 300 image the lock is 100 by 100 at (198, 198), which leaves 2 units to the
    // right and bottom edges.
    if (UIImage lock = applicationImage("icon_lock"))
        ctx->drawImage(lock, CGRectMake(size.width * 2 / 3 - 2, size.height * 2 / 3 - 2, size.width / 3, size.height / 3));
    return std::move(*ctx).takeImage();
}

// Gives for example "1234.m4a", which idFromServerPath turns back into 1234. The extension comes
// from the shared helper, so its conversion setting decides it. An absent item or id 0 gives an
// empty string.
std::string LVMusicHelper::serverIDForMusic(const MPMediaItem& item) {
    if (!item || item.persistentID() == 0) return {};
    return decimal(item.persistentID()) + "." + sharedInstance().getMusicFileExt(item);
}

std::uint32_t LVMusicHelper::getMusicType(const MPMediaItem& item) {
    std::optional<AudioTrackInfo> track;
    if (item) {
        struct stat st {};
        const bool exists = fileExists(item.record().path, &st);
        // A size of -1 cannot match the scan's record, so a file that is missing goes on to the
        // asset path.
        track = trackNow(item, exists ? std::int64_t(st.st_size) : -1, exists ? mtimeNsOf(st) : 0);
    }
    if (!track || !track->hasAudioTrack) return kAudioFormatMPEG4AAC;
    return track->format.formatID;
}

std::optional<std::string> LVMusicHelper::cachedExt(const MPMediaItem& item, ExtEntry* nowOut) {
    ExtEntry now;
    // One look at the file: a song that is not a regular file now has no asset.
    struct stat st {};
    if (fileExists(item.record().path, &st)) {
        now.size = st.st_size;
        now.mtimeNs = mtimeNsOf(st);
    }
    // Filled before the lookup, hit or miss, so that getMusicFileExt can store its result under
    // the size and time seen here. A second look might meet a file changed in between.
    if (nowOut) *nowOut = now;
    std::shared_lock lock(extMutex_);
    const ExtEntry* entry = findEntry(item.record().path);
    if (!entry || entry->ext.empty()) return std::nullopt;
    // A file that cannot be looked at now keeps what was found while it could.
    if (now.size >= 0 && (entry->size != now.size || entry->mtimeNs != now.mtimeNs)) return std::nullopt;
    return entry->ext;
}

std::string LVMusicHelper::getMusicFileExt(const MPMediaItem& item) {
    // In conversion mode this answer bypasses the table, so the stored extensions go on describing
    // the songs' own formats.
    if (convertMusicToMP3_) return "mp3";
    if (!item) return "mpa";
    ExtEntry now;
    if (auto cached = cachedExt(item, &now)) return *cached;
    // "mpa" stays when no audio track is found, and is what getThumbnailByPath takes as the sign
    // for the lock mark.
    std::string ext = "mpa";
    auto track = trackNow(item, now.size, now.mtimeNs);
    if (track && track->hasAudioTrack) {
        const AudioStreamDescription& d = track->format;
        switch (d.formatID) {
        case kAudioFormatMPEG4AAC:
        case kAudioFormatAppleLossless: ext = "m4a"; break;
        case kAudioFormatLinearPCM: ext = (d.formatFlags & kAudioFormatFlagIsBigEndian) ? "aif" : "wav"; break;
        // Served in their own containers, under their own names.
        case kAudioFormatFLAC: ext = "flac"; break;
        case kAudioFormatVorbis: ext = "ogg"; break;
        case kAudioFormatOpus: ext = "opus"; break;
        default: ext = "mp3"; break;
        }
    }
    // Without a path there is no key to store the result under.
    if (item.record().path.empty()) return ext;
    now.ext = ext;
    std::unique_lock lock(extMutex_);
    ExtEntry& entry = entryFor(item.record().path);  // keeps the file's facts, checked on their own
    entry.size = now.size;
    entry.mtimeNs = now.mtimeNs;
    entry.ext = std::move(now.ext);
    return ext;
}

std::optional<std::vector<std::uint8_t>> LVMusicHelper::getMusicData(const MPMediaItem& item) {
    if (!item) return std::nullopt;
    if (item.isCloudItem() || item.hasProtectedAsset()) {
        LVHelper::showNotify(NSLocalizedString("ERR_MUSIC_DRM"), std::string("error"));
        return std::nullopt;
    }
    std::string path = item.assetPath();
    auto track = MusicAsset::probe(path);
    if (!track) {
        Log::warning(kTag, "no asset tracks found");
        return std::nullopt;
    }
    // Tested before the conversion setting, so an MP3 song is sent as its own frames in either
    // mode. servedMusicSize decides in the same order; the two must stay in step, or the size
    // announced would not be that of the data.
    if (track->hasAudioTrack && track->format.formatID == kAudioFormatMPEGLayer3) {
        std::vector<std::uint8_t> frames;
        std::string error;
        if (!MusicAsset::readCompressedFrames(path, frames, error)) {
            Log::warning(kTag, "%s", error.c_str());
            return std::nullopt;
        }
        return frames;
    }
    if (convertMusicToMP3_) return getCachedMP3(item);
    return getMusicDataAsSourceFormat(item);
}

std::optional<std::vector<std::uint8_t>> LVMusicHelper::getMusicDataAsSourceFormat(const MPMediaItem& item) {
    std::string source = item ? item.assetPath() : std::string();
    auto track = source.empty() ? std::nullopt : MusicAsset::probe(source);
    if (!track || !track->hasAudioTrack) return std::nullopt;
    auto [container, ext] = exportFormat(track->format);
    // Named by the persistent id: no path is formed from tag text.
    std::string name = decimal(item.persistentID()) + "." + ext;
    std::string file = cacheFolder_ + "/" + name;
    if (isFreshExport(file, source)) {
        Log::info(kTag, "getMusicDataAsSourceFormat -> using existed file!");
        return AtomicFile::readBytes(file);
    }
    // Written beside its final name and renamed once complete, so a failed or
    // concurrent export never leaves a partial file under that name.
    TemporaryFile temp(file);
    std::string error;
    // The order matters: commit runs only after a complete export, and the first failure ends the
    // chain.
    if (!temp.valid() || !MusicAsset::exportPassthrough(source, temp.path(), container, error) || !temp.commit()) {
        Log::warning(kTag, "Music export failed: %s %s", name.c_str(), error.c_str());
        return std::nullopt;
    }
    Log::info(kTag, "Music export OK: %s", name.c_str());
    return AtomicFile::readBytes(file);
}

// May insert, so the caller must hold extMutex_ exclusively, for as long as it uses the reference.
// Folder and name are looked up separately, which stores a folder's text once for all its songs,
// and strings are built only for a new entry.
LVMusicHelper::ExtEntry& LVMusicHelper::entryFor(const std::string& path) {
    const auto [folder, name] = folderAndName(path);
    auto names = dicSongsExt_.find(folder);
    if (names == dicSongsExt_.end()) names = dicSongsExt_.emplace(std::string(folder), ByName<ExtEntry>()).first;
    auto it = names->second.find(name);
    if (it == names->second.end()) it = names->second.emplace(std::string(name), ExtEntry()).first;
    return it->second;
}

// The caller must hold extMutex_ while it uses the pointer. The last hit is remembered per thread,
// which helps when cachedExt and factsOf ask for the same song in turn. This needs a container
// that leaves entries in place on insertion, and code that erases entries must renew
// entriesGeneration_.
const LVMusicHelper::ExtEntry* LVMusicHelper::findEntry(const std::string& path) const {
    thread_local struct {
        std::uint64_t generation = 0;
        const std::string* folder = nullptr;
        const std::pair<const std::string, ExtEntry>* entry = nullptr;
    } last;
    const auto [folder, name] = folderAndName(path);
    // The generation is compared before the pointers are followed: after a reload they point to
    // destroyed entries.
    if (last.entry && last.generation == entriesGeneration_ && last.entry->first == name && *last.folder == folder)
        return &last.entry->second;
    auto names = dicSongsExt_.find(folder);
    if (names == dicSongsExt_.end()) return nullptr;
    auto it = names->second.find(name);
    if (it == names->second.end()) return nullptr;
    last.generation = entriesGeneration_;
    last.folder = &names->first;
    last.entry = &*it;
    return &it->second;
}

LVMusicHelper::FileFacts LVMusicHelper::factsOf(const std::string& path, const struct stat& st) {
    FileFacts now;
    now.dev = std::uint64_t(st.st_dev);
    now.ino = std::uint64_t(st.st_ino);
    now.size = std::int64_t(st.st_size);
    now.mtimeNs = mtimeNsOf(st);
    // The change time also tells servedMusicSize whether its answer on readability may be kept.
    now.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    std::shared_lock lock(extMutex_);
    const ExtEntry* entry = findEntry(path);
    if (entry && entry->facts.sameVersion(now)) return entry->facts;
    // Counted in an earlier run, for a file of this size and time.
    if (entry && entry->savedFrames >= 0 && entry->savedSize == now.size && entry->savedMtimeNs == now.mtimeNs)
        now.frames = std::uint64_t(entry->savedFrames);
    return now;
}

void LVMusicHelper::rememberFacts(const std::string& path, const FileFacts& facts) {
    std::unique_lock lock(extMutex_);
    entryFor(path).facts = facts;  // one entry per song file, as for its extension
}

// Tells how many bytes the song is served as, without producing them; nullopt means not known now.
// With `readFrames` false an uncounted MP3 is left uncounted, so the call stays quick. `facts` is
// a private copy: no lock is held during the file reads, and each path that learnt something
// stores it through rememberFacts.
std::optional<std::uint64_t> LVMusicHelper::servedMusicSize(const MPMediaItem& item, bool readFrames) {
    if (!item) return std::nullopt;
    // One look at the file does for the asset checks (present, readable) and the key.
    const std::string& source = item.record().path;
    struct stat original {};
    if (!fileExists(source, &original)) return std::nullopt;
    FileFacts facts = factsOf(source, original);
    bool changed = false;
    // Below 0 means not yet asked, 0 not readable, 1 readable.
    if (facts.readable < 0) {
        const bool readable = ::access(source.c_str(), R_OK) == 0;
        // Whether this process may read the file changes only with its mode,
        // owner or access list, and each of those moves its change time. That
        // time has the kernel's clock tick for grain: a second change within
        // the tick of the first would leave it as it was, so the answer is
        // kept only for a file whose last change is well in the past.
        timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        const std::int64_t nowNs = std::int64_t(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
        // For a file changed half a second ago the difference is 500000000, so the answer serves
        // this call and is asked again at the next. A change time ahead of the clock gives a
        // negative difference and is treated alike.
        if (nowNs - facts.ctimeNs >= 2000000000LL) {
            facts.readable = readable ? 1 : 0;
            changed = true;
        }
        if (!readable) {
            if (changed) rememberFacts(source, facts);
            return std::nullopt;
        }
    } else if (facts.readable == 0) {
        return std::nullopt;
    }
    const AudioTrackInfo& track = item.assetTrack();
    if (track.hasAudioTrack && track.format.formatID == kAudioFormatMPEGLayer3) {
        if (!facts.frames) {
            if (!readFrames) {
                if (changed) rememberFacts(source, facts);
                return std::nullopt;
            }
            facts.frames = MusicAsset::compressedFramesSize(source);
            if (!facts.frames) {
                if (changed) rememberFacts(source, facts);
                return std::nullopt;
            }
            changed = true;
        }
        if (changed) rememberFacts(source, facts);
        return facts.frames;
    }
    if (changed) rememberFacts(source, facts);
    struct stat st {};
    if (convertMusicToMP3_) {
        if (!fileExists(convertedMP3Path(item), &st)) return std::nullopt;
        return std::uint64_t(st.st_size);
    }
    if (!track.hasAudioTrack) return std::nullopt;
    // Must be the name getMusicDataAsSourceFormat exports to. Until that export has been made
    // there is no size to give.
    std::string file = cacheFolder_ + "/" + decimal(item.persistentID()) + "." + exportFormat(track.format).second;
    if (!isFreshExport(file, source, &st)) return std::nullopt;
    return std::uint64_t(st.st_size);
}

// With base "music", a song 42 by "A" named "T", lasting 180 seconds and stored as m4a, gives
// "#EXTINF:180,A - T" and then "music/42.m4a". An absent or empty playlist gives just the first
// and last tags.
std::vector<std::uint8_t> LVMusicHelper::getPlaylistData(const MPMediaPlaylist& playlist, const std::string& baseUrl) {
    std::string text = "#EXTM3U";
    std::string base = baseUrl;
    if (base.empty() || base.back() != '/') base += '/';
    if (playlist) {
        for (const MPMediaItem& item : playlist.items()) {
            std::string label = item.artist().empty() ? item.title() : item.artist() + " - " + item.title();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%lld", static_cast<long long>(item.playbackDuration()));
            text += "\n\r#EXTINF:";
            text += seconds;
            text += "," + oneLine(label) + "\n" + base + decimal(item.persistentID()) + "." + getMusicFileExt(item);
        }
    }
    text += "\n\r#EXT-X-ENDLIST";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Forms the name without checking that the file exists. exportFormat yields no "mp3", so a
// conversion and an export of the same song do not share a name.
std::string LVMusicHelper::convertedMP3Path(const MPMediaItem& item) const {
    if (!item) return {};
    return cacheFolder_ + "/" + decimal(item.persistentID()) + ".mp3";
}

bool LVMusicHelper::isMusicConvertedInCache(const MPMediaItem& item) const {
    // A conversion older than its song was made from an earlier version of it.
    return item && isFreshExport(convertedMP3Path(item), item.assetPath());
}

// Converts nothing itself: it gives nullopt until a fresh conversion lies in the cache folder.
std::optional<std::vector<std::uint8_t>> LVMusicHelper::getCachedMP3(const MPMediaItem& item) const {
    if (!isMusicConvertedInCache(item)) return std::nullopt;
    Log::info(kTag, "getMusicDataAsMP3 -> using existed file!");
    return AtomicFile::readBytes(convertedMP3Path(item));
}

} // namespace lv
