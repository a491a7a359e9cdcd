/*
 * Shows the assets of one album, or of the collections in a collection list, as a sectioned grid,
 * and hands the whole flattened set to the photo viewer when a cell is tapped. buildSections
 * fetches and counts into a separate value, installSections moves that value in under dataMutex_,
 * and the data source, header and footer methods read from there. A library change marks a reload
 * as pending, waits briefly, rebuilds on the global queue and installs the result on the main run
 * loop before reloadData. photoCollection must be set before viewDidLoad, which does the first
 * fetch. viewWillAppear computes the cell widths that the layout callbacks and thumbnailSize rely
 * on.
 */
#include "library/screens/LVPhotosViewController.h"

#include <algorithm>
#include <cctype>

#include "library/LVAssetHelper.h"
#include "library/screens/LVAssetGridCell.h"
#include "library/screens/LVAssetGridFooterView.h"
#include "library/screens/LVAssetGridHeaderView.h"
#include "library/screens/LVPhotoViewController.h"
#include "library/screens/LVPhotoViewTransition.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/KeyWindow.h"
#include "shell/LVHelper.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

// Narrows the range [b, e) from both ends, so text of nothing but spaces gives an empty string.
// The casts matter because std::isspace is undefined for negative values, which UTF-8 bytes can be
// where char is signed.
std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A count with grouping separators ("12,345").
std::string Grouped(std::int64_t n) {
    // The sign is left out of the digits so that it does not shift the grouping; it comes back at
    // the return.
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 12345 gets it at
        // i = 2, with three left. The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (n < 0 ? "-" : "") + out;
}

// The part with its one object placeholder filled; nullopt when it has not exactly one.
std::optional<std::string> Filled(const std::string& part, const std::string& value) {
    std::size_t at = part.find("%@");
    // The second search starts behind the two characters of the first match, so it finds only a
    // further placeholder.
    if (at == std::string::npos || part.find("%@", at + 2) != std::string::npos) return std::nullopt;
    return part.substr(0, at) + value + part.substr(at + 2);
}

} // namespace

// Ties the scene to a factory and the segue to the viewer's scene, so a tap can open the viewer by
// the segue's name alone.
void LVPhotosViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVPhotosViewController>(); });
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, kSceneIdentifier, kShowPhotoSegue,
                                LVPhotoViewController::kSceneIdentifier);
}

// imageManager_ is made in the initializer because resetCachedAssets uses it at once. The observer
// is registered as a plain this, which the destructor has to take back.
LVPhotosViewController::LVPhotosViewController() : imageManager_(std::make_shared<PHCachingImageManager>()) {
    resetCachedAssets();
    PHPhotoLibrary::sharedPhotoLibrary().registerChangeObserver(this);
    observing_ = true;
}

// Withdraws the two places that were given a plain this: the observer registration and the delayed
// reload scheduled with this as its target. The reload's blocks hold weak pointers instead and
// stop when the controller is gone.
LVPhotosViewController::~LVPhotosViewController() {
    if (observing_) PHPhotoLibrary::sharedPhotoLibrary().unregisterChangeObserver(this);
    RunLoop::main().cancelTarget(this);
}

// Hands out a copy made under the lock, so a caller can walk the sections while a reload installs
// new ones.
std::vector<PHFetchResult<PHAsset>> LVPhotosViewController::assetResults() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return assetResults_;
}

bool LVPhotosViewController::reloadPending() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return reloadPending_;
}

// Reads 0 from the moment photoLibraryDidChange accepts a change until sections are next
// installed.
std::int32_t LVPhotosViewController::photosCount() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return photosCount_;
}

std::int32_t LVPhotosViewController::videosCount() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return videosCount_;
}

// Turns points into pixels: a cell of 93 points at scale 3 asks for 279. The cells and the
// preheating both take their size from here, so the prepared images fit the requests. It is zero
// until viewWillAppear has set the width.
CGSize LVPhotosViewController::thumbnailSize() const {
    const double side = gridCellWidth_ * UIScreen::mainScreen().scale();
    return {side, side};
}

// ---- loading ----

void LVPhotosViewController::viewDidLoad() {
    UICollectionViewController::viewDidLoad();
    UICollectionView& cv = collectionView();
    cv.registerCell(LVAssetGridCell::kReuseIdentifier, [] { return std::make_shared<LVAssetGridCell>(); });
    cv.registerSupplementaryView(UICollectionElementKindSectionHeader, LVAssetGridHeaderView::kReuseIdentifier,
                                 [] { return std::make_shared<LVAssetGridHeaderView>(); });
    cv.registerSupplementaryView(UICollectionElementKindSectionFooter, LVAssetGridFooterView::kReuseIdentifier,
                                 [] { return std::make_shared<LVAssetGridFooterView>(); });
    // An untitled collection is named by its start date; with neither, the title stays as it was.
    if (auto t = localizedTitleOf(photoCollection))
        setTitle(*t);
    else if (auto start = startDateOf(photoCollection))
        setTitle(LVAssetHelper::fullStyleDateText(*start));
    loadCollectionPhotos();
    cv.contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Always;
    // The tag of 1 says that the first appearance still has to scroll to the end. viewWillAppear
    // clears it, so returning from the viewer keeps the scroll position.
    cv.setTag(1);
    focusedIndexPath.reset();
}

// Fills only a local value and takes no lock, so it can run on the global queue while the main
// thread serves the grid. A null album or list gives no sections.
LVPhotosViewController::Sections LVPhotosViewController::buildSections() const {
    Sections s;
    if (const auto* album = std::get_if<PHAssetCollection>(&photoCollection)) {
        // The fetch result is added even when it holds nothing, so an empty album is still one
        // section and later changes can be compared with it.
        if (*album) s.assetResults.push_back(PHAsset::fetchAssetsInAssetCollection(*album, nullptr));
    } else if (const auto* list = std::get_if<PHCollectionList>(&photoCollection)) {
        if (*list) {
            s.collectionResult = PHCollectionList::fetchCollectionsInCollectionList(*list, nullptr);
            for (const auto& c : s.collectionResult)
                if (c) s.assetResults.push_back(PHAsset::fetchAssetsInAssetCollection(c, nullptr));
        }
    }
    for (const auto& r : s.assetResults)
        for (const auto& a : r) {
            // Assets of other media types stay in their section but enter neither count.
            if (a.mediaType() == PHAssetMediaType::Image) ++s.photos;
            else if (a.mediaType() == PHAssetMediaType::Video) ++s.videos;
        }
    return s;
}

// All four members change under one hold of the lock, so the sections and their counts stay in
// step. With the grid on screen a reloadData has to follow, or the collection view works with
// outdated item counts.
void LVPhotosViewController::installSections(Sections s) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    assetResults_ = std::move(s.assetResults);
    collectionResult_ = std::move(s.collectionResult);
    photosCount_ = s.photos;
    videosCount_ = s.videos;
}

// loading_ is up while the fetch runs; a rebuild after a library change tests the same flag and
// then does without its own fetch.
void LVPhotosViewController::loadCollectionPhotos() {
    loading_ = true;
    installSections(buildSections());
    loading_ = false;
}

// ---- appearing ----

void LVPhotosViewController::viewWillAppear(bool animated) {
    UICollectionViewController::viewWillAppear(animated);
    UINavigationController* nav = navigationController();
    // As the delegate, this controller is asked for the animation of each push and pop.
    if (nav) nav->setDelegate(this);

    const CGRect screen = UIScreen::mainScreen().bounds();
    const double shorter = std::min(screen.width(), screen.height());
    // Based on the shorter side, so rotation does not alter it. A phone fits four columns with
    // three gaps of 1: (375 - 3) / 4 = 93. A Pad fits five columns with four gaps and two insets
    // of 20, which make the 120.
    gridCellWidth_ = IsPad() ? (shorter - 120) / 5 : (shorter - 3) * 0.25;
    const bool landscape = KeyWindow::IsLandscape();
    const double longer = landscape ? screen.width() : screen.height();
    double margin = 0;
    // The larger of the two safe area insets along the long side is later taken off both ends.
    // Without a key window the margin stays 0.
    if (UIWindow* key = KeyWindow::GetKeyWindow()) {
        const UIEdgeInsets in = key->safeAreaInsets();
        margin = landscape ? std::max(in.left, in.right) : std::max(in.top, in.bottom);
    }
    // Seven columns with six gaps: 6 points on a phone, and on a Pad 6 * 20 plus two insets of 20,
    // or 160. A phone with a long side of 812 and a margin of 44 gets (812 - 88 - 6) / 7, about
    // 102.6.
    gridCellWidthLandscape_ = IsPad() ? (longer - 2 * margin - 160) / 7 : (longer - 2 * margin - 6) / 7;
    // The layout must forget frames made with the old widths before updateCachedAssets asks it
    // which elements lie in the preheated area.
    collectionView().collectionViewLayout().invalidateLayout();
    updateCachedAssets();

    UICollectionView& cv = collectionView();
    if (cv.tag() == 1) {
        cv.setTag(0);
        std::vector<PHFetchResult<PHAsset>> sections = assetResults();
        // With no sections, or an empty last one, the scroll offset is left alone.
        if (!sections.empty() && sections.back().count() > 0) {
            std::weak_ptr<UIViewController> weak = weak_from_this();
            // Posted so that it runs after this appearance callback has returned. By then the
            // controller may be gone, hence the weak pointer.
            RunLoop::main().post([weak] {
                auto self = std::dynamic_pointer_cast<LVPhotosViewController>(weak.lock());
                if (!self) return;
                UICollectionView& v = self->collectionView();
                // The content size and insets read next are only right once the layout is done.
                v.layoutIfNeeded();
                // The end above the bars: the last row and the footer lie
                // over the bottom inset (the tab bar's), not under it.
                const UIEdgeInsets inset = v.adjustedContentInset();
                // For content of 2000, a bottom inset of 83 and a height of 812 the offset is
                // 1271, which puts the end of the content at 729, just above the inset. Content
                // that fits together with its insets is not moved.
                const double content = v.contentSize().height, height = v.bounds().height();
                if (content + inset.top + inset.bottom > height)
                    v.setContentOffset({0, content + inset.bottom - height});
            });
        }
    }
}

void LVPhotosViewController::viewWillDisappear(bool animated) {
    UICollectionViewController::viewWillDisappear(animated);
    UINavigationController* nav = navigationController();
    // Gives up the delegate only when leaving the navigation stack. While the viewer is pushed on
    // top it must stay, so that the way back is animated too. The comparison spares a delegate
    // someone else has set since.
    if (isMovingFromParentViewController() && nav && nav->delegate() == this) nav->setDelegate(nullptr);
}

void LVPhotosViewController::didReceiveMemoryWarning() {
    UICollectionViewController::didReceiveMemoryWarning();
    // Also clears the remembered area, so preheating starts over at the next update.
    resetCachedAssets();
}

// ---- layout ----

long LVPhotosViewController::numberOfSectionsInCollectionView(UICollectionView&) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return static_cast<long>(assetResults_.size());
}

long LVPhotosViewController::collectionViewNumberOfItemsInSection(UICollectionView&, long section) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    // An index outside the installed sections counts as empty instead of reading past the vector.
    if (section < 0 || section >= static_cast<long>(assetResults_.size())) return 0;
    return static_cast<long>(assetResults_[static_cast<std::size_t>(section)].count());
}

std::optional<CGSize> LVPhotosViewController::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, Layout&,
                                                                                         NSIndexPath) {
    // Picks between the two widths by the orientation at the time of the call; the widths
    // themselves change only in viewWillAppear.
    const double side = KeyWindow::IsLandscape() ? gridCellWidthLandscape_ : gridCellWidth_;
    return CGSize{side, side};
}

std::optional<UIEdgeInsets> LVPhotosViewController::collectionViewLayoutInsetForSectionAtIndex(UICollectionView&,
                                                                                               Layout&, long) {
    // These 20 points, and those of the two spacing methods below, are part of the 120 and 160 in
    // viewWillAppear. Changing one without the other breaks the column count.
    const double in = IsPad() ? 20 : 0;
    return UIEdgeInsets{in, in, in, in};
}

std::optional<double> LVPhotosViewController::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    UICollectionView&, Layout&, long) {
    return IsPad() ? 20.0 : 1.0;
}

std::optional<double> LVPhotosViewController::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    UICollectionView&, Layout&, long) {
    return IsPad() ? 20.0 : 1.0;
}

std::optional<CGSize> LVPhotosViewController::collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView& v,
                                                                                                  Layout&, long) {
    // Headers appear only from two sections up. numberOfSectionsInCollectionView takes dataMutex_,
    // which is not recursive, so this must not be called with the lock held.
    if (numberOfSectionsInCollectionView(v) < 2) return CGSize{0, 0};
    return CGSize{v.bounds().width(), 50};
}

std::optional<CGSize> LVPhotosViewController::collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView& v,
                                                                                                  Layout&,
                                                                                                  long section) {
    const long sections = numberOfSectionsInCollectionView(v);
    // Only the last section can have a footer, and only above 24 photos and videos: 24 give none,
    // 25 do. While a reload is pending the counts are 0, so the footer has no height.
    if (section == sections - 1 && photosCount() + videosCount() > 24) return CGSize{v.bounds().width(), 50};
    return CGSize{0, 0};
}

// ---- cells, header and footer ----

UICollectionViewCellRef LVPhotosViewController::collectionViewCellForItemAtIndexPath(UICollectionView& v,
                                                                                     NSIndexPath ip) {
    auto cell = std::dynamic_pointer_cast<LVAssetGridCell>(
        v.dequeueReusableCellWithReuseIdentifier(LVAssetGridCell::kReuseIdentifier, ip));
    if (!cell) return nullptr;
    // One placeholder for every cell: decoded once, and its copy at the cell's
    // size is made once too.
    static const UIImage placeholder = UIImage::imageNamed("thumb_photo");
    cell->setThumbnailImage(placeholder);
    PHAsset asset;
    {
        // The lock covers just the lookup; the asset is copied out and the image is requested
        // without it.
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (ip.section >= 0 && ip.section < static_cast<long>(assetResults_.size()))
            asset = assetResults_[static_cast<std::size_t>(ip.section)].objectAtIndex(static_cast<std::size_t>(ip.item()));
    }
    if (!asset) return cell;
    // Has to be set before the request, because the handler compares it to decide whether the
    // image still belongs to this cell.
    cell->setRepresentedAssetIdentifier(asset.localIdentifier());
    cell->setFavorite(asset.isFavorite());
    if (asset.mediaSubtypes() & PHAssetMediaSubtypePhotoLive) cell->setAssetBadgeImage(LVAssetGridCell::livePhotoBadge());
    // Comes after the live photo test, so for a video its own badge is the one that stays.
    if (asset.mediaType() == PHAssetMediaType::Video) {
        cell->setAssetBadgeImage(LVAssetGridCell::videoBadge());
        cell->setDuration(LVAssetGridCell::durationText(asset.duration()));
    }
    std::weak_ptr<LVAssetGridCell> weakCell = cell;
    const std::string id = asset.localIdentifier();
    // By the time the image arrives the cell may be gone or reused for another asset. The weak
    // pointer covers the first case and the identifier the second; such an image is dropped, and a
    // nil one leaves the placeholder in place.
    imageManager_->requestImageForAsset(
        asset, thumbnailSize(), PHImageContentMode::AspectFit, nullptr,
        [weakCell, id](const UIImage& image, const PHImageResultInfo&) {
            auto c = weakCell.lock();
            if (!c || c->representedAssetIdentifier() != id || image.isNil()) return;
            // On a Pad an image without a badge is shown whole inside the square, while one with a
            // badge fills it and is cropped.
            if (IsPad())
                c->imageView->setContentMode(c->assetBadgeImage().isNil() ? UIViewContentMode::ScaleAspectFit
                                                                          : UIViewContentMode::ScaleAspectFill);
            c->setThumbnailImage(image);
        });
    return cell;
}

std::optional<PHAssetCollection> LVPhotosViewController::sectionCollection(long section) const {
    // The album answers for any section number. It can itself be null, so callers test both the
    // optional and the collection in it.
    if (const auto* album = std::get_if<PHAssetCollection>(&photoCollection)) return *album;
    std::lock_guard<std::mutex> lock(dataMutex_);
    // The negative test comes first because the cast would turn -1 into a huge index.
    if (section < 0 || static_cast<std::size_t>(section) >= collectionResult_.count()) return std::nullopt;
    return collectionResult_.objectAtIndex(static_cast<std::size_t>(section));
}

// With the English texts, 3 photos and 1 video give "3 Photos, 1 Video", and 3 photos alone give
// "3 Photos". Two zero counts give an empty string.
std::string LVPhotosViewController::assetsCountText(std::int64_t photos, std::int64_t videos) {
    // The text's two parts, "%@ Photos" and "%@ Videos"; a count of one takes
    // the part of the singular text instead ("%@ Photo, %@ Video") where the
    // language has one.
    auto parts = [](const char* key) -> std::optional<std::pair<std::string, std::string>> {
        const std::string text = NSLocalizedString(key);
        const std::size_t comma = text.find(',');
        // A key that comes back unchanged has no translation. Without exactly one comma the text
        // cannot be divided into a photo part and a video part.
        if (text == key || comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
            return std::nullopt;
        return std::make_pair(Trimmed(text.substr(0, comma)), Trimmed(text.substr(comma + 1)));
    };
    const auto plural = parts("PHOTOS_AssetsCount");
    if (!plural) return {};
    // Missing singular text is no failure; the plural parts then serve for a count of one as well.
    const auto singular = parts("PHOTOS_AssetsCountOne");
    const std::string& first = photos == 1 && singular ? singular->first : plural->first;
    const std::string& second = videos == 1 && singular ? singular->second : plural->second;
    std::optional<std::string> p = Filled(first, Grouped(photos)), v = Filled(second, Grouped(videos));
    // Both parts must fill even if only one will be shown, so a text with a wrong placeholder
    // gives nothing at all.
    if (!p || !v) return {};
    if (photos > 0 && videos > 0) return *p + ", " + *v;
    if (videos > 0) return *v;
    if (photos > 0) return *p;
    return {};
}

UICollectionReusableViewRef LVPhotosViewController::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView& v, const std::string& kind, NSIndexPath ip) {
    const double width = v.bounds().width();
    if (kind == UICollectionElementKindSectionHeader) {
        auto header = std::dynamic_pointer_cast<LVAssetGridHeaderView>(
            v.dequeueReusableSupplementaryViewOfKind(kind, LVAssetGridHeaderView::kReuseIdentifier, ip));
        if (!header) return nullptr;
        // The view may have served another section before, so its old texts go first; the early
        // return below then leaves a blank header.
        header->title->setText("");
        header->subTitle->setText("");
        std::optional<PHAssetCollection> c = sectionCollection(ip.section);
        if (!c || !*c) return header;
        if (c->localizedTitle()) {
            header->title->setText(*c->localizedTitle());
            std::string dates;
            // The interval needs both ends; with one date missing the subtitle stays empty.
            if (c->startDate() && c->endDate())
                dates = LVHelper::getDateIntervalStringFrom(*c->startDate(), *c->endDate(), 2);
            // The folder library knows no places, so no location names follow the dates.
            header->subTitle->setText(dates);
            // The title covers 5 to 30 and the subtitle starts at 30, ending at 48 at most, inside
            // the header height of 50.
            header->title->setFrame({{8, 5}, {width - 16, 25}});
            header->subTitle->setFrame({{8, 30}, {width - 16, IsPad() ? 18.0 : 13.0}});
        } else if (c->startDate()) {
            // Without a title the dates take its place in one taller line and the subtitle shrinks
            // to nothing. A missing end date is replaced by the start date.
            header->title->setText(
                LVHelper::getDateIntervalStringFrom(*c->startDate(), c->endDate().value_or(*c->startDate()), 3));
            header->title->setFrame({{8, 5}, {width - 16, 40}});
            header->subTitle->setFrame({});
        }
        return header;
    }
    if (kind == UICollectionElementKindSectionFooter) {
        auto footer = std::dynamic_pointer_cast<LVAssetGridFooterView>(
            v.dequeueReusableSupplementaryViewOfKind(kind, LVAssetGridFooterView::kReuseIdentifier, ip));
        if (!footer) return nullptr;
        const std::int32_t photos = photosCount(), videos = videosCount();
        footer->title->setText(photos + videos > 0 ? assetsCountText(photos, videos) : "");
        return footer;
    }
    return nullptr;
}

// ---- library changes ----

void LVPhotosViewController::photoLibraryDidChange(const PHChange& change) {
    {
        // Held from the test of reloadPending_ until it is set, so two changes cannot both
        // schedule a reload.
        std::lock_guard<std::mutex> lock(dataMutex_);
        // A reload already pending takes this change in too. (The counts are not
        // the mark: an empty album has both at 0 and must still show what comes.)
        if (reloadPending_) return;
        bool changed = false;
        if (std::holds_alternative<PHAssetCollection>(photoCollection)) {
            // An album has a single section, so the front result is all of it. Changes without
            // incremental details are ignored.
            if (!assetResults_.empty()) {
                auto details = change.changeDetailsForFetchResult(assetResults_.front());
                changed = details && details->hasIncrementalChanges;
            }
        } else if (const auto* list = std::get_if<PHCollectionList>(&photoCollection)) {
            // For a list, it is the list object itself that must have changed.
            changed = *list && change.changeDetailsForObject(*list).has_value();
        }
        if (!changed) return;
        reloadPending_ = true;
        photosCount_ = 0;
        videosCount_ = 0;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // During the delay further changes stop at the pending flag, so a burst ends in one reload.
    // The fetch then moves to the global queue to keep the main thread free.
    RunLoop::main().schedule(
        seconds(0.1),
        [weak] {
            DispatchQueue::global().async([weak] {
                auto self = std::dynamic_pointer_cast<LVPhotosViewController>(weak.lock());
                if (!self) return;
                std::optional<Sections> built;
                // exchange tests and raises the flag in one step. When a load is already under
                // way, built stays empty and the block below keeps the installed sections.
                if (!self->loading_.exchange(true)) {
                    built = self->buildSections();
                    self->loading_ = false;
                }
                // Installing and reloadData happen in the same main loop block, so the collection
                // view cannot ask for items between them. The lambda is mutable so that built can
                // be moved out.
                RunLoop::main().post([weak, built = std::move(built)]() mutable {
                    auto self = std::dynamic_pointer_cast<LVPhotosViewController>(weak.lock());
                    if (!self) return;
                    if (built) self->installSections(std::move(*built));
                    {
                        // A lock of its own, because installSections has taken and released the
                        // same mutex just before.
                        std::lock_guard<std::mutex> lock(self->dataMutex_);
                        self->reloadPending_ = false;
                    }
                    ++self->reloadCount_;
                    if (self->isViewLoaded()) self->collectionView().reloadData();
                });
            });
        },
        this);
}

// ---- the viewer ----

void LVPhotosViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView& v, NSIndexPath ip) {
    // The cell travels as the sender, and prepareForSegue finds the index path from it. Without a
    // cell, prepareForSegue returns before filling in the viewer.
    performSegueWithIdentifier(kShowPhotoSegue, v.cellForItemAtIndexPath(ip));
}

void LVPhotosViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) {
    auto viewer = std::dynamic_pointer_cast<LVPhotoViewController>(segue.destinationViewController);
    auto* cell = dynamic_cast<LVAssetGridCell*>(sender);
    if (!viewer || !cell) return;
    std::optional<NSIndexPath> ip = collectionView().indexPathForCell(cell);
    if (!ip) return;
    focusedIndexPath = ip;
    std::vector<PHFetchResult<PHAsset>> sections = assetResults();
    viewer->photoAssets.clear();
    // Joined in section order, the same order scrollToCellByIndex counts in, so a position in the
    // viewer can be turned back into a cell.
    for (const auto& r : sections) viewer->photoAssets.insert(viewer->photoAssets.end(), r.begin(), r.end());
    if (isAssetCollection()) {
        // With one section the item number already is the position in the joined list.
        viewer->startPosition = ip->item();
    } else {
        PHAsset tapped;
        if (ip->section < static_cast<long>(sections.size()))
            tapped = sections[static_cast<std::size_t>(ip->section)].objectAtIndex(static_cast<std::size_t>(ip->item()));
        // For a list the position is that of the first equal asset, or 0 when there is none.
        auto at = std::find(viewer->photoAssets.begin(), viewer->photoAssets.end(), tapped);
        viewer->startPosition = at == viewer->photoAssets.end() ? 0 : at - viewer->photoAssets.begin();
    }
    viewer->setTitle(title());
}

// Walks the sections, adding up their counts: with 10, 5 and 8 items, index 12 is item 2 of
// section 1. Empty sections are passed over. A negative index or one past the end changes nothing,
// not even focusedIndexPath.
void LVPhotosViewController::scrollToCellByIndex(std::int64_t index) {
    if (index < 0) return;
    std::vector<PHFetchResult<PHAsset>> sections = assetResults();
    std::int64_t before = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const std::int64_t count = static_cast<std::int64_t>(sections[s].count());
        if (index < before + count) {
            focusedIndexPath = NSIndexPath::indexPathForItem(static_cast<long>(index - before), static_cast<long>(s));
            unsigned position = UICollectionViewScrollPositionCenteredVertically;
            // The first two sections scroll to the top, and this test wins when the second is also
            // the last. A later last section goes to the bottom, the others to the middle.
            if (s <= 1) position = UICollectionViewScrollPositionTop;
            else if (s == sections.size() - 1) position = UICollectionViewScrollPositionBottom;
            collectionView().scrollToItemAtIndexPath(*focusedIndexPath, position, false);
            // Lays out the cells at the new offset before returning, so the target can be found at
            // once.
            collectionView().layoutIfNeeded();
            return;
        }
        before += count;
    }
}

std::shared_ptr<UIViewControllerAnimatedTransitioning> LVPhotosViewController::animationControllerForOperation(
    UINavigationController* nav, UINavigationControllerOperation operation, UIViewController* from,
    UIViewController* to) {
    if (from == this && dynamic_cast<LVPhotoViewController*>(to)) return std::make_shared<LVPhotoViewTransition>();
    // The way back is the viewer's to choose (it first shows its item here).
    if (auto* viewer = dynamic_cast<LVPhotoViewController*>(from); viewer && to == this)
        return viewer->animationControllerForOperation(nav, operation, from, to);
    // For other pairs of controllers, null leaves the standard navigation animation in place.
    return nullptr;
}

void LVPhotosViewController::navigationControllerDidShow(UINavigationController* nav, UIViewController*, bool) {
    if (nav) nav->interactivePopGestureRecognizer().setEnabled(true);
}
