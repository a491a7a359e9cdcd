#pragma once
// What a browse answer tells of a documents file beyond its name and size:
// a song's or video's duration, whether a song carries an embedded picture,
// a photo's pixel size and an MP4's DLNA profile. Reading them opens the
// file (FFmpeg, TagLib, the picture's header), so each file's facts are read
// once per version of the file (its path, size and modification time) and
// kept here; a folder's files are read ahead on a worker of their own, off
// the request that first met the folder.
//
// Thread: any. One lock guards the index; files are read outside it.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lv {

class DispatchQueue;

class DocumentFileFacts {
public:
    struct Facts {
        std::optional<std::uint32_t> seconds;  // songs and videos
        bool picture = false;                  // a song's embedded picture
        bool sizeKnown = false;                // photos: the header told the pixel size
        int width = 0, height = 0;
        std::string mp4Profile;                // MP4 videos: the DLNA profile their streams tell
    };

    // `store`: a folder where each documents folder's facts are kept between
    // runs, one file per folder, read when the folder is first met and
    // written once it was read ahead; empty: kept in memory only.
    explicit DocumentFileFacts(std::string store = {});
    ~DocumentFileFacts();
    // The application's, kept in the caches folder.
    static DocumentFileFacts& shared();

    // The facts of `file` as `st` describes it now: from the index when this
    // version is known, else read now and kept.
    Facts factsOf(const std::string& file, const struct stat& st);
    // The facts of `file` if this version is known, without reading it.
    std::optional<Facts> knownFactsOf(const std::string& file, const struct stat& st) const;
    // Reads ahead the facts of the files directly in `folder` that the index
    // does not know yet, in the background; a folder already being read is
    // not queued again.
    void readAhead(const std::string& folder);
    // Like an index's scan: the facts of the media files in `root` and the
    // folders below it (links not followed, at most `maxFolders` in all, the
    // top ones first) that the store does not hold yet are read in the
    // background and written to the store, not kept in memory: a folder's
    // first browse then takes them from the store. Unchanged files are not
    // read again. Nothing without a store.
    void indexAhead(const std::string& root, std::size_t maxFolders);
    // Waits for the reading ahead queued so far (tests and benchmarks).
    void waitForReadAhead();
    // Drops the folders queued to be read ahead and waits for the file being
    // read (a server that stops); later folders are read ahead again.
    void stopReadingAhead();

    // Whether a file named so has facts worth reading (media and photos).
    static bool hasFacts(const std::string& name);

private:
    struct Entry {
        long long size = 0, mtimeNs = 0;
        Facts facts;
    };
    static Facts read(const std::string& file);
    void keep(const std::string& file, const struct stat& st, Facts facts);
    // The stored facts of `folder`, taken in once (a version the index
    // already holds stays as it is).
    void loadFolder(std::string_view folder);
    // Calls `each` for the media files directly in `folder` (regular files,
    // links followed) until the reading ahead is stopped; true when the
    // folder was listed to its end. `subfolders`, when given, receives the
    // folders in it (links not followed).
    bool forEachMediaFile(
        const std::string& folder, unsigned generation,
        const std::function<void(const std::string& file, const std::string& name, const struct stat& st)>& each,
        std::vector<std::string>* subfolders = nullptr) const;
    // On the worker: one folder of indexAhead; the folders in it go to `subfolders`.
    void indexFolder(const std::string& folder, unsigned generation, std::vector<std::string>& subfolders);
    // Writes what the index holds of `folder` to its file in the store.
    void saveFolder(const std::string& folder);
    std::string storeFileOf(std::string_view folder) const;

    mutable std::mutex mutex_;
    // Transparent look-ups: a path's folder and name are found without copies.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    template <class V> using ByName = std::unordered_map<std::string, V, Hash, std::equal_to<>>;
    // By folder, then by name in it: a folder's path is kept once, not with
    // each of its files.
    // A folder's file in the store, read (none for a missing or damaged
    // file, or another folder's) and written whole.
    ByName<Entry> readStore(std::string_view folder) const;
    void writeStore(const std::string& folder, const ByName<Entry>& files) const;

    ByName<ByName<Entry>> index_;
    std::size_t entries_ = 0;
    std::set<std::string> reading_;
    std::string store_;
    std::set<std::string, std::less<>> loaded_;  // folders whose stored facts were taken in
    std::atomic<bool> stopping_{false};
    // Reading ahead queued before the last stopReadingAhead is dropped.
    std::atomic<unsigned> generation_{0};
    // Last: destroyed first, so that their workers end before the index does.
    std::unique_ptr<DispatchQueue> indexQueue_;
    std::unique_ptr<DispatchQueue> queue_;
};

} // namespace lv
