// The home screen's tiles: the header and the device-count line, the tile
// geometry, the two collection views, what each tile opens, the tab set-up,
// the camera captures and the photo-library observation.
#include "home/LVMainViewController.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "home/LVMainViewCell.h"
#include "library/LVAssetHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "shell/FAKIconFont.h"
#include "shell/KeyWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/ShowVideoTarget.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

// Builds and runs the home screen around one number, the tile index, which selects a tile's title,
// symbol, colour and action. Geometry comes first: computeGeometry derives the cell size and
// insets, and layoutTiles and the flow-layout callbacks read them from the same fields, so their
// formulas have to agree. One object is data source and delegate of both collection views, and the
// callbacks tell the views apart by address. A tap becomes a segue, a tab switch, a pushed or
// presented scene, or a capture; the picker callback saves a capture and casts or shows it.
// Photo-library changes pass through a process-wide throttle before the assets are reloaded.
constexpr const char* kFooterKind = "UICollectionElementKindSectionFooter";

// One tile's fixed data. The position in kTiles is the tile's identity: cells compute it as row or
// row + 3, and the selection switch uses the same numbers, so reordering the table means changing
// the switch too.
struct Tile {
    // A localization key, not display text; the same string also serves as the cell's
    // accessibility identifier.
    const char* title;
    const char* symbol;
};

// By tile index: 0 to 2 the top row, 3 to 11 the grid.
constexpr Tile kTiles[] = {
    {"BTN_TEXT_PHOTO", "photo.fill"},
    {"BTN_TEXT_VIDEO", "film.fill"},
    {"BTN_TEXT_MUSIC", "music.note"},
    {"BTN_TEXT_WEB", "network"},
    {"BTN_TEXT_FILES", "folder"},
    {"BTN_TEXT_BROWSE", "square.stack.3d.up"},
    {"BTN_TEXT_TAKE_PHOTO", "camera"},
    {"BTN_TEXT_RECORD_VIDEO", "video"},
    {"BTN_TEXT_RECORD_AUDIO", "mic"},
    {"BTN_TEXT_PAINT", "paintbrush.pointed"},
    {"BTN_TEXT_HELP", "questionmark.circle"},
    {"BTN_TEXT_SHARE", "square.and.arrow.up"},
};

// Indexed directly by the top row's tile index, so there must be an entry for each of the three
// items reported for that view.
constexpr UIColor kTopColors[] = {
    UIColor::colorWithRGBA(255 / 255.0, 97 / 255.0, 0, 1),
    UIColor::colorWithRGBA(0, 201 / 255.0, 87 / 255.0, 1),
    UIColor::colorWithRGBA(231 / 255.0, 67 / 255.0, 85 / 255.0, 1),
};

// The height of the strip with the device-count line.
constexpr double kInfoBarHeight = 30;

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

UIColor AppColor() { return LVUIStyle::color("Color.MainApp"); }

// Renders a font glyph into a square image with the colour baked in. A dynamic colour has to be
// resolved before it is passed, and the image drawn again when the appearance changes.
UIImage Icon(const char* identifier, double size, UIColor color) {
    FAKIcon icon = FAKIconFont::iconWithIdentifier(identifier, size);
    icon.foregroundColor = color;
    return icon.imageWithSize({size, size});
}

// A screen standing for a tab whose screens are not in this build yet.
class ComingLaterViewController : public UIViewController {
public:
    explicit ComingLaterViewController(std::string title) { setTitle(std::move(title)); }
    std::string className() const override { return "ComingLaterViewController"; }
    void viewDidLoad() override {
        view().setBackgroundColor(UIColor::systemBackgroundColor());
        label_ = std::make_shared<UILabel>();
        label_->setAccessibilityIdentifier("notThereYet");
        label_->setText(NSLocalizedString("MSG_NOT_THERE_YET"));
        label_->setTextAlignment(NSTextAlignment::Center);
        label_->setNumberOfLines(0);
        label_->setTextColor(UIColor::secondaryLabelColor());
        view().addSubview(label_);
    }
    // The label is 80 points high and centred: in a view 600 high it spans 260 to 340. Its width
    // leaves 20 points on either side.
    void viewWillLayoutSubviews() override {
        CGRect b = view().bounds();
        label_->setFrame({{20, b.height() / 2 - 40}, {b.width() - 40, 80}});
    }

private:
    std::shared_ptr<UILabel> label_;
};

// "yyyy-MM-dd HH:mm:ss" of now, in local time.
std::string TimeStamp() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so no static buffer is shared between threads. The
    // formatted text has 19 characters plus the terminator and fits the 32-byte array.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The photo-library reload's throttle, shared by every observer of the process.
struct ReloadThrottle {
    // Guards both fields below, as library changes and the delayed reload may run on different
    // threads.
    std::mutex mutex;
    // When the latest reload was started; empty until the first library change arrives.
    std::optional<TimePoint> last;
    // True while a delayed reload is scheduled. It makes a burst of changes share one reload.
    bool pending = false;
};
ReloadThrottle& Throttle() {
    // Allocated once and never deleted, so a block still queued while the process exits finds a
    // live mutex. The language makes the first initialisation thread-safe.
    static auto* t = new ReloadThrottle;
    return *t;
}
constexpr Duration kReloadSpacing = std::chrono::seconds(3);

} // namespace

// ---- header and geometry ----

void LVMainViewController::setupTiles() {
    // Title view: the logo, centred.
    auto titleView = std::make_shared<UIView>();
    titleView->setFrame({{0, 0}, {110, 30}});
    auto logo = std::make_shared<UIImageView>(UIImage::imageNamed("AppLogoWhite"));
    logo->setAccessibilityIdentifier("AppLogoWhite");
    logo->setContentMode(UIViewContentMode::ScaleAspectFit);
    logo->setFrame({{0, 0}, {110, 30}});
    titleView->addSubview(logo);
    navigationItem()->titleView = titleView;

    topEffectView_ = std::make_shared<UIVisualEffectView>();
    topEffectView_->setAccessibilityIdentifier("topEffectView");
    view().addSubview(topEffectView_);

    // Must come before the collection views are created. With topCollectionView_ still null,
    // computeGeometry fills the size fields and skips layoutTiles; the views made below start with
    // empty frames.
    computeGeometry();

    // Both views get this controller as data source and delegate, which is why each callback
    // begins by comparing the view's address.
    auto make = [this](const char* id) {
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        auto v = std::make_shared<UICollectionView>(CGRect{}, layout);
        v->setAccessibilityIdentifier(id);
        v->setBackgroundColor(UIColor::clearColor());
        v->setDataSource(this);
        v->setDelegate(this);
        return v;
    };
    topCollectionView_ = make("topCollectionView");
    topCollectionView_->registerCell("topCollectionCell", [] { return std::make_shared<LVMainViewCell>(true); });
    topCollectionView_->registerSupplementaryView(kFooterKind, "topCollectionFooter", [] {
        auto footer = std::make_shared<UICollectionReusableView>();
        auto label = std::make_shared<UILabel>();
        // The tag is how the data source finds this label again in a reused footer; its text, font
        // and frame are set there.
        label->setTag(100);
        label->setTextAlignment(NSTextAlignment::Center);
        label->setTextColor(UIColor::whiteColor());
        footer->addSubview(label);
        return footer;
    });
    topEffectView_->contentView().addSubview(topCollectionView_);
    // The grid scrolls on screens too short for it.
    mainCollectionView_ = make("mainCollectionView");
    mainCollectionView_->registerCell("mainCollectionCell", [] { return std::make_shared<LVMainViewCell>(false); });
    // The cell factory below is stored in a view this controller owns, so a strong pointer in it
    // would keep the controller alive in a cycle. weak_from_this also needs the controller to be
    // held by a shared_ptr already, so this method can't run from a constructor.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // One factory serves both the phone and the iPad identifier. It builds only the structure:
    // tags 100, 101, 102 and 104 mark the icon, caption, title and button, and the data source
    // finds them by tag and sets their frames and contents.
    auto history = [weak] {
        auto cell = std::make_shared<UICollectionViewCell>();
        auto icon = std::make_shared<UIImageView>();
        icon->setTag(100);
        icon->setContentMode(UIViewContentMode::Center);
        auto label = std::make_shared<UILabel>();
        label->setTag(101);
        auto button = std::make_shared<UIButton>();
        button->setTag(104);
        button->setAccessibilityIdentifier("historyButton");
        button->addTarget(button.get(), [weak](UIControl*, UIEvent*) {
            if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock())) self->onClearHistory();
        }, UIControlEventTouchUpInside);
        auto title = std::make_shared<UILabel>();
        title->setTag(102);
        for (auto v : std::vector<std::shared_ptr<UIView>>{icon, label, button, title}) cell->contentView().addSubview(v);
        return cell;
    };
    mainCollectionView_->registerCell("hisCollectionCell", history);
    mainCollectionView_->registerCell("hisCollectionCell_iPad", history);
    view().addSubview(mainCollectionView_);

    // The strip with the device-count line.
    auto infoBar = std::make_shared<UIView>();
    infoBar->setAccessibilityIdentifier("infoBar");
    infoImage_ = std::make_shared<UIImageView>();
    infoImage_->setAccessibilityIdentifier("infoImage");
    infoBar->addSubview(infoImage_);
    // The strip has no field of its own. applyHeaderStyle and layoutTiles reach it as infoLabel_'s
    // superview, so the label has to stay a direct child of it. infoLabel_ isn't created here and
    // must exist by now.
    infoBar->addSubview(infoLabel_);
    view().addSubview(infoBar);
    // Runs last because it needs the effect view, the info image and the label's superview to be
    // in place.
    applyHeaderStyle();
}

// Sets everything in the header and strip that depends on light or dark mode. It runs once at
// set-up and again from traitCollectionDidChange.
void LVMainViewController::applyHeaderStyle() {
    bool dark = view().traitCollection().isDark();
    topEffectView_->effect = UIBlurEffect::effectWithStyle(dark ? UIBlurEffectStyle::Dark : UIBlurEffectStyle::Light);
    topEffectView_->setNeedsDisplay();
    if (UIView* bar = infoLabel_->superview())
        bar->setBackgroundColor(UIColor::colorWithWhite(dark ? 0.1 : 1.0, 0.5));
    infoLabel_->setFont(LVUIStyle::fontOfSize(UIFont::smallSystemFontSize()));
    infoLabel_->setTextAlignment(NSTextAlignment::Left);
    // The icon is drawn with a fixed colour, so the label's colour is first resolved for the
    // current appearance.
    UIColor text = view().resolvedColor(infoLabel_->textColor());
    infoImage_->setImage(Icon("ios-information-circle-outline", 20, text));
}

// Derives every tile measure from the device kind, the screen and the bars. It may run again once
// the bars are known; after set-up it also moves the views through layoutTiles.
void LVMainViewController::computeGeometry() {
    bool pad = IsPad();
    lastPlayedCellHeight_ = pad ? 120 : 70;
    topCollectionViewFooterHeight_ = pad ? 35 : 25;
    // Fallback insets for when no key window is found, for instance while the view loads early.
    double T = 20, B = 0;
    const auto& scenes = UIApplication::sharedApplication().connectedScenes();
    UIWindow* key = nullptr;
    if (!scenes.empty())
        for (const auto& w : scenes.front()->windows())
            if (w->isKeyWindow()) key = w.get();
    if (key) {
        T = key->safeAreaInsets().top;
        B = key->safeAreaInsets().bottom;
        CGRect kb = key->bounds();
        // Tall screens get a higher last-played row: 375 by 812 has a ratio of 2.1653 and gets 80,
        // while 390 by 844 has 2.1641 and stays at 70. The ratio uses the window's current bounds,
        // so in landscape a phone falls back to 70. The iPad keeps 120 either way.
        if (kb.width() > 0 && kb.height() / kb.width() > 2.165) lastPlayedCellHeight_ = pad ? 120 : 80;
    }
    // Added on the left and right in landscape, so the larger of the two vertical insets is kept.
    sectionInset_ = std::max(T, B);
    CGRect screen = UIScreen::mainScreen().bounds();
    // The shorter side is used so that the tile size is the same in portrait and landscape.
    double w = std::min(screen.width(), screen.height());
    double F = topCollectionViewFooterHeight_;
    if (pad) {
        // The iPad formulas don't involve the bars, so this geometry counts as complete without
        // them.
        geometryHasBars_ = true;
        // Four tiles share 70 percent of the width and the five gaps around them the other 30.
        // With w at 800, a tile is 140 and a gap 48: 4 * 140 + 5 * 48 = 800.
        cellSize_ = w * 0.7 * 0.25;
        cellInsetX_ = cellInsetY_ = w * 0.3 / 5;
    } else {
        // Three tiles take 80 percent of the width and four gaps the rest. With w at 390, a tile
        // is 104 and a gap 19.5: 312 + 78 = 390.
        cellSize_ = w * 0.8 / 3;
        cellInsetX_ = w * 0.2 * 0.25;
        // The view's height as it is loaded: the screen's.
        double H = view().bounds().height() > 0 ? view().bounds().height() : screen.height();
        // The bars as they stand once laid out (the tab bar takes the bottom
        // inset too), also while the view loads before its first layout.
        double N = 0, K = 0;
        if (UINavigationController* nav = navigationController())
            N = std::max(nav->navigationBar().frame().height(), UINavigationBar::kHeight);
        if (UITabBarController* tabs = tabBarController())
            K = std::max(tabs->tabBar().bounds().height(), UITabBar::kHeight + B);
        // Records whether both bars were there to be measured. While it is false, cellInsetY_ was
        // computed with at least one bar counted as zero height.
        geometryHasBars_ = navigationController() && tabBarController();
        // Shares the height left over among 6.5 vertical gaps: 1.5 around the top row, 4 in the
        // grid section (above, below and two between its three rows) and 1 under the last-played
        // row. The 30 is the info strip, and the four cells are the top row plus three grid rows.
        // With H 844, T 47, N 44, K 83, F 25, cells of 104 and a row of 70, 129 is left and the
        // gap is about 19.8.
        cellInsetY_ = (H - T - N - K - 30 - F - 4 * cellSize_ - lastPlayedCellHeight_) / 6.5;
        // On a short screen the fitted gap would be too tight, so the horizontal one replaces it
        // and the grid scrolls. With H 667, T 20, N 44, K 49, F 25, cells of 100 and a row of 70,
        // the gap would be 4.5, under half of 18.75, so 18.75 is used.
        if (cellInsetY_ < cellInsetX_ * 0.5) cellInsetY_ = cellInsetX_;
    }
    // The factor is the sum of the top row's upper and lower insets, 1 + 1 on the iPad and 1 + 0.5
    // on a phone. It has to match collectionViewLayoutInsetForSectionAtIndex, or the tiles no
    // longer fit above the footer.
    topCollectionHeight_ = F + cellSize_ + cellInsetY_ * (pad ? 2 : 1.5);
    if (topCollectionView_) layoutTiles();
}

// Stacks header, grid and info strip between the safe-area edges using the sizes from
// computeGeometry. It does nothing before setupTiles has made the effect view.
void LVMainViewController::layoutTiles() {
    if (!topEffectView_) return;
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    topEffectView_->setFrame({{0, safe.top}, {b.width(), topCollectionHeight_}});
    topCollectionView_->setFrame({{0, 0}, {b.width(), topCollectionHeight_}});
    double infoTop = b.height() - safe.bottom - kInfoBarHeight;
    double mainTop = safe.top + topCollectionHeight_;
    // The grid gets what is left between header and strip. The height is clamped at zero because
    // in a low landscape view the header can reach below the strip's top.
    mainCollectionView_->setFrame({{safe.left, mainTop}, {b.width() - safe.left - safe.right, std::max(0.0, infoTop - mainTop)}});
    if (UIView* bar = infoLabel_->superview()) {
        bar->setFrame({{0, infoTop}, {b.width(), kInfoBarHeight}});
        infoImage_->setFrame({{cellInsetX_, 5}, {20, 20}});
        // The text starts 26 points after the inset, which is the 20-point icon plus a gap of 6,
        // and ends one inset before the right edge.
        infoLabel_->setFrame({{cellInsetX_ + 26, 0}, {b.width() - cellInsetX_ * 2 - 26, kInfoBarHeight}});
    }
}

void LVMainViewController::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    // Other trait changes, such as a size class, need no restyling, and before set-up there is
    // nothing to style.
    if (!topEffectView_ || previous.userInterfaceStyle == view().traitCollection().userInterfaceStyle) return;
    applyHeaderStyle();
    // Grid symbols are images with their tint baked in, so the cells must be built again for the
    // new appearance. The top tiles use white on fixed colours and need no reload.
    mainCollectionView_->reloadData();
}

void LVMainViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    if (!topCollectionView_) return;
    // Insets and the last-played row's width depend on the orientation and the view's width, so
    // both views have to ask for them again.
    topCollectionView_->reloadData();
    mainCollectionView_->reloadData();
}

// ---- tabs ----

void LVMainViewController::initTabBarViewControllers() {
    UITabBarController* tabs = tabBarController();
    if (!tabs) return;
    UIStoryboard main = UIStoryboardLumivo::mainStoryboard();
    // Falls back to a placeholder screen in its own navigation controller when the storyboard is
    // invalid or has no such scene, so each tab gets a controller.
    auto scene = [&](const char* id, const char* title) -> std::shared_ptr<UIViewController> {
        std::shared_ptr<UIViewController> vc = main.valid() ? main.instantiateViewControllerWithIdentifier(id) : nullptr;
        if (!vc) vc = LVNavigationController::sceneWithRoot(std::make_shared<ComingLaterViewController>(NSLocalizedString(title)));
        return vc;
    };
    std::shared_ptr<UIViewController> home;
    // Reuses the navigation stack this controller already lives in; a new home scene is made only
    // when there is none.
    if (UINavigationController* nav = navigationController()) home = nav->shared_from_this();
    if (!home) home = scene("navMain", "TAB_HOME");
    struct TabEntry {
        std::shared_ptr<UIViewController> controller;
        const char* title;
        const char* image;
        const char* selected;
    };
    // The order matters to tile selection: the files and browse tiles, 4 and 5, switch to tab
    // index - 3, which is 1 and 2 here.
    std::vector<TabEntry> entries = {
        {home, "TAB_HOME", "house", "house.fill"},
        {scene("navFiles", "BTN_TEXT_FILES"), "BTN_TEXT_FILES", "folder", "folder.fill"},
        {scene("navBrowser", "BTN_TEXT_BROWSE"), "BTN_TEXT_BROWSE", "square.stack.3d.up", "square.stack.3d.up.fill"},
        {scene("navOptions", "OPT_TITLE"), "OPT_TITLE", "gearshape", "gearshape.fill"},
    };
    auto config = UIImageSymbolConfiguration::configurationWithPointSize(UIFont::systemFontSize(),
                                                                         UIImageSymbolWeight::Regular);
    std::vector<std::shared_ptr<UIViewController>> list;
    for (auto& e : entries) {
        e.controller->setTabBarItem(UITabBarItem::withTitle(NSLocalizedString(e.title),
                                                            UIImage::systemImageNamed(e.image, config),
                                                            UIImage::systemImageNamed(e.selected, config)));
        list.push_back(e.controller);
    }
    tabs->setViewControllers(list);
}

// ---- data source ----

long LVMainViewController::numberOfSectionsInCollectionView(UICollectionView& v) {
    return &v == topCollectionView_.get() ? 1 : 2;
}

long LVMainViewController::collectionViewNumberOfItemsInSection(UICollectionView& v, long section) {
    if (&v == topCollectionView_.get()) return 3;
    // Section 0 holds the grid, section 1 the single last-played row. The iPad shows 8 tiles in
    // two rows of four, indices 3 to 10, so the share tile, 11, appears on phones only.
    return section == 0 ? (IsPad() ? 8 : 9) : 1;
}

UICollectionReusableViewRef LVMainViewController::collectionViewViewForSupplementaryElementOfKind(UICollectionView& v,
                                                                                                 const std::string& kind,
                                                                                                 NSIndexPath ip) {
    // The grid has no footer; its reference size is zero for the same reason.
    if (&v != topCollectionView_.get()) return nullptr;
    auto footer = v.dequeueReusableSupplementaryViewOfKind(kind, "topCollectionFooter", ip);
    footer->setBackgroundColor(UIColor::colorWithWhite(0, 0.2));
    if (auto* label = dynamic_cast<UILabel*>(footer->viewWithTag(100))) {
        label->setFont(LVUIStyle::fontOfSize(IsPad() ? 15 : 12));
        label->setText(NSLocalizedString("C A S T    M E D I A    T O    T V"));
        label->setFrame(footer->bounds());
    }
    return footer;
}

// Configures a cell from scratch on each call, since a dequeued cell may still show another item
// or an earlier appearance.
UICollectionViewCellRef LVMainViewController::collectionViewCellForItemAtIndexPath(UICollectionView& v, NSIndexPath ip) {
    bool top = &v == topCollectionView_.get();
    bool pad = IsPad();
    if (!top && ip.section == 1) {
        auto cell = v.dequeueReusableCellWithReuseIdentifier(pad ? "hisCollectionCell_iPad" : "hisCollectionCell", ip);
        cell->layer().cornerRadius = lastPlayedCellHeight_ / 6;
        cell->setBackgroundColor(UIColor::dynamic(UIColor::colorWithWhite(0.95, 1), UIColor::colorWithWhite(0.15, 1)));
        CGRect b = cell->bounds();
        double h = b.height(), w = b.width();
        if (auto* icon = dynamic_cast<UIImageView*>(cell->viewWithTag(100))) {
            double size = pad ? 24 : 18;
            icon->setImage(Icon("ios-time", size, UIColor::grayColor()));
            icon->setFrame({{10, 8}, {size + 4, size + 4}});
        }
        if (auto* label = dynamic_cast<UILabel*>(cell->viewWithTag(101))) {
            label->setText(NSLocalizedString("HOME_LAST_PLAYED"));
            label->setFont(LVUIStyle::fontOfSize(pad ? 17 : 13));
            label->setTextColor(UIColor::secondaryLabelColor());
            label->setFrame({{pad ? 40.0 : 32.0, 8}, {w - 100, pad ? 28.0 : 22.0}});
        }
        UserDefaults& defaults = UserDefaults::standard();
        Value last = defaults.objectForKey(SettingsKey::lastPlayedMedia);
        if (auto* button = dynamic_cast<UIButton*>(cell->viewWithTag(104))) {
            UIImage image;
            // With a last-played entry the button shows a cross, otherwise a heart that is filled
            // once AppRated is set. Only the image and accessibility label vary; a tap goes to
            // onClearHistory in each case.
            if (!last.isNull()) {
                double size = pad ? 30 : 24;
                image = Icon("ios-close", size, AppColor());
                button->setAccessibilityLabel("clear");
            } else {
                double size = pad ? 24 : 18;
                bool rated = defaults.boolForKey(SettingsKey::AppRated);
                image = Icon(rated ? "ios-heart" : "ios-heart-empty", size, rated ? UIColor::lightGrayColor() : AppColor());
                button->setAccessibilityLabel(rated ? "heart" : "heart-outline");
            }
            button->setImage(image);
            button->setTitle("");
            button->setTintColor(UIColor::darkGrayColor());
            // A square as high as the cell at its right edge; the title's width below stops
            // exactly where it begins.
            button->setFrame({{w - h, 0}, {h, h}});
        }
        if (auto* title = dynamic_cast<UILabel*>(cell->viewWithTag(102))) {
            // The stored value may be missing or have another shape, so the title is used only if
            // it is a string in a dictionary; otherwise the row shows dots.
            const Value* t = last.isDictionary() ? last.asDictionary().find("title") : nullptr;
            title->setText(t && t->isString() ? t->asString() : std::string("..."));
            title->setFont(LVUIStyle::fontOfSize(pad ? 20 : 15));
            title->setFrame({{10, h / 2}, {w - h - 10, h / 2 - 6}});
        }
        return cell;
    }
    // Converts the position in either view to the tile index: grid row 0 is tile 3, row 8 is tile
    // 11.
    long index = top ? ip.row : ip.row + 3;
    auto base = v.dequeueReusableCellWithReuseIdentifier(top ? "topCollectionCell" : "mainCollectionCell", ip);
    auto* cell = dynamic_cast<LVMainViewCell*>(base.get());
    // Keeps kTiles from being read out of range; a cell of another type or index is returned
    // unconfigured.
    if (!cell || index < 0 || index > 11) return base;
    cell->setTag(index);
    cell->setAccessibilityIdentifier(kTiles[index].title);
    CGRect screen = UIScreen::mainScreen().bounds();
    double w = std::min(screen.width(), screen.height());
    // Grows the phone font with the screen's shorter side: 13 at 320 points, 15 at 400.
    double fontSize = pad ? 18 : (w - 320) / 40 + 13;
    UIColor tint;
    if (top) {
        cell->textLabel()->setFont(LVUIStyle::boldFontOfSize(fontSize));
        cell->textLabel()->setTextColor(UIColor::whiteColor().colorWithAlphaComponent(0.85));
        cell->imageBackView()->layer().cornerRadius = cellSize_ * 28 / 100;
        cell->imageBackView()->setBackgroundColor(kTopColors[index]);
        tint = UIColor::whiteColor();
    } else {
        cell->textLabel()->setFont(LVUIStyle::fontOfSize(fontSize));
        cell->textLabel()->setTextColor(UIColor::labelColor());
        cell->layer().cornerRadius = cellSize_ / 6;
        cell->setBackgroundColor(UIColor::dynamic(UIColor::colorWithWhite(0.95, 1), UIColor::colorWithWhite(0.15, 1)));
        CALayer& shadow = cell->imageView()->layer();
        shadow.shadowColor = UIColor::grayColor();
        shadow.shadowOffset = {0, 0};
        shadow.shadowOpacity = 0.3;
        shadow.shadowRadius = 5;
        // The symbol is tinted as an image, so the dynamic label colour is resolved for this cell
        // first.
        tint = cell->resolvedColor(cell->textLabel()->textColor());
    }
    // For a cell of 110 points the grid symbol is 110 / 2.75 * 0.75 = 30 points, and the top
    // row's, reduced by 0.8, is 24.
    double pointSize = (top ? cellSize_ / 2.75 * 0.8 : cellSize_ / 2.75) * 0.75;
    UIImage symbol = UIImage::systemImageNamed(
        kTiles[index].symbol, UIImageSymbolConfiguration::configurationWithPointSize(pointSize, UIImageSymbolWeight::Light));
    // AlwaysOriginal keeps the tint drawn into the image; as a template it would take the image
    // view's own tint colour.
    cell->imageView()->setImage(symbol.imageWithTintColor(tint).imageWithRenderingMode(UIImageRenderingMode::AlwaysOriginal));
    cell->textLabel()->setText(NSLocalizedString(kTiles[index].title));
    return base;
}

// ---- layout delegate ----

std::optional<CGSize> LVMainViewController::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& v, Layout&,
                                                                                      NSIndexPath ip) {
    if (&v == mainCollectionView_.get() && ip.section == 1) {
        // Has to subtract the same side insets that the section inset callback adds, or the row
        // would be wider than its section. With a width of 800, insets of 20 and a sectionInset_
        // of 40, landscape gives 680.
        double extra = KeyWindow::IsLandscape() ? 2 * sectionInset_ : 0;
        return CGSize{v.bounds().width() - 2 * cellInsetX_ - extra, lastPlayedCellHeight_};
    }
    return CGSize{cellSize_, cellSize_};
}

std::optional<UIEdgeInsets> LVMainViewController::collectionViewLayoutInsetForSectionAtIndex(UICollectionView& v, Layout&,
                                                                                             long section) {
    // The vertical values are the gaps that computeGeometry counts. The last-played section has no
    // top inset because the grid section's bottom inset already separates the two.
    UIEdgeInsets in;
    if (&v == topCollectionView_.get())
        in = {cellInsetY_, cellInsetX_, cellInsetY_ * (IsPad() ? 1 : 0.5), cellInsetX_};
    else if (section == 0)
        in = {cellInsetY_, cellInsetX_, cellInsetY_, cellInsetX_};
    else
        in = {0, cellInsetX_, cellInsetY_, cellInsetX_};
    if (KeyWindow::IsLandscape()) {
        in.left += sectionInset_;
        in.right += sectionInset_;
    }
    return in;
}

std::optional<double> LVMainViewController::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView& v,
                                                                                                   Layout&, long section) {
    return &v == mainCollectionView_.get() && section == 1 ? 0 : cellInsetY_;
}

std::optional<double> LVMainViewController::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(UICollectionView& v,
                                                                                                        Layout&, long) {
    // The top row is one line, which the toolkit's flow layout does not
    // spread as the grid's full lines are: its spacing is what spreading gives.
    if (&v == topCollectionView_.get()) {
        // Dereferencing is fine because that method returns a value on each path; it includes the
        // landscape addition, so the spread follows the orientation.
        UIEdgeInsets in = *collectionViewLayoutInsetForSectionAtIndex(v, v.collectionViewLayout(), 0);
        // The free width is divided between the two gaps of the three tiles: with a width of 390,
        // insets of 19.5 and cells of 104, that is 39 / 2 = 19.5.
        double spread = (v.bounds().width() - in.left - in.right - 3 * cellSize_) / 2;
        // Rounding down to thousandths keeps the three tiles and two gaps from exceeding the line
        // by a floating-point error, which would wrap the third tile. The spacing never falls
        // below 5.
        return std::max(5.0, std::floor(spread * 1000) / 1000);
    }
    return 5.0;
}

std::optional<CGSize> LVMainViewController::collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView& v,
                                                                                               Layout&, long) {
    if (&v == topCollectionView_.get()) return CGSize{v.bounds().width(), topCollectionViewFooterHeight_};
    return CGSize{0, 0};
}

// ---- tile selection ----

void LVMainViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView& v, NSIndexPath ip) {
    // Done first, so that the tile doesn't stay highlighted whichever way the method leaves.
    v.deselectItemAtIndexPath(ip, true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Names the tile in the message by replacing the %@ placeholder; a translation without the
    // placeholder is shown as it is. It captures this because it is only called before this method
    // returns.
    auto notThereYet = [this](long index) {
        std::string text = NSLocalizedString("MSG_SCREEN_NOT_THERE_YET");
        if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, NSLocalizedString(kTiles[index].title));
        showNotify(text, std::string("info"));
    };
    if (&v == topCollectionView_.get()) {
        const char* segue = ip.row == 2 ? "segueToMusic" : "segueToPhotos";
        // The grid view's tag carries the choice, 0 for photos and 1 for videos, to
        // prepareForSegue. It must be set before the segue is performed.
        if (ip.row < 2) mainCollectionView_->setTag(ip.row);
        if (!UIStoryboard::canPerformSegue(*this, segue)) return notThereYet(ip.row);
        performSegueWithIdentifier(segue, nullptr);
        return;
    }
    // The renderer menu comes first while none is chosen and one could be.
    auto menuFirst = [&]() {
        if (hasMediaRenderer || !mediaRendererDetected() || !showMediaRendererMenu) return false;
        // Kept as a raw address for the completion, which dereferences it only after finding it
        // equal to the live controller's own grid view.
        UICollectionView* view = &v;
        SelectRendererWithCompletionHandler(
            [weak, view, ip](std::int64_t) {
                auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock());
                if (self && view == self->mainCollectionView_.get()) self->collectionViewDidSelectItemAtIndexPath(*view, ip);
            },
            true);
        return true;
    };
    if (ip.section == 1) {
        if (!menuFirst()) playLastPlayedMedia();
        return;
    }
    long index = ip.row + 3;
    // Of the grid's tiles, only taking a photo, recording video or audio, and painting ask for a
    // renderer first.
    if (index >= 6 && index <= 9 && menuFirst()) return;
    UINavigationController* nav = navigationController();
    switch (index) {
    case 3: {
        auto web = UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView");
        if (!web || !nav) return notThereYet(index);
        web->hidesBottomBarWhenPushed = true;
        nav->pushViewController(web, true);
        break;
    }
    case 4:
    case 5:
        if (UITabBarController* tabs = tabBarController()) tabs->setSelectedIndex(index - 3);
        break;
    case 6: takePhoto(); break;
    case 7: recordVideo(); break;
    case 8: {
        auto record = UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("recordView");
        if (!record) return notThereYet(index);
        record->setTitle(NSLocalizedString("BTN_TEXT_RECORD_AUDIO"));
        auto popup = std::make_shared<PopupController>(record, PopupStyle::BottomSheet);
        CGRect screen = UIScreen::mainScreen().bounds();
        // The sheet has the same size in both orientations: 240 high on screens taller than 667
        // points, otherwise 200.
        popup->contentSizeInPortrait = popup->contentSizeInLandscape =
            CGSize{screen.width(), screen.height() > 667 ? 240.0 : 200.0};
        // Background taps are passed to the recording scene if it implements the interface; the
        // weak reference doesn't keep the scene alive.
        if (auto* target = dynamic_cast<PopupBackgroundTapTarget*>(record.get()))
            popup->backgroundTapTarget = Weak<PopupBackgroundTapTarget>(target);
        popup->view().setBackgroundColor(record->view().backgroundColor());
        popup->presentInViewController(*this, true);
        break;
    }
    case 9: {
        auto paint = UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("paintView");
        if (!paint || !nav) return notThereYet(index);
        // The scene may come in its own navigation controller already.
        std::shared_ptr<UIViewController> shown = paint;
        if (!dynamic_cast<UINavigationController*>(paint.get())) shown = LVNavigationController::sceneWithRoot(paint);
        shown->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        nav->presentViewController(shown, true);
        break;
    }
    case 10: onHelp(); break;
    case 11: onShare(v.cellForItemAtIndexPath(ip)); break;
    default: break;
    }
}

void LVMainViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) {
    UIViewController::prepareForSegue(segue, sender);
    if (!segue.destinationViewController) return;
    // The music and photo screens bring tabs of their own: the main tab bar
    // gives way to them, as it does to the web browser.
    if (segue.identifier == "segueToMusic" || segue.identifier == "segueToPhotos")
        segue.destinationViewController->hidesBottomBarWhenPushed = true;
    if (segue.identifier != "segueToPhotos") return;
    // Reads the tag that the tile selection left on the grid view; a missing view counts as
    // photos.
    bool video = mainCollectionView_ && mainCollectionView_->tag() == 1;
    if (auto* target = dynamic_cast<ShowVideoTarget*>(segue.destinationViewController.get())) target->setShowVideo(video);
}

// ---- camera ----

void LVMainViewController::takePhoto() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
        showErrorMsg(NSLocalizedString("Error"));
        return;
    }
    auto picker = std::make_shared<UIImagePickerController>();
    // The controller is the picker's delegate, so the result arrives in imagePickerController.
    picker->delegate = this;
    picker->sourceType = UIImagePickerControllerSourceType::Camera;
    picker->mediaTypes = {kUTTypeImage};
    picker->cameraCaptureMode = UIImagePickerControllerCameraCaptureMode::Photo;
    presentViewController(picker, true);
}

void LVMainViewController::recordVideo() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
        showErrorMsg(NSLocalizedString("Error"));
        return;
    }
    auto picker = std::make_shared<UIImagePickerController>();
    picker->delegate = this;
    picker->sourceType = UIImagePickerControllerSourceType::Camera;
    picker->mediaTypes = {kUTTypeMovie};
    picker->cameraDevice = UIImagePickerControllerCameraDevice::Front;
    picker->cameraCaptureMode = UIImagePickerControllerCameraCaptureMode::Video;
    picker->allowsEditing = true;
    // A key that was never set reads as 0 and so selects high quality, as 1 does. The value 0 also
    // makes imagePickerController keep the recording unconverted.
    std::int64_t size = UserDefaults::standard().integerForKey(SettingsKey::VideoSizeType);
    picker->videoQuality = size <= 1   ? UIImagePickerControllerQualityType::High
                           : size == 2 ? UIImagePickerControllerQualityType::TypeIFrame1280x720
                                       : UIImagePickerControllerQualityType::Medium;
    presentViewController(picker, true);
}

// Stores a finished capture in the record folder under a time-stamped name, then hands it to
// playSnapshot or playRecordedVideo. Photos are written here as JPEG; movies are moved or
// converted.
void LVMainViewController::imagePickerController(UIImagePickerController& picker, const UIImagePickerInfo& info) {
    const std::string folder = LVDataCenter::recordPath();
    std::error_code ec;
    // The error_code overload doesn't throw, and an existing folder is no error. If the folder
    // can't be made, the failure shows when the file is written or moved.
    std::filesystem::create_directories(folder, ec);
    const std::string stamp = TimeStamp();
    if (info.mediaType == kUTTypeImage) {
        // Two captures within a second keep both: the second takes a numbered name.
        std::string path = folder + "/" + freeFileName(folder, stamp + ".jpg");
        auto jpeg = UIImageJPEGRepresentation(info.originalImage, 0.8);
        bool written = false;
        if (jpeg) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f) {
                written = std::fwrite(jpeg->data(), 1, jpeg->size(), f) == jpeg->size();
                // Buffered data may reach the disk only at fclose, so a full disk can show up
                // there. fclose stands first in the condition so that the file is closed even
                // after a short write.
                written = std::fclose(f) == 0 && written;
            }
        }
        if (written)
            playSnapshot(path);
        else
            showErrorMsg(NSLocalizedString("Error"));
        picker.dismissViewControllerAnimated(true);
        return;
    }
    std::optional<std::string> movie = FileURL::path(info.mediaURL);
    if (!movie) {
        picker.dismissViewControllerAnimated(true);
        return;
    }
    std::string ext = std::filesystem::path(*movie).extension().string();
    // Size type 0 keeps the recording as the camera made it. If the move fails, control falls
    // through to the conversion below.
    if (UserDefaults::standard().integerForKey(SettingsKey::VideoSizeType) == 0) {
        std::optional<std::string> moved = moveToFreeName(*movie, folder, stamp + ext);
        if (moved && std::filesystem::exists(*moved)) {
            std::string path = *moved;
            // Playback waits a moment so that the picker's dismissal, requested on the next line,
            // starts first. The path is copied because the block runs after this method has
            // returned.
            Later(std::chrono::milliseconds(100), [path](LVMainViewController& self) { self.playRecordedVideo(path); });
            picker.dismissViewControllerAnimated(true);
            return;
        }
    }
    // Stays up until the block sent to the main queue at the end of the conversion hides it.
    hudShowWithTitle(NSLocalizedString("Converting"));
    std::string output = folder + "/" + freeFileName(folder, stamp + ".mp4");
    // The name is taken at once: a capture converted meanwhile gets the next one.
    std::ofstream(output, std::ios::app).close();
    std::string source = *movie;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The callback can outlive both picker and controller, so it holds copies of the paths and a
    // weak pointer.
    LVAssetHelper::convertAVURLAsset(AVAsset::assetWithURL(source), output, {}, [weak, source, output, folder, stamp, ext](bool ok) {
        // The recording is deleted only once its conversion stands; a failed
        // one keeps it under the "Recorded" name with its own extension.
        std::optional<std::string> kept;
        std::error_code ec;
        if (ok) {
            std::filesystem::remove(source, ec);
        } else {
            // Removes the placeholder created above when the conversion wrote nothing into it, so
            // that no empty file remains in the folder.
            if (std::filesystem::exists(output, ec) && std::filesystem::file_size(output, ec) == 0)
                std::filesystem::remove(output, ec);
            if (std::filesystem::exists(source, ec)) kept = moveToFreeName(source, folder, stamp + ext);
        }
        // Interface work goes to the main queue, whichever thread reports the result. The files
        // are settled before this point, so a controller that is gone by now costs only the
        // message or playback.
        dispatchMainAsync([weak, ok, output, kept] {
            auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock());
            if (!self) return;
            self->hudHide();
            if (ok) {
                self->playRecordedVideo(output);
            } else {
                Log::warning("Home", "the recording could not be converted%s", kept ? "; kept as it was" : "");
                self->showErrorMsg(NSLocalizedString("Error"));
            }
        });
    });
    picker.dismissViewControllerAnimated(true);
}

namespace {

// Casts a capture in "Recorded" to the selected renderer.
void CastCapture(LVControlView& panel, const std::string& path, MediaTypeCode type) {
    std::filesystem::path p(path);
    panel.willSetMediaItem();
    panel.setMediaType(type);
    panel.setThumbnail(LVDataCenter::sharedInstance().thumbnailForLocalFile(path, false));
    panel.setTitle(p.stem().string());
    panel.willPlayMediaItem();
    Dictionary item;
    // Built from the file name alone, so the capture must lie directly in the record folder. A
    // path ending in Recorded/a.jpg gives $/Files/Recorded/a.jpg, with the title a.
    item.set("svrPath", "$/Files/Recorded/" + p.filename().string());
    item.set("fullPath", path);
    LVMediaManager::shareInstance().OpenAndPlayMediaFile(item);
}

} // namespace

// Casts the photo when a renderer is selected and the control panel exists, and otherwise shows it
// on the device.
void LVMainViewController::playSnapshot(const std::string& path) {
    if (LVMediaManager::shareInstance().hasMediaRenderer() && controlPanel)
        return CastCapture(*controlPanel, path, MediaType::Photo);
    Dictionary media;
    media.set("title", std::filesystem::path(path).filename().string());
    media.set("media_url", FileURL::fileURLWithPath(path));
    // showCurrentPhoto takes no argument, so the entry has to be stored before the call.
    currentMedia_ = std::move(media);
    showCurrentPhoto();
}

void LVMainViewController::playRecordedVideo(const std::string& path) {
    if (LVMediaManager::shareInstance().hasMediaRenderer() && controlPanel)
        return CastCapture(*controlPanel, path, MediaType::Video);
    // Without a renderer or a control panel the recording opens in a local player.
    auto player = std::make_shared<AVPlayerViewController>();
    player->setPlayer(AVPlayer::playerWithURL(FileURL::fileURLWithPath(path)));
    presentViewController(player, true);
}

// ---- photo-library observation ----

void LVMainViewController::photoLibraryDidChange(const PHChange&) {
    ReloadThrottle& t = Throttle();
    Clock& clock = RunLoop::main().clock();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        TimePoint now = clock.now();
        // Pretends a reload ten seconds ago, so the first change passes the spacing test and loads
        // immediately.
        if (!t.last) t.last = now - std::chrono::seconds(10);
        if (now - *t.last <= kReloadSpacing) {
            // Inside the spacing: one reload when it is over, so that the
            // lists never stay older than the library.
            if (!t.pending) {
                t.pending = true;
                // Waits for the rest of the spacing plus a millisecond. If the last reload was at
                // 0 s and a change comes at 1.2 s, the delay is 1.801 s and the block fires just
                // past 3 s. It captures nothing, so the reload doesn't depend on this controller
                // still existing.
                dispatchMainAfter(*t.last + kReloadSpacing - now + std::chrono::milliseconds(1), [] {
                    // The timer fires on the main queue; the load moves to a global queue so that
                    // it doesn't hold up the interface.
                    DispatchQueue::global().async([] {
                        ReloadThrottle& t = Throttle();
                        {
                            std::lock_guard<std::mutex> lock(t.mutex);
                            // A change that arrived after the spacing may have reloaded directly
                            // and cleared the flag, in which case this reload is no longer needed.
                            if (!t.pending) return;
                            t.pending = false;
                            t.last = RunLoop::main().clock().now();
                        }
                        // Called after the lock is released, so that changes arriving during the
                        // load aren't blocked.
                        LVAssetHelper::sharedInstance().loadAllAssets();
                    });
                });
            }
            return;
        }
        // Recorded before the load starts, so changes that come in while it runs already count as
        // inside the spacing. Clearing pending cancels a delayed reload that hasn't run yet.
        t.last = now;
        t.pending = false;
    }
    LVAssetHelper::sharedInstance().loadAllAssets();
}
