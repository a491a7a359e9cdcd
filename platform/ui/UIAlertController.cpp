/*
 * Lays out and runs alerts and action sheets. Callers add actions and text fields before the view
 * loads; the height functions then add up header and rows, and loadView() places the subviews with
 * the same numbers, so a change to one side needs the other. Button taps, performActionWithTitle()
 * and taps on the background that find a cancel action all go through choose(), which dismisses
 * first and runs the handler afterwards.
 */
#include "platform/ui/UIAlertController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace lv {

namespace {
constexpr double kAlertWidth = 270, kRow = 44, kMargin = 16;
bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }
} // namespace

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(std::string title, UIAlertActionStyle style, Handler handler) {
    auto a = std::make_shared<UIAlertAction>();
    a->title = std::move(title);
    a->style = style;
    a->handler = std::move(handler);
    return a;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::string title, std::string message,
                                                                             UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(title);
    // On a pad a sheet becomes a popover; otherwise frameInPresentationContainer() supplies the
    // frame.
    modalPresentationStyle = style == UIAlertControllerStyle::ActionSheet && isPad() ? UIModalPresentationStyle::Popover
                                                                                     : UIModalPresentationStyle::Custom;
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
    if (action) actions_.push_back(std::move(action));
}

void UIAlertController::addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure) {
    if (style_ != UIAlertControllerStyle::Alert) return;  // only alerts take text
    auto f = std::make_shared<UITextField>();
    f->borderStyle = UITextBorderStyle::RoundedRect;
    f->font = UIFont::systemFontOfSize(13);
    // Runs after the defaults are set, so the caller's settings win.
    if (configure) configure(*f);
    fields_.push_back(f);
}

std::vector<UITextField*> UIAlertController::textFields() const {
    std::vector<UITextField*> out;
    for (auto& f : fields_) out.push_back(f.get());
    return out;
}

// The 300 remains only where no frame is given, as for a sheet on a pad.
double UIAlertController::contentWidth() const {
    double width = style_ == UIAlertControllerStyle::Alert ? kAlertWidth : 300;
    if (auto f = frameInPresentationContainer(UIScreen::mainScreen().bounds())) width = f->width();
    return width;
}

// Measured with the font, side margins and unlimited lines that loadView() gives the real label;
// if they differ, the text is cut or leaves a gap. A message takes at least 20.
double UIAlertController::messageHeight(double width) const {
    if (message_.empty()) return 0;
    UILabel measure;
    measure.setText(message_);
    measure.setFont(UIFont::systemFontOfSize(13));
    measure.setNumberOfLines(0);
    return std::max(20.0, std::ceil(measure.sizeThatFits({width - 2 * kMargin, 0}).height));
}

double UIAlertController::headerHeight(double width) const {
    // Without a title, a message or fields there is no header band: the
    // first row starts at the top.
    if (title().empty() && message_.empty() && fields_.empty()) return 0;
    // A title and a one-line message of height 20 give 16 + 22 + 24 + 16 = 78; each field adds 32.
    double h = kMargin;
    if (!title().empty()) h += 22;
    if (!message_.empty()) h += messageHeight(width) + 4;
    h += double(fields_.size()) * 32;
    return h + kMargin;
}

// Works out its width itself: contentWidth() asks for the frame, which asks for this height, so
// calling it here would recurse without end.
double UIAlertController::contentHeight() const {
    double width = style_ == UIAlertControllerStyle::Alert ? kAlertWidth
                                                           : std::min(UIScreen::mainScreen().bounds().width(),
                                                                      UIScreen::mainScreen().bounds().height()) - 16;
    double h = headerHeight(width);
    // Two actions of an alert share one row, so the 78 header gives 122; three actions stack to
    // 210.
    if (style_ == UIAlertControllerStyle::Alert && actions_.size() == 2) return h + kRow;
    return h + double(actions_.size()) * kRow;
}

std::optional<CGRect> UIAlertController::frameInPresentationContainer(CGRect b) const {
    double h = contentHeight();
    if (style_ == UIAlertControllerStyle::Alert)
        return CGRect{{(b.width() - kAlertWidth) / 2, (b.height() - h) / 2}, {kAlertWidth, h}};
    if (isPad()) return std::nullopt;  // a popover by its source
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    double bottom = w ? w->safeAreaInsets().bottom : 0;
    double width = std::min(b.width(), b.height()) - 16;
    // In a 390 by 844 container with a bottom inset of 34, four rows without a header (176) give a
    // frame at 8, 626 that is 374 wide.
    return CGRect{{(b.width() - width) / 2, b.height() - bottom - 8 - h}, {width, h}};
}

void UIAlertController::loadView() {
    auto v = std::make_shared<UIView>();
    v->setBackgroundColor(UIColor::dynamic(UIColor::colorWithWhite(0.97, 0.98), UIColor::colorWithWhite(0.17, 0.98)));
    v->layer().cornerRadius = 13;
    v->layer().masksToBounds = true;
    double width = contentWidth();
    preferredContentSize = {width, contentHeight()};
    double header = headerHeight(width);
    double y = header > 0 ? kMargin : 0;
    // Each label is placed at the running y, which then moves down by its height, so the order of
    // calls is the order on screen.
    auto label = [&](const std::string& text, UIFont font, double height, int lines) {
        auto l = std::make_shared<UILabel>(CGRect{{kMargin, y}, {width - 2 * kMargin, height}});
        l->setText(text);
        l->setFont(font);
        l->setTextAlignment(NSTextAlignment::Center);
        l->setNumberOfLines(lines);
        v->addSubview(l);
        y += height;
    };
    if (!title().empty()) label(title(), UIFont::boldSystemFontOfSize(17), 22, 1);
    if (!message_.empty()) {
        y += 4;
        label(message_, UIFont::systemFontOfSize(13), messageHeight(width), 0);
    }
    for (auto& f : fields_) {
        // 4 above, 26 for the field and 2 below make up the 32 that headerHeight() counts.
        f->setFrame({{kMargin, y + 4}, {width - 2 * kMargin, 26}});
        v->addSubview(f);
        y += 32;
    }
    y = header;
    // Cancel last in a sheet; two actions of an alert side by side.
    std::vector<std::shared_ptr<UIAlertAction>> order = actions_;
    // An alert moves its cancel action to the front, which is the left of a pair; a sheet moves it
    // to the end. The partition is stable, so the others keep the order they were added in, and it
    // works on a copy that leaves actions_ as it was.
    std::stable_partition(order.begin(), order.end(), [&](const auto& a) {
        return style_ == UIAlertControllerStyle::Alert ? a->style == UIAlertActionStyle::Cancel
                                                       : a->style != UIAlertActionStyle::Cancel;
    });
    bool sideBySide = style_ == UIAlertControllerStyle::Alert && order.size() == 2;
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto& a = order[i];
        auto sep = std::make_shared<UIView>(CGRect{{0.0, y}, {width, 0.5}});
        sep->setBackgroundColor(UIColor::separatorColor());
        auto b = UIButton::buttonWithType(UIButtonType::System);
        CGRect f = sideBySide ? CGRect{{i * width / 2, y}, {width / 2, kRow}} : CGRect{{0, y}, {width, kRow}};
        b->setFrame(f);
        b->setTitle(a->title);
        b->setAccessibilityIdentifier(a->title);
        if (a->style == UIAlertActionStyle::Destructive) b->setTintColor(UIColor::systemRedColor());
        if (a->style == UIAlertActionStyle::Cancel || a == preferredAction) b->titleLabel().setFont(UIFont::boldSystemFontOfSize(17));
        if (a->image) b->setImage(a->image);
        // Set after the action's own image, so the checkmark replaces it; the forced right-to-left
        // layout puts it behind the title.
        if (a->checked) {
            b->setImage(UIImage::systemImageNamed("checkmark"));
            b->semanticContentAttribute = UISemanticContentAttribute::ForceRightToLeft;
        }
        b->imageTitlePadding = 8;
        b->setEnabled(a->enabled);
        // The button does not own the action; actions_ keeps it alive.
        std::weak_ptr<UIAlertAction> weak = a;
        b->addTarget(this, [this, weak](UIControl*, UIEvent*) {
            if (auto action = weak.lock()) choose(action);
        }, UIControlEventTouchUpInside);
        // A line between rows, and below the header when there is one.
        if ((!sideBySide || i == 0) && (i > 0 || header > 0)) v->addSubview(sep);
        // A side-by-side pair gets a single separator across the full width, added with the first
        // button, and y stays put so both share the row.
        v->addSubview(b);
        if (!sideBySide) y += kRow;
    }
    setView(v);
}

void UIAlertController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The first field takes the keyboard as the alert shows, keeping a
    // selection its configuration made.
    if (!fields_.empty() && !choosing_) fields_.front()->becomeFirstResponder();
}

// The flag stays set until the dismissal ends, so a second tap cannot run another handler. The
// handler comes last, when the alert is gone and it can present something else; keep holds the
// controller until then, which handlers capturing a bare this rely on.
void UIAlertController::choose(const std::shared_ptr<UIAlertAction>& action) {
    if (!action->enabled || choosing_) return;
    choosing_ = true;
    auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
    dismissViewControllerAnimated(true, [keep, action] {
        keep->choosing_ = false;
        if (action->handler) action->handler(*action);
    });
}

// The first action with the title decides: if it is disabled the result is false, even if a later
// one has the same title. True means the action was handed to choose(), which ignores it while
// another choice is closing.
bool UIAlertController::performActionWithTitle(const std::string& title) {
    for (auto& a : actions_) {
        if (a->title != title) continue;
        if (!a->enabled) return false;
        choose(a);
        return true;
    }
    return false;
}

void UIAlertController::presentationBackgroundTapped() {
    // A sheet or popover closes with its cancel action when it has one.
    if (style_ == UIAlertControllerStyle::Alert) return;
    for (auto& a : actions_)
        if (a->style == UIAlertActionStyle::Cancel) {
            choose(a);
            return;
        }
    // Without a cancel action a popover closes and no handler runs, while a plain sheet stays
    // open.
    if (effectivePresentationStyle() == UIModalPresentationStyle::Popover) dismissViewControllerAnimated(true);
}

} // namespace lv
