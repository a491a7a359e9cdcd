/*
 * Turns ICU's alphabetic index into section titles and a table from ICU bucket to section. The
 * constructor does all of this once, so looking up a text is a bucket query followed by a table
 * read. Buckets that are not ordinary letters share the last section, "#". If ICU gives no index,
 * "#" is the only section and every text falls into it. Finished collations are shared through a
 * cache keyed by locale name.
 */
#include "platform/ui/UILocalizedIndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace lv {

namespace {

constexpr const char* kOtherTitle = "#";

icu::Locale localeOf(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(name, status);
    // A name that does not parse as a language tag, or yields no language, is read as an ICU
    // locale name instead.
    if (U_FAILURE(status) || locale.isBogus() || std::string(locale.getLanguage()).empty())
        locale = icu::Locale::createFromName(name.c_str());
    return locale;
}

} // namespace

// Defined here so that the header needs no ICU types. The destructor is defined in this file for
// the same reason: unique_ptr needs the complete type to delete it.
struct UILocalizedIndexedCollation::Index {
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> immutable;
};

UILocalizedIndexedCollation::UILocalizedIndexedCollation(std::string locale)
    : locale_(std::move(locale)), index_(std::make_unique<Index>()) {
    // ICU calls do nothing when given a failed status, so the first error carries through to the
    // check after the build.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = localeOf(locale_);
    icu::AlphabeticIndex builder(loc, status);
    // A list in another script still has Latin names in it.
    if (U_SUCCESS(status)) builder.addLabels(icu::Locale::getEnglish(), status);
    if (U_SUCCESS(status)) index_->immutable.reset(builder.buildImmutableIndex(status));
    if (U_FAILURE(status) || !index_->immutable) {
        Log::warning("Collation", "no alphabetic index for \"%s\": %s", locale_.c_str(), u_errorName(status));
        // A null index is the one sign of failure that sectionForString() tests.
        index_->immutable.reset();
    }
    const int32_t buckets = index_->immutable ? index_->immutable->getBucketCount() : 0;
    for (int32_t i = 0; i < buckets; ++i) {
        const icu::AlphabeticIndex::Bucket* b = index_->immutable->getBucket(i);
        if (b && b->getLabelType() == U_ALPHAINDEX_NORMAL) {
            std::string title;
            b->getLabel().toUTF8String(title);
            // Taken before the title is added, so it is the position that title is about to get.
            sectionOfBucket_.push_back(long(sectionTitles_.size()));
            sectionTitles_.push_back(title);
        } else {
            // A placeholder, since the position of "#" is not known until all the letters are in.
            sectionOfBucket_.push_back(-1);
        }
    }
    // For buckets other, A, B, other the table holds -1, 0, 1, -1; "#" becomes section 2 and the
    // table ends as 2, 0, 1, 2.
    const long other = long(sectionTitles_.size());
    sectionTitles_.push_back(kOtherTitle);
    for (long& s : sectionOfBucket_)
        if (s < 0) s = other;
    sectionIndexTitles_ = sectionTitles_;
}

UILocalizedIndexedCollation::~UILocalizedIndexedCollation() = default;

std::shared_ptr<const UILocalizedIndexedCollation> UILocalizedIndexedCollation::collationForLocale(
    const std::string& locale) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, std::shared_ptr<const UILocalizedIndexedCollation>>;
    // Held while a collation is built too, so two threads asking for the same locale get one
    // object.
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = (*cache)[locale];
    // The constructor is private, which make_shared could not reach.
    if (!slot) slot.reset(new UILocalizedIndexedCollation(locale));
    return slot;
}

std::shared_ptr<const UILocalizedIndexedCollation> UILocalizedIndexedCollation::currentCollation() {
    return collationForLocale(Bundle::preferredLanguages().front());
}

long UILocalizedIndexedCollation::sectionForSectionIndexTitleAtIndex(long indexTitleIndex) const {
    if (indexTitleIndex < 0) return 0;
    long last = long(sectionTitles_.size()) - 1;
    // Index titles and sections match one to one, so only the range needs care: with 27 sections,
    // 40 gives 26, and -3 gave 0 above.
    return indexTitleIndex > last ? last : indexTitleIndex;
}

long UILocalizedIndexedCollation::sectionForString(const std::string& text) const {
    const long other = long(sectionTitles_.size()) - 1;
    if (!index_->immutable || text.empty()) return other;
    UErrorCode status = U_ZERO_ERROR;
    int32_t bucket = index_->immutable->getBucketIndex(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status) || bucket < 0 || bucket >= int32_t(sectionOfBucket_.size())) return other;
    return sectionOfBucket_[std::size_t(bucket)];
}

} // namespace lv
