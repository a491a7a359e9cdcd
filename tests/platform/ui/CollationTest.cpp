// The indexed collation on ICU's alphabetic index: the sections of a locale,
// where a text falls, and the user's language choosing the collation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UILocalizedIndexedCollation.h"

using lv::UILocalizedIndexedCollation;

namespace {

// Gives the title of the section a text falls in. The range checks are EXPECTs and do not stop the
// test, so at() is what keeps a bad index from reading outside the titles: it throws.
std::string SectionTitleOf(const UILocalizedIndexedCollation& c, const std::string& text) {
    long s = c.sectionForString(text);
    EXPECT_GE(s, 0);
    EXPECT_LT(s, long(c.sectionTitles().size()));
    return c.sectionTitles().at(std::size_t(s));
}

// Puts a space after each title, the last one too, which is why the expected strings end in a
// space.
std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + " ";
    return out;
}

TEST(Collation, SectionsOfALocale) {
    auto en = UILocalizedIndexedCollation::collationForLocale("en-US");
    EXPECT_EQ(Joined(en->sectionTitles()), "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z # ");
    EXPECT_EQ(en->sectionIndexTitles(), en->sectionTitles());
    // Index titles and sections match one to one, so the title at 3, "D", leads to section 3.
    EXPECT_EQ(en->sectionForSectionIndexTitleAtIndex(3), 3);

    // Swedish letters after Z are letters of their own.
    auto sv = UILocalizedIndexedCollation::collationForLocale("sv");
    EXPECT_EQ(Joined(sv->sectionTitles()), "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z Å Ä Ö # ");
    // A Cyrillic list keeps the Latin letters for the Latin names in it.
    auto ru = UILocalizedIndexedCollation::collationForLocale("ru");
    // This is the Cyrillic letter, not the Latin A it looks like.
    EXPECT_EQ(ru->sectionTitles().front(), "А");
    EXPECT_NE(Joined(ru->sectionTitles()).find("Я A B"), std::string::npos) << Joined(ru->sectionTitles());
}

TEST(Collation, WhereTextsFall) {
    struct Case {
        const char* locale;
        const char* text;
        const char* section;
    } cases[] = {
        {"en", "apple", "A"},       {"en", "Zebra", "Z"},    {"en", "Ärger", "A"},  {"en", "Émile", "E"},
        {"en", "Ölbaum", "O"},      {"en", "1999", "#"},     {"en", "", "#"},       {"en", "...And", "#"},
        {"en", "Москва", "#"},      {"de-DE", "Ärger", "A"}, {"de-DE", "Ölbaum", "O"}, {"de-DE", "Straße", "S"},
        {"de-DE", "Zug", "Z"},      {"de-DE", "42", "#"},    {"sv", "Ölbaum", "Ö"}, {"sv", "Åsa", "Å"},
        {"sv", "Zebra", "Z"},       {"ru", "Москва", "М"},  {"ru", "Moscow", "M"}, {"en", "\xff\xfe", "#"},
    };
    // The same text can move with the locale: "Ölbaum" is under O in English and German but under
    // Ö in Swedish. Digits, the empty text, bytes that are not UTF-8 and letters of a script the
    // locale has no sections for end up under "#".
    for (const Case& c : cases)
        EXPECT_EQ(SectionTitleOf(*UILocalizedIndexedCollation::collationForLocale(c.locale), c.text), c.section)
            << c.locale << " " << c.text;
}

TEST(Collation, TheUsersLanguageChoosesIt) {
    // An array and not a pointer to a literal, since mkdtemp writes the final name over the X's.
    char home[] = "/tmp/lumivo-collation-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);
    // The root is set before the defaults are first used here, so the language is written with the
    // temporary directory in place.
    lv::Sandbox::setRoot(home);
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("sv-SE")}), "AppleLanguages");
    EXPECT_EQ(SectionTitleOf(*UILocalizedIndexedCollation::currentCollation(), "Ölbaum"), "Ö");
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("de-DE")}), "AppleLanguages");
    // The collation is asked for again after the change; one kept from the Swedish setting would
    // still answer Ö.
    EXPECT_EQ(SectionTitleOf(*UILocalizedIndexedCollation::currentCollation(), "Ölbaum"), "O");
    // Later tests in the same process should not inherit the language.
    lv::UserDefaults::standard().removeObjectForKey("AppleLanguages");
    std::filesystem::remove_all(home);
}

} // namespace
