// Indexes a generated library of songs (10,000 by default) and reports the
// first scan, a rescan with nothing changed and a rescan after 1% of the files
// changed, next to the time a bare walk of the folder takes in the same run
// (the floor a rescan that reads no unchanged file can approach).
//
//   bench_music_library [--songs N] [--dir DIR] [--keep]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/foundation/Log.h"
#include "platform/media/MPMediaLibrary.h"
#include "tests/platform/media/MusicFixture.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Copies of two small songs, each retagged so that the library has many
// albums, artists and genres.
void generate(const std::string& music, int songs) {
    std::string seeds = music + "/../seeds";
    fs::create_directories(seeds);
    std::string cover = seeds + "/cover.jpg";
    test::makeCover(cover, "red", 64, 64);
    test::makeSong(seeds, test::kRecipes[4], cover, 0.5, "seed");  // MP3 with a cover
    test::makeSong(seeds, test::kRecipes[0], cover, 0.5, "seed");  // AAC with a cover
    const std::string seedFiles[] = {seeds + "/song.mp3", seeds + "/aac.m4a"};
    const char* exts[] = {"mp3", "m4a"};
    for (int i = 0; i < songs; ++i) {
        int artist = i / 100, album = i / 10;
        std::string dir = music + "/Artist " + std::to_string(artist) + "/Album " + std::to_string(album);
        fs::create_directories(dir);
        std::string file = dir + "/Track " + std::to_string(i % 10 + 1) + "." + exts[i % 2];
        fs::copy_file(seedFiles[i % 2], file, fs::copy_options::overwrite_existing);
        test::retag(file, {"Song " + std::to_string(i), "Artist " + std::to_string(artist), "Album " + std::to_string(album),
                           "Genre " + std::to_string(i % 17), "", "2001", std::to_string(i % 10 + 1)});
    }
}

std::size_t walk(const std::string& root) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    int songs = 10000;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--songs") && i + 1 < argc) songs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--songs N] [--dir DIR] [--keep]\n", argv[0]);
            return 2;
        }
    }
    Log::setLevel(LogLevel::Warning);
    if (dir.empty()) dir = test::makeTempDir("music-bench");
    std::string music = dir + "/Music", index = dir + "/index.sqlite";
    fs::remove(index);

    auto t = Steady::now();
    if (!fs::exists(music)) generate(music, songs);
    std::printf("generated %d songs in %.2f s\n", songs, secondsSince(t));

    t = Steady::now();
    std::size_t files = walk(music);
    double walkTime = secondsSince(t);

    MusicScanStats first, again, touched;
    double firstTime, againTime, reopenTime, touchedTime;
    {
        MPMediaLibrary lib(music, index);
        t = Steady::now();
        first = lib.scan();
        firstTime = secondsSince(t);
    }
    {
        t = Steady::now();
        MPMediaLibrary lib(music, index);  // a restart: the index is loaded
        reopenTime = secondsSince(t);
        t = Steady::now();
        again = lib.scan();
        againTime = secondsSince(t);
        int changed = 0;
        for (const auto& item : lib.contents()->songs) {
            if (changed == songs / 100) break;
            test::retag(item.record().path, {item.title() + " (edit)", item.artist(), item.albumTitle(), item.genre(), "", "", ""});
            ++changed;
        }
        t = Steady::now();
        touched = lib.scan();
        touchedTime = secondsSince(t);
    }
    std::printf("walk of %zu files (reference): %.3f s\n", files, walkTime);
    std::printf("first scan:           %.3f s  (%zu read, %.0f songs/s)\n", firstTime, first.read,
                first.read / firstTime);
    std::printf("index load on start:  %.3f s  (%zu songs)\n", reopenTime, again.songs);
    std::printf("rescan, no change:    %.3f s  (%zu read, %.1fx the walk)\n", againTime, again.read,
                againTime / walkTime);
    std::printf("rescan, 1%% changed:   %.3f s  (%zu read)\n", touchedTime, touched.read);
    bool ok = first.read == std::size_t(songs) && again.read == 0 && touched.read == std::size_t(songs / 100);
    if (!ok) std::printf("UNEXPECTED: the rescans read files they should not have\n");
    if (!keep) fs::remove_all(dir);
    return ok ? 0 : 1;
}
