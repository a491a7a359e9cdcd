/*
 * Prepares one temporary home with music and photo folders for the whole process, and builds song,
 * playlist and photo records from plain values. The first call of the accessor creates the
 * folders, then points the environment, the time zone and the sandbox at them, and registers the
 * settings last; later calls return the same world. The song and asset builders take their paths
 * from it, so they set it up themselves when nothing has done so before.
 */
#pragma once
// A sandbox of its own for a media server test program: home, documents,
// music and photo folders in a temporary folder, the settings registered,
// "DeviceName" set to a fixed name and the local clock in UTC, so objects
// come out the same on every machine.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsRegistry.h"

namespace servertest {

inline constexpr const char* kDeviceName = "Test Device";

struct World {
    std::string base, home, music, photos;

    static World& get() {
        // A function-local static is initialised once, even with several threads calling. The
        // object is never deleted, so references to it stay valid until the process ends.
        static World* world = [] {
            auto* w = new World;
            // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
            // string literal.
            char tmpl[] = "/tmp/lumivo-server-test-XXXXXX";
            w->base = mkdtemp(tmpl);
            w->home = w->base + "/home";
            w->music = w->base + "/Music";
            w->photos = w->base + "/Pictures";
            for (const auto& d : {w->home, w->music, w->photos}) std::filesystem::create_directories(d);
            ::setenv("LUMIVO_HOME", w->home.c_str(), 1);
            ::setenv("LUMIVO_MUSIC_DIR", w->music.c_str(), 1);
            ::setenv("LUMIVO_PHOTOS_DIR", w->photos.c_str(), 1);
            ::setenv("TZ", "UTC", 1);
            ::tzset();
            // The root has to be set before documentsPath() is asked for, or the folder created
            // next would not belong to this world.
            lv::Sandbox::setRoot(w->home);
            std::filesystem::create_directories(lv::Sandbox::documentsPath());
            lv::SettingsRegistry::registerDefaults();
            lv::UserDefaults::standard().setObject(lv::Value(kDeviceName), lv::SettingsKey::DeviceName);
            return w;
        }();
        return *world;
    }
};

// A song record that names no file (so nothing is read for it).
inline lv::MPMediaItem makeSong(std::uint64_t id, std::string title, double duration, std::string artist = {},
                                std::string albumArtist = {}, std::string composer = {}, std::string album = {},
                                std::string genre = {}, std::string releaseDate = {}) {
    auto r = std::make_shared<lv::MediaItemRecord>();
    r->persistentID = id;
    r->title = std::move(title);
    // The track facts are filled in by hand, as there is no file to read them from.
    r->track.hasAudioTrack = true;
    r->track.duration = duration;
    r->artist = std::move(artist);
    r->albumArtist = std::move(albumArtist);
    r->composer = std::move(composer);
    r->albumTitle = std::move(album);
    r->genre = std::move(genre);
    r->releaseDate = std::move(releaseDate);
    // The id makes the path distinct for each song: id 7 gives "no-such-song-7.mp3" in the base
    // folder.
    r->path = World::get().base + "/no-such-song-" + std::to_string(id) + ".mp3";
    return lv::MPMediaItem(r);
}

inline lv::MPMediaPlaylist makePlaylist(std::uint64_t id, std::string name) {
    auto r = std::make_shared<lv::MediaCollectionRecord>();
    r->persistentID = id;
    r->name = std::move(name);
    return lv::MPMediaPlaylist(r);
}

inline lv::PHAsset makeAsset(std::string id, lv::PHAssetMediaType type, std::string file, int w, int h,
                             double duration, std::int64_t size, std::optional<double> created) {
    auto r = std::make_shared<lv::PHAssetRecord>();
    r->localIdentifier = std::move(id);
    r->mediaType = type;
    r->pixelWidth = w;
    r->pixelHeight = h;
    r->duration = duration;
    r->fileSize = size;
    // Without a value the record's creation date is left untouched, which gives tests an asset
    // with no date set.
    if (created) r->creationDate = lv::Date(*created);
    // Only the path is formed here; the file is not created, and size and dimensions are whatever
    // the caller says.
    r->filePath = World::get().photos + "/" + file;
    r->relativePath = file;
    lv::PHAssetResource res;
    // Every type other than Video gets a Photo resource.
    res.type = type == lv::PHAssetMediaType::Video ? lv::PHAssetResourceType::Video : lv::PHAssetResourceType::Photo;
    // Read from the record because `id` was moved into it above and no longer holds the
    // identifier.
    res.assetLocalIdentifier = r->localIdentifier;
    res.originalFilename = file;
    res.filePath = r->filePath;
    r->resources.push_back(res);
    return lv::PHAsset(r);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string and no
// error.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace servertest
