/*
 * Turns a folder of media files into an immutable-style snapshot of assets, albums and date
 * groups. scanFolder walks the disk, takes each file's metadata from the index or reads the file,
 * and writes the differences back; snapshotFromIndex starts from the index rows instead and opens
 * no media. Both gather files in a map from relative folder to Folder and hand it to finish, which
 * needs every file's info filled in by then. finish reads the name lists, builds assets and
 * albums, adds empty albums and groups the library by day, in that order, as each step uses what
 * the former left in the snapshot.
 */
#include "platform/media/PhotoLibraryScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_set>

#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/media/FolderWalk.h"
#include "platform/media/PhotoLibraryIndex.h"
#include "platform/media/PhotoMetadata.h"

namespace fs = std::filesystem;

namespace lv::photo {
namespace {


constexpr const char* kTag = "PhotoLibrary";
// The one dot name that walk lets through; assets below it are kept apart from the library.
constexpr const char* kTrashFolder = ".trash";
constexpr const char* kSharedFolder = "Shared";

// Adjustment files never become assets; they are attached to the asset with the same stem.
enum class FileKind { None, Still, Video, Adjustment };

std::string lower(std::string s) {
    // The cast matters: passing a negative char to tolower is undefined, and bytes of non-ASCII
    // names are negative where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the last dot counts, and a leading dot is not an extension: "IMG_1.JPG" gives "jpg",
// ".hidden" gives an empty string.
std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : lower(name.substr(dot + 1));
}

// The counterpart of extensionOf, but the case is kept: "a.b.MOV" gives "a.b". Callers that match
// stems lower the result themselves.
std::string stemOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Expects the extension in lower case, as extensionOf returns it. An extension added here needs an
// entry in utiFor too, or its resources are labelled "public.data".
FileKind kindOf(const std::string& ext) {
    // Never destroyed: a watcher's scan may still run while the program exits.
    static const std::set<std::string>& stills =
        *new std::set<std::string>{"jpg", "jpeg", "png", "heic", "heif", "gif", "bmp", "tif", "tiff", "webp"};
    static const std::set<std::string>& videos =
        *new std::set<std::string>{"mov", "mp4", "m4v", "avi", "mkv", "3gp", "mpg", "mpeg", "ts", "webm"};
    if (stills.count(ext)) return FileKind::Still;
    if (videos.count(ext)) return FileKind::Video;
    if (ext == "aae") return FileKind::Adjustment;
    return FileKind::None;
}

std::string utiFor(const std::string& ext) {
    static const std::map<std::string, std::string>& map = *new std::map<std::string, std::string>{
        {"jpg", "public.jpeg"},          {"jpeg", "public.jpeg"},         {"png", "public.png"},
        {"heic", "public.heic"},         {"heif", "public.heif"},         {"gif", "com.compuserve.gif"},
        {"bmp", "com.microsoft.bmp"},    {"tif", "public.tiff"},          {"tiff", "public.tiff"},
        {"webp", "org.webmproject.webp"}, {"mov", "com.apple.quicktime-movie"}, {"mp4", "public.mpeg-4"},
        {"m4v", "com.apple.m4v-video"},  {"avi", "public.avi"},           {"mkv", "org.matroska.mkv"},
        {"3gp", "public.3gpp"},          {"mpg", "public.mpeg"},          {"mpeg", "public.mpeg"},
        {"ts", "public.mpeg-2-transport-stream"}, {"webm", "org.webmproject.webm"},
        {"aae", "com.apple.photos.adjustment-data"}};
    auto it = map.find(ext);
    return it == map.end() ? "public.data" : it->second;
}

// 64-bit FNV-1a: xor in a byte, then multiply by the prime. Different bases give different hashes
// of the same text.
std::uint64_t fnv1a(const std::string& s, std::uint64_t basis) {
    std::uint64_t h = basis;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Stable across scans and restarts: derived from the file's place in the
// library. Shaped like the platform's identifiers ("<UUID>/L0/001"), with no ".".
std::string makeIdentifier(const std::string& relativePath) {
    // Two 64-bit hashes fill the 32 hex digits: a gives the groups of 8, 4 and 4, b those of 4 and
    // 12. Seeding b with a makes the halves differ. Since only the path goes in, a renamed or
    // moved file gets a new identifier, and any change to this formula changes every identifier.
    std::uint64_t a = fnv1a(relativePath, 0xcbf29ce484222325ULL);
    std::uint64_t b = fnv1a(relativePath, 0x84222325cbf29ce4ULL ^ a);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08" PRIX32 "-%04" PRIX32 "-%04" PRIX32 "-%04" PRIX32 "-%012" PRIX64 "/L0/001",
                  std::uint32_t(a >> 32), std::uint32_t((a >> 16) & 0xFFFF), std::uint32_t(a & 0xFFFF),
                  std::uint32_t(b >> 48), std::uint64_t(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

PHDate toDate(double seconds) { return PHDate(seconds); }

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8SequenceAt(const std::string& s, std::size_t i) {
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the string is rejected without a separate length check.
    auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned c = byte(i);
    auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // Lead bytes C0 and C1 are left out because they could only begin overlong forms. For example
    // C3 A9 gives 2, while C3 followed by "a" gives 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = byte(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;  // overlong, surrogate
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = byte(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;  // overlong, above U+10FFFF
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// A file or folder name as text: Linux names are bytes, but titles and file
// names handed on (into XML, URLs, JSON) must be UTF-8. Each byte that is
// not part of a well-formed sequence becomes U+FFFD; the file itself is
// still reached by its own path.
std::string displayName(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = utf8SequenceAt(raw, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right after a bad byte is still
            // found. A name ending in the cut-off pair E2 82 gets two replacement characters, one
            // per byte.
            ++i;
        } else {
            out.append(raw, i, n);
            i += n;
        }
    }
    return out;
}

// name, relative and absolute hold the raw bytes of the file system. relative is the key into the
// index and the source of the identifier. info stays at its defaults until scanFolder or
// snapshotFromIndex fills it.
struct FoundFile {
    std::string name;
    std::string relative;
    std::string absolute;
    FileKind kind = FileKind::None;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    photo::MediaFileInfo info;
};

// The two sets hold raw file names of this folder alone and are matched exactly, including case.
struct Folder {
    std::vector<FoundFile> files;
    std::unordered_set<std::string> hidden, favorites;
};

// A missing file gives an empty set, since the first getline fails. Trailing carriage returns and
// spaces are cut so that lists with CRLF endings match, leading spaces are kept, and reading ends
// after 100000 lines.
std::unordered_set<std::string> readNameList(const std::string& path) {
    std::unordered_set<std::string> names;
    std::ifstream in(path);
    std::string line;
    for (int n = 0; n < 100000 && std::getline(in, line); ++n) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) names.insert(line);
    }
    return names;
}

// A null flag means the work cannot be stopped. Relaxed order is enough because the flag announces
// no other data.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Relative folder -> media files found in it.
std::map<std::string, Folder> walk(const std::string& root, const std::atomic<bool>* stop = nullptr) {
    std::map<std::string, Folder> folders;
    // Brings the root to a form that ends in a single slash: "/pics//" and "/pics" both become
    // "/pics/".
    std::string prefix = fs::path(root).lexically_normal().string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    walkFolders(prefix, [&](const FolderWalkEntry& e) {
        // Refuses dot files and dot folders except a .trash folder at depth 0. This also keeps the
        // .hidden and .favorites lists out; readFolderLists reads them by name later.
        if (!e.name.empty() && e.name[0] == '.') return e.isDirectory && e.depth == 0 && e.name == kTrashFolder;
        if (e.isDirectory) return true;
        FileKind kind = kindOf(extensionOf(e.name));
        if (kind == FileKind::None) return false;
        // stat follows symbolic links, so a link to a regular file counts with its target's size
        // and time. Dangling links, devices and files that vanished meanwhile are dropped.
        struct stat st {};
        if (::stat(e.entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        FoundFile f;
        f.name = e.name;
        f.absolute = e.entry.path().string();
        f.relative = e.relative;
        f.kind = kind;
        f.size = st.st_size;
        // Whole nanoseconds, so that two writes within one second can be told apart; 1.5 seconds
        // becomes 1500000000. scanFolder compares this value for equality.
        f.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        // Files directly in the root get the empty string as their folder key.
        std::string dir = fs::path(f.relative).parent_path().generic_string();
        folders[dir].files.push_back(std::move(f));
        return false;
    }, [stop] { return stopped(stop); }, kTag);
    return folders;
}

// "Trip/Day1/a.jpg" gives "Trip"; a file directly in the root gives an empty string, which
// buildSnapshot takes as belonging to no album.
std::string topComponent(const std::string& relative) {
    auto slash = relative.find('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::vector<std::string> components(const std::string& relative) { return lv::pathComponents(relative); }

// Decides whether the previous asset object is reused. The path needs no comparison because the
// identifier is derived from it, and the number of resources reveals an adjustment file that came
// or went. A record field that can change while all of these stay equal has to be added here, or
// the old object with the old value is kept.
bool sameRecord(const PHAssetRecord& a, const PHAssetRecord& b) {
    return a.localIdentifier == b.localIdentifier && a.fileSize == b.fileSize &&
           a.modificationDate == b.modificationDate && a.favorite == b.favorite && a.hidden == b.hidden &&
           a.mediaSubtypes == b.mediaSubtypes && a.resources.size() == b.resources.size() && a.trashed == b.trashed;
}

// The path breaks ties between equal dates, so the order doesn't depend on the order in which
// files were found. A missing date sorts as a default PHDate.
bool earlier(const PHAsset& a, const PHAsset& b) {
    auto da = a.creationDate().value_or(PHDate{}), db = b.creationDate().value_or(PHDate{});
    if (da != db) return da < db;
    return a.record().relativePath < b.record().relativePath;
}

std::tm localTm(PHDate d) {
    // floor rather than a plain cast, which rounds towards zero: half a second before 1970 is -0.5
    // and must become -1, not 0. The result is in the process's local time zone.
    std::time_t t = std::time_t(std::floor(d.timeIntervalSince1970()));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Zero padding makes the order of the strings the order of the dates, and lets buildMoments cut
// month and year off the front.
std::string dayKey(const std::tm& tm, int fields) {
    char buf[32];
    if (fields == 1) std::snprintf(buf, sizeof buf, "%04d", tm.tm_year + 1900);
    else if (fields == 2) std::snprintf(buf, sizeof buf, "%04d-%02d", tm.tm_year + 1900, tm.tm_mon + 1);
    else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Sorts the assets, computes the date span and count, and registers the collection under its id.
// An existing collection with that id is replaced. The caller still has to put the result into
// smartAlbums, albums or moments.
PHAssetCollection makeCollection(PhotoLibrarySnapshot& s, std::string id, PHAssetCollectionType type, long subtype,
                                 std::optional<std::string> title, std::vector<PHAsset> assets) {
    std::sort(assets.begin(), assets.end(), earlier);
    auto r = std::make_shared<PHAssetCollectionRecord>();
    r->localIdentifier = std::move(id);
    r->type = type;
    r->subtype = subtype;
    r->localizedTitle = std::move(title);
    for (const PHAsset& a : assets) {
        if (!a.creationDate()) continue;
        if (!r->startDate || *a.creationDate() < *r->startDate) r->startDate = a.creationDate();
        if (!r->endDate || *a.creationDate() > *r->endDate) r->endDate = a.creationDate();
        // Hidden assets widen the date span but are counted only in the Hidden album: five assets
        // with two hidden count as 3.
        if (!a.isHidden() || subtype == PHAssetCollectionSubtypeSmartAlbumAllHidden) ++r->estimatedAssetCount;
    }
    PHAssetCollection c(r);
    // The id is read from the record because the parameter has been moved from.
    s.collectionAssets[r->localIdentifier] = std::move(assets);
    s.collectionById[r->localIdentifier] = c;
    return c;
}

// The list counterpart of makeCollection. The span runs from the earliest start to the latest end
// among the members, and members without dates, such as empty collections, don't affect it.
PHCollectionList makeList(PhotoLibrarySnapshot& s, std::string id, long subtype, std::vector<PHAssetCollection> members) {
    auto r = std::make_shared<PHCollectionListRecord>();
    r->localIdentifier = std::move(id);
    r->subtype = subtype;
    for (const auto& m : members) {
        if (m.startDate() && (!r->startDate || *m.startDate() < *r->startDate)) r->startDate = m.startDate();
        if (m.endDate() && (!r->endDate || *m.endDate() > *r->endDate)) r->endDate = m.endDate();
    }
    PHCollectionList l(r);
    s.listMembers[r->localIdentifier] = std::move(members);
    s.listById[r->localIdentifier] = l;
    return l;
}

// Needs each file's info and each folder's name lists filled in. previous may be null; then every
// asset object is new.
std::shared_ptr<PhotoLibrarySnapshot> buildSnapshot(std::map<std::string, Folder>& folders, bool hasTrashFolder,
                                                    const PhotoLibrarySnapshot* previous) {
    auto s = std::make_shared<PhotoLibrarySnapshot>();
    std::vector<PHAsset> trash;
    std::map<std::string, std::vector<PHAsset>> userAlbums, sharedAlbums;

    for (auto& [dir, folder] : folders) {
        // Live Photos: a still and a .MOV of the same name in one folder.
        std::map<std::string, FoundFile*> movies, sidecars;
        // Stems are lowered so that "IMG_1.JPG" finds "img_1.mov". The maps point into
        // folder.files, so that vector must not grow or be reordered while they are in use.
        for (auto& f : folder.files) {
            std::string ext = extensionOf(f.name);
            if (f.kind == FileKind::Video && ext == "mov") movies[lower(stemOf(f.name))] = &f;
            if (f.kind == FileKind::Adjustment) sidecars[lower(stemOf(f.name))] = &f;
        }
        // Pairs are found in a pass of their own because a movie may stand before its still in the
        // list, and the next loop would already have made it a video asset.
        std::unordered_set<const FoundFile*> paired;
        for (auto& f : folder.files) {
            std::string ext = extensionOf(f.name);
            if (f.kind == FileKind::Still && (ext == "jpg" || ext == "jpeg" || ext == "heic" || ext == "heif")) {
                auto m = movies.find(lower(stemOf(f.name)));
                if (m != movies.end()) paired.insert(m->second);
            }
        }
        for (auto& f : folder.files) {
            // A paired movie is reached through its still. An adjustment file with no asset of the
            // same stem has no effect.
            if (f.kind == FileKind::Adjustment || paired.count(&f)) continue;
            auto r = std::make_shared<PHAssetRecord>();
            r->localIdentifier = makeIdentifier(f.relative);
            r->mediaType = f.kind == FileKind::Video ? PHAssetMediaType::Video : PHAssetMediaType::Image;
            r->pixelWidth = f.info.width;
            r->pixelHeight = f.info.height;
            r->orientation = f.info.orientation;
            r->rotation = f.info.rotation;
            r->duration = f.kind == FileKind::Video ? f.info.duration : 0;
            r->modificationDate = toDate(double(f.mtimeNs) / 1e9);
            // Falling back to the file's time means each asset built here has a creation date.
            r->creationDate = f.info.creationDate ? toDate(*f.info.creationDate) : r->modificationDate;
            r->filePath = f.absolute;
            r->relativePath = f.relative;
            r->fileSize = f.size;
            r->hidden = folder.hidden.count(f.name) > 0;
            r->favorite = folder.favorites.count(f.name) > 0;
            std::string stemKey = lower(stemOf(f.name));
            if (auto a = sidecars.find(stemKey); a != sidecars.end()) {
                r->resources.push_back({PHAssetResourceType::AdjustmentData, r->localIdentifier, displayName(a->second->name),
                                        utiFor("aae"), a->second->absolute});
            }
            r->resources.push_back({r->mediaType == PHAssetMediaType::Video ? PHAssetResourceType::Video
                                                                             : PHAssetResourceType::Photo,
                                    r->localIdentifier, displayName(f.name), utiFor(extensionOf(f.name)), f.absolute});
            if (f.kind == FileKind::Still) {
                auto m = movies.find(stemKey);
                // The pairing loop admits only JPEG and HEIC/HEIF stills, so "a.png" beside
                // "a.mov", with no such still of that stem, stays two assets.
                if (m != movies.end() && paired.count(m->second)) {
                    r->mediaSubtypes |= PHAssetMediaSubtypePhotoLive;
                    r->resources.push_back({PHAssetResourceType::PairedVideo, r->localIdentifier, displayName(m->second->name),
                                            utiFor("mov"), m->second->absolute});
                    // Naming either half in .hidden or .favorites marks the whole Live Photo.
                    r->hidden = r->hidden || folder.hidden.count(m->second->name) > 0;
                    r->favorite = r->favorite || folder.favorites.count(m->second->name) > 0;
                    // Adding the movie's size lets sameRecord notice when only the movie was
                    // replaced by one of another size.
                    r->fileSize += m->second->size;
                }
            }
            std::string top = topComponent(f.relative);
            r->trashed = top == kTrashFolder;

            PHAsset asset(r);
            if (previous) {
                // Keep the old object when nothing about the file changed, so
                // change details can compare objects by identity.
                auto old = previous->byId.find(r->localIdentifier);
                if (old != previous->byId.end() && sameRecord(old->second.record(), *r)) asset = old->second;
            }
            // Trashed assets go into the Recently Deleted collection alone: not into byId, the
            // library, the albums or the moments.
            if (r->trashed) {
                trash.push_back(asset);
                continue;
            }
            s->byId[r->localIdentifier] = asset;
            // "Shared/Trip/a.jpg" has three parts and goes to shared album "Trip". "Shared/a.jpg"
            // has two and is found only by its identifier. Neither enters the user library.
            if (top == kSharedFolder) {
                auto parts = components(f.relative);
                if (parts.size() >= 3) sharedAlbums[parts[1]].push_back(asset);
                continue;
            }
            s->library.push_back(asset);
            // Albums are formed from first-level folders, so "Trip/Day1/a.jpg" belongs to "Trip".
            if (!top.empty()) userAlbums[top].push_back(asset);
        }
    }
    std::sort(s->library.begin(), s->library.end(), earlier);

    // Smart albums, in the order fetches return them; the user library comes last.
    std::vector<PHAsset> videos, favorites, hidden;
    for (const PHAsset& a : s->library) {
        if (a.mediaType() == PHAssetMediaType::Video) videos.push_back(a);
        if (a.isFavorite()) favorites.push_back(a);
        if (a.isHidden()) hidden.push_back(a);
    }
    // Recently Deleted is shown, even empty, when the .trash folder exists. Videos, Favorites and
    // Hidden appear only when they have assets, while the user library album is made even for an
    // empty library.
    bool hasTrash = hasTrashFolder || !trash.empty();
    using T = PHAssetCollectionType;
    if (!videos.empty())
        s->smartAlbums.push_back(makeCollection(*s, "smart/202", T::SmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos,
                                                "Videos", videos));
    if (!favorites.empty())
        s->smartAlbums.push_back(makeCollection(*s, "smart/203", T::SmartAlbum,
                                                PHAssetCollectionSubtypeSmartAlbumFavorites, "Favorites", favorites));
    if (!hidden.empty())
        s->smartAlbums.push_back(makeCollection(*s, "smart/205", T::SmartAlbum,
                                                PHAssetCollectionSubtypeSmartAlbumAllHidden, "Hidden", hidden));
    if (hasTrash)
        s->smartAlbums.push_back(makeCollection(*s, "smart/1000000201", T::SmartAlbum,
                                                PHAssetCollectionSubtypeRecentlyDeleted, "Recently Deleted", trash));
    s->smartAlbums.push_back(makeCollection(*s, "smart/209", T::SmartAlbum,
                                            PHAssetCollectionSubtypeSmartAlbumUserLibrary, "Recents", s->library));

    // The id uses the raw folder name and the title its cleaned form, so two names that differ
    // only in invalid bytes may look alike but remain separate albums.
    for (auto& [name, assets] : userAlbums)
        s->albums.push_back(makeCollection(*s, "album/" + name, T::Album, PHAssetCollectionSubtypeAlbumRegular,
                                           displayName(name), std::move(assets)));
    for (auto& [name, assets] : sharedAlbums)
        s->albums.push_back(makeCollection(*s, "shared/" + name, T::Album, PHAssetCollectionSubtypeAlbumCloudShared,
                                           displayName(name), std::move(assets)));
    return s;
}

// Folders with no media give empty albums: they still exist as albums.
void addEmptyAlbums(const std::string& root, PhotoLibrarySnapshot& s) {
    // Asks what buildSnapshot has registered, which is why this runs after it: without the check
    // an empty collection would replace a filled one of the same id.
    auto has = [&](const std::string& id) { return s.collectionById.count(id) > 0; };
    std::error_code ec;
    // The error_code forms don't throw. A root that cannot be listed adds no albums, and an error
    // midway keeps those found so far.
    for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code sec;
        std::string name = it->path().filename().string();
        if (!it->is_directory(sec) || name.empty() || name[0] == '.') continue;
        // "Shared" itself is never a user album; its sub-folders are listed one level down.
        if (name == kSharedFolder) {
            std::error_code ec2;
            for (fs::directory_iterator jt(it->path(), fs::directory_options::skip_permission_denied, ec2), jend;
                 !ec2 && jt != jend; jt.increment(ec2)) {
                std::string sub = jt->path().filename().string();
                if (jt->is_directory(sec) && !sub.empty() && sub[0] != '.' && !has("shared/" + sub))
                    s.albums.push_back(makeCollection(s, "shared/" + sub, PHAssetCollectionType::Album,
                                                      PHAssetCollectionSubtypeAlbumCloudShared, displayName(sub), {}));
            }
        } else if (!has("album/" + name)) {
            s.albums.push_back(makeCollection(s, "album/" + name, PHAssetCollectionType::Album,
                                              PHAssetCollectionSubtypeAlbumRegular, displayName(name), {}));
        }
    }
    // User albums by name, then shared albums by name.
    std::stable_sort(s.albums.begin(), s.albums.end(), [](const PHAssetCollection& a, const PHAssetCollection& b) {
        if (a.assetCollectionSubtype() != b.assetCollectionSubtype())
            return a.assetCollectionSubtype() < b.assetCollectionSubtype();
        // The titles can be dereferenced because every entry of s.albums was made with one.
        return *a.localizedTitle() < *b.localizedTitle();
    });
}

// Works from s.library, so trashed and shared assets belong to no moment.
void buildMoments(PhotoLibrarySnapshot& s) {
    std::map<std::string, std::vector<PHAsset>> days;
    // The day is taken in local time: photos from 23:30 and 00:30 fall into two moments, and
    // another time zone can group them differently.
    for (const PHAsset& a : s.library) days[dayKey(localTm(a.creationDate().value_or(PHDate{})), 3)].push_back(a);
    std::map<std::string, std::vector<PHAssetCollection>> months, years;
    for (auto& [day, assets] : days) {
        PHAssetCollection m = makeCollection(s, "moment/" + day, PHAssetCollectionType::Moment, 0, std::nullopt,
                                             std::move(assets));
        s.moments.push_back(m);
        // The day "2024-05-17" goes into month "2024-05" and year "2024". As the maps are ordered
        // by these keys, moments, clusters and years come out oldest first.
        months[day.substr(0, 7)].push_back(m);
        years[day.substr(0, 4)].push_back(m);
    }
    for (auto& [month, members] : months)
        s.clusters.push_back(makeList(s, "cluster/" + month, PHCollectionListSubtypeMomentListCluster, std::move(members)));
    for (auto& [year, members] : years)
        s.years.push_back(makeList(s, "year/" + year, PHCollectionListSubtypeMomentListYear, std::move(members)));
}

// These lists are not in the index and are read from disk each time, so a change of a flag shows
// even when no media file changed. Only folders with at least one found file are visited.
void readFolderLists(const std::string& root, std::map<std::string, Folder>& folders) {
    for (auto& [dir, folder] : folders) {
        std::string base = dir.empty() ? root : root + "/" + dir;
        folder.hidden = readNameList(base + "/.hidden");
        folder.favorites = readNameList(base + "/.favorites");
    }
}

std::shared_ptr<PhotoLibrarySnapshot> finish(const std::string& root, std::map<std::string, Folder>& folders,
                                             const PhotoLibrarySnapshot* previous) {
    readFolderLists(root, folders);
    std::error_code ec;
    // A missing folder just gives false, and the error code keeps the call from throwing.
    bool hasTrash = fs::is_directory(root + "/" + kTrashFolder, ec);
    auto snapshot = buildSnapshot(folders, hasTrash, previous);
    addEmptyAlbums(root, *snapshot);
    buildMoments(*snapshot);
    return snapshot;
}

} // namespace

// Returns null when stopped, so callers must check before using the result. Without an index every
// still and video is read.
std::shared_ptr<PhotoLibrarySnapshot> scanFolder(const std::string& root, PhotoLibraryIndex* index,
                                                 const PhotoLibrarySnapshot* previous, const std::atomic<bool>* stop) {
    auto folders = walk(root, stop);
    // Must come before the comparison with the index: after an interrupted walk, the files not
    // reached would look deleted and lose their rows.
    if (stopped(stop)) return nullptr;
    std::unordered_map<std::string, PhotoIndexRow> known = index ? index->load() : decltype(known){};
    std::vector<std::pair<std::string, PhotoIndexRow>> changed;
    std::unordered_set<std::string> seen;
    for (auto& [dir, folder] : folders) {
        for (auto& f : folder.files) {
            if (stopped(stop)) {
                // Keep what was read for the next scan; what was not seen is not gone.
                if (index) index->update(changed, {});
                return nullptr;
            }
            seen.insert(f.relative);
            auto it = known.find(f.relative);
            // Both size and time must match exactly; a file with either one changed is read again.
            if (it != known.end() && it->second.size == f.size && it->second.mtimeNs == f.mtimeNs) {
                f.info = it->second.info;
                continue;
            }
            // An adjustment file keeps its default info but still gets a row, which is how
            // snapshotFromIndex can attach it without a walk.
            if (f.kind == FileKind::Video) f.info = readVideoInfo(f.absolute);
            else if (f.kind == FileKind::Still) f.info = readImageInfo(f.absolute);
            changed.push_back({f.relative, PhotoIndexRow{f.size, f.mtimeNs, f.info}});
        }
    }
    std::vector<std::string> removed;
    for (const auto& [path, row] : known)
        if (!seen.count(path)) removed.push_back(path);
    // The result is not needed: if writing fails, the snapshot is still complete and the files are
    // read again by a later scan.
    if (index) index->update(changed, removed);
    auto snapshot = finish(root, folders, previous);
    Log::debug(kTag, "scanned %s: %zu assets, %zu read anew", root.c_str(), snapshot->byId.size(), changed.size());
    return snapshot;
}

// Shows the library as the last index update left it. Files deleted since still appear, and new
// ones are absent until a scan runs. The name lists and empty album folders are nevertheless read
// from disk by finish.
std::shared_ptr<PhotoLibrarySnapshot> snapshotFromIndex(const std::string& root, PhotoLibraryIndex& index) {
    std::map<std::string, Folder> folders;
    for (auto& [relative, row] : index.load()) {
        FoundFile f;
        f.relative = relative;
        f.absolute = root + "/" + relative;
        auto slash = relative.rfind('/');
        f.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        f.kind = kindOf(extensionOf(f.name));
        if (f.kind == FileKind::None) continue;
        f.size = row.size;
        f.mtimeNs = row.mtimeNs;
        f.info = row.info;
        // Must give the same folder keys as walk, with the empty string for the root, because
        // readFolderLists builds paths from them.
        folders[slash == std::string::npos ? std::string() : relative.substr(0, slash)].files.push_back(std::move(f));
    }
    // Folder order and file order as a walk would give them do not matter:
    // assets are sorted by date and albums by name.
    return finish(root, folders, nullptr);
}

// 16 lower-case hex digits, padded with zeros. Unlike std::hash, the value is the same in every
// run and build, but different texts can in principle collide.
std::string stableHash(const std::string& text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, fnv1a(text, 0xcbf29ce484222325ULL));
    return buf;
}


} // namespace lv::photo
