// The M3U8 parser on fixture playlists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/M3U8Parser.h"

using namespace lv;

namespace {

// Runs playlist text through the parser and compares the resulting model field by field. Texts
// come from fixture files or short inline strings and go through one helper, which records a test
// failure on a parse error and hands back the model. The tests then look at its two optional
// halves, the master playlist and the main media playlist, either or both of which may be set. The
// test of refused input calls the parser directly, because it needs the error and not a model.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/net/fixtures/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ADD_FAILURE records the error but does not return, so after a failed parse the caller still gets
// a default-built model. The ASSERT_TRUE checks on a half of the model stop a test before it
// dereferences one that is not there.
M3U8PlaylistModel parsed(const std::string& text, const std::string& base) {
    auto r = M3U8Parser::parse(text, base);
    if (auto* e = std::get_if<Error>(&r)) ADD_FAILURE() << e->description;
    return std::holds_alternative<M3U8PlaylistModel>(r) ? std::get<M3U8PlaylistModel>(r) : M3U8PlaylistModel{};
}

TEST(M3U8Parser, MasterWithThreeVariants) {
    auto m = parsed(fixture("master.m3u8"), "http://media.example/show/master.m3u8");
    ASSERT_TRUE(m.masterPlaylist);
    EXPECT_FALSE(m.mainMediaPlaylist);
    const auto& v = m.masterPlaylist->variants;
    ASSERT_EQ(v.size(), 3u);
    struct Row {
        const char* uri;
        std::int64_t bandwidth;
        double width, height;
    } rows[] = {
        {"http://media.example/show/720p/index.m3u8", 2560000, 1280, 720},
        {"https://cdn.example.net/low/index.m3u8?token=a,b", 640000, 416, 234},
        {"http://media.example/mid/index.m3u8", 1280000, 0, 0},
    };
    // The parsed list is not sorted by bandwidth: the rows expect 2560000, 640000, 1280000. The
    // second URI must keep the comma in its query, and the third variant is expected with a size
    // of 0 by 0.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].URI, rows[i].uri);
        EXPECT_EQ(v[i].bandwidth, rows[i].bandwidth);
        EXPECT_EQ(v[i].resolution.width, rows[i].width);
        EXPECT_EQ(v[i].resolution.height, rows[i].height);
    }
    // The comma belongs to the value. A parser that split the attributes at each comma would
    // return just avc1.4d401f.
    EXPECT_EQ(v[0].codecs, "avc1.4d401f,mp4a.40.2");
    // True sorts upwards, so the three come as 640000, 1280000, 2560000; false puts the highest
    // bandwidth first.
    auto up = m.masterPlaylist->variantsSortedByBandwidth(true);
    EXPECT_EQ(up[0].bandwidth, 640000);
    EXPECT_EQ(up[2].bandwidth, 2560000);
    EXPECT_EQ(m.masterPlaylist->variantsSortedByBandwidth(false)[0].bandwidth, 2560000);
}

TEST(M3U8Parser, VideoOnDemandAndLiveMediaPlaylists) {
    auto vod = parsed(fixture("vod.m3u8"), "http://media.example/show/720p/index.m3u8");
    ASSERT_TRUE(vod.mainMediaPlaylist);
    EXPECT_FALSE(vod.masterPlaylist);
    const auto& p = *vod.mainMediaPlaylist;
    // The base URL given to the parser is kept in the model as well as being used to resolve the
    // segments.
    EXPECT_EQ(p.originalURL, "http://media.example/show/720p/index.m3u8");
    EXPECT_FALSE(p.isLive());
    EXPECT_EQ(p.targetDuration, 6);
    ASSERT_EQ(p.segments.size(), 3u);
    // The reference replaces the last component of the base, index.m3u8. The next two segments end
    // up outside that folder: one elsewhere on the same host, one on another host.
    EXPECT_EQ(p.segments[0].URI, "http://media.example/show/720p/seg0.ts");
    EXPECT_DOUBLE_EQ(p.segments[0].duration, 6.006);
    EXPECT_EQ(p.segments[1].URI, "http://media.example/abs/seg1.ts");
    EXPECT_EQ(p.segments[1].title, "title of one");
    EXPECT_EQ(p.segments[2].URI, "http://other.example/seg2.ts");

    auto live = parsed(fixture("live.m3u8"), "https://live.example/a/b/chunklist.m3u8");
    ASSERT_TRUE(live.mainMediaPlaylist);
    EXPECT_TRUE(live.mainMediaPlaylist->isLive());
    EXPECT_EQ(live.mainMediaPlaylist->mediaSequence, 120);
    ASSERT_EQ(live.mainMediaPlaylist->segments.size(), 2u);
    EXPECT_EQ(live.mainMediaPlaylist->segments[1].URI, "https://live.example/a/b/live121.ts");
    // Segments carry their media sequence numbers; without the tag, none.
    EXPECT_TRUE(live.mainMediaPlaylist->hasMediaSequence);
    // The first segment takes the playlist's media sequence and the next one adds one: 120, then
    // 121.
    EXPECT_EQ(live.mainMediaPlaylist->segments[0].sequence, 120);
    EXPECT_EQ(live.mainMediaPlaylist->segments[1].sequence, 121);
    auto plain = parsed("#EXTM3U\n#EXTINF:2,\na.ts\n", "http://h/x.m3u8");
    // Without the tag the flag is false and the segment number is -1, which cannot be mistaken for
    // a real sequence number of 0.
    EXPECT_FALSE(plain.mainMediaPlaylist->hasMediaSequence);
    EXPECT_EQ(plain.mainMediaPlaylist->segments[0].sequence, -1);
}

TEST(M3U8Parser, TagsTheRelaysCannotPassOnAreMarked) {
    struct Case {
        const char* tag;
        bool encrypted, map, ranges;
    };
    // METHOD=NONE means no encryption, so a key line alone must not set the flag. Each case
    // compares all three flags, which also shows that a tag leaves the other two alone.
    for (const Case& c : {Case{"#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"", true, false, false},
                          Case{"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.bin\"", true, false, false},
                          Case{"#EXT-X-KEY:METHOD=NONE", false, false, false},
                          Case{"#EXT-X-MAP:URI=\"init.mp4\"", false, true, false},
                          Case{"#EXT-X-BYTERANGE:1000@0", false, false, true}}) {
        SCOPED_TRACE(c.tag);
        // The tag stands between the header and one plain segment, so the text is a media playlist
        // and a flag that is set can come from that tag alone.
        auto m = parsed(std::string("#EXTM3U\n") + c.tag + "\n#EXTINF:2,\na.ts\n", "http://h/x.m3u8");
        ASSERT_TRUE(m.mainMediaPlaylist);
        EXPECT_EQ(m.mainMediaPlaylist->encrypted, c.encrypted);
        EXPECT_EQ(m.mainMediaPlaylist->hasMap, c.map);
        EXPECT_EQ(m.mainMediaPlaylist->hasByteRanges, c.ranges);
    }
}

TEST(M3U8Parser, BothKindsInOneText) {
    auto m = parsed(fixture("both.m3u8"), "http://h.example/p/list.m3u8");
    ASSERT_TRUE(m.masterPlaylist);
    ASSERT_TRUE(m.mainMediaPlaylist);
    // The entries must not mix: the two variants go to the master half and the single segment to
    // the media half.
    EXPECT_EQ(m.masterPlaylist->variants.size(), 2u);
    ASSERT_EQ(m.mainMediaPlaylist->segments.size(), 1u);
    EXPECT_EQ(m.mainMediaPlaylist->segments[0].URI, "http://h.example/p/main0.ts");
}

TEST(M3U8Parser, MalformedLinesAreSkippedWithTheirUri) {
    auto m = parsed(fixture("malformed.m3u8"), "http://h.example/p/list.m3u8");
    ASSERT_TRUE(m.mainMediaPlaylist);
    std::vector<std::string> uris;
    for (const auto& s : m.mainMediaPlaylist->segments) uris.push_back(s.URI);
    // The whole list is compared, in order. If a bad entry were skipped but its URI line kept,
    // that URI would appear here as an extra segment or under a neighbouring entry.
    EXPECT_EQ(uris, (std::vector<std::string>{"http://h.example/p/no-comma.ts", "http://h.example/p/good.ts"}));
    // The parse still succeeds and the model holds 0 here, as it does below for the bandwidth and
    // width of a variant that stays in the list.
    EXPECT_EQ(m.mainMediaPlaylist->targetDuration, 0);
    ASSERT_TRUE(m.masterPlaylist);
    ASSERT_EQ(m.masterPlaylist->variants.size(), 1u);
    EXPECT_EQ(m.masterPlaylist->variants[0].bandwidth, 0);
    EXPECT_EQ(m.masterPlaylist->variants[0].resolution.width, 0);
}

TEST(M3U8Parser, RefusesWhatIsNotAPlaylistOrTooLarge) {
    struct Case {
        std::string text;
        long code;
    };
    std::string many = "#EXTM3U\n";
    // The bound is inclusive, so the loop writes kMaxSegments + 1 segments, one more than allowed.
    // The variants below go one over their own limit in the same way.
    for (std::size_t i = 0; i <= M3U8Parser::kMaxSegments; ++i) many += "#EXTINF:1,\ns.ts\n";
    std::string variants = "#EXTM3U\n";
    for (std::size_t i = 0; i <= M3U8Parser::kMaxVariants; ++i) variants += "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";
    // The third text has a proper segment but no #EXTM3U line, and is refused for that. The long
    // line is one character over kMaxLineLength.
    Case cases[] = {
        {"", M3U8Parser::NotM3U8},
        {"<html><body>Not found</body></html>", M3U8Parser::NotM3U8},
        {"\n\n#EXTINF:1,\na.ts\n", M3U8Parser::NotM3U8},
        {"#EXTM3U\n#EXTINF:1,\n" + std::string(M3U8Parser::kMaxLineLength + 1, 'a') + "\n", M3U8Parser::LineTooLong},
        {many, M3U8Parser::TooManyEntries},
        {variants, M3U8Parser::TooManyEntries},
    };
    for (const auto& c : cases) {
        auto r = M3U8Parser::parse(c.text, "http://h.example/x.m3u8");
        // Only the first 40 characters are printed, since some of these texts hold thousands of
        // characters or more.
        ASSERT_TRUE(std::holds_alternative<Error>(r)) << c.text.substr(0, 40);
        EXPECT_EQ(std::get<Error>(r).code, c.code);
        EXPECT_EQ(std::get<Error>(r).domain, M3U8ErrorDomain);
    }
    // A byte-order mark and a header alone: a playlist of neither kind.
    auto empty = parsed("\xEF\xBB\xBF#EXTM3U\n", "http://h.example/x.m3u8");
    // Parsing succeeds with both halves unset, so a caller cannot take the absence of an error as
    // proof that there is something to play.
    EXPECT_FALSE(empty.masterPlaylist);
    EXPECT_FALSE(empty.mainMediaPlaylist);
}

} // namespace
