// The documents files' texts a children browse copies instead of building them again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "server/DocumentDidlCache.h"

namespace {

using lv::DocumentDidlCache;

// Builds the stat in memory, so a case can change one field and leave the rest equal, with no real
// file behind it. The time is given in nanoseconds and split for st_mtim: 5 becomes 0 seconds and
// 5 nanoseconds. It must not be negative, or the remainder would be too.
struct stat version(long long size, long long mtimeNs, unsigned long inode = 7) {
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_dev = 1;
    st.st_ino = inode;
    st.st_size = size;
    st.st_mtim.tv_sec = mtimeNs / 1000000000;
    st.st_mtim.tv_nsec = mtimeNs % 1000000000;
    return st;
}

// The leading "<" stands for what a caller has already written: a hit must add after it. substr(1)
// drops it again, so a hit that overwrote the string would lose its first character and fail the
// comparison.
std::string textOf(const DocumentDidlCache& cache, std::uint64_t variant, const std::string& file, const struct stat& st) {
    std::string out = "<";
    return cache.appendTo(out, variant, file, st) ? out.substr(1) : std::string("(none)");
}

TEST(DocumentDidlCache, AFileTextServesOnlyItsVersionAndVariant) {
    DocumentDidlCache cache;
    const auto one = cache.variantOf("filter * addresses A"), two = cache.variantOf("filter * addresses B");
    EXPECT_NE(one, two);
    EXPECT_EQ(cache.variantOf("filter * addresses A"), one);
    cache.keep(one, "/d/a.mp3", version(10, 5), "text of a");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(10, 5)), "text of a");
    // Each row differs from the kept entry in a single part of its key, so a failure names the
    // part that was not compared.
    struct Case {
        const char* what;
        std::uint64_t variant;
        const char* file;
        struct stat st;
    } misses[] = {
        {"another variant", two, "/d/a.mp3", version(10, 5)},
        {"another size", one, "/d/a.mp3", version(11, 5)},
        {"another time, by a nanosecond", one, "/d/a.mp3", version(10, 6)},
        {"another file at the path", one, "/d/a.mp3", version(10, 5, 8)},
        {"another path", one, "/d/b.mp3", version(10, 5)},
    };
    for (const auto& c : misses) EXPECT_EQ(textOf(cache, c.variant, c.file, c.st), "(none)") << c.what;
    // A newer version kept under the same path and variant takes the older one's place: afterwards
    // only (11, 6) hits, and (10, 5) misses.
    cache.keep(one, "/d/a.mp3", version(11, 6), "new text");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(11, 6)), "new text");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(10, 5)), "(none)");
}

TEST(DocumentDidlCache, StaysWithinItsBounds) {
    DocumentDidlCache cache;
    // 400 texts of 64 KiB come to 25 MiB in all; the bound is checked after each keep, not just at
    // the end.
    const std::string text(64 * 1024, 'x');
    const auto v = cache.variantOf("v");
    for (int i = 0; i < 400; ++i) {
        cache.keep(v, "/f/" + std::to_string(i), version(1, 1), text);
        EXPECT_LE(cache.bytes(), DocumentDidlCache::kMaxBytes);
    }
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), text);
    // Past its variants it starts over, and a number handed out before names nothing now.
    for (std::size_t i = 0; i < DocumentDidlCache::kMaxVariants; ++i) cache.variantOf("other " + std::to_string(i));
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), "(none)");
    // Keeping under a retired number must do nothing, since a caller may still hold one from
    // before the restart. Asking for "v" again gives a different number, so old and new texts
    // cannot mix.
    cache.keep(v, "/f/399", version(1, 1), text);
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), "(none)");
    EXPECT_NE(cache.variantOf("v"), v);
}

} // namespace
