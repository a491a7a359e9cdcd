// The media server's virtual folder tree as the data centre answers it: the
// root, the documents branch "$/Files", and the photo-library and music
// branches handed to their helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "shell/DocumentsPathScope.h"
#include "shell/LVDataCenter.h"
#include "platform/foundation/PathComponents.h"

namespace lv {

namespace {

constexpr char kTag[] = "DataCenter";
constexpr long kDefaultPageSize = 30;
// The whole videos collection: the smart album of videos, second of the smart albums.
constexpr char kVideosPath[] = "$/Photos/0/1";
// The documents folder's link to the application group's folder.
constexpr char kSharingLink[] = "Sharing";

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// A name that stands for one entry of its folder: not empty, "." or "..",
// and no path of its own.
bool isEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// `folder` + "/" + `name`, with no second slash.
std::string joinedPath(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!path.ends_with('/')) path += '/';
    return path += name;
}

// A folder a DocumentsPathScope met: its resolved path, and a handle on it
// (opened as it was resolved) that looks its entries up by name alone.
struct ScopedFolder {
    std::optional<std::string> real;
    int fd = -1;
};

// What a DocumentsPathScope resolved on this thread; `active` while one lives.
struct ScopedFolders {
    bool active = false;
    std::unordered_map<std::string, ScopedFolder> real;
    // The documents folder, found once for the scope.
    std::optional<std::string> docs;
    // The entry last looked at, when it is not a link: its stat is what
    // stat(2) would give, so the caller need not look at it again.
    std::string entry;
    struct stat entryStat {};
    // When the scope serves a file: the entry opened (without following a
    // link) at the look that checked it, so the file is not looked up again.
    bool openEntries = false;
    int entryFd = -1;

    void setEntry(const std::string& path, const struct stat& st, int fd = -1) {
        clearEntry();
        entry = path;
        entryStat = st;
        entryFd = fd;
    }
    void clearEntry() {
        entry.clear();
        if (entryFd >= 0) ::close(entryFd);
        entryFd = -1;
    }

    void forgetFolders() {
        for (auto& [path, folder] : real)
            if (folder.fd >= 0) ::close(folder.fd);
        real.clear();
    }
};
thread_local ScopedFolders t_folders;

const ScopedFolder& scopedFolder(const std::string& folder) {
    auto it = t_folders.real.find(folder);
    if (it != t_folders.real.end()) return it->second;
    if (t_folders.real.size() >= 64) t_folders.forgetFolders();
    ScopedFolder found;
    found.real = realPath(folder);
    if (found.real) found.fd = ::open(found.real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return t_folders.real.emplace(folder, std::move(found)).first->second;
}

std::optional<std::string> realFolder(const std::string& folder) {
    if (!t_folders.active) return realPath(folder);
    return scopedFolder(folder).real;
}

// realPath of a folder's entry: inside a scope, an entry that is not a link
// resolves to its folder's resolved path and its own name.
std::optional<std::string> realEntry(const std::string& path) {
    auto slash = path.rfind('/');
    if (t_folders.active) t_folders.clearEntry();
    if (t_folders.active && slash != std::string::npos && slash > 0) {
        const char* name = path.c_str() + slash + 1;
        if (isEntryName(name)) {
            const ScopedFolder& folder = scopedFolder(path.substr(0, slash));
            struct stat st {};
            // The entry by name in the folder already resolved, not by every component of its path again.
            const int looked = folder.fd >= 0 ? ::fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW)
                                              : ::lstat(path.c_str(), &st);
            if (looked == 0 && !S_ISLNK(st.st_mode)) {
                t_folders.setEntry(path, st);
                if (folder.real) return joinedPath(*folder.real, name);
            }
        }
    }
    return realPath(path);
}

bool isInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix);
}

FolderContentEntry fromMusic(MusicFolderEntry&& m) {
    FolderContentEntry e;
    e.type = MediaTypeCode(m.type);
    e.name = std::move(m.name);
    e.ChildCount = m.childCount;
    e.ID = m.ID;
    e.media = std::move(m.media);
    e.playlist = std::move(m.playlist);
    e.pl_no = m.pl_no;
    return e;
}

FolderContentEntry fromAsset(AssetFolderEntry&& a) {
    FolderContentEntry e;
    e.type = MediaTypeCode(a.type);
    e.name = std::move(a.name);
    if (a.childCount) e.ChildCount = long(*a.childCount);
    e.asset = std::move(a.asset);
    return e;
}

std::vector<FolderContentEntry> assetContent(const std::string& path, long start, long count) {
    std::vector<FolderContentEntry> out;
    for (auto& a : LVAssetHelper::sharedInstance().getMediaContentForAssetDir(path, start, count))
        out.push_back(fromAsset(std::move(a)));
    return out;
}

// The text the root shows when nothing is shared: where to turn sharing on.
std::string notEnabledText() {
    std::string where = "\"" + NSLocalizedString("OPT_TITLE") + " > " + NSLocalizedString("OPT_AS_SERVER") + "\"";
    std::string format = NSLocalizedString("MSG_NOT_ENABLED");
    std::string out;
    bool filled = false;
    for (std::string::size_type i = 0; i < format.size(); ++i) {
        if (!filled && format.compare(i, 2, "%@") == 0) {
            out += where;
            filled = true;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

bool LVDataCenter::isTopFolderShared(const std::string& name, MediaTypeCode sharing) {
    if (name == "Photos" || name == "Videos") return sharing == MediaType::Asset || sharing == MediaType::All;
    if (name == "Music") return sharing == MediaType::Music || sharing == MediaType::All;
    if (name == "Files") return sharing == MediaType::All;
    return false;
}

std::optional<std::string> LVDataCenter::documentsPathForServerPath(const std::string& serverPath) {
    std::vector<std::string> parts = lv::pathComponents(serverPath);
    if (parts.size() < 2 || parts[0] != "$" || parts[1] != "Files") return std::nullopt;
    std::vector<std::string> stack;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.find('\0') != std::string::npos) return std::nullopt;
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
            continue;
        }
        stack.push_back(p);
    }
    std::string docs;
    if (t_folders.active && t_folders.docs) {
        docs = *t_folders.docs;
    } else {
        // Only followed, never created here: a missing folder holds no file.
        docs = Sandbox::documentsPathName();
        while (docs.size() > 1 && docs.ends_with('/')) docs.pop_back();
        if (t_folders.active) t_folders.docs = docs;
    }
    std::string path = docs;
    for (const auto& p : stack) path += "/" + p;
    // An entry right in the documents folder that is not a link lies inside
    // it, whatever the folder itself resolves to: one look at the entry, no
    // resolving of every component of the folder's path (a file request).
    if (stack.size() == 1) {
        struct stat st {};
        if (t_folders.active && t_folders.openEntries) {
            // Opened as it is checked: O_NOFOLLOW refuses a link (it takes
            // the full check below), and the descriptor's stat is the entry's
            // own. Non-blocking, so that a FIFO does not hold the open.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
            if (fd >= 0) {
                if (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
                    t_folders.setEntry(path, st, fd);
                    return path;
                }
                ::close(fd);
            }
        }
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            if (t_folders.active) t_folders.setEntry(path, st);
            return path;
        }
    }
    // A symbolic link inside the documents folder may still point out of it.
    // "Sharing" alone may: it is the link to the application group's folder,
    // and what lies below it stays inside that folder.
    if (auto real = realEntry(path)) {
        auto realDocs = realFolder(docs);
        if (realDocs && isInside(*real, *realDocs)) return path;
        if (stack.empty() || stack.front() != kSharingLink) return std::nullopt;
        auto realGroup = realFolder(Sandbox::appGroupPath());
        auto realLink = realFolder(docs + "/" + kSharingLink);
        if (!realGroup || !realLink || *realLink != *realGroup || !isInside(*real, *realGroup)) return std::nullopt;
    }
    return path;
}

std::optional<std::string> LVDataCenter::documentsEntryOf(const std::string& folder, const std::string& name,
                                                          struct stat& st) {
    if (!t_folders.active || !isEntryName(name)) return std::nullopt;
    const ScopedFolder& resolved = scopedFolder(folder);
    if (!resolved.real || resolved.fd < 0) return std::nullopt;
    if (::fstatat(resolved.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    return joinedPath(folder, name);
}

DocumentsPathScope::DocumentsPathScope(Entries entries) : outermost_(!t_folders.active) {
    if (outermost_) {
        t_folders.active = true;
        t_folders.openEntries = entries == Entries::Open;
    }
}

DocumentsPathScope::~DocumentsPathScope() {
    if (!outermost_) return;
    t_folders.active = false;
    t_folders.forgetFolders();
    t_folders.docs.reset();
    t_folders.clearEntry();
    t_folders.openEntries = false;
}

bool DocumentsPathScope::statOfEntry(const std::string& path, struct stat& st) {
    if (!t_folders.active || t_folders.entry.empty() || t_folders.entry != path) return false;
    st = t_folders.entryStat;
    return true;
}

int DocumentsPathScope::takeOpenEntry(const std::string& path, struct stat& st) {
    if (!t_folders.active || t_folders.entryFd < 0 || t_folders.entry != path) return -1;
    st = t_folders.entryStat;
    const int fd = t_folders.entryFd;
    t_folders.entryFd = -1;
    return fd;
}

std::vector<std::string> LVDataCenter::rootFolderNames(MediaTypeCode sharing, long* filesCount) const {
    std::vector<std::string> names;
    if (sharing == MediaType::Asset || sharing == MediaType::All) {
        names.push_back("Photos");
        names.push_back("Videos");
    }
    if (sharing == MediaType::Music || sharing == MediaType::All) names.push_back("Music");
    if (sharing == MediaType::All) {
        long n = folderListings_.count(docPath());
        if (n > 0) {
            names.push_back("Files");
            if (filesCount) *filesCount = n;
        }
    }
    return names;
}

std::optional<std::vector<FolderContentEntry>> LVDataCenter::getFolderContent(const std::string& path,
                                                                                long startFrom, long withCount) {
    const MediaTypeCode sharing = sharingMediaType();
    if (path == "$") {
        long filesCount = 0;
        std::vector<FolderContentEntry> list;
        for (const auto& name : rootFolderNames(sharing, &filesCount)) {
            long children = 0;
            if (name == "Photos") children = long(LVAssetHelper::sharedInstance().getMediaCountForAssetDir("$/Photos"));
            else if (name == "Videos") children = long(LVAssetHelper::sharedInstance().getMediaCountForAssetDir(kVideosPath));
            else if (name == "Music") children = LVMusicHelper::sharedInstance().getMediaCountInDir("$/Music");
            else children = filesCount;
            list.push_back(FolderContentEntry::folder(name, children));
        }
        if (list.empty()) list.push_back(FolderContentEntry::folder(notEnabledText(), 0));
        const long start = std::max(0L, startFrom);
        if (start >= long(list.size())) return std::nullopt;
        const long end = withCount <= 0 ? long(list.size()) : std::min(long(list.size()), start + std::min(withCount, LONG_MAX - start));
        return std::vector<FolderContentEntry>(std::make_move_iterator(list.begin() + start),
                                               std::make_move_iterator(list.begin() + end));
    }

    if (sharing == MediaType::None) return std::vector<FolderContentEntry>{};
    std::vector<std::string> parts = lv::pathComponents(path);
    if (parts.size() < 2) return std::nullopt;
    Log::info(kTag, "getFolderContent: %s", path.c_str());
    const long pageSize = withCount > 0 ? withCount : kDefaultPageSize;
    const long start = std::max(0L, startFrom);
    const std::string& top = parts[1];
    if (parts[0] != "$" || !isTopFolderShared(top, sharing)) return std::vector<FolderContentEntry>{};

    if (top == "Photos") return assetContent(path, start, pageSize);
    if (top == "Videos") return assetContent(kVideosPath, start, pageSize);
    if (top == "Music") {
        auto music = LVMusicHelper::sharedInstance().getMusicFolderContent(parts, start, pageSize);
        if (!music) return std::nullopt;
        std::vector<FolderContentEntry> out;
        for (auto& m : *music) out.push_back(fromMusic(std::move(m)));
        return out;
    }
    // "Files"
    std::vector<FolderContentEntry> out;
    auto folder = documentsPathForServerPath(path);
    if (!folder) return out;
    // Kept while the folder is unchanged: paging on costs no new listing.
    auto names = folderListings_.sortedContents(*folder);
    if (!names) return out;
    for (long i = start; i < long(names->size()) && long(out.size()) < pageSize; ++i) {
        FolderContentEntry e;
        e.type = MediaType::Files;
        e.name = (*names)[std::size_t(i)];
        out.push_back(std::move(e));
    }
    return out;
}

long LVDataCenter::getMediaCountInDir(const std::string& path) {
    const MediaTypeCode sharing = sharingMediaType();
    std::vector<std::string> parts = lv::pathComponents(path);
    if (parts.size() <= 1) {
        // As many as the root lists, the placeholder included.
        std::size_t n = rootFolderNames(sharing, nullptr).size();
        return n == 0 ? 1 : long(n);
    }
    if (sharing == MediaType::None) return 0;
    const std::string& top = parts[1];
    if (parts[0] != "$" || !isTopFolderShared(top, sharing)) return 0;
    if (top == "Photos") return long(LVAssetHelper::sharedInstance().getMediaCountForAssetDir(path));
    if (top == "Videos") return long(LVAssetHelper::sharedInstance().getMediaCountForAssetDir(kVideosPath));
    if (top == "Music") return LVMusicHelper::sharedInstance().getMediaCountInDir(path);
    auto folder = documentsPathForServerPath(path);
    return folder ? folderListings_.count(*folder) : 0;
}

std::optional<std::string> LVDataCenter::getTitleForDir(const std::string& path) {
    std::vector<std::string> parts = lv::pathComponents(path);
    if (parts.size() < 2) return std::string("Lumivo");
    if (parts.size() == 2) return NSLocalizedString(parts[1]);
    if (parts[1] == "Photos") return LVAssetHelper::sharedInstance().getTitleForAssetDir(path);
    if (parts.size() == 3 && parts[1] == "Music") return NSLocalizedString(parts[2]);
    return parts.back();
}

} // namespace lv
