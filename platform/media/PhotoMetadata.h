#pragma once
// What the photo library reads from one media file: the displayed pixel size,
// the orientation, the creation date and the duration. Stills are read with
// libexif and a header parser, videos with libavformat. Pure functions,
// callable from any thread.
#include <optional>
#include <string>

namespace lv::photo {

struct MediaFileInfo {
    int width = 0;        // as displayed: EXIF orientation or video rotation applied
    int height = 0;
    int orientation = 1;  // EXIF orientation 1..8 of a still; 1 for videos
    int rotation = 0;     // clockwise display rotation of a video: 0, 90, 180 or 270
    std::optional<double> creationDate;  // seconds since 1970 (UTC)
    double duration = 0;  // seconds; 0 for stills
};

// Reads a still image. Missing or unreadable metadata leaves the fields at
// their defaults; the caller falls back to the file's mtime for the date.
MediaFileInfo readImageInfo(const std::string& path);
MediaFileInfo readVideoInfo(const std::string& path);

// "YYYY:MM:DD HH:MM:SS" of EXIF, with an optional "+HH:MM" offset. Without an
// offset the time is local time of this machine. nullopt when malformed.
std::optional<double> parseExifDateTime(const std::string& text, const std::string& offset);
// ISO 8601 as containers write it: "2024-05-01T12:03:59.000000Z",
// "2024-05-01T14:03:59+0200", "2024-05-01 12:03:59" (UTC without a zone).
std::optional<double> parseIsoDateTime(const std::string& text);

} // namespace lv::photo
