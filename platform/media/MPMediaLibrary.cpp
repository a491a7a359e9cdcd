/*
 * Keeps an in-memory picture of a music folder and renews it by scanning. A scan lists the folder,
 * reads the tags of files whose size or time changed, settles persistent ids, stores the
 * differences in the index, matches cover files and then builds a new immutable snapshot.
 * scanMutex_ is held for a whole scan and covers the rows and playlist ids; contentsMutex_ is held
 * briefly, for the snapshot pointer and the queue pointer. Readers take the snapshot through
 * contents(), and a query keeps the one it started with. Paths relative to the folder are the keys
 * that tie listing, rows, index and playlists together.
 */
#include "platform/media/MPMediaLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Utf8.h"
#include "platform/media/FolderWalk.h"

namespace fs = std::filesystem;

namespace lv {
namespace {

constexpr std::uint64_t kIdMask = 0x7FFFFFFFFFFFFFFFull;  // ids stay below 2^63
// 8 MiB. readPlaylist() stops at the line that passes this total and keeps the entries found
// before it.
constexpr std::size_t kMaxPlaylistBytes = 8u << 20;

// Each string is closed with 0x1f, so ("ab", "c") and ("a", "bc") feed different bytes, and `kind`
// sets an album apart from an artist of the same name. The result is never 0, because scan() takes
// 0 to mean that a song has no id yet.
std::uint64_t hashId(std::string_view kind, std::string_view a, std::string_view b = {}) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        h ^= 0x1f;
        h *= 1099511628211ull;
    };
    mix(kind);
    mix(a);
    mix(b);
    h &= kIdMask;
    return h ? h : 1;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowerAscii(name.substr(dot + 1));
}

bool isAudioExtension(const std::string& ext) {
    static const std::set<std::string> kinds = {"mp3", "m4a", "m4b", "m4p", "mp4", "aac", "flac", "ogg", "oga",
                                                 "opus", "wav", "wave", "aif", "aiff", "aifc", "caf", "mp2"};
    return kinds.count(ext) != 0;
}

bool isCoverName(const std::string& name) {
    std::string n = lowerAscii(name);
    return n == "cover.jpg" || n == "folder.jpg";
}

// The file's name without its extension, as display text: a name in another
// encoding than UTF-8 shows U+FFFD for what cannot be read, so titles and
// playlist names stay text wherever they are served.
std::string stem(const std::string& rel) {
    std::string name = fs::path(rel).filename().string();
    auto dot = name.rfind('.');
    return validUtf8(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

// "Rock/a.mp3" gives "Rock" and a file at the top gives "", the same form the cover map uses for
// its folders.
std::string parentOf(const std::string& rel) {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::int64_t mtimeNs(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct FoundFile {
    std::string rel;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

struct FolderListing {
    std::vector<FoundFile> audio;
    std::vector<std::string> playlists;         // relative paths
    std::map<std::string, std::string> covers;  // folder (relative) -> cover file (absolute)
    std::vector<std::string> unlisted;          // folders that could not be listed ("" the root)
};

// Whether the link `path` leads to somewhere inside `realRoot` (the music
// folder's own resolved path).
bool linkStaysInside(const fs::path& path, const std::string& realRoot) {
    // realpath() resolves every link on the way and returns null for a dangling one, which then
    // counts as outside. The buffer comes from malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real || realRoot.empty()) return false;
    std::string target(real.get());
    // A bare prefix test is not enough: with the root "/music", "/music2/a.mp3" begins the same
    // way but has '2' where the '/' must be. A root of "/" already ends in the separator.
    return target.size() > realRoot.size() && target.compare(0, realRoot.size(), realRoot) == 0 &&
           (realRoot.back() == '/' || target[realRoot.size()] == '/');
}

FolderListing listFolder(const std::string& root) {
    FolderListing out;
    std::string realRoot;
    if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr), &std::free); real)
        realRoot = real.get();
    out.unlisted = walkFolders(root, [&](const FolderWalkEntry& e) {
        // Tested before the directory check, so folders with a leading dot are refused along with
        // such files.
        if (!e.name.empty() && e.name[0] == '.') return false;
        if (e.isDirectory) return true;
        // A file link is the library's only when what it leads to is too.
        std::error_code lec;
        if (e.entry.is_symlink(lec) && !linkStaysInside(e.entry.path(), realRoot)) return false;
        struct stat st {};
        // stat() follows links, so a linked song is recorded with the size and time of its target,
        // and a change to the target is noticed by the next scan.
        if (::stat(e.entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        std::string ext = extensionOf(e.name);
        if (isAudioExtension(ext)) {
            out.audio.push_back({e.relative, std::int64_t(st.st_size), mtimeNs(st)});
        } else if (ext == "m3u" || ext == "m3u8") {
            out.playlists.push_back(e.relative);
        } else if (isCoverName(e.name)) {
            auto& slot = out.covers[parentOf(e.relative)];
            // "cover.jpg" wins over "folder.jpg".
            if (slot.empty() || lowerAscii(e.name) == "cover.jpg") slot = e.entry.path().string();
        }
        return false;
    }, {}, "MusicLibrary");
    // A library folder that is gone altogether is empty, not unreadable.
    std::error_code ec;
    // exists() sets ec when it could not find out. The unlisted folders are then kept, and scan()
    // holds on to their songs instead of dropping them.
    if (!fs::exists(root, ec) && !ec) out.unlisted.clear();
    return out;
}

// Whether `rel` lies in one of the folders the walk could not list.
bool inUnlisted(const FolderListing& listing, const std::string& rel) {
    // An empty entry is the root and covers every path. Otherwise the '/' after the prefix
    // matters: "Rock" covers "Rock/a.mp3" but not "Rockabilly/a.mp3".
    for (const std::string& dir : listing.unlisted)
        if (dir.empty() || (rel.size() > dir.size() && rel.compare(0, dir.size(), dir) == 0 && rel[dir.size()] == '/'))
            return true;
    return false;
}

// Runs on several threads at once, so it works on its own new song and touches no library state.
// Size and time come from the listing made before the read: a file that changes meanwhile differs
// from them at the next scan and is read again.
IndexedSong readSong(const std::string& root, const FoundFile& f) {
    IndexedSong s;
    s.size = f.size;
    s.mtimeNs = f.mtime;
    MediaItemRecord& r = *s.record;
    // Relative for now: scan() uses it as the key, and build() later puts the folder in front.
    r.path = f.rel;
    std::string abs = root + "/" + f.rel;
    AudioPicture picture;
    // A file whose tags cannot be read still becomes a song; build() gives it its file name as
    // title.
    if (auto tags = MusicTags::read(abs, false, &picture)) {
        r.title = tags->title;
        r.albumTitle = tags->album;
        r.artist = tags->artist;
        r.albumArtist = tags->albumArtist;
        r.genre = tags->genre;
        r.composer = tags->composer;
        r.releaseDate = tags->releaseDate;
        r.trackNumber = tags->trackNumber;
        r.discNumber = tags->discNumber;
        if (!picture.data.empty()) {
            s.embeddedArtwork = true;
            // The picture counts as embedded even when its size cannot be told; the size is then 0
            // by 0.
            if (!imagePixelSize(picture.data.data(), picture.data.size(), r.artworkWidth, r.artworkHeight))
                r.artworkWidth = r.artworkHeight = 0;
        }
    }
    if (auto track = MusicAsset::probe(abs)) r.track = *track;
    return s;
}

// Pixel size of a cover file from its first bytes.
void coverSize(const std::string& path, int& w, int& h) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(256 * 1024);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file shorter than the buffer fills only part of it, and one that cannot be opened none, so
    // the buffer is cut to what was read before it is parsed.
    head.resize(std::size_t(in.gcount()));
    if (!imagePixelSize(head.data(), head.size(), w, h)) w = h = 0;
}

// The entries of an M3U file as paths relative to the music folder; entries
// that point outside it are dropped.
std::vector<std::string> readPlaylist(const std::string& root, const std::string& rel) {
    std::vector<std::string> out;
    std::ifstream in(root + "/" + rel, std::ios::binary);
    std::string line;
    std::size_t total = 0;
    fs::path base = fs::path(parentOf(rel));
    bool first = true;
    while (std::getline(in, line)) {
        // The extra 1 stands for the newline that getline() removed.
        total += line.size() + 1;
        if (total > kMaxPlaylistBytes) break;
        // Left in place, a byte order mark would hide the '#' of a first line such as "#EXTM3U",
        // which would then pass for an entry.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        line.erase(0, lead);
        if (line[0] == '#') continue;
        if (line.compare(0, 7, "file://") == 0) line = pathForFileURL(line);
        else if (line.find("://") != std::string::npos) continue;
        fs::path entry;
        if (line[0] == '/') {
            // With the root "/music", "/music/Rock/a.mp3" becomes "Rock/a.mp3", while
            // "/other/a.mp3" becomes "../other/a.mp3" and is dropped by the ".." test below.
            fs::path abs = fs::path(line).lexically_normal();
            entry = abs.lexically_relative(fs::path(root).lexically_normal());
        } else {
            // Relative entries count from the playlist's own folder: "../Rock/a.mp3" in
            // "Lists/x.m3u" becomes "Rock/a.mp3", the form of the row keys.
            entry = (base / line).lexically_normal();
        }
        std::string e = entry.generic_string();
        if (e.empty() || e == "." || e.compare(0, 2, "..") == 0) continue;
        out.push_back(e);
    }
    return out;
}

// Gathers items by the id that `idOf` returns, sorts each group with `before`, then orders the
// groups by the key of their first item. Groups are told apart by id and not by key, so albums
// tagged "Live" and "LIVE" stay two collections that sort next to each other.
template <class Key>
std::vector<MPMediaItemCollection> group(const std::vector<MPMediaItem>& items, Key keyOf,
                                         MPMediaEntityPersistentID (MPMediaItem::*idOf)() const,
                                         const std::function<bool(const MPMediaItem&, const MPMediaItem&)>& before) {
    std::map<MPMediaEntityPersistentID, std::shared_ptr<MediaCollectionRecord>> byId;
    for (const MPMediaItem& item : items) {
        auto& slot = byId[(item.*idOf)()];
        if (!slot) slot = std::make_shared<MediaCollectionRecord>();
        slot->items.push_back(item);
    }
    // decltype does not run keyOf, so naming items.front() here does no harm when the list is
    // empty.
    std::vector<std::pair<decltype(keyOf(items.front())), std::shared_ptr<MediaCollectionRecord>>> sorted;
    for (auto& [id, rec] : byId) {
        std::stable_sort(rec->items.begin(), rec->items.end(), before);
        sorted.emplace_back(keyOf(rec->items.front()), rec);
    }
    // Groups with equal keys keep the ascending id order of the map, so the result does not vary
    // between builds.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MPMediaItemCollection> out;
    out.reserve(sorted.size());
    for (auto& [key, rec] : sorted) out.emplace_back(std::move(rec));
    return out;
}

// The lower-cased title, album and artist a build sorts by: made for the
// build and dropped after it, not kept with every song.
struct SortKeys {
    std::string title, album, artist;
};
using SortKeysOf = std::unordered_map<const MediaItemRecord*, SortKeys>;

// The tuple holds references into the record and the key table, so both must outlive the
// comparison. The path comes last and settles ties: disc 1 track 9 goes before disc 2 track 1, and
// two songs with equal numbers and titles still have a fixed order.
auto trackKey(const SortKeysOf& keys, const MPMediaItem& i) {
    const MediaItemRecord& r = i.record();
    return std::tie(r.discNumber, r.trackNumber, keys.at(&r).title, r.path);
}

std::string xdgMusicFolder() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "/tmp";
    std::string config = std::getenv("XDG_CONFIG_HOME") && *std::getenv("XDG_CONFIG_HOME")
                             ? std::getenv("XDG_CONFIG_HOME")
                             : h + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // 15 is the length of the prefix with its opening quote. With HOME as /home/me, the line
        // XDG_MUSIC_DIR="$HOME/Tunes" yields /home/me/Tunes.
        if (line.compare(0, 15, "XDG_MUSIC_DIR=\"") != 0) continue;
        std::string v = line.substr(15);
        auto q = v.find('"');
        if (q != std::string::npos) v.resize(q);
        if (v.compare(0, 5, "$HOME") == 0) v = h + v.substr(5);
        // A value that is not absolute is passed over and the search goes on; with no usable line
        // the default below applies.
        if (!v.empty() && v[0] == '/') return v;
    }
    return h + "/Music";
}

} // namespace

MPMediaLibrary::MPMediaLibrary(std::string folder, std::string indexPath)
    : folder_(std::move(folder)), indexPath_(std::move(indexPath)),
      contents_(std::make_shared<MusicLibraryContents>()) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    // Trailing slashes are gone by now, so that joining folder_, "/" and a relative path gives one
    // separator. A folder of just "/" is left alone.
    std::lock_guard<std::mutex> lock(scanMutex_);
    if (!indexPath_.empty() && index_.open(indexPath_, folder_)) {
        rows_ = index_.loadSongs();
        playlistIDs_ = index_.loadPlaylists();
        // Has to happen before build(), which shares these records with a snapshot that readers
        // may hold.
        for (auto& [rel, row] : rows_)
            if (row.embeddedArtwork) row.record->artworkSource = ArtworkSource::Embedded;
        // Until the first scan, serve what the index knew; the cover files
        // beside the songs are found again by that scan.
        auto first = build(rows_, playlistIDs_);
        std::lock_guard<std::mutex> c(contentsMutex_);
        contents_ = std::move(first);
    }
}

// Queued scans work on the other members, so the queue is let go before any of those is destroyed.
MPMediaLibrary::~MPMediaLibrary() { queue_.reset(); }

std::string MPMediaLibrary::defaultFolder() {
    // The variable wins over the desktop's music folder; set but empty, it counts as unset.
    if (const char* dir = std::getenv("LUMIVO_MUSIC_DIR"); dir && *dir) return dir;
    return xdgMusicFolder();
}

MPMediaLibrary& MPMediaLibrary::defaultMediaLibrary() {
    // Made at the first call and never deleted, so a scan still running at exit does not lose its
    // library.
    static MPMediaLibrary* library = [] {
        std::string caches = Sandbox::cachesPath();
        auto* lib = new MPMediaLibrary(defaultFolder(), caches + "/MusicLibrary.sqlite");
        lib->scanInBackground();
        return lib;
    }();
    return *library;
}

MPMediaLibraryAuthorizationStatus MPMediaLibrary::authorizationStatus() {
    return defaultMediaLibrary().authorization();
}

// Listing a folder takes read permission and reaching the files in it takes search permission, so
// both are asked for. A folder that does not exist reports Denied as well.
MPMediaLibraryAuthorizationStatus MPMediaLibrary::authorization() const {
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder_.c_str(), R_OK | X_OK) != 0)
        return MPMediaLibraryAuthorizationStatus::Denied;
    return MPMediaLibraryAuthorizationStatus::Authorized;
}

// The lock covers just the copy of the pointer. The caller's snapshot stays whole and unchanged
// while later scans publish new ones.
std::shared_ptr<const MusicLibraryContents> MPMediaLibrary::contents() const {
    std::lock_guard<std::mutex> lock(contentsMutex_);
    return contents_;
}

void MPMediaLibrary::scanInBackground() {
    {
        std::lock_guard<std::mutex> lock(contentsMutex_);
        if (!queue_) queue_ = std::make_unique<DispatchQueue>("music-library");
    }
    // The task captures `this`, so the library must outlive the scans it has queued.
    queue_->async([this] { scan(); });
}

void MPMediaLibrary::waitForScans() {
    DispatchQueue* q;
    {
        std::lock_guard<std::mutex> lock(contentsMutex_);
        // The pointer is taken under the lock but waited on without it: a running scan needs
        // contentsMutex_ to publish, and waiting with it held would block both for good.
        q = queue_.get();
    }
    if (q) q->waitIdle();
}

// Scans exclude one another for their whole length, since each compares the folder with the rows
// the last one left. The steps depend on their order: ids are settled before the index is written,
// and records are finished before build() shares them.
MusicScanStats MPMediaLibrary::scan() {
    std::lock_guard<std::mutex> scanLock(scanMutex_);
    MusicScanStats stats;
    FolderListing listing = listFolder(folder_);

    std::map<std::string, IndexedSong> next;
    std::vector<const FoundFile*> toRead;
    for (const FoundFile& f : listing.audio) {
        auto it = rows_.find(f.rel);
        // Size and time must both match for a row to be reused; otherwise the tags are read again.
        if (it != rows_.end() && it->second.size == f.size && it->second.mtimeNs == f.mtime) {
            // Moved, not copied: a rescan of a large library would otherwise
            // hold every row twice. What is read of rows_ below is its keys
            // and the rows of songs read again, which stay where they are.
            next.emplace(f.rel, std::move(it->second));
            ++stats.unchanged;
        } else {
            toRead.push_back(&f);
        }
    }

    // Songs in folders that could not be listed this time are kept as the
    // index knew them: an unreadable folder is not an emptied one.
    for (auto& [rel, row] : rows_)
        if (!next.count(rel) && inUnlisted(listing, rel)) next.emplace(rel, std::move(row));

    // Reading tags is the slow part: a few threads share it.
    std::vector<IndexedSong> read(toRead.size());
    // Each thread draws the next free position, so no two write the same element of `read`, and
    // the vector, sized beforehand, needs no lock.
    std::atomic<std::size_t> cursor{0};
    auto work = [&] {
        for (std::size_t i; (i = cursor.fetch_add(1)) < toRead.size();) read[i] = readSong(folder_, *toRead[i]);
    };
    // One thread for every 16 files, from 1 to 4: 10 files use one, 40 use two, 64 or more use
    // four. The calling thread is one of them, so the pool gets one fewer.
    unsigned threads = std::min<std::size_t>(4, std::max<std::size_t>(1, toRead.size() / 16));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    stats.read = read.size();

    // Persistent ids: a known song or playlist keeps its id; a new one gets a
    // hash of its path, moved on past ids already taken.
    std::set<MPMediaEntityPersistentID> taken;
    // Steps to the next number until one is free, going from the top of the range back to 1 so
    // that 0 is never given out.
    auto claim = [&](MPMediaEntityPersistentID id) {
        while (taken.count(id)) id = ((id + 1) & kIdMask) ? (id + 1) & kIdMask : 1;
        taken.insert(id);
        return id;
    };
    // Ids that stay in use are entered first, those of kept songs and then of kept playlists, so
    // that no new file can be given one of them.
    for (const auto& [rel, row] : next) taken.insert(row.record->persistentID);
    std::set<std::string> listedPlaylists(listing.playlists.begin(), listing.playlists.end());
    for (const auto& [rel, id] : playlistIDs_)
        if (listedPlaylists.count(rel) || inUnlisted(listing, rel)) taken.insert(id);
    // Songs that were read again take back their old ids in a pass of their own, before any new
    // song claims one. In a single pass a new song's hash could land on the id of a known song
    // further on.
    for (IndexedSong& s : read) {
        auto old = rows_.find(s.record->path);
        if (old != rows_.end() && old->second.record && taken.insert(old->second.record->persistentID).second)
            s.record->persistentID = old->second.record->persistentID;
    }
    for (IndexedSong& s : read)
        if (!s.record->persistentID) s.record->persistentID = claim(hashId("song", s.record->path));
    std::map<std::string, const IndexedSong*> changed;
    for (IndexedSong& s : read) {
        // Copied, because the row and its record are moved away on the next line.
        std::string rel = s.record->path;
        auto [it, inserted] = next.insert_or_assign(rel, std::move(s));
        // A pointer into a map element stays valid while other elements are added, so these hold
        // until the store below.
        changed.emplace(rel, &it->second);
    }
    std::vector<std::string> removed;
    // The rows moved out above left their keys behind, and these keys are what is compared with
    // the new set.
    for (const auto& [rel, row] : rows_)
        if (!next.count(rel)) removed.push_back(rel);
    stats.removed = removed.size();

    std::map<std::string, MPMediaEntityPersistentID> playlists;
    for (const std::string& rel : listing.playlists) {
        auto known = playlistIDs_.find(rel);
        // A playlist keeps its id for as long as its relative path stays the same; a new or
        // renamed one gets an id from its path.
        playlists.emplace(rel, known != playlistIDs_.end() ? known->second : claim(hashId("playlist", rel)));
    }
    for (const auto& [rel, id] : playlistIDs_)
        if (inUnlisted(listing, rel)) playlists.emplace(rel, id);

    // Nothing is written when the scan found no difference. The records just read still hold
    // relative paths here, since build() completes them later.
    if (index_.isOpen() && (!changed.empty() || !removed.empty() || playlists != playlistIDs_))
        index_.store(changed, removed, playlists);
    rows_ = std::move(next);
    playlistIDs_ = std::move(playlists);

    // Cover files beside songs without a picture of their own.
    std::map<std::string, std::pair<int, int>> coverSizes;
    // Each cover is measured once per scan, however many songs lie beside it.
    for (const auto& [dir, path] : listing.covers) {
        int w = 0, h = 0;
        coverSize(path, w, h);
        coverSizes[dir] = {w, h};
    }
    for (auto& [rel, row] : rows_) {
        if (inUnlisted(listing, rel)) continue;  // its cover file is as the last scan found it
        const MediaItemRecord& now = *row.record;
        ArtworkSource source = row.embeddedArtwork ? ArtworkSource::Embedded : ArtworkSource::None;
        std::string path;
        int width = now.artworkWidth, height = now.artworkHeight;
        if (!row.embeddedArtwork) {
            // Only a cover in the song's own folder counts: one in "Rock" does not serve
            // "Rock/Live/a.mp3".
            auto cover = listing.covers.find(parentOf(rel));
            if (cover != listing.covers.end()) {
                source = ArtworkSource::CoverFile;
                path = cover->second;
                width = coverSizes[cover->first].first;
                height = coverSizes[cover->first].second;
            }
        }
        // With nothing changed the record stays shared between old and new snapshots, and no copy
        // is made.
        if (source == now.artworkSource && path == now.artworkPath && width == now.artworkWidth &&
            height == now.artworkHeight)
            continue;
        // A record the snapshots share is never changed under them.
        if (row.inSnapshot) row.record = std::make_shared<MediaItemRecord>(now);
        // A copied record keeps the row's inSnapshot flag: it already carries the absolute path
        // and the derived ids, so build() has nothing to fill in again.
        MediaItemRecord& r = *row.record;
        r.artworkSource = source;
        r.artworkPath = std::move(path);
        r.artworkWidth = width;
        r.artworkHeight = height;
    }

    // Built without contentsMutex_, so readers go on getting the previous snapshot during the slow
    // part and wait just for the pointer swap below.
    auto built = build(rows_, playlistIDs_);
    stats.songs = built->songs.size();
    stats.playlists = built->playlists.size();
    {
        std::lock_guard<std::mutex> lock(contentsMutex_);
        contents_ = std::move(built);
    }
    // The tag readers' buffers and the replaced snapshot were freed on
    // several threads' heaps, between the rows that stay: give the free pages
    // back rather than keep a large library's scan resident.
    ::malloc_trim(0);
    Log::info("MusicLibrary", "%zu songs (%zu read, %zu unchanged, %zu gone), %zu playlists", stats.songs, stats.read,
              stats.unchanged, stats.removed, stats.playlists);
    scanned_ = true;
    // Queued after the swap, so an observer that calls contents() gets this scan's snapshot or a
    // later one.
    dispatchMainAsync([] { NotificationCenter::defaultCenter().postNotificationName(kMPMediaLibraryDidChangeNotification); });
    return stats;
}

// Makes a snapshot from the rows, which it also alters: a record seen for the first time is
// completed here and marked as shared. Callers hold scanMutex_, because rows must not change
// during the build.
std::shared_ptr<const MusicLibraryContents> MPMediaLibrary::build(
    std::map<std::string, IndexedSong>& rows,
    const std::map<std::string, MPMediaEntityPersistentID>& playlists) const {
    auto out = std::make_shared<MusicLibraryContents>();
    std::map<std::string, MPMediaItem> byRel;
    SortKeysOf keys;
    keys.reserve(rows.size());
    out->songs.reserve(rows.size());
    for (auto& [rel, row] : rows) {
        // A song's record is made once and held by its row and every
        // snapshot alike: a large library is not kept twice.
        if (!row.inSnapshot) {
            // The last moment at which this record may be written; once inSnapshot is set, readers
            // on other threads may be looking at it. The album id mixes in the album artist, so
            // two albums called "Greatest Hits" by different artists stay apart.
            MediaItemRecord* rec = row.record.get();
            rec->path = folder_ + "/" + rel;
            rec->indexedSize = row.size;
            rec->indexedMtimeNs = row.mtimeNs;
            if (rec->title.empty()) rec->title = stem(rel);
            rec->albumPersistentID = hashId("album", rec->albumTitle, rec->albumArtist);
            rec->artistPersistentID = hashId("artist", rec->artist);
            rec->genrePersistentID = hashId("genre", rec->genre);
            row.inSnapshot = true;
        }
        const MediaItemRecord* rec = row.record.get();
        // Keyed by the record's address, which holds during the build because the row owns the
        // record.
        keys.emplace(rec, SortKeys{lowerAscii(rec->title), lowerAscii(rec->albumTitle), lowerAscii(rec->artist)});
        MPMediaItem item(std::shared_ptr<const MediaItemRecord>(row.record));
        out->byPersistentID.emplace(item.persistentID(), item);
        // Only playlists look songs up by path: without one the map of a
        // large library would be made only to be freed between what stays.
        if (!playlists.empty()) byRel.emplace(rel, item);
        out->songs.push_back(std::move(item));
    }
    auto keyOf = [&keys](const MPMediaItem& i) -> const SortKeys& { return keys.at(&i.record()); };
    std::stable_sort(out->songs.begin(), out->songs.end(), [&](const MPMediaItem& a, const MPMediaItem& b) {
        return std::tie(keyOf(a).title, a.record().path) < std::tie(keyOf(b).title, b.record().path);
    });
    if (!out->songs.empty()) {
        // These three orders match how each grouping is browsed: an album by disc and track, an
        // artist by album first, a genre by artist and then album.
        auto byTrack = [&](const MPMediaItem& a, const MPMediaItem& b) { return trackKey(keys, a) < trackKey(keys, b); };
        auto byAlbumThenTrack = [&](const MPMediaItem& a, const MPMediaItem& b) {
            return std::tuple_cat(std::tie(keyOf(a).album), trackKey(keys, a)) <
                   std::tuple_cat(std::tie(keyOf(b).album), trackKey(keys, b));
        };
        auto byArtistAlbumTrack = [&](const MPMediaItem& a, const MPMediaItem& b) {
            return std::tuple_cat(std::tie(keyOf(a).artist, keyOf(a).album), trackKey(keys, a)) <
                   std::tuple_cat(std::tie(keyOf(b).artist, keyOf(b).album), trackKey(keys, b));
        };
        // The key is returned by value, so the pairs that group() sorts do not depend on a
        // temporary.
        out->albums = group(out->songs, [&](const MPMediaItem& i) { return std::make_pair(keyOf(i).album, lowerAscii(i.albumArtist())); },
                            &MPMediaItem::albumPersistentID, byTrack);
        out->artists = group(out->songs, [&](const MPMediaItem& i) { return keyOf(i).artist; },
                             &MPMediaItem::artistPersistentID, byAlbumThenTrack);
        out->genres = group(out->songs, [](const MPMediaItem& i) { return lowerAscii(i.genre()); },
                            &MPMediaItem::genrePersistentID, byArtistAlbumTrack);
    }
    for (const auto& [rel, id] : playlists) {
        auto rec = std::make_shared<MediaCollectionRecord>();
        rec->persistentID = id;
        rec->name = stem(rel);
        rec->path = folder_ + "/" + rel;
        // Playlist files are read again at every build, also the one made from the index at
        // startup. An entry with no matching song is left out, while a song listed twice appears
        // twice, in the order of the file.
        for (const std::string& entry : readPlaylist(folder_, rel)) {
            auto it = byRel.find(entry);
            if (it != byRel.end()) rec->items.push_back(it->second);
        }
        out->playlists.emplace_back(std::move(rec));
    }
    // Case is ignored for ASCII letters only. Playlists of the same name keep the path order of
    // the map they came from.
    std::stable_sort(out->playlists.begin(), out->playlists.end(), [](const MPMediaPlaylist& a, const MPMediaPlaylist& b) {
        return lowerAscii(a.name()) < lowerAscii(b.name());
    });
    return out;
}

// Takes the current snapshot and keeps it, so the query's results do not shift when a scan
// publishes a newer one. Playlists are copied as plain collections because collections() returns a
// vector of that type; each copy is just a shared handle.
MPMediaQuery::MPMediaQuery(MPMediaLibrary& library, Grouping grouping)
    : grouping_(grouping), contents_(library.contents()) {
    if (grouping_ == Grouping::Playlist)
        for (const MPMediaPlaylist& p : contents_->playlists) playlistCollections_.push_back(p);
}

// Replaces any earlier filter. An id that is not in the snapshot leaves an empty result, not the
// whole library. Only song ids are looked up here, not those of albums or playlists.
void MPMediaQuery::filterPersistentID(MPMediaEntityPersistentID id) {
    filtered_ = true;
    filteredItems_.clear();
    auto it = contents_->byPersistentID.find(id);
    if (it != contents_->byPersistentID.end()) filteredItems_.push_back(it->second);
}

const std::vector<MPMediaItem>& MPMediaQuery::items() const { return filtered_ ? filteredItems_ : contents_->songs; }

// Album, artist, genre and playlist groupings return their full lists whatever the filter; Title
// makes one collection for each song of items(), so there the filter counts.
const std::vector<MPMediaItemCollection>& MPMediaQuery::collections() const {
    switch (grouping_) {
    case Grouping::Album: return contents_->albums;
    case Grouping::Artist: return contents_->artists;
    case Grouping::Genre: return contents_->genres;
    case Grouping::Playlist: return playlistCollections_;
    case Grouping::Title: break;
    }
    // Built at the first call and then kept, so a filter has to be set before that call to show up
    // here.
    if (!songCollectionsBuilt_) {
        for (const MPMediaItem& item : items()) {
            auto rec = std::make_shared<MediaCollectionRecord>();
            rec->items.push_back(item);
            songCollections_.emplace_back(std::move(rec));
        }
        songCollectionsBuilt_ = true;
    }
    return songCollections_;
}

} // namespace lv
