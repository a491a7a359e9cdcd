/*
 * Keeps ready-made text per variant and path, and gives it back only while the facts stored beside
 * it still match. The number from variantOf is what appendTo and keep work with; after a false
 * from appendTo, the text built instead can be given to keep. Files described by a stat and songs
 * described by a media item share the same tables and the same private lookup and store steps.
 * Lookups share the mutex, changes hold it alone, and one byte count covers all variants.
 */
#include "server/BrowseTextCache.h"

#include <mutex>

namespace lv {

namespace {

// What an entry costs besides its text: its key, node and strings' headers.
constexpr std::size_t kEntryOverhead = 128;

} // namespace

// Seconds and nanoseconds become one number (2 s and 5 ns give 2000000005), so two writes within
// one second can still be told apart.
BrowseTextCache::Version BrowseTextCache::versionOf(const struct stat& st) {
    return Version{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

const BrowseTextCache::Variant* BrowseTextCache::find(std::uint64_t id) const {
    for (const Variant& v : variants_)
        if (v.id == id) return &v;
    return nullptr;
}

std::uint64_t BrowseTextCache::variantOf(const std::string& variant) {
    {
        std::shared_lock lock(mutex_);
        for (const Variant& v : variants_)
            if (v.key == variant) return v.id;
    }
    // Another thread may have added the variant between the two locks. Without this second search
    // one key could get two numbers.
    std::unique_lock lock(mutex_);
    for (const Variant& v : variants_)
        if (v.key == variant) return v.id;
    // nextId_ is not reset by the clearing, so a number handed out earlier finds nothing rather
    // than another variant's text.
    if (variants_.size() >= kMaxVariants) clearLocked();
    variants_.push_back(Variant{variant, nextId_++, {}});
    return variants_.back().id;
}

bool BrowseTextCache::appendLocked(std::string& out, std::uint64_t variant, const std::string& key,
                                   const Version& version, const MPMediaItem* song, std::string_view ext) const {
    const Variant* v = find(variant);
    if (!v) return false;
    auto it = v->texts.find(key);
    if (it == v->texts.end() || !(it->second.version == version)) return false;
    // A lookup with a song needs the same song and extension; one without a song refuses an entry
    // that holds one. Neither kind is answered with the other's text.
    if (song ? !(it->second.song == *song) || it->second.ext != ext : bool(it->second.song)) return false;
    out += it->second.text;
    return true;
}

bool BrowseTextCache::appendTo(std::string& out, std::uint64_t variant, const std::string& file,
                               const struct stat& st) const {
    std::shared_lock lock(mutex_);
    return appendLocked(out, variant, file, versionOf(st), nullptr, {});
}

bool BrowseTextCache::appendTo(std::string& out, std::uint64_t variant, const std::string& path,
                               const MPMediaItem& song, std::uint64_t size, std::string_view ext) const {
    std::shared_lock lock(mutex_);
    // There is no stat here, so device, inode and time stay zero; the size, the song and the
    // extension decide whether the text still fits.
    return appendLocked(out, variant, path, Version{0, 0, std::int64_t(size), 0}, &song, ext);
}

void BrowseTextCache::keep(std::uint64_t variant, const std::string& file, const struct stat& st,
                           std::string_view text) {
    std::unique_lock lock(mutex_);
    keepLocked(variant, file, versionOf(st), nullptr, {}, text);
}

void BrowseTextCache::keep(std::uint64_t variant, const std::string& path, const MPMediaItem& song,
                           std::uint64_t size, std::string_view ext, std::string_view text) {
    std::unique_lock lock(mutex_);
    keepLocked(variant, path, Version{0, 0, std::int64_t(size), 0}, &song, ext, text);
}

void BrowseTextCache::keepLocked(std::uint64_t variant, const std::string& key, const Version& version,
                                 const MPMediaItem* song, std::string_view ext, std::string_view text) {
    // A variant forgotten since its number was handed out: nothing to keep it under.
    auto* v = const_cast<Variant*>(find(variant));
    if (!v) return;
    const std::size_t cost = key.size() + ext.size() + text.size() + kEntryOverhead;
    auto& texts = v->texts;
    auto it = texts.find(key);
    if (it != texts.end()) {
        // Must take off exactly what was added for the old entry, or the unsigned total drifts and
        // can wrap below zero.
        bytes_ -= key.size() + it->second.ext.size() + it->second.text.size() + kEntryOverhead;
        texts.erase(it);
    }
    // A text larger than the limit by itself is still kept, alone, after the others are dropped.
    if (bytes_ + cost > kMaxBytes) {
        // Starts over, keeping the variants' numbers valid.
        for (auto& each : variants_) each.texts.clear();
        bytes_ = 0;
    }
    texts.emplace(key, Entry{version, song ? *song : MPMediaItem(), std::string(ext), std::string(text)});
    bytes_ += cost;
}

void BrowseTextCache::clear() {
    std::unique_lock lock(mutex_);
    clearLocked();
}

void BrowseTextCache::clearLocked() {
    variants_.clear();
    bytes_ = 0;
}

std::size_t BrowseTextCache::bytes() const {
    std::shared_lock lock(mutex_);
    return bytes_;
}

} // namespace lv
