#pragma once
// One fixture music folder per test program, indexed once, shared by the
// helper tests; tests that change files work on their own copies.
#include <filesystem>
#include <memory>

#include "library/LVMusicHelper.h"
#include "platform/foundation/Sandbox.h"
#include "tests/platform/media/MusicFixture.h"

namespace lv::test {

struct SharedMusicLibrary {
    std::string base;
    std::string music;
    std::unique_ptr<MPMediaLibrary> library;

    static SharedMusicLibrary& get() {
        static SharedMusicLibrary* shared = [] {
            auto* s = new SharedMusicLibrary;
            s->base = makeTempDir("music-helper");
            s->music = s->base + "/Music";
            buildMusicFolder(s->music);
            // The process-wide helper and library read these.
            ::setenv("LUMIVO_HOME", (s->base + "/home").c_str(), 1);
            ::setenv("LUMIVO_MUSIC_DIR", s->music.c_str(), 1);
            Sandbox::setRoot(s->base + "/home");
            s->library = std::make_unique<MPMediaLibrary>(s->music, s->base + "/index.sqlite");
            s->library->scan();
            return s;
        }();
        return *shared;
    }

    MPMediaItem song(const std::string& title) const {
        for (const auto& i : library->contents()->songs)
            if (i.title() == title) return i;
        return {};
    }
    MPMediaPlaylist playlist(const std::string& name) const {
        for (const auto& p : library->contents()->playlists)
            if (p.name() == name) return p;
        return {};
    }
};

// A fresh cache folder for a helper under test.
inline std::string freshCacheFolder() {
    static int n = 0;
    std::string dir = SharedMusicLibrary::get().base + "/cache" + std::to_string(++n);
    std::filesystem::create_directories(dir);
    return dir;
}

// A library of its own holding one copy of a fixture song (`fixtureFile`,
// relative to the fixture folder) in the folder `name`, scanned; for tests
// that change or remove the file.
struct OneSongLibrary {
    std::string dir;
    std::string file;  // the copy
    MPMediaLibrary library;
    MPMediaItem song;

    OneSongLibrary(const std::string& name, const std::string& fixtureFile)
        : dir(SharedMusicLibrary::get().base + "/" + name),
          file(dir + "/" + std::filesystem::path(fixtureFile).filename().string()),
          library((copy(SharedMusicLibrary::get().music + "/" + fixtureFile, dir, file), dir), "") {
        library.scan();
        song = library.contents()->songs.at(0);
    }

private:
    static void copy(const std::string& from, const std::string& folder, const std::string& to) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
};

} // namespace lv::test
