// The window host's reading console (LUMIVO_INSPECTOR=1): a program in its
// window answers "tree" and "find" on standard input, and refuses whatever
// would act for a person, whose input comes through the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "HostTestSupport.h"

namespace lv::test {
namespace {

TEST(WindowInspectorTest, AProgramInItsWindowAnswersTreeAndFindAndActsOnNothing) {
    char tmpl[] = "/tmp/lumivo-inspector-XXXXXX";
    std::string home = mkdtemp(tmpl);
    {
        ChildProcess app({UI_HOST_SCENE}, {"LUMIVO_HOME=" + home, "LUMIVO_INSPECTOR=1"});
        ASSERT_TRUE(app.started());
        app.send("find button\n");
        auto found = app.answer(30);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].rfind("ok ", 0), 0u) << found[0];
        EXPECT_NE(found[0].find("id=\"button\""), std::string::npos) << found[0];
        for (const char* act : {"tap button", "type hello", "screenshot /tmp/x.png", "quit"}) {
            app.send(std::string(act) + "\n");
            auto a = app.answer();
            ASSERT_EQ(a.size(), 1u) << act;
            EXPECT_EQ(a[0].rfind("error: ", 0), 0u) << act << " -> " << a[0];
        }
        app.send("tree\n");
        auto tree = app.answer();
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(tree.back(), "ok");
        std::string all;
        for (const auto& l : tree) all += l + "\n";
        EXPECT_NE(all.find("id=\"status\" text=\"ready\""), std::string::npos) << all;
    }
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace lv::test
