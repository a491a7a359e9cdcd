// The stats of documents files kept while their folder reports no change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/DocumentFolderWatch.h"

namespace {

using lv::DocumentFolderWatch;

// A temporary folder removed with all it holds when the test ends. It must not be copied, since
// each copy's destructor would remove the same path.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/lumivo-folder-watch-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
};

// Looks at `name` as a browse does and keeps its stat; true when it was kept.
bool look(DocumentFolderWatch& watch, const Folder& folder, const std::string& name) {
    // The mark is taken before the lstat. A change taken in between the two then counts as later
    // than the mark, and remember can refuse the stat; with the order reversed, an outdated stat
    // could be kept as current.
    const std::uint64_t mark = watch.mark();
    struct stat st {};
    if (::lstat(folder.at(name).c_str(), &st) != 0) return false;
    watch.remember(folder.path, name, st, mark);
    struct stat kept {};
    return watch.statOf(folder.path, name, kept) && kept.st_ino == st.st_ino && kept.st_size == st.st_size;
}

// Tells whether an earlier stat is still held. Unlike look it never stores one, so a forgotten
// entry stays forgotten. The watch call has to come first: inotify events wait in a queue until
// they are read, and statOf alone could answer from before the change.
bool kept(DocumentFolderWatch& watch, const Folder& folder, const std::string& name) {
    EXPECT_TRUE(watch.watch(folder.path));  // as each page does: what was reported is taken in
    struct stat st {};
    return watch.statOf(folder.path, name, st);
}

TEST(DocumentFolderWatch, EachChangeOfAnEntryForgetsItsStat) {
    Folder folder;
    DocumentFolderWatch watch;
    if (!watch.watch(folder.path)) GTEST_SKIP() << "no inotify on " << folder.path;
    // The lambdas capture nothing, which lets them convert to plain function pointers; each gets
    // its folder as the argument.
    struct Case {
        const char* what;
        void (*change)(const Folder&);
    } cases[] = {
        {"rewritten", [](const Folder& f) { f.write("a.mp3", "longer text"); }},
        {"appended", [](const Folder& f) { std::ofstream(f.at("a.mp3"), std::ios::app) << "x"; }},
        {"truncated", [](const Folder& f) { ::truncate(f.at("a.mp3").c_str(), 1); }},
        {"times set", [](const Folder& f) { ::utimensat(AT_FDCWD, f.at("a.mp3").c_str(), nullptr, 0); }},
        {"mode changed", [](const Folder& f) { ::chmod(f.at("a.mp3").c_str(), 0600); }},
        {"renamed over", [](const Folder& f) {
             // The text goes into b.tmp, so a.mp3 itself is never opened for writing: only the
             // rename tells that the name now leads to another file.
             f.write("b.tmp", "other");
             std::filesystem::rename(f.at("b.tmp"), f.at("a.mp3"));
         }},
        {"removed and made again", [](const Folder& f) {
             std::filesystem::remove(f.at("a.mp3"));
             f.write("a.mp3", "again");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("a.mp3", "text");
        folder.write("other.mp3", "text");
        // Takes in the events of the two writes above. Left queued, they would be read by the next
        // watch call and forget the stats look is about to keep, failing the case before its
        // change was made.
        ASSERT_TRUE(watch.watch(folder.path));
        ASSERT_TRUE(look(watch, folder, "a.mp3"));
        ASSERT_TRUE(look(watch, folder, "other.mp3"));
        EXPECT_TRUE(kept(watch, folder, "a.mp3"));
        c.change(folder);
        EXPECT_FALSE(kept(watch, folder, "a.mp3"));
        EXPECT_TRUE(kept(watch, folder, "other.mp3")) << "only the entry named is forgotten";
    }
}

TEST(DocumentFolderWatch, KeepsNothingItCannotFollow) {
    Folder folder;
    DocumentFolderWatch watch;
    if (!watch.watch(folder.path)) GTEST_SKIP() << "no inotify on " << folder.path;
    folder.write("linked.mp3", "text");
    // The second name lies in the parent folder: outside the watched one, but on the same
    // filesystem, as a hard link requires. It raises the file's link count to 2. Folder's
    // destructor does not reach it, so the test removes it itself.
    ASSERT_EQ(::link(folder.at("linked.mp3").c_str(), (folder.path + "/../lumivo-watch-elsewhere").c_str()), 0);
    // A file with another name elsewhere may change through it unreported.
    EXPECT_FALSE(look(watch, folder, "linked.mp3"));
    std::filesystem::remove(folder.path + "/../lumivo-watch-elsewhere");
    // Nor a folder's stat, nor a stat taken before a change was reported.
    std::filesystem::create_directory(folder.at("sub"));
    EXPECT_FALSE(look(watch, folder, "sub"));
    folder.write("late.mp3", "text");
    // The steps of look are written out here so that a change can fall between the lstat and the
    // remember. The mark is older than that change, so the stat of the first text must be turned
    // away.
    const std::uint64_t mark = watch.mark();
    struct stat st {};
    ASSERT_EQ(::lstat(folder.at("late.mp3").c_str(), &st), 0);
    folder.write("late.mp3", "changed after the look");
    ASSERT_TRUE(watch.watch(folder.path));  // takes the change in
    watch.remember(folder.path, "late.mp3", st, mark);
    EXPECT_FALSE(watch.statOf(folder.path, "late.mp3", st));
    // A folder not watched keeps nothing.
    Folder other;
    other.write("x.mp3", "text");
    EXPECT_FALSE(look(watch, other, "x.mp3"));
}

TEST(DocumentFolderWatch, AFolderReplacedAtItsPathStartsOver) {
    Folder folder;
    DocumentFolderWatch watch;
    if (!watch.watch(folder.path)) GTEST_SKIP() << "no inotify on " << folder.path;
    folder.write("a.mp3", "text");
    ASSERT_TRUE(look(watch, folder, "a.mp3"));
    const std::string aside = folder.path + "-aside";
    // An inotify watch follows the folder itself and not its path, so after the rename the first
    // watch belongs to the folder set aside. The new folder has the same path and the same file
    // name, and only a check of the folder's identity can tell that the kept stat is not its own.
    std::filesystem::rename(folder.path, aside);
    std::filesystem::create_directory(folder.path);
    folder.write("a.mp3", "another folder's file");
    EXPECT_FALSE(kept(watch, folder, "a.mp3"));
    // The new folder must be followed in its turn: a stat taken now is kept again.
    ASSERT_TRUE(look(watch, folder, "a.mp3"));
    // The folder moved aside reports to nobody: a change there forgets nothing here.
    std::ofstream(aside + "/a.mp3") << "changed aside";
    EXPECT_TRUE(kept(watch, folder, "a.mp3"));
    // Folder removes only its own path, so the renamed folder has to be removed here.
    std::filesystem::remove_all(aside);
}

} // namespace
