// Server paths, object ids and resource URLs: the tree's naming rules, the id
// aliases, and URLs that decode back to the path they were made from.
#include <gtest/gtest.h>

#include "platform/kit/NPT_Url.h"
#include "server/LVMediaServerDelegate.h"
#include "server/ServerPath.h"

namespace {

using lv::ServerPath;

// An object id is the path with its leading "$" replaced by "0", and the parent id is that without
// its last component: "$/Files/Movies/a b.mp4" gives "0/Files/Movies/a b.mp4" and parent
// "0/Files/Movies". The root has nothing to cut and gets "-1".
TEST(ServerPath, PathsGiveIdsAndParents) {
    struct Case { const char* path; const char* id; const char* parent; };
    for (Case c : {Case{"$", "0", "-1"}, Case{"$/Music", "0/Music", "0"},
                   Case{"$/Music/All Music/123.m4a", "0/Music/All Music/123.m4a", "0/Music/All Music"},
                   Case{"$/Files/Movies/a b.mp4", "0/Files/Movies/a b.mp4", "0/Files/Movies"},
                   Case{"$/Photos/0/1/AB12/IMG_1.JPG", "0/Photos/0/1/AB12/IMG_1.JPG", "0/Photos/0/1/AB12"},
                   Case{"$/Videos", "0/Videos", "0"}}) {
        EXPECT_EQ(ServerPath::objectId(c.path), c.id) << c.path;
        EXPECT_EQ(ServerPath::parentId(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(ServerPath::relativePath("$/Files/a.mp4"), "Files/a.mp4");
    // A song's resource path lies directly under Music, while its object id in the tree above goes
    // through "All Music".
    EXPECT_EQ(ServerPath::songRelativePath("123.m4a"), "Music/123.m4a");
    EXPECT_EQ(ServerPath::playlistRelativePath(77), "Music/77.m3u");
    // The playlist's id is built on the parent id passed in, here one with a Playlists level that
    // the resource path does not have.
    EXPECT_EQ(ServerPath::playlistObjectId("0/Music/Playlists", 77), "0/Music/Playlists/77.m3u");
    EXPECT_EQ(ServerPath::webRelativePath("hls", "a.ts"), "hls/a.ts");
    EXPECT_EQ(ServerPath::webObjectId("Online", "a.mp4"), "0/Online/a.mp4");
    EXPECT_EQ(ServerPath::webParentId("url"), "0/url");
}

TEST(ServerPath, IdsGivePaths) {
    LVMediaServerDelegate delegate("/", "$");
    struct Case { const char* id; const char* path; };
    // Whole ids such as 4, 13, 15 and 16 are aliases of folders. Any other id loses one leading
    // "0", if it has one, and gets "$" in front: "14" is no alias and gives "$14", and "04" gives
    // "$4" and not the Music of alias 4.
    for (Case c : {Case{"0", "$"}, Case{"4", "$/Music"}, Case{"13", "$/Music"}, Case{"15", "$/Videos"},
                   Case{"16", "$/Pictures"}, Case{"14", "$14"}, Case{"", "$"}, Case{"0/Music/All Music", "$/Music/All Music"},
                   Case{"x/y", "$x/y"}, Case{"04", "$4"}}) {
        NPT_String path;
        ASSERT_EQ(delegate.GetFilePath(c.id, path), NPT_SUCCESS) << c.id;
        EXPECT_EQ(path.std(), c.path) << c.id;
    }
    NPT_String path;
    EXPECT_EQ(delegate.GetFilePath(nullptr, path), NPT_ERROR_INVALID_PARAMETERS);
}

TEST(ServerPath, UrisDecodeBackToTheirPaths) {
    LVMediaServerDelegate delegate("/", "$");
    NPT_IpAddress ip(192, 168, 1, 20);
    struct Case { const char* path; const char* uri; };
    // The root "$" appears in a URL as "%", itself encoded as %25. Other special characters are
    // encoded byte by byte in UTF-8, so "é" becomes %C3%A9.
    for (Case c : {Case{"$/Files/My Clip #1.mp4", "http://192.168.1.20:1314/%25/Files/My%20Clip%20%231.mp4"},
                   Case{"$/Files/a%b.mp4", "http://192.168.1.20:1314/%25/Files/a%25b.mp4"},
                   Case{"$/Files/Fête/été [1].mp4", "http://192.168.1.20:1314/%25/Files/F%C3%AAte/%C3%A9t%C3%A9%20%5B1%5D.mp4"},
                   Case{"$/Music/123.m4a", "http://192.168.1.20:1314/%25/Music/123.m4a"}}) {
        std::string uri = ServerPath::resourceUri(delegate, ip, 1314, ServerPath::relativePath(c.path));
        EXPECT_EQ(uri, c.uri) << c.path;
        NPT_String back;
        // Exactly one decoding has to happen on the way back: "a%25b.mp4" must return as
        // "a%b.mp4".
        ASSERT_EQ(delegate.ExtractResourcePath(NPT_HttpUrl(uri.c_str()), back), NPT_SUCCESS) << uri;
        EXPECT_EQ(back.std(), c.path);
    }
    // The port is written out even when it is the HTTP default.
    EXPECT_EQ(ServerPath::resourceUri(delegate, ip, 80, "Files/x.mp4"), "http://192.168.1.20:80/%25/Files/x.mp4");
    // A client that sent our URI back decoded reaches the path without a second decoding.
    NPT_String decoded;
    ASSERT_EQ(delegate.ExtractResourcePath(NPT_HttpUrl("http://192.168.1.20:1314/%/Files/x%41.mp4"), decoded),
              NPT_SUCCESS);
    // A second decoding would turn %41 into the letter A and name a different file, "xA.mp4".
    EXPECT_EQ(decoded.std(), "$/Files/x%41.mp4");
}

} // namespace
