/*
 * Stores finished text by path, in one table per variant, beside the file version it was made for.
 * A changed file needs no invalidation: its new stat no longer matches, appendTo returns false,
 * and the next keep replaces the text. Lookups take the mutex shared, changes take it alone.
 */
#include "server/DocumentDidlCache.h"

#include <mutex>

namespace lv {

namespace {

// What an entry costs besides its text: its key, node and strings' headers.
constexpr std::size_t kEntryOverhead = 128;

} // namespace

DocumentDidlCache::Version DocumentDidlCache::versionOf(const struct stat& st) {
    return Version{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

const DocumentDidlCache::Variant* DocumentDidlCache::find(std::uint64_t id) const {
    for (const Variant& v : variants_)
        if (v.id == id) return &v;
    return nullptr;
}

std::uint64_t DocumentDidlCache::variantOf(const std::string& variant) {
    {
        std::shared_lock lock(mutex_);
        for (const Variant& v : variants_)
            if (v.key == variant) return v.id;
    }
    std::unique_lock lock(mutex_);
    // Searched again because the variant may have been added while no lock was held.
    for (const Variant& v : variants_)
        if (v.key == variant) return v.id;
    // A ninth variant drops the eight before it with their texts. Numbering goes on, so their old
    // numbers match nothing from then on.
    if (variants_.size() >= kMaxVariants) clearLocked();
    variants_.push_back(Variant{variant, nextId_++, {}});
    return variants_.back().id;
}

bool DocumentDidlCache::appendTo(std::string& out, std::uint64_t variant, const std::string& file,
                                 const struct stat& st) const {
    std::shared_lock lock(mutex_);
    const Variant* v = find(variant);
    if (!v) return false;
    const auto& texts = v->texts;
    auto it = texts.find(file);
    if (it == texts.end() || !(it->second.version == versionOf(st))) return false;
    out += it->second.text;
    return true;
}

void DocumentDidlCache::keep(std::uint64_t variant, const std::string& file, const struct stat& st,
                             std::string_view text) {
    std::unique_lock lock(mutex_);
    // A variant forgotten since its number was handed out: nothing to keep it under.
    auto* v = const_cast<Variant*>(find(variant));
    if (!v) return;
    const std::size_t cost = file.size() + text.size() + kEntryOverhead;
    auto& texts = v->texts;
    auto it = texts.find(file);
    if (it != texts.end()) {
        // The old cost leaves before the new one is added below: for a 10-byte path, a text going
        // from 1000 to 1500 bytes takes off 1138 and adds 1638.
        bytes_ -= file.size() + it->second.text.size() + kEntryOverhead;
        it->second.version = versionOf(st);
        it->second.text.assign(text);
    } else {
        if (bytes_ + cost > kMaxBytes) {
            // Starts over, keeping the variants' numbers valid.
            for (auto& each : variants_) each.texts.clear();
            bytes_ = 0;
        }
        // The clearing above empties the tables but leaves the variants in place, so the reference
        // texts is still valid here.
        texts.emplace(file, Entry{versionOf(st), std::string(text)});
    }
    bytes_ += cost;
}

void DocumentDidlCache::clear() {
    std::unique_lock lock(mutex_);
    clearLocked();
}

// Callers hold mutex_ exclusively. Numbers handed out before this make appendTo return false and
// keep do nothing until variantOf is asked again.
void DocumentDidlCache::clearLocked() {
    variants_.clear();
    bytes_ = 0;
}

std::size_t DocumentDidlCache::bytes() const {
    std::shared_lock lock(mutex_);
    return bytes_;
}

} // namespace lv
