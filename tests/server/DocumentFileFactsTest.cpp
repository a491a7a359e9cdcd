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

} // namespace
