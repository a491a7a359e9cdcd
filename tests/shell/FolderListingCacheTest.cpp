/*
 * Checks when a FolderListingCache hands back a listing it already holds and when it reads the
 * folder again. The returned pointers tell the two apart: the same pointer is the kept listing,
 * another one a new read, while dereferencing compares the names themselves. The cache takes its
 * clock through the constructor, so a test can make a folder created a moment ago look settled.
 * Later changes are then given folder times pushed forward by hand.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "shell/FolderListingCache.h"
#include "shell/LVDataCenter.h"
#include "tests/platform/graphics/TestFiles.h"

using namespace lv;

namespace {

std::int64_t wallNs() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A clock an hour ahead: every folder looks long settled.
std::int64_t anHourOn() { return wallNs() + 3600LL * 1'000'000'000; }

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Gives the folder times no earlier change can have had, as a change in a
// later clock tick would.
void bumpTimes(const std::string& folder, int seconds) {
    // Access and modification time both move ahead of now. Callers pass growing offsets, 5 and
    // then 10, so each change leaves a new time even when the whole test runs within one second.
    struct timespec times[2] = {{std::time(nullptr) + seconds, 0}, {std::time(nullptr) + seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

} // namespace

TEST(FolderListingCache, KeepsASettledListingUntilTheFolderChanges) {
    test::TempDir dir;
    touch(dir.file("a.txt"));
    touch(dir.file("b.txt"));
    FolderListingCache cache(anHourOn);
    auto first = cache.sortedContents(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *LVDataCenter::getContentsOfFolder(dir.path(), false, true));
    EXPECT_EQ(cache.sortedContents(dir.path()), first) << "an unchanged folder is not read again";
    EXPECT_EQ(cache.count(dir.path()), 2);

    touch(dir.file("c.txt"));
    bumpTimes(dir.path(), 5);
    auto added = cache.sortedContents(dir.path());
    ASSERT_TRUE(added);
    EXPECT_NE(added, first);
    EXPECT_EQ(*added, *LVDataCenter::getContentsOfFolder(dir.path(), false, true));
    EXPECT_EQ(cache.count(dir.path()), 3);

    std::filesystem::remove(dir.file("a.txt"));
    bumpTimes(dir.path(), 10);
    EXPECT_EQ(cache.count(dir.path()), 2) << "a count looks at the folder's times too";
    auto removed = cache.sortedContents(dir.path());
    ASSERT_TRUE(removed);
    EXPECT_EQ(std::count(removed->begin(), removed->end(), "a.txt"), 0);

    std::filesystem::remove_all(dir.file(""));
    // A folder that is gone gives a null listing and a count of 0, although its listing was kept a
    // moment before.
    EXPECT_FALSE(cache.sortedContents(dir.path()));
    EXPECT_EQ(cache.count(dir.path()), 0);
}

TEST(FolderListingCache, DoesNotKeepWhatMayStillChangeUnseen) {
    test::TempDir dir;
    touch(dir.file("a.txt"));
    {
        // Changed just now: a second change in the same clock tick would
        // leave the folder's times as they are.
        FolderListingCache cache;
        auto first = cache.sortedContents(dir.path());
        ASSERT_TRUE(first);
        // `first` is still held, so a new listing cannot land at its address and match by
        // accident.
        EXPECT_NE(cache.sortedContents(dir.path()), first);
    }
    {
        // A link's target can change without the folder changing.
        ASSERT_EQ(symlink(dir.file("a.txt").c_str(), dir.file("link").c_str()), 0);
        FolderListingCache cache(anHourOn);
        auto first = cache.sortedContents(dir.path());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), 2u);
        EXPECT_NE(cache.sortedContents(dir.path()), first);
    }
}

TEST(FolderListingCache, KeepsABoundedNumberOfFolders) {
    test::TempDir dir;
    FolderListingCache cache(anHourOn);
    std::vector<std::string> folders;
    // The bound is inclusive, which makes one folder more than the cache may hold.
    for (std::size_t i = 0; i <= FolderListingCache::kMaxFolders; ++i) {
        folders.push_back(dir.file("f" + std::to_string(i)));
        std::filesystem::create_directory(folders.back());
        touch(folders.back() + "/x");
    }
    auto kept = cache.sortedContents(folders[1]);
    auto oldest = cache.sortedContents(folders[0]);
    EXPECT_EQ(cache.sortedContents(folders[1]), kept);  // now the most recent use
    // Two folders are kept so far, and this loop reads kMaxFolders - 1 more. That is one over the
    // limit, so a single entry has to go.
    for (std::size_t i = 2; i < folders.size(); ++i) cache.sortedContents(folders[i]);
    EXPECT_EQ(cache.sortedContents(folders[1]), kept);
    EXPECT_NE(cache.sortedContents(folders[0]), oldest) << "the least recently used folder went first";
}
