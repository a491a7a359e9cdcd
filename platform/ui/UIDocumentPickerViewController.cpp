/*
 * Runs one screen both for importing files and for choosing an export folder. loadView() builds
 * the fixed parts, then show() lists a folder through rowsOf() and rebuildRows() turns the rows
 * into buttons; a tap comes back through tapped(), which opens another folder, changes the
 * selection or finishes. An empty folder_ stands for the list of places. finish() and cancel() are
 * the two exits and share finished_, so the delegate gets one answer per appearance. Both need the
 * picker to be owned by a shared_ptr.
 */
#include "platform/ui/UIDocumentPickerViewController.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPanGestureRecognizer.h"

namespace fs = std::filesystem;

namespace lv {

namespace {

constexpr double kBar = 44, kRow = 44;

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which the bytes of non-ASCII names can be
    // where char is signed; hence the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

fs::path freeName(const fs::path& folder, const std::string& name) {
    return UIDocumentPickerViewController::freePathInFolder(folder.string(), name);
}

// The error_code overloads turn a failure into a log line and false instead of an exception.
// copy_file refuses an existing target, so callers pass a path from freeName().
bool copyItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) fs::copy(from, to, fs::copy_options::recursive, ec);
    else fs::copy_file(from, to, ec);
    if (ec) Log::warning("picker", "cannot copy %s to %s: %s", from.c_str(), to.c_str(), ec.message().c_str());
    return !ec;
}

// rfind with position 0 tests only for a prefix. Files of other types get an empty image.
UIImage symbolFor(const std::string& path, bool folder) {
    if (folder) return UIImage::systemImageNamed("folder");
    std::string mime = DesktopApplications::mimeTypeForFileName(path);
    if (mime.rfind("image/", 0) == 0) return UIImage::systemImageNamed("photo");
    if (mime.rfind("video/", 0) == 0) return UIImage::systemImageNamed("film.fill");
    if (mime.rfind("audio/", 0) == 0) return UIImage::systemImageNamed("music.note");
    return {};
}

} // namespace

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> contentTypes, bool asCopy)
    : contentTypes_(std::move(contentTypes)), asCopy_(asCopy) {
    modalPresentationStyle = UIModalPresentationStyle::FullScreen;
}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::forExportingURLs(
    std::vector<std::string> urls, bool asCopy) {
    // The content types stay empty because an export lists no files. exporting_ must be set before
    // the view loads, since loadView() picks the button title by it.
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{}, asCopy);
    picker->exportURLs_ = std::move(urls);
    picker->exporting_ = true;
    return picker;
}

std::string UIDocumentPickerViewController::freePathInFolder(const std::string& folder, const std::string& name) {
    fs::path candidate = fs::path(folder) / name;
    // The number goes before the last extension only: if "a.txt" is taken the next try is "a
    // 2.txt", and "b.tar.gz" becomes "b.tar 2.gz". Numbering starts at 2 because the plain name
    // counts as the first.
    std::string stem = fs::path(name).stem().string(), ext = fs::path(name).extension().string();
    std::error_code ec;
    for (int n = 2; fs::exists(candidate, ec) && n < 10000; ++n)
        candidate = fs::path(folder) / (stem + " " + std::to_string(n) + ext);
    return candidate.string();
}

std::vector<std::string> UIDocumentPickerViewController::places() {
    // The user folders may have changed since GLib first read them (tests change them too).
    g_reload_user_special_dirs_cache();
    std::vector<std::string> out;
    std::string home = g_get_home_dir();
    // Home must stay at index 0: rowsOf() titles that entry "Home" and the others by their folder
    // name.
    out.push_back(home);
    for (auto dir : {G_USER_DIRECTORY_DESKTOP, G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD,
                     G_USER_DIRECTORY_MUSIC, G_USER_DIRECTORY_PICTURES, G_USER_DIRECTORY_VIDEOS}) {
        const char* p = g_get_user_special_dir(dir);
        std::error_code ec;
        if (!p || !fs::is_directory(p, ec)) continue;
        // A user folder may be configured as home itself or as the same path as another one; each
        // path is listed once.
        if (std::find(out.begin(), out.end(), std::string(p)) == out.end()) out.push_back(p);
    }
    return out;
}

// Judges by the name alone; the file is not opened. A type may be one of the identifiers or an
// exact MIME type, and an empty list matches nothing.
bool UIDocumentPickerViewController::fileMatches(const std::string& name, const std::vector<std::string>& types) {
    std::string mime = DesktopApplications::mimeTypeForFileName(name);
    for (auto& t : types) {
        if (t == UTTypeItem || t == "public.data" || t == "public.content") return true;
        if (t == UTTypeImage && mime.rfind("image/", 0) == 0) return true;
        if (t == UTTypeMovie && mime.rfind("video/", 0) == 0) return true;
        if (t == UTTypeAudio && mime.rfind("audio/", 0) == 0) return true;
        if (t == mime) return true;
    }
    return false;
}

std::vector<UIDocumentPickerViewController::Row> UIDocumentPickerViewController::rowsOf(const std::string& folder) const {
    std::vector<Row> rows;
    if (folder.empty()) {
        auto all = places();
        for (std::size_t i = 0; i < all.size(); ++i)
            rows.push_back({i == 0 ? "Home" : fs::path(all[i]).filename().string(), all[i], true});
        return rows;
    }
    // Kept apart so that folders come before files after sorting.
    std::vector<Row> folders, files;
    std::error_code ec;
    // An unreadable folder gives no rows, and an error midway ends the listing with what was found
    // so far; neither throws.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        // This follows symbolic links, so a link to a folder can be opened like a folder.
        if (it->is_directory(e2)) folders.push_back({name, it->path().string(), true});
        else if (!exporting_ && fileMatches(name, contentTypes_))
            files.push_back({shouldShowFileExtension ? name : it->path().stem().string(), it->path().string(), false});
    }
    auto byName = [](const Row& a, const Row& b) { return lower(a.title) < lower(b.title); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    rows = std::move(folders);
    rows.insert(rows.end(), files.begin(), files.end());
    return rows;
}

std::vector<std::string> UIDocumentPickerViewController::rowTitles() const {
    std::vector<std::string> out;
    for (auto& r : rows_) out.push_back(r.title);
    return out;
}

void UIDocumentPickerViewController::loadView() {
    CGRect b = UIScreen::mainScreen().bounds();
    auto v = std::make_shared<UIView>(b);
    v->setBackgroundColor(UIColor::systemBackgroundColor());
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    double top = w ? w->safeAreaInsets().top : 0;

    auto cancel = UIButton::buttonWithType(UIButtonType::System);
    cancel->setFrame({{8, top}, {80, kBar}});
    cancel->setTitle("Cancel");
    cancel->setAccessibilityIdentifier("picker.cancel");
    // Inside the lambda a plain cancel would name the local button, so the method needs this->.
    cancel->addTarget(this, [this](UIControl*, UIEvent*) { this->cancel(); }, UIControlEventTouchUpInside);
    v->addSubview(cancel);

    // 96 on each side clears the 80 wide buttons with a gap of 8 before and after them; a width of
    // 320 leaves 128 for the title.
    titleLabel_ = std::make_shared<UILabel>(CGRect{{96, top}, {b.width() - 192, kBar}});
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    titleLabel_->setAccessibilityIdentifier("picker.title");
    v->addSubview(titleLabel_);

    doneButton_ = UIButton::buttonWithType(UIButtonType::System);
    doneButton_->setFrame({{b.width() - 88, top}, {80, kBar}});
    doneButton_->setTitle(exporting_ ? "Save" : "Open");
    doneButton_->titleLabel().setFont(UIFont::boldSystemFontOfSize(17));
    doneButton_->setAccessibilityIdentifier("picker.done");
    doneButton_->addTarget(this, [this](UIControl*, UIEvent*) {
        if (exporting_) {
            // The places list is not itself a folder, so there is nothing to save into until one
            // is open.
            if (!folder_.empty()) finish({folder_});
        } else if (!selected_.empty()) {
            finish(selected_);
        }
    }, UIControlEventTouchUpInside);
    v->addSubview(doneButton_);

    auto sep = std::make_shared<UIView>(CGRect{{0, top + kBar}, {b.width(), 0.5}});
    sep->setBackgroundColor(UIColor::separatorColor());
    v->addSubview(sep);

    list_ = std::make_shared<UIView>(CGRect{{0, top + kBar + 0.5}, {b.width(), b.height() - top - kBar - 0.5}});
    // Rows scrolled upwards would otherwise be drawn over the top bar.
    list_->layer().masksToBounds = true;
    content_ = std::make_shared<UIView>(CGRect{{0, 0}, {b.width(), 0}});
    list_->addSubview(content_);
    // Long folders scroll by dragging the list.
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->addTarget(this, [this](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        // The furthest scroll: content 880 high in a list 600 high can move by 280, and content
        // that fits cannot move at all.
        double overflow = std::max(0.0, content_->frame().height() - list_->bounds().height());
        scroll_ = std::clamp(scroll_ - p.translationInView(list_.get()).y, 0.0, overflow);
        // Resetting the translation makes each call report only the movement since the last one. A
        // drag up by 30 gives y = -30 and adds 30 to scroll_.
        p.setTranslation({0, 0}, list_.get());
        content_->setFrame({{0, -scroll_}, content_->frame().size});
    });
    list_->addGestureRecognizer(pan);
    v->addSubview(list_);
    setView(v);
    // A directoryURL that is not a file URL yields no path, so the places are shown. show() comes
    // last because rebuildRows() fills the title, button and content made above.
    auto start = directoryURL.empty() ? std::optional<std::string>() : FileURL::path(directoryURL);
    show(start.value_or(""));
}

void UIDocumentPickerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Lets a picker that has already answered be presented again and answer anew.
    finished_ = false;
}

// The selection is left alone, so files marked in one folder stay marked while the user visits
// others.
void UIDocumentPickerViewController::show(const std::string& folder) {
    folder_ = folder;
    rows_ = rowsOf(folder);
    scroll_ = 0;
    rebuildRows();
}

void UIDocumentPickerViewController::rebuildRows() {
    if (!content_) return;
    // Iterates over a copy, because removing a view changes the list of subviews.
    for (auto& sub : std::vector<std::shared_ptr<UIView>>(content_->subviews())) sub->removeFromSuperview();
    double width = list_->bounds().width(), y = 0;
    // Appends one button and its separator at y, then moves y down by a row; the final y is the
    // content height.
    auto addRow = [&](const std::string& title, const UIImage& image, const std::string& id, bool checked,
                      std::function<void()> action) {
        auto b = UIButton::buttonWithType(UIButtonType::System);
        b->setFrame({{0, y}, {width, kRow}});
        b->setTitle(title);
        b->setTitleColor(UIColor::labelColor());
        b->setImage(checked ? UIImage::systemImageNamed("checkmark.circle") : image);
        b->imageTitlePadding = 10;
        b->contentHorizontalAlignment = UIControlContentHorizontalAlignment::Left;
        b->contentEdgeInsets = UIEdgeInsets{0, 16, 0, 16};
        b->setAccessibilityIdentifier(id);
        b->setSelected(checked);
        b->addTarget(this, [action = std::move(action)](UIControl*, UIEvent*) { action(); }, UIControlEventTouchUpInside);
        content_->addSubview(b);
        auto sep = std::make_shared<UIView>(CGRect{{16, y + kRow - 0.5}, {width - 16, 0.5}});
        sep->setBackgroundColor(UIColor::separatorColor());
        content_->addSubview(sep);
        y += kRow;
    };
    if (!folder_.empty()) {
        auto all = places();
        bool isPlace = std::find(all.begin(), all.end(), folder_) != all.end();
        // Going up from a place leads to the places list, not to its parent on disk: the documents
        // folder leads to "Places", while a folder inside it leads back to the documents folder.
        std::string parent = isPlace ? "" : fs::path(folder_).parent_path().string();
        addRow(isPlace ? "Places" : fs::path(parent).filename().string(), UIImage::systemImageNamed("chevron.backward"),
               "picker.up", false, [this, parent] { show(parent); });
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The action gets its own copy of the row, since show() replaces rows_ long before or
        // while an action runs.
        Row row = rows_[i];
        bool checked = std::find(selected_.begin(), selected_.end(), row.path) != selected_.end();
        addRow(row.title, symbolFor(row.path, row.folder), row.title, checked,
               [this, row] { tapped(row); });
    }
    // The scroll offset is kept, so marking a file in a long folder does not jump to the top;
    // show() has already set it to 0 for a new folder.
    content_->setFrame({{0, -scroll_}, {width, y}});
    if (titleLabel_) titleLabel_->setText(folder_.empty() ? "Browse" : fs::path(folder_).filename().string());
    if (doneButton_) {
        // When a single file is imported the tap itself finishes, so the button has no use.
        doneButton_->setHidden(!exporting_ && !allowsMultipleSelection);
        doneButton_->setEnabled(exporting_ ? !folder_.empty() : !selected_.empty());
    }
}

void UIDocumentPickerViewController::tapped(const Row& row) {
    if (row.folder) {
        show(row.path);
        return;
    }
    if (!allowsMultipleSelection) {
        finish({row.path});
        return;
    }
    // A second tap removes the mark. Erasing keeps the tap order of the rest, which is the order
    // of the URLs reported.
    auto it = std::find(selected_.begin(), selected_.end(), row.path);
    if (it == selected_.end()) selected_.push_back(row.path);
    else selected_.erase(it);
    rebuildRows();
}

void UIDocumentPickerViewController::finish(std::vector<std::string> paths) {
    // A second tap during the dismissal animation must not copy files or tell the delegate again.
    if (finished_) return;
    finished_ = true;
    std::vector<std::string> urls;
    if (exporting_) {
        // For an export, paths holds just the chosen folder; the button's action does not call
        // this without one.
        fs::path folder = paths.front();
        for (auto& url : exportURLs_) {
            auto from = FileURL::path(url);
            if (!from) continue;
            fs::path to = freeName(folder, fs::path(*from).filename().string());
            std::error_code ec;
            bool ok = false;
            if (!asCopy_) {
                // A rename fails between file systems, for instance onto a mounted drive; the copy
                // below then takes over.
                fs::rename(*from, to, ec);
                ok = !ec;
            }
            if (!ok) ok = copyItem(*from, to);
            // Reached with the source still present only when the move fell back to copying, so
            // the source is removed only after its copy succeeded.
            if (ok && !asCopy_ && fs::exists(*from, ec)) fs::remove_all(*from, ec);
            if (ok) urls.push_back(FileURL::fileURLWithPath(to.string()));
        }
    } else {
        // Copies land in a folder of their own in tmp, so that the receiver may move them away.
        fs::path inbox;
        if (asCopy_) {
            std::string base = Sandbox::temporaryPath() + "/DocumentPickerInbox";
            Sandbox::ensureDirectory(base);
            std::string tmpl = base + "/pick-XXXXXX";
            // g_mkdtemp writes the generated name into tmpl, hence a modifiable string. On failure
            // inbox stays empty and the loop skips the files.
            if (char* made = g_mkdtemp(tmpl.data())) inbox = made;
        }
        for (auto& p : paths) {
            if (!asCopy_) {
                urls.push_back(FileURL::fileURLWithPath(p));
                continue;
            }
            if (inbox.empty()) continue;
            // Files marked in different folders may share a name: the second "x.txt" lands as "x
            // 2.txt".
            fs::path to = freeName(inbox, fs::path(p).filename().string());
            if (copyItem(p, to)) urls.push_back(FileURL::fileURLWithPath(to.string()));
        }
    }
    // The captured pointer keeps the picker alive until the delegate has been told, after the
    // dismissal.
    auto keep = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    auto tell = [keep, urls] {
        // Items that could not be copied are left out of urls, so the list may be shorter than the
        // selection, or empty.
        if (keep->delegate) keep->delegate->documentPickerDidPickDocumentsAtURLs(*keep, urls);
    };
    if (presentingViewController()) dismissViewControllerAnimated(true, tell);
    else tell();
}

void UIDocumentPickerViewController::cancel() {
    if (finished_) return;
    finished_ = true;
    auto keep = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    auto tell = [keep] {
        if (keep->delegate) keep->delegate->documentPickerWasCancelled(*keep);
    };
    // As in finish(), a presented picker answers after it has gone, so the delegate may present
    // something else at once.
    if (presentingViewController()) dismissViewControllerAnimated(true, tell);
    else tell();
}

} // namespace lv
