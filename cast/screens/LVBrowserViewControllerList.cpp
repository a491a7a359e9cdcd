// The server browser's listing: the rows and their cells, thumbnails, the
// "more" row and paging, the played row and its music animation.
#include <ctime>
#include <random>

#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/UIBrowserTableCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/ImageViewLoader.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "shell/NSStringTamo.h"

using namespace lv;

namespace {

// The tag by which moreCell finds its label again in a reused cell, so that the label is built
// once per cell and not on each pass.
constexpr long kMoreLabelTag = 100;

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

// The fallback stands in when the name yields no colour, so callers always have one to draw with.
UIColor Named(const char* name, UIColor fallback) { return UIColor::colorNamed(name).value_or(fallback); }

std::string LowerCase(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of non-ASCII text have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A date as a short date and a short time of the user's locale.
std::string ShortDateTime(Date date) {
    std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    // strftime returns 0 when the text does not fit the buffer. The result is then an empty
    // string, which detailLine treats as an item without a date.
    std::size_t n = std::strftime(text, sizeof text, "%x %H:%M", &tm);
    return std::string(text, n);
}

// Gives the image view as an owning pointer for the loader call. shared_from_this needs the view
// to be held by a shared_ptr already.
std::shared_ptr<UIImageView> ImageViewRef(UITableViewCell& cell) {
    return std::static_pointer_cast<UIImageView>(cell.imageView().shared_from_this());
}

} // namespace

// The cover address wins for an item of any type, a photo without one falls back to its own
// address, and anything else gets an empty key, meaning no thumbnail. The same string keys the
// memory cache and the disk cache and is the address downloaded from, so a change here affects all
// three.
std::string LVBrowserViewController::thumbnailKey(const Value& item) {
    const std::string& art = item["album_art_url"].asString();
    if (!art.empty()) return art;
    if (item["Type"].asInteger() == MediaType::Photo) return item["url"].asString();
    return {};
}

double LVBrowserViewController::thumbnailSide() { return UIBrowserTableCell::metrics().side; }

// Joins up to three parts with "; ". The first is duration and resolution, or whichever of them
// exists, else the date, else the default text; then comes the size; then the creator or the date.
// An item with resolution 1280x720, a size shown as 4 MB and a date D, but no duration, gives
// "1280x720; 4 MB; D". An item with just a date gives "D".
std::string LVBrowserViewController::detailLine(const Value& item, const std::string& defaultText) {
    std::string duration, size, date;
    double seconds = item["duration"].isNumber() ? item["duration"].asDouble() : 0;
    if (seconds != 0) duration = NSStringTamo::stringWithDuration(seconds);
    const std::string& resolution = item["resolution"].asString();
    // A size below 1 counts as unknown. The test also keeps a negative number from turning into a
    // huge one in the unsigned cast.
    if (item["size"].isNumber() && item["size"].asInteger() >= 1)
        size = LVDataCenter::getReadableFileSize(static_cast<std::uint64_t>(item["size"].asInteger()));
    if (item["date"].isDate()) date = ShortDateTime(item["date"].asDate());

    std::string line;
    // Remembers that the date already opens the line, so that it is not appended a second time at
    // the end.
    bool dateUsed = false;
    if (!duration.empty() && !resolution.empty()) line = duration + "; " + resolution;
    else if (!duration.empty()) line = duration;
    else if (!resolution.empty()) line = resolution;
    else if (!date.empty()) line = date, dateUsed = true;
    else line = defaultText;
    if (!size.empty()) line += "; " + size;
    const std::string& creator = item["creator"].asString();
    // For music the creator takes the place of the closing date. A creator spelled "unknown" in
    // any letter case counts as missing, and the date gets its turn again.
    if (item["Type"].asInteger() == MediaType::Music && !creator.empty() && LowerCase(creator) != "unknown")
        line += "; " + creator;
    else if (!date.empty() && !dateUsed)
        line += "; " + date;
    return line;
}

long LVBrowserViewController::numberOfSectionsInTableView(UITableView&) { return mediaCollection_ ? 1 : 0; }

// Adds one row after the loaded items while more can be fetched. With 40 items loaded and more to
// come there are 41 rows, and row 40 is the one drawn by moreCell. The root listing never has that
// extra row.
long LVBrowserViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
    if (!mediaCollection_) return 0;
    long rows = static_cast<long>(mediaCollection_->count());
    return rows + (isRootDir() || gotAllMedia_ ? 0 : 1);
}

double LVBrowserViewController::tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) {
    return UIBrowserTableCell::metrics().rowHeight;
}

// A reused cell still carries the text, picture and accessory of the row it showed before, so each
// of these is set again here, even when the new value is empty. A row without a dictionary behind
// it is drawn as the "more" row.
UITableViewCellRef LVBrowserViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    const Value* found = itemAt(ip.row);
    if (!found || !found->isDictionary()) return moreCell(table);
    const Value& item = *found;

    UITableViewCellRef reused = table.dequeueReusableCellWithIdentifier("MediaCell");
    // The cast gives null both when the queue had no cell and when the cell is of another class; a
    // new cell is made in either case.
    auto cell = std::dynamic_pointer_cast<UIBrowserTableCell>(reused);
    if (!cell) cell = std::make_shared<UIBrowserTableCell>(UITableViewCellStyle::Subtitle, "MediaCell");
    // A download started for the cell's earlier row could otherwise still put its picture into
    // this one.
    ImageViewLoader::cancelImageLoad(cell->imageView());
    LVUIStyle::initTableCellStyle(*cell);
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText("");

    bool container = item["IsContainer"].asBool();
    std::string title = item["Title"].asString();
    if (container && item["TitleWithCount"].isString()) title = item["TitleWithCount"].asString();
    std::optional<std::string> detail;
    if (isOurServer()) {
        // When the root of our own server has a single entry and the WorkAsServer setting is off,
        // the "empty list" message becomes the title and the entry's own title moves to the second
        // line.
        if (isRootDir() && mediaCollection_->count() == 1 &&
            !UserDefaults::standard().boolForKey("WorkAsServer")) {
            detail = item["Title"].asString();
            title = NSLocalizedString("MSG_EMPTY_LIST");
        } else if (!container) {
            // Items of our own server lose everything from the first " (" on, so "Clip (12)" is
            // shown as "Clip". Folders keep their full title, which may carry a count.
            std::size_t cut = title.find(" (");
            if (cut != std::string::npos) title.resize(cut);
        }
    }
    cell->textLabel().setText(title);
    std::int64_t type = item["Type"].asInteger();
    LVUIStyle::initTableCellImageView(*cell, !container && type != MediaType::Playlist);
    // Keeps the address of the item in the listing, not a copy. delaySetImage compares this
    // address later to learn whether the cell still shows the same item.
    cell->dicMedia = &item;
    cell->setAccessoryView(nullptr);

    // Folders are finished inside this branch: they get no thumbnail lookup and no line from
    // detailLine.
    if (container) {
        cell->imageView().setImage(LVDataCenter::sharedInstance().thumbnailForCellOfType(std::string("cell.folder")));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        if (detail && cell->detailTextLabel()) cell->detailTextLabel()->setText(*detail);
        applySelection(*cell, ip.row);
        return cell;
    }
    cell->setAccessoryType(UITableViewCellAccessoryType::None);

    UIImage placeholder;
    std::string defaultText;
    double s = thumbnailSide();
    LVDataCenter& data = LVDataCenter::sharedInstance();
    switch (type) {
    case MediaType::Photo:
        placeholder = data.thumbnailForCellOfType(std::string("cell.photo"));
        defaultText = NSLocalizedString("FILE_Image");
        break;
    case MediaType::Video:
        placeholder = data.thumbnailForCellOfType(std::string("cell.video"));
        defaultText = NSLocalizedString("FILE_Video");
        break;
    case MediaType::Music:
        placeholder = data.thumbnailForCellOfType(std::string("cell.music"));
        defaultText = NSLocalizedString("FILE_Music");
        break;
    case MediaType::Files:
        // Without a title there is no name to choose an icon by, and the placeholder stays empty.
        if (!item["Title"].asString().empty())
            placeholder = LVHelper::getFileTypeIconByName(item["Title"].asString(), 0.55 * s, CGSize{s, s});
        break;
    case MediaType::Playlist: placeholder = playlistPicture(cell->imageView().frame().size.width); break;
    default: break;
    }
    // An empty image is set on purpose when there is no placeholder, or the reused cell would keep
    // its previous picture.
    if (placeholder) cell->imageView().setImage(placeholder);
    else cell->imageView().setImage(UIImage());

    // Has to follow the placeholder: a thumbnail found in memory is set at once and must replace
    // the placeholder, not be replaced by it.
    loadThumbnail(*cell, item, placeholder);
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText(detail ? *detail : detailLine(item, defaultText));
    // Comes last because it recolours the labels and tints the picture that the steps above have
    // put in place.
    applySelection(*cell, ip.row);
    return cell;
}

// Draws the tinted symbol in the middle of a canvas 1.5 times its size, leaving a quarter of the
// symbol's size as margin on each side. A width of 60 asks for point size 40; if the symbol
// measures 40 by 40, it lands at (10, 10) on a 60 by 60 canvas. A width of 0, as before layout, is
// replaced by the normal thumbnail side.
UIImage LVBrowserViewController::playlistPicture(double width) {
    if (width <= 0) width = thumbnailSide();
    double point = width / 1.5;
    UIImage symbol = UIImage::systemImageNamed("music.note.list",
                                               UIImageSymbolConfiguration::configurationWithPointSize(point));
    if (!symbol) return UIImage();
    symbol = symbol.imageWithTintColor(Named("Color.MainApp", UIColor::systemBlueColor()));
    CGSize size = symbol.size();
    auto ctx = GraphicsContext::imageContext(CGSize{size.width * 1.5, size.height * 1.5}, false,
                                             UIScreen::mainScreen().scale());
    if (!ctx) return UIImage();
    ctx->drawImage(symbol, CGRect{{size.width / 4, size.height / 4}, size});
    return std::move(*ctx).takeImage();
}

// Tries the quickest source first. The memory cache holds finished thumbnails, which are shown
// directly. Pictures from the disk cache or the network still have to be shrunk, so they go
// through delaySetImage, which also fills the memory cache for the next time the row appears.
void LVBrowserViewController::loadThumbnail(UIBrowserTableCell& cell, const Value& item, const UIImage& placeholder) {
    std::string key = thumbnailKey(item);
    // Ends the work for items without a picture, whose key is empty; a key of one character is
    // turned away too.
    if (key.size() < 2) return;
    if (UIImage cached = thumbnailCache_ ? thumbnailCache_->objectForKey(key) : UIImage()) {
        cell.imageView().setImage(cached);
        return;
    }
    if (UIImage disk = ImageCache::sharedImageCache().imageFromDiskCacheForKey(key)) {
        delaySetImage(disk, &cell, &item);
        return;
    }
    // The answer may come after the screen or the cell is gone, so the callback holds both weakly.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<UIView> weakCell = cell.shared_from_this();
    const Value* media = &item;
    ImageViewLoader::setImageWithURL(
        ImageViewRef(cell), key, placeholder, UIActivityIndicatorViewStyle::Medium,
        [this, alive, weakCell, media, placeholder](const UIImage& image, const std::optional<Error>&) {
            auto c = std::dynamic_pointer_cast<UIBrowserTableCell>(weakCell.lock());
            // The alive test must stay ahead of view(), which is called on this controller. A
            // screen that is in no window skips the update as well.
            if (alive.expired() || !c || !view().window() || !image) return;
            // Puts the placeholder back first, so that the cross-dissolve in delaySetImage starts
            // from it and not from the full picture.
            c->imageView().setImage(placeholder);
            delaySetImage(image, c.get(), media);
        });
}

// Shrinks the picture right away, marks videos with a play icon, and leaves showing it to a later
// turn of the main loop. By then the cell may serve another row, which is why the posted step
// checks it again.
void LVBrowserViewController::delaySetImage(const UIImage& image, UIBrowserTableCell* cell, const Value* item) {
    if (!image || !cell || !item) return;
    UIImage thumb = ImageEffects::thumbnailImage(image, static_cast<long>(thumbnailSide()));
    if (thumb && (*item)["Type"].asInteger() == MediaType::Video) thumb = LVHelper::addPlayIconToImage(thumb);
    std::string key = thumbnailKey(*item);
    if (!thumb || key.empty()) return;
    static std::mt19937 random{std::random_device{}()};
    // The low 16 bits run from 0 to 65535, so the fade lasts from 0.1 to 1.1 seconds. Thumbnails
    // that arrive together therefore fade in at different speeds.
    double duration = 0.1 + static_cast<double>(random() & 0xffff) / 65535.0;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<UIView> weakCell = cell->shared_from_this();
    // From here on the item serves as a bare address to compare. The posted step must not read
    // through it, as the listing may have changed meanwhile.
    const void* media = item;
    RunLoop::main().post([this, alive, weakCell, media, thumb, key, duration] {
        auto c = std::dynamic_pointer_cast<UIBrowserTableCell>(weakCell.lock());
        if (alive.expired()) return;
        // A reused cell shows another item now: the thumbnail is kept, not shown.
        if (!c || c->dicMedia != media) {
            if (thumbnailCache_) thumbnailCache_->setObject(thumb, key);
            return;
        }
        UIImageView* iv = &c->imageView();
        UIView::transitionWithView(
            iv, duration, UIViewAnimationOptionTransitionCrossDissolve, [iv, thumb] { iv->setImage(thumb); },
            [this, alive, thumb, key](bool) {
                // The thumbnail enters the memory cache when the fade ends, whatever the
                // completion flag says.
                if (!alive.expired() && thumbnailCache_) thumbnailCache_->setObject(thumb, key);
            });
    });
}

// Runs for item cells as they are filled. A row that is not the selected one just loses its
// accessory. The selected row is recoloured and then gets either the tinted picture that answers a
// tap or, while something plays, the music animation.
void LVBrowserViewController::applySelection(UITableViewCell& cell, long row) {
    if (selectedFileIndex_ != row || row < 0) {
        cell.setAccessoryView(nullptr);
        return;
    }
    UIColor selected = Named("Color.SelectedCellText", UIColor::systemBlueColor());
    cell.textLabel().setTextColor(selected);
    if (cell.detailTextLabel()) cell.detailTextLabel()->setTextColor(selected.colorWithAlphaComponent(0.6));
    // didSelectItemRow sets this flag just before it redraws the row. Clearing it here makes the
    // effect happen once per tap and not again on later reloads. This pass ends without the music
    // animation, which arrives with the reload from addMusicPlayingAnimation.
    if (justClicked_) {
        justClicked_ = false;
        UIImageView* iv = &cell.imageView();
        UIImage blended = iv->image() ? LVUIStyle::blendImage(iv->image(), selected, 3) : UIImage();
        if (autoPlay_) iv->setImage(blended);
        else
            UIView::transitionWithView(iv, 0.5, UIViewAnimationOptionTransitionFlipFromLeft,
                                       [iv, blended] { iv->setImage(blended); });
        return;
    }
    if (currentMediaItemsType_ == MediaType::Photo) return;
    PLT_MediaCtrlPoint* cp = ctrlPoint();
    if (cp && cp->lastTransportState() == 3 && ivMusicPlaying_) {
        if (!ivMusicPlaying_->isAnimating()) ivMusicPlaying_->startAnimating();
        // One animation view serves the whole listing, and a view can sit in just one cell, here
        // the selected one.
        cell.setAccessoryView(ivMusicPlaying_);
    }
}

// The row has two looks: a spinner while loadingMore_ is set, and a ". . ." label otherwise. The
// label stays in its cell and is found by tag, while the spinner belongs to the controller and
// lives for one load.
UITableViewCellRef LVBrowserViewController::moreCell(UITableView& table) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier("MoreMediaCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "MoreMediaCell");
    LVUIStyle::initTableCellStyle(*cell);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    // The width of 320 serves when there is no table yet. The frame is used to centre the spinner:
    // in a row of 320 by 60, a spinner of 20 by 20 starts at (150, 20).
    CGRect frame{{0, 0}, {tableView_ ? tableView_->bounds().size.width : 320.0, UIBrowserTableCell::metrics().rowHeight}};
    UIView* label = cell->viewWithTag(kMoreLabelTag);
    if (loadingMore_) {
        if (!activatorLoadingMore_) {
            activatorLoadingMore_ = std::make_shared<UIActivityIndicatorView>(
                IsPad() ? UIActivityIndicatorViewStyle::Large : UIActivityIndicatorViewStyle::Medium);
            activatorLoadingMore_->color = Named("Color.MainApp", UIColor::systemBlueColor());
            CGSize size = activatorLoadingMore_->intrinsicContentSize();
            activatorLoadingMore_->setFrame(
                CGRect{{(frame.size.width - size.width) / 2, (frame.size.height - size.height) / 2}, size});
            activatorLoadingMore_->startAnimating();
            cell->addSubview(activatorLoadingMore_);
        }
        if (label) label->setHidden(true);
    } else {
        if (!label) {
            auto made = std::make_shared<UILabel>(frame);
            made->setTextAlignment(NSTextAlignment::Center);
            made->setTextColor(UIColor::grayColor());
            double size = IsPad() ? 20 : UIScreen::mainScreen().bounds().size.width > 320 ? 17 : 16;
            made->setFont(LVUIStyle::boldFontOfSize(size));
            made->setTag(kMoreLabelTag);
            made->setText(". . .");
            // The label must be inside the cell before the constraints are activated, because they
            // tie the two together and need a common ancestor.
            cell->addSubview(made);
            // Left on, this would turn the label's frame into constraints of its own that compete
            // with the four anchors below.
            made->setTranslatesAutoresizingMaskIntoConstraints(false);
            NSLayoutConstraint::activateConstraints({
                made->leadingAnchor().constraintEqualToAnchor(cell->leadingAnchor()),
                made->trailingAnchor().constraintEqualToAnchor(cell->trailingAnchor()),
                made->topAnchor().constraintEqualToAnchor(cell->topAnchor()),
                made->bottomAnchor().constraintEqualToAnchor(cell->bottomAnchor()),
            });
            // The raw pointer stays valid after made goes out of scope, since the cell now owns
            // the label as its subview.
            label = made.get();
        }
        label->setHidden(false);
        // The spinner is dropped, not just hidden, so that the next load builds a new one in
        // whichever cell then serves as this row.
        if (activatorLoadingMore_) {
            activatorLoadingMore_->stopAnimating();
            activatorLoadingMore_->removeFromSuperview();
            activatorLoadingMore_.reset();
        }
    }
    return cell;
}

// Also called from code: onEndOfPlay and stepByButton use it to play the row they have chosen, so
// it must not count on a real touch.
void LVBrowserViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    const Value* item = itemAt(ip.row);
    if (!item) {
        // Keeps a second tap from starting another load while one is running.
        if (gotAllMedia_ || loadingMore_ || !mediaCollection_) return;
        // The flag must be set before the row is redrawn, or moreCell would show the label again.
        // The short delay gives the run loop time to draw the spinner before the load begins.
        loadingMore_ = true;
        table.reloadRowsAtIndexPaths({ip}, UITableViewRowAnimation::None);
        RunLoop::main().schedule(seconds(0.1), [this] { loadMoreMediaItems(); }, this);
        return;
    }
    if (item->isDictionary() && (*item)["IsContainer"].asBool()) folderPressed(item->asDictionary());
    else didSelectItemRow(ip.row);
}

void LVBrowserViewController::scrollViewDidEndDragging(UIScrollView& scrollView, bool) {
    if (gotAllMedia_ || loadingMore_ || !mediaCollection_ || isRootDir()) return;
    // Loads the next page when the list was pulled more than 65 points past its end. With content
    // 2000 high in a frame of 600, an offset of 1465 is not yet enough and 1466 is.
    if (scrollView.contentOffset().y + scrollView.frame().size.height <= scrollView.contentSize().height + 65) return;
    loadingMore_ = true;
    if (tableView_) tableView_->reloadData();
    RunLoop::main().schedule(seconds(0.1), [this] { loadMoreMediaItems(); }, this);
}

// Without a listing there is nothing to extend, so the screen is popped instead.
void LVBrowserViewController::loadMoreMediaItems() {
    if (!mediaCollection_) {
        loadingMore_ = false;
        if (UINavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    loadingMore_ = true;
    // The number of loaded items doubles as the start of the next page: after 40 items, numbered 0
    // to 39, the request starts at 40.
    browse(static_cast<std::int64_t>(mediaCollection_->count()), kPageSize,
           &LVBrowserViewController::onMoreMediaItemsLoaded);
}

// loadingMore_ is cleared before anything else, so that the next tap or pull can load again
// whatever came back. A missing page counts as zero items received.
void LVBrowserViewController::onMoreMediaItemsLoaded(std::optional<BrowseCollection> page) {
    loadingMore_ = false;
    if (!mediaCollection_) {
        if (UINavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    std::int64_t received = page ? static_cast<std::int64_t>(page->count()) : 0;
    // A short page is taken as the end of the listing, unless an estimate is known. The estimate
    // then decides alone: with 120 expected and 100 loaded, the "more" row stays even after a
    // short page.
    gotAllMedia_ = received < kShortPage;
    if (page)
        for (const std::string& key : page->allKeysOrdered())
            if (const Value* v = page->objectForKey(key)) mediaCollection_->setObject(*v, key);
    if (estimatedMediaCount > 0)
        gotAllMedia_ = static_cast<std::int64_t>(mediaCollection_->count()) >= estimatedMediaCount;
    if (tableView_) tableView_->reloadData();
}

void LVBrowserViewController::resetSelectedRow() {
    if (selectedFileIndex_ < 0) return;
    long row = static_cast<long>(selectedFileIndex_);
    // Cleared before the row is redrawn, because applySelection compares against it and would
    // otherwise highlight the row again. The media type is wiped too, so callers that need either
    // value must read it first.
    selectedFileIndex_ = -1;
    currentMediaItemsType_ = 0;
    // The listing may have become shorter since the row was selected, so its index is checked
    // before the table is asked to redraw it.
    if (tableView_ && row < tableViewNumberOfRowsInSection(*tableView_, 0))
        tableView_->reconfigureRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)});
}

// Builds the animation view on first use but does not place it. The reload at the end makes
// applySelection put it into the selected row if the renderer reports that it is playing. Photos
// get no animation.
void LVBrowserViewController::addMusicPlayingAnimation() {
    if (selectedFileIndex_ < 0 || currentMediaItemsType_ == MediaType::Photo) return;
    if (!ivMusicPlaying_) {
        double side = IsPad() ? 32 : 16;
        ivMusicPlaying_ = std::make_shared<UIImageView>();
        ivMusicPlaying_->setFrame(CGRect{{0, 0}, {side, side}});
        ivMusicPlaying_->setContentMode(UIViewContentMode::ScaleAspectFit);
        UIColor tint = Named("Color.MainApp", UIColor::systemBlueColor());
        for (int i = 0; i < 4; ++i) {
            UIImage frame = UIImage::imageNamed("audio_play_animation_" + std::to_string(i));
            if (frame) ivMusicPlaying_->animationImages.push_back(LVUIStyle::blendImage(frame, tint, 0));
        }
        ivMusicPlaying_->animationDuration = 1.0;
        // Zero means that the animation repeats without end.
        ivMusicPlaying_->animationRepeatCount = 0;
    }
    // Taken out of its old cell first, so that a row played earlier does not keep it.
    ivMusicPlaying_->removeFromSuperview();
    if (tableView_) tableView_->reloadData();
}

// The view itself is kept for the next play; it is just stopped and taken out of its cell.
void LVBrowserViewController::removeMusicPlayingAnimation() {
    if (!ivMusicPlaying_) return;
    if (ivMusicPlaying_->isAnimating()) ivMusicPlaying_->stopAnimating();
    ivMusicPlaying_->removeFromSuperview();
}
