// The server browser's state, life cycle and server selection.
#include "cast/screens/LVBrowserViewController.h"

#include <cmath>
#include <limits>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/NotificationNames.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

// Half a turn in radians, which flips the title button's arrow upside down while the server menu
// is open.
constexpr double kPi = 3.14159265358979323846;

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

} // namespace

void LVBrowserViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVBrowserViewController>(); });
    // The root is instantiated inside the factory, so each navigation controller gets its own
    // browser. No dirID is set on it, which is what makes it a root browser.
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kNavigationIdentifier, [] {
        auto root = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kSceneIdentifier);
        return LVNavigationController::sceneWithRoot(root);
    });
}

// The cast gives null if the scene yields a controller of another class.
std::shared_ptr<LVBrowserViewController> LVBrowserViewController::instantiate() {
    return std::dynamic_pointer_cast<LVBrowserViewController>(
        UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kSceneIdentifier));
}

LVBrowserViewController::LVBrowserViewController() : UITableViewController(UITableViewStyle::Plain) {}

// The observers and the delayed calls are registered under raw addresses, so they are withdrawn
// before the object goes. The end-of-play steps have their own key, the address of
// endOfPlayTarget_, and need a separate cancel.
LVBrowserViewController::~LVBrowserViewController() {
    *alive_ = false;
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelTarget(this);
    RunLoop::main().cancelTarget(&endOfPlayTarget_);
}

void LVBrowserViewController::setAutoPlay(bool value) {
    bool old = autoPlay_;
    autoPlay_ = value;
    // The end of a photo slideshow on the renderer.
    if (old != value && currentMediaItemsType_ == MediaType::Photo && !value && isViewLoaded())
        ToastMessage::show(NSLocalizedString("Stopped"), view(), ToastPosition::Center, 1.0);
}

PLT_MediaCtrlPoint* LVBrowserViewController::ctrlPoint() const {
    return LVMediaManager::shareInstance().getMediaCtrlPoint();
}

bool LVBrowserViewController::isOurServer() const { return LVMediaManager::shareInstance().isOurMediaServer(); }

// Null without a navigation controller, with an empty stack, or when the bottom screen is of
// another class.
LVBrowserViewController* LVBrowserViewController::rootBrowser() const {
    UINavigationController* nav = navigationController();
    if (!nav) return nullptr;
    auto stack = nav->viewControllers();
    return stack.empty() ? nullptr : dynamic_cast<LVBrowserViewController*>(stack.front().get());
}

// Builds the screen in a fixed order: title button, refresh control, the swap of the table for a
// container view, the empty label, and last the title. Later steps rely on earlier ones, as
// setTitle updates the button and the label is added to whatever view() is by then.
void LVBrowserViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    cast_viewDidLoad(MediaType::All);
    selectedFileIndex_ = -1;
    currentMediaItemsType_ = 0;
    gotAllMedia_ = loadingMore_ = justClicked_ = false;
    autoPlay_ = false;

    if (isRootDir()) {
        // The weak copy of alive_ lets the handler find out whether the browser still exists
        // before it touches the raw this. The other callbacks in this class use the same pattern.
        std::weak_ptr<bool> alive = alive_;
        // Only created here; updateFavoritesButton decides when it appears in the navigation bar.
        // Folder browsers leave btnFav_ null.
        btnFav_ = UIBarButtonItem::withImage(UIImage::systemImageNamed("list.star"), UIBarButtonItemStyle::Plain,
                                             [this, alive](UIBarButtonItem&) {
                                                 if (!alive.expired()) onBtnFav(nullptr);
                                             });
        btnFav_->accessibilityIdentifier = "browser.favorites";
    }
    btnNav_ = AddNavButton();
    AddCastButton();

    addRefreshViewController();
    // Taken before the view is replaced, since afterwards the controller's view is the container.
    // The member keeps the table reachable and alive through the swap.
    tableView_ = tableViewRef();
    refreshControl_ = std::static_pointer_cast<UIRefreshControl>(
        tableView_->refreshControl() ? tableView_->refreshControl()->shared_from_this() : nullptr);

    // The table inside a plain container view, pinned below the bars.
    std::shared_ptr<UIView> old = viewRef();
    // The container starts with the table's old frame, so the screen keeps its size until the next
    // layout.
    containerView_ = UIView::make<UIView>(old->frame());
    containerView_->setBackgroundColor(UIColor::systemBackgroundColor());
    setView(containerView_);
    containerView_->addSubview(tableView_);
    // Without this the autoresizing mask would produce constraints of its own that conflict with
    // those below.
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        tableView_->leadingAnchor().constraintEqualToAnchor(containerView_->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualToAnchor(containerView_->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualToAnchor(containerView_->bottomAnchor()),
        tableView_->topAnchor().constraintEqualToAnchor(containerView_->safeAreaLayoutGuide().topAnchor()),
    });
    tableView_->separatorInset = UIEdgeInsets{0, IsPad() ? 100.0 : 66.0, 0, 0};

    // Has to follow setView: the label then lies in the container, above the table, and does not
    // scroll with the rows.
    addEmptyInfo();
    controlPanel = LVControlView::sharedInstance();
    thumbnailCache_ = std::make_unique<MemoryImageCache>("Browser.Thumbnails");

    // Only the root browser listens to the server notifications; it clears the folder browsers
    // above it itself. A folder browser takes its title from dirTitle, which must be set before
    // its view loads.
    if (isRootDir()) {
        setTitle(NSLocalizedString("BROWSER_VIEW_TITLE"));
        loadFavoriteFolders();
        std::weak_ptr<bool> alive = alive_;
        auto observe = [this, alive](const char* name, void (LVBrowserViewController::*handler)(const Value&)) {
            NotificationCenter::defaultCenter().addObserver(this, name, [this, alive, handler](const Notification& n) {
                // Copied out because the block below runs later, when the notification may be
                // gone. The liveness check sits inside that block, on the thread that uses the
                // browser, and not on the posting thread.
                Value object = n.object;
                // Posted on kit threads (and the selection on any thread):
                // the work is done on the main queue.
                dispatchMainAsync([this, alive, handler, object] {
                    if (!alive.expired()) (this->*handler)(object);
                });
            });
        };
        observe(NotificationName::mediaServerAdded, &LVBrowserViewController::OnMediaServerAdded);
        observe(NotificationName::mediaServerRemoved, &LVBrowserViewController::OnMediaServerRemoved);
        observe(NotificationName::mediaServerChanged, &LVBrowserViewController::OnMediaServerChanged);
    } else {
        setTitle(dirTitle);
    }
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Browser");
}

// Keeps three places in step: the base controller's title, the navigation item and the title
// button. The button is refitted because its width depends on the text; it may still be null if a
// title is set before the view loads.
void LVBrowserViewController::setTitle(const std::string& title) {
    UIViewController::setTitle(title);
    navigationItem()->title = title;
    if (btnNav_) {
        btnNav_->setTitle(title);
        btnNav_->sizeToFit();
    }
}

// Both kinds of browser get the same button with a different action. On the root a tap goes to
// onNavButton and opens the server menu; in a folder the button opens the menu from navMenu
// directly, with no tap handler. It reads dirTitle, so that has to be set beforehand.
std::shared_ptr<UIButton> LVBrowserViewController::AddNavButton() {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setAccessibilityIdentifier("browser.title");
    UIImage arrow = UIImage::systemImageNamed(
        "chevron.down.circle.fill",
        UIImageSymbolConfiguration::configurationWithPointSize(0.7 * UIFont::buttonFontSize(), UIImageSymbolWeight::Bold));
    button->setImage(arrow);
    // The image after the title, 5 pt apart, the title on the leading edge.
    button->semanticContentAttribute = UISemanticContentAttribute::ForceRightToLeft;
    button->imageTitlePadding = 5;
    button->contentHorizontalAlignment = UIControlContentHorizontalAlignment::Leading;
    button->titleLabel().setFont(LVUIStyle::navbarTitleFont());
    button->titleLabel().setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    UIColor text = LVUIStyle::color("Color.NavbarText");
    button->setTitleColor(text);
    button->setTintColor(text);
    button->imageView().setAlpha(0.7);
    std::weak_ptr<bool> alive = alive_;
    if (isRootDir()) {
        button->addTarget(this, [this, alive](UIControl* sender, UIEvent*) {
            if (!alive.expired()) onNavButton(sender);
        }, UIControlEventTouchUpInside);
        button->setTitle(NSLocalizedString("BROWSER_VIEW_TITLE"));
    } else {
        navMenu_ = navMenu();
        button->menu = navMenu_;
        button->showsMenuAsPrimaryAction = true;
        button->setTitle(dirTitle);
    }
    button->sizeToFit();
    navigationItem()->titleView = button;
    return button;
}

// The angle is absolute, counted from the identity transform, so repeated calls do not add up: kPi
// turns the arrow over and 0 brings it back. The animation block holds the button itself and does
// not depend on the browser.
void LVBrowserViewController::menuButtonRotateArrow(double angle) {
    if (!btnNav_) return;
    std::shared_ptr<UIButton> button = btnNav_;
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionAllowUserInteraction, [button, angle] {
        button->imageView().setTransform(CGAffineTransformRotate(CGAffineTransformIdentity, angle));
    }, {});
}

void LVBrowserViewController::addRefreshViewController() {
    auto control = std::make_shared<UIRefreshControl>();
    control->setTintColor(LVUIStyle::color("Color.MainApp"));
    // Puts the control in front of sibling layers at the default depth of 0.
    control->layer().zPosition = 1;
    std::weak_ptr<bool> alive = alive_;
    control->addTarget(this, [this, alive](UIControl*, UIEvent*) {
        if (!alive.expired()) onRefresh();
    }, UIControlEventValueChanged);
    setRefreshControl(control);
}

// The label starts hidden. It is centred vertically in the container in a fixed height of 100 pt,
// so its place does not depend on the text or the font size.
void LVBrowserViewController::addEmptyInfo() {
    lblEmpty_ = UIView::make<UILabel>(CGRect{});
    lblEmpty_->setAccessibilityIdentifier("browser.empty");
    lblEmpty_->setText(NSLocalizedString("MSG_EMPTY_LIST"));
    lblEmpty_->setTextAlignment(NSTextAlignment::Center);
    lblEmpty_->setFont(LVUIStyle::boldFontOfSize(IsPad() ? 48 : 32));
    lblEmpty_->setTextColor(UIColor::lightGrayColor());
    lblEmpty_->setAlpha(0.6);
    lblEmpty_->setHidden(true);
    lblEmpty_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view().addSubview(lblEmpty_);
    NSLayoutConstraint::activateConstraints({
        lblEmpty_->leadingAnchor().constraintEqualToAnchor(view().leadingAnchor()),
        lblEmpty_->trailingAnchor().constraintEqualToAnchor(view().trailingAnchor()),
        lblEmpty_->heightAnchor().constraintEqualToConstant(100),
        lblEmpty_->centerYAnchor().constraintEqualToAnchor(view().centerYAnchor()),
    });
}

// Prepares what is visible before the screen shows, while the loading itself waits for
// viewDidAppear. A folder browser only starts its spinner and returns; the root adjusts arrow,
// empty label and favourites button to the servers known now.
void LVBrowserViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    cast_viewWillAppear(animated);
    if (auto right = navigationItem()->rightBarButtonItem()) right->enabled = LVMediaManager::shareInstance().isStarted();

    if (!isRootDir()) {
        // No listing yet means a first appearance; coming back from a subfolder finds
        // mediaCollection_ set and shows no spinner.
        if (!mediaCollection_ && refreshControl_) {
            // The spinner shows during the first page's (blocking) request.
            if (std::fabs(tableView_->contentOffset().y) < std::numeric_limits<float>::epsilon())
                tableView_->setContentOffset({0, -refreshControl_->frame().size.height}, true);
            refreshControl_->beginRefreshing();
        }
        return;
    }
    // Without servers there is nothing to choose, so the arrow goes and the empty text shows.
    if (LVMediaManager::shareInstance().getMediaServerCount() == 0) {
        btnNav_->imageView().setHidden(true);
        lblEmpty_->setHidden(false);
        return;
    }
    btnNav_->imageView().setHidden(false);
    navigationItem()->setLeftBarButtonItem(nullptr);
    updateFavoritesButton();
}

// Shows the favourites button only if the selected server has at least one entry. Otherwise item
// stays null, which takes the button away. The lookup uses find, because operator[] would add an
// empty entry for the server to the shared dictionary.
void LVBrowserViewController::updateFavoritesButton() {
    if (!isRootDir()) return;
    UIBarButtonItemRef item;
    if (serverName) {
        auto& favorites = favoriteFolders();
        auto it = favorites.find(*serverName);
        if (it != favorites.end() && it->second && !it->second->empty()) item = btnFav_;
    }
    navigationItem()->setLeftBarButtonItem(item);
}

void LVBrowserViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    photoItems_.clear();
    std::shared_ptr<LVControlView> panel = controlPanel;
    // The panel is one shared object that moves between screens. If another screen holds it, it is
    // detached there and then bound to this browser; if it is already here, the played row and the
    // play state stay untouched.
    if (panel && panel->viewController() != this) {
        panel->detach();
        panel->setDelegate(this);
        panel->attachToViewController(this);
        // Compares the URL the panel is playing with that of the selected row. If they match, the
        // row is still the current one and autoplay is on for video and music, off for other
        // types. If they differ or the panel has no media, something else was played meanwhile and
        // the row mark is dropped.
        if (const Value* item = itemAt(static_cast<long>(selectedFileIndex_))) {
            const Value& url = panel->mediaInfo().get("media_url");
            if (!panel->mediaInfo().empty() && url.isString() && url.asString() == (*item)["url"].asString())
                setAutoPlay(currentMediaItemsType_ == MediaType::Video || currentMediaItemsType_ == MediaType::Music);
            else
                resetSelectedRow();
        }
    }
    if (isRootDir()) {
        LVMediaManager& manager = LVMediaManager::shareInstance();
        PLT_MediaCtrlPoint* cp = manager.getMediaCtrlPoint();
        // A single server is selected without asking, by index 0. With none or several, the menu
        // opens only as long as no server has been chosen, and a false result means that there was
        // nothing to offer.
        if (cp && cp->getMediaServerCount() == 1) {
            manager.setMediaServer(0);
        } else if (!serverName) {
            if (!selectMediaServer()) showErrorMsg(NSLocalizedString("MSG_NO_SERVER"));
        }
    } else if (!mediaCollection_) {
        loadMediaCollection();
    }
}

void LVBrowserViewController::viewWillDisappear(bool animated) {
    UITableViewController::viewWillDisappear(animated);
    cast_viewWillDisappear(animated);
    // The delayed start of playback, the delayed request of the next page
    // and the next slideshow or end-of-play step.
    RunLoop::main().cancelTarget(this);
    RunLoop::main().cancelTarget(&endOfPlayTarget_);
}

// A null parent means that the browser is leaving the navigation stack, and only then is anything
// undone. The panel and the cast core must drop their pointers to this screen, and the control
// point goes one directory up: with root, Music and Album open, popping Album takes it back to
// Music. A browser whose serverName was cleared skips that step, since the directory stack was
// already reset.
void LVBrowserViewController::willMoveToParentViewController(UIViewController* parent) {
    UITableViewController::willMoveToParentViewController(parent);
    if (parent) return;
    if (controlPanel && controlPanel->delegate()) controlPanel->detach();
    setCastDelegate(nullptr);
    if (serverName) {
        if (PLT_MediaCtrlPoint* cp = ctrlPoint()) cp->HandleCmd_cdup();
    }
}

// Drops only pictures, which can be loaded again. The listing and the selected row stay, so the
// table remains usable. The thumbnail cache is null until the view has loaded.
void LVBrowserViewController::didReceiveMemoryWarning() {
    UITableViewController::didReceiveMemoryWarning();
    if (thumbnailCache_) thumbnailCache_->removeAllObjects();
    ImageCache::sharedImageCache().clearMemory();
}


// Opens the server menu and returns false if that was not possible. Choosing a server only passes
// its index to the media manager; title, listing and favourites follow later in
// OnMediaServerChanged, when the notification arrives.
bool LVBrowserViewController::selectMediaServer() {
    // Saved before the menu opens, because the opening callback overwrites the title with the
    // prompt and the closing one has to put it back.
    std::string saved = navigationItem()->title;
    std::weak_ptr<bool> alive = alive_;
    return SelectServerWithCompletionHandler(
        [alive](std::int64_t index) {
            if (!alive.expired()) LVMediaManager::shareInstance().setMediaServer(index);
        },
        [this, alive](DropDownMenu&) {
            if (alive.expired()) return;
            menuButtonRotateArrow(kPi);
            setTitle(NSLocalizedString("MSG_SELECT_SERVER"));
        },
        [this, alive, saved](DropDownMenu&) {
            if (alive.expired()) return;
            menuButtonRotateArrow(0);
            setTitle(saved);
        });
}

bool LVBrowserViewController::isServerMenuOpen() const { return castMenu && castMenu->isOpen(); }

// Unlike the automatic attempt in viewDidAppear, a tap that finds no server is answered with an
// alert that the user must confirm.
void LVBrowserViewController::onSelectMediaServer(UIResponder*) {
    if (selectMediaServer()) return;
    auto alert = std::make_shared<AlertView>(NSLocalizedString("Warning"), NSLocalizedString("MSG_NO_SERVER"));
    alert->addButton(NSLocalizedString("OK"), {}, true);
    alert->transitionStyle = AlertViewTransition::Bounce;
    alert->show();
}

// Ignores taps while another screen is on top or presented, for instance during a transition, so
// that the menu does not open under it.
void LVBrowserViewController::onNavButton(UIResponder* sender) {
    UINavigationController* nav = navigationController();
    if (nav && nav->visibleViewController() == this) onSelectMediaServer(sender);
}

void LVBrowserViewController::OnMediaServerAdded(const Value&) {
    // A new server is never selected here.
    if (btnNav_) btnNav_->imageView().setHidden(false);
}

// The removal of a server that is not selected changes nothing here. For the selected one an empty
// Value is passed on, which is not a string and so takes the branch for a lost server.
void LVBrowserViewController::OnMediaServerRemoved(const Value& name) {
    if (serverName && name.isString() && name.asString() == *serverName) OnMediaServerChanged(Value());
}

// Handles both a new selection (name is a string) and the loss of the current one (any other
// value). In either case the open folders belong to the old server and are closed first.
void LVBrowserViewController::OnMediaServerChanged(const Value& name) {
    if (UINavigationController* nav = navigationController()) {
        auto stack = nav->viewControllers();
        if (stack.size() > 1) {
            // The selection has reset the control point's stack already: the
            // popped browsers must not step it back once more.
            for (auto& screen : stack)
                if (auto* browser = dynamic_cast<LVBrowserViewController*>(screen.get()); browser && browser != this)
                    browser->serverName.reset();
            nav->popToViewController(this, false);
        }
    }
    if (name.isString()) {
        // Set first, because updateFavoritesButton looks up the favourites under this name.
        serverName = name.asString();
        dirTitle = *serverName;
        setTitle(*serverName);
        updateFavoritesButton();
        loadMediaCollection();
    } else if (serverName) {
        OnCurrentServerRemoved();
    }
}

// Returns the root browser to the state without a server, though other servers may still be there
// to choose from.
void LVBrowserViewController::OnCurrentServerRemoved() {
    navigationItem()->setLeftBarButtonItem(nullptr);
    setTitle(NSLocalizedString("BROWSER_VIEW_TITLE"));
    dirTitle = "/";
    // The arrow stays as long as at least one server is left to pick.
    if (btnNav_) btnNav_->imageView().setHidden(LVMediaManager::shareInstance().getMediaServerCount() == 0);
    serverName.reset();
    // Cleared before the reload, so that the table is rebuilt without the lost server's items. The
    // table is still null if this comes before the view has loaded.
    mediaCollection_.reset();
    if (tableView_) tableView_->reloadData();
    showEmptyState();
}

void LVBrowserViewController::showEmptyState() {
    if (lblEmpty_) lblEmpty_->setHidden(false);
}
