// The albums list's table: sections, rows and their texts, posters, the
// "My Albums" header and opening a collection.
#include "library/screens/LVPhotoGroupsViewController.h"

#include <memory>

#include <unicode/dtitvfmt.h>
#include <unicode/timezone.h>

#include "cast/CastRecords.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVGroupCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "shell/LVHelper.h"

using namespace lv;

namespace {

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

// The medium and long date styles of the date-interval texts.
constexpr unsigned kMediumStyle = 2, kLongStyle = 3;

// The library knows no place names: a moment list's locations text is empty.
std::string LocationsText(const PHCollectionList&) { return {}; }

} // namespace

// Shared by everything that caches or requests posters: a prepared picture serves a later request
// when size, content mode and options agree, so a change belongs here and not at a call.
PHImageRequestOptions LVPhotoGroupsViewController::posterRequestOptions() {
    PHImageRequestOptions options;
    options.resizeMode = PHImageRequestOptionsResizeMode::Exact;
    return options;
}

double LVPhotoGroupsViewController::rowHeight() { return IsPad() ? 120 : 88; }

// FormatCount takes a 32-bit number, so larger counts are capped first. 3,000,000,000 is formatted
// as 2,147,483,647; a bare cast would turn it into a negative number.
std::string LVPhotoGroupsViewController::decimalText(std::size_t count) {
    return CastRecords::FormatCount(std::int32_t(std::min<std::size_t>(count, INT32_MAX)));
}

std::string LVPhotoGroupsViewController::yearIntervalText(PHDate start, PHDate end) {
    // Calendar years ("yyyy"): the week-based year ("YYYY") would put the last
    // days of December into the next year.
    UErrorCode status = U_ZERO_ERROR;
    // ICU treats "yyyy" as a skeleton and picks the locale's own interval pattern for it. Two
    // dates in the same year collapse to that one year. The caller owns the returned format, hence
    // the unique_ptr.
    std::unique_ptr<icu::DateIntervalFormat> format(
        icu::DateIntervalFormat::createInstance(icu::UnicodeString("yyyy"), icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return {};
    // The zone decides the year of dates close to New Year: 23:30 UTC on 31 December 2022 is
    // already 2023 one hour further east. The format keeps its own copy, so this one may go at the
    // end of the call.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    format->setTimeZone(*zone);
    // ICU counts milliseconds since 1970 where the photo dates count seconds: 1,700,000,000
    // becomes 1,700,000,000,000.
    icu::DateInterval interval(start.timeIntervalSince1970() * 1000.0, end.timeIntervalSince1970() * 1000.0);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(&interval, text, position, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Builds the texts from the record alone, without touching a cell. Whatever the collection lacks
// leaves its text empty, so a row can have a blank title but not a missing one.
LVPhotoGroupsViewController::RowTexts LVPhotoGroupsViewController::rowTexts(const AssetGroupRecord& record) {
    RowTexts texts;
    if (record.isAssetCollection) {
        const PHAssetCollection& c = record.assetCollection;
        if (c && c.localizedTitle()) texts.title = *c.localizedTitle();
        else if (c && c.startDate()) texts.title = LVAssetHelper::fullStyleDateText(*c.startDate());
        // The count is written even if the collection is null or untitled; a record whose assets
        // were not counted shows zero.
        texts.subtitle = decimalText(record.assetCount.value_or(0));
        return texts;
    }
    const PHCollectionList& list = record.collectionList;
    if (!list) return texts;
    std::string locations = LocationsText(list);
    auto start = list.startDate(), end = list.endDate();
    if (list.collectionListSubtype() == PHCollectionListSubtypeMomentListYear) {
        // A list without an end date is treated as ending when it starts, which gives a single
        // year or day. The two branches below do the same.
        if (start) texts.title = yearIntervalText(*start, end.value_or(*start));
        texts.subtitle = locations;
    } else if (list.localizedTitle()) {
        texts.title = *list.localizedTitle();
        if (start) {
            // With a title of its own, the list moves its dates to the subtitle in the medium
            // style; an untitled one uses them as its title in the long style.
            texts.subtitle = LVHelper::getDateIntervalStringFrom(*start, end.value_or(*start), kMediumStyle);
            if (!locations.empty()) texts.subtitle += " \u00b7 " + locations;
        }
    } else {
        if (start) texts.title = LVHelper::getDateIntervalStringFrom(*start, end.value_or(*start), kLongStyle);
        texts.subtitle = locations;
    }
    return texts;
}

// ---- sections ----

std::vector<const std::vector<AssetGroupRecord>*> LVPhotoGroupsViewController::sections() const {
    // Empty lists are left out, so section numbers are not fixed: with no smart albums and three
    // user albums, the user albums are section 0. The pointers borrow from collections and albums
    // and hold only until either is replaced.
    std::vector<const std::vector<AssetGroupRecord>*> out;
    if (collections && !collections->empty()) out.push_back(collections.get());
    if (albums && !albums->empty()) out.push_back(albums.get());
    return out;
}

// Turns a table position into its record, or null when the position lies outside the present
// lists. Negative values are tested before the casts, which would make them huge. The result is
// borrowed from the list, so don't keep it across a reload.
const AssetGroupRecord* LVPhotoGroupsViewController::recordAt(NSIndexPath indexPath) const {
    auto lists = sections();
    if (indexPath.section < 0 || std::size_t(indexPath.section) >= lists.size()) return nullptr;
    const auto& list = *lists[std::size_t(indexPath.section)];
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= list.size()) return nullptr;
    return &list[std::size_t(indexPath.row)];
}

long LVPhotoGroupsViewController::numberOfSectionsInTableView(UITableView&) { return long(sections().size()); }

long LVPhotoGroupsViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    auto lists = sections();
    return section >= 0 && std::size_t(section) < lists.size() ? long(lists[std::size_t(section)]->size()) : 0;
}

std::string LVPhotoGroupsViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
    auto lists = sections();
    // Recognised by the list's address and not by the section number, because the user albums move
    // up to section 0 when the first list is empty.
    bool isAlbums = section >= 0 && std::size_t(section) < lists.size() && albums &&
                    lists[std::size_t(section)] == albums.get();
    return isAlbums ? NSLocalizedString("PHOTOS_My Albums") : std::string();
}

double LVPhotoGroupsViewController::tableViewHeightForHeaderInSection(UITableView& table, long section) {
    // The title decides whether a section has a header at all: without one the height is 0 here
    // and the view below is null, so the two methods agree.
    if (tableViewTitleForHeaderInSection(table, section).empty()) return 0;
    return IsPad() ? 48 : 36;
}

std::shared_ptr<UIView> LVPhotoGroupsViewController::tableViewViewForHeaderInSection(UITableView& table, long section) {
    std::string title = tableViewTitleForHeaderInSection(table, section);
    if (title.empty()) return nullptr;
    double width = view().bounds().width();
    auto header = std::make_shared<UIView>();
    header->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    auto label = UIView::make<UILabel>(CGRectMake(20, 2, width, IsPad() ? 48 : 32));
    label->setAccessibilityIdentifier("photos.header");
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::grayColor());
    label->setFont(UIFont::systemFontOfSize(UIFont::labelFontSize(), UIFontWeight::Medium));
    label->setText(title);
    header->addSubview(label);
    return header;
}

// ---- rows ----

UITableViewCellRef LVPhotoGroupsViewController::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                               NSIndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<LVGroupCell>(
        table.dequeueReusableCellWithIdentifier(LVGroupCell::kReuseIdentifier, indexPath));
    // The cast gives null for a missing cell as well as for one of another class; both cases get a
    // new cell.
    if (!cell) cell = std::make_shared<LVGroupCell>();
    cell->lblSubTitle->setText("");
    if (const AssetGroupRecord* record = recordAt(indexPath)) configureCell(*cell, *record);
    return cell;
}

// Fills the cell in two steps: texts and a placeholder at once, the poster when the image manager
// answers. By then the cell may belong to another row, so the identifier stored in it ties an
// answer to its request.
void LVPhotoGroupsViewController::configureCell(LVGroupCell& cell, const AssetGroupRecord& record) {
    RowTexts texts = rowTexts(record);
    cell.lblTitle->setText(texts.title);
    cell.lblSubTitle->setText(texts.subtitle);
    cell.posterView->setStackDisplay(true);
    cell.posterView->setImage(UIImage::imageNamed("thumb_photo"));
    // Cleared before the early return below, so that a row without a key asset also rejects a late
    // picture meant for the cell's previous row.
    cell.representedAssetIdentifier.clear();
    if (!record.keyAsset) return;
    std::string identifier = record.keyAsset.localIdentifier();
    // Set before the request goes out, so the check in the handler already matches if the answer
    // arrives during the call itself.
    cell.representedAssetIdentifier = identifier;
    if (!imageManager) imageManager = std::make_unique<PHCachingImageManager>();
    PHImageRequestOptions options = posterRequestOptions();
    // The pending request must not keep a discarded cell alive, so the handler holds it weakly and
    // does nothing once it is gone.
    std::weak_ptr<UIView> weakCell = cell.weak_from_this();
    imageManager->requestImageForAsset(
        record.keyAsset, CGSize{thumbnailSize, thumbnailSize}, PHImageContentMode::AspectFill, &options,
        [weakCell, identifier](const UIImage& image, const PHImageResultInfo&) {
            // The locked pointer keeps the cell alive until the handler ends. An empty image is
            // dropped too, which leaves the placeholder and its stacked look in place.
            auto view = weakCell.lock();
            auto* target = dynamic_cast<LVGroupCell*>(view.get());
            // A cell reused for another row meanwhile drops the picture.
            if (!target || !image || target->representedAssetIdentifier != identifier) return;
            target->posterView->setStackDisplay(false);
            target->posterView->setImage(image);
        });
}

void LVPhotoGroupsViewController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    // A position that no longer matches a record is ignored. Otherwise the record's flag tells
    // which of its two handles is filled, and Collection wraps either kind for the grid.
    const AssetGroupRecord* record = recordAt(indexPath);
    if (!record) return;
    if (record->isAssetCollection) showPhotoCollection(Collection(record->assetCollection));
    else showPhotoCollection(Collection(record->collectionList));
}
