// The facts of documents files kept between runs, one file per folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/DocumentFileFacts.h"

namespace {

using lv::DocumentFileFacts;

std::string freshFolder(const char* what) {
    std::string tmpl = std::string("/tmp/lumivo-") + what + "-XXXXXX";
    return ::mkdtemp(tmpl.data());
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// A photo whose facts (its pixel size) come from the store while it is the
// version read, and from the file again once it changed; a damaged store is
// read as none.
TEST(DocumentFileFactsTest, AFolderReadInOneRunIsKnownToTheNext) {
    const std::string store = freshFolder("facts-store"), folder = freshFolder("facts-docs");
    const std::string photo = folder + "/photo.jpg";
    ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + photo + "'").c_str()), 0);
    {
        DocumentFileFacts first(store);
        first.readAhead(folder);
        first.waitForReadAhead();
        auto known = first.knownFactsOf(photo, statOf(photo));
        ASSERT_TRUE(known);
        EXPECT_TRUE(known->sizeKnown);
        EXPECT_EQ(known->width, 64);
    }
    // The same size and time with other bytes: reading it would find no picture.
    const struct stat st = statOf(photo);
    std::ofstream(photo, std::ios::binary) << std::string(std::size_t(st.st_size), 'x');
    const timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), same, 0), 0);
    {
        DocumentFileFacts next(store);
        EXPECT_FALSE(next.knownFactsOf(photo, statOf(photo)));  // not read before the folder is met
        auto facts = next.factsOf(photo, statOf(photo));
        EXPECT_TRUE(facts.sizeKnown);
        EXPECT_EQ(facts.height, 48);
    }
    const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), later, 0), 0);
    EXPECT_FALSE(DocumentFileFacts(store).factsOf(photo, statOf(photo)).sizeKnown);

    for (const auto& kept : std::filesystem::directory_iterator(store)) std::ofstream(kept.path()) << "junk\n1\t2\n";
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), same, 0), 0);
    EXPECT_FALSE(DocumentFileFacts(store).factsOf(photo, statOf(photo)).sizeKnown);
    std::filesystem::remove_all(store);
    std::filesystem::remove_all(folder);
}

// The walk at a server's start: every folder's facts go to the store, not
// to memory, and a later walk leaves the files the store knows unread.
TEST(DocumentFileFactsTest, TheDocumentsTreeIsIndexedIntoTheStoreAhead) {
    const std::string store = freshFolder("facts-store"), root = freshFolder("facts-docs");
    std::filesystem::create_directories(root + "/trip/day 1");
    const std::string top = root + "/top.jpg", deep = root + "/trip/day 1/deep.jpg";
    for (const auto& [file, size] : {std::pair{top, "64x48"}, std::pair{deep, "32x24"}})
        ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc=size=" + std::string(size) +
                               " -frames:v 1 '" + file + "'").c_str()), 0);
    auto storeFiles = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    {
        DocumentFileFacts walker(store);
        walker.indexAhead(root, 1);  // the top folder only
        walker.waitForReadAhead();
        EXPECT_EQ(storeFiles(), 1u);
        walker.indexAhead(root, 1000);
        walker.waitForReadAhead();
        EXPECT_EQ(storeFiles(), 2u);  // "trip" holds no media: nothing to keep
        EXPECT_FALSE(walker.knownFactsOf(deep, statOf(deep)));  // in the store, not in memory
    }
    // Same size and time, other bytes: a walk that read it again would store no pixel size.
    const struct stat st = statOf(deep);
    std::ofstream(deep, std::ios::binary) << std::string(std::size_t(st.st_size), 'x');
    const timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, deep.c_str(), same, 0), 0);
    {
        DocumentFileFacts again(store);
        again.indexAhead(root, 1000);
        again.waitForReadAhead();
    }
    DocumentFileFacts next(store);
    auto facts = next.factsOf(deep, statOf(deep));
    EXPECT_TRUE(facts.sizeKnown);
    EXPECT_EQ(facts.width, 32);
    EXPECT_EQ(next.factsOf(top, statOf(top)).height, 48);

    // A file gone from its folder leaves the store with the next walk.
    auto stored = [&](const std::string& name) {
        for (const auto& kept : std::filesystem::directory_iterator(store)) {
            std::ifstream in(kept.path());
            for (std::string line; std::getline(in, line);)
                if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
                    return true;
        }
        return false;
    };
    EXPECT_TRUE(stored("\ttop.jpg"));
    std::filesystem::remove(top);
    {
        DocumentFileFacts after(store);
        after.indexAhead(root, 1000);
        after.waitForReadAhead();
    }
    EXPECT_FALSE(stored("\ttop.jpg"));
    EXPECT_TRUE(stored("\tdeep.jpg"));
    std::filesystem::remove_all(store);
    std::filesystem::remove_all(root);
}

} // namespace
