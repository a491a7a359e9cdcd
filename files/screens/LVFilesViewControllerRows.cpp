// The file list's rows: sizes by device, the detail line and the images.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "files/screens/LVFilesViewController.h"
#include "files/screens/UIFilesTableCell.h"
#include "platform/foundation/Utf8.h"
#include "platform/ui/UIScreen.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"

using namespace lv;

namespace {

// The row measures below all go by these three classes, so a new class needs a value in each of
// them.
enum class Device { Pad, Phone, SmallPhone };

Device device() {
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) return Device::Pad;
    // The limit is exclusive: a width of 320 points is a SmallPhone, 375 a Phone.
    return UIScreen::mainScreen().bounds().size.width > 320 ? Device::Phone : Device::SmallPhone;
}

// The short date and time styles: "12/17/26, 4:05 PM".
std::string shortDateTime(std::int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm)) return {};
    // The 24-hour clock is folded to 12: hour 16 gives 4 PM, while 0 and 12 both leave 0 and are
    // written as 12, AM and PM.
    int hour = tm.tm_hour % 12;
    if (hour == 0) hour = 12;
    char buf[64];
    // tm_mon counts from 0 and tm_year from 1900, so month 11 of year 126 is printed as 12 and 26.
    std::snprintf(buf, sizeof buf, "%d/%d/%02d, %d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, hour,
                  tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

} // namespace

double LVFilesViewController::rowHeight() {
    switch (device()) {
    case Device::Pad: return 80;
    case Device::Phone: return 64;
    default: return 54;
    }
}

// Has to stay below rowHeight of the same device: the image leaves 10 points of the row free on a
// Pad and 14 on both phones.
double LVFilesViewController::thumbnailSize() {
    switch (device()) {
    case Device::Pad: return 70;
    case Device::Phone: return 50;
    default: return 40;
    }
}

// This is 1.1 times the row height, 1.1 x 64 = 70.4 for a Phone, so a change of rowHeight should
// be carried over here.
double LVFilesViewController::footerMinHeight() {
    switch (device()) {
    case Device::Pad: return 88;
    case Device::Phone: return 70.4;
    default: return 59.4;
    }
}

double LVFilesViewController::separatorLeftInset() { return device() == Device::Pad ? 100 : 66; }

// Reads the disk on each call and keeps nothing. An entry that cannot be read comes back before
// readable is set and without a detail line.
LVFilesViewController::RowInfo LVFilesViewController::rowInfo(const std::string& name) const {
    RowInfo info;
    const std::string full = fullPath(name);
    // The entry itself: a link is not followed. Its date is the birth time
    // where the file system keeps one, else the last modification.
    struct statx stx {};
    if (::statx(AT_FDCWD, full.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                &stx) != 0)
        return info;
    info.readable = true;
    // The mask tells which fields the file system really filled in; stx_btime means nothing
    // without its bit.
    const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    const std::string date = shortDateTime(t.tv_sec);
    if (S_ISREG(stx.stx_mode)) {
        info.detail = date + " - " + LVDataCenter::getReadableFileSize(stx.stx_size);
        return info;
    }
    struct stat target {};
    // A link counts as a folder when its target is one, which takes a second, following stat. A
    // link to a file, or one that leads nowhere, is no folder and shows its date without a size.
    info.isFolder = S_ISDIR(stx.stx_mode) || (S_ISLNK(stx.stx_mode) && ::stat(full.c_str(), &target) == 0 &&
                                              S_ISDIR(target.st_mode));
    info.detail = date;
    if (info.isFolder) {
        auto entries = LVDataCenter::getContentsOfFolder(full, false, false);
        // An empty folder, or one whose contents cannot be read, shows the date alone.
        if (entries && !entries->empty()) info.detail += " - " + itemsText(long(entries->size()));
    }
    return info;
}

long LVFilesViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
    return files_ ? long(files_->size()) : 0;
}

UITableViewCellRef LVFilesViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath indexPath) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    // The list may have shrunk since the table asked for its count; the cell then goes back
    // without content.
    if (!files_ || indexPath.row < 0 || indexPath.row >= long(files_->size())) return cell;
    const std::string& name = (*files_)[std::size_t(indexPath.row)];
    const std::string full = fullPath(name);
    const RowInfo info = rowInfo(name);
    const double edge = thumbnailSize();
    LVDataCenter& center = LVDataCenter::sharedInstance();

    // Cells are reused, so the style is set first and the special colours follow; image and
    // accessory are set on every path, or those of an earlier row would remain.
    LVUIStyle::initTableCellStyle(*cell);
    LVUIStyle::initTableCellImageView(*cell, !info.isFolder);
    // File names are plain bytes on disk and need not be valid UTF-8, so the label gets a cleaned
    // copy while paths use the name as it is.
    cell->textLabel().setText(validUtf8(name));
    UILabel* detail = cell->detailTextLabel();
    if (detail) detail->setText(info.detail);

    UIImage image;
    if (info.isFolder) {
        const bool locked = isFolderLocked(full);
        // The lock takes precedence over the sharing folder's image. The name is dimmed to the
        // detail colour only while the lock is in force.
        if (locked) {
            image = center.thumbnailForCellOfType(std::string("cell.folder.locked"));
            if (center.isFilesLocked() && detail) cell->textLabel().setTextColor(detail->textColor());
        } else if (dirLevel_ == 0 && name == kSharingName) {
            image = ImageEffects::thumbnailImage(UIImage::imageNamed("thumb_folder_readonly"), long(edge));
        } else {
            image = center.thumbnailForCellOfType(std::string("cell.folder"));
        }
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else {
        const MediaTypeCode type = LVHelper::getFileTypeByName(name);
        // The symbol takes 55 percent of the image's edge: 38.5 points on a Pad with its edge of
        // 70.
        auto typeIcon = [&] { return LVHelper::getFileTypeIconByName(name, 0.55 * edge, CGSize{edge, edge}); };
        if (type == MediaType::None) {
            image = typeIcon();
        } else {
            // Three steps: the file's own thumbnail, the stock image of its type, then the icon by
            // name. The play sign goes only on a real video thumbnail, not on the stock image.
            image = center.thumbnailForLocalFile(full, false);
            if (image && type == MediaType::Video) image = LVHelper::addPlayIconToImage(image);
            if (!image) {
                const char* key = type == MediaType::Music ? "cell.music"
                                  : type == MediaType::Video ? "cell.video"
                                                             : "cell.photo";
                image = center.thumbnailForCellOfType(std::string(key));
            }
            if (!image) image = typeIcon();
        }
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
    }
    cell->imageView().setImage(image);

    // Comes after all other colours so that the highlight of the selected row wins.
    if (indexPath.row == selectedFileIndex_) {
        const UIColor selected = LVUIStyle::color("Color.SelectedCellText");
        cell->textLabel().setTextColor(selected);
        if (detail) detail->setTextColor(selected.colorWithAlphaComponent(0.3));
    }
    return cell;
}

void LVFilesViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath indexPath) {
    if (isEditing_ || !files_ || indexPath.row < 0 || indexPath.row >= long(files_->size())) return;
    // A copy, so the name stays valid even if the list is replaced during the calls below.
    const std::string name = (*files_)[std::size_t(indexPath.row)];
    table.deselectRowAtIndexPath(indexPath, true);
    // The entry is looked at afresh, so a link to a folder opens like a folder, while a broken
    // link goes to didTapFileAtRow and ends at its check for existence.
    if (!rowInfo(name).isFolder) {
        didTapFileAtRow(indexPath.row);
        return;
    }
    // A locked folder opens only once the lock state is lifted: the check
    // first, then the same tap again.
    if (isFolderLocked(fullPath(name)) && LVDataCenter::sharedInstance().isFilesLocked()) {
        // The index path is kept, not the name, so the second pass checks the row against the list
        // as it is by then.
        authorizeWithCompletionHandler([this, indexPath] { tableViewDidSelectRowAtIndexPath(tableView(), indexPath); });
        return;
    }
    enterFolder(name, true);
}
