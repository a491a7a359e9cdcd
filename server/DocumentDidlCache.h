#pragma once
// The DIDL-Lite text of documents files as a children browse carries it
// (already escaped as the SOAP answer's element text), kept per version of
// the file (device, inode, size and modification time) and per variant of
// the request: what besides the file the text depends on (the filter, the
// addresses and port of the resources, the settings it shows). Paging
// through a large folder then copies each object's text instead of building
// it again from its facts.
//
// Bounded: past kMaxBytes of text, or a variant more than kMaxVariants, it
// starts over. Thread: any.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lv {

class DocumentDidlCache {
public:
    static constexpr std::size_t kMaxBytes = 16u << 20;
    static constexpr std::size_t kMaxVariants = 8;

    // The number that stands for `variant` in the calls below; a number is
    // never handed out again for another variant.
    std::uint64_t variantOf(const std::string& variant);
    // Appends the text kept for `file` under `variant`, when it was made for
    // the version `st` describes; false (and `out` as it was) otherwise.
    bool appendTo(std::string& out, std::uint64_t variant, const std::string& file, const struct stat& st) const;
    // Keeps `text` as `file`'s under `variant`, made for the version `st` describes.
    void keep(std::uint64_t variant, const std::string& file, const struct stat& st, std::string_view text);
    void clear();
    std::size_t bytes() const;

private:
    struct Version {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, mtimeNs = 0;
        bool operator==(const Version&) const = default;
    };
    struct Entry {
        Version version;
        std::string text;
    };
    struct Variant {
        std::string key;
        std::uint64_t id = 0;
        std::unordered_map<std::string, Entry> texts;
    };
    static Version versionOf(const struct stat& st);
    void clearLocked();
    const Variant* find(std::uint64_t id) const;

    mutable std::shared_mutex mutex_;
    std::vector<Variant> variants_;
    std::size_t bytes_ = 0;
    std::uint64_t nextId_ = 1;
};

} // namespace lv
