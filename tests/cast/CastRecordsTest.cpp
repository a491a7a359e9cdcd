// ServerInfo, RendererInfo, BrowseItem and BrowseCollection from kit records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <unicode/locid.h>

#include "cast/CastRecords.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"

using lv::CastRecords;

namespace {

// Builds device, container and item records by hand and checks the dictionaries and collections
// that CastRecords makes from them, with no network involved. Device records go through ServerInfo
// and RendererInfo; media objects go through BrowseItem one at a time, or through Collection as a
// list. Small builders fill in just the fields a case needs, and tables pair an input with its
// expected output. The device builder leaves ownership with the caller's holder, so the reference
// it returns is good only until that holder is refilled or destroyed. Checks on grouped numbers
// and dates depend on the process-wide locale and time zone, which a fixture sets beforehand.
PLT_DeviceData& Device(std::unique_ptr<PLT_DeviceData>& holder, const char* base) {
    holder = std::make_unique<PLT_DeviceData>(NPT_HttpUrl(base), "uuid-1", NPT_TimeStamp::FromSeconds(1800), "", "Name");
    return *holder;
}

TEST(CastRecords, IconChoice) {
    struct Icon {
        int w, h, depth;
        const char* path;
    };
    // Size is weighed before depth: 120x120 at 24 bits beats 48x48 at 32, and depth settles it
    // between two 48x48 icons. A 64x48 icon does not displace a 48x48 one although it is wider.
    // The winner is sometimes first and sometimes last, so list position alone cannot pass these
    // rows.
    struct {
        std::vector<Icon> icons;
        const char* chosen;
    } cases[] = {
        {{{48, 48, 24, "/a.png"}, {48, 48, 32, "/b.png"}}, "/b.png"},
        {{{48, 48, 24, "/a.png"}, {120, 120, 24, "/b.png"}}, "/b.png"},
        {{{48, 48, 24, "/a.png"}, {64, 48, 24, "/b.png"}}, "/a.png"},
        {{{120, 120, 24, "/a.png"}, {48, 48, 32, "/b.png"}}, "/a.png"},
        {{{48, 48, 24, ""}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PLT_DeviceData> holder;
        PLT_DeviceData& d = Device(holder, "http://192.0.2.11:8200/rootDesc.xml");
        for (const Icon& i : c.icons) d.AddIcon(PLT_DeviceIcon("image/png", i.w, i.h, i.depth, i.path));
        std::string expected = *c.chosen ? std::string("http://192.0.2.11:8200") + c.chosen : "";
        lv::Dictionary info = CastRecords::ServerInfo(d);
        EXPECT_EQ(info.stringForKey("icon"), expected) << c.icons.size();
        EXPECT_EQ(info.stringForKey("name"), "Name");
        EXPECT_EQ(info.stringForKey("uuid"), "uuid-1");
    }
}

TEST(CastRecords, RendererInfoHostAndUnknownNames) {
    std::unique_ptr<PLT_DeviceData> holder;
    PLT_DeviceData& d = Device(holder, "http://192.0.2.11:49152/desc.xml");
    EXPECT_EQ(CastRecords::RendererInfo(d).stringForKey("host"), "192.0.2.11");
    // With an empty base URL there is no host to report, and the result is an empty string.
    d.SetURLBase(NPT_HttpUrl());
    EXPECT_EQ(CastRecords::RendererInfo(d).stringForKey("host"), "");
    // The second name ends in 0xC3, which opens a two-byte UTF-8 sequence that never gets its
    // second byte. Malformed text is replaced as a whole, just like an empty name.
    for (const char* bad : {"", "caf\xC3"}) {
        d.m_FriendlyName = bad;
        EXPECT_EQ(CastRecords::RendererInfo(d).stringForKey("name"), "Unknown");
    }
}

// A count of -1 stands for a child count that is not known. The result is typed as the base class,
// ready to be handed to a PLT_MediaObjectList.
std::unique_ptr<PLT_MediaObject> Container(const std::string& id, const std::string& title, int count,
                                           const std::string& cls = "object.container.storageFolder") {
    auto c = std::make_unique<PLT_MediaContainer>();
    c->m_ObjectID = id;
    c->m_Title = title;
    c->m_ChildrenCount = count;
    c->m_ObjectClass = cls;
    return c;
}

// Returns the derived type so that tests can still fill in resources and artists. The id also ends
// the title, so an id such as a.m3u gives both the same suffix.
std::unique_ptr<PLT_MediaItem> Item(const std::string& id, const std::string& cls) {
    auto i = std::make_unique<PLT_MediaItem>();
    i->m_ObjectID = id;
    i->m_Title = "T " + id;
    i->m_ObjectClass = cls;
    return i;
}

// Pins the two process-wide settings the expected values rely on: en_US for the comma in "12,345",
// and New York time for turning dates into seconds.
class Collections : public ::testing::Test {
protected:
    void SetUp() override {
        icu::Locale::setDefault(icu::Locale("en_US"), status_);
        const char* tz = std::getenv("TZ");
        // Copies the old value, since setenv may invalidate the pointer from getenv. The optional
        // keeps an unset TZ apart from an empty one, so that TearDown can unset it again.
        oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "America/New_York", 1);
        // Makes the C library read the changed TZ now; some time functions do not reread it
        // themselves.
        tzset();
    }
    void TearDown() override {
        if (oldTz_) setenv("TZ", oldTz_->c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    // ICU calls do nothing when handed a status that already holds a failure, so this must start
    // as U_ZERO_ERROR.
    UErrorCode status_ = U_ZERO_ERROR;
    std::optional<std::string> oldTz_;
};

// The count is added to the title only when the list holds several objects: "Empty" alone has no
// TitleWithCount, but beside others it reads "Empty (0)". A known count of zero is still stored,
// while -1 leaves out both keys.
TEST_F(Collections, ContainersAndTheirCounts) {
    PLT_MediaObjectList one;
    one.Add(Container("c0", "Empty", 0));
    lv::Dictionary only = CastRecords::Collection(&one, true).objectForKey("c0")->asDictionary();
    EXPECT_EQ(only.integerForKey("ChildrenCount"), 0);
    EXPECT_FALSE(only.contains("TitleWithCount"));
    EXPECT_TRUE(only.boolForKey("IsContainer"));
    EXPECT_EQ(only.integerForKey("Type"), 0);
    EXPECT_EQ(only.stringForKey("album_art_url"), "");

    PLT_MediaObjectList several;
    several.Add(Container("c0", "Empty", 0));
    several.Add(Container("c1", "Big", 12345));
    several.Add(Container("c2", "Unknown count", -1));
    several.Add(Container("c3", "Lists", 2, "OBJECT.container.playlistContainer"));
    several.Add(Container("c4", "Lists", 2, "object.CONTAINER.playlistContainer"));
    lv::BrowseCollection all = CastRecords::Collection(&several, true);
    EXPECT_EQ(all.objectForKey("c0")->asDictionary().stringForKey("TitleWithCount"), "Empty (0)");
    EXPECT_EQ(all.objectForKey("c1")->asDictionary().stringForKey("TitleWithCount"), "Big (12,345)");
    const lv::Dictionary& unknown = all.objectForKey("c2")->asDictionary();
    EXPECT_FALSE(unknown.contains("ChildrenCount"));
    EXPECT_FALSE(unknown.contains("TitleWithCount"));
    // The container test compares with case; the playlist test without.
    EXPECT_FALSE(all.objectForKey("c3")->asDictionary().contains("IsContainer"));
    // The capitals in CONTAINER fail the container test, so the playlist ending is not considered
    // and the type falls to 5. In the next check only the ending is in capitals, and the type is
    // 6.
    EXPECT_EQ(all.objectForKey("c4")->asDictionary().integerForKey("Type"), 5);
    PLT_MediaObjectList playlist;
    playlist.Add(Container("p", "P", 1, "object.container.PLAYLISTCONTAINER"));
    EXPECT_EQ(CastRecords::Collection(&playlist, true).objectForKey("p")->asDictionary().integerForKey("Type"), 6);
}

// Types seen here are 1 image, 2 video, 3 audio, 6 playlist and 5 for the rest. The .m3u ending
// outranks the audio class and counts even with the flag false, but .M3U does not match. With the
// flag false, a photo drops from 1 to 5. Class names compare with case, so VideoItem gives 5.
TEST_F(Collections, ItemTypes) {
    struct {
        const char* id;
        const char* cls;
        bool delegate;
        std::int64_t type;
    } cases[] = {
        {"i", "object.item.imageItem.photo", true, 1},  {"v", "object.item.videoItem", true, 2},
        {"a", "object.item.audioItem.musicTrack", true, 3}, {"x", "object.item.textItem", true, 5},
        {"i2", "object.item.imageItem.photo", false, 5}, {"a.m3u", "object.item.audioItem", true, 6},
        {"a.M3U", "object.item.audioItem", true, 3},     {"l.m3u", "object.item", false, 6},
        {"vv", "object.item.VideoItem", true, 5},
    };
    for (const auto& c : cases) {
        auto item = Item(c.id, c.cls);
        EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, c.delegate).integerForKey("Type"), c.type) << c.id;
    }
}

TEST_F(Collections, ResourceFields) {
    auto res = [](const char* uri, const char* mime, uint32_t duration, uint64_t size, const char* resolution) {
        PLT_MediaItemResource r;
        r.m_Uri = uri;
        r.m_ProtocolInfo = PLT_ProtocolInfo(std::string("http-get:*:") + mime + ":*");
        r.m_Duration = duration;
        r.m_Size = size;
        r.m_Resolution = resolution;
        return r;
    };
    // A GIF address gains .gif unless it already has it, even ahead of a query. Durations count
    // from 1 to 86399 seconds; 0 and a full day, 86400, leave the key out. Sizes of 0 and
    // kUnsetSize are left out too.
    struct {
        PLT_MediaItemResource r;
        const char* url;
        bool duration;
        bool size;
    } cases[] = {
        {res("http://h/1", "image/gif", 1, 10, "640x480"), "http://h/1.gif", true, true},
        {res("http://h/1.gif?x", "image/gif", 86399, 0, ""), "http://h/1.gif?x", true, false},
        {res("http://h/2", "video/mp4", 0, 5, ""), "http://h/2", false, true},
        {res("http://h/3", "audio/mpeg", 86400, PLT_MediaItemResource::kUnsetSize, ""), "http://h/3", false, false},
    };
    for (const auto& c : cases) {
        auto item = Item("x", "object.item.videoItem");
        item->m_Resources.push_back(c.r);
        // The second resource has a usable duration and size, so a fallback to it would show up in
        // the rows where the first one lacks them.
        item->m_Resources.push_back(res("http://h/second", "video/mp4", 5, 5, ""));
        lv::Dictionary d = CastRecords::BrowseItem(*item, 0, 1, true);
        EXPECT_EQ(d.stringForKey("url"), c.url);
        EXPECT_EQ(d.contains("duration"), c.duration) << c.url;
        if (c.duration) { EXPECT_EQ(d.integerForKey("duration"), c.r.m_Duration); }
        EXPECT_EQ(d.contains("size"), c.size) << c.url;
        EXPECT_EQ(d.contains("resolution"), !c.r.m_Resolution.empty());
    }
    auto bare = Item("b", "object.item");
    EXPECT_FALSE(CastRecords::BrowseItem(*bare, 0, 1, true).contains("url"));
}

TEST_F(Collections, CreatorTitleDateAndDuplicates) {
    auto item = Item("1", "object.item.audioItem");
    // Exactly "Unknown" counts as no creator and gives way to the first artist; lower-case
    // "unknown" is kept as a real name.
    item->m_Creator = "Unknown";
    item->m_Artists = {{"A", ""}, {"B", ""}};
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true).stringForKey("creator"), "A");
    item->m_Creator = "unknown";
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true).stringForKey("creator"), "unknown");
    item->m_Creator.clear();
    item->m_Artists.clear();
    EXPECT_FALSE(CastRecords::BrowseItem(*item, 0, 1, true).contains("creator"));

    // Unlike a device name, an empty title stays empty. Only malformed text becomes "Unknown"; the
    // byte 0xFF can never occur in UTF-8.
    item->m_Title = "";
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true).stringForKey("Title"), "");
    item->m_Title = "bad \xFF";
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true).stringForKey("Title"), "Unknown");

    // The day at midnight on this device's clock (New York, UTC-5 in March).
    item->m_Date = "2021-03-04";
    // Midnight UTC that day is 1614816000; New York's five hours add 18000, giving 1614834000.
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true)["date"].asDate(), lv::Date(1614834000.0));
    // A zone in the text is not applied.
    item->m_Date = "2021-03-04T10:00:00+02:00";
    // Ten o'clock is read as local time, 36000 seconds after local midnight. Applying the +02:00
    // would give 1614844800 instead.
    EXPECT_EQ(CastRecords::BrowseItem(*item, 0, 1, true)["date"].asDate(), lv::Date(1614834000.0 + 36000));
    item->m_Date = "not a date";
    EXPECT_FALSE(CastRecords::BrowseItem(*item, 0, 1, true).contains("date"));

    PLT_MediaObjectList list;
    list.Add(Item("a", "object.item"));
    list.Add(Item("b", "object.item"));
    // Repeats the id "a" with another title. The later object replaces the earlier one under the
    // same key, so three additions leave two entries.
    auto later = Item("a", "object.item.videoItem");
    later->m_Title = "later";
    list.Add(std::move(later));
    lv::BrowseCollection c = CastRecords::Collection(&list, true);
    ASSERT_EQ(c.count(), 2u);
    EXPECT_EQ(c.allKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.objectForKey("a")->asDictionary().stringForKey("Title"), "later");
    EXPECT_EQ(c.objectForKey("a")->asDictionary().stringForKey("ID"), "a");
    // A null list is accepted and gives an empty collection.
    EXPECT_TRUE(CastRecords::Collection(nullptr, true).empty());
}

} // namespace
