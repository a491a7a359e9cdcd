// The list screen's table: sections and side index, row texts, artwork
// thumbnails and the cloud and lock marks.
#include <cstdio>

#include "cast/screens/LVControlViewSupport.h"
#include "library/screens/LVMusicViewController.h"
#include "library/screens/MPMediaItemInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "shell/FAKIconFont.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"

using namespace lv;

namespace {

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }
// A width of exactly 320 points counts as narrow.
bool WideScreen() { return UIScreen::mainScreen().bounds().width() > 320; }

} // namespace

// ---- texts ----

std::string LVMusicViewController::durationText(double seconds) {
    // Zero, negative and NaN durations all fail the comparison and give 0, which keeps the cast to
    // an unsigned type in range. Fractions are cut off: 125.9 seconds become 02'05''.
    unsigned long total = seconds > 0 ? static_cast<unsigned long>(seconds) : 0;
    char text[64];
    // At 3600 the form changes: 3599 gives 59'59'', and 3725 gives 01:02:05.
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02lu'%02lu''", total / 60, total % 60);
    return text;
}

std::string LVMusicViewController::songDetailText(const MPMediaItem& item) {
    // A missing artist is replaced by a word, while a missing album is left out together with its
    // dash.
    std::string artist = item.artist().empty() ? NSLocalizedString("Unknown") : item.artist();
    std::string duration = durationText(item.playbackDuration());
    if (!item.albumTitle().empty()) return panel::Format("%@ - %@  %@", {artist, item.albumTitle(), duration});
    return panel::Format("%@  %@", {artist, duration});
}

std::string LVMusicViewController::songCountText(std::size_t count) {
    // One song has a text of its own. Zero takes the plural form, "0 songs" in English.
    if (count == 1) return NSLocalizedString("1 song");
    return panel::Format(NSLocalizedString("%d songs"), {std::to_string(count)});
}

double LVMusicViewController::rowHeight() { return IsPad() ? 80 : WideScreen() ? 58 : 50; }

// Goes with rowHeight and stays below it in each case: 70 in a row of 80, 50 in 58 and 40 in 50.
// Change the two together.
double LVMusicViewController::artworkEdge() { return IsPad() ? 70 : WideScreen() ? 50 : 40; }

// ---- artwork ----

UIImage LVMusicViewController::getMediaArtwork(const MPMediaItem& item) const {
    // No item, no artwork and artwork that cannot be decoded all end in an empty image, for which
    // the cell code puts in a default picture.
    if (!item) return {};
    std::optional<MPMediaItemArtwork> artwork = item.artwork();
    if (!artwork) return {};
    // Decoded at its own size, then made a square of the list's edge (at the
    // screen's scale) unless it already is that wide.
    MPMediaItemArtwork::Bounds b = artwork->bounds();
    UIImage image = artwork->imageWithSize(CGSize{double(b.width), double(b.height)});
    if (!image) return {};
    double edge = artworkEdge();
    if (image.size().width != edge) image = ImageEffects::thumbnailImage(image, long(edge));
    return image;
}

UIImage LVMusicViewController::thumbnailFor(const MPMediaItem& item) {
    if (!item) return {};
    // The decimal id cannot clash with the icon keys in the same cache, since those begin with
    // "music.".
    std::string key = std::to_string(item.persistentID());
    UIImage image = thumbnailCache ? thumbnailCache->objectForKey(key) : UIImage();
    if (image) return image;
    // An empty result is not kept, so a song without artwork is asked for it again each time its
    // row is built.
    image = getMediaArtwork(item);
    if (image && thumbnailCache) thumbnailCache->setObject(image, key);
    return image;
}

UIImage LVMusicViewController::statusIcon(const char* key, const char* glyph, double size, double side) {
    // The key alone finds the image; glyph and size are not part of it. Each key must therefore be
    // used with one glyph and one size, or the first image made would be returned for the others.
    UIImage image = thumbnailCache ? thumbnailCache->objectForKey(key) : UIImage();
    if (image) return image;
    FAKIcon icon = FAKIconFont::iconWithIdentifier(glyph, size);
    icon.foregroundColor = UIColor::redColor();
    image = icon.imageWithSize({side, side});
    if (image && thumbnailCache) thumbnailCache->setObject(image, key);
    return image;
}

// ---- data source ----

const MusicListRow* LVMusicViewController::rowAt(NSIndexPath ip) const {
    // Inside a collection the answer is null, which sends callers to mediaItems. The pointer given
    // out points into itemsInGroup and lasts until the next loadMediaItems.
    if (!isTopLevel || !itemsInGroup) return nullptr;
    if (ip.section < 0 || ip.section >= long(itemsInGroup->size())) return nullptr;
    const auto& rows = (*itemsInGroup)[std::size_t(ip.section)];
    if (ip.row < 0 || ip.row >= long(rows.size())) return nullptr;
    return &rows[std::size_t(ip.row)];
}

long LVMusicViewController::numberOfSectionsInTableView(UITableView&) {
    // The playlists tab and an opened collection are single lists. An indexed tab has no sections
    // until its first load.
    if (!indexed()) return 1;
    return itemsInGroup ? long(itemsInGroup->size()) : 0;
}

long LVMusicViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    // An opened collection has one section, so the section number is not looked at.
    if (!isTopLevel) return mediaItems ? long(mediaItems->size()) : 0;
    if (!itemsInGroup || section < 0 || section >= long(itemsInGroup->size())) return 0;
    return long((*itemsInGroup)[std::size_t(section)].size());
}

std::string LVMusicViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
    if (!indexed() || section < 0 || section >= long(sectionTitles.size())) return {};
    return sectionTitles[std::size_t(section)];
}

std::vector<std::string> LVMusicViewController::sectionIndexTitlesForTableView(UITableView&) {
    return indexed() ? sectionIndexTitles : std::vector<std::string>{};
}

long LVMusicViewController::tableViewSectionForSectionIndexTitle(UITableView&, const std::string& title, long index) {
    // Maps the letter touched to its place among the sections that have rows. A title not in the
    // map falls back to its position in the index.
    auto it = indexTitleSections.find(title);
    return it != indexTitleSections.end() ? it->second : index;
}

void LVMusicViewController::tableViewWillDisplayHeaderView(UITableView&, UIView& view, long) {
    // A missing view or one that is not a label gives null from the cast, and the header keeps its
    // colour.
    if (auto* label = dynamic_cast<UILabel*>(view.viewWithTag(1))) label->setTextColor(UIColor::darkGrayColor());
}

UITableViewCellRef LVMusicViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, ip);
    UILabel* detail = cell->detailTextLabel();
    // Filled from the top list or, inside a collection, from mediaItems. An index that fits
    // neither leaves it empty, and the cell then gets just the default picture.
    MusicListRow row;
    if (const MusicListRow* top = rowAt(ip))
        row = *top;
    else if (!isTopLevel && mediaItems && ip.row >= 0 && ip.row < long(mediaItems->size()))
        row.song = (*mediaItems)[std::size_t(ip.row)];

    UIImage image;
    if (row.isCollection()) {
        std::string title = groupType_ == kGroupPlaylists ? row.playlist.name()
                            : groupType_ == kGroupArtists ? getArtist(row.collection)
                                                          : getAlbumTitle(row.collection);
        cell->textLabel().setText(title);
        if (detail) detail->setText(songCountText(row.collection.count()));
        // A collection has its picture from its representative item and shares the cache entry of
        // that song.
        image = thumbnailFor(row.collection.representativeItem());
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        // Cells are reused, so a cloud or lock mark left by an earlier song has to be taken off
        // here.
        cell->setAccessoryView(nullptr);
    } else if (row.song) {
        cell->textLabel().setText(row.song.title());
        if (detail) detail->setText(songDetailText(row.song));
        image = thumbnailFor(row.song);
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
        UIImage mark;
        double side = 0;
        // The cloud mark goes first: a song that is both in the cloud and protected shows the
        // cloud alone.
        if (row.song.isCloudItem()) {
            side = 22;
            mark = statusIcon(kCloudIconKey, "ios-cloud-download", 19.8, side);
        } else if (row.song.hasProtectedAsset()) {
            side = 25;
            mark = statusIcon(kLockIconKey, "ios-lock", 22.5, side);
        }
        if (mark) {
            auto markView = UIView::make<UIImageView>(mark);
            // The frame has the side the icon was drawn for, so the mark is shown unscaled.
            markView->setFrame(CGRect{{0, 0}, {side, side}});
            cell->setAccessoryView(markView);
        } else {
            cell->setAccessoryView(nullptr);
        }
    }
    // Reached with an empty image when there is no artwork. It also keeps a reused cell from
    // showing the picture of its former row.
    if (!image) image = LVDataCenter::sharedInstance().thumbnailForCellOfType(std::string("cell.music"));
    cell->imageView().setImage(image);
    return cell;
}
