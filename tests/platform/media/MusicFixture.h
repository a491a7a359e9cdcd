#pragma once
// A small music folder made for a test: one short sine song per format made by
// ffmpeg with tags and a cover, further songs as copies retagged with TagLib,
// and M3U playlists.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "tests/platform/media/MediaProbe.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

namespace lv::test {

inline std::string makeTempDir(const std::string& tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("lumivo-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SongTags {
    std::string title, artist, album, genre, albumArtist, date, track;
};

// Sets (or, for an empty field, removes) the tags with TagLib.
inline void retag(const std::string& path, const SongTags& t) {
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull()) throw std::runtime_error("TagLib cannot open " + path);
    TagLib::PropertyMap props = ref.file()->properties();
    auto set = [&](const char* key, const std::string& v) {
        if (v.empty()) props.erase(key);
        else props.replace(key, TagLib::StringList(TagLib::String(v, TagLib::String::UTF8)));
    };
    set("TITLE", t.title);
    set("ARTIST", t.artist);
    set("ALBUM", t.album);
    set("GENRE", t.genre);
    set("ALBUMARTIST", t.albumArtist);
    set("DATE", t.date);
    set("TRACKNUMBER", t.track);
    ref.file()->setProperties(props);
    if (!ref.save()) throw std::runtime_error("TagLib cannot save " + path);
}

// ffmpeg arguments per fixture format: codec options and whether the
// container takes a cover picture.
struct FormatRecipe {
    const char* name;
    const char* file;
    const char* codec;
    bool cover;
};

inline const FormatRecipe kRecipes[] = {
    {"aac", "aac.m4a", "-c:a aac -b:a 64k", true},
    {"alac", "alac.m4a", "-c:a alac", true},
    {"wav", "pcm.wav", "-c:a pcm_s16le", false},
    {"aiff", "pcm.aiff", "-c:a pcm_s16be -write_id3v2 1", true},
    {"mp3", "song.mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", true},
    {"flac", "song.flac", "-c:a flac", true},
    {"vorbis", "song.ogg", "-c:a libvorbis -q:a 2", false},
    {"opus", "song.opus", "-c:a libopus -b:a 32k", false},
};

// Makes one song with ffmpeg: `seconds` of a sine, stereo, 44.1 kHz, tagged
// with a title, and the cover when the container takes one.
inline void makeSong(const std::string& dir, const FormatRecipe& r, const std::string& cover, double seconds,
                     const std::string& title) {
    std::string out = dir + "/" + r.file;
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'sine=f=440:d=" +
                      std::to_string(seconds) + ":r=44100' ";
    if (r.cover) cmd += "-i " + shellQuote(cover) + " -map 0:a -map 1:v -c:v copy -disposition:v attached_pic ";
    cmd += std::string(r.codec) + " -ac 2 -metadata title=" + shellQuote(title) + " " + shellQuote(out) + " 2>&1";
    runCommand(cmd);
}

inline void makeCover(const std::string& path, const char* color, int w, int h) {
    runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=" + std::string(color) + ":s=" +
               std::to_string(w) + "x" + std::to_string(h) + " -frames:v 1 " + shellQuote(path) + " 2>&1");
}

} // namespace lv::test

namespace lv::test {

// The shared fixture folder: songs of every format, a cover file beside the
// WAVE song, an untitled copy, a file that holds no audio and four playlists
// (sorted: Empty, Mixed, Road, Zeta).
inline void buildMusicFolder(const std::string& music, double seconds = 1.0) {
    namespace fs = std::filesystem;
    fs::create_directories(music);
    std::string cover = music + "/../embedded-cover.jpg";
    makeCover(cover, "red", 64, 48);
    struct Placed { const char* recipe; const char* dir; SongTags tags; };
    const Placed placed[] = {
        {"aac", "First", {"Alpha", "Ann", "First", "Pop", "Ann", "2019-05-17", "1"}},
        {"alac", "First", {"Bravo", "Ann", "First", "Pop", "Ann", "2019", "2"}},
        {"wav", "Bob", {"Charlie", "Bob", "Second", "Rock", "", "", ""}},
        {"aiff", "", {"Delta", "", "", "", "", "", ""}},
        {"mp3", "Third", {"Echo", "Cat", "Third", "Pop", "", "", "1"}},
        {"flac", "Third", {"Foxtrot", "Cat", "Third", "Jazz", "", "", "2"}},
        {"vorbis", "", {"Golf", "Dan", "", "", "", "", ""}},
        {"opus", "", {"Hotel", "Dan", "", "", "", "", ""}},
    };
    for (const Placed& p : placed) {
        for (const FormatRecipe& r : kRecipes) {
            if (std::string(r.name) != p.recipe) continue;
            std::string dir = std::string(p.dir).empty() ? music : music + "/" + p.dir;
            makeSong(dir, r, cover, seconds, p.tags.title);
            retag(dir + "/" + r.file, p.tags);
        }
    }
    makeCover(music + "/Bob/cover.jpg", "blue", 80, 60);
    fs::copy_file(music + "/Third/song.mp3", music + "/untitled.mp3");
    retag(music + "/untitled.mp3", {"", "Cat", "Third", "Pop", "", "", ""});
    writeFile(music + "/noaudio.mp3", std::string(4096, 'x'));
    writeFile(music + "/.hidden/ghost.mp3", readFile(music + "/Third/song.mp3"));
    writeFile(music + "/Road.m3u", "#EXTM3U\n#EXTINF:1,Cat - Echo\nThird/song.mp3\npcm.aiff\n");
    writeFile(music + "/Empty.m3u", "");
    writeFile(music + "/Lists/Mixed.m3u8", "\xEF\xBB\xBF../First/alac.m4a\r\nmissing.mp3\r\n../../outside.mp3\r\n" +
                                               music + "/Bob/../Bob/pcm.wav\r\nhttp://example.invalid/x.mp3\r\n");
    writeFile(music + "/Zeta.m3u", "file://" + music + "/First/aac.m4a\n");
}

} // namespace lv::test
