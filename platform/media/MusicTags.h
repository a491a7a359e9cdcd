#pragma once
// Descriptive tags and embedded pictures of an audio file, read with TagLib:
// ID3v2 (MP3, AIFF, WAVE), MP4 atoms, FLAC and Ogg comments. Stateless;
// callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    std::string composer;
    std::string releaseDate;  // as tagged: "2019", "2019-05" or "2019-05-17"; empty when none
    int trackNumber = 0;
    int discNumber = 0;
    double duration = 0;      // seconds; 0 unless audio properties were asked for
    bool hasAudio = false;    // audio properties asked for and a sample rate found
};

struct AudioPicture {
    std::vector<std::uint8_t> data;
    std::string mimeType;  // as tagged, else sniffed from the data
    int pictureType = 3;   // ID3 picture type; 3 front cover
};

class MusicTags {
public:
    // nullopt when TagLib cannot open the file as audio. `withDuration` also
    // reads the audio properties (slower for some formats).
    // `firstPicture`, when given, receives the first embedded picture (left
    // empty when there is none) from the same read.
    static std::optional<AudioTags> read(const std::string& path, bool withDuration = false,
                                         AudioPicture* firstPicture = nullptr);
    // The embedded pictures in file order; `firstOnly` stops after one.
    static std::vector<AudioPicture> pictures(const std::string& path, bool firstOnly = false);
};

// Pixel size of a JPEG, PNG, GIF or BMP image read from its header; false when
// the data is none of those or is cut short.
bool imagePixelSize(const std::uint8_t* data, std::size_t size, int& width, int& height);

} // namespace lv
