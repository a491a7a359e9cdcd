// The file list's menus: the main menu (bar button and footer), the per-item
// and multi-item context menus and the trailing swipe actions. The entries
// call the file commands, the locks, the preview and the conversion.
#include <sys/stat.h>

#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "shell/FAKIconFont.h"
#include "server/ServerPath.h"
#include "shell/LVHelper.h"

using namespace lv;

namespace {

// lstat looks at the entry itself and does not follow a link, so a symbolic link whose target is
// gone still counts as existing and keeps its menu.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

UIImage symbol(const char* name) { return UIImage::systemImageNamed(name); }

// A glyph of the theme's icon font in the label colour.
UIImage glyph(const char* identifier, double size, double edge) {
    // The identifier is looked up in the icon font, whereas symbol() above takes a system image
    // name; the two sets of names are not interchangeable.
    FAKIcon icon = FAKIconFont::iconWithIdentifier(identifier, size);
    icon.foregroundColor = UIColor::labelColor();
    // The image is a square of side edge, set apart from the font size: the scissors are drawn at
    // 22 in a square of 25, the upload glyph at 20 in one of 20.
    return icon.imageWithSize({edge, edge});
}

using Elements = std::vector<std::shared_ptr<UIMenuElement>>;

// A plain action is no UIMenu, so the cast gives null and the answer is false; a submenu that does
// not display inline is also no section.
bool isInlineSection(const std::shared_ptr<UIMenuElement>& e) {
    auto* menu = dynamic_cast<UIMenu*>(e.get());
    return menu && menu->displaysInline();
}

// Declared ahead because separated() and inlineSection() call each other.
std::shared_ptr<UIMenu> inlineSection(Elements children);

// The entries that follow an inline section form a section of their own,
// so that the line between the section and them is drawn (the menu draws
// one above each section but the first).
Elements separated(Elements items) {
    // Entries before the first section go straight to out; entries after one gather in loose until
    // the next section or the end. For example [A, section, B, C] becomes [A, section, section(B,
    // C)], while a list without sections comes back unchanged.
    Elements out, loose;
    bool afterSection = false;
    auto flush = [&] {
        // Two sections in a row leave nothing between them, and no empty section may be added
        // there.
        if (loose.empty()) return;
        out.push_back(inlineSection(std::move(loose)));
        // A vector that was moved from has an unspecified content, so it is cleared before it
        // gathers the next entries.
        loose.clear();
    };
    for (auto& e : items) {
        if (isInlineSection(e)) {
            // The gathered entries must go out before this section, or they would end up below it.
            flush();
            out.push_back(std::move(e));
            afterSection = true;
        } else if (afterSection) {
            loose.push_back(std::move(e));
        } else {
            out.push_back(std::move(e));
        }
    }
    // Entries after the last section have no later section to trigger the flush, so without this
    // call they would be lost.
    flush();
    return out;
}

std::shared_ptr<UIMenu> inlineSection(Elements children) {
    // The children are separated too, so nested sections get their lines. The recursion ends
    // because the loose entries handed over by separated() hold no section and pass through
    // unchanged.
    return UIMenu::menuWithTitle("", {}, UIMenuOptionsDisplayInline, separated(std::move(children)));
}

} // namespace

std::shared_ptr<UIMenu> LVFilesViewController::mainMenu(bool withTitleBar) {
    // The menu can outlive this screen. Each action holds a weak token and runs its command only
    // while the token can still be locked, so the captured this is not used after the screen is
    // gone.
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    auto action = [this, alive](const char* key, UIImage image, std::function<void()> run) {
        return UIAction::actionWithTitle(NSLocalizedString(key), std::move(image), key, [alive, run](UIAction&) {
            if (alive.lock()) run();
        });
    };
    // A list that has not been read yet counts as empty, so there is nothing to select in it.
    const bool empty = !files_ || files_->empty();
    Elements first;
    if (withTitleBar && !empty)
        first.push_back(action("FILE_SELECT", symbol("checkmark.circle"), [this] { setIsEditing(true); }));
    first.push_back(action("FILE_NEW_FOLDER", symbol("folder.badge.plus"), [this] { onBtnNewFolder(); }));
    const std::optional<Dictionary>& clipboard = FilesClipboard();
    // Paste is left out in the folder the entries were taken from. It returns to the menu once
    // another folder's list builds one, since the clipboard is shared by the lists.
    if (clipboard && clipboard->stringForKey("path") != path_)
        first.push_back(action("FILE_PASTE", symbol("doc.on.clipboard"), [this] { onPasteFiles(); }));
    Elements items{inlineSection(std::move(first))};
    items.push_back(action("FILE_UPLOAD", glyph("lmv-upload", 20, 20), [this] { onUploadFiles(); }));
    items.push_back(action("FILE_IMPORT", symbol("square.and.arrow.down"), [this] { onPickFiles(); }));
    if (path_.find(sharingFolder_) == std::string::npos) {
        items = Elements{inlineSection(std::move(items))};
        items.push_back(action("FILE_FILES", symbol("folder"), [this] { openFilesApp(); }));
    }
    return UIMenu::menuWithChildren(separated(std::move(items)));
}

std::shared_ptr<UIMenu> LVFilesViewController::singleFileMenu(long row) {
    if (!isRow(row)) return nullptr;
    const std::string name = (*files_)[std::size_t(row)];
    const std::string full = fullPath(name);
    // Copy, cut and share take no row but work on selectedFiles, so the pressed entry is made the
    // selection here, before any of these actions can run.
    selectedFiles = {name};
    // The entry may have gone from the disk since the list was read; a null menu makes the caller
    // show none.
    if (!exists(full)) return nullptr;
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    auto action = [alive](const char* key, UIImage image, std::function<void()> run) {
        return UIAction::actionWithTitle(NSLocalizedString(key), std::move(image), key, [alive, run](UIAction&) {
            if (alive.lock()) run();
        });
    };
    const bool folder = rowInfo(name).isFolder;
    Elements items;
    // Governs more than renaming: copy, cut and delete are offered under the same condition.
    bool renamable = false;
    if (folder) {
        const bool locked = isFolderLocked(full);
        items.push_back(action(locked ? "FILE_UNLOCK" : "FILE_LOCK", symbol(locked ? "lock.open" : "lock"),
                               [this, row] { lockFolder(row); }));
        // A locked folder is left with the unlock entry alone. The folder named kSharingName is
        // held back in the same way at level 0, but a folder of that name deeper down is treated
        // like any other.
        renamable = !locked && !(dirLevel_ == 0 && name == kSharingName);
    } else {
        auto look = action("FILE_QUICK_LOOK", symbol("eye"), [this, row] { quickLookFile(row); });
        // Media plays; anything else is only shown.
        const MediaTypeCode type = LVHelper::getFileTypeByName(name);
        // Just the visible title changes; the key passed when the action was made stays
        // FILE_QUICK_LOOK.
        if (type != MediaType::Photo && type != MediaType::Video && type != MediaType::Music)
            look->title = NSLocalizedString("FILE_QUICK_LOOK_OPEN");
        items.push_back(look);
        renamable = true;
    }
    if (renamable) items.push_back(action("FILE_RENAME", symbol("pencil"), [this, row] { renameFile(row); }));
    items = Elements{inlineSection(std::move(items))};
    if (renamable) {
        items.push_back(action("FILE_COPY", symbol("doc.on.doc"), [this] { onBtnCopy(); }));
        items.push_back(action("FILE_CUT", glyph("lmv-scissors", 22, 25), [this] { onBtnCut(); }));
    }
    if (!folder) {
        // The extension is compared in lower case: "clip.mov" gets the entry, "clip.MP4" does not.
        if (LVHelper::getFileTypeByName(name) == MediaType::Video &&
            ServerPath::lowerAscii(ServerPath::extensionOf(name)) != "mp4")
            items.push_back(action("FILE_CONVERT", symbol("film"), [this, full] { convertFileToMP4(full); }));
        items.push_back(action("FILE_SHARE", symbol("square.and.arrow.up"), [this] { onBtnShare(nullptr); }));
    }
    if (renamable) {
        // Everything so far is wrapped so that delete stands below its own line. Sharing has
        // already been added for a file and stays above that line.
        items = Elements{inlineSection(std::move(items))};
        auto remove = action("FILE_DELETE", symbol("trash"), [this, row] { deleteFile(row); });
        // The flag is added with |= so that attributes already set on the action are kept.
        remove->attributes |= UIMenuElementAttributesDestructive;
        items.push_back(remove);
    }
    return UIMenu::menuWithChildren(separated(std::move(items)));
}

// The count serves the title alone. The commands read selectedFiles when they run, so the menu
// needs no rows and must be used while that selection stands.
std::shared_ptr<UIMenu> LVFilesViewController::multiFilesMenu(long count) {
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    auto action = [alive](const char* key, UIImage image, std::function<void()> run) {
        return UIAction::actionWithTitle(NSLocalizedString(key), std::move(image), key, [alive, run](UIAction&) {
            if (alive.lock()) run();
        });
    };
    Elements first{action("FILE_SHARE", symbol("square.and.arrow.up"), [this] { onBtnShare(nullptr); })};
    Elements items{inlineSection(std::move(first))};
    items.push_back(action("FILE_COPY", symbol("doc.on.doc"), [this] { onBtnCopy(); }));
    items.push_back(action("FILE_CUT", glyph("lmv-scissors", 22, 25), [this] { onBtnCut(); }));
    auto remove = action("FILE_DELETE", symbol("trash"), [this] { onBtnDelete(); });
    remove->attributes |= UIMenuElementAttributesDestructive;
    items.push_back(remove);
    return UIMenu::menuWithTitle(itemsText(count), {}, 0, separated(std::move(items)));
}

UIContextMenuConfigurationRef LVFilesViewController::tableViewContextMenuConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath indexPath, CGPoint) {
    std::shared_ptr<UIMenu> menu;
    // Outside editing the pressed row decides the menu and becomes the selection. While editing,
    // the row plays no part and the menu acts on the entries already selected.
    if (!isEditing_) {
        menu = singleFileMenu(indexPath.row);
    } else {
        if (selectedFiles.empty()) return nullptr;
        menu = multiFilesMenu(long(selectedFiles.size()));
    }
    if (!menu) return nullptr;
    return UIContextMenuConfiguration::configurationWithIdentifier(
        "", [menu](const std::vector<std::shared_ptr<UIMenuElement>>&) { return menu; });
}

UISwipeActionsConfigurationRef LVFilesViewController::tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath indexPath) {
    // While editing there are no swipe actions, and the row is checked before it is used as an
    // index.
    if (isEditing_ || !isRow(indexPath.row)) return nullptr;
    const long row = indexPath.row;
    const std::string name = (*files_)[std::size_t(row)];
    const std::string full = fullPath(name);
    if (!exists(full)) return nullptr;
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    std::shared_ptr<UIContextualAction> action;
    // A folder can be locked or unlocked by swiping but not deleted; deleting by swipe is for
    // files.
    if (rowInfo(name).isFolder) {
        // The state read here picks the icon and colour alone. lockFolder() looks the folder up
        // again when tapped and switches whatever state it finds.
        const bool locked = isFolderLocked(full);
        action = UIContextualAction::contextualActionWithStyle(
            UIContextualActionStyle::Normal, "", [this, alive, row](UIContextualAction&, UIView&, auto completion) {
                // Reported outside the liveness check and before the command, so the swipe is
                // ended even when the screen is gone, and before the row is reloaded.
                completion(true);
                if (alive.lock()) lockFolder(row);
            });
        action->image = symbol(locked ? "lock.slash.fill" : "lock.fill");
        // Hues run from 0 to 1 around the colour circle: 0.4028 is about 145 degrees, a green for
        // unlocking, and 0.5667 about 204 degrees, a blue for locking.
        action->backgroundColor = locked ? UIColor::colorWithHue(0.4028, 0.77, 0.80, 1)
                                         : UIColor::colorWithHue(0.5667, 0.76, 0.86, 1);
    } else {
        action = UIContextualAction::contextualActionWithStyle(
            UIContextualActionStyle::Destructive, "",
            [this, alive, row](UIContextualAction&, UIView&, auto completion) {
                // As for folders, the swipe ends first; deleteFile() then takes the row out of the
                // table.
                completion(true);
                if (alive.lock()) deleteFile(row);
            });
        action->image = symbol("trash.fill");
    }
    return UISwipeActionsConfiguration::configurationWithActions({action});
}
