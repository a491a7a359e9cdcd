/*
 * Checks how media is described to UPnP peers: a file name leads to a MIME type, a UPnP class and
 * a four-field protocol info string, the string is parsed back into its fields, and resources are
 * matched against a renderer's sink list. Three of the four tests walk a table, with SCOPED_TRACE
 * naming the failing row. The remaining one builds a media item by hand and asks which of its
 * resources a renderer should get. Everything works on names and strings, so the media files need
 * not exist.
 */
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/kit/PLT_ProtocolInfo.h"

#include <gtest/gtest.h>

namespace {

// Shared end of the DLNA field for the streamed types. It is a std::string so that the rows can
// append it to a literal with +.
const std::string kFlags = "DLNA.ORG_FLAGS=01500000000000000000000000000000";

struct FileCase {
    const char* filename;
    const char* mime;
    // Holds its own text because many rows build it by concatenation; a pointer into that
    // temporary would dangle. A star stands for no DLNA parameters.
    std::string dlna;
    const char* upnp_class;
};

TEST(ProtocolInfo, GenericTablesByFileName)
{
    // The rows also fix how the extension is found: case does not matter, and just the last path
    // component counts. So "dir.v1/A.JPEG" is a JPEG, while "folder.mp4/file" has no extension and
    // falls back to application/octet-stream and object.item. Note that live.m3u8 is a plain
    // object.item although playlist.m3u is a music track, and that wav is the one type with
    // DLNA.ORG_CI=1.
    const FileCase cases[] = {
        {"a.jpg", "image/jpeg", "DLNA.ORG_PN=JPEG_LRG", "object.item.imageItem.photo"},
        {"dir.v1/A.JPEG", "image/jpeg", "DLNA.ORG_PN=JPEG_LRG", "object.item.imageItem.photo"},
        {"a.jpe", "image/jpeg", "DLNA.ORG_PN=JPEG_LRG", "object.item.imageItem.photo"},
        {"a.thm", "image/jpeg", "DLNA.ORG_PN=JPEG_LRG", "object.item.imageItem.photo"},
        {"a.png", "image/png", "DLNA.ORG_PN=PNG_LRG", "object.item.imageItem.photo"},
        {"a.gif", "image/gif", "DLNA.ORG_PN=GIF_LRG", "object.item.imageItem.photo"},
        {"a.mp4", "video/mp4", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.videoItem"},
        {"a.M4V", "video/mp4", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.videoItem"},
        {"a.mov", "video/quicktime", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.videoItem"},
        {"a.qt", "video/quicktime", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.videoItem"},
        {"a.mp3", "audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.audioItem.musicTrack"},
        {"a.mpa", "audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.audioItem.musicTrack"},
        {"a.mp2", "audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.audioItem.musicTrack"},
        {"a.m4a", "audio/mp4", "DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item.audioItem.musicTrack"},
        {"a.wav", "audio/wav", "DLNA.ORG_OP=01;DLNA.ORG_CI=1;" + kFlags, "object.item.audioItem.musicTrack"},
        {"a.aif", "audio/x-aiff", "*", "object.item.audioItem.musicTrack"},
        {"a.aiff", "audio/x-aiff", "*", "object.item.audioItem.musicTrack"},
        {"a.aifc", "audio/x-aiff", "*", "object.item.audioItem.musicTrack"},
        {"seg.ts", "video/MP2T", "*", "object.item.videoItem"},
        {"seg.mpegts", "video/MP2T", "*", "object.item.videoItem"},
        {"live.m3u8", "application/x-mpegURL", "DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags, "object.item"},
        {"playlist.m3u", "audio/x-mpegurl", "*", "object.item.audioItem.musicTrack"},
        {"clip.xyz", "application/octet-stream", "*", "object.item"},
        {"noextension", "application/octet-stream", "*", "object.item"},
        {"folder.mp4/file", "application/octet-stream", "*", "object.item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(PLT_MimeType::GetMimeType(c.filename), c.mime);
        auto info = PLT_ProtocolInfo::GetProtocolInfo(c.filename);
        ASSERT_TRUE(info.IsValid());
        EXPECT_EQ(info.ToString(), std::string("http-get:*:") + c.mime + ":" + c.dlna);
        // With false as second argument the DLNA field is replaced by a star while the MIME type
        // stays: a.mp3 gives "http-get:*:audio/mpeg:*".
        EXPECT_EQ(PLT_ProtocolInfo::GetProtocolInfo(c.filename, false).ToString(),
                  std::string("http-get:*:") + c.mime + ":*");
        EXPECT_EQ(PLT_MediaObject::GetUPnPClass(c.filename), c.upnp_class);
    }
    EXPECT_EQ(PLT_ProtocolInfo::GetProtocolInfoFromMimeType("audio/x-mpegurl").ToString(),
              "http-get:*:audio/x-mpegurl:*");
    // The MIME type is looked up without regard to case, and the result equals the DLNA field of
    // the a.mp3 row.
    EXPECT_EQ(PLT_ProtocolInfo::GetDlnaExtension("AUDIO/MPEG"),
              "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;" + kFlags);
}

TEST(ProtocolInfo, ParsesAndPrintsFourFields)
{
    // For rows that are not valid the expected fields are empty strings: a failed parse must leave
    // no partial values behind.
    struct Case {
        const char* text;
        bool valid;
        const char* content_type;
        const char* extra;
        const char* pn;
    };
    // Four non-empty fields are needed. "http-get:*:audio/mpeg" has just three, and
    // "http-get::audio/mpeg:*" has four with an empty second one, so both are refused.
    const Case cases[] = {
        {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", true, "audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", "MP3"},
        {"http-get:*:video/mp4:*", true, "video/mp4", "*", ""},
        {"rtsp-rtp-udp:*:audio/L16;rate=44100:*", true, "audio/L16;rate=44100", "*", ""},
        // The extra field may itself hold colons.
        {"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_SM;X=a:b", true, "image/jpeg", "DLNA.ORG_PN=JPEG_SM;X=a:b", "JPEG_SM"},
        {"http-get:*:audio/mpeg", false, "", "", ""},
        {"http-get::audio/mpeg:*", false, "", "", ""},
        {"", false, "", "", ""},
        {":::", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PLT_ProtocolInfo info(c.text);
        EXPECT_EQ(info.IsValid(), c.valid);
        EXPECT_EQ(info.GetContentType(), c.content_type);
        EXPECT_EQ(info.GetExtra(), c.extra);
        // The profile is cut out of the extra field up to the next semicolon:
        // "DLNA.ORG_PN=JPEG_SM;X=a:b" gives JPEG_SM. An extra field of "*" gives an empty profile.
        EXPECT_EQ(info.GetDLNA_PN(), c.pn);
        // A valid string must print back unchanged, an invalid one prints as nothing.
        EXPECT_EQ(info.ToString(), c.valid ? c.text : "");
    }
}

// Fills in the URI and the protocol info and leaves the other fields at their defaults.
PLT_MediaItemResource Res(const char* uri, const char* protocol_info)
{
    PLT_MediaItemResource r;
    r.m_Uri = uri;
    r.m_ProtocolInfo = PLT_ProtocolInfo(protocol_info);
    return r;
}

// The sink list our own renderer publishes.
const char* kRendererSink =
    "http-get:*:image/jpeg:*,http-get:*:image/png:*,http-get:*:image/gif:*,http-get:*:video/mp4:*,"
    "http-get:*:video/quicktime:*,http-get:*:video/mpeg:*,http-get:*:video/webm:*,"
    "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X,http-get:*:audio/mp4:*";

// The order of the item's resources decides, not the order of the sink list. The matroska resource
// has no entry in kRendererSink; a.mp4 meets the video/mp4 wildcard and wins with index 1, though
// b.mp4 would match as well.
TEST(ProtocolInfo, FindBestResourceTakesTheFirstMatchingResource)
{
    PLT_MediaItem item;
    item.m_Resources.push_back(Res("http://h/a.mkv", "http-get:*:video/x-matroska:*"));
    item.m_Resources.push_back(Res("http://h/a.mp4", ("http-get:*:video/mp4:DLNA.ORG_PN=MPEG4_P2_SP_AAC;" + kFlags).c_str()));
    item.m_Resources.push_back(Res("http://h/b.mp4", "http-get:*:video/mp4:*"));
    // 99 is no index of this item, so the value checked below can come from the call alone.
    NPT_Cardinal index = 99;
    ASSERT_EQ(item.FindBestResource(kRendererSink, index), NPT_SUCCESS);
    EXPECT_EQ(index, 1u);

    // No sink list known to be restrictive: the first resource.
    index = 99;
    ASSERT_EQ(item.FindBestResource("", index), NPT_SUCCESS);
    EXPECT_EQ(index, 0u);

    // No match at all.
    EXPECT_EQ(item.FindBestResource("http-get:*:audio/mpeg:*", index), NPT_ERROR_NO_SUCH_ITEM);
    // No resource at all.
    PLT_MediaItem empty;
    EXPECT_EQ(empty.FindBestResource(kRendererSink, index), NPT_ERROR_NO_SUCH_ITEM);
}

// Match is called on the resource with the sink entry as its argument; the sink side carries the
// wildcards for the type.
TEST(ProtocolInfo, MatchHonoursWildcardsAndDlnaProfiles)
{
    struct Case {
        const char* resource;
        const char* sink;
        bool match;
    };
    // Profiles count when both sides name one: MP3 against MP3X fails, but a resource with "*"
    // passes against MP3X. Other DLNA parameters are ignored, as DLNA.ORG_OP=01 against 11 shows.
    // Protocol and MIME type compare without case, and a resource may carry parameters such as
    // rate=44100 that the sink leaves out.
    const Case cases[] = {
        {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3", true},
        {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X", false},
        {"http-get:*:audio/mpeg:*", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X", true},
        {"http-get:*:audio/mpeg:DLNA.ORG_OP=01", "http-get:*:audio/mpeg:DLNA.ORG_OP=11", true},
        {"http-get:*:AUDIO/MPEG:*", "http-get:*:audio/mpeg:*", true},
        {"http-get:*:audio/L16;rate=44100;channels=2:*", "http-get:*:audio/L16:*", true},
        {"http-get:*:audio/flac:*", "http-get:*:audio/*:*", true},
        {"http-get:*:video/mp4:*", "http-get:*:audio/*:*", false},
        {"http-get:*:video/mp4:*", "http-get:*:*:*", true},
        {"http-get:*:video/mp4:*", "rtsp-rtp-udp:*:video/mp4:*", false},
        {"http-get:*:video/mp4:*", "HTTP-GET:*:video/mp4:*", true},
        {"http-get:*:video/mp4:*", "http-get:*:video/mpeg:*", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " vs " + c.sink);
        EXPECT_EQ(PLT_ProtocolInfo(c.resource).Match(PLT_ProtocolInfo(c.sink)), c.match);
    }
    // Of the four entries between commas, "broken" and the empty one are dropped without failing
    // the list, and the leading blank is tolerated, which leaves two.
    EXPECT_EQ(PLT_ProtocolInfo::ParseList(" http-get:*:a/b:* ,broken,,http-get:*:c/d:*").size(), 2u);
}

} // namespace
