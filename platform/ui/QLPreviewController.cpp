/*
 * Shows one item of a data source at a time, on a page that suits the file: picture, text, PDF,
 * player, or an icon with name and size when nothing else fits. showPage does the central work: it
 * drops the old page, asks the source for count and URL, and puts a new page into container_.
 * Index changes, reloads and swipes lead there once the view is loaded; before that the index is
 * merely stored, and viewDidLoad shows it. Audio and video also have a child controller in media_,
 * which dropPage takes down along with the page.
 */
#include "platform/ui/QLPreviewController.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/GstSupport.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/QLPdfView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace lv {
namespace {

constexpr std::size_t kTextLimit = 256 * 1024;  // what a text page reads of a file
constexpr double kZoom = 2.5;

} // namespace

QLPreviewController::QLPreviewController() = default;

// Pauses a player that is still running and detaches its controller.
QLPreviewController::~QLPreviewController() { dropPage(); }

bool QLPreviewController::canPreviewItem(const std::string& url) {
    std::string path = gst::pathFor(url);
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path return false instead of throwing;
    // folders are refused as well.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::int64_t QLPreviewController::itemCount() {
    // No data source counts as no items, and so does a negative answer.
    return dataSource ? std::max<std::int64_t>(0, dataSource->numberOfPreviewItemsInPreviewController(*this)) : 0;
}

void QLPreviewController::setCurrentPreviewItemIndex(std::int64_t index) {
    // Only the lower end is limited here. showPage limits the upper end, when it has asked for the
    // count.
    index_ = std::max<std::int64_t>(0, index);
    if (isViewLoaded()) showPage();
}

void QLPreviewController::reloadData() {
    if (isViewLoaded()) showPage();
}

void QLPreviewController::refreshCurrentPreviewItem() { reloadData(); }

bool QLPreviewController::showNextItem() {
    // Paging does not wrap round: at index 2 of 3 items this returns false and leaves the page
    // alone.
    if (index_ + 1 >= itemCount()) return false;
    setCurrentPreviewItemIndex(index_ + 1);
    return true;
}

bool QLPreviewController::showPreviousItem() {
    if (index_ == 0) return false;
    setCurrentPreviewItemIndex(index_ - 1);
    return true;
}

void QLPreviewController::viewDidLoad() {
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    container_ = std::make_shared<UIView>();
    container_->setAccessibilityIdentifier("preview.page");
    container_->setClipsToBounds(true);
    view().addSubview(container_);
    // A horizontal swipe past a quarter of the width (or a quick one) pages.
    auto swipe = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) {
        // Acts once, when the finger lifts; the page does not follow the drag.
        if (g.state() != UIGestureRecognizerState::Ended) return;
        auto& pan = static_cast<UIPanGestureRecognizer&>(g);
        CGPoint t = pan.translationInView(&view());
        CGPoint v = pan.velocityInView(&view());
        // Mostly vertical drags do not page.
        if (std::abs(t.x) < std::abs(t.y)) return;
        // In a view 400 wide, a drag of more than 100 points pages, as does a shorter one faster
        // than 500 points per second. The direction comes from the distance, not the speed.
        bool far = std::abs(t.x) > view().bounds().size.width / 4 || std::abs(v.x) > 500;
        if (!far) return;
        if (t.x < 0) showNextItem();
        else showPreviousItem();
    });
    view().addGestureRecognizer(swipe);
    showPage();
}

void QLPreviewController::viewWillAppear(bool) {
    // Pushed on a stack, the stack's back button leads out; presented, Done does.
    UINavigationController* nav = navigationController();
    bool pushed = nav && nav->viewControllers().size() > 1;
    // A left item that is already there stays, which also keeps a second appearance from adding
    // another Done.
    if (!pushed && !navigationItem()->leftBarButtonItem())
        navigationItem()->setLeftBarButtonItem(
            UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [this](UIBarButtonItem&) { done(); }));
}

void QLPreviewController::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    container_->setFrame({{0, safe.top}, {b.size.width, b.size.height - safe.top - safe.bottom}});
    if (page_) page_->setFrame(container_->bounds());
    if (media_) media_->view().setFrame(container_->bounds());
}

void QLPreviewController::viewDidDisappear(bool) {
    // Covers the page being hidden while the controller lives on; on dismissal the pause is left
    // to dropPage in the destructor.
    if (media_ && media_->player() && !isBeingDismissed()) media_->player()->pause();
}

void QLPreviewController::done() {
    if (delegate) delegate->previewControllerWillDismiss(*this);
    // Inside a navigation controller the whole stack is dismissed, not just this screen.
    UIViewController* presented = navigationController() ? static_cast<UIViewController*>(navigationController()) : this;
    // Dismissing may drop the last reference to this controller: held until it is told.
    auto keep = weak_from_this().lock();
    presented->dismissViewControllerAnimated(true, [this, keep] {
        if (delegate) delegate->previewControllerDidDismiss(*this);
    });
}

void QLPreviewController::dropPage() {
    // The player is paused before its view and controller are detached, so it does not play on if
    // someone else still holds it.
    if (media_) {
        if (media_->player()) media_->player()->pause();
        media_->view().removeFromSuperview();
        media_->removeFromParentViewController();
        media_.reset();
    }
    // Safe to repeat: with both members empty nothing happens, and showPage relies on that for the
    // first page.
    if (page_) page_->removeFromSuperview();
    page_.reset();
}

void QLPreviewController::showPage() {
    dropPage();
    std::int64_t count = itemCount();
    // Cleared before the early return, so an empty source does not leave the previous item's URL
    // behind.
    url_.clear();
    if (count == 0) {
        setTitle("");
        return;
    }
    // The source may have shrunk since the index was set: index 4 with 3 items left becomes 2.
    index_ = std::min(index_, count - 1);
    url_ = dataSource->previewController(*this, index_);
    std::string path = gst::pathFor(url_);
    // Uses the last path component, taken from the URL itself when it has no local path.
    setTitle(std::filesystem::path(path.empty() ? url_ : path).filename().string());
    navigationItem()->title = title();
    kind_ = path.empty() ? QLPreviewKind::Other : previewKindForFile(path);
    switch (kind_) {
    case QLPreviewKind::Image: page_ = makeImagePage(path); break;
    case QLPreviewKind::Text: page_ = makeTextPage(path); break;
    case QLPreviewKind::PDF: page_ = makePdfPage(path); break;
    case QLPreviewKind::Audio:
    // The player is given the URL, whereas the other builders read from the local path.
    case QLPreviewKind::Video: page_ = makeMediaPage(url_, kind_ == QLPreviewKind::Audio); break;
    case QLPreviewKind::Other: break;
    }
    // Null comes from the Other kind, from a picture that does not load, and from a PDF that does
    // not open or has no pages.
    if (!page_) {  // unreadable as its kind: shown as a file
        kind_ = QLPreviewKind::Other;
        page_ = makeFilePage(path, url_);
    }
    page_->setFrame(container_->bounds());
    container_->insertSubview(page_, 0);
    // Runs viewDidLayoutSubviews again, which fits the new page, and the player if there is one,
    // to the container.
    view().setNeedsLayout();
}

std::shared_ptr<UIView> QLPreviewController::makeImagePage(const std::string& path) {
    UIImage image = UIImage::imageWithContentsOfFile(path);
    if (!image) return nullptr;
    auto page = std::make_shared<UIImageView>(image);
    page->setAccessibilityIdentifier("preview.image");
    page->setContentMode(UIViewContentMode::ScaleAspectFit);
    // UIKit image views ignore touches by default, and the double tap below needs them.
    page->setUserInteractionEnabled(true);
    // A double tap zooms in on the picture and out again.
    auto tap = std::make_shared<UITapGestureRecognizer>([raw = page.get()](UIGestureRecognizer&) {
        // The transform itself records the state: a scale above 1 means zoomed in, so no separate
        // flag can get out of step. The page is captured as a raw pointer because it owns the
        // recogniser, and a shared one would keep both alive for good.
        bool zoomed = raw->transform().a > 1;
        UIView::animateWithDuration(0.25, [raw, zoomed] {
            raw->setTransform(zoomed ? CGAffineTransform() : CGAffineTransformScale(CGAffineTransform(), kZoom, kZoom));
        });
    });
    tap->numberOfTapsRequired = 2;
    page->addGestureRecognizer(tap);
    return page;
}

std::shared_ptr<UIView> QLPreviewController::makeTextPage(const std::string& path) {
    auto page = std::make_shared<UIView>();
    page->setBackgroundColor(UIColor::systemBackgroundColor());
    auto label = std::make_shared<UILabel>();
    label->setAccessibilityIdentifier("preview.text");
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText(readTextStart(path, kTextLimit));
    page->addSubview(label);
    // The page stores this closure, so it captures raw pointers; a shared pointer to the page
    // would be a cycle. The label is placed on the call made with after false.
    page->layoutObserver = [raw = page.get(), label = label.get()](bool after) {
        if (after) return;
        double width = raw->bounds().size.width - 32;
        // The height of 1e6 stands for no limit, so the label reports its full wrapped height.
        // That is then cut to the page: 600 points high leaves at most 588 below the 12-point
        // inset.
        CGSize fit = label->sizeThatFits({width, 1e6});
        label->setFrame({{16, 12}, {width, std::min(fit.height, raw->bounds().size.height - 12)}});
    };
    return page;
}

std::shared_ptr<UIView> QLPreviewController::makePdfPage(const std::string& path) {
    auto doc = PDFDocument::open(path);
    // A document without pages is treated like one that does not open, and the caller falls back
    // to the file page.
    if (!doc || doc->pageCount() == 0) return nullptr;
    auto page = std::make_shared<QLPdfView>(std::move(*doc));
    page->setAccessibilityIdentifier("preview.pdf");
    return page;
}

std::shared_ptr<UIView> QLPreviewController::makeMediaPage(const std::string& url, bool audio) {
    media_ = std::make_shared<AVPlayerViewController>();
    // Closing is this controller's job, through its own Done item or the stack's back button.
    media_->showsDoneButton = false;
    media_->setPlayer(AVPlayer::playerWithURL(url));
    // Follows UIKit's order for child controllers: add the child, add its view, then tell it that
    // the move is complete.
    addChildViewController(media_);
    media_->view().setFrame(container_->bounds());
    container_->addSubview(media_->viewRef());
    media_->didMoveToParentViewController(this);
    auto page = std::make_shared<UIView>();  // the icon layer over the player's picture
    page->setAccessibilityIdentifier(audio ? "preview.audio" : "preview.video");
    // This layer takes no touches, which leaves them to the player.
    page->setUserInteractionEnabled(false);
    if (audio) {
        auto icon = std::make_shared<UIImageView>(
            UIImage::systemImageNamed("music.note", UIImageSymbolConfiguration::configurationWithPointSize(96)));
        icon->setTintColor(UIColor{1, 1, 1, 0.8});
        icon->setContentMode(UIViewContentMode::Center);
        page->addSubview(icon);
        page->layoutObserver = [raw = page.get(), icon = icon.get()](bool after) {
            // The icon is centred in the upper 80 percent: on a page 500 high it sits around 200,
            // above the true middle.
            if (!after) icon->setFrame({{0, 0}, {raw->bounds().size.width, raw->bounds().size.height * 0.8}});
        };
    }
    return page;
}

std::shared_ptr<UIView> QLPreviewController::makeFilePage(const std::string& path, const std::string& url) {
    auto page = std::make_shared<UIView>();
    page->setBackgroundColor(UIColor::systemBackgroundColor());
    page->setAccessibilityIdentifier("preview.file");
    auto icon = std::make_shared<UIImageView>(
        UIImage::systemImageNamed("doc", UIImageSymbolConfiguration::configurationWithPointSize(72)));
    icon->setAccessibilityIdentifier("preview.file.icon");
    icon->setContentMode(UIViewContentMode::Center);
    icon->setTintColor(UIColor::grayColor());
    auto name = std::make_shared<UILabel>();
    name->setAccessibilityIdentifier("preview.file.name");
    name->setText(std::filesystem::path(path.empty() ? url : path).filename().string());
    name->setFont(UIFont::boldSystemFontOfSize(17));
    name->setTextAlignment(NSTextAlignment::Center);
    // Cutting the middle keeps the file extension readable in a long name.
    name->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
    auto size = std::make_shared<UILabel>();
    size->setAccessibilityIdentifier("preview.file.size");
    std::error_code ec;
    auto bytes = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    // If the size cannot be read, the label stays empty and the failed call's return value is not
    // shown.
    size->setText(ec ? "" : readableByteCount(std::int64_t(bytes)));
    size->setTextColor(UIColor::secondaryLabelColor());
    size->setTextAlignment(NSTextAlignment::Center);
    auto open = UIButton::buttonWithType(UIButtonType::System);
    open->setAccessibilityIdentifier("preview.file.open");
    open->setTitle("Open");
    // Copies the URL: the parameter refers to url_, which changes with the next page.
    open->addTarget(this, [url](UIControl*, UIEvent*) { UIApplication::sharedApplication().openURL(gst::uriFor(url)); },
                    UIControlEventTouchUpInside);
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{icon, name, size, open}) page->addSubview(v);
    page->layoutObserver = [raw = page.get(), icon = icon.get(), name = name.get(), size = size.get(),
                            open = open.get()](bool after) {
        if (after) return;
        // The rows are placed around the middle. On a page 600 high the icon spans 150 to 260, the
        // name 270 to 294, the size 296 to 316 and the button 330 to 374.
        double w = raw->bounds().size.width, mid = raw->bounds().size.height / 2;
        icon->setFrame({{0, mid - 150}, {w, 110}});
        name->setFrame({{16, mid - 30}, {w - 32, 24}});
        size->setFrame({{16, mid - 4}, {w - 32, 20}});
        open->setFrame({{(w - 120) / 2, mid + 30}, {120, 44}});
    };
    return page;
}

} // namespace lv
