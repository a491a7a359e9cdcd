/*
 * Checks how URLs are handed to the desktop's applications, and how file paths turn into URLs and
 * back. A private desktop is registered during static initialisation, and its recorder
 * applications let a test ask recorderSaw whether a launch arrived with the expected argument.
 * openAndWait makes the asynchronous openURL usable as a plain call by running the main loop until
 * the completion has come.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIApplication.h"
#include "tests/platform/ui/services/DesktopEnvironment.h"

namespace lv {
namespace {

// One private desktop for the whole binary, in place before GIO reads anything.
const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test::DesktopEnvironment);

struct Opened {
    bool done = false, ok = false;
};

// Waits five seconds at most; `done` still false afterwards means that no completion came, while
// `ok` carries its answer.
Opened openAndWait(const std::string& url) {
    Opened result;
    UIApplication::sharedApplication().openURL(url, Value(), [&](bool ok) {
        result.done = true;
        result.ok = ok;
    });
    EXPECT_FALSE(result.done);  // the completion comes later, on the main loop
    RunLoop::main().runUntil([&] { return result.done; }, seconds(5));
    return result;
}

TEST(OpenURLTest, EachHandledURLReachesItsDefaultApplication) {
    std::string file = test::desktopRoot() + "/home/Documents/notes.txt";
    std::ofstream(file) << "some notes\n";
    const std::string urls[] = {"http://example.org/page?q=1", "https://example.org/secure",
                                "mailto:someone@example.org?subject=Hello", "lumivotest://open/item",
                                FileURL::fileURLWithPath(file)};
    auto& app = UIApplication::sharedApplication();
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(app.canOpenURL(url));
        Opened r = openAndWait(url);
        EXPECT_TRUE(r.done);
        EXPECT_TRUE(r.ok);
        // A file URL is expected to arrive as a plain path, the others unchanged: path() gives
        // nothing for them, so value_or falls back to the URL itself.
        EXPECT_TRUE(test::recorderSaw(FileURL::path(url).value_or(url)));
    }
    EXPECT_EQ(app.openedURLs.back(), urls[4]);
}

TEST(OpenURLTest, SchemesWithoutAHandlerAnswerNo) {
    auto& app = UIApplication::sharedApplication();
    // Unhandled schemes, an empty string and text without a scheme must all still get a
    // completion, with the answer no.
    for (std::string url : {"app-settings:", "shareddocuments:///home/user/Documents", "nothing://x", "", "not a url"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(app.canOpenURL(url));
        Opened r = openAndWait(url);
        EXPECT_TRUE(r.done);
        EXPECT_FALSE(r.ok);
    }
    // A file of a type nothing opens.
    std::string file = test::desktopRoot() + "/home/Documents/data.unknownext";
    // Control characters keep the content from passing for text, which does have a handler on this
    // desktop.
    std::ofstream(file) << std::string(64, '\x01');
    EXPECT_FALSE(app.canOpenURL(FileURL::fileURLWithPath(file)));
}

TEST(OpenURLTest, ApplicationsForATypeListTheDefaultFirst) {
    std::string file = test::desktopRoot() + "/home/Documents/list.txt";
    std::ofstream(file) << "a\n";
    auto apps = DesktopApplications::shared().applicationsForURL(FileURL::fileURLWithPath(file));
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].identifier, "recorder.desktop");
    EXPECT_EQ(apps[1].name, "Viewer");
    std::string error;
    // Naming an application passes over the default: the file goes to the viewer, although the
    // recorder is first in the list.
    EXPECT_TRUE(DesktopApplications::shared().openURL(FileURL::fileURLWithPath(file), "viewer.desktop", &error)) << error;
    EXPECT_TRUE(test::recorderSaw("list.txt", "viewer"));
}

TEST(OpenURLTest, FileURLsRoundTripAndSchemesAreRead) {
    std::string url = FileURL::fileURLWithPath("/tmp/a b/ü#1.txt");
    // The slashes stay, the space becomes %20, the two UTF-8 bytes of ü become %C3%BC, and #
    // becomes %23, since a bare # would start a fragment.
    EXPECT_EQ(url, "file:///tmp/a%20b/%C3%BC%231.txt");
    EXPECT_EQ(FileURL::path(url).value_or(""), "/tmp/a b/ü#1.txt");
    EXPECT_FALSE(FileURL::path("http://x/y"));
    EXPECT_EQ(FileURL::fileURLWithPath("relative"), "");
    EXPECT_EQ(FileURL::scheme("HTTPS://x"), "https");
    EXPECT_EQ(FileURL::scheme("no scheme"), "");
    // A scheme has to begin with a letter, so a leading digit gives an empty result.
    EXPECT_EQ(FileURL::scheme("1http://x"), "");
}

} // namespace
} // namespace lv
