// Resource serving of the built-in media server in the test LAN, read back by
// curl, python3-pil and ffprobe: files, photos, videos, songs and playlists,
// with ranges, conditional requests and DLNA headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"
#include "server/VideoConversion.h"
#include "tests/server/ServingWorld.h"

namespace {

using servertest::ServingWorld;
using servertest::slurp;

struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
    bool has(const std::string& header) const { return headers.find(header) != std::string::npos; }
};

// One request by curl; `args` are extra curl arguments.
Reply fetch(const std::string& path, const std::string& args = "") {
    static int n = 0;
    std::string dir = servertest::World::get().base;
    std::string h = dir + "/h" + std::to_string(++n), b = dir + "/b" + std::to_string(n);
    std::string code = kittest::run("curl -s -g -o '" + b + "' -D '" + h + "' -w '%{http_code}' " + args + " '" +
                                    ServingWorld::get().base() + path + "'");
    Reply r;
    r.status = std::atoi(code.c_str());
    r.headers = slurp(h);
    r.body = slurp(b);
    return r;
}

void setSetting(const char* key, long long value) { lv::UserDefaults::standard().setInteger(value, key); }

// python3-pil's reading of an image: "FORMAT WIDTHxHEIGHT".
std::string pil(const std::string& bytes) {
    std::string file = servertest::World::get().base + "/pil.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    std::string out = kittest::run("/usr/bin/python3 -c \"from PIL import Image; i=Image.open('" + file +
                                   "'); print(i.format, '%dx%d' % i.size)\" 2>&1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class Serving : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        world = &ServingWorld::get();
        setSetting(lv::SettingsKey::PhotoSizeType, 1);
        setSetting(lv::SettingsKey::VideoSizeType, 2);
    }
    std::string filePath(const std::string& svrPath) {
        return ServingWorld::pathOf(world->server->GetFileMediaObject({{"svrPath", svrPath}}));
    }
    ServingWorld* world = nullptr;
};

TEST_F(Serving, RangesAndHeadOnFilesPhotosAndSongs) {
    setSetting(lv::SettingsKey::PhotoSizeType, 2);
    std::string clip = filePath("$/Files/Movies/clip.mp4");
    std::string photo = ServingWorld::pathOf(world->server->GetAssetMediaObject(world->asset("IMG_0001.JPG")));
    std::string song = ServingWorld::pathOf(world->server->GetMusicMediaObject(world->song("Tone")));
    ASSERT_FALSE(clip.empty() || photo.empty() || song.empty());
    for (const std::string& path : {clip, photo, song}) {
        Reply whole = fetch(path);
        ASSERT_EQ(whole.status, 200) << path << "\n" << whole.headers;
        const std::string& all = whole.body;
        ASSERT_GT(all.size(), 600u) << path;
        EXPECT_TRUE(whole.has("Accept-Ranges: bytes")) << path << whole.headers;
        EXPECT_TRUE(whole.has("TransferMode.DLNA.ORG: Streaming")) << whole.headers;
        EXPECT_TRUE(whole.has("Date: ")) << whole.headers;

        Reply head = fetch(path, "-I");
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, head.headers) << "headers only";
        EXPECT_TRUE(head.has("Content-Length: " + std::to_string(all.size()))) << head.headers;

        struct Case { const char* range; int status; std::string body; };
        for (const Case& c : {Case{"bytes=0-", 206, all}, Case{"bytes=100-199", 206, all.substr(100, 100)},
                              Case{"bytes=-500", 206, all.substr(all.size() - 500)},
                              Case{"bytes=99999999-", 416, ""}, Case{"bytes=abc", 400, ""}}) {
            Reply r = fetch(path, std::string("-H 'Range: ") + c.range + "'");
            EXPECT_EQ(r.status, c.status) << path << " " << c.range;
            EXPECT_TRUE(r.body == c.body) << path << " " << c.range << " got " << r.body.size();
        }
    }
    EXPECT_EQ(pil(fetch(photo).body), "JPEG 1920x1440");
}

TEST_F(Serving, ConditionalRequestsDlnaHeadersAndRefusals) {
    std::string clip = filePath("$/Files/Movies/clip.mp4");
    std::string song = ServingWorld::pathOf(world->server->GetMusicMediaObject(world->song("Tone")));
    // A file: its modification time decides.
    EXPECT_EQ(fetch(clip, "-H 'If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT'").status, 200);
    EXPECT_EQ(fetch(clip, "-H 'If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT'").status, 304);
    // A body made here without a known time: 304 without a Range, the body with one.
    EXPECT_EQ(fetch(song, "-H 'If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT'").status, 304);
    EXPECT_EQ(fetch(song, "-H 'If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT' -H 'Range: bytes=0-9'").status, 206);

    for (const std::string& path : {clip, song}) {
        Reply dlna = fetch(path, "-H 'getcontentFeatures.dlna.org: 1' -H 'transferMode.dlna.org: Interactive'");
        EXPECT_TRUE(dlna.has("ContentFeatures.DLNA.ORG: DLNA.ORG_")) << dlna.headers;
        EXPECT_TRUE(dlna.has("TransferMode.DLNA.ORG: Interactive")) << dlna.headers;
        EXPECT_EQ(fetch(path, "-H 'TimeSeekRange.dlna.org: npt=10-'").status, 406) << path;
        EXPECT_EQ(fetch(path, "-X POST -d x").status, 500) << path;
    }
    for (const char* probe : {"/%25/Files/../../../etc/passwd", "/%25/Files/%2e%2e/%2e%2e/etc/passwd",
                              "/%/Files/../x", "/%25/Music/..%2F..%2Fetc%2Fpasswd", "/%25/Online/..%2f..%2fetc%2fpasswd",
                              "/%25/Cached/..%2F..%2F..%2Fetc%2Fpasswd", "/%25/Files%2F..%2F..%2Fetc%2Fpasswd"}) {
        Reply r = fetch(probe, "--path-as-is");
        EXPECT_EQ(r.status, 404) << probe;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << probe;
    }
}

TEST_F(Serving, PhotosAtEachSizeAndFromTheCache) {
    lv::PHAsset jpeg = world->asset("IMG_0001.JPG");
    struct Case { long long type; const char* expect; };
    for (Case c : {Case{0, "JPEG 4000x3000"}, Case{1, "JPEG 3840x2880"}, Case{2, "JPEG 1920x1440"},
                   Case{3, "JPEG 1280x960"}}) {
        setSetting(lv::SettingsKey::PhotoSizeType, c.type);
        Reply r = fetch(ServingWorld::pathOf(world->server->GetAssetMediaObject(jpeg)));
        ASSERT_EQ(r.status, 200) << c.type;
        std::string got = pil(r.body);
        // The rendering fills or fits the box; the original is the file itself.
        if (c.type == 0) {
            EXPECT_TRUE(r.body == slurp(jpeg.record().filePath));
        }
        EXPECT_EQ(got, c.expect);
    }
    for (long long type : {0, 2}) {
        setSetting(lv::SettingsKey::PhotoSizeType, type);
        Reply gif = fetch(ServingWorld::pathOf(world->server->GetAssetMediaObject(world->asset("anim.gif"))));
        EXPECT_TRUE(gif.body == slurp(world->asset("anim.gif").record().filePath)) << "a GIF always goes out whole";
    }
    // A documents PNG is resized and stays a PNG.
    setSetting(lv::SettingsKey::PhotoSizeType, 1);
    EXPECT_EQ(pil(fetch(filePath("$/Files/wide.png")).body), "PNG 3840x2160");
    setSetting(lv::SettingsKey::PhotoSizeType, 0);
    fetch(filePath("$/Files/Movies/clip.mp4"));  // another path empties the one-entry cache
    EXPECT_TRUE(fetch(filePath("$/Files/wide.png")).body == slurp(world->docs + "/wide.png"));
}

TEST_F(Serving, RepeatsComeFromTheCacheAndCaseNamesAnotherFile) {
    setSetting(lv::SettingsKey::PhotoSizeType, 1);
    std::string docs = world->docs;
    servertest::sh("ffmpeg -y -v error -f lavfi -i color=red:size=6000x4000 -frames:v 1 '" + docs + "/a.jpg'");
    servertest::sh("ffmpeg -y -v error -f lavfi -i color=blue:size=3000x5000 -frames:v 1 '" + docs + "/A.jpg'");
    std::string lowerPath = filePath("$/Files/a.jpg"), upperPath = filePath("$/Files/A.jpg");
    Reply first = fetch(lowerPath);
    ASSERT_EQ(first.status, 200);
    // The second request of the same path is answered from the body made for the
    // first, without reading the file again.
    std::filesystem::rename(docs + "/a.jpg", docs + "/a.jpg.away");
    Reply again = fetch(lowerPath, "-H 'Range: bytes=0-'");
    std::filesystem::rename(docs + "/a.jpg.away", docs + "/a.jpg");
    EXPECT_TRUE(again.body == first.body);
    Reply upper = fetch(upperPath);
    EXPECT_FALSE(upper.body == first.body);
    // Each made smaller to fill the 4K box: the portrait one stays portrait.
    EXPECT_EQ(pil(upper.body), "JPEG 1296x2160");
    EXPECT_EQ(pil(fetch(lowerPath).body), "JPEG 3840x2160");
}

TEST_F(Serving, SongsPlaylistsAndTheirFailures) {
    lv::MPMediaItem tone = world->song("Tone");
    Reply song = fetch(ServingWorld::pathOf(world->server->GetMusicMediaObject(tone)));
    ASSERT_EQ(song.status, 200);
    auto frames = lv::LVMusicHelper::sharedInstance().getMusicData(tone);
    ASSERT_TRUE(frames);
    EXPECT_TRUE(song.body == std::string(frames->begin(), frames->end())) << "the MP3's own frames";
    EXPECT_TRUE(song.has("Content-Type: audio/mpeg")) << song.headers;

    lv::MPMediaItem gone = world->song("Gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(fetch(ServingWorld::pathOf(world->server->GetMusicMediaObject(gone))).status, 403);
    EXPECT_EQ(fetch("/%25/Music/987654321.mp3").status, 404);
    EXPECT_EQ(fetch("/%25/Music/../Music/" + lv::LVMusicHelper::serverIDForMusic(tone), "--path-as-is").status, 404);

    Reply m3u = fetch(ServingWorld::pathOf(world->server->GetPlaylistMediaObject(world->playlist("Trip"))));
    ASSERT_EQ(m3u.status, 200);
    std::string entry = ServingWorld::get().base() + "/%25/Music/" + lv::LVMusicHelper::serverIDForMusic(tone);
    ASSERT_NE(m3u.body.find(entry), std::string::npos) << m3u.body;
    std::string out = kittest::run("curl -s -o /dev/null -w '%{http_code}' '" + entry + "'");
    EXPECT_EQ(out, "200");
}

TEST_F(Serving, VideosOriginalOrConverted) {
    lv::PHAsset video = world->asset("IMG_0002.MP4");
    ASSERT_TRUE(video);
    std::string original = slurp(video.record().filePath);
    setSetting(lv::SettingsKey::VideoSizeType, 0);
    Reply whole = fetch(ServingWorld::pathOf(world->server->GetAssetMediaObject(video)));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == original) << "size type 0: the original file";

    setSetting(lv::SettingsKey::VideoSizeType, 2);
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::RotatePortraitVideo);
    std::string converted = lv::LVDataCenter::ourCachePath() + "/" + lv::LVAssetHelper::convertedVideoFileName(video);
    std::filesystem::remove(converted);
    // Announced with no size until the converted copy exists, then with its size.
    auto sizeAnnounced = [&] {
        std::unique_ptr<PLT_MediaObject> object = world->server->GetAssetMediaObject(video);
        return object && !object->m_Resources.empty() && object->m_Resources[0].HasSize()
                   ? std::optional<std::uint64_t>(object->m_Resources[0].m_Size)
                   : std::nullopt;
    };
    EXPECT_EQ(sizeAnnounced(), std::nullopt) << "nobody knows the converted size yet";
    Reply r = fetch(ServingWorld::pathOf(world->server->GetAssetMediaObject(video)), "--max-time 90");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(sizeAnnounced(), std::optional<std::uint64_t>(r.body.size())) << "the bytes served";
    EXPECT_FALSE(r.body == original) << "size type 2: the converted copy";
    ASSERT_TRUE(std::filesystem::exists(converted));
    EXPECT_TRUE(r.body == slurp(converted));
    std::string probe = kittest::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                     "-of csv=p=0 '" + converted + "'");
    // The portrait video (640x480 turned by 90 degrees) is drawn upright at the
    // 720 height, which the stepped-down 640x480 preset then fits into its box.
    EXPECT_EQ(probe, "h264,480,640\n") << probe;
    std::string turned = kittest::run("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation "
                                      "-of csv=p=0 '" + converted + "'");
    turned.erase(std::remove_if(turned.begin(), turned.end(), [](char c) { return std::isspace((unsigned char)c); }),
                 turned.end());
    EXPECT_TRUE(turned.empty() || turned == "0") << "no rotation left to apply: " << turned;
    // A later request is served from the converted file by ranges.
    Reply part = fetch(ServingWorld::pathOf(world->server->GetAssetMediaObject(video)), "-H 'Range: bytes=0-99'");
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == r.body.substr(0, 100));
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::RotatePortraitVideo);
}

// A video the photo library hands out as its file is streamed from that file:
// a 2 GiB video does not need 2 GiB of memory.
TEST_F(Serving, LargeVideoByRangesInBoundedMemory) {
    std::string big = world->world.photos + "/BIG_0003.MP4";
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p "
                   "-movflags +faststart '" + big + "'");
    servertest::sh("truncate -s 2G '" + big + "'");
    lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
    lv::LVAssetHelper::sharedInstance().loadAllAssets();
    lv::PHAsset asset = world->asset("BIG_0003.MP4");
    ASSERT_TRUE(asset);
    setSetting(lv::SettingsKey::VideoSizeType, 0);  // the original, by ranges
    std::string path = ServingWorld::pathOf(world->server->GetAssetMediaObject(asset));
    Reply tail = fetch(path, "-H 'Range: bytes=2147483000-'");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body.size(), 648u);
    EXPECT_TRUE(tail.has("Content-Range: bytes 2147483000-2147483647/2147483648")) << tail.headers;
    std::string status = slurp("/proc/self/status");
    long hwm = std::atol(status.substr(status.find("VmHWM:") + 6).c_str());
    EXPECT_LT(hwm, 400 * 1024) << "peak resident kB";
    std::filesystem::remove(big);
}

// Removing the device while a request waits behind the serve lock (as behind
// a long library read) ends it and returns at once; the device starts again.
TEST_F(Serving, StopWithARequestHeldReturnsWithinASecond) {
    std::string photo = ServingWorld::pathOf(world->server->GetAssetMediaObject(world->asset("IMG_0001.JPG")));
    ASSERT_FALSE(photo.empty());
    auto& delegate = world->server->mediaDelegate();
    // Held by a thread of its own, as a library read would hold it, for 5 s at most.
    std::promise<void> release, taken;
    std::thread holder([&] {
        std::unique_lock<std::timed_mutex> held(LVMediaServerDelegateTestAccess::serveLock(delegate));
        taken.set_value();
        release.get_future().wait_for(std::chrono::seconds(5));
    });
    taken.get_future().wait();
    ASSERT_EQ(fetch(filePath("$/Files/notes.pdf")).status, 200);
    auto request = std::async(std::launch::async, [&] { return fetch(photo, "--max-time 20"); });
    // The request is in once it has named its path.
    for (int i = 0; i < 1000 && LVMediaServerDelegateTestAccess::lastServedPath(delegate) == "$/Files/notes.pdf"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(world->upnp.removeDevice(world->server.get()), NPT_SUCCESS);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(request.get().status, 200);
    release.set_value();
    holder.join();
    ASSERT_EQ(world->upnp.addDevice(world->server.get()), NPT_SUCCESS);
    EXPECT_EQ(fetch(photo).status, 200) << "serves again after the restart";
}

// Two TVs ask for a video 2 s apart while it converts: one export, both get
// the converted body (or 503 with Retry-After), and a photo asked for meanwhile
// is answered at once.
TEST_F(Serving, AConvertingVideoIsExportedOnceWhileOtherRequestsGoOn) {
    // Long enough that its export outlasts the two requests' gap.
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i sine -t 20 -c:v libx264 "
                   "-preset ultrafast -threads 1 -pix_fmt yuv420p -c:a aac '" + world->world.photos + "/LONG_0004.MP4'");
    lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
    lv::LVAssetHelper::sharedInstance().loadAllAssets();
    lv::PHAsset video = world->asset("LONG_0004.MP4");
    ASSERT_TRUE(video);
    setSetting(lv::SettingsKey::VideoSizeType, 3);
    std::string converted = lv::LVDataCenter::ourCachePath() + "/" + lv::LVAssetHelper::convertedVideoFileName(video);
    std::filesystem::remove(converted);
    std::string path = ServingWorld::pathOf(world->server->GetAssetMediaObject(video));
    // A GIF goes out in its own bytes, read from the library under the serve lock.
    std::string photo = ServingWorld::pathOf(world->server->GetAssetMediaObject(world->asset("anim.gif")));
    unsigned before = lv::VideoConversion::StartedCount();
    auto first = std::async(std::launch::async, [&] { return fetch(path, "--max-time 90"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // curl's own count from its request to the answer's first byte.
    std::string timing = kittest::run("curl -s -o /dev/null -w '%{http_code} %{time_starttransfer}' '" +
                                      world->base() + photo + "'");
    EXPECT_EQ(timing.substr(0, 4), "200 ") << timing;
    EXPECT_LT(std::atof(timing.substr(4).c_str()), 0.1) << "a photo answers while the export runs: " << timing;
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    auto second = std::async(std::launch::async, [&] { return fetch(path, "--max-time 90"); });
    for (Reply r : {first.get(), second.get()}) {
        if (r.status == 503) {
            EXPECT_TRUE(r.has("Retry-After: ")) << r.headers;
            continue;
        }
        ASSERT_EQ(r.status, 200) << r.headers;
        ASSERT_TRUE(std::filesystem::exists(converted));
        EXPECT_TRUE(r.body == slurp(converted)) << "the converted body, never another one";
    }
    EXPECT_EQ(lv::VideoConversion::StartedCount() - before, 1u) << "one export for both requests";
    std::filesystem::remove(converted);
    std::filesystem::remove(world->world.photos + "/LONG_0004.MP4");
    lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
    lv::LVAssetHelper::sharedInstance().loadAllAssets();
}

// "$/Online" serves the files that a cast downloaded into the temporary
// folder, recorded when the cast made its object: not another file lying
// there, not a link, not a file with a second (hard) link; each of those is
// 404, as an unknown name is.
TEST_F(Serving, OnlineServesOnlyTheFilesACastDownloaded) {
    std::string tmp = lv::Sandbox::temporaryPath();
    std::filesystem::create_directories(tmp + "/screens");
    servertest::sh("printf 'downloaded medium' > '" + tmp + "/clip-dl.mp4' && printf 'PNGshot' > '" + tmp +
                   "/screens/shot.png' && ln -sf /etc/passwd '" + tmp + "/passwd.mp4' && printf 'dropped' > '" + tmp +
                   "/dropped.mp4' && printf 'secret outside' > '" + world->world.base + "/outside.mp4' && ln -f '" +
                   world->world.base + "/outside.mp4' '" + tmp + "/linked.mp4'");
    auto cast = [&](const std::string& name) {
        return ServingWorld::pathOf(world->server->GetOnlineMediaObject(
            {{"file_name", name}, {"file_downloaded", tmp + "/" + name}, {"media_type", 2}}));
    };
    std::string clip = cast("clip-dl.mp4");
    ASSERT_EQ(clip, "/%25/Online/clip-dl.mp4");
    Reply ok = fetch(clip);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "downloaded medium");
    // A cast of a hard link is not recorded either.
    cast("linked.mp4");
    for (const char* probe : {"/%25/Online/dropped.mp4", "/%25/Online/linked.mp4", "/%25/Online/passwd.mp4",
                              "/%25/Online/unknown.mp4", "/%25/Online/screens/shot.png",
                              "/%25/Online/screens%2Fshot.png", "/%25/Online/", "/%25/Online"}) {
        Reply r = fetch(probe);
        EXPECT_EQ(r.status, 404) << probe;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << probe;
    }
    // A second link made after the cast ends the serving too.
    servertest::sh("ln -f '" + tmp + "/clip-dl.mp4' '" + world->world.base + "/grabbed.mp4'");
    EXPECT_EQ(fetch(clip).status, 404);
}

// The start of a path routes it: a document whose name or folder holds the
// words of another route is served as the document it is.
TEST_F(Serving, DocumentsAreRoutedByTheirStartNotByWhatTheirNamesHold) {
    setSetting(lv::SettingsKey::PhotoSizeType, 0);
    std::string docs = world->docs;
    std::filesystem::create_directories(docs + "/odd $/music");
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + docs + "/holiday_thumb.jpg'");
    servertest::sh("printf 'not a song' > '" + docs + "/odd $/music/readme.txt'");
    for (const std::string& file : {std::string("holiday_thumb.jpg"), std::string("odd $/music/readme.txt")}) {
        Reply r = fetch(filePath("$/Files/" + file));
        EXPECT_EQ(r.status, 200) << file;
        EXPECT_TRUE(r.body == slurp(docs + "/" + file)) << file;
    }
    // The album art of a document still answers where the document has art.
    EXPECT_EQ(fetch(filePath("$/Files/wide.png") + "_thumb.jpg").status, 200);
    std::filesystem::remove_all(docs + "/odd $");
    std::filesystem::remove(docs + "/holiday_thumb.jpg");
}

// A photo that fits the setting's box is never enlarged: the file itself goes out.
TEST_F(Serving, ASmallDocumentPhotoIsServedAsItIs) {
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + world->docs + "/small.jpg'");
    for (long long type : {1, 2, 3}) {
        setSetting(lv::SettingsKey::PhotoSizeType, type);
        Reply r = fetch(filePath("$/Files/small.jpg"));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body == slurp(world->docs + "/small.jpg")) << "size type " << type << ": " << pil(r.body);
    }
    std::filesystem::remove(world->docs + "/small.jpg");
}

// The documents' "Sharing" link to the application group's folder is served
// through; the same link under another name is not.
TEST_F(Serving, TheSharingLinkIsTheOneLinkOutOfTheDocuments) {
    std::string group = lv::Sandbox::appGroupPath();
    std::filesystem::create_directories(group);
    servertest::sh("printf 'shared text' > '" + group + "/shared.txt'");
    std::filesystem::create_symlink(group, world->docs + "/Sharing");
    std::filesystem::create_symlink(group, world->docs + "/Elsewhere");
    std::filesystem::create_symlink("/etc/passwd", group + "/passwd.txt");
    Reply shared = fetch(filePath("$/Files/Sharing/shared.txt"));
    EXPECT_EQ(shared.status, 200);
    EXPECT_EQ(shared.body, "shared text");
    for (const char* probe : {"/%25/Files/Elsewhere/shared.txt", "/%25/Files/Sharing/passwd.txt"}) {
        Reply r = fetch(probe);
        EXPECT_NE(r.status, 200) << probe;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << probe;
    }
    std::filesystem::remove(world->docs + "/Sharing");
    std::filesystem::remove(world->docs + "/Elsewhere");
    std::filesystem::remove(group + "/passwd.txt");
}

// A changed photo size is served at once, not the body kept for the old one.
TEST_F(Serving, ThePhotoSizeSettingIsPartOfTheCachedBody) {
    std::string photo = ServingWorld::pathOf(world->server->GetAssetMediaObject(world->asset("IMG_0001.JPG")));
    setSetting(lv::SettingsKey::PhotoSizeType, 3);
    EXPECT_EQ(pil(fetch(photo).body), "JPEG 1280x960");
    setSetting(lv::SettingsKey::PhotoSizeType, 2);
    EXPECT_EQ(pil(fetch(photo).body), "JPEG 1920x1440");
}

TEST_F(Serving, FilesAndTheCacheDropDoNotWaitForLibraryWork) {
    std::timed_mutex& serve = LVMediaServerDelegateTestAccess::serveLock(world->server->mediaDelegate());
    std::unique_lock<std::timed_mutex> held(serve);  // as a conversion holds it
    std::string clip = filePath("$/Files/Movies/clip.mp4");
    auto request = std::async(std::launch::async, [&] { return fetch(clip, "--max-time 10"); });
    ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(request.get().status, 200);
    auto drop = std::async(std::launch::async, [&] { world->server->mediaDelegate().DropCachedBody(); });
    EXPECT_EQ(drop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

} // namespace
