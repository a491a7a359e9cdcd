// The objects' texts a children browse copies instead of building them again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "server/BrowseTextCache.h"

namespace {

using lv::BrowseTextCache;

// Checks that a cache of ready-made object texts gives a text back only for exactly what it was
// kept for, and that it stays within its limits. File versions are made-up stat values and songs
// are records built in memory, so no real file is read. Texts go in with keep() and come out with
// appendTo(), both under a number that variantOf() hands out for a string.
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

lv::MPMediaItem songOf(const std::string& title) {
    auto record = std::make_shared<lv::MediaItemRecord>();
    record->title = title;
    return lv::MPMediaItem(record);
}

// The leading "<" lets it check that appendTo adds to a string and does not replace it; it is cut
// off again.
std::string textOf(const BrowseTextCache& cache, std::uint64_t variant, const std::string& file, const struct stat& st) {
    std::string out = "<";
    return cache.appendTo(out, variant, file, st) ? out.substr(1) : std::string("(none)");
}

TEST(BrowseTextCache, AFileTextServesOnlyItsVersionAndVariant) {
    BrowseTextCache cache;
    const auto one = cache.variantOf("filter * addresses A"), two = cache.variantOf("filter * addresses B");
    EXPECT_NE(one, two);
    EXPECT_EQ(cache.variantOf("filter * addresses A"), one);
    cache.keep(one, "/d/a.mp3", version(10, 5), "text of a");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(10, 5)), "text of a");
    // Each case differs from the kept text in one thing only, so a failure names the part of the
    // key that was not compared.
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
    // The same path with a newer version takes the place of the old text, which is then gone.
    cache.keep(one, "/d/a.mp3", version(11, 6), "new text");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(11, 6)), "new text");
    EXPECT_EQ(textOf(cache, one, "/d/a.mp3", version(10, 5)), "(none)");
}

TEST(BrowseTextCache, ASongTextServesOnlyItsRecordSizeAndExtension) {
    BrowseTextCache cache;
    const auto v = cache.variantOf("v");
    const lv::MPMediaItem song = songOf("Song"), retagged = songOf("Song");
    cache.keep(v, "$/Music/All Music/1.mp3", song, 100, "mp3", "text");
    auto text = [&](const lv::MPMediaItem& s, std::uint64_t size, const char* ext) {
        std::string out;
        return cache.appendTo(out, v, "$/Music/All Music/1.mp3", s, size, ext) ? out : std::string("(none)");
    };
    EXPECT_EQ(text(song, 100, "mp3"), "text");
    EXPECT_EQ(text(retagged, 100, "mp3"), "(none)") << "a record of equal fields is another record";
    EXPECT_EQ(text(song, 101, "mp3"), "(none)");
    EXPECT_EQ(text(song, 100, "m4a"), "(none)");
    std::string out;
    // The path and the size agree with the kept song, yet a song's text must not be served for a
    // file.
    EXPECT_FALSE(cache.appendTo(out, v, "$/Music/All Music/1.mp3", version(100, 0))) << "no file's text";
}

TEST(BrowseTextCache, StaysWithinItsBounds) {
    BrowseTextCache cache;
    const std::string text(64 * 1024, 'x');
    const auto v = cache.variantOf("v");
    // Songs stop being kept at their share; files go on.
    std::size_t songs = 0;
    for (int i = 0; i < 200; ++i) {
        const lv::MPMediaItem song = songOf("s");
        const std::string path = "$/Music/" + std::to_string(i);
        cache.keep(v, path, song, 1, "mp3", text);
        std::string out;
        // appendTo's answer counts as 0 or 1, so this is the number of songs really kept.
        songs += cache.appendTo(out, v, path, song, 1, "mp3");
    }
    EXPECT_GT(songs, 0u);
    EXPECT_LE(songs * text.size(), BrowseTextCache::kMaxSongBytes);
    // Offers 400 texts of 64 KiB, 25 MiB in all, and checks the limit after each one and not only
    // at the end.
    for (int i = 0; i < 400; ++i) {
        cache.keep(v, "/f/" + std::to_string(i), version(1, 1), text);
        EXPECT_LE(cache.bytes(), BrowseTextCache::kMaxBytes);
    }
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), text);
    // Past its variants it starts over, and a number handed out before names nothing now.
    for (std::size_t i = 0; i < BrowseTextCache::kMaxVariants; ++i) cache.variantOf("other " + std::to_string(i));
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), "(none)");
    // Keeping under a number from before the restart has no effect, so the text still cannot be
    // found.
    cache.keep(v, "/f/399", version(1, 1), text);
    EXPECT_EQ(textOf(cache, v, "/f/399", version(1, 1)), "(none)");
    EXPECT_NE(cache.variantOf("v"), v);
}

} // namespace
