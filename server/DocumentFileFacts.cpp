/*
 * Finds and remembers what can only be learned by opening a media file: its length, picture, pixel
 * size and MP4 profile. factsOf asks the index in memory, then the folder's store file from an
 * earlier run, and only then reads the file. Two workers do this ahead of time: readAhead fills
 * the index for one folder and saves it, while indexAhead walks a tree and mainly updates store
 * files. Facts count only while the file's size and modification time match. mutex_ guards the
 * index and its bookkeeping but is not held while files are read.
 */
#include "server/DocumentFileFacts.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/Sandbox.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MediaProfile.h"
#include "platform/media/MusicTags.h"
#include "server/MediaObjectFields.h"
#include "server/ServerPath.h"
#include "shell/LVDataCenter.h"

namespace lv {

namespace {

// More files than any folder a person keeps: past it the index starts over
// rather than grow without bound.
constexpr std::size_t kMaxFacts = 200000;

long long mtimeNsOf(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool isPhotoExtension(const std::string& ext) { return ext == "jpg" || ext == "jpeg" || ext == "png"; }

} // namespace

DocumentFileFacts::DocumentFileFacts(std::string store)
    : store_(std::move(store)),
      indexQueue_(std::make_unique<DispatchQueue>("lumivo.file-index")),
      queue_(std::make_unique<DispatchQueue>("lumivo.file-facts")) {}

DocumentFileFacts::~DocumentFileFacts() {
    // Queued folders are dropped, not read: the worker sees this between files.
    stopping_ = true;
    // The queued blocks use this object's members, so both queues go before any of those are
    // destroyed.
    queue_.reset();
    indexQueue_.reset();
}

DocumentFileFacts& DocumentFileFacts::shared() {
    static DocumentFileFacts facts(Sandbox::cachesPath() + "/DocumentFacts");
    return facts;
}

// A folder's file in the store: its first line names the store's form and
// the folder (two folders whose names hash alike are told apart), then one
// line per file: size, modification time (ns), seconds or "-", picture,
// pixel size known, width, height, MP4 profile or "-", and the file's name,
// separated by tabs.
namespace {
// readStore compares the whole first line, so a change to the line layout needs a new number here;
// files with another number are then ignored and written afresh.
constexpr std::string_view kStoreHead = "lumivo document facts 1\t";

// A tab inside a name or folder would shift the fields, and a newline would split the line.
bool storable(std::string_view text) { return text.find_first_of("\t\n") == std::string_view::npos; }

// The whole field has to be the number: "12x" parses as 12 but stops before the x and is refused.
// out may have been changed even then, so callers drop the entry.
template <class T> bool number(std::string_view field, T& out) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    return error == std::errc() && end == field.data() + field.size() && !field.empty();
}
} // namespace

std::string DocumentFileFacts::storeFileOf(std::string_view folder) const {
    char name[32];
    // Folders whose hashes collide share one file. The last one written holds it, and the other
    // reads as empty because the first line names a different folder.
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string_view>()(folder));
    return store_ + "/" + name;
}

DocumentFileFacts::ByName<DocumentFileFacts::Entry> DocumentFileFacts::readStore(std::string_view folder) const {
    ByName<Entry> files;
    std::ifstream in(storeFileOf(folder), std::ios::binary);
    std::string line;
    // No file, another form and another folder all give an empty map, which callers treat as
    // nothing known.
    if (!std::getline(in, line) || line != std::string(kStoreHead) + std::string(folder)) return files;
    while (std::getline(in, line)) {
        std::string_view fields[9];
        std::string_view rest = line;
        std::size_t count = 0;
        for (; count < 9; ++count) {
            // Only the first eight fields end at a tab; the ninth, the name, takes the rest of the
            // line. A line with three tabs stops with count at 3 and is skipped below.
            const auto tab = count < 8 ? rest.find('\t') : std::string_view::npos;
            if (count < 8 && tab == std::string_view::npos) break;
            fields[count] = rest.substr(0, tab);
            if (tab != std::string_view::npos) rest.remove_prefix(tab + 1);
        }
        Entry entry;
        int picture = 0, sizeKnown = 0;
        if (count != 9 || fields[8].empty() || !number(fields[0], entry.size) || !number(fields[1], entry.mtimeNs) ||
            !number(fields[3], picture) || !number(fields[4], sizeKnown) || !number(fields[5], entry.facts.width) ||
            !number(fields[6], entry.facts.height))
            continue;
        // "-" leaves the length unset, which is different from a stored 0.
        if (fields[2] != std::string_view("-")) {
            std::uint32_t seconds = 0;
            if (!number(fields[2], seconds)) continue;
            entry.facts.seconds = seconds;
        }
        entry.facts.picture = picture != 0;
        entry.facts.sizeKnown = sizeKnown != 0;
        if (fields[7] != std::string_view("-")) entry.facts.mp4Profile = std::string(fields[7]);
        files.try_emplace(std::string(fields[8]), std::move(entry));
    }
    return files;
}

void DocumentFileFacts::writeStore(const std::string& folder, const ByName<Entry>& files) const {
    if (store_.empty() || !storable(folder)) return;
    std::string text = std::string(kStoreHead) + folder + "\n";
    for (const auto& [name, e] : files) {
        // A file left out here is only read again in a later run. A profile that is itself "-"
        // would come back as no profile.
        if (!storable(name) || !storable(e.facts.mp4Profile) || e.facts.mp4Profile == "-") continue;
        text += std::to_string(e.size) + "\t" + std::to_string(e.mtimeNs) + "\t" +
                (e.facts.seconds ? std::to_string(*e.facts.seconds) : std::string("-")) + "\t" +
                (e.facts.picture ? "1" : "0") + "\t" + (e.facts.sizeKnown ? "1" : "0") + "\t" +
                std::to_string(e.facts.width) + "\t" + std::to_string(e.facts.height) + "\t" +
                (e.facts.mp4Profile.empty() ? std::string("-") : e.facts.mp4Profile) + "\t" + name + "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(store_, ec);
    AtomicFile::write(storeFileOf(folder), text);
}

void DocumentFileFacts::loadFolder(std::string_view folder) {
    if (store_.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The folder is marked before its store file is read, so a second caller returns at once
        // and may read a media file itself meanwhile. The mark stays even when the store had
        // nothing, so the disk is not asked each time.
        if (!loaded_.emplace(folder).second) return;
    }
    ByName<Entry> read = readStore(folder);
    std::lock_guard<std::mutex> lock(mutex_);
    auto& files = index_[std::string(folder)];
    for (auto& [name, entry] : read) {
        if (entries_ >= kMaxFacts) break;
        // An entry already in the index was put there during this run, so the stored one does not
        // replace it.
        auto [it, added] = files.try_emplace(name, std::move(entry));
        if (added) ++entries_;
    }
}

void DocumentFileFacts::saveFolder(const std::string& folder) {
    if (store_.empty()) return;
    ByName<Entry> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(folder);
        if (it == index_.end()) return;
        // Copied under the lock so that lookups do not wait for the disk while the file is
        // written.
        files = it->second;
    }
    writeStore(folder, files);
}

// Decides by name alone, without opening the file. forEachMediaFile passes over the names refused
// here, so neither worker reads them.
bool DocumentFileFacts::hasFacts(const std::string& name) {
    const MediaTypeCode kind = LVDataCenter::getMediaTypeForFile(name);
    if (kind == MediaType::Music || kind == MediaType::Video) return true;
    return isPhotoExtension(ServerPath::lowerAscii(ServerPath::extensionOf(name)));
}

DocumentFileFacts::Facts DocumentFileFacts::read(const std::string& file) {
    Facts facts;
    const std::string name = ServerPath::lastComponent(file);
    const std::string ext = ServerPath::lowerAscii(ServerPath::extensionOf(name));
    const MediaTypeCode kind = LVDataCenter::getMediaTypeForFile(name);
    if (kind == MediaType::Music || kind == MediaType::Video) {
        AVAsset media = AVAsset::assetWithURL(file);
        facts.seconds = MediaObjectFields::wholeSeconds(CMTimeGetSeconds(media.duration()));
        if (kind == MediaType::Music && ext == "mp3") facts.picture = !MusicTags::pictures(file, true).empty();
    }
    // Tested apart from the kind above because one file can need several readers: a video of this
    // type gets both its length and its profile.
    if (PLT_MimeType::GetMimeType(name) == "video/mp4") facts.mp4Profile = MediaProfile::dlnaProfileOfMP4(file);
    if (isPhotoExtension(ext)) facts.sizeKnown = MediaObjectFields::photoPixelSize(file, facts.width, facts.height);
    return facts;
}

void DocumentFileFacts::keep(const std::string& file, const struct stat& st, Facts facts) {
    const auto [folder, name] = folderAndName(file);
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_ >= kMaxFacts) {
        index_.clear();
        // Forgotten together with the index, so that a folder met again is loaded from its store
        // file instead of having its media files read anew.
        loaded_.clear();
        entries_ = 0;
    }
    auto& files = index_[std::string(folder)];
    // Finds the entry or adds an empty one, and the next line fills it either way. Replacing a
    // changed file's facts therefore does not raise entries_.
    auto [it, added] = files.try_emplace(std::string(name));
    it->second = Entry{static_cast<long long>(st.st_size), mtimeNsOf(st), std::move(facts)};
    if (added) ++entries_;
}

std::optional<DocumentFileFacts::Facts> DocumentFileFacts::knownFactsOf(const std::string& file,
                                                                        const struct stat& st) const {
    const auto [folder, name] = folderAndName(file);
    std::lock_guard<std::mutex> lock(mutex_);
    auto files = index_.find(folder);
    if (files == index_.end()) return std::nullopt;
    auto it = files->second.find(name);
    // An outdated entry is left in place and just not used; the keep after a new read overwrites
    // it. The facts are returned as a copy because the entry may go once the lock is released.
    if (it == files->second.end() || it->second.size != static_cast<long long>(st.st_size) ||
        it->second.mtimeNs != mtimeNsOf(st))
        return std::nullopt;
    return it->second.facts;
}

DocumentFileFacts::Facts DocumentFileFacts::factsOf(const std::string& file, const struct stat& st) {
    if (auto known = knownFactsOf(file, st)) return *known;
    // A folder first met in this run: what an earlier run read of it.
    loadFolder(folderAndName(file).first);
    if (auto known = knownFactsOf(file, st)) return *known;
    // Read outside the lock: other files are looked up meanwhile.
    Facts facts = read(file);
    // st was taken before the read, so if the file changes meanwhile the next lookup sees another
    // size or time and reads it again. Two threads that both miss read the file twice, and the
    // later keep stays.
    keep(file, st, facts);
    return facts;
}

void DocumentFileFacts::readAhead(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // reading_ holds the folders queued or being read; asking again for one of them does
        // nothing until its block has ended.
        if (!reading_.insert(folder).second) return;
    }
    // The generation is taken when the block is queued, not when it runs. A stopReadingAhead in
    // between makes the two differ, and the walk ends before its first file.
    queue_->async([this, folder, generation = generation_.load()] {
        loadFolder(folder);
        // Stays false when every file was already known, so the store file is not rewritten for
        // nothing. A walk cut short by a new generation still saves what it read.
        bool read = false;
        forEachMediaFile(folder, generation, [&](const std::string& file, const std::string&, const struct stat& st) {
            if (knownFactsOf(file, st)) return;
            keep(file, st, DocumentFileFacts::read(file));
            read = true;
        });
        // What this run read of the folder is there for the next one.
        if (read && !stopping_) saveFolder(folder);
        std::lock_guard<std::mutex> lock(mutex_);
        // Reached after a cut walk too; a folder left in the set would never be read ahead again.
        reading_.erase(folder);
    });
}

bool DocumentFileFacts::forEachMediaFile(
    const std::string& folder, unsigned generation,
    const std::function<void(const std::string& file, const std::string& name, const struct stat& st)>& each,
    std::vector<std::string>* subfolders) const {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end && !stopping_ && generation == generation_; it.increment(ec)) {
        if (subfolders) {
            std::error_code kind;
            // Links to folders are not followed, so the walk cannot run in circles. They go on to
            // the checks below, where stat shows them not to be regular files.
            if (it->is_directory(kind) && !it->is_symlink(kind)) {
                subfolders->push_back(it->path().string());
                continue;
            }
        }
        const std::string name = it->path().filename().string();
        if (!hasFacts(name)) continue;
        const std::string file = it->path().string();
        struct stat st {};
        // stat follows links, so a link to a media file counts with its target's size and time. A
        // folder with a media file's name is dropped here.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) each(file, name, st);
    }
    // True only when the folder was listed to its end. After an error the iterator also equals
    // end, so ec has to be tested as well; indexFolder relies on this before it drops files as
    // gone.
    return !ec && it == end;
}

void DocumentFileFacts::indexAhead(const std::string& root, std::size_t maxFolders) {
    if (store_.empty()) return;
    // A worker of its own: a browse's reading ahead of the folder it met
    // does not wait for the walk.
    indexQueue_->async([this, root, maxFolders, generation = generation_.load()] {
        // Behind whatever the person is doing: this worker only ever walks.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        // Breadth first: the folders a controller opens first are indexed first.
        std::deque<std::string> folders{root};
        // done counts folders taken from the queue: with maxFolders 3, a root with five subfolders
        // gets itself and the first two indexed.
        for (std::size_t done = 0; !folders.empty() && done < maxFolders; ++done) {
            if (stopping_ || generation != generation_) break;
            const std::string folder = std::move(folders.front());
            folders.pop_front();
            std::vector<std::string> below;
            indexFolder(folder, generation, below);
            for (std::string& sub : below) folders.push_back(std::move(sub));
        }
        // Opening many files left the worker's heap full of holes: the free
        // pages go back.
        ::malloc_trim(0);
    });
}

// Brings one folder's store file up to date and hands its subfolders back to the walk. It works on
// its own copy of the stored entries, so a large tree does not fill the index: only folders
// already in loaded_ get new facts there.
void DocumentFileFacts::indexFolder(const std::string& folder, unsigned generation,
                                    std::vector<std::string>& subfolders) {
    bool inIndex = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inIndex = loaded_.count(folder) != 0;
    }
    ByName<Entry> files = readStore(folder);
    bool changed = false;
    std::set<std::string, std::less<>> seen;
    const bool whole = forEachMediaFile(folder, generation, [&](const std::string& file, const std::string& name,
                                                                const struct stat& st) {
        seen.insert(name);
        auto stored = files.find(name);
        if (stored != files.end() && stored->second.size == static_cast<long long>(st.st_size) &&
            stored->second.mtimeNs == mtimeNsOf(st))
            return;
        // A browse may have read this file already in this run; its facts then go to the store
        // without opening the file again.
        std::optional<Facts> facts = knownFactsOf(file, st);
        if (!facts) {
            facts = read(file);
            // A folder a browse has met is answered from the index.
            if (inIndex) keep(file, st, *facts);
        }
        files.insert_or_assign(name, Entry{static_cast<long long>(st.st_size), mtimeNsOf(st), std::move(*facts)});
        changed = true;
    }, &subfolders);
    // Files gone from a folder listed to its end leave the store.
    if (whole)
        for (auto it = files.begin(); it != files.end();)
            if (seen.count(it->first)) {
                ++it;
            } else {
                // erase returns the entry after the removed one, so the iterator is stepped
                // forward only in the other branch.
                it = files.erase(it);
                changed = true;
            }
    // A walk cut short by a new generation still writes what it found, and the stored lines of
    // files it did not reach stay.
    if (changed && !stopping_) writeStore(folder, files);
}

// Cancels nothing: queued folders are read to the end first, unlike in stopReadingAhead.
void DocumentFileFacts::waitForReadAhead() {
    indexQueue_->waitIdle();
    queue_->waitIdle();
}

void DocumentFileFacts::stopReadingAhead() {
    // Raised before the waits, so a running walk ends after the file in hand and blocks already
    // queued read no media files. The queues stay usable, since later calls carry the new
    // generation.
    ++generation_;
    indexQueue_->waitIdle();
    queue_->waitIdle();
}

} // namespace lv
