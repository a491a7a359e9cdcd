/*
 * Shows photos in a paging scroll view that holds real pages only for the current photo and its
 * neighbours. The delegate supplies the count and photos; reloadData caches the count, a layout
 * pass places the pager, and tilePages makes or drops pages around current_. Scrolling and
 * setCurrentPhotoIndex both change current_, then tile, refresh the controls and tell the
 * delegate. A timer grouped under the browser hides the controls, and the grid is an overlay that
 * hands a chosen index back.
 */
#include "platform/ui/PhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageViewLoader.h"
#include "platform/ui/PhotoBrowserGrid.h"
#include "platform/ui/PhotoBrowserPage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIToolbar.h"

namespace lv {

namespace {
constexpr double kPageGap = 20;  // black space between pages while paging
}

PhotoBrowser::PhotoBrowser(PhotoBrowserDelegate* delegate) : delegate_(delegate), alive_(std::make_shared<bool>(true)) {
    hidesBottomBarWhenPushed = true;
}

PhotoBrowser::~PhotoBrowser() {
    *alive_ = false;
    // The hide timer captures this, so it must go with the browser. The pager is shared and may be
    // held elsewhere, so its pointer back is cleared too.
    RunLoop::main().cancelTarget(this);
    if (pager_) pager_->setDelegate(nullptr);
}

// The sources are tried in order: image, file, then URL. With an image, a readable file or no URL,
// `done` runs before this returns, so callers must have their state ready; a photo with no source
// clears the view and reports an empty image.
void PhotoBrowser::loadPhoto(const PhotoBrowserPhoto& photo, const std::shared_ptr<UIImageView>& view,
                             std::function<void(const UIImage&)> done) {
    if (!view) return;
    UIImage image = photo.image;
    if (!image && !photo.filePath.empty()) image = UIImage::imageWithContentsOfFile(photo.filePath);
    if (image || photo.url.empty()) {
        view->setImage(image);
        if (done) done(image);
        return;
    }
    // The error is not passed on, but `done` still runs, which lets a page stop its spinner after
    // a failed download.
    ImageViewLoader::setImageWithURL(view, photo.url, {}, std::nullopt,
                                     [done](const UIImage& loaded, const std::optional<Error>&) {
                                         if (done) done(loaded);
                                     });
}

void PhotoBrowser::viewDidLoad() {
    UIView& root = view();
    root.setBackgroundColor(UIColor::blackColor());
    root.setClipsToBounds(true);
    pager_ = std::make_shared<UIScrollView>();
    pager_->pagingEnabled = true;
    // Page positions are exact multiples of the pager's width, and an automatic inset would shift
    // them.
    pager_->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    pager_->setBackgroundColor(UIColor::blackColor());
    pager_->setAccessibilityIdentifier("photoBrowserPages");
    pager_->setDelegate(this);
    root.addSubview(pager_);

    caption_ = std::make_shared<UILabel>();
    caption_->setAccessibilityIdentifier("photoBrowserCaption");
    caption_->setTextColor(UIColor::whiteColor());
    caption_->setFont(UIFont::systemFontOfSize(17));
    caption_->setTextAlignment(NSTextAlignment::Center);
    caption_->setNumberOfLines(3);
    caption_->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    root.addSubview(caption_);

    select_ = UIButton::buttonWithType(UIButtonType::Custom);
    select_->setAccessibilityIdentifier("photoBrowserSelect");
    select_->setImage(UIImage::systemImageNamed("checkmark.circle").imageWithTintColor(UIColor::whiteColor()));
    select_->addTarget(this, [this](UIControl* c, UIEvent*) {
        // The button flips first, and the delegate hears the new state. updateControls later reads
        // the state back from the delegate, so the delegate has to remember it.
        c->setSelected(!c->isSelected());
        if (delegate_) delegate_->photoBrowserPhotoAtIndexSelectedChanged(*this, current_, c->isSelected());
    }, UIControlEventTouchUpInside);
    root.addSubview(select_);

    toolbar_ = std::make_shared<UIToolbar>();
    toolbar_->setAccessibilityIdentifier("photoBrowserToolbar");
    toolbar_->barTintColor = UIColor::colorWithWhite(0, 0.6);
    root.addSubview(toolbar_);
    // Comes after every control is made, since reloadData and updateControls use the toolbar,
    // caption and selection button.
    reloadData();
    if (startOnGrid && enableGrid) showGrid(false);
}

void PhotoBrowser::reloadData() {
    // Paging works from this cached count, so a change in the delegate's photos shows only after
    // another reloadData.
    count_ = delegate_ ? delegate_->numberOfPhotosInPhotoBrowser(*this) : 0;
    // Keeps current_ on an existing photo: index 7 with 3 photos left becomes 2. The zero case is
    // apart because count_ - 1 would wrap around.
    if (count_ > 0) current_ = std::min(current_, count_ - 1);
    else current_ = 0;
    for (auto& p : pages_) p->removeFromSuperview();
    released_.insert(released_.end(), pages_.begin(), pages_.end());
    pages_.clear();
    // Without a view there is no toolbar to fill; viewDidLoad calls this again once there is.
    if (!isViewLoaded()) return;
    std::vector<UIBarButtonItemRef> items;
    std::weak_ptr<bool> alive = alive_;
    if (enableGrid)
        items.push_back(UIBarButtonItem::withImage(UIImage::systemImageNamed("photo.stack"), UIBarButtonItemStyle::Plain,
                                                   [this](UIBarButtonItem&) { gridShown_ ? hideGrid() : showGrid(true); }));
    // This space is added whatever the settings, so a toolbar of one item has no buttons. The
    // checks for `<= 1` here and in setControlsHidden rely on that.
    items.push_back(UIBarButtonItem::flexibleSpace());
    if (displayNavArrows && count_ > 1) {
        auto prev = UIBarButtonItem::withImage(UIImage::systemImageNamed("chevron.backward"), UIBarButtonItemStyle::Plain,
                                               [this](UIBarButtonItem&) { showPreviousPhotoAnimated(true); });
        prev->accessibilityIdentifier = "photoBrowserPrevious";
        auto next = UIBarButtonItem::withImage(UIImage::systemImageNamed("chevron.forward"), UIBarButtonItemStyle::Plain,
                                               [this](UIBarButtonItem&) { showNextPhotoAnimated(true); });
        next->accessibilityIdentifier = "photoBrowserNext";
        items.push_back(prev);
        items.push_back(UIBarButtonItem::fixedSpace(40));
        items.push_back(next);
        items.push_back(UIBarButtonItem::flexibleSpace());
    }
    if (displayActionButton) {
        auto action = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Action, [this](UIBarButtonItem&) {
            if (delegate_ && count_ > 0) delegate_->photoBrowserActionButtonPressedForPhotoAtIndex(*this, current_);
        });
        action->accessibilityIdentifier = "photoBrowserAction";
        items.push_back(action);
    }
    toolbar_->setItems(items);
    toolbar_->setHidden(items.size() <= 1);
    if (grid_) grid_->view().reloadData();
    // The pages were all dropped above; the layout pass makes them anew through tilePages.
    view().setNeedsLayout();
    updateControls();
}

void PhotoBrowser::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance starts with the controls shown and a fresh hide delay.
    setControlsHidden(false, false);
}

void PhotoBrowser::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Stops the hide timer, which would otherwise hide the navigation bar while another screen is
    // using it. The next line brings back a bar that is already hidden.
    RunLoop::main().cancelTarget(this);
    if (auto* nav = navigationController(); nav && nav->isNavigationBarHidden()) nav->setNavigationBarHidden(false, false);
}

void PhotoBrowser::viewDidLayoutSubviews() {
    released_.clear();
    if (!pager_) return;
    CGRect b = view().bounds();
    // Each page is the screen plus the gap, so that paging steps over the gap.
    CGRect pagerFrame{{-kPageGap / 2, 0}, {b.width() + kPageGap, b.height()}};
    bool resized = !(pager_->frame() == pagerFrame);
    pager_->setFrame(pagerFrame);
    pager_->setContentSize({pagerFrame.width() * double(count_), b.height()});
    // The offset is set only at the first layout or when the pager's size changed, as in a
    // rotation; setting it in every pass would disturb a scroll under way.
    if (resized || !laidOut_) pager_->setContentOffset({pagerFrame.width() * double(current_), 0});
    laidOut_ = true;
    // With a width of 390 the pager is 410 wide and starts at -10. Page 2 lies at 2 * 410 + 10 =
    // 830, and at offset 820 it lands exactly on the screen's left edge.
    for (auto& p : pages_)
        p->setFrame({{pagerFrame.width() * double(p->index) + kPageGap / 2, 0}, b.size});
    UIEdgeInsets safe = view().safeAreaInsets();
    double toolbarTop = b.height() - safe.bottom - UIToolbar::kHeight;
    // The bar reaches down through the bottom safe area, while its top stays one bar height above
    // it.
    toolbar_->setFrame({{0, toolbarTop}, {b.width(), UIToolbar::kHeight + safe.bottom}});
    CGSize text = caption_->sizeThatFits({b.width() - 20, 0});
    // Text 21 points high gives a caption of 41, with 80 as the limit; an empty text takes no
    // height.
    double h = caption_->text().empty() ? 0 : std::min(80.0, text.height + 20);
    // The caption rests on the toolbar, or on the safe area when the toolbar is hidden.
    double bottom = toolbar_->isHidden() ? b.height() - safe.bottom : toolbarTop;
    caption_->setFrame({{0, bottom - h}, {b.width(), h}});
    select_->setFrame({{b.width() - 54, safe.top + 54}, {44, 44}});
    if (grid_) grid_->view().setFrame(b);
    tilePages();
}

// The page gets its frame and its place in pages_ before loadPage, because a photo already at hand
// reaches setImage at once and its zoom is worked out from the page's bounds.
PhotoBrowserPage& PhotoBrowser::makePage(std::size_t index) {
    auto page = std::make_shared<PhotoBrowserPage>();
    page->index = index;
    page->zoomToFill = zoomPhotosToFill;
    page->setAccessibilityIdentifier("photoPage" + std::to_string(index));
    page->onSingleTap = [this] { pageTapped(); };
    CGRect b = view().bounds();
    page->setFrame({{pager_->frame().width() * double(index) + kPageGap / 2, 0}, b.size});
    pager_->addSubview(page);
    pages_.push_back(page);
    loadPage(*page);
    return *page;
}

void PhotoBrowser::loadPage(PhotoBrowserPage& page) {
    if (!delegate_) return;
    auto photo = delegate_->photoBrowserPhotoAtIndex(*this, page.index);
    if (!photo) return;
    // A download may end after the page was dropped; the weak pointer lets the page go and ignores
    // the late result.
    std::weak_ptr<UIView> weak = page.sharedFromThis();
    // Must come before loadPhoto: when that finishes at once, its callback turns the spinner off,
    // and the reverse order would leave it spinning.
    page.setLoading(!photo->url.empty() && !photo->image);
    loadPhoto(*photo, page.imageViewRef(), [weak](const UIImage& image) {
        auto v = std::static_pointer_cast<PhotoBrowserPage>(weak.lock());
        if (!v) return;
        v->setLoading(false);
        v->setImage(image);
    });
}

// Can be called repeatedly: pages still in range stay as they are, with their zoom, and only
// absent ones are made.
void PhotoBrowser::tilePages() {
    if (!pager_ || count_ == 0) return;
    // The current page and its neighbours exist; the others are dropped.
    std::size_t first = current_ > 0 ? current_ - 1 : 0, last = std::min(count_ - 1, current_ + 1);
    for (auto it = pages_.begin(); it != pages_.end();) {
        if ((*it)->index < first || (*it)->index > last) {
            (*it)->removeFromSuperview();
            released_.push_back(*it);
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t i = first; i <= last; ++i)
        if (!pageAtIndex(i)) makePage(i);
}

// Null for a photo whose page is not tiled now, which is normal for any index away from the
// current one.
PhotoBrowserPage* PhotoBrowser::pageAtIndex(std::size_t index) const {
    for (const auto& p : pages_)
        if (p->index == index) return p.get();
    return nullptr;
}

void PhotoBrowser::scrollViewDidScroll(UIScrollView& s) {
    double w = s.frame().width();
    // Until the first layout has placed the pager, its offset says nothing about the current photo
    // and must not overwrite current_.
    if (w <= 0 || count_ == 0 || !laidOut_) return;
    // The nearest page counts as current: with a width of 410, offset 600 is still page 1 and 620
    // is page 2. The clamp, done in signed numbers, holds a pull past either end to the first or
    // last photo.
    long i = std::lround(s.contentOffset().x / w);
    std::size_t index = std::size_t(std::clamp(i, 0L, long(count_) - 1));
    // Many scroll steps fall on one page; the delegate hears only of a change.
    if (index == current_) return;
    current_ = index;
    tilePages();
    updateControls();
    if (delegate_) delegate_->photoBrowserDidDisplayPhotoAtIndex(*this, current_);
}

void PhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
    // Before the first reloadData the count is 0, so the index is kept as given and reloadData
    // limits it later.
    if (count_ > 0) index = std::min(index, count_ - 1);
    // Set before the offset moves, so that a scroll report for the new position finds nothing
    // changed and the delegate is told once, below.
    current_ = index;
    // Before the first layout the index is only remembered; viewDidLayoutSubviews scrolls to it.
    if (!pager_ || !laidOut_) return;
    pager_->setContentOffset({pager_->frame().width() * double(index), 0});
    tilePages();
    updateControls();
    if (delegate_) delegate_->photoBrowserDidDisplayPhotoAtIndex(*this, current_);
}

void PhotoBrowser::showNextPhotoAnimated(bool animated) {
    // Written as a sum so that an empty browser, with count_ 0, returns here too.
    if (current_ + 1 >= count_) return;
    if (!animated || !pager_) return setCurrentPhotoIndex(current_ + 1);
    // Only starts the scroll. current_ changes in scrollViewDidScroll once the next page is
    // nearer, and the tiling and the delegate call follow from there.
    pager_->setContentOffset({pager_->frame().width() * double(current_ + 1), 0}, true);
}

void PhotoBrowser::showPreviousPhotoAnimated(bool animated) {
    if (current_ == 0) return;
    if (!animated || !pager_) return setCurrentPhotoIndex(current_ - 1);
    pager_->setContentOffset({pager_->frame().width() * double(current_ - 1), 0}, true);
}

void PhotoBrowser::updateControls() {
    if (count_ > 1) navigationItem()->title = std::to_string(current_ + 1) + " / " + std::to_string(count_);
    else navigationItem()->title.clear();
    // Stands for all the controls: viewDidLoad makes every one of them before its first call that
    // leads here. The title above needs no view.
    if (!caption_) return;
    caption_->setText(delegate_ && count_ > 0 ? delegate_->photoBrowserTitleForPhotoAtIndex(*this, current_) : "");
    caption_->setHidden(caption_->text().empty() || controlsHidden_);
    select_->setHidden(!displaySelectionButtons || controlsHidden_);
    if (displaySelectionButtons && delegate_ && count_ > 0)
        select_->setSelected(delegate_->photoBrowserIsPhotoSelectedAtIndex(*this, current_));
    // The arrows are found by identifier because reloadData builds new items each time. On the
    // last of 3 photos, previous is enabled and next is not.
    for (const auto& item : toolbar_->items()) {
        if (item->accessibilityIdentifier == "photoBrowserPrevious") item->enabled = current_ > 0;
        if (item->accessibilityIdentifier == "photoBrowserNext") item->enabled = current_ + 1 < count_;
    }
    // The caption's height follows its text, so new text needs a layout pass.
    view().setNeedsLayout();
}

void PhotoBrowser::setControlsHidden(bool hidden, bool animated) {
    if (alwaysShowControls) hidden = false;
    // Drops the pending hide, so each call starts the delay over and a hide asked for now leaves
    // no timer behind.
    RunLoop::main().cancelTarget(this);
    controlsHidden_ = hidden;
    // The bar changes at once: an animated change's completion would outlive a
    // navigation controller that goes away meanwhile.
    (void)animated;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(hidden, false);
    if (toolbar_) {
        bool noItems = toolbar_->items().size() <= 1;
        // A toolbar without buttons stays hidden even when the controls show.
        toolbar_->setHidden(hidden || noItems);
    }
    updateControls();
    if (!hidden) scheduleHide();
}

void PhotoBrowser::scheduleHide() {
    // The controls stay while the grid is open, and a delay of 0 or less turns automatic hiding
    // off.
    if (alwaysShowControls || gridShown_ || delayToHideElements <= 0) return;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().schedule(seconds(delayToHideElements), [this, alive] {
        if (auto a = alive.lock(); a && *a) setControlsHidden(true, true);
    }, this);
}

void PhotoBrowser::pageTapped() { setControlsHidden(!controlsHidden_, true); }

void PhotoBrowser::showGrid(bool animated) {
    (void)animated;
    if (!enableGrid || !isViewLoaded()) return;
    // Built at the first use and kept, so showing the grid again reuses its view.
    if (!grid_) {
        grid_ = std::make_shared<PhotoBrowserGrid>(*this);
        grid_->onSelect = [this](std::size_t index) {
            // The grid goes first, then the chosen page is set and reported through
            // setCurrentPhotoIndex.
            hideGrid();
            setCurrentPhotoIndex(index);
        };
    }
    // Set before setControlsHidden below, whose scheduleHide then starts no timer.
    gridShown_ = true;
    grid_->view().setFrame(view().bounds());
    // Below the toolbar, so that the button that closes the grid stays within reach.
    view().insertSubviewBelow(grid_->viewRef(), toolbar_.get());
    grid_->view().reloadData();
    RunLoop::main().cancelTarget(this);
    setControlsHidden(false, false);
}

void PhotoBrowser::hideGrid() {
    if (!gridShown_) return;
    gridShown_ = false;
    grid_->view().removeFromSuperview();
    // Restarts the delay that the open grid had held back.
    scheduleHide();
}

UIView* PhotoBrowser::gridView() const { return gridShown_ && grid_ ? &grid_->view() : nullptr; }

} // namespace lv
