/*
 * Checks that the dictionary keeps keys in the order of first insertion across replacement,
 * removal and iteration, and that its description prints them in that order. Values of the default
 * type and a Dictionary value type are both covered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/NSOrderedDictionary.h"

using namespace lv;

namespace {
using Keys = std::vector<std::string>;

// Uses range-for, so that iteration is compared with the key lists rather than assumed to match
// them.
Keys walked(const NSOrderedDictionary<>& d) {
    Keys keys;
    for (auto [key, value] : d) keys.push_back(key);
    return keys;
}
} // namespace

TEST(NSOrderedDictionary, KeepsFirstInsertionOrder) {
    NSOrderedDictionary<> d;
    d.setObject("b1", "B");
    d.setObject("a", "A");
    d.setObject("c", "C");
    d.setObject("b2", "B");  // replacing keeps B's place
    EXPECT_EQ(d.allKeysOrdered(), (Keys{"B", "A", "C"}));
    EXPECT_EQ(d.objectForKey("B")->asString(), "b2");
    EXPECT_EQ(d.count(), 3u);

    d.removeObjectForKey("A");
    d.setObject("a2", "A");  // removed and set again: to the end
    EXPECT_EQ(d.allKeysOrdered(), (Keys{"B", "C", "A"}));
    EXPECT_EQ(d.allKeys(), (Keys{"B", "C", "A"}));
    EXPECT_EQ(d.keyEnumerator(), (Keys{"B", "C", "A"}));
    EXPECT_EQ(walked(d), (Keys{"B", "C", "A"}));

    d.removeObjectForKey("missing");
    d.setObject(Value(), "nil");  // no nil values
    EXPECT_EQ(d.count(), 3u);
    // A missing key gives a null pointer, so results must be tested before use.
    EXPECT_EQ(d.objectForKey("missing"), nullptr);
}

TEST(NSOrderedDictionary, DescriptionListsEntriesInOrderWithIndentation) {
    NSOrderedDictionary<> d;
    d.setObject("first text", "z");
    d.setObject(42, "a");
    EXPECT_EQ(d.descriptionWithLocale(nullptr, 0), "{\n    z = first text;\n    a = 42;\n}\n");
    EXPECT_EQ(d.descriptionWithLocale(nullptr, 1), "    {\n        z = first text;\n        a = 42;\n    }\n");

    // Records as values (a browse result: object id -> item).
    NSOrderedDictionary<std::string, Dictionary> items;
    items.setObject(Dictionary{{"Title", "Song"}}, "0$1");
    // The inner dictionary's text is inserted unchanged: its lines are not indented further, and
    // the entry's semicolon follows its closing brace.
    EXPECT_EQ(items.descriptionWithLocale(nullptr, 0), "{\n    0$1 = {\n    Title = Song;\n};\n}\n");
}
