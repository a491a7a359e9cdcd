#pragma once
// Choosing files to import, or a folder to export into, on a screen of the
// toolkit (the same with or without a display): the places (home and the XDG
// user folders that exist), then folders and the files of the asked content
// types. A tap on a file picks it, or with multiple selection marks it until
// "Open"; "Cancel" answers the delegate's cancel. Imports "as copy" are
// copied into the sandbox's tmp first; exports copy (or move) the given files
// into the chosen folder under free names.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace lv {

class UIButton;
class UILabel;
class UIDocumentPickerViewController;

// Content type identifiers the picker filters by.
inline constexpr const char* UTTypeImage = "public.image";
inline constexpr const char* UTTypeMovie = "public.movie";
inline constexpr const char* UTTypeAudio = "public.audio";
inline constexpr const char* UTTypeItem = "public.item";

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController& picker,
                                                      const std::vector<std::string>& urls) {
        (void)picker;
        (void)urls;
    }
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController& picker) { (void)picker; }
};

class UIDocumentPickerViewController : public UIViewController {
public:
    UIDocumentPickerViewController(std::vector<std::string> contentTypes, bool asCopy);
    // Export: the file URLs to place in the folder the user chooses.
    static std::shared_ptr<UIDocumentPickerViewController> forExportingURLs(std::vector<std::string> urls,
                                                                             bool asCopy);
    std::string className() const override { return "UIDocumentPickerViewController"; }

    UIDocumentPickerDelegate* delegate = nullptr;  // not owned
    bool allowsMultipleSelection = false;
    bool shouldShowFileExtension = false;
    // The folder shown first (a file URL); the places when empty.
    std::string directoryURL;

    bool isExporting() const { return exporting_; }
    // The folder shown now ("" for the places).
    const std::string& currentFolder() const { return folder_; }
    // The names of the rows shown, in order.
    std::vector<std::string> rowTitles() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The places: home first, then the user folders (absolute paths).
    static std::vector<std::string> places();
    // A path in `folder` for `name` that is not taken: "name.ext", else "name 2.ext", "name 3.ext"...
    static std::string freePathInFolder(const std::string& folder, const std::string& name);
    // Whether a file name's type is one of `contentTypes`.
    static bool fileMatches(const std::string& name, const std::vector<std::string>& contentTypes);

private:
    struct Row {
        std::string title;
        std::string path;
        bool folder = false;
    };
    void show(const std::string& folder);
    void rebuildRows();
    void tapped(const Row& row);
    void finish(std::vector<std::string> paths);
    void cancel();
    std::vector<Row> rowsOf(const std::string& folder) const;

    std::vector<std::string> contentTypes_;
    std::vector<std::string> exportURLs_;
    bool asCopy_ = false;
    bool exporting_ = false;
    bool finished_ = false;
    std::string folder_;
    std::vector<Row> rows_;
    std::vector<std::string> selected_;  // paths, in tap order
    double scroll_ = 0;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> doneButton_;
    std::shared_ptr<UIView> list_;
    std::shared_ptr<UIView> content_;
};

} // namespace lv
