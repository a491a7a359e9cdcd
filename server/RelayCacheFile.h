#pragma once
// File operations the relays' cache files share: unique names, appends,
// positioned reads and the copy of a file's tail that trimming goes through.
// Errors show as fewer bytes (or false); nothing throws.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/Error.h"

namespace lv::RelayCacheFile {

// A relay read into a buffer of its own: `read(buffer, size)` fills it and
// gives the bytes read, or nullopt for nothing.
template <class Read>
std::optional<Data> readIntoData(std::int64_t length, Read read) {
    Data out(static_cast<std::size_t>(length > 0 ? length : 0));
    std::optional<std::size_t> got = read(out.data(), out.size());
    if (!got) return std::nullopt;
    out.resize(*got);
    return out;
}

// The bytes a server read of up to `asked` bytes takes from a window whose
// cached bytes reach `cachedAhead` bytes past the read's offset. What is
// cached goes in one read, up to `asked`; a read at the download front asks
// for no more than kPromptRead, so its wait for the first bytes is no longer
// than with the server's usual block.
constexpr std::size_t kPromptRead = 64 * 1024;
// The server block the relays' bodies ask for (their reads return short).
constexpr std::size_t kBodyBlock = 256 * 1024;
// The most a relay's body sent from its cache file (sendfile) takes at a time.
constexpr std::size_t kSendBlock = 1048576;
inline std::size_t promptReadSize(std::size_t asked, std::int64_t cachedAhead) {
    if (asked <= kPromptRead) return asked;
    if (cachedAhead <= static_cast<std::int64_t>(kPromptRead)) return kPromptRead;
    return cachedAhead < static_cast<std::int64_t>(asked) ? static_cast<std::size_t>(cachedAhead) : asked;
}

// A relay body sent from its cache file to `socket`: `length` bytes from
// `offset`, in pieces of at most kSendBlock so that the window hears of the
// progress (suspension, resumption, trims) as it does of reads; the first
// piece sized as a prompt read, the window's cached bytes reaching
// `cachedEnd`. `send(at, size, first)` sends one piece and gives the bytes
// sent, nullopt or 0 to stop. Gives the bytes sent in all.
template <class Send>
std::int64_t sendInPieces(std::int64_t offset, std::int64_t length, std::int64_t cachedEnd, Send send) {
    std::int64_t sent = 0;
    for (bool first = true; sent < length; first = false) {
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - sent, kSendBlock));
        if (first) want = promptReadSize(want, cachedEnd - offset);
        std::optional<std::size_t> got = send(offset + sent, want, first);
        if (!got || *got == 0) break;
        sent += static_cast<std::int64_t>(*got);
    }
    return sent;
}

// A cache file kept open for its appends and positioned reads: a window
// appends every received chunk and serves every read of the TV, and opening
// the file for each of them costs more than the copy itself.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Creates `path` empty (an existing file is replaced) and opens it.
    bool create(const std::string& path);
    // Opens `path` as it is (after a trim replaced the file).
    bool reopen(const std::string& path);
    // Opens `path` for reads only.
    bool openForReading(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // For a window whose file holds the medium's bytes from `cacheOffset` on
    // (`cacheLength` of them): a descriptor of its own for the open file when
    // it holds all of [offset, offset + length) (the caller closes it), and
    // where `offset` lies in it; -1 otherwise.
    int duplicateRange(std::int64_t cacheOffset, std::int64_t cacheLength, std::int64_t offset, std::int64_t length,
                       std::int64_t& fileOffset) const;
    // Appends; the bytes written. Fewer than `size` (a full disk): `error`
    // gets the reason.
    std::size_t append(const std::uint8_t* data, std::size_t size, int* error = nullptr);
    // Up to `length` bytes at `offset` into `buffer`: the bytes read; fewer
    // at the end, none when unreadable.
    std::size_t read(std::int64_t offset, std::uint8_t* buffer, std::size_t length) const;
    // The file's bytes below `offset` were read and are not needed again
    // soon: the appended bytes go to disk in blocks of kWritebackBlock, and
    // the pages of those well below `offset` that are on disk leave the page
    // cache, so that the next appends reuse free pages instead of making the
    // system reclaim others (which cost several times the write itself). A
    // later read of them reads the disk. Same thread as append.
    void releaseBelow(std::int64_t offset);
    // Up to `length` bytes at `offset` onto the connected `socket`
    // (sendfile; a socket that cannot take more is waited for, 120 s at
    // most, as long as the server keeps an idle connection): the bytes sent,
    // fewer when the socket failed.
    std::size_t sendTo(int socket, std::int64_t offset, std::size_t length) const;
    // The same from a descriptor of its own for the file (duplicateRange).
    static std::size_t sendTo(int fd, int socket, std::int64_t offset, std::size_t length);
    // A descriptor of its own for the open file (the caller closes it); -1 when none.
    int duplicate() const;
    // The whole file was read and is not needed again soon: its pages that
    // are on disk leave the page cache (a later read reads the disk).
    void dropPages() const;

private:
    static constexpr std::int64_t kReserveStep = 32 * 1048576;
    static constexpr std::int64_t kWritebackBlock = 8 * 1048576;
    // What stays cached below the offset releaseBelow is given.
    static constexpr std::int64_t kKeptBehind = 16 * 1048576;
    int fd_ = -1;
    // Bytes below these were sent to disk and left the page cache.
    std::int64_t writtenBack_ = 0;
    std::int64_t released_ = 0;
    // The file's length as appended, -1 until the first append looks.
    std::int64_t end_ = -1;
    // Blocks are allocated up to here (beyond the length, unread).
    std::int64_t reserved_ = 0;
};

// A file just written whole starts going to disk, so that its pages can
// leave the page cache once it has been read (File::dropPages).
void startWriteback(const std::string& path);
// "<prefix>_HHmmss_<n><extension>", n a number no other file of this process has.
std::string newName(const std::string& prefix, const std::string& extension);
// Whether `name` is one of the relays' cache files (windows, stream
// segments, trims): nothing else in the cache folder has such a name.
bool isRelayFileName(const std::string& name);
// Deletes the relays' cache files in `dir` (left by a crash); the number deleted.
int removeLeftovers(const std::string& dir);
// removeLeftovers on the cache folder, once a process, before the relays'
// first file: every relay singleton calls it when it is made.
void removeLeftoversOnce();
// The error of a write that fell short (a full disk), for the relays' failure reports.
Error writeError(int error);
// Creates `path` empty (an existing file is replaced); false when it cannot.
bool createEmpty(const std::string& path);
// Appends `data`; the bytes written.
std::size_t append(const std::string& path, const Data& data);
// Replaces `path` by its bytes from `start` on, copied 1 MiB at a time
// through `temp`; false (and `path` unchanged) on failure.
bool keepTail(const std::string& path, std::int64_t start, const std::string& temp);

// The copy behind a trim: a file's bytes from `start` on, copied 1 MiB at a
// time into `temp`, which then takes the file's place. The temporary file
// goes when the copy is dropped unfinished.
class TailCopy {
public:
    TailCopy() = default;
    ~TailCopy();
    TailCopy(const TailCopy&) = delete;
    TailCopy& operator=(const TailCopy&) = delete;

    bool open(const std::string& path, std::int64_t start, const std::string& temp);
    // Copies on up to `end` of the source (its end of file at most).
    bool copyTo(std::int64_t end);
    // Ends the copy and moves it in place of `path`.
    bool commit(const std::string& path);

private:
    int in_ = -1, out_ = -1;
    std::int64_t position_ = 0;
    std::string temp_;
};

// Trims a window's cache file at `path` of its first `cut` bytes while the
// window goes on appending to it, holding `lock` (the window's lock, which
// its download's appends take) only for the last few bytes and the swap: a
// trim copies hundreds of megabytes. With `lock` held: `cached()` gives the
// file's length, `same()` whether the file is still the one whose copy
// began (no reset, no truncation), `swapIn()` moves the window onto the
// trimmed file. False when nothing was trimmed.
// Tests: called by trimFront on its thread after each copy made without the
// lock (empty: nothing).
void setTrimCopyHook(std::function<void()> hook);
bool trimFront(std::recursive_mutex& lock, const std::string& path, std::int64_t cut,
               const std::function<std::int64_t()>& cached, const std::function<bool()>& same,
               const std::function<void()>& swapIn);

} // namespace lv::RelayCacheFile
