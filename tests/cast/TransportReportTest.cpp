/*
 * Checks TransportReport's static conversions, which turn renderer answers and events into codes,
 * bit masks and dictionaries. Inputs are literal texts or small metadata documents built by a
 * helper, and results are compared with fixed values, so the tests share no state and can run in
 * any order. Pairs of similar functions are tested side by side because they match differently:
 * event text is searched loosely, while list entries must be equal.
 */
#include <gtest/gtest.h>

#include "cast/TransportReport.h"
#include "platform/kit/PLT_Didl.h"

using lv::TransportReport;

TEST(TransportReport, StateTextsAreExactAndUnknownOnesGiveNothing) {
    struct {
        const char* text;
        std::optional<lv::TransportStateCode> code;
    } cases[] = {
        {"NO_MEDIA_PRESENT", 0}, {"TRANSITIONING", 1}, {"STOPPED", 2},       {"PLAYING", 3},
        {"PAUSED_PLAYBACK", 4},  {"ERROR_OCCURRED", 5}, {"playing", std::nullopt}, {"PLAYING ", std::nullopt},
        {"PAUSED_RECORDING", std::nullopt}, {"", std::nullopt},
    };
    // Matching is exact to the byte: a lower-case "playing" or a trailing space yields nullopt
    // rather than code 3.
    for (const auto& c : cases) EXPECT_EQ(TransportReport::StateCodeFromText(c.text), c.code) << c.text;
    EXPECT_EQ(TransportReport::StateCodeFromStatus("ERROR_OCCURRED"), 5);
    EXPECT_EQ(TransportReport::StateCodeFromStatus("OK"), std::nullopt);
}

TEST(TransportReport, ActionMasks) {
    // The bits are Play 1, Pause 2, Stop 4 and Seek 8, so all four give 15, and "play, STOP" below
    // gives 1 + 4 = 5.
    EXPECT_EQ(TransportReport::ActionMaskFromEvent("Play,Stop,Pause,Seek,X_DLNA_SeekTime"), 15u);
    EXPECT_EQ(TransportReport::ActionMaskFromEvent("play, STOP"), 5u);
    EXPECT_EQ(TransportReport::ActionMaskFromEvent("X_DLNA_SeekTime"), 8u);  // a substring counts in events
    EXPECT_EQ(TransportReport::ActionMaskFromEvent(""), 0u);
    EXPECT_EQ(TransportReport::ActionMaskFromList({"Play", "X_DLNA_Pause"}), 1u);
    EXPECT_EQ(TransportReport::ActionMaskFromList({"Seek", "Stop", "Pause"}), 14u);
    EXPECT_EQ(TransportReport::ActionMaskFromList({"play"}), 0u);  // answers compare entries exactly
}

TEST(TransportReport, VolumeTextsAndPositions) {
    struct {
        const char* text;
        int volume;
    } cases[] = {{"35", 35}, {" 7", 7}, {"100", 100}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", -3}};
    // The leading number counts and the rest is dropped, so "12abc" is 12; text without one gives
    // 0. Negative values are not clamped.
    for (const auto& c : cases) EXPECT_EQ(TransportReport::VolumeFromText(c.text), c.volume) << c.text;

    // Nanoseconds go in and whole milliseconds come out, rounded down: 1,999,999 ns becomes 1 ms
    // in the second check.
    EXPECT_EQ(TransportReport::Position(61'500'000'000LL, 3'600'000'000'000LL),
              (lv::Array{lv::Value(61500), lv::Value(3600000)}));
    EXPECT_EQ(TransportReport::Position(1'999'999LL, 0), (lv::Array{lv::Value(1), lv::Value(0)}));
}

namespace {
// Arguments are inserted unescaped, so they must already be valid XML.
std::string Didl(const std::string& cls, const std::string& extra = "") {
    return std::string(PLT_Didl::HEADER) + "<item id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>Clip</dc:title>"
           "<upnp:class>" + cls + "</upnp:class>" + extra + "</item>" + PLT_Didl::FOOTER;
}
} // namespace

TEST(TransportReport, MediaInfoTypesTitleAndThumb) {
    struct {
        std::string cls;
        std::int64_t type;
    } cases[] = {
        {"object.item.videoItem.movie", 2},
        {"object.item.audioItem.musicTrack", 3},
        {"object.item.imageItem.photo", 1},
        {"object.item.imageitem", 5},  // these three compare with case
        {"OBJECT.CONTAINER.PLAYLISTCONTAINER", 6},
        {"object.item", 5},
    };
    for (const auto& c : cases) {
        lv::Dictionary info = TransportReport::MediaInfo("http://h/x", Didl(c.cls));
        EXPECT_EQ(info.integerForKey("type"), c.type) << c.cls;
        EXPECT_EQ(info.stringForKey("title"), "Clip");
        EXPECT_FALSE(info.contains("thumb_uri"));
    }
    lv::Dictionary art = TransportReport::MediaInfo(
        "u", Didl("object.item.audioItem", "<upnp:albumArtURI>http://h/a.jpg</upnp:albumArtURI>"
                                           "<upnp:albumArtURI>http://h/b.jpg</upnp:albumArtURI>"));
    // With two art entries the first one wins.
    EXPECT_EQ(art.stringForKey("thumb_uri"), "http://h/a.jpg");

    // Metadata that does not parse, or holds nothing, still gives the URI.
    for (const char* metadata : {"", "not xml", "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"/>"}) {
        lv::Dictionary info = TransportReport::MediaInfo("", metadata);
        // A size of 1 proves that no type, title or thumb key is added, even though the URI passed
        // in is empty.
        EXPECT_EQ(info.size(), 1u) << metadata;
        EXPECT_TRUE(info["uri"].isString());
    }
}
