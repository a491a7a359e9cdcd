/*
 * Checks the DIDL-Lite writer and parser against each other, against stored documents and against
 * text as foreign devices might send it. Most tests build an item or container, serialise it and
 * parse the result, so a loss on either side appears as a differing field. The writer appends to a
 * string, which lets a test put the header and footer around one object or look at a bare
 * fragment. Success is 0 and refused input gives -20000, in which case the output must stay as it
 * was.
 */
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string FixturePath(const std::string& name)
{
    // Fixtures are read from the source tree, so rewriting them changes the files kept there.
    return std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/kit/fixtures/" + name;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string. ExpectGolden then reports a
    // difference, since its expected text ends in a newline at least.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares with a golden file; LUMIVO_UPDATE_FIXTURES=1 rewrites it instead.
void ExpectGolden(const std::string& name, const std::string& text)
{
    auto path = FixturePath(name);
    // Only the presence of the variable counts, so a value of 0 also rewrites. The temporary
    // stream closes at the end of its statement, which makes the file complete before it is read
    // back below.
    if (std::getenv("LUMIVO_UPDATE_FIXTURES")) {
        std::ofstream(path, std::ios::binary) << text << "\n";
    }
    EXPECT_EQ(ReadFile(path), text + "\n") << path;
    // Another reader agrees that the document is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
}

const char* kMp3Info =
    "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";

// A fully populated item. Its title needs XML escaping, its people differ in role as well as name,
// and its address already contains a percent escape that must not be encoded a second time.
PLT_MediaItem MusicTrack()
{
    PLT_MediaItem item;
    item.m_ObjectID = "0/Music/123.mp3";
    item.m_ParentID = "0/Music";
    item.m_Title = "Rock & Roll <Live> \"1983\"";
    item.m_ObjectClass = "object.item.audioItem.musicTrack";
    item.m_Creator = "Band";
    item.m_Date = "2021-03-04T10:00:00Z";
    item.m_Artists = {{"Band", "Performer"}, {"Main Artist", "AlbumArtist"}};
    item.m_Actors = {{"Band", "Performer"}};
    item.m_Authors = {{"Band", "Performer"}, {"Writer", "Composer"}};
    item.m_Album = "Greatest";
    item.m_Genres = {"Rock", "Pop"};
    PLT_MediaItemResource res;
    res.m_Uri = "http://192.0.2.10:1314/%25/Music/123.mp3";
    res.m_ProtocolInfo = PLT_ProtocolInfo(kMp3Info);
    // In seconds; written out as "0:04:00.000".
    res.m_Duration = 240;
    res.m_Size = 4915200;
    item.m_Resources.push_back(res);
    item.m_AlbumArts.push_back({res.m_Uri + "_thumb.jpg", "JPEG_SM"});
    return item;
}

// No class is set here, yet the round trip below reads back "object.container.storageFolder".
PLT_MediaContainer Folder()
{
    PLT_MediaContainer c;
    c.m_ObjectID = "0/Files/Movies & Clips";
    c.m_ParentID = "0/Files";
    c.m_Title = "Movies & Clips";
    c.m_ChildrenCount = 12;
    return c;
}

TEST(Didl, GoldenItemAndContainerParseBack)
{
    auto item = MusicTrack();
    auto didl = PLT_Didl::BuildDidl(item);
    ExpectGolden("didl_music_item.xml", didl);

    PLT_MediaObjectList list;
    ASSERT_EQ(PLT_Didl::FromDidl(didl, list), 0);
    ASSERT_EQ(list.GetItemCount(), 1u);
    // Refers to an object inside the list, so the list has to stay alive while this is used.
    const auto& back = *list.GetItem(0);
    EXPECT_FALSE(back.IsContainer());
    EXPECT_EQ(back.m_ObjectID, item.m_ObjectID);
    EXPECT_EQ(back.m_ParentID, item.m_ParentID);
    EXPECT_EQ(back.m_Title, item.m_Title);
    EXPECT_EQ(back.m_ObjectClass, item.m_ObjectClass);
    EXPECT_EQ(back.m_Creator, "Band");
    EXPECT_EQ(back.m_Date, item.m_Date);
    ASSERT_EQ(back.m_Artists.size(), 2u);
    // Name and role both have to survive, and in the order they were added.
    EXPECT_EQ(back.m_Artists[1].name, "Main Artist");
    EXPECT_EQ(back.m_Artists[1].role, "AlbumArtist");
    EXPECT_EQ(back.m_Authors.size(), 2u);
    EXPECT_EQ(back.m_Album, "Greatest");
    EXPECT_EQ(back.m_Genres, (std::vector<std::string>{"Rock", "Pop"}));
    ASSERT_EQ(back.m_AlbumArts.size(), 1u);
    EXPECT_EQ(back.m_AlbumArts[0].dlna_profile, "JPEG_SM");
    ASSERT_EQ(back.m_Resources.size(), 1u);
    EXPECT_EQ(back.m_Resources[0].m_Uri, item.m_Resources[0].m_Uri);
    EXPECT_EQ(back.m_Resources[0].m_ProtocolInfo.ToString(), kMp3Info);
    EXPECT_EQ(back.m_Resources[0].m_Duration, 240u);
    EXPECT_EQ(back.m_Resources[0].m_Size, 4915200u);
    // The parser fills this with the object's own document; the item that was built did not have
    // one set.
    EXPECT_FALSE(back.m_Didl.empty());

    PLT_MediaContainer folder = Folder();
    auto container_didl = PLT_Didl::BuildDidl(folder);
    ExpectGolden("didl_container.xml", container_didl);
    PLT_MediaObjectList containers;
    ASSERT_EQ(PLT_Didl::FromDidl(container_didl, containers), 0);
    ASSERT_EQ(containers.GetItemCount(), 1u);
    // Fatal on purpose of the next line: the static_cast is valid only if the object really is a
    // container.
    ASSERT_TRUE(containers.GetItem(0)->IsContainer());
    const auto& c = static_cast<const PLT_MediaContainer&>(*containers.GetItem(0));
    EXPECT_EQ(c.m_ChildrenCount, 12);
    EXPECT_EQ(c.m_Title, "Movies & Clips");
    EXPECT_EQ(c.m_ObjectClass, "object.container.storageFolder");

    // An unknown child count is not written and reads back as unknown.
    folder.m_ChildrenCount = -1;
    PLT_MediaObjectList unknown;
    ASSERT_EQ(PLT_Didl::FromDidl(PLT_Didl::BuildDidl(folder), unknown), 0);
    EXPECT_EQ(PLT_Didl::BuildDidl(folder).find("childCount"), std::string::npos);
    EXPECT_EQ(static_cast<const PLT_MediaContainer&>(*unknown.GetItem(0)).m_ChildrenCount, -1);
}

TEST(Didl, FilterMaskSelectsProperties)
{
    auto item = MusicTrack();
    // MusicTrack leaves this unset, and without it the "*" case could not expect the element.
    item.m_OriginalTrackNumber = 7;
    // The entries are plain substrings of the output. Those without a closing bracket, such as
    // "<upnp:artist", also match elements that carry attributes.
    struct Case {
        const char* filter;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Title and class appear even with an empty filter. "res" brings the element with its
    // protocolInfo but not its size or duration, while "res@duration" brings the element along
    // with that attribute. Names match regardless of case and surrounding spaces, and ALLIP alone
    // selects no property.
    const Case cases[] = {
        {"*", {"<dc:creator>", "<dc:date>", "<upnp:artist", "<upnp:actor", "<upnp:author", "<upnp:album>",
               "<upnp:genre>", "<upnp:albumArtURI", "<upnp:originalTrackNumber>", "<res ", "duration=", "size="},
         {}},
        {"", {"<dc:title>", "<upnp:class>"},
         {"<dc:creator>", "<dc:date>", "<upnp:artist", "<upnp:album>", "<upnp:albumArtURI", "<res "}},
        {"res", {"<res protocolInfo="}, {"duration=", "size=", "<dc:date>"}},
        {"res@duration", {"<res ", "duration=\"0:04:00.000\""}, {"size="}},
        {"dc:date,upnp:genre,res,res@duration,res@size,res@resolution,upnp:albumArtURI,upnp:originalTrackNumber,"
         "upnp:album,upnp:artist,upnp:author,searchable,childCount",
         {"<dc:date>", "<upnp:genre>", "size=\"4915200\"", "<upnp:albumArtURI", "<upnp:artist", "<upnp:author"},
         {"<dc:creator>", "<upnp:actor"}},
        {" dc:creator , UPNP:ALBUM ", {"<dc:creator>", "<upnp:album>"}, {"<upnp:genre>", "<res "}},
        {"ALLIP", {"<dc:title>"}, {"<res ", "<dc:creator>"}},
        {"*,ALLIP", {"<res ", "<dc:creator>"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("filter '") + c.filter + "'");
        // Has to be new for each case: ToDidl appends, so text from an earlier filter would upset
        // the checks for absence.
        std::string didl;
        ASSERT_EQ(PLT_Didl::ToDidl(item, c.filter, didl), 0);
        // Required properties are always there.
        EXPECT_NE(didl.find("id=\"0/Music/123.mp3\""), std::string::npos);
        EXPECT_NE(didl.find("parentID=\"0/Music\""), std::string::npos);
        for (auto p : c.present) EXPECT_NE(didl.find(p), std::string::npos) << p << " in " << didl;
        for (auto a : c.absent) EXPECT_EQ(didl.find(a), std::string::npos) << a << " in " << didl;
    }
    EXPECT_TRUE(PLT_Didl::FilterHasAllIp("*,ALLIP"));
    // Unlike property names, this keyword is matched with its case.
    EXPECT_FALSE(PLT_Didl::FilterHasAllIp("*,allip"));

    PLT_MediaContainer folder = Folder();
    std::string didl;
    PLT_Didl::ToDidl(folder, "childCount", didl);
    EXPECT_NE(didl.find("childCount=\"12\""), std::string::npos);
    // Cleared because the next call would otherwise append to the text that still holds
    // childCount.
    didl.clear();
    PLT_Didl::ToDidl(folder, "dc:date", didl);
    EXPECT_EQ(didl.find("childCount"), std::string::npos);
}

TEST(Didl, AllIpItemCarriesOneResourcePerAddress)
{
    auto item = MusicTrack();
    // The resource and thumbnail from MusicTrack are removed, so the item holds one resource for
    // each address and nothing else.
    item.m_Resources.clear();
    item.m_AlbumArts.clear();
    for (const char* addr : {"192.0.2.10", "198.51.100.7"}) {
        PLT_MediaItemResource res;
        res.m_Uri = std::string("http://") + addr + ":1314/%25/Music/123.mp3";
        res.m_ProtocolInfo = PLT_ProtocolInfo(kMp3Info);
        item.m_Resources.push_back(res);
    }
    item.m_AlbumArts.push_back({item.m_Resources.back().m_Uri + "_thumb.jpg", "JPEG_SM"});
    std::string didl = PLT_Didl::HEADER;
    PLT_Didl::ToDidl(item, "*,ALLIP", didl);
    didl += PLT_Didl::FOOTER;
    PLT_MediaObjectList list;
    ASSERT_EQ(PLT_Didl::FromDidl(didl, list), 0);
    const auto& back = *list.GetItem(0);
    ASSERT_EQ(back.m_Resources.size(), 2u);
    EXPECT_EQ(back.m_Resources[0].m_Uri, "http://192.0.2.10:1314/%25/Music/123.mp3");
    EXPECT_EQ(back.m_Resources[1].m_Uri, "http://198.51.100.7:1314/%25/Music/123.mp3");
    EXPECT_EQ(back.m_AlbumArts[0].uri, "http://198.51.100.7:1314/%25/Music/123.mp3_thumb.jpg");
}

TEST(Didl, FromDidlRefusesWhatIsNotDidlLite)
{
    // The last entry is well-formed and has the right root element, so only its length can get it
    // refused: the two tags add 23 characters to a filling that already has the maximum size.
    const std::string not_didl[] = {
        "",
        "hello",
        "<DIDL-Lite><item id=\"1\">",  // truncated
        "<root><item id=\"1\"/></root>",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>",
        std::string("<DIDL-Lite>") + std::string(PLT_Didl::MAX_DIDL_SIZE, ' ') + "</DIDL-Lite>",
    };
    for (const auto& text : not_didl) {
        // Shortened, so that a failure does not print the whole oversized document.
        SCOPED_TRACE(text.substr(0, 60));
        PLT_MediaObjectList list;
        EXPECT_EQ(PLT_Didl::FromDidl(text, list), -20000);
        // The truncated text has already opened an item, yet nothing of it may remain in the list.
        EXPECT_EQ(list.GetItemCount(), 0u);
    }
    // A DIDL-Lite document without objects parses to an empty list.
    PLT_MediaObjectList list;
    EXPECT_EQ(PLT_Didl::FromDidl(std::string(PLT_Didl::HEADER) + PLT_Didl::FOOTER, list), 0);
    EXPECT_EQ(list.GetItemCount(), 0u);
}

TEST(Didl, EntitiesOfADoctypeAreNotExpanded)
{
    // Expanding &b; would give eight times ten letters "a", and &ext; would bring in a local file.
    // The document as a whole has to parse; just the replacement texts must stay out of the title.
    const char* text =
        "<?xml version=\"1.0\"?>"
        "<!DOCTYPE DIDL-Lite [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<item id=\"1\" parentID=\"0\"><dc:title>&b;&ext;</dc:title></item></DIDL-Lite>";
    PLT_MediaObjectList list;
    ASSERT_EQ(PLT_Didl::FromDidl(text, list), 0);
    ASSERT_EQ(list.GetItemCount(), 1u);
    // Four letters are enough to detect even a partial expansion, since the shortest entity holds
    // ten.
    EXPECT_EQ(list.GetItem(0)->m_Title.find("aaaa"), std::string::npos);
    EXPECT_EQ(list.GetItem(0)->m_Title.find("root:"), std::string::npos);
}

TEST(Didl, EachParsedObjectKeepsItsOwnDocument)
{
    // A peer's document with a namespace of its own and two objects.
    const char* text =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:sec=\"http://www.sec.co.kr/\">"
        "<container id=\"c1\" parentID=\"0\" childCount=\"3\" restricted=\"1\"><dc:title>Photos</dc:title>"
        "<upnp:class>object.container</upnp:class></container>"
        "<item id=\"i1\" parentID=\"c1\" restricted=\"0\"><dc:title>Beach</dc:title>"
        "<sec:dcmInfo>CREATIONDATE=0</sec:dcmInfo>"
        "<upnp:class>object.item.imageItem.photo</upnp:class>"
        "<res protocolInfo=\"http-get:*:image/jpeg:*\" resolution=\"640x480\">http://peer/a.jpg?x=1&amp;y=2</res>"
        "</item></DIDL-Lite>";
    PLT_MediaObjectList list;
    ASSERT_EQ(PLT_Didl::FromDidl(text, list), 0);
    ASSERT_EQ(list.GetItemCount(), 2u);
    const auto& item = *list.GetItem(1);
    EXPECT_FALSE(item.m_Restricted);
    EXPECT_EQ(item.m_Resources[0].m_Uri, "http://peer/a.jpg?x=1&y=2");
    EXPECT_EQ(item.m_Resources[0].m_Resolution, "640x480");
    // An attribute that is absent must be told apart from one with the value zero, hence the
    // separate queries.
    EXPECT_FALSE(item.m_Resources[0].HasDuration());
    EXPECT_FALSE(item.m_Resources[0].HasSize());
    // The lookup ignores case, as "I1" finds "i1", and it returns the object in the list and not a
    // copy.
    EXPECT_EQ(list.FindById("I1"), &item);

    // The kept text is a complete document with only that object in it.
    for (size_t i = 0; i < 2; ++i) {
        PLT_MediaObjectList again;
        ASSERT_EQ(PLT_Didl::FromDidl(list.GetItem(i)->m_Didl, again), 0);
        ASSERT_EQ(again.GetItemCount(), 1u);
        EXPECT_EQ(again.GetItem(0)->m_ObjectID, list.GetItem(i)->m_ObjectID);
    }
    // The prefix is declared on the root element of the peer's document. It has to be copied into
    // the kept text, or the sec element would have an unbound prefix.
    EXPECT_NE(item.m_Didl.find("xmlns:sec=\"http://www.sec.co.kr/\""), std::string::npos);
    EXPECT_NE(item.m_Didl.find("<sec:dcmInfo>"), std::string::npos);
    EXPECT_EQ(item.m_Didl.find("Photos"), std::string::npos);
}

TEST(Didl, EscapesTextAndDropsWhatXmlCannotCarry)
{
    PLT_MediaItem item;
    // Contains all five characters that XML has predefined entities for, and each must come out
    // escaped in the attribute.
    item.m_ObjectID = "0/Files/a'b\"c<d>&e";
    // XML 1.0 does not allow the bell character, and the byte FF never occurs in UTF-8. The tab
    // and the two-byte é are valid and have to survive.
    item.m_Title = std::string("bell\x07 tab\t caf\xC3\xA9 bad\xFF end");
    std::string didl = PLT_Didl::HEADER;
    PLT_Didl::ToDidl(item, "*", didl);
    didl += PLT_Didl::FOOTER;
    EXPECT_NE(didl.find("id=\"0/Files/a&apos;b&quot;c&lt;d&gt;&amp;e\""), std::string::npos);
    PLT_MediaObjectList list;
    ASSERT_EQ(PLT_Didl::FromDidl(didl, list), 0);
    EXPECT_EQ(list.GetItem(0)->m_ObjectID, item.m_ObjectID);
    // The two bad bytes vanish without a replacement character, while the spaces around them stay.
    EXPECT_EQ(list.GetItem(0)->m_Title, "bell tab\t caf\xC3\xA9 bad end");
}

TEST(Didl, TimeStamps)
{
    struct Format {
        uint32_t seconds;
        const char* text;
    };
    // Hours are neither padded nor limited, while minutes and seconds take two digits. The largest
    // value divides into 1193046 hours with 1694 seconds left over, which is 28 minutes and 14
    // seconds.
    for (auto [s, t] : {Format{0, "0:00:00.000"}, Format{240, "0:04:00.000"}, Format{3599, "0:59:59.000"},
                        Format{3600, "1:00:00.000"}, Format{36000 + 61, "10:01:01.000"}, Format{360000, "100:00:00.000"},
                        Format{4294967294u, "1193046:28:14.000"}})
        EXPECT_EQ(PLT_Didl::FormatTimeStamp(s), t);

    struct Parse {
        const char* text;
        int result;
        uint32_t seconds;
    };
    // Fractions are accepted and cut off, so "12:34:56.789" gives 43200 + 2040 + 56 = 45296. A dot
    // with nothing after it is refused, as are minutes or seconds of 60 and a missing field.
    // 9999999 hours are well formed but come to more seconds than 32 bits can hold.
    const Parse cases[] = {
        {"0:01:30.500", 0, 90},  {"00:01:30", 0, 90},   {"1:00:00", 0, 3600}, {"12:34:56.789", 0, 45296},
        {"0:00:05.1/2", 0, 5},   {" 0:00:07 ", 0, 7},   {"0:60:00", -20000, 0}, {"0:00:60", -20000, 0},
        {"90", -20000, 0},       {"1:30", -20000, 0},   {"a:bb:cc", -20000, 0}, {"0:01:30.", -20000, 0},
        {"", -20000, 0},         {"-1:00:00", -20000, 0}, {"0:1:2:3", -20000, 0}, {"9999999:00:00", -20000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no case produces, so the last check can tell that a refused text left the
        // output alone.
        uint32_t seconds = 12345;
        EXPECT_EQ(PLT_Didl::ParseTimeStamp(c.text, seconds), c.result);
        if (c.result == 0) EXPECT_EQ(seconds, c.seconds);
        else EXPECT_EQ(seconds, 12345u);
    }
}

} // namespace
