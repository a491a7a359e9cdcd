// The headless host as a program: its line console drives a small scene
// (tap, long press, type, find, screenshot), answers an error for a bad line
// and goes on, and keeps the key window's picture in its screens folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HostTestSupport.h"

namespace lv::test {
namespace {

// Runs the scene program as a child process without a display and talks to it through its line
// console. Replies come back in the order of the commands, so a test may send several lines at
// once and then read one answer() for each. The greeting line has to be read first, or it would be
// taken for part of a reply. Joining a reply's lines with newlines lets a comparison with "ok\n"
// also prove that nothing else was said.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Checks the signature alone, not the picture: eight bytes must be there and bytes 1 to 3 must
// read PNG. A missing or shorter file fails on gcount().
bool isPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    return in.gcount() == 8 && std::string(sig + 1, 3) == "PNG";
}

class HeadlessConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/lumivo-headless-XXXXXX";
        home_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }
    std::string home_;
};

TEST_F(HeadlessConsoleTest, TapTypeAndScreenshotDriveTheScene) {
    ChildProcess app({UI_HOST_SCENE, "--headless"}, {"LUMIVO_HOME=" + home_, "DISPLAY="});
    ASSERT_TRUE(app.started());
    std::string first;
    ASSERT_TRUE(app.readLine(first));
    std::string folder = home_ + "/tmp/screens";
    EXPECT_EQ(first, "headless: screens in " + folder);

    app.send("tap button\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    app.send("find status\n");
    auto found = app.answer();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("tapped 1"), std::string::npos) << found[0];

    // A point works as well as a name: the button's centre.
    app.send("tap 195 135\nfind status\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_NE(joined(app.answer()).find("tapped 2"), std::string::npos);

    app.send("longpress row\nfind status\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_NE(joined(app.answer()).find("long pressed"), std::string::npos);

    // No field has been tapped yet, so typing must fail. rfind(..., 0) looks at position 0 only,
    // which makes it a test for the prefix.
    app.send("type nothing-is-editing\n");
    EXPECT_EQ(joined(app.answer()).rfind("error:", 0), 0u);
    app.send("tap field\ntype hello\\n\nfind field\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_NE(joined(app.answer()).find("hello"), std::string::npos);

    std::string shot = home_ + "/shot.png";
    app.send("screenshot " + shot + "\n");
    EXPECT_EQ(joined(app.answer()), "ok " + shot + "\n");
    EXPECT_TRUE(isPng(shot));

    app.send("tree\n");
    auto tree = joined(app.answer());
    EXPECT_NE(tree.find("UIWindow"), std::string::npos);
    EXPECT_NE(tree.find("\"row\""), std::string::npos) << tree;

    // The periodic picture of the key window.
    EXPECT_TRUE(isPng(folder + "/window.png"));

    app.send("quit\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(HeadlessConsoleTest, BadLinesAnswerAnErrorAndTheProgramGoesOn) {
    ChildProcess app({UI_HOST_SCENE, "--headless", "--device", "small"}, {"LUMIVO_HOME=" + home_, "DISPLAY="});
    ASSERT_TRUE(app.started());
    std::string first;
    ASSERT_TRUE(app.readLine(first));

    // Covers an unknown command, missing arguments, a name no view has, a drag with too few
    // numbers and a wait that isn't a number.
    const char* bad[] = {"frobnicate now", "tap", "tap nowhere-view", "drag 1 2 3", "wait forever",
                         "screenshot", "find"};
    for (const char* line : bad) {
        app.send(std::string(line) + "\n");
        auto a = app.answer();
        ASSERT_EQ(a.size(), 1u) << line;
        EXPECT_EQ(a[0].rfind("error: ", 0), 0u) << line << " -> " << a[0];
    }
    app.send("frobnicate\n");
    EXPECT_EQ(joined(app.answer()), "error: unknown command \"frobnicate\"\n");
    // The overlong line must give one error and be swallowed up to its newline; leftovers read as
    // further commands would put the later answers out of step.
    app.send(std::string(10000, 'x') + "\n");
    EXPECT_EQ(joined(app.answer()).rfind("error: line longer than", 0), 0u);

    // Still answering, and the small phone turns to landscape.
    app.send("rotate\nfind status\n");
    EXPECT_EQ(joined(app.answer()), "ok\n");
    auto status = joined(app.answer());
    EXPECT_NE(status.find("ready"), std::string::npos) << status;
    app.send("background\nforeground\nwait 0.1\nquit\n");
    // One answer for each of background, foreground, wait and quit; quit too is answered before
    // the program exits with 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(joined(app.answer()), "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

} // namespace
} // namespace lv::test
