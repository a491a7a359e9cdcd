// Media objects the control point pushes: one golden DIDL-Lite document per
// builder (checked by xmllint and read back by the kit's parser), and the
// rules that decide their fields. Runs in the test LAN, whose addresses
// (192.0.2.10 and .11) make the resource URLs the same on every machine.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "library/LVMusicHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/media/MusicAsset.h"
#include "server/LVMediaServerDelegate.h"
#include "server/MediaObjectFields.h"
#include "server/ServerPath.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

using servertest::World;

std::string fixturePath(const std::string& name) {
    return std::string(LUMIVO_SOURCE_DIR) + "/tests/server/fixtures/" + name;
}

// The object's DIDL-Lite equals the fixture, is well-formed, and parses back
// to one object with the same id, title and resources.
void expectGolden(const PLT_MediaItem& object, const std::string& name) {
    std::string path = fixturePath(name);
    // With the variable set to any value, even an empty one, the fixture is rewritten from this
    // object, so the comparison below then passes by construction. The stream is a temporary that
    // closes at the end of the statement, so the text is on disk before it is read back.
    if (std::getenv("LUMIVO_UPDATE_FIXTURES")) {
        std::ofstream(path, std::ios::binary) << object.m_Didl << "\n";
    }
    EXPECT_EQ(object.m_Didl + "\n", servertest::slurp(path)) << name;
    std::string out;
    // xmllint reads the fixture, not the object's string; the comparison above is what ties the
    // two together. The path sits in single quotes for the shell, so it may hold spaces but not a
    // single quote.
    EXPECT_EQ(kittest::run("xmllint --noout '" + path + "' 2>&1", out), 0) << out;
    PLT_MediaObjectList parsed;
    // A failed ASSERT here returns from this helper alone, and the calling test carries on after
    // it. The count must be known before GetItem(0) is used.
    ASSERT_EQ(PLT_Didl::FromDidl(object.m_Didl, parsed), NPT_SUCCESS) << name;
    ASSERT_EQ(parsed.GetItemCount(), 1u);
    EXPECT_EQ(parsed.GetItem(0)->m_ObjectID, object.m_ObjectID);
    EXPECT_EQ(parsed.GetItem(0)->m_ParentID, object.m_ParentID);
    EXPECT_EQ(parsed.GetItem(0)->m_Title, object.m_Title);
    EXPECT_EQ(parsed.GetItem(0)->m_ObjectClass, object.m_ObjectClass);
    // Fatal, because the loop below indexes both lists by the object's count.
    ASSERT_EQ(parsed.GetItem(0)->m_Resources.size(), object.m_Resources.size());
    for (size_t i = 0; i < object.m_Resources.size(); ++i)
        EXPECT_EQ(parsed.GetItem(0)->m_Resources[i].m_Uri, object.m_Resources[i].m_Uri);
}

// Each test gets a fresh delegate, set up here for the addresses and port that the expected URLs
// contain. A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on
// first_ and the port being set.
class PushObjects : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT_STREQ accepts a null pointer, so an unset variable fails with the message instead
        // of crashing.
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        World::get();
        // Set by hand; it is the ":1314" in the expected URLs.
        delegate_.m_ServerPort = 1314;
        auto addresses = lv::ServerPath::pushAddresses();
        ASSERT_FALSE(addresses.IsEmpty());
        // Resource 0 of an object served from this machine is expected to carry this address, so
        // the tests build their URLs from it.
        first_ = addresses.begin()->ToString().std();
    }
    std::string first_;  // the runner's first address in system order
    LVMediaServerDelegate delegate_{"/", "$"};
};

TEST_F(PushObjects, FileObjectsFollowTheCommonFrame) {
    auto mp3 = delegate_.BuildFileMediaObject({{"svrPath", "$/Files/Music/My Song #1.mp3"}, {"duration", 95.9}});
    ASSERT_TRUE(mp3);
    expectGolden(*mp3, "push-file-mp3.xml");
    // The leading "$" of svrPath comes out as "%25", which is the URL escape for "%". The space
    // becomes %20 and "#" becomes %23; a bare "#" would start a fragment and cut the file name
    // short.
    EXPECT_EQ(mp3->m_Resources.at(0).m_Uri, "http://" + first_ + ":1314/%25/Files/Music/My%20Song%20%231.mp3");
    EXPECT_EQ(mp3->m_Resources.at(0).m_ProtocolInfo.ToString(),
              "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
              "DLNA.ORG_FLAGS=01500000000000000000000000000000");

    // A drawing is dated now; the date comes in the local-clock "Z" form.
    auto paint = delegate_.BuildFileMediaObject({{"svrPath", "$/Files/Paint/x.png"}});
    ASSERT_TRUE(paint);
    // The current time can't be compared with a fixed text, so the length (20 characters) and the
    // final "Z" stand in for it.
    EXPECT_EQ(paint->m_Date.size(), std::string("2024-01-01T00:00:00Z").size()) << paint->m_Date;
    EXPECT_EQ(paint->m_Date.back(), 'Z');
    EXPECT_FALSE(paint->m_Resources.at(0).HasDuration());
    // A fixed date makes the golden comparison repeatable. m_Didl is text built earlier and does
    // not follow the field, so it has to be rebuilt after the change.
    paint->m_Date = "2024-05-01T12:30:00Z";
    paint->m_Didl = PLT_Didl::BuildDidl(*paint);
    expectGolden(*paint, "push-file-paint.xml");

    // The date depends on a whole "Paint" folder inside the path, not on the file type:
    // "$/Files/a/Paint/b.jpg" is dated although nested and a .jpg, while "Paintings" shares just
    // the first letters and "Paint/x.png" has no slash before the name.
    struct Case { const char* path; bool dated; };
    for (Case c : {Case{"$/Files/x.png", false}, Case{"Paint/x.png", false}, Case{"$/Files/Paintings/x.png", false},
                   Case{"$/Files/a/Paint/b.jpg", true}}) {
        auto object = delegate_.BuildFileMediaObject({{"svrPath", c.path}});
        ASSERT_TRUE(object) << c.path;
        EXPECT_EQ(!object->m_Date.empty(), c.dated) << c.path;
    }
    EXPECT_FALSE(delegate_.BuildFileMediaObject({{"duration", 3}})) << "no svrPath";
}

TEST_F(PushObjects, DurationsThatAreNotNumbersOfSecondsGiveNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain "d <= 0" check would let it through, and
    // converting NaN or infinity to an integer is undefined in C++. Files and songs both go
    // through the same values.
    for (double d : {nan, inf, -inf, -5.0, 0.0}) {
        auto object = delegate_.BuildFileMediaObject({{"svrPath", "$/Files/v.mp4"}, {"duration", d}});
        ASSERT_TRUE(object);
        EXPECT_FALSE(object->m_Resources.at(0).HasDuration()) << d;
        EXPECT_FALSE(delegate_.BuildMusicMediaObject(servertest::makeSong(9, "t", d))->m_Resources.at(0).HasDuration());
    }
    auto huge = delegate_.BuildFileMediaObject({{"svrPath", "$/Files/v.mp4"}, {"duration", 1e300}});
    // A finite but oversized length is clamped to 4294967294, one below the largest 32-bit value,
    // rather than dropped like the values above.
    EXPECT_EQ(huge->m_Resources.at(0).m_Duration, UINT32_MAX - 1);
}

TEST_F(PushObjects, SongsWithAndWithoutPeople) {
    // The "&" in the title and the "<1>" in the album make the builder escape XML; expectGolden
    // also checks that the title survives parsing.
    auto full = delegate_.BuildMusicMediaObject(servertest::makeSong(
        1234567, "Night & Day", 180.7, "Ann Artist", "The Band", "C. Composer", "Album <1>", "Jazz", "2019-03-04"));
    ASSERT_TRUE(full);
    expectGolden(*full, "push-song-people.xml");
    // The estimate uses the fractional length, about 3.70 million bytes for 180.7 s, while the
    // announced duration below is cut to 180. Estimating from 180 would give 3,686,400.
    EXPECT_EQ(full->m_Resources.at(0).m_Size, uint64_t(180.7 * 20480))
        << "no file: the estimate";
    EXPECT_EQ(full->m_Resources.at(0).m_Duration, 180u);

    // Missing tags must leave their fields empty, with no placeholder text, and a length of 0
    // makes the estimate 0 as well.
    auto bare = delegate_.BuildMusicMediaObject(servertest::makeSong(42, "Untagged", 0));
    ASSERT_TRUE(bare);
    expectGolden(*bare, "push-song-bare.xml");
    EXPECT_TRUE(bare->m_Creator.empty());
    EXPECT_TRUE(bare->m_Artists.empty() && bare->m_Actors.empty() && bare->m_Authors.empty());
    EXPECT_TRUE(bare->m_Album.empty() && bare->m_Genres.empty());
    EXPECT_FALSE(bare->m_Resources.at(0).HasDuration()) << "0 s";
    EXPECT_EQ(bare->m_Resources.at(0).m_Size, 0u);

    // A song without a title gives no object, and neither does a default-constructed item.
    EXPECT_FALSE(delegate_.BuildMusicMediaObject(servertest::makeSong(43, "", 10))) << "empty title";
    EXPECT_FALSE(delegate_.BuildMusicMediaObject(lv::MPMediaItem()));
}

// A song is announced with the bytes it will be served with, not the
// 20,480-bytes-a-second estimate (which a 320 kb/s song would overrun).
TEST_F(PushObjects, SongsAnnounceTheSizeTheyAreServedWith) {
    std::string file = World::get().music + "/tone.mp3";
    std::string out;
    // Four seconds at 320 kb/s are about 160,000 bytes, against an estimate of 4 × 20,480 =
    // 81,920, so the two sizes can't be confused in the checks below.
    ASSERT_EQ(kittest::run("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=4 -b:a 320k "
                           "-metadata title=Tone '" + file + "' 2>&1", out), 0) << out;
    auto record = std::make_shared<lv::MediaItemRecord>();
    record->persistentID = 99;
    record->title = "Tone";
    // The path to a real file is what sets this song apart from the file-less one above, whose
    // size is estimated.
    record->path = file;
    record->track = *lv::MusicAsset::probe(file);
    lv::MPMediaItem song(record);
    // The first push reads no frames (it runs on the main thread): it announces
    // the file's size, an upper bound, and the frames are counted on a worker.
    auto first = delegate_.BuildMusicMediaObject(song);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_Resources.at(0).m_Size, std::filesystem::file_size(file));
    // Waits for the worker's frame count. Without this the second build could run too early and
    // still announce the file's size.
    lv::DispatchQueue::global().waitIdle();
    auto object = delegate_.BuildMusicMediaObject(song);
    ASSERT_TRUE(object);
    auto data = lv::LVMusicHelper::sharedInstance().getMusicData(song);
    ASSERT_TRUE(data);
    // The first size may be too large but not too small; the second one must match the served
    // bytes exactly.
    EXPECT_LE(data->size(), first->m_Resources.at(0).m_Size);
    EXPECT_EQ(object->m_Resources.at(0).m_Size, data->size()) << "counted by then";
    EXPECT_NE(object->m_Resources.at(0).m_Size, lv::MediaObjectFields::estimatedSongSize(song.playbackDuration()));
    EXPECT_EQ(object->m_Resources.at(0).m_Uri, "http://" + first_ + ":1314/%25/Music/99.mp3");
}

TEST_F(PushObjects, PlaylistPhotoAndVideo) {
    auto playlist = delegate_.BuildPlaylistMediaObject(servertest::makePlaylist(777, "Road Trip"));
    ASSERT_TRUE(playlist);
    expectGolden(*playlist, "push-playlist.xml");
    EXPECT_FALSE(delegate_.BuildPlaylistMediaObject(servertest::makePlaylist(778, "")));

    std::string photos = World::get().photos;
    // The contents are filler, but their lengths, 1000 and 5000, match the numbers given to
    // makeAsset below. The pixel dimensions come from the asset, not from these bytes.
    std::ofstream(photos + "/IMG_0001.JPG", std::ios::binary) << std::string(1000, 'j');
    std::ofstream(photos + "/IMG_0002.MOV", std::ios::binary) << std::string(5000, 'v');
    auto photo = delegate_.BuildAssetMediaObject(
        servertest::makeAsset("P1", lv::PHAssetMediaType::Image, "IMG_0001.JPG", 4032, 3024, 0, 1000, 1700000000));
    ASSERT_TRUE(photo);
    expectGolden(*photo, "push-photo.xml");
    EXPECT_FALSE(photo->m_Resources.at(0).HasDuration());
    EXPECT_EQ(photo->m_ParentID, "0/Photos/P1");

    auto video = delegate_.BuildAssetMediaObject(
        servertest::makeAsset("V2", lv::PHAssetMediaType::Video, "IMG_0002.MOV", 1080, 1920, 12.5, 5000, 1700000100));
    ASSERT_TRUE(video);
    expectGolden(*video, "push-video.xml");
    // 12.5 s is cut to 12, not rounded up, and the resolution below keeps width before height for
    // a portrait video.
    EXPECT_EQ(video->m_Resources.at(0).m_Duration, 12u);
    EXPECT_EQ(video->m_Resources.at(0).m_Resolution, "1080x1920");
    // rfind with position 0 tests for a prefix, so this line leaves the rest of the id open.
    EXPECT_EQ(video->m_ObjectID.rfind("0/Videos/V2/", 0), 0u) << video->m_ObjectID;
}

TEST_F(PushObjects, WebItems) {
    // The "&" in media_url has to be escaped in the DIDL-Lite and come back unchanged when
    // expectGolden parses it.
    lv::Dictionary direct{{"file_name", "clip.mp4"}, {"title", "A clip"}, {"media_type", 2},
                          {"media_url", "https://media.example/clip.mp4?x=1&y=2"}, {"author", "Uploader"},
                          {"duration", 61.9}, {"thumbnail_url", "https://media.example/t.png"}};
    auto online = delegate_.BuildOnlineMediaObject(direct);
    ASSERT_TRUE(online);
    expectGolden(*online, "push-online-direct.xml");

    lv::Dictionary downloaded = direct;
    downloaded.set("file_downloaded", lv::Value(false));  // only its presence counts
    downloaded.set("thumbnail_url", lv::Value("https://media.example/t.jpg"));
    auto saved = delegate_.BuildOnlineMediaObject(downloaded);
    ASSERT_TRUE(saved);
    expectGolden(*saved, "push-online-downloaded.xml");
    // With the file_downloaded key present, the resource points at this server and is named after
    // file_name, even though media_url is still set.
    EXPECT_EQ(saved->m_Resources.at(0).m_Uri, "http://" + first_ + ":1314/%25/Online/clip.mp4");

    auto proxy = delegate_.BuildProxyMediaObject({{"file_name", "movie.mp4"}, {"media_type", 2}});
    ASSERT_TRUE(proxy);
    expectGolden(*proxy, "push-proxy.xml");

    auto hls = delegate_.BuildHLSMediaObject({{"file_name", "live.ts"}, {"media_type", 3}, {"title", "Live"}});
    ASSERT_TRUE(hls);
    expectGolden(*hls, "push-hls-ts.xml");
    // media_type 3 gives an audio class when the extension is unknown, as the next test shows;
    // here .ts is known and wins.
    EXPECT_EQ(hls->m_ObjectClass, "object.item.videoItem") << "the kit knows .ts";
}

TEST_F(PushObjects, WebItemEdgeCases) {
    // A known extension decides the class and overrides media_type: "clip.mp4" with 3 is still
    // video. For the unknown .xyz, 1 means photo, 3 music and 2 video, and a missing type falls
    // back to video.
    struct Case { const char* file; lv::Value type; const char* cls; };
    for (const Case& c : {Case{"clip.xyz", lv::Value(1), "object.item.imageItem.photo"},
                          Case{"clip.xyz", lv::Value(3), "object.item.audioItem.musicTrack"},
                          Case{"clip.xyz", lv::Value(2), "object.item.videoItem"},
                          Case{"clip.xyz", lv::Value(), "object.item.videoItem"},
                          Case{"clip.mp4", lv::Value(3), "object.item.videoItem"},
                          Case{"clip.mp3", lv::Value(1), "object.item.audioItem.musicTrack"}}) {
        lv::Dictionary item{{"file_name", c.file}};
        // A null type in the table means the key is left out altogether, unlike the thumbnail
        // below, where the key is present with a null value.
        if (!c.type.isNull()) item.set("media_type", c.type);
        auto object = delegate_.BuildProxyMediaObject(item);
        ASSERT_TRUE(object) << c.file;
        EXPECT_EQ(object->m_ObjectClass, c.cls) << c.file << " " << c.type.asInteger();
        // No title was given, so the file name without its extension takes its place.
        EXPECT_EQ(object->m_Title, "clip");
    }
    auto nullThumb = delegate_.BuildHLSMediaObject({{"file_name", "a.m3u8"}, {"thumbnail_url", lv::Value()}});
    ASSERT_TRUE(nullThumb);
    EXPECT_TRUE(nullThumb->m_AlbumArts.empty());
    // An empty title is handled like a missing one, whereas songs and playlists with an empty name
    // are refused.
    auto emptyTitle = delegate_.BuildOnlineMediaObject({{"file_name", "song.mp3"}, {"title", ""}, {"media_url", "http://x/y"}});
    ASSERT_TRUE(emptyTitle);
    EXPECT_EQ(emptyTitle->m_Title, "song");
    auto noUrl = delegate_.BuildOnlineMediaObject({{"file_name", "song.mp3"}});
    ASSERT_TRUE(noUrl);
    // Without a media_url the object is still built, but has no resource, so code that takes the
    // first resource must check for an empty list.
    EXPECT_TRUE(noUrl->m_Resources.empty());
}

} // namespace
