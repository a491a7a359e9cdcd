/*
 * Checks the parser of strings tables on text in memory, then the bundle's language choice and
 * lookup on small tables written to a temporary folder, and last the resources that the program
 * itself uses. The fixture points the shared main bundle at its folder before each of its tests
 * and undoes this afterwards. The language comes from LANG or a stored preference, so the fixture
 * also saves and restores LANG.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringsTable.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TempSandbox.h"

using namespace lv;
namespace fs = std::filesystem;

TEST(StringsTable, ParsesEscapesCommentsAndBareWords) {
    // A raw string, so the backslashes reach the parser untouched instead of being resolved by the
    // compiler.
    const char* text = R"(/* A block comment
   over two lines with "quotes" = "inside"; */
"plain" = "Hello";  // trailing comment
"escapes" = "quote \" backslash \\ newline \n tab \t apostrophe \' octal \101";
"unicode" = "\U00e9\U20AC \UD83D\UDE00";
bare_key = bare/value-1.0;
"keyOnly";
"plain" = "Hello again";
"with // inside" = "not /* a comment */";
)";
    std::string error;
    auto table = StringsTable::parse(text, &error);
    ASSERT_TRUE(table) << error;
    auto get = [&](const char* k) { const std::string* v = table->find(k); return v ? *v : std::string("<absent>"); };
    // The key appears twice in the text, and the later value wins.
    EXPECT_EQ(get("plain"), "Hello again");
    // Octal 101 is 65, the letter A.
    EXPECT_EQ(get("escapes"), "quote \" backslash \\ newline \n tab \t apostrophe ' octal A");
    // The last two escapes are a surrogate pair that must join into one character: D83D and DE00
    // give U+1F600, four bytes in UTF-8.
    EXPECT_EQ(get("unicode"), "\xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(get("bare_key"), "bare/value-1.0");
    EXPECT_EQ(get("keyOnly"), "keyOnly");
    EXPECT_EQ(get("with // inside"), "not /* a comment */");
    // This word stands between quotes only within the block comment, so it must not become a key.
    EXPECT_EQ(get("inside"), "<absent>");
    // Seven entries, but "plain" counts once, which leaves six.
    EXPECT_EQ(table->size(), 6u);
}

TEST(StringsTable, ReadsUtf16WithAByteOrderMark) {
    std::u16string text = u"\"k\" = \"caf\u00e9 \U0001F600\";";
    std::string le = "\xFF\xFE";
    // Writes each unit with its low byte first, as the mark FF FE announces: U+00E9 becomes E9 00,
    // and the emoji takes two units, 3D D8 and 00 DE.
    for (char16_t c : text) {
        le += static_cast<char>(c & 0xff);
        le += static_cast<char>(c >> 8);
    }
    auto table = StringsTable::parse(le);
    ASSERT_TRUE(table);
    ASSERT_NE(table->find("k"), nullptr);
    EXPECT_EQ(*table->find("k"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(StringsTable, MalformedTablesReportTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"\"a\" = \"b\"\n\"c\" = \"d\";", "line 2: expected ';'"},
        {"\"a\" = \"never closed;\n", "line 2: unterminated string"},
        {"\"a\" = \"b\";\n/* open", "line 2: unterminated comment"},
        {"\"a\" = ;", "line 1: expected a string"},
        {"\"a\" = \"b\" \"c\";", "line 1: expected ';'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(StringsTable::parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

namespace {

// The main bundle and LANG are shared by the whole process, so a test that changes them without
// this fixture would affect the tests that run after it.
class BundleTest : public test::TempSandbox {
protected:
    void SetUp() override {
        TempSandbox::SetUp();
        resources_ = root() + "/resources";
        write("en.lproj/Localizable.strings", "\"GREETING\" = \"Hello\";\n\"ONLY_EN\" = \"English only\";\n");
        write("de.lproj/Localizable.strings", "\"GREETING\" = \"Hallo\";\n");
        // Left without its closing quote on purpose, to give the lookup test a table that does not
        // parse.
        write("fr.lproj/Localizable.strings", "\"GREETING\" = \"broken");
        write("zh-Hans.lproj/Localizable.strings", "\"GREETING\" = \"\\U4F60\\U597D\";\n");
        Bundle::mainBundle().setResourcePath(resources_);
        if (const char* lang = std::getenv("LANG")) savedLang_ = lang;
    }
    void TearDown() override {
        Bundle::mainBundle().setResourcePath("");
        if (savedLang_) ::setenv("LANG", savedLang_->c_str(), 1);
        else ::unsetenv("LANG");
        TempSandbox::TearDown();
    }
    void write(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(resources_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string resources_;
    // Empty when LANG was not set at all, so that TearDown can tell this from a LANG set to an
    // empty text.
    std::optional<std::string> savedLang_;
};

} // namespace

TEST_F(BundleTest, IdentityAndVersion) {
    Bundle& b = Bundle::mainBundle();
    EXPECT_EQ(b.displayName(), "Lumivo");
    EXPECT_EQ(b.shortVersion(), "1.0.5");
    EXPECT_EQ(b.buildVersion(), "13");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleDisplayName").asString(), "Lumivo");
    // The French folder is listed although its table is broken: the list does not depend on a
    // table that parses.
    EXPECT_EQ(b.localizations(), (std::vector<std::string>{"de", "en", "fr", "zh-Hans"}));
}

TEST_F(BundleTest, PreferredLanguagesComeFromAppleLanguagesElseLang) {
    ::setenv("LANG", "de_AT.UTF-8", 1);
    // The encoding is dropped and the underscore becomes a hyphen.
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"de-AT"}));
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"en"}));
    UserDefaults::standard().setObject(Array{"zh-Hans-CN", "en"}, "AppleLanguages");
    // LANG is still "C" here, so the stored list is shown to take precedence, with its order kept.
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN", "en"}));
}

TEST_F(BundleTest, LookupFallsBackToEnglishThenToTheKey) {
    struct Case {
        const char* lang;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "GREETING", "Hallo"},            // region stripped to the language
        {"de_DE.UTF-8", "ONLY_EN", "English only"},      // missing in German: English
        {"de_DE.UTF-8", "NO_SUCH_KEY", "NO_SUCH_KEY"},   // missing everywhere: the key
        {"ja_JP.UTF-8", "GREETING", "Hello"},            // no Japanese table
        {"fr_FR.UTF-8", "GREETING", "Hello"},            // a broken table is skipped
        {"zh_Hans_CN", "GREETING", "\xE4\xBD\xA0\xE5\xA5\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        ::setenv("LANG", c.lang, 1);
        // LANG changes from row to row within one process, so the lookup has to follow its current
        // value and not one remembered from an earlier call.
        EXPECT_EQ(Bundle::mainBundle().localizedStringForKey(c.key), c.expected);
    }
    // A fallback given by the caller takes the place of the key when no table has it.
    EXPECT_EQ(Bundle::mainBundle().localizedStringForKey("NO_SUCH_KEY", "Fallback"), "Fallback");
}

// Uses no fixture, so the bundle is not pointed at the sandbox's tables.
TEST(ShippedResources, EnglishTableHasTheMessagesTheScreensShow) {
    Bundle& b = Bundle::mainBundle();
    std::string path = b.resourcePath() + "/en.lproj/Localizable.strings";
    std::string error;
    auto table = StringsTable::load(path, &error);
    ASSERT_TRUE(table) << path << ": " << error;
    for (const char* key : {"MSG_NO_RENDERER", "ERR_FAILED_TO_PLAY", "MSG_NO_WIFI", "MSG_DEVICES_INFO"})
        EXPECT_NE(table->find(key), nullptr) << key;
    EXPECT_NE(b.pathForResource("RemoteConfigDefaults", "plist"), "");
}
