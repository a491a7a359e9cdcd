// The file list's navigation: entering subfolders, finding rows, and the
// title button whose menu goes back to an ancestor.
#include <algorithm>

#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Utf8.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

void LVFilesViewController::enterFolder(const std::string& name, bool animated) {
    // A lambda rather than a stored result, because the same question is asked again after the
    // list has been read anew.
    auto listed = [&] { return files_ && std::find(files_->begin(), files_->end(), name) != files_->end(); };
    // A folder made since the last reading is not in files_ yet, so the list is read once more
    // before the name is given up.
    if (!listed()) {
        reloadFiles();
        if (!listed()) return;
    }
    UINavigationController* nav = navigationController();
    if (!nav) return;
    // The storyboard returns a general view controller; if it is not a file list the cast gives
    // null and nothing is pushed.
    auto next = std::dynamic_pointer_cast<LVFilesViewController>(
        UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("filesView"));
    if (!next) return;
    // Path, title and level are set before the push so that the new screen has them when it
    // appears. The path keeps the name's raw bytes, which the disk needs, while the title gets
    // valid UTF-8 for display.
    next->setPath(fullPath(name));
    next->setTitle(validUtf8(name));
    // The top list has level 0 and each folder entered adds one; singleFileMenu() relies on this
    // to recognise the top level.
    next->setDirLevel(dirLevel_ + 1);
    nav->pushViewController(next, animated);
    setAutoPlay(false);
}

// Expects a full path, so an entry of another folder with the same name does not match. The answer
// holds until files_ next changes.
std::optional<NSIndexPath> LVFilesViewController::getFileIndexPath(const std::string& full) {
    if (!files_) return std::nullopt;
    // Exact: "a.jpg" and "A.jpg" are two files here.
    for (std::size_t i = 0; i < files_->size(); ++i)
        if (fullPath((*files_)[i]) == full) return NSIndexPath::indexPathForRow(long(i), 0);
    return std::nullopt;
}

void LVFilesViewController::selectFile(const std::string& full) {
    // Looks in files_, not on the disk, so a new entry can be selected only after reloadFiles().
    auto ip = getFileIndexPath(full);
    if (!ip) return;
    tableView().selectRowAtIndexPath(*ip, true, UITableViewScrollPosition::Middle);
}

void LVFilesViewController::AddNavButton() {
    auto button = UIButton::buttonWithType(UIButtonType::System);
    const UIFont font = LVUIStyle::navbarTitleFont();
    button->titleLabel().setFont(font);
    button->titleLabel().setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    // The title is copied into the button now, so the screen's title must be set before this runs.
    button->setTitle(title());
    // The symbol is scaled to the title's font: a font of 20 points gives a chevron of 14.
    UIImage chevron = UIImage::systemImageNamed(
        "chevron.down.circle.fill",
        UIImageSymbolConfiguration::configurationWithPointSize(font.pointSize() * 0.7, UIImageSymbolWeight::Bold));
    button->setImage(chevron);
    button->imageView().setAlpha(0.7);
    // Reversing the direction puts the image after the text, so the chevron stands to the right of
    // the title.
    button->semanticContentAttribute = UISemanticContentAttribute::ForceRightToLeft;
    button->imageTitlePadding = 5;
    button->setTintColor(LVUIStyle::color("Color.NavbarText"));
    button->setTitleColor(LVUIStyle::color("Color.NavbarText"));
    // navMenu() is called here, so its entries show the stack as it is at this call; each one
    // checks the stack again when chosen.
    button->menu = navMenu();
    button->showsMenuAsPrimaryAction = true;
    button->setAccessibilityIdentifier("files.title");
    // Comes after the font, text, image and padding, since all of them affect the size.
    button->sizeToFit();
    navTitleButton = button;
    navigationItem()->titleView = button;
}

std::shared_ptr<UIMenu> LVFilesViewController::navMenu() {
    // Made when the button is tapped: the stack is the one of that moment.
    std::vector<std::shared_ptr<UIMenuElement>> ancestors;
    std::vector<UIViewController*> below;
    if (UINavigationController* nav = navigationController()) {
        // The range starts just before this screen and runs backwards, so with a stack of [Root,
        // A, this] the menu lists A, then Root. A screen that is not on the stack gets no
        // ancestors.
        auto stack = nav->viewControllers();
        auto self = std::find_if(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
        if (self != stack.end())
            for (auto it = std::make_reverse_iterator(self); it != stack.rend(); ++it) below.push_back(it->get());
    }
    // Shows where the user is; it is disabled and its handler does nothing.
    auto current = UIAction::actionWithTitle(title(), UIImage::systemImageNamed("folder"), "", [](UIAction&) {});
    current->attributes |= UIMenuElementAttributesDisabled;
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    for (UIViewController* screen : below) {
        ancestors.push_back(UIAction::actionWithTitle(
            screen->title(), UIImage::systemImageNamed("folder"), "", [this, alive, screen](UIAction&) {
                if (!alive.lock()) return;
                UINavigationController* nav = navigationController();
                if (!nav || screen == this) return;
                auto stack = nav->viewControllers();
                // The captured pointer owns nothing, so it is compared with the screens now on the
                // stack and handed on only if it is found. A screen popped in the meantime is thus
                // not used.
                bool there = std::any_of(stack.begin(), stack.end(), [screen](const auto& c) { return c.get() == screen; });
                if (there) nav->popToViewController(screen, true);
            }));
    }
    std::vector<std::shared_ptr<UIMenuElement>> items{current};
    // At the root there are no ancestors, and an empty section is not added.
    if (!ancestors.empty())
        items.push_back(UIMenu::menuWithTitle("", {}, UIMenuOptionsDisplayInline, std::move(ancestors)));
    return UIMenu::menuWithChildren(std::move(items));
}
