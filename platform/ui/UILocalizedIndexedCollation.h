#pragma once
// The indexed collation of a locale, as a sectioned list with a side index
// uses it: the titles of its sections, the titles of its side index, and the
// section a text falls into. Backed by ICU's alphabetic index: the locale's
// letters (with the Latin letters added for other scripts) become sections in
// the locale's order, and everything that falls outside them (digits,
// punctuation, empty text, letters of other scripts) goes to one last section
// "#".
//
// Threads: a collation is immutable; any thread may use one.
#include <memory>
#include <string>
#include <vector>

namespace lv {

class UILocalizedIndexedCollation {
public:
    // The collation of the user's first preferred language (cached per language).
    static std::shared_ptr<const UILocalizedIndexedCollation> currentCollation();
    // The collation of a BCP 47 language tag or ICU locale name ("de-DE", "sv").
    static std::shared_ptr<const UILocalizedIndexedCollation> collationForLocale(const std::string& locale);

    ~UILocalizedIndexedCollation();
    UILocalizedIndexedCollation(const UILocalizedIndexedCollation&) = delete;
    UILocalizedIndexedCollation& operator=(const UILocalizedIndexedCollation&) = delete;

    const std::string& locale() const { return locale_; }
    const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
    const std::vector<std::string>& sectionIndexTitles() const { return sectionIndexTitles_; }
    // The section an index title leads to.
    long sectionForSectionIndexTitleAtIndex(long indexTitleIndex) const;
    // The section of a text (UTF-8): what sectionForObject:collationStringSelector:
    // gives for an object whose collation string it is.
    long sectionForString(const std::string& text) const;
    template <class Object, class Selector>
    long sectionForObject(const Object& object, Selector collationString) const {
        return sectionForString(collationString(object));
    }

private:
    struct Index;
    explicit UILocalizedIndexedCollation(std::string locale);

    std::string locale_;
    std::unique_ptr<Index> index_;
    std::vector<std::string> sectionTitles_, sectionIndexTitles_;
    std::vector<long> sectionOfBucket_;  // ICU bucket -> our section
};

} // namespace lv
