// The content directory of the built-in media server: golden DIDL-Lite of the
// browse builders, and Browse and Search over SOAP (a python3 client and our
// own synchronous browser) in the test LAN.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <set>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_SyncMediaBrowser.h"
#include "platform/kit/PLT_UPnP.h"
#include "server/DocumentFileFacts.h"
#include "tests/server/ServingWorld.h"

namespace {

using servertest::ServingWorld;
using servertest::World;

// Runs the built-in media server in the test LAN and compares its content directory with what the
// library and the documents folder hold. The songs are put in the music folder before the shared
// serving world is first asked for, and one server then answers all the tests. Some tests call the
// delegate's builders directly and compare the result with golden files; others go over SOAP
// through a python3 client whose JSON answer is read back. Settings, files and the library are
// shared, so a test that changes them puts them back. The retagging test stands last because its
// scans change the library.
constexpr int kSongs = 34;  // with "Tone" and "Gone" beyond the 30 of a default page

// The lambda runs on the first call only; later calls return the same world. Its order matters:
// the songs are written into the music folder first, and ServingWorld::get() comes last.
ServingWorld& contentWorld() {
    static ServingWorld* world = [] {
        World& w = World::get();
        // One tone of a second is encoded once and copied 34 times. It has no tags, which makes
        // its copies the songs without artist or album in the golden test.
        servertest::sh("ffmpeg -y -v error -f lavfi -i sine=frequency=330:duration=1 -b:a 64k '" + w.base + "/s.mp3'");
        for (int i = 1; i <= kSongs; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/Song %02d.mp3", i);
            std::filesystem::copy_file(w.base + "/s.mp3", w.music + name);
        }
        // Four minutes long, for the test that compares the announced size and duration with the
        // bytes served.
        servertest::sh("ffmpeg -y -v error -f lavfi -i sine=duration=240 -b:a 32k -metadata title=Four '" + w.music +
                       "/four.mp3'");
        // Songs whose extensions have four letters.
        servertest::sh("ffmpeg -y -v error -f lavfi -i sine=frequency=550:duration=4 -metadata title=Lossless '" +
                       w.music + "/lossless.flac'");
        servertest::sh("ffmpeg -y -v error -f lavfi -i sine=frequency=770:duration=2 -c:a libopus -metadata title=Voice '" +
                       w.music + "/voice.opus'");
        return &ServingWorld::get();
    }();
    return *world;
}

std::string fixturePath(const std::string& name) {
    return std::string(LUMIVO_SOURCE_DIR) + "/tests/server/fixtures/" + name;
}

// Writes the object as a whole DIDL document, masks what differs from run to run and compares the
// text with the stored fixture. A null object ends only this helper, so the calling test goes on
// with its next object.
void expectGolden(const std::unique_ptr<PLT_MediaObject>& object, const std::string& name) {
    ASSERT_TRUE(object) << name;
    std::string didl = PLT_Didl::HEADER;
    ASSERT_EQ(PLT_Didl::ToDidl(*object, "*", didl), NPT_SUCCESS);
    didl += PLT_Didl::FOOTER;
    // Library ids come from the test's own temporary folder: masked.
    didl = std::regex_replace(didl, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"), "{ASSET}");
    // The DLNA flags stay as they are: their digits are set aside while ids are masked.
    auto shiftFlags = [&](char from, char to) {
        // Skips the 15 characters of "DLNA.ORG_FLAGS=" and moves the digits among the next 32.
        // From '0' to 'g', "01500000" becomes "ghlggggg", which the digit mask below passes over;
        // the second call turns it back.
        for (std::size_t at = didl.find("DLNA.ORG_FLAGS="); at != std::string::npos; at = didl.find("DLNA.ORG_FLAGS=", at + 1))
            for (std::size_t i = at + 15; i < didl.size() && i < at + 15 + 32; ++i)
                if (didl[i] >= from && didl[i] <= from + 9) didl[i] = char(didl[i] - from + to);
    };
    shiftFlags('0', 'g');
    // Runs of 12 digits or more are taken for persistent ids. Shorter numbers, such as sizes and
    // durations, stay in the text and are compared.
    didl = std::regex_replace(didl, std::regex("[0-9]{12,}"), "{ID}");
    shiftFlags('g', '0');
    std::string path = fixturePath(name);
    // With the variable set, the fixture is written from this run before it is compared, so the
    // comparison then passes.
    if (std::getenv("LUMIVO_UPDATE_FIXTURES")) std::ofstream(path, std::ios::binary) << didl << "\n";
    EXPECT_TRUE(didl + "\n" == servertest::slurp(path)) << name << "\n" << didl;
    std::string out;
    // Checks the fixture on disk, which is the same text as the object's whenever the comparison
    // above held.
    EXPECT_EQ(kittest::run("xmllint --noout '" + path + "' 2>&1", out), 0) << out;
    EXPECT_TRUE(object->m_Didl.empty()) << "browse objects keep no DIDL of their own";
}

// Gives each test the shared world with its settings at known values, and two ways to ask the
// server: delegate() with context() for the builders, and soap() with children() for requests over
// the network.
class ContentDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the test LAN this fails and does not skip, since the addresses used below exist
        // only there.
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        world = &contentWorld();
        // Set again before each test, so that one which stopped halfway does not pass its settings
        // on.
        lv::UserDefaults::standard().setInteger(1, lv::SettingsKey::PhotoSizeType);
        lv::UserDefaults::standard().setInteger(2, lv::SettingsKey::VideoSizeType);
        lv::LVDataCenter::sharedInstance().setSharingMediaType(lv::MediaType::All);
        port = world->server->connect().GetPort();
    }
    LVMediaServerDelegate& delegate() { return world->server->mediaDelegate(); }
    // Stands for a request that arrived at the given local address; the other end is left empty.
    NPT_HttpRequestContext context(const char* ip = "192.0.2.10") {
        NPT_IpAddress address;
        address.Parse(ip);
        return NPT_HttpRequestContext(NPT_SocketAddress(address, 1314), NPT_SocketAddress());
    }
    // One Browse or Search over SOAP by the python3 client, as JSON.
    lv::Dictionary soap(const std::string& kind, const std::string& id, const std::string& second,
                        const std::string& filter = "*", const std::string& start = "0",
                        const std::string& count = "0", const std::string& sort = "",
                        const std::string& host = "192.0.2.10") {
        std::string url = "http://" + host + ":" + std::to_string(port) + controlPath();
        // Quotes for the shell: it's becomes 'it'\''s', which closes the quotes, adds an escaped
        // one and opens them again.
        auto quote = [](const std::string& s) { return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'"; };
        // The kind, start and count go in without quotes, so they have to be plain words or
        // numbers. Errors of the client are joined to its output and show up in the failure
        // message.
        std::string out = kittest::run("/usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/content_soap.py " +
                                       quote(url) + " " + kind + " " + quote(id) + " " + quote(second) + " " +
                                       quote(filter) + " " + start + " " + count + " " + quote(sort) + " 2>&1");
        auto value = lv::Json::parse(out);
        EXPECT_TRUE(value && value->isDictionary()) << out;
        // An answer that is not a JSON object has been reported above; the caller goes on with an
        // empty dictionary.
        return value && value->isDictionary() ? value->asDictionary() : lv::Dictionary();
    }
    // Takes the count before the start, the other way round from soap().
    lv::Dictionary children(const std::string& id, const std::string& count = "0", const std::string& start = "0",
                            const std::string& filter = "*") {
        return soap("browse", id, "BrowseDirectChildren", filter, start, count);
    }
    // One string for each object in listing order, so an index here is the object's place on the
    // page.
    static std::vector<std::string> field(const lv::Dictionary& reply, const char* key) {
        std::vector<std::string> out;
        for (const auto& o : reply.arrayForKey("objects")) out.push_back(o.asDictionary().stringForKey(key));
        return out;
    }
    std::string controlPath() {
        // Read from the device description once and kept for the later tests, which talk to the
        // same server. It stays empty if the service is not found.
        static std::string path = [&] {
            std::string xml = kittest::run("curl -s http://192.0.2.10:" + std::to_string(port) + "/DeviceDescription.xml");
            std::smatch m;
            // The lazy [\s\S]*? runs across line ends to the nearest controlURL after the
            // ContentDirectory type, so a later service's URL is not taken.
            std::regex re("ContentDirectory:1</serviceType>[\\s\\S]*?<controlURL>([^<]+)</controlURL>");
            std::regex_search(xml, m, re);
            return m.size() > 1 ? m[1].str() : std::string();
        }();
        return path;
    }
    ServingWorld* world = nullptr;
    unsigned port = 0;
};

TEST_F(ContentDirectory, GoldenObjectsOfTheBrowseBuilders) {
    auto ctx = context();
    auto& d = delegate();
    lv::MPMediaItem tone = world->song("Tone"), bare = world->song("Song 01");
    std::string toneID = std::to_string(tone.persistentID()), bareID = std::to_string(bare.persistentID());
    expectGolden(d.BuildMusicItem(tone, "$/Music/All Music/" + toneID + ".mp3", ctx, false), "browse-song-tags.xml");
    // Kept in a variable because the texts that stand in for its absent tags are checked as well.
    auto untagged = d.BuildMusicItem(bare, "$/Music/All Music/" + bareID + ".mp3", ctx, false);
    expectGolden(untagged, "browse-song-bare.xml");
    EXPECT_EQ(untagged->m_Creator, "[Unknown Artist]");
    EXPECT_EQ(untagged->m_Album, "[Unknown Series]");
    lv::MPMediaPlaylist trip = world->playlist("Trip");
    std::string folder = "$/Music/Playlists/" + std::to_string(trip.persistentID());
    auto inList = d.BuildMusicItem(tone, folder + "/1_" + toneID + ".mp3", ctx, false);
    expectGolden(inList, "browse-song-in-playlist.xml");
    // The song's resource must name the song itself and not its place in the playlist. The %25 is
    // an escaped percent sign.
    EXPECT_NE(inList->m_Resources.at(0).m_Uri.find("/%25/Music/" + toneID + ".mp3"), std::string::npos);
    expectGolden(d.BuildPlaylistItem(trip, "$/Music/Playlists/playlist.m3u", ctx, false), "browse-playlist.xml");
    lv::PHAsset photo = world->asset("IMG_0001.JPG"), video = world->asset("IMG_0002.MP4");
    expectGolden(d.BuildAssetItem(photo, "$/Photos/0/0/" + lv::LVAssetHelper::serverIDForAsset(photo), ctx, false),
                 "browse-photo.xml");
    expectGolden(d.BuildAssetItem(video, "$/Photos/0/1/" + lv::LVAssetHelper::serverIDForAsset(video), ctx, false),
                 "browse-video.xml");
    expectGolden(d.BuildFileItem("$/Files/wide.png", ctx, true, false, false), "browse-file-art.xml");
    expectGolden(d.BuildFileItem("$/Files/notes.pdf", ctx, true, false, false), "browse-file-no-art.xml");
    expectGolden(d.BuildFileItem("$/Files/Movies", ctx, true, false, false), "browse-folder.xml");
    expectGolden(d.BuildContainer("Music", "$/Music", true, false), "browse-container.xml");
    // A folder of this name is listed as an object, while a file called just ".nomedia" gives
    // none, as the next check shows.
    expectGolden(d.BuildFileItem("$/Files/Movies/.nomedia", ctx, true, false, false), "browse-nomedia-folder.xml");
    EXPECT_FALSE(d.BuildFileItem("$/Files/.nomedia", ctx, true, false, false)) << "a file without a name";
    // A path that climbs out of the documents folder gives no object, just like one that names no
    // file.
    EXPECT_FALSE(d.BuildFileItem("$/Files/../../etc/passwd", ctx, true, false, false));
    EXPECT_FALSE(d.BuildFileItem("$/Files/missing.mp4", ctx, true, false, false));
}

// A photo-library photo lists the size it is served at: the stored file's when
// it goes out as stored, none when it is drawn anew for the photo-size setting.
TEST_F(ContentDirectory, APhotoLibraryPhotoListsTheSizeItIsServedAt) {
    lv::PHAsset photo = world->asset("IMG_0001.JPG");
    const std::string path = "$/Photos/0/0/" + lv::LVAssetHelper::serverIDForAsset(photo);
    // 0 sends the stored file, 1 draws the photo anew.
    for (long long type : {0LL, 1LL}) {
        lv::UserDefaults::standard().setInteger(type, lv::SettingsKey::PhotoSizeType);
        auto item = delegate().BuildAssetItem(photo, path, context(), false);
        ASSERT_TRUE(item);
        const PLT_MediaObject* object = item.get();
        const PLT_MediaItemResource& res = object->m_Resources.at(0);
        // curl's count of the bytes it received, so the listing is held against what is really
        // sent.
        const std::string served = kittest::run("curl -s -o /dev/null -w '%{size_download}' '" + res.m_Uri + "'");
        if (type == 0) {
            ASSERT_TRUE(res.HasSize());
            EXPECT_EQ(std::to_string(res.m_Size), served);
        } else {
            EXPECT_FALSE(res.HasSize()) << "drawn anew: " << served << " bytes, known only once made";
        }
    }
}

TEST_F(ContentDirectory, AFourMinuteSongIsAnnouncedWithItsServedBytes) {
    lv::MPMediaItem four = world->song("Four");
    ASSERT_TRUE(four);
    // The song is passed in itself, so its size and duration do not depend on this made-up path.
    auto item = delegate().BuildMusicItem(four, "$/Music/All Music/x.mp3", context(), false);
    ASSERT_TRUE(item);
    auto data = lv::LVMusicHelper::sharedInstance().getMusicData(four);
    ASSERT_TRUE(data);
    EXPECT_EQ(item->m_Resources.at(0).m_Size, data->size());
    // The estimate would be 240 s times 20,480, which is 4,915,200 bytes.
    EXPECT_NE(item->m_Resources.at(0).m_Size, 4915200u) << "not the 20,480 bytes a second estimate";
    std::string didl;
    PLT_Didl::ToDidl(*item, "*", didl);
    EXPECT_NE(didl.find("duration=\"0:04:00.000\""), std::string::npos) << didl;
}

TEST_F(ContentDirectory, BrowsesTheTreeWithPages) {
    auto root = soap("browse", "0", "BrowseMetadata");
    ASSERT_EQ(root.integerForKey("returned"), 1) << lv::Json::write(lv::Value(root));
    EXPECT_EQ(field(root, "title"), std::vector<std::string>{"Root"});
    EXPECT_EQ(field(root, "parent"), std::vector<std::string>{"-1"});
    EXPECT_EQ(root.stringForKey("update"), "1");
    auto top = children("0");
    // Compared as a list, so the order of the four top folders counts too.
    EXPECT_EQ(field(top, "id"), (std::vector<std::string>{"0/Photos", "0/Videos", "0/Music", "0/Files"}));
    auto music = children("0/Music");
    EXPECT_EQ(field(music, "id")[0], "0/Music/All Music");

    // 34 copies and five others make 39, more than the 30 of a default page and so enough to need
    // a second one.
    const long all = kSongs + 5;  // the copies, "Tone", "Gone", "Four", "Lossless" and "Voice"
    struct Case { const char* count; const char* start; long returned; };
    // A count of 0 means the default page of 30. Asking for 200 gives all 39, starting at 30
    // leaves 9, and starting at 200 leaves none.
    for (Case c : {Case{"0", "0", 30}, Case{"30", "0", 30}, Case{"200", "0", all}, Case{"30", "30", all - 30},
                   Case{"30", "200", 0}}) {
        auto page = children("0/Music/All Music", c.count, c.start);
        EXPECT_EQ(page.integerForKey("returned"), c.returned) << c.count << "@" << c.start;
        // A page past the end tells a total of 0 as well, not 39.
        EXPECT_EQ(page.integerForKey("total"), c.returned ? all : 0) << c.count << "@" << c.start;
        EXPECT_EQ(long(page.arrayForKey("objects").size()), c.returned);
    }
    // "Gone" (its file vanished after the scan) does not end the listing.
    auto everything = children("0/Music/All Music", "200");
    auto titles = field(everything, "title");
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Gone"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Song 34"), titles.end());

    lv::MPMediaPlaylist trip = world->playlist("Trip");
    std::string listId = "0/Music/Playlists/" + std::to_string(trip.persistentID());
    // A playlist is listed once, as the folder of its songs.
    auto lists = children("0/Music/Playlists");
    EXPECT_EQ(field(lists, "id"), (std::vector<std::string>{listId}));
    EXPECT_EQ(field(lists, "title"), (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(lists.integerForKey("total"), 1);
    // ...and it can still be asked for as the playlist a push names.
    EXPECT_EQ(field(soap("browse", listId + ".m3u", "BrowseMetadata"), "title"), std::vector<std::string>{"Trip"});

    // The video album answers as the root lists it, under its own id.
    auto videos = soap("browse", "15", "BrowseMetadata");
    EXPECT_EQ(field(videos, "id"), std::vector<std::string>{"0/Videos"});
    // The title of the second top folder, Videos. The length is looked at first so that a short
    // listing fails the comparison and does not read past its end.
    EXPECT_EQ(field(videos, "title"), field(top, "title").size() > 1 ? std::vector<std::string>{field(top, "title")[1]}
                                                                       : std::vector<std::string>{});
    // "*" as criteria is a children browse.
    auto star = soap("search", "0/Music", "*");
    // The search gives the same ids in the same order as the plain browse above.
    EXPECT_EQ(field(star, "id"), field(music, "id"));
}

TEST_F(ContentDirectory, ALongPageIsTheSameObjectsInTheSameOrderAsShortPages) {
    // A page this long is written in slices side by side; pages of 30 are written in one.
    const std::string folder = lv::Sandbox::documentsPath() + "/Long";
    constexpr int kFiles = 230;
    // Made once and left in place, so running the test again in one process finds the same files.
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            // The characters <&> must be escaped in XML, so an escaping slip in either way of
            // writing a page would show as a difference.
            std::snprintf(name, sizeof name, "/f%03d <&>.txt", i);
            // File number i holds i bytes, from an empty f000 to 229 bytes, which makes the size a
            // second name for the file.
            std::ofstream(folder + name) << std::string(std::size_t(i), 'x');
        }
    }
    auto whole = children("0/Files/Long", std::to_string(kFiles));
    ASSERT_EQ(whole.integerForKey("returned"), kFiles) << lv::Json::write(lv::Value(whole));
    std::vector<lv::Value> pieces;
    // Seven pages of 30 and a last one of 20 make up the 230 files.
    for (int start = 0; start < kFiles; start += 30) {
        auto page = children("0/Files/Long", "30", std::to_string(start));
        for (const auto& o : page.arrayForKey("objects")) pieces.push_back(o);
    }
    const auto& objects = whole.arrayForKey("objects");
    // Checked before the loop below, which uses one index for both lists.
    ASSERT_EQ(objects.size(), pieces.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(lv::Json::write(objects[i]), lv::Json::write(pieces[i])) << "object " << i;
    // Every file once (the folder lists them in its own order); a file's size is its number.
    std::set<std::string> sizes;
    for (const auto& o : objects) sizes.insert(o.asDictionary().arrayForKey("size").front().asString());
    EXPECT_EQ(sizes.size(), std::size_t(kFiles));
    // With 230 different sizes and each of 0 to 229 among them, no file was dropped and none
    // stands in for another.
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(sizes.count(std::to_string(i)), 1u) << i;
}

TEST_F(ContentDirectory, SearchMapsClassesToTheirFolders) {
    // Every song once (it is listed in several folders), and the documents' audio.
    auto audio = soap("search", "0", "upnp:class derivedfrom \"object.item.audioItem\"", "*", "0", "200");
    EXPECT_EQ(audio.integerForKey("returned"), kSongs + 5);
    EXPECT_EQ(audio.integerForKey("total"), kSongs + 5);
    // "derivedfrom" takes subclasses too, such as object.item.audioItem.musicTrack, so only the
    // beginning of the class is compared.
    for (const auto& c : field(audio, "class")) EXPECT_EQ(c.rfind("object.item.audioItem", 0), 0u) << c;
    auto paged = soap("search", "0", "upnp:class derivedfrom \"object.item.audioItem\"", "*", "30", "10");
    // From 30 on only 9 of the 39 are left, fewer than the 10 asked for. The total still counts
    // all the matches.
    EXPECT_EQ(paged.integerForKey("returned"), kSongs + 5 - 30);
    EXPECT_EQ(paged.integerForKey("total"), kSongs + 5);
    // Below a container: what lies below it, not its folders.
    auto albums = soap("search", "0/Music/Albums", "upnp:class derivedfrom \"object.item.audioItem\"", "*", "0", "200");
    EXPECT_EQ(albums.integerForKey("returned"), kSongs + 5);
    for (const auto& o : albums.arrayForKey("objects")) EXPECT_FALSE(o.asDictionary().boolForKey("container"));
    auto folders = soap("search", "0/Music", "upnp:class = \"object.container.storageFolder\"", "*", "0", "500");
    // With "=" the class has to be exactly this one, unlike the searches with "derivedfrom".
    for (const auto& c : field(folders, "class")) EXPECT_EQ(c, "object.container.storageFolder");
    EXPECT_GE(folders.integerForKey("returned"), 6);
    auto video = soap("search", "0", "upnp:class derivedfrom \"object.item.videoItem\"");
    for (const auto& c : field(video, "class")) EXPECT_EQ(c, "object.item.videoItem");
    EXPECT_GE(video.integerForKey("returned"), 1);
    auto image = soap("search", "0", "upnp:class derivedfrom \"object.item.imageItem\"");
    // The library's "all photos" album, which holds its videos too.
    auto classes = field(image, "class");
    EXPECT_GE(std::count(classes.begin(), classes.end(), "object.item.imageItem.photo"), 2);
    // Criteria the server does not evaluate are refused, not answered as something else.
    for (const char* unsupported : {"dc:title contains \"x\"", "upnp:class derivedfrom \"object.item\" and dc:creator = \"a\"",
                                    "upnp:class derivedfrom", "(upnp:class = \"object.item\"", "upnp:class > \"a\""})
        EXPECT_EQ(soap("search", "0", unsupported).integerForKey("error"), 708) << unsupported;
    // Parentheses and "or" are evaluated. All Music holds only songs, so the video half adds
    // nothing and the count stays 39.
    auto either = soap("search", "0/Music/All Music",
                       "(upnp:class derivedfrom \"object.item.videoItem\") or upnp:class derivedfrom \"object.item.audioItem\"",
                       "*", "0", "200");
    EXPECT_EQ(either.integerForKey("returned"), kSongs + 5);
    // A search below a container that does not exist has its own code, 710, where a browse would
    // answer 701.
    EXPECT_EQ(soap("search", "0/Music/Nowhere", "upnp:class exists true").integerForKey("error"), 710);
}

// A controller's walk of the whole tree: every object's BrowseMetadata is the
// element its parent's listing shows, no id is unknown to the server, and no
// folder lists an object twice.
TEST_F(ContentDirectory, AWalkOfTheWholeTreeReadsEveryObjectAsItsListingShowsIt) {
    std::string url = "http://192.0.2.10:" + std::to_string(port) + controlPath();
    std::string out = kittest::run("/usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/content_walk.py '" + url + "' 2>&1");
    auto parsed = lv::Json::parse(out);
    ASSERT_TRUE(parsed && parsed->isDictionary()) << out;
    const lv::Dictionary& walk = parsed->asDictionary();
    // Each song is met in several folders, so the walk must see more than 34 times 4, or 136,
    // objects.
    EXPECT_GT(walk.integerForKey("objects"), kSongs * 4) << "songs under All Music, albums, artists and genres";
    // Each entry holds the id, the element as listed and the element from BrowseMetadata. They are
    // added as failures one by one, so a single run shows them all.
    for (const auto& m : walk.arrayForKey("mismatches")) {
        const auto& a = m.asArray();
        ADD_FAILURE() << a.at(0).asString() << "\n listed:   " << a.at(1).asString() << "\n metadata: " << a.at(2).asString();
    }
    for (const auto& e : walk.arrayForKey("errors"))
        ADD_FAILURE() << e.asArray().at(0).asString() << " answered error " << e.asArray().at(1).asInteger();
    EXPECT_TRUE(walk.arrayForKey("twice").empty()) << lv::Json::write(lv::Value(walk.arrayForKey("twice")));
    // Every object names as its parent the folder whose listing shows it.
    EXPECT_TRUE(walk.arrayForKey("strays").empty()) << lv::Json::write(lv::Value(walk.arrayForKey("strays")));
    std::set<std::string> ids;
    for (const auto& id : walk.arrayForKey("ids")) ids.insert(id.asString());
    // Guards against a walk that ended early: with few ids seen, the empty lists of errors above
    // would prove nothing.
    for (const std::string& id : {"0/Photos", "0/Videos", "0/Music", "0/Files", "0/Music/All Music", "0/Music/Albums"})
        EXPECT_EQ(ids.count(id), 1u) << id;
    for (const auto& id : ids) EXPECT_FALSE(id.ends_with(".m3u")) << "a playlist is listed as its folder only: " << id;
}

// A JPEG names the profile of the pixels it goes out with: a documents photo
// that fits the photo-size box its own, a larger one the size it is drawn at.
TEST_F(ContentDirectory, DocumentsJpegsNameTheProfileOfThePixelsServed) {
    // Type 0 sends the stored pixels, so the profile follows the file's own size. With type 3 a
    // photo beyond the box is named by the size it is drawn at.
    struct Case {
        const char* size;
        long long type;
        const char* profile;
    } cases[] = {
        {"320x240", 0, "JPEG_SM"},  {"320x240", 3, "JPEG_SM"},  {"800x600", 1, "JPEG_MED"},
        {"2000x1500", 0, "JPEG_LRG"}, {"2000x1500", 3, "JPEG_LRG"},  // drawn at 1280x720
        {"1500x2000", 3, "JPEG_MED"},  // portrait: drawn at 540x720
        {"4800x1200", 0, ""},          // larger than any JPEG profile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " at photo size " + std::to_string(c.type));
        std::string name = std::string("profile-") + c.size + ".jpg";
        servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=" + std::string(c.size) + " -frames:v 1 '" +
                       world->docs + "/" + name + "'");
        lv::UserDefaults::standard().setInteger(c.type, lv::SettingsKey::PhotoSizeType);
        auto item = delegate().BuildFileItem("$/Files/" + name, context(), true, false, false);
        ASSERT_TRUE(item);
        const PLT_MediaObject* object = item.get();
        PLT_ProtocolInfo info(object->m_Resources.at(0).m_ProtocolInfo);
        EXPECT_EQ(info.GetContentType(), "image/jpeg");
        // An empty profile in the table means that the protocol info must name none.
        EXPECT_EQ(info.GetDLNA_PN(), c.profile) << info.ToString();
        // Checked only where the stored file goes out and has a profile to name.
        if (c.type == 0 && *c.profile) {
            // The file served as it is says what its listing said.
            const std::string headers = kittest::run("curl -s -D - -o /dev/null -H 'getcontentFeatures.dlna.org: 1' '" +
                                                     object->m_Resources.at(0).m_Uri + "'");
            EXPECT_NE(headers.find(std::string("DLNA.ORG_PN=") + c.profile), std::string::npos) << headers;
        }
        // Removed in each round, so the documents folder holds none of these photos for later
        // tests.
        std::filesystem::remove(world->docs + "/" + name);
    }
    lv::UserDefaults::standard().setInteger(1, lv::SettingsKey::PhotoSizeType);
}

// Songs stored as FLAC or Opus are items with their resource, and the size a
// listing announces is never below what is served, before the song's export
// exists and after.
TEST_F(ContentDirectory, FlacAndOpusSongsAreItemsAnnouncedAtLeastAsLargeAsServed) {
    // Browses again on each call, so a size that has changed since the last listing is seen. A
    // title that is not listed gives an empty dictionary.
    auto announced = [&](const std::string& title) -> lv::Dictionary {
        lv::Dictionary page = children("0/Music/All Music", "200");
        for (const auto& o : page.arrayForKey("objects"))
            if (o.asDictionary().stringForKey("title") == title) return o.asDictionary();
        return {};
    };
    for (const char* title : {"Lossless", "Voice"}) {
        lv::Dictionary listed = announced(title);
        ASSERT_FALSE(listed.stringForKey("id").empty()) << title;
        // Asks by the id taken from the listing, so the id a controller is shown must lead to the
        // object itself.
        auto meta = soap("browse", listed.stringForKey("id"), "BrowseMetadata");
        ASSERT_EQ(meta.integerForKey("returned"), 1) << title << " " << lv::Json::write(lv::Value(meta));
        const lv::Dictionary& object = meta.arrayForKey("objects").at(0).asDictionary();
        EXPECT_FALSE(object.boolForKey("container")) << title;
        EXPECT_EQ(object.stringForKey("class"), "object.item.audioItem.musicTrack") << title;
        EXPECT_EQ(object.arrayForKey("res").size(), 1u) << title;
    }
    lv::MPMediaItem lossless = world->song("Lossless");
    ASSERT_TRUE(lossless);
    // The order matters: the download in the first pass is what brings the export about, so the
    // second pass lists the song with it in place.
    for (const char* when : {"before its export", "after its export"}) {
        lv::Dictionary listed = announced("Lossless");
        ASSERT_EQ(listed.arrayForKey("res").size(), 1u) << when;
        std::uint64_t size = std::stoull(listed.arrayForKey("size").at(0).asString());
        std::string served = kittest::run("curl -s -o /dev/null -w '%{size_download}' '" +
                                          listed.arrayForKey("res").at(0).asString() + "'");
        // Before the export the announced size may be too large but not too small; after it, the
        // two must agree.
        EXPECT_GE(size, std::stoull(served)) << when;
        if (std::string(when) == "after its export") EXPECT_EQ(size, std::stoull(served)) << "its real size once known";
    }
}

// Album art only where it answers; songs and videos among the documents carry their duration.
TEST_F(ContentDirectory, DocumentsMediaCarryDurationsAndOnlyArtThatAnswers) {
    const std::string docs = lv::Sandbox::documentsPath();
    servertest::sh("ffmpeg -y -v error -f lavfi -i sine=duration=3 '" + docs + "/bare.mp3'");
    // The sound is input 0 and the picture input 1. Both are mapped into the MP3, with the picture
    // marked as an attached one, so the file carries its own cover.
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x64 -frames:v 1 '" + docs + "/cover.png' && "
                   "ffmpeg -y -v error -f lavfi -i sine=duration=3 -i '" + docs + "/cover.png' -map 0 -map 1 -c:v png "
                   "-disposition:v attached_pic -id3v2_version 3 '" + docs + "/covered.mp3'");
    auto bare = delegate().BuildFileItem("$/Files/bare.mp3", context(), true, false, false);
    auto covered = delegate().BuildFileItem("$/Files/covered.mp3", context(), true, false, false);
    auto clip = delegate().BuildFileItem("$/Files/Movies/clip.mp4", context(), true, false, false);
    ASSERT_TRUE(bare && covered && clip);
    const PLT_MediaObject* bareItem = bare.get();
    const PLT_MediaObject* coveredItem = covered.get();
    const PLT_MediaObject* clipItem = clip.get();
    EXPECT_TRUE(bareItem->m_AlbumArts.empty()) << "no picture in the file: no album art";
    ASSERT_EQ(coveredItem->m_AlbumArts.size(), 1u);
    ASSERT_EQ(clipItem->m_AlbumArts.size(), 1u);
    // Fetches the art addresses, so a listed cover must really answer. One is a picture inside an
    // MP3, the other belongs to a video.
    for (const auto* item : {coveredItem, clipItem})
        EXPECT_EQ(kittest::run("curl -s -o /dev/null -w '%{http_code}' '" + item->m_AlbumArts[0].uri + "'"), "200")
            << item->m_AlbumArts[0].uri;
    // Whole seconds: the song was encoded with 3 just above, and the clip comes with the serving
    // world.
    EXPECT_EQ(bareItem->m_Resources.at(0).m_Duration, 3u);
    EXPECT_EQ(clipItem->m_Resources.at(0).m_Duration, 2u);
    for (const char* f : {"/bare.mp3", "/covered.mp3", "/cover.png"}) std::filesystem::remove(docs + f);
}

// What a listing tells of a documents file that only opening it tells
// (duration, embedded picture, pixel size) follows the file when it is
// rewritten, though the server keeps it between browses.
TEST_F(ContentDirectory, DocumentsFactsFollowAFileRewritten) {
    const std::string folder = lv::Sandbox::documentsPath() + "/Changing";
    std::filesystem::create_directories(folder);
    // Rewrites the song and the photo at the same paths, so the kept facts are tested against a
    // changed file and not a new one.
    auto write = [&](int seconds, bool cover, const char* photoSize) {
        std::string song = "ffmpeg -y -v error -f lavfi -i sine=duration=" + std::to_string(seconds) + " ";
        if (cover)
            song += "-i '" + folder + "/../cover.png' -map 0 -map 1 -c:v png -disposition:v attached_pic "
                    "-id3v2_version 3 ";
        // Made before the song, whose command reads it as its second input. It lies one folder up,
        // so the folder under test lists only the song and the photo.
        servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x64 -frames:v 1 '" + folder + "/../cover.png'");
        servertest::sh(song + "'" + folder + "/song.mp3'");
        servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=" + std::string(photoSize) +
                       " -frames:v 1 '" + folder + "/photo.jpg'");
    };
    auto listed = [&](const std::string& title) {
        const lv::Dictionary reply = children("0/Files/Changing");
        for (const auto& o : reply.arrayForKey("objects"))
            if (o.asDictionary().stringForKey("title") == title) return o.asDictionary();
        ADD_FAILURE() << title << " not listed";
        return lv::Dictionary();
    };
    // The first value under a key as text; no value and a null one both give an empty string,
    // which stands for a size that is not known.
    auto first = [](const lv::Dictionary& object, const char* key) {
        auto values = object.arrayForKey(key);
        return values.empty() || values[0].isNull() ? std::string() : values[0].asString();
    };
    // Each rewrite turns things round: the duration goes 3, 6, 2 seconds, the cover comes and
    // goes, and the photo grows past the box and shrinks again. Facts left over from the round
    // before would fail in either direction.
    const struct {
        int seconds;
        bool cover;
        const char* photoSize;
        const char* duration;  // as the listing begins it
        bool sized;            // the photo goes out as stored (it fits the 4K box)
    } versions[] = {{3, false, "320x240", "0:00:03", true}, {6, true, "5000x1000", "0:00:06", false},
                    {2, false, "640x480", "0:00:02", true}};
    for (const auto& v : versions) {
        write(v.seconds, v.cover, v.photoSize);
        // Browsed twice: once as first met, once from what the server kept.
        for (int pass = 0; pass < 2; ++pass) {
            const lv::Dictionary song = listed("song"), photo = listed("photo");
            // rfind with position 0 looks only at the beginning, so the digits after the whole
            // seconds do not matter.
            EXPECT_EQ(first(song, "duration").rfind(v.duration, 0), 0u)
                << v.seconds << " s, pass " << pass << ": " << first(song, "duration");
            EXPECT_EQ(song.arrayForKey("albumArt").size(), v.cover ? 1u : 0u) << v.seconds << " s, pass " << pass;
            EXPECT_EQ(first(photo, "size").empty(), !v.sized) << v.photoSize << ", pass " << pass;
            // Waits for the reading ahead to end, so the second pass meets finished facts and none
            // of it overlaps with the next rewrite.
            lv::DocumentFileFacts::shared().waitForReadAhead();
        }
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder + "/../cover.png");
}

// A documents file's object in a listing follows what else it shows besides
// the file: the photo size setting, the device's name, the address asked and
// the filter, each listing browsed twice (the second from what was kept).
TEST_F(ContentDirectory, DocumentsChildrenFollowTheSettingsAndRequestTheyShow) {
    const std::string folder = lv::Sandbox::documentsPath() + "/Kept";
    std::filesystem::create_directories(folder);
    // 5000 pixels wide, too large for the box of photo size 1, so that setting draws it anew and
    // its size is not known.
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=5000x1000 -frames:v 1 '" + folder + "/wide.jpg'");
    auto& defaults = lv::UserDefaults::standard();
    // The user's stored value is put aside here and written back at the end of the test.
    const lv::Value name = defaults.storedObjectForKey(lv::SettingsKey::DeviceName);
    // Each step changes one thing from the step before: photo size up and back, then the device
    // name, the address and the filter. The third step repeats the first, so the text kept for
    // photo size 1 must not answer it.
    const struct {
        long long photoSize;
        const char* device;
        const char* host;
        const char* filter;
        bool sized;  // the photo goes out as stored: its size is known
    } steps[] = {{0, "First", "192.0.2.10", "*", true},   {1, "First", "192.0.2.10", "*", false},
                 {0, "First", "192.0.2.10", "*", true},   {0, "Second", "192.0.2.10", "*", true},
                 {0, "Second", "127.0.0.1", "*", true},  {0, "Second", "127.0.0.1", "dc:title", false}};
    for (const auto& step : steps) {
        defaults.setInteger(step.photoSize, lv::SettingsKey::PhotoSizeType);
        defaults.setObject(lv::Value(step.device), lv::SettingsKey::DeviceName);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(step.device) + " " + step.host + " " + step.filter + " photo size " +
                         std::to_string(step.photoSize) + ", pass " + std::to_string(pass));
            const lv::Dictionary reply =
                soap("browse", "0/Files/Kept", "BrowseDirectChildren", step.filter, "0", "0", "", step.host);
            const auto objects = reply.arrayForKey("objects");
            ASSERT_EQ(objects.size(), 1u);
            const lv::Dictionary photo = objects[0].asDictionary();
            EXPECT_EQ(photo.stringForKey("title"), "wide");
            const auto res = photo.arrayForKey("res");
            // With the filter set to dc:title the title is still there, but the resource and the
            // creator are left out.
            if (std::string(step.filter) != "*") {
                EXPECT_TRUE(res.empty());
                EXPECT_TRUE(photo.stringForKey("creator").empty());
                continue;
            }
            ASSERT_EQ(res.size(), 1u);
            // The resource must point to the address this request was sent to, not to the one used
            // in an earlier step.
            EXPECT_EQ(res[0].asString().rfind(std::string("http://") + step.host + ":", 0), 0u) << res[0].asString();
            const auto sizes = photo.arrayForKey("size");
            EXPECT_EQ(!sizes.empty() && !sizes[0].isNull(), step.sized);
            // A photo among the documents shows the device name as its creator, so a text kept
            // under the old name would be noticed.
            EXPECT_EQ(photo.stringForKey("creator"), step.device);
        }
    }
    defaults.setObject(name, lv::SettingsKey::DeviceName);
    defaults.setInteger(1, lv::SettingsKey::PhotoSizeType);
    std::filesystem::remove_all(folder);
}

// A documents folder's kept answer texts and stats go once its browses have
// been quiet for a while (an idle server holds no copy of its answers), and
// the next browse answers the same objects again, from the files.
TEST_F(ContentDirectory, DocumentsKeptTextsGoOnceBrowsesAreQuiet) {
    const std::string folder = lv::Sandbox::documentsPath() + "/Quiet";
    std::filesystem::create_directories(folder);
    servertest::sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + folder + "/first.jpg'");
    servertest::sh("ffmpeg -y -v error -f lavfi -i sine=duration=2 '" + folder + "/second.mp3'");
    using Access = LVMediaServerDelegateTestAccess;
    // Shortened to 300 ms for this test only and set to 30 seconds again at the end.
    Access::setDocumentsQuiet(delegate(), std::chrono::milliseconds(300));
    // The folder's path on disk, which together with a file name is the key statKept asks by.
    const std::string file = lv::LVDataCenter::documentsPathForServerPath("$/Files/Quiet").value_or("");
    const lv::Dictionary before = children("0/Files/Quiet");
    ASSERT_EQ(before.arrayForKey("objects").size(), 2u);
    children("0/Files/Quiet");  // the second time from what was kept
    // Shows that there is something kept to be dropped; without it the wait for 0 below could pass
    // at once.
    EXPECT_GT(Access::keptTextBytes(delegate()), 0u);
    EXPECT_TRUE(Access::statKept(delegate(), file, "first.jpg"));
    // The main loop drops them once no browse came for the quiet time.
    EXPECT_TRUE(lv::RunLoop::main().runUntil([&] { return Access::keptTextBytes(delegate()) == 0; },
                                             std::chrono::seconds(60)));
    EXPECT_FALSE(Access::statKept(delegate(), file, "first.jpg"));
    const lv::Dictionary after = children("0/Files/Quiet");
    // Compares the objects whole, so the answer built again from the files must agree in each
    // field.
    EXPECT_TRUE(after.arrayForKey("objects") == before.arrayForKey("objects"));
    Access::setDocumentsQuiet(delegate(), std::chrono::seconds(30));
    std::filesystem::remove_all(folder);
}

// An MP4 among the documents names the DLNA profile its streams fit, and none
// where no profile covers them (its MIME type stays).
TEST_F(ContentDirectory, DocumentsVideosNameTheProfileTheirStreamsFit) {
    const std::string docs = lv::Sandbox::documentsPath();
    // The input shared by all three cases: one second of 640x360 video at 25 frames and a stereo
    // AAC tone. Only the video codec and, for part2.mp4, the picture size differ.
    const std::string sources = "-f lavfi -i testsrc=size=640x360:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                "-c:a aac -ac 2 -shortest ";
    // The profile text ends with its own semicolon because it is put straight before DLNA.ORG_OP.
    // An empty one leaves the MIME type followed directly by the operations.
    const struct {
        const char* name;
        const char* video;
        const char* profile;
    } cases[] = {
        {"avc.mp4", "-c:v libx264 -profile:v main -pix_fmt yuv420p", "DLNA.ORG_PN=AVC_MP4_MP_SD_AAC_MULT5;"},
        {"part2.mp4", "-s 352x288 -c:v mpeg4", "DLNA.ORG_PN=MPEG4_P2_MP4_SP_AAC;"},
        {"hevc.mp4", "-c:v libx265 -x265-params log-level=none -tag:v hvc1", ""},
    };
    for (const auto& c : cases) {
        servertest::sh("ffmpeg -y -v error " + sources + c.video + " '" + docs + "/" + c.name + "'");
        auto item = delegate().BuildFileItem(std::string("$/Files/") + c.name, context(), true, false, false);
        ASSERT_TRUE(item) << c.name;
        const PLT_MediaObject* object = item.get();
        ASSERT_FALSE(object->m_Resources.empty()) << c.name;
        EXPECT_EQ(object->m_Resources[0].m_ProtocolInfo.ToString(),
                  std::string("http-get:*:video/mp4:") + c.profile +
                      "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000")
            << c.name;
        // The file served says what its listing said.
        const std::string headers = kittest::run("curl -s -D - -o /dev/null -H 'getcontentFeatures.dlna.org: 1' '" +
                                                 object->m_Resources[0].m_Uri + "'");
        // Both sides are booleans: the header names a profile exactly when the table has one, so
        // hevc.mp4 must come without.
        EXPECT_EQ(headers.find("DLNA.ORG_PN=") != std::string::npos, *c.profile != '\0') << c.name << headers;
        if (*c.profile) EXPECT_NE(headers.find(c.profile), std::string::npos) << c.name << headers;
        std::filesystem::remove(docs + "/" + c.name);
    }
}

// An entry whose library object is missing is left out of a listing (the
// page goes on); an entry of a type no listing shows likewise.
TEST_F(ContentDirectory, AnEntryWithoutItsLibraryObjectIsLeftOut) {
    // The first two types need a library object and the entry has none set; 7 and 9 are types that
    // no listing shows.
    for (lv::MediaTypeCode type : {lv::MediaType::Music, lv::MediaType::Playlist, lv::MediaTypeCode(7), lv::MediaTypeCode(9)}) {
        lv::FolderContentEntry entry;
        entry.type = type;
        entry.name = "x";
        EXPECT_FALSE(LVMediaServerDelegateTestAccess::listedChildPath("$/Music/All Music", entry)) << int(type);
    }
    lv::FolderContentEntry song;
    song.type = lv::MediaType::Music;
    song.media = world->song("Tone");
    // The same call with its song set gives a path, made of the folder, the song's persistent id
    // and ".mp3".
    EXPECT_EQ(LVMediaServerDelegateTestAccess::listedChildPath("$/Music/All Music", song),
              "$/Music/All Music/" + std::to_string(song.media.persistentID()) + ".mp3");
}

// The test LAN has two addresses, so "ALLIP" in the filter must give two resources. The request is
// sent to each address in turn, to show that the first resource follows the request and is not a
// fixed one.
TEST_F(ContentDirectory, AllIpGivesOneResourcePerAddressTheRequestsFirst) {
    for (const char* host : {"192.0.2.10", "192.0.2.11"}) {
        auto page = soap("browse", "0/Music/All Music", "BrowseDirectChildren", "*,ALLIP", "0", "3", "", host);
        ASSERT_EQ(page.arrayForKey("objects").size(), 3u) << host;
        for (const auto& o : page.arrayForKey("objects")) {
            const auto& res = o.asDictionary().arrayForKey("res");
            ASSERT_EQ(res.size(), 2u);
            EXPECT_EQ(res[0].asString().rfind(std::string("http://") + host + ":", 0), 0u) << res[0].asString();
            // The album art is named after the second resource, the one at the other address.
            EXPECT_EQ(o.asDictionary().arrayForKey("albumArt").at(0).asString(), res[1].asString() + "_thumb.jpg");
        }
    }
    // Without ALLIP there is one resource, although the server has two addresses.
    auto one = soap("browse", "0/Music/All Music", "BrowseDirectChildren", "*", "0", "1");
    EXPECT_EQ(one.arrayForKey("objects").at(0).asDictionary().arrayForKey("res").size(), 1u);
}

TEST_F(ContentDirectory, ErrorsAsTheirCodes) {
    struct Case { const char* kind; const char* id; const char* second; const char* start; const char* sort; int error; };
    // 402 stands for a bad argument, 701 for an object that does not exist, 708 for search
    // criteria and 709 for a sort order the service cannot take. Ids that are unknown, made up or
    // climb out of the documents folder all answer 701, for metadata and children alike.
    for (const Case& c : {Case{"browse", "0", "Bogus", "0", "", 402}, Case{"browse", "0", "BrowseDirectChildren", "x", "", 402},
                          Case{"browse", "0", "BrowseDirectChildren", "0", "title", 709},
                          Case{"search", "0", "Unknownfieldname", "0", "", 708},
                          Case{"browse", "0/Music/All Music/999999.mp3", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Music/All Music/999999.mp3", "BrowseDirectChildren", "0", "", 701},
                          Case{"browse", "0/Made/up", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Made/up", "BrowseDirectChildren", "0", "", 701},
                          Case{"browse", "0/Music/Albums/12345", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Music/Albums/12345", "BrowseDirectChildren", "0", "", 701},
                          Case{"browse", "0/Photos/0/999", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Files/missing.mp4", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Files/Missing", "BrowseDirectChildren", "0", "", 701},
                          Case{"browse", "14", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Files/../../etc/passwd", "BrowseMetadata", "0", "", 701},
                          Case{"browse", "0/Files/..", "BrowseMetadata", "0", "", 701}}) {
        auto reply = soap(c.kind, c.id, c.second, "*", c.start, "0", c.sort);
        EXPECT_EQ(reply.integerForKey("error"), c.error) << c.kind << " " << c.id << " " << c.second;
    }
    EXPECT_EQ(children("0/Files/../..").integerForKey("error"), 701);
    // An empty folder that is there answers an empty page; so does a page past the end.
    EXPECT_EQ(children("16").integerForKey("returned"), 0);
    EXPECT_EQ(children("0/Music/All Music", "30", "500").integerForKey("error"), 0);
    // What the root does not list under sharing type 3 is not there below it either.
    lv::LVDataCenter::sharedInstance().setSharingMediaType(lv::MediaType::Music);
    EXPECT_EQ(soap("browse", "0/Files/Movies/clip.mp4", "BrowseMetadata").integerForKey("error"), 701);
    EXPECT_EQ(soap("browse", "0/Photos/0/0", "BrowseMetadata").integerForKey("error"), 701);
    EXPECT_EQ(soap("browse", "0/Music", "BrowseMetadata").integerForKey("error"), 0);
    lv::LVDataCenter::sharedInstance().setSharingMediaType(lv::MediaType::All);
    // The same id answers again once everything is shared, so the 701 above came from the setting.
    EXPECT_EQ(field(soap("browse", "0/Files/Movies/clip.mp4", "BrowseMetadata"), "title"),
              std::vector<std::string>{"clip"});
}

// QueryStateVariable, as older controllers read SystemUpdateID.
TEST_F(ContentDirectory, QueryStateVariableAnswersTheServicesVariables) {
    // Builds the envelope by hand, since this action belongs to the UPnP control namespace and not
    // to the service's own. curl adds a space and the HTTP status after the body, which the checks
    // on the ending read.
    auto query = [&](const std::string& var) {
        std::string body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                           "<u:QueryStateVariable xmlns:u=\"urn:schemas-upnp-org:control-1-0\"><u:varName>" + var +
                           "</u:varName></u:QueryStateVariable></s:Body></s:Envelope>";
        return kittest::run("curl -s -w ' %{http_code}' -H 'Content-Type: text/xml; charset=\"utf-8\"' "
                            "-H 'SOAPACTION: \"urn:schemas-upnp-org:control-1-0#QueryStateVariable\"' --data-binary '" +
                            body + "' 'http://192.0.2.10:" + std::to_string(port) + controlPath() + "'");
    };
    std::string known = query("SystemUpdateID");
    EXPECT_TRUE(std::regex_search(known, std::regex("<return>[0-9]+</return>"))) << known;
    EXPECT_TRUE(known.ends_with(" 200")) << known;
    std::string unknown = query("NoSuchVariable");
    // An unknown variable is UPnP error 404 inside a SOAP fault, and the fault itself goes out
    // with HTTP status 500.
    EXPECT_NE(unknown.find("<errorCode>404</errorCode>"), std::string::npos) << unknown;
    EXPECT_TRUE(unknown.ends_with(" 500")) << unknown;
}

TEST_F(ContentDirectory, ChildrenAnswerWhileAConversionHoldsTheServeLock) {
    // Held by the test's own thread until the test ends, in place of a long conversion.
    std::unique_lock<std::timed_mutex> held(LVMediaServerDelegateTestAccess::serveLock(delegate()));
    // Browses on a second thread so that this one can put a limit on the wait. If the listing
    // needed the lock, the answer would not come within the 20 seconds.
    auto reply = std::async(std::launch::async, [&] { return children("0/Music/All Music", "5"); });
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(reply.get().integerForKey("returned"), 5);
}

TEST_F(ContentDirectory, OurSynchronousBrowserWalksIt) {
    lv::RunLoop loop;
    PLT_UPnP engine;
    PLT_CtrlPointReference cp(new PLT_CtrlPoint("upnp:rootdevice"));
    // The browser's listener calls run on this loop of the test's own, so it has to be run while
    // waiting for devices.
    cp->SetListenerLoop(&loop);
    PLT_SyncMediaBrowser browser(cp);
    engine.AddCtrlPoint(cp);
    ASSERT_EQ(engine.Start(), NPT_SUCCESS);
    PLT_DeviceDataReference device;
    // Looks the server up by its UUID among the devices known so far, and fills in device when it
    // is there.
    auto found = [&] { return browser.FindMediaServer(world->server->serverUUID().c_str(), device); };
    // Up to six searches with 3 seconds each, because multicast over UDP can get lost. A round
    // ends as soon as the server is found.
    for (int i = 0; i < 6 && !found(); ++i) {
        cp->Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), "urn:schemas-upnp-org:device:MediaServer:1", 1,
                   NPT_TimeStamp());
        loop.runUntil(found, lv::seconds(3));
    }
    ASSERT_TRUE(found());
    PLT_MediaObjectListReference list;
    ASSERT_EQ(browser.BrowseSync(device, "0", list), NPT_SUCCESS);
    ASSERT_EQ(list->GetItemCount(), 4u);
    ASSERT_EQ(browser.BrowseSync(device, "0/Music/All Music", list), NPT_SUCCESS);
    EXPECT_EQ(list->GetItemCount(), std::size_t(kSongs + 5)) << "pages of 30 put together";
    // The last argument asks for the object's own metadata, so the list holds the Music folder
    // alone and not its children.
    ASSERT_EQ(browser.BrowseSync(device, "0/Music", list, true), NPT_SUCCESS);
    ASSERT_EQ(list->GetItemCount(), 1u);
    auto* music = dynamic_cast<PLT_MediaContainer*>(list->GetItem(0));
    ASSERT_TRUE(music);
    EXPECT_EQ(music->m_ChildrenCount, 5);
    engine.Stop();
}

// A song retagged and scanned again is listed as the library now has it, and
// a page listed before shows nothing of the old tags. Last: the scan changes
// the library the other tests count.
TEST_F(ContentDirectory, ASongRetaggedIsListedWithItsNewTags) {
    const std::string song = World::get().music + "/retagged.mp3";
    // Encodes into a temporary file and then copies the bytes over the song with cat, so the song
    // stays the same file at the same path and only its content and time change.
    auto tag = [&](const char* title) {
        servertest::sh("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=3 -metadata title=" +
                       std::string(title) + " '" + song + ".tmp.mp3' && cat '" + song + ".tmp.mp3' > '" + song +
                       "' && rm '" + song + ".tmp.mp3'");
        // Lets a scan that is already running end first, so that the one asked for next reads the
        // new tags.
        lv::MPMediaLibrary::defaultMediaLibrary().waitForScans();
        lv::MPMediaLibrary::defaultMediaLibrary().scan();
    };
    for (const char* title : {"Before", "Latter"}) {  // tags of one length: the same file size
        tag(title);
        // The second pass asks for the same page again, which may then be answered from what was
        // kept.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(title) + ", pass " + std::to_string(pass));
            const auto titles = field(children("0/Music/All Music", "200"), "title");
            const std::set<std::string> listed(titles.begin(), titles.end());
            EXPECT_TRUE(listed.count(title));
            // "Before" is listed in the first round and must be gone in the second, where only
            // "Latter" may stand.
            EXPECT_EQ(listed.count("Before"), std::string(title) == "Before" ? 1u : 0u);
        }
    }
    // Takes the song away and scans once more, so the library is left without it.
    std::filesystem::remove(song);
    lv::MPMediaLibrary::defaultMediaLibrary().scan();
}

} // namespace
