#pragma once
// A pushed controller that pages through photos: its delegate gives the
// count, each photo (from a URL, an image or a file) and its caption. Each
// page zooms (pinch, double tap) and opens filling the screen when asked.
// A toolbar holds the grid button, the navigation arrows and the action
// button as configured; the controls (bars and caption) hide after a while
// on the main run loop's clock unless they are kept, and a single tap shows
// or hides them. Selection buttons mark photos for the delegate. The grid
// shows every photo as a thumbnail; a tap on one opens its page.
//
// Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class PhotoBrowser;
class PhotoBrowserPage;
class PhotoBrowserGrid;
class UIButton;
class UILabel;
class UIToolbar;
class UIImageView;

// Where a photo comes from.
struct PhotoBrowserPhoto {
    std::string url;       // loaded through the image downloader
    UIImage image;         // shown as it is
    std::string filePath;  // read from disk
    static PhotoBrowserPhoto photoWithURL(std::string u) { return {std::move(u), {}, {}}; }
    static PhotoBrowserPhoto photoWithImage(UIImage i) { return {{}, std::move(i), {}}; }
    static PhotoBrowserPhoto photoWithFilePath(std::string p) { return {{}, {}, std::move(p)}; }
};

class PhotoBrowserDelegate {
public:
    virtual ~PhotoBrowserDelegate() = default;
    virtual std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) = 0;
    // nullopt: nothing to show at that index.
    virtual std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) = 0;
    virtual std::string photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t) { return {}; }
    // The grid's picture; the photo itself by default.
    virtual std::optional<PhotoBrowserPhoto> photoBrowserThumbPhotoAtIndex(PhotoBrowser& b, std::size_t index) {
        return photoBrowserPhotoAtIndex(b, index);
    }
    virtual void photoBrowserDidDisplayPhotoAtIndex(PhotoBrowser&, std::size_t) {}
    virtual void photoBrowserActionButtonPressedForPhotoAtIndex(PhotoBrowser&, std::size_t) {}
    virtual bool photoBrowserIsPhotoSelectedAtIndex(PhotoBrowser&, std::size_t) { return false; }
    virtual void photoBrowserPhotoAtIndexSelectedChanged(PhotoBrowser&, std::size_t, bool) {}
};

class PhotoBrowser : public UIViewController, private UIScrollViewDelegate {
public:
    explicit PhotoBrowser(PhotoBrowserDelegate* delegate);
    ~PhotoBrowser() override;
    std::string className() const override { return "PhotoBrowser"; }

    PhotoBrowserDelegate* delegate() const { return delegate_; }
    bool displayActionButton = true;
    bool displayNavArrows = false;
    bool displaySelectionButtons = false;
    bool zoomPhotosToFill = true;
    bool alwaysShowControls = false;
    bool enableGrid = true;
    bool startOnGrid = false;
    double delayToHideElements = 5;

    std::size_t currentIndex() const { return current_; }
    void setCurrentPhotoIndex(std::size_t index);
    void showNextPhotoAnimated(bool animated);
    void showPreviousPhotoAnimated(bool animated);
    // Asks the delegate again (count, photos, captions).
    void reloadData();

    bool areControlsHidden() const { return controlsHidden_; }
    void setControlsHidden(bool hidden, bool animated);
    bool isGridShown() const { return gridShown_; }
    void showGrid(bool animated);
    void hideGrid();

    // Puts a photo into an image view: at once for an image or a file, through
    // the image downloader for a URL (with a spinner); `done` gets the image.
    static void loadPhoto(const PhotoBrowserPhoto& photo, const std::shared_ptr<UIImageView>& view,
                          std::function<void(const UIImage&)> done);

    // For the inspector and tests.
    PhotoBrowserPage* pageAtIndex(std::size_t index) const;
    UILabel* captionLabel() const { return caption_.get(); }
    UIToolbar* toolbar() const { return toolbar_.get(); }
    UIView* gridView() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return controlsHidden_; }

private:
    void scrollViewDidScroll(UIScrollView&) override;
    void tilePages();
    PhotoBrowserPage& makePage(std::size_t index);
    void loadPage(PhotoBrowserPage& page);
    void updateControls();
    void scheduleHide();
    void pageTapped();

    PhotoBrowserDelegate* delegate_;
    std::size_t count_ = 0;
    std::size_t current_ = 0;
    bool controlsHidden_ = false;
    bool gridShown_ = false;
    bool laidOut_ = false;
    std::shared_ptr<UIScrollView> pager_;
    std::vector<std::shared_ptr<PhotoBrowserPage>> pages_;
    // Pages dropped while a layout pass may still hold them; released at the next one.
    std::vector<std::shared_ptr<PhotoBrowserPage>> released_;
    std::shared_ptr<UILabel> caption_;
    std::shared_ptr<UIButton> select_;
    std::shared_ptr<UIToolbar> toolbar_;
    std::shared_ptr<PhotoBrowserGrid> grid_;
    std::shared_ptr<bool> alive_;
};

} // namespace lv
