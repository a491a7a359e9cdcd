#pragma once
// The file preview: items from a data source (a count and the file URL of
// each), one page at a time with paging to the next and previous item, the
// file's name as the title, and Done when it is presented rather than pushed.
// Pages: images (zoomed by a double tap), UTF-8 text, PDF, audio and video
// (the player screen's parts), and for any other file its icon, name, size
// and an Open button that hands it to the default application.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/QLPreviewPages.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class QLPreviewController;
class AVPlayerViewController;

class QLPreviewControllerDataSource {
public:
    virtual ~QLPreviewControllerDataSource() = default;
    virtual std::int64_t numberOfPreviewItemsInPreviewController(QLPreviewController& controller) = 0;
    // previewController:previewItemAtIndex:, the item's file URL (or path).
    virtual std::string previewController(QLPreviewController& controller, std::int64_t index) = 0;
};

class QLPreviewControllerDelegate {
public:
    virtual ~QLPreviewControllerDelegate() = default;
    virtual void previewControllerWillDismiss(QLPreviewController&) {}
    virtual void previewControllerDidDismiss(QLPreviewController&) {}
};

class QLPreviewController : public UIViewController {
public:
    QLPreviewController();
    ~QLPreviewController() override;
    std::string className() const override { return "QLPreviewController"; }

    static bool canPreviewItem(const std::string& url);

    QLPreviewControllerDataSource* dataSource = nullptr;  // not owned
    QLPreviewControllerDelegate* delegate = nullptr;      // not owned

    std::int64_t currentPreviewItemIndex() const { return index_; }
    void setCurrentPreviewItemIndex(std::int64_t index);
    // The file URL of the item shown now (empty without items).
    const std::string& currentPreviewItemURL() const { return url_; }
    QLPreviewKind currentPreviewKind() const { return kind_; }
    void reloadData();
    void refreshCurrentPreviewItem();
    // Paging, as a horizontal swipe does it; false at either end.
    bool showNextItem();
    bool showPreviousItem();

    // The page shown now, and the player of an audio or video page.
    UIView* pageView() const { return page_.get(); }
    AVPlayerViewController* mediaController() const { return media_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    std::int64_t itemCount();
    void showPage();
    void dropPage();
    std::shared_ptr<UIView> makeImagePage(const std::string& path);
    std::shared_ptr<UIView> makeTextPage(const std::string& path);
    std::shared_ptr<UIView> makePdfPage(const std::string& path);
    std::shared_ptr<UIView> makeMediaPage(const std::string& url, bool audio);
    std::shared_ptr<UIView> makeFilePage(const std::string& path, const std::string& url);
    void done();

    std::int64_t index_ = 0;
    std::string url_;
    QLPreviewKind kind_ = QLPreviewKind::Other;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIView> page_;
    std::shared_ptr<AVPlayerViewController> media_;
};

} // namespace lv
