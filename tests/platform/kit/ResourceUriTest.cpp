/*
 * Checks how file paths become resource URIs and object ids, and how request paths and ids are
 * turned back into file paths. The first two tests take the directions one at a time against
 * tables of literal strings, and the second ends with a full round trip through both. The last
 * test compares the resources attached to a media item with BuildResourceUri, whose output the
 * first test has already pinned to literals. A delegate is built from a URL root and a file root,
 * and "$" serves as a file root that is easy to recognise in the results.
 */
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_MediaItem.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceUri, BuildsEncodedUrisWithThePortAlwaysWritten)
{
    PLT_FileMediaServerDelegate delegate("/", "$");
    NPT_HttpUrl base("127.0.0.1", 1314, "/");
    struct Case {
        const char* host;
        NPT_UInt16 port;
        const char* relative;
        const char* uri;
    };
    // The expected URIs carry a %25 segment, an encoded "%", between the root and the relative
    // path. Slashes stay separators, while a "%" in a name is encoded itself: a%b.mp4 becomes
    // a%25b.mp4, so one decoding gives the name back. Bytes outside ASCII are encoded one at a
    // time, so the two bytes C3 A9 become %C3%A9.
    const Case cases[] = {
        {"192.168.1.20", 1314, "Files/My Clip #1.mp4", "http://192.168.1.20:1314/%25/Files/My%20Clip%20%231.mp4"},
        {"192.168.1.20", 1314, "Files/a%b.mp4", "http://192.168.1.20:1314/%25/Files/a%25b.mp4"},
        {"10.0.0.1", 80, "Music/123.mp3", "http://10.0.0.1:80/%25/Music/123.mp3"},
        {"10.0.0.1", 1314, "Files/caf\xC3\xA9.jpg", "http://10.0.0.1:1314/%25/Files/caf%C3%A9.jpg"},
        {"10.0.0.1", 1314, "Files/!\"<>\\^`{|}?#[]~'&=+;,$@:*()",
         "http://10.0.0.1:1314/%25/Files/%21%22%3C%3E%5C%5E%60%7B%7C%7D%3F%23%5B%5D~'&=+;,$@:*()"},
        {"10.0.0.1", 1314, "Files/tab\there\x7F", "http://10.0.0.1:1314/%25/Files/tab%09here%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // The base is shared by the cases, so its port is set anew each time. Port 80 must stay in
        // the text although it is the default for http.
        base.SetPort(c.port);
        EXPECT_EQ(delegate.BuildResourceUri(base, c.host, c.relative), c.uri);
    }
}

TEST(ResourceUri, RequestPathsDecodeBackOrAreRefused)
{
    PLT_FileMediaServerDelegate delegate("/", "$");
    struct Case {
        const char* path;  // as the client sent it
        const char* file_path;  // null: refused
    };
    // In accepted rows the marker segment is dropped and the rest is put behind the file root,
    // decoded once when the marker came as %25. Refusals must look at the decoded path: %2E%2E and
    // ..%2F are turned away just like a plain "..". Empty segments, a "." segment, a path that
    // ends at a slash, a zero byte and backslashes are refused too.
    const Case cases[] = {
        {"/%25/Files/My%20Clip%20%231.mp4", "$/Files/My Clip #1.mp4"},
        {"/%25/Files/a%25b.mp4", "$/Files/a%b.mp4"},
        {"/%25/Files/caf%C3%A9.jpg", "$/Files/caf\xC3\xA9.jpg"},
        // A controller that decoded the URI before sending it back: no second decoding.
        {"/%/Files/x%41.mp4", "$/Files/x%41.mp4"},
        {"/Music/123.mp3", "$/Music/123.mp3"},
        {"/%25/Files/..%2F..%2Fetc%2Fpasswd", nullptr},
        {"/%25/Files/%2E%2E/%2E%2E/etc/passwd", nullptr},
        {"/%25/Files/../../etc/passwd", nullptr},
        {"/%/Files/../x", nullptr},
        {"/%25/..", nullptr},
        {"/%25/Files/./a.mp4", nullptr},
        {"/%25/Files//a.mp4", nullptr},
        {"/%25/Files/", nullptr},
        {"/%25/", nullptr},
        {"/", nullptr},
        {"/%25/Files/a%00b.mp4", nullptr},
        {"/%25/Files\\..\\..\\etc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NPT_HttpUrl url("127.0.0.1", 1314, c.path);
        // A known starting value makes an accepted case fail if the call reports success without
        // writing the path.
        NPT_String file_path = "unchanged";
        NPT_Result result = delegate.ExtractResourcePath(url, file_path);
        if (c.file_path) {
            EXPECT_EQ(result, NPT_SUCCESS);
            EXPECT_EQ(file_path, c.file_path);
        } else {
            // The refused rows share one error code, whatever the reason. What file_path holds
            // after a refusal is not checked.
            EXPECT_EQ(result, NPT_ERROR_NO_SUCH_ITEM);
        }
    }
    // A path outside the URL root.
    PLT_FileMediaServerDelegate rooted("/media", "$");
    NPT_String file_path;
    EXPECT_EQ(rooted.ExtractResourcePath(NPT_HttpUrl("127.0.0.1", 1314, "/other/%25/a.mp4"), file_path),
              NPT_ERROR_NO_SUCH_ITEM);
    // URL root and marker are both removed here: /media/%25/a.mp4 leaves /a.mp4, which goes behind
    // "$".
    ASSERT_EQ(rooted.ExtractResourcePath(NPT_HttpUrl("127.0.0.1", 1314, "/media/%25/a.mp4"), file_path), NPT_SUCCESS);
    EXPECT_EQ(file_path, "$/a.mp4");
    // No file root: nothing is served (the path would start at "/").
    PLT_FileMediaServerDelegate rootless("/", "");
    EXPECT_EQ(rootless.ExtractResourcePath(NPT_HttpUrl("127.0.0.1", 1314, "/%25/etc/passwd"), file_path),
              NPT_ERROR_NO_SUCH_ITEM);
    // What BuildResourceUri writes, ExtractResourcePath reads back.
    NPT_HttpUrl uri(rooted.BuildResourceUri(NPT_HttpUrl("127.0.0.1", 1314, "/media/"), "10.0.0.1", "Files/a%b #1?.mp4"));
    // The URI went through text and was parsed again, so the name's "#" and "?" had to be encoded;
    // left plain they would have begun a fragment or a query and cut the path short.
    ASSERT_EQ(rooted.ExtractResourcePath(uri, file_path), NPT_SUCCESS);
    EXPECT_EQ(file_path, "$/Files/a%b #1?.mp4");
}

TEST(ResourceUri, ObjectIdsAndPaths)
{
    struct Case {
        const char* path;
        const char* id;
        const char* parent;
    };
    // An id is the path with the file root replaced by "0", and the parent id is that id without
    // its last segment. The root itself has no parent and reports "-1", as ContentDirectory does.
    const Case cases[] = {
        {"$", "0", "-1"},
        {"$/Music", "0/Music", "0"},
        {"$/Music/All Music/123.m4a", "0/Music/All Music/123.m4a", "0/Music/All Music"},
        {"$/Files/Movies/a b.mp4", "0/Files/Movies/a b.mp4", "0/Files/Movies"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PLT_FileMediaServerDelegate::GetObjectId("$", c.path), c.id);
        EXPECT_EQ(PLT_FileMediaServerDelegate::GetParentId("$", c.path), c.parent);
    }
    PLT_FileMediaServerDelegate delegate("/", "$");
    struct IdCase {
        const char* id;
        const char* path;
    };
    // The way back replaces a leading "0" with the file root. An empty id means the root, and an
    // id such as "14" is put behind the root whole, without a slash, giving "$14".
    for (auto [id, path] : {IdCase{"0", "$"}, IdCase{"0/Music", "$/Music"}, IdCase{"", "$"}, IdCase{"14", "$14"},
                            IdCase{"0/Files/a b.mp4", "$/Files/a b.mp4"}}) {
        NPT_String file_path;
        ASSERT_EQ(delegate.GetFilePath(id, file_path), NPT_SUCCESS);
        EXPECT_EQ(file_path, path);
    }
    NPT_String file_path;
    // A null id is an error, unlike the empty id above.
    EXPECT_EQ(delegate.GetFilePath(nullptr, file_path), NPT_ERROR_INVALID_PARAMETERS);
}

// AddResources made public for the test.
class ResourceDelegate : public PLT_FileMediaServerDelegate {
public:
    using PLT_FileMediaServerDelegate::AddResources;
    using PLT_FileMediaServerDelegate::PLT_FileMediaServerDelegate;
};

TEST(ResourceUri, ItemResourcesAreTheBuiltUrisWhateverRootPortAndAddressCameBefore)
{
    ResourceDelegate plain("/", "$");
    // The space in this URL root has to appear as %20 in the URIs.
    ResourceDelegate rooted("/media/a b/", "$");
    NPT_List<NPT_IpAddress> addresses;
    addresses.Add(NPT_IpAddress(192, 168, 1, 20));
    addresses.Add(NPT_IpAddress(10, 0, 0, 1));
    const char* paths[] = {"Music/123.mp3", "Files/My Clip #1.mp4", "Files/a%b.mp4", "Files/caf\xC3\xA9.jpg",
                           "Files/tab\there\x7F"};
    // Changing delegate, port and address order between items, as answers on one thread may.
    struct Round {
        ResourceDelegate* delegate;
        NPT_UInt16 port;
        bool reversed;
    };
    // Neighbouring rounds differ in delegate, port or address order, and the last repeats the
    // first after the others have run. A URI prefix carried over from an earlier round would
    // therefore show up as a mismatch.
    const Round rounds[] = {{&plain, 1314, false}, {&plain, 1314, true},  {&rooted, 1314, false},
                            {&plain, 8080, false}, {&rooted, 80, true}, {&plain, 1314, false}};
    for (const auto& round : rounds) {
        NPT_List<NPT_IpAddress> order;
        for (const auto& ip : addresses) {
            if (round.reversed) order.AddFront(ip);
            else order.Add(ip);
        }
        // The base needs the root in encoded form: /media/a b/ is written as /media/a%20b/.
        NPT_HttpUrl base("127.0.0.1", round.port,
                         PLT_FileMediaServerDelegate::EncodeResourcePath(round.delegate->GetUrlRoot()));
        for (const char* path : paths) {
            SCOPED_TRACE(path);
            PLT_MediaItem item;
            PLT_MediaItemResource size;
            // The item starts with one resource that has a size but no URI. AddResources is
            // expected to complete it and to give the resource for the second address the same
            // size.
            size.m_Size = 42;
            item.m_Resources.push_back(size);
            round.delegate->AddResources(item, order, round.port, path, nullptr, true, true);
            ASSERT_EQ(item.m_Resources.size(), 2u);
            std::size_t i = 0;
            for (const auto& ip : order) {
                EXPECT_EQ(item.m_Resources[i].m_Uri, round.delegate->BuildResourceUri(base, ip.ToString(), path).std());
                EXPECT_EQ(item.m_Resources[i].m_Size, 42u);
                ++i;
            }
            ASSERT_EQ(item.m_AlbumArts.size(), 1u);
            // The album art is built on the URI of the second address, with the suffix added after
            // the encoded name.
            EXPECT_EQ(item.m_AlbumArts[0].uri, item.m_Resources[1].m_Uri + "_thumb.jpg");
        }
    }
    PLT_MediaItem one;
    // With both flags false and no resource prepared, a single resource is made, for the first
    // address in the list.
    plain.AddResources(one, addresses, 1314, "Files/My Clip #1.mp4", nullptr, false, false);
    ASSERT_EQ(one.m_Resources.size(), 1u);
    EXPECT_EQ(one.m_Resources[0].m_Uri, "http://192.168.1.20:1314/%25/Files/My%20Clip%20%231.mp4");
    PLT_MediaItem at_root;
    rooted.AddResources(at_root, addresses, 1314, "Music/1.mp3", nullptr, false, false);
    ASSERT_EQ(at_root.m_Resources.size(), 1u);
    // The root ends in a slash of its own, and no second one may appear before %25.
    EXPECT_EQ(at_root.m_Resources[0].m_Uri, "http://192.168.1.20:1314/media/a%20b/%25/Music/1.mp3");
}

} // namespace
