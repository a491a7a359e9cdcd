#pragma once
// What the M3U8 parser reads out of a playlist: an optional master playlist
// (the variant streams) and an optional main media playlist (the segments).
// A text holding both kinds of tag gives both. Every URI is absolute,
// resolved against the URL the playlist came from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct M3U8Resolution {
    double width = 0;
    double height = 0;
};

struct M3U8Variant {
    std::string URI;  // the variant's playlist, absolute
    M3U8Resolution resolution;
    std::int64_t bandwidth = 0;  // bits per second
    std::string codecs;
};

struct M3U8MasterPlaylist {
    std::string originalURL;
    std::vector<M3U8Variant> variants;

    // The variants ordered by bandwidth; equal bandwidths keep their order.
    std::vector<M3U8Variant> variantsSortedByBandwidth(bool ascending) const;
};

struct M3U8Segment {
    std::string URI;  // absolute
    double duration = 0;  // seconds
    std::string title;
    // The media sequence number (EXT-X-MEDIA-SEQUENCE plus the segment's
    // place); -1 when the playlist names no media sequence.
    std::int64_t sequence = -1;
};

struct M3U8MediaPlaylist {
    std::string originalURL;
    std::vector<M3U8Segment> segments;
    double targetDuration = 0;
    std::int64_t mediaSequence = 0;
    bool hasMediaSequence = false;  // the playlist has EXT-X-MEDIA-SEQUENCE
    bool endList = false;
    // What the relays cannot pass on as one stream of segments, one flag each:
    // EXT-X-KEY with a METHOD other than NONE (encrypted segments),
    // EXT-X-MAP (a media initialization section, fragmented MP4),
    // EXT-X-BYTERANGE (segments that are parts of one resource).
    bool encrypted = false;
    bool hasMap = false;
    bool hasByteRanges = false;

    // A live playlist grows: it has no EXT-X-ENDLIST.
    bool isLive() const { return !endList; }
};

struct M3U8PlaylistModel {
    std::optional<M3U8MasterPlaylist> masterPlaylist;
    std::optional<M3U8MediaPlaylist> mainMediaPlaylist;
};

} // namespace lv
