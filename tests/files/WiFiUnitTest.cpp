// Pieces of the WiFi transfer server that need no network: marker
// replacement, the client-path rule, the Host and Origin checks, crumbs.
#include <gtest/gtest.h>

#include "files/WSClientPath.h"
#include "files/WSHttpConnection.h"
#include "platform/kit/PLT_HttpHostCheck.h"
#include "platform/webserver/HTTPFileResponse.h"
#include "platform/webserver/HTTPTemplateResponse.h"

#include <unistd.h>

namespace {

TEST(WiFiTemplate, MarkersBetweenSeparators) {
    std::map<std::string, std::string> dict{{"A", "1"}, {"B", "<2>"}, {"EMPTY", ""}};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x%%A%%y", "x1y"},
        {"%%A%%%%B%%", "1<2>"},
        {"%%UNKNOWN%% %%A%%", "%%UNKNOWN%% 1"},
        {"100%% and %%A%%", "100%% and 1"},
        {"%%EMPTY%%.", "."},
        {"open %%A", "open %%A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPTemplateResponse::replaceMarkers(c.in, "%%", dict), c.out) << c.in;
}

TEST(WiFiClientPath, StaysInsideTheRoot) {
    struct Case {
        const char* relative;
        const char* out;  // null: refused
    } cases[] = {
        {"", "/docs"},         {"/", "/docs"},          {".", "/docs"},       {"a/b", "/docs/a/b"},
        {"a/../b", "/docs/b"}, {"a/./b/", "/docs/a/b"}, {"..", nullptr},      {"a/../../x", nullptr},
        {"../docs2", nullptr}, {"Sharing/x", "/docs/Sharing/x"},
    };
    for (const auto& c : cases) {
        auto r = WSClientPath::resolve("/docs", c.relative);
        if (c.out) EXPECT_EQ(r.value_or("<refused>"), c.out) << c.relative;
        else EXPECT_FALSE(r) << c.relative;
    }
    EXPECT_FALSE(WSClientPath::resolve("/docs", std::string("a\0b", 3)));
}

TEST(WiFiHostCheck, OnlyNamesOfThisMachine) {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::string own = name;
    struct Case {
        std::string host;
        bool ok;
    } cases[] = {
        {"192.0.2.10", true},       {"192.0.2.10:8080", true}, {"[::1]:8080", true},
        {"[fe80::1]", true},        {"localhost:8080", true},  {own, true},
        {own + ".local:8080", true}, {own + ".LOCAL.", true},  {"evil.example", false},
        {own + ".evil.example", false}, {"1.2.3.4.evil", false}, {"", false},
        {"[::1", false},            {"evil.local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PLT_HttpHostIsOurs(c.host), c.ok) << c.host;

    EXPECT_TRUE(PLT_HttpOriginMatchesHost("http://192.0.2.10:8080", "192.0.2.10:8080"));
    EXPECT_TRUE(PLT_HttpOriginMatchesHost("http://Box.local:8080/upload?to=x", "box.local:8080"));
    EXPECT_FALSE(PLT_HttpOriginMatchesHost("http://192.0.2.10:8081", "192.0.2.10:8080"));
    EXPECT_FALSE(PLT_HttpOriginMatchesHost("http://evil.example", "192.0.2.10:8080"));
    EXPECT_FALSE(PLT_HttpOriginMatchesHost("null", "192.0.2.10:8080"));
    EXPECT_FALSE(PLT_HttpOriginMatchesHost("http://192.0.2.10:8080@evil.example/", "192.0.2.10:8080"));
}

TEST(WiFiCrumbs, LinksOfEachComponent) {
    EXPECT_EQ(WSHttpConnection::crumbsForPath("/", false), "");
    EXPECT_EQ(WSHttpConnection::crumbsForPath("", false), "");
    EXPECT_EQ(WSHttpConnection::crumbsForPath("a b/c", false),
              "<span>>></span><a href=\"/uploads/a%20b\">a b</a><span>>></span><a href=\"/uploads/a%20b/c\">c</a>");
    EXPECT_EQ(WSHttpConnection::crumbsForPath("/x//y", true),
              "<span>>></span><a href=\"/uploads/x\">x</a><span>>></span><a href=\"/uploads/x/y\">y</a>");
}

TEST(WiFiHeaders, DispositionAndTypes) {
    EXPECT_EQ(HTTPFileResponse::attachmentDisposition("a b\"\r\n.txt"), "attachment; filename=a%20b%22%0D%0A.txt");
    EXPECT_EQ(HTTPFileResponse::lowerExtension("dir.x/Photo.JPG"), "jpg");
    EXPECT_EQ(HTTPFileResponse::lowerExtension("dir.x/noext"), "");
    EXPECT_EQ(WSHttpConnection::stringByDecodingURLFormat("a+b%2Bc%20d"), "a b+c d");
}

} // namespace
