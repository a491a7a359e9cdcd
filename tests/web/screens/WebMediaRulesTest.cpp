// The rules of detected media that need no page: titles and file names from
// addresses, both typing tables, what a script message may carry, the
// escaped answer call, and the size and free-name rules of photo files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Json.h"
#include "web/screens/WebMediaRules.h"
#include "web/screens/WebPhotoFile.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;
using namespace WebMediaRules;

// The query is cut off first unless the text after the last dot is at most four characters long:
// "mp4?" has four and stays, "mp4?abc" has seven and loses its query. Then the escapes are
// decoded, and after that the last component is taken, so an encoded slash cannot bring in a path.
// A name of just ".." gives an empty string, a malformed escape stays as it is, and a NUL is
// dropped.
TEST(WebMediaRulesTest, FileNamesComeFromTheDecodedAddressAsOneSafeComponent) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://o.example/v/movie.mp4?sig=1", "movie.mp4"},
        {"http://o.example/play?id=5", "play"},
        {"http://o.example/a/clip.mp4", "clip.mp4"},
        // An extension of 1 to 4 characters stays, even with a query after it.
        {"http://o.example/a/x.mp4?", "x.mp4?"},
        {"http://o.example/a/x.mp4?abc", "x.mp4"},
        {"http://o.example/My%20Song.mp3", "My Song.mp3"},
        // Decoding may make slashes: the name is still one component.
        {"http://o.example/a%2F..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://o.example/x/%2E%2E", ""},
        {"http://o.example/x/..", ""},
        {"http://o.example/dir/", "dir"},
        {"http://o.example/bad%zzname.mp4", "bad%zzname.mp4"},
        {"http://o.example/nul%00name.jpg", "nulname.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mediaFileNameFromUrl(c.url), c.name);
    }
    // A name too long for the file system is cut before its extension.
    EXPECT_EQ(mediaFileNameFromUrl("http://o.example/" + std::string(300, 'a') + ".mp4"), std::string(251, 'a') + ".mp4");
}

// The limit is 255 bytes, not characters, and it includes the extension: ".mp4" leaves 251 for the
// rest and ".ts" leaves 252. A leading folder is removed before the length is measured.
TEST(WebMediaRulesTest, LongNamesKeepTheirExtensionWithinTheFileSystemsLimit) {
    // Letters of two bytes show whether the cut respects characters: 125 of them and ".mp4" are
    // 254 bytes, and one more would make 256.
    const std::string e = "\xc3\xa9";  // two bytes, one character
    const struct {
        std::string name, expected;
    } cases[] = {
        {std::string(300, 'L') + ".mp4", std::string(251, 'L') + ".mp4"},
        {std::string(255, 'L'), std::string(255, 'L')},
        {std::string(251, 'L') + ".mp4", std::string(251, 'L') + ".mp4"},
        {std::string(300, 'L'), std::string(255, 'L')},  // no extension: cut at 255
        // Never inside a character: 125 two-byte letters fit before ".mp4", not 126.
        {[&] { std::string s; for (int i = 0; i < 200; ++i) s += e; return s + ".mp4"; }(),
         [&] { std::string s; for (int i = 0; i < 125; ++i) s += e; return s + ".mp4"; }()},
        {"dir/" + std::string(300, 'L') + ".ts", std::string(252, 'L') + ".ts"},
    };
    for (const auto& c : cases) {
        // Traced by length, as the names themselves would fill the output.
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(safeFileName(c.name), c.expected);
    }
    // The typing's extension, added to a name already at the limit, is kept too.
    WebMediaItem item;
    item.set("media_type", Value(2));
    item.set("media_url", Value("http://o.example/v.mp4"));
    // Already at 255 bytes and without an extension, so adding ".mp4" has to take four letters
    // away.
    item.set("file_name", Value(std::string(255, 'L')));
    updateMediaItemFileTypeByMediaURL(item);
    EXPECT_EQ(item.stringForKey("file_name"), std::string(251, 'L') + ".mp4");
}

TEST(WebMediaRulesTest, OnlyWebAddressesCountAndPlaylistsAreKnownByTypeOrPath) {
    const struct {
        const char* url;
        bool web;
    } addresses[] = {
        {"http://o.example/a.mp4", true}, {"HTTPS://o.example/a.mp4", true}, {"Http://o.example/a.mp4", true},
        {"file:///etc/passwd.mp4", false}, {"FILE:///etc/passwd.mp4", false}, {"File:///etc/passwd.mp4", false},
        {" http://o.example/a.mp4", false}, {"blob:http://o.example/1", false}, {"data:video/mp4,x", false},
        {"ftp://o.example/a.mp4", false}, {"http:/o.example", false}, {"", false}, {"/a.mp4", false},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.url);
        EXPECT_EQ(isWebAddress(a.url), a.web);
    }
    // Either sign is enough, the path's extension or the MIME type, both without regard to case.
    // The query and the fragment are no part of the path, so ".m3u8" inside a query does not
    // count, nor does a path that ends in "m3u8" without the dot.
    EXPECT_TRUE(looksLikeHLS("http://o.example/live/INDEX.M3U8?token=1#t", ""));
    EXPECT_TRUE(looksLikeHLS("http://o.example/play?id=2", "Application/X-MpegURL"));
    EXPECT_TRUE(looksLikeHLS("", "application/vnd.apple.mpegurl"));
    EXPECT_FALSE(looksLikeHLS("http://o.example/a.mp4?list=.m3u8", "video/mp4"));
    EXPECT_FALSE(looksLikeHLS("http://o.example/m3u8", ""));
}

TEST(WebMediaRulesTest, AnOfferedMasterPlaylistNamesItsVariantsAndRenditionsAbsolutely) {
    // Mixes what real playlists contain: a byte order mark, both kinds of line ending, and an
    // empty line between a variant's tag and its address.
    auto master = readOfferedPlaylist("\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=800000\r\nlo/index.m3u8\r\n"
                                      "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n\n/hi.m3u8\n"
                                      "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"\n",
                                      "http://o.example/show/master.m3u8?k=1");
    ASSERT_TRUE(master);
    EXPECT_TRUE(master->master);
    // Relative addresses are resolved against the playlist's folder and "/hi.m3u8" against the
    // host. The playlist's own "?k=1" is not carried over. The audio rendition comes from a URI
    // attribute and is listed with the variants.
    EXPECT_EQ(master->variants, (std::vector<std::string>{"http://o.example/show/lo/index.m3u8", "http://o.example/hi.m3u8",
                                                          "http://o.example/show/a.m3u8"}));
    // Segments are not variants: a media playlist is accepted, but its list stays empty.
    auto media = readOfferedPlaylist("#EXTM3U\n#EXTINF:2,\ns0.ts\n", "http://o.example/show/lo/index.m3u8");
    ASSERT_TRUE(media);
    EXPECT_FALSE(media->master);
    EXPECT_TRUE(media->variants.empty());
    // Text without the #EXTM3U header is no playlist, such as an error page served under a
    // playlist's address.
    EXPECT_FALSE(readOfferedPlaylist("<html>not found</html>", "http://o.example/x.m3u8"));
    EXPECT_FALSE(readOfferedPlaylist("", "http://o.example/x.m3u8"));
}

// A page title of up to 14 characters is joined with the file's name, without its extension; from
// 15 on the page title stands alone. If the address gives no name the page title is used, and if
// that is empty too, the address itself.
TEST(WebMediaRulesTest, TitlesJoinThePageTitleAndTheName) {
    const struct {
        const char* url;
        const char* page;
        const char* title;
    } cases[] = {
        {"http://o.example/clip.mp4", "Exactly14chars", "Exactly14chars - clip"},
        {"http://o.example/clip.mp4", "Fifteen chars!!", "Fifteen chars!!"},
        {"http://o.example/clip.mp4", "", "clip"},
        {"http://o.example/x/..", "Page", "Page"},
        {"http://o.example/x/..", "", "http://o.example/x/.."},
        // Characters, not bytes: 14 accented letters are not too many.
        {"http://o.example/a.mp3", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                  "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         " - a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.page);
        EXPECT_EQ(mediaTitleFromUrl(c.url, c.page), c.title);
    }
}

// Sets none of the keys the typing writes, so what the tests read back comes from the typing, and
// an untyped item reads as empty strings and false.
WebMediaItem item(int mediaType, const std::string& url, const std::string& fileName) {
    WebMediaItem i;
    i.set("media_type", Value(mediaType));
    i.set("media_url", Value(url));
    i.set("file_name", Value(fileName));
    return i;
}

// Looks for each row's extension anywhere in the address, not just at its end, so
// "v.mp4/index.m3u8" is typed as MP4 by the earlier row. The name gains the extension when it has
// none ("a" becomes "a.m4a") and is otherwise left alone, even where the two disagree.
TEST(WebMediaRulesTest, TypingByAddressTakesTheFirstRowOfTheMediaType) {
    const struct {
        int mediaType;
        const char* url;
        const char* fileName;
        const char* ext;  // "" for untyped
        const char* type;
        bool hls;
        const char* nameAfter;
    } cases[] = {
        {3, "http://o/a.mp3", "a.mp3", "mp3", "MP3", false, "a.mp3"},
        {3, "http://o/a.m4a?x", "a", "m4a", "M4A", false, "a.m4a"},
        {2, "http://o/v.mp4", "v.mp4", "mp4", "MP4", false, "v.mp4"},
        {2, "http://o/v.m3u8", "v", "m3u8", "HLS", true, "v.m3u8"},
        // Both substrings: the earlier row wins.
        {2, "http://o/v.mp4/index.m3u8", "index.m3u8", "mp4", "MP4", false, "index.m3u8"},
        {1, "http://o/p.jpg", "p.jpg", "jpg", "JPG", false, "p.jpg"},
        {1, "http://o/p.png", "p", "png", "PNG", false, "p.png"},
        {1, "http://o/p.gif", "p.gif", "gif", "GIF", false, "p.gif"},
        // Case-sensitive, and only rows of the item's media type.
        {2, "http://o/V.MP4", "V.MP4", "", "", false, "V.MP4"},
        {3, "http://o/v.mp4", "v", "", "", false, "v"},
        {2, "http://o/a.mp3", "a.mp3", "", "", false, "a.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WebMediaItem i = item(c.mediaType, c.url, c.fileName);
        updateMediaItemFileTypeByMediaURL(i);
        EXPECT_EQ(i.stringForKey("file_ext"), c.ext);
        EXPECT_EQ(i.stringForKey("file_type"), c.type);
        EXPECT_EQ(i.boolForKey("hls"), c.hls);
        EXPECT_EQ(i.stringForKey("file_name"), c.nameAfter);
    }
}

// The MIME type must belong to the item's media type: audio/mpeg types an audio item but leaves a
// video item untyped. HLS and M4A each have two MIME types that lead to the same result.
TEST(WebMediaRulesTest, TypingByMimeTypeCoversEachRowAndItsAlternatives) {
    const struct {
        int mediaType;
        const char* mime;
        const char* ext;
        const char* type;
        bool hls;
    } cases[] = {
        {1, "image/jpeg", "jpg", "JPG", false},  {1, "image/png", "png", "PNG", false},
        {1, "image/gif", "gif", "GIF", false},   {1, "image/bmp", "bmp", "BMP", false},
        {2, "video/mp4", "mp4", "MP4", false},   {2, "application/x-mpegurl", "m3u8", "HLS", true},
        {2, "application/vnd.apple.mpegurl", "m3u8", "HLS", true},
        {3, "audio/mpeg", "mp3", "MP3", false},  {3, "audio/mp4", "m4a", "M4A", false},
        {3, "audio/x-m4a", "m4a", "M4A", false},
        {2, "audio/mpeg", "", "", false},        {1, "video/mp4", "", "", false},
        {2, "text/html", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mediaType) + " " + c.mime);
        // An address and a name that give no hint, so the result rests on the MIME type alone.
        WebMediaItem i = item(c.mediaType, "http://o/play?id=5", "play");
        updateMediaItemFileTypeWithMIMEType(i, c.mime);
        EXPECT_EQ(i.stringForKey("file_ext"), c.ext);
        EXPECT_EQ(i.stringForKey("file_type"), c.type);
        EXPECT_EQ(i.boolForKey("hls"), c.hls);
        EXPECT_EQ(i.stringForKey("file_name"), *c.ext ? "play." + std::string(c.ext) : "play");
    }
    // A name that has an extension keeps it.
    WebMediaItem named = item(2, "http://o/x", "clip.bin");
    updateMediaItemFileTypeWithMIMEType(named, "video/mp4");
    EXPECT_EQ(named.stringForKey("file_name"), "clip.bin");
}

// For literals known to be valid JSON: the parse result is dereferenced without a check.
Value json(const char* text) { return *Json::parse(text); }

// A page can send anything. Without a "method" string the whole message is dropped, while an id of
// the wrong type merely reads as absent and the message still counts. Parameters need a "url" that
// is a string and not empty.
TEST(WebMediaRulesTest, MessagesOfTheWrongShapeAreIgnoredOrReadAsAbsent) {
    EXPECT_FALSE(readScriptMessage(Value("OnMediaPlaying")));
    EXPECT_FALSE(readScriptMessage(json("[1]")));
    EXPECT_FALSE(readScriptMessage(json(R"({"method": 7})")));
    auto m = readScriptMessage(json(R"({"method": "CanPlay", "callBackID": 7})"));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->callBackID);
    m = readScriptMessage(json(R"({"method": "CanPlay", "callBackID": "7"})"));
    ASSERT_TRUE(m && m->callBackID);
    EXPECT_EQ(*m->callBackID, "7");

    EXPECT_FALSE(readMediaPlayingParams(Value("http://o/a.mp4")));
    EXPECT_FALSE(readMediaPlayingParams(json(R"({"url": 5})")));
    EXPECT_FALSE(readMediaPlayingParams(json(R"({"url": ""})")));
    // "is_video" counts by being present, not by its value: false and null both read as true, and
    // a missing key as false. A duration that is null, negative or no number is unknown, whereas 0
    // is kept as a real length. A poster that is no string becomes empty.
    const struct {
        const char* params;
        std::optional<double> duration;
        bool video;
        const char* poster;
    } cases[] = {
        {R"({"url": "u", "duration": 12.5, "is_video": false, "poster": "p"})", 12.5, true, "p"},
        {R"({"url": "u", "duration": null})", std::nullopt, false, ""},  // Infinity, as JSON carries it
        {R"({"url": "u", "duration": "x", "poster": 3})", std::nullopt, false, ""},
        {R"({"url": "u", "duration": -1, "is_video": null})", std::nullopt, true, ""},
        {R"({"url": "u", "duration": 0})", 0.0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto p = readMediaPlayingParams(json(c.params));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->url, "u");
        EXPECT_EQ(p->duration, c.duration);
        EXPECT_EQ(p->isVideo, c.video);
        EXPECT_EQ(p->poster, c.poster);
    }
    // JSON has no way to write infinity, so this dictionary is built by hand.
    Dictionary infinite{{"url", Value("u")}, {"duration", Value(INFINITY)}};
    EXPECT_FALSE(readMediaPlayingParams(Value(infinite))->duration);
}

TEST(WebMediaRulesTest, TheAnswerCallQuotesTheIdSafely) {
    Dictionary yes{{"return", Value(true)}};
    // The answer is placed inside a line of script, so it must not contain a line break.
    EXPECT_EQ(answerText(Value(yes)).find('\n'), std::string::npos);
    EXPECT_EQ(*Json::parse(answerText(Value(yes))), Value(yes));
    // The id goes in as a quoted string, the answer as it is, since JSON text can stand as a
    // JavaScript expression.
    EXPECT_EQ(methodCallbackScript("7", "{\"return\":true}"), "theApp.methodCallback('7', {\"return\":true});");
    // Backslashes have to be escaped as well as quotes. In a\'b, escaping the quote alone would
    // give a\\'b, where the backslashes pair up and the quote ends the string. U+2028 and U+2029
    // are escaped because older JavaScript engines take them for line ends inside a string; other
    // letters beyond ASCII stay.
    const struct {
        const char* id;
        const char* quoted;
    } cases[] = {
        {"7", "7"},
        {"');alert(1);//", "\\');alert(1);//"},
        {"a\\'b", "a\\\\\\'b"},
        {"l1\nl2\rl3", "l1\\nl2\\rl3"},
        {"x\xe2\x80\xa8y\xe2\x80\xa9z", "x\\u2028y\\u2029z"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(javaScriptSingleQuoted(c.id), c.quoted);
    }
    // The coordinates are written with six decimals and a point. The first 34 characters reach one
    // letter past the second semicolon, so the script goes on directly after them.
    EXPECT_EQ(longPressProbeScript(10, 20.5).substr(0, 34), "var x = 10.000000, y = 20.500000;v");
}

// Takes int so that character literals and values above 127, such as 0x89, can share one list
// without narrowing errors.
Data bytes(std::initializer_list<int> b) {
    Data d;
    for (int v : b) d.push_back(static_cast<std::uint8_t>(v));
    return d;
}

// The size is read from the first bytes, without decoding a picture. PNG keeps width and height as
// big-endian 32-bit numbers after "IHDR": 00 00 10 00 is 4096 and 00 00 20 00 is 8192.
TEST(WebPhotoFileTest, PixelCountsComeFromTheHeaders) {
    Data png = bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x10, 0, 0, 0, 0x20, 0});
    EXPECT_EQ(WebPhotoFile::pixelCount(png), 4096u * 8192u);
    // SOI, an APP0 segment, then SOF0 of 3000 x 2000.
    Data jpeg = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0x07, 0xD0, 0x0B, 0xB8, 3, 0, 0, 0});
    EXPECT_EQ(WebPhotoFile::pixelCount(jpeg), 3000u * 2000u);
    // GIF stores its size with the low byte first: 40 01 is 320 and F0 00 is 240.
    Data gif = bytes({'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00});
    EXPECT_EQ(WebPhotoFile::pixelCount(gif), 320u * 240u);
    EXPECT_FALSE(WebPhotoFile::pixelCount(bytes({'<', 'h', 't', 'm', 'l', '>'})));
    // The sample has 33,554,432 pixels, which must be more than a quarter of the limit.
    EXPECT_GT(*WebPhotoFile::pixelCount(png), WebPhotoFile::kMaxPixels / 4);
}

TEST(WebPhotoFileTest, ANameTheFolderHoldsGetsTheNextFreeName) {
    std::string dir = fs::temp_directory_path().string() + "/lumivo-photo-XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder, so each run works in one of its
    // own.
    dir = mkdtemp(dir.data());
    // The "tmp" folder does not exist yet; the call creates it. The value returned is the name
    // really used, which the caller needs when a number was added.
    EXPECT_EQ(WebPhotoFile::writeUnderFreeName(dir + "/tmp", "image.jpg", bytes({1, 2})), "image.jpg");
    EXPECT_EQ(WebPhotoFile::writeUnderFreeName(dir + "/tmp", "image.jpg", bytes({3})), "image(1).jpg");
    // Both files are read back to show that the second write left the first one's content alone.
    std::ifstream first(dir + "/tmp/image.jpg", std::ios::binary), second(dir + "/tmp/image(1).jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "\x01\x02");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "\x03");
    // No folder can be made under /proc, not even by root, so this fails whoever runs the tests,
    // and the failure comes back as an empty result.
    EXPECT_FALSE(WebPhotoFile::writeUnderFreeName("/proc/no-such-folder", "x.jpg", bytes({1})));
    fs::remove_all(dir);
}

} // namespace
} // namespace lv::test
