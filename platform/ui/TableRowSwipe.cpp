/*
 * Lets a row be pulled left to uncover its trailing action buttons. The pan asks the delegate for
 * actions when it is about to begin and builds the strip of buttons; after that a single offset
 * drives everything, with layout() placing both the cell and the strip from it. On release the row
 * opens, closes or performs its first action. At most one row is open, and row_, config_,
 * actions_, buttons_ and widths_ are filled and cleared together, with buttons_ and widths_
 * sharing the indexes of the actions.
 */
#include "platform/ui/TableRowSwipe.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITableView.h"

namespace lv {

namespace {
constexpr double kMinimumButtonWidth = 74;
constexpr double kFullSwipeShare = 0.6;
} // namespace

TableRowSwipe::TableRowSwipe(UITableView& table) : table_(table), pan_(std::make_shared<UIPanGestureRecognizer>()) {
    // The handler captures this, so it relies on the recognizer not firing once this object is
    // gone.
    pan_->addTarget(this, [this](UIGestureRecognizer& g) { handlePan(g); });
    pan_->delegate = table.recognizerDelegate();
    pan_->maximumNumberOfTouches = 1;
    table.addGestureRecognizer(pan_);
}

TableRowSwipe::~TableRowSwipe() = default;

bool TableRowSwipe::owns(const UIGestureRecognizer* r) const { return r == pan_.get(); }

double TableRowSwipe::revealWidth() const {
    double w = 0;
    for (double x : widths_) w += x;
    return w;
}

bool TableRowSwipe::shouldBegin() {
    CGPoint t = pan_->translationInView(nullptr);
    // Only a mostly horizontal pan counts, leaving vertical ones to scrolling: (-12, 5) passes and
    // (-5, 12) doesn't. Nothing begins while an action's handler is running.
    if (std::fabs(t.x) <= std::fabs(t.y) || table_.isEditing() || performing_) return false;
    auto ip = table_.indexPathForRowAtPoint(pan_->locationInView(&table_));
    if (row_ && ip == row_) return true;  // dragging an open row again
    // A closed row opens only to the left. The open row has passed above, so it can also be
    // dragged right to close it.
    if (t.x >= 0 || !ip || !table_.delegate()) return false;
    auto config = table_.delegate()->tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(table_, *ip);
    if (!config || config->actions.empty()) return false;
    // Must come before the new state is stored, because it clears the same members. By now the new
    // row is known to have actions, so a swipe on a row without any leaves the open one as it is.
    close(false);
    row_ = ip;
    config_ = std::move(config);
    actions_ = std::make_shared<UIView>();
    actions_->setClipsToBounds(true);
    actions_->setAccessibilityIdentifier("swipeActions");
    for (std::size_t i = 0; i < config_->actions.size(); ++i) {
        const auto& action = config_->actions[i];
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setBackgroundColor(action->effectiveBackgroundColor());
        if (action->image) b->setImage(action->image.imageWithTintColor(UIColor::whiteColor()));
        if (!action->title.empty()) {
            b->setTitle(action->title);
            b->setTitleColor(UIColor::whiteColor());
        }
        b->setAccessibilityLabel(action->title);
        b->addTarget(this, [this, i](UIControl*, UIEvent*) { perform(i); }, UIControlEventTouchUpInside);
        // Content 60 wide gives a button of 90; content 30 wide would give 60 and is raised to 74.
        double w = std::max(kMinimumButtonWidth, b->intrinsicContentSize().width + 30);
        widths_.push_back(w);
        buttons_.push_back(b);
        actions_->addSubview(b);
    }
    table_.addSubview(actions_);
    return true;
}

void TableRowSwipe::handlePan(UIGestureRecognizer& g) {
    if (!row_) return;
    CGPoint t = pan_->translationInView(&table_);
    switch (g.state()) {
    case UIGestureRecognizerState::Began:
        // An open row continues from where it stands: opened at 148 and dragged right by 48, it
        // goes to 100.
        startOffset_ = offset_;
        [[fallthrough]];
    case UIGestureRecognizerState::Changed:
        setOffset(std::clamp(startOffset_ - t.x, 0.0, table_.bounds().width()));
        break;
    case UIGestureRecognizerState::Ended: {
        double width = table_.bounds().width();
        // In a table 390 wide the full swipe needs more than 234 points. Short of that, two
        // buttons of 74 reveal 148, and the row stays open when released beyond 74.
        if (config_->performsFirstActionWithFullSwipe && offset_ > width * kFullSwipeShare) {
            perform(0);
        } else if (offset_ > revealWidth() / 2) {
            setOffset(revealWidth());
        } else {
            close(true);
        }
        break;
    }
    default:
        close(true);
        break;
    }
}

void TableRowSwipe::setOffset(double offset) {
    offset_ = offset;
    // The frames are set at once by layout() so the row follows the finger, and the table is asked
    // for a layout pass too.
    table_.setNeedsLayout();
    layout();
}

void TableRowSwipe::layout() {
    if (!row_ || !actions_) return;
    UITableViewCell* cell = table_.cellForRowAtIndexPath(*row_);
    // The open row may have no cell at the moment; the offset is kept for when it has one again.
    if (!cell) return;
    CGRect f = cell->frame();
    f.origin.x = -offset_;
    cell->setFrame(f);
    double w = table_.bounds().width();
    actions_->setFrame({{w - offset_, f.minY()}, {offset_, f.height()}});
    table_.insertSubviewBelow(actions_, cell);
    // The first action is outermost and takes what is pulled beyond the buttons.
    double extra = std::max(0.0, offset_ - revealWidth());
    double right = offset_;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        double bw = widths_[i] + (i == 0 ? extra : 0);
        double share = revealWidth() > 0 ? std::min(1.0, offset_ / revealWidth()) : 1;
        bw = i == 0 ? bw : widths_[i] * share;
        buttons_[i]->setFrame({{right - bw, 0}, {bw, f.height()}});
        right -= bw;
    }
}

void TableRowSwipe::perform(std::size_t index) {
    if (!config_ || index >= config_->actions.size() || performing_) return;
    // Action, button and row are copied because the handler may call done before it returns, and
    // closing then clears config_, buttons_ and row_.
    auto action = config_->actions[index];
    auto button = buttons_[index];
    auto row = row_;
    performing_ = true;
    // The handler may call back later (after a confirmation), when the table is gone.
    std::weak_ptr<UIView> table = table_.weak_from_this();
    auto done = [this, row, table](bool) {
        // The table is checked before this is touched, as this belongs to it. Comparing rows keeps
        // a late callback from closing another row opened since.
        if (table.lock() && row_ == row) close(true);
    };
    if (action->handler) action->handler(*action, *button, done);
    else done(false);
    performing_ = false;
}

void TableRowSwipe::close(bool animated) {
    (void)animated;  // the row slides back at once
    if (!row_) return;
    NSIndexPath ip = *row_;
    // Cleared first, so layout() returns early from here on and can't shift the cell again; ip
    // keeps the row for putting its cell back.
    row_.reset();
    offset_ = 0;
    config_.reset();
    if (actions_) {
        actions_->removeFromSuperview();
        // A button may be inside its own touch handling: release them on the next turn.
        auto keep = std::make_shared<std::pair<std::shared_ptr<UIView>, std::vector<std::shared_ptr<UIButton>>>>(
            std::move(actions_), std::move(buttons_));
        // The empty block does its work by its capture: the views are released when the run loop
        // drops it.
        RunLoop::main().schedule(Duration::zero(), [keep] {});
    }
    actions_.reset();
    // The vector may have been moved from above, and clear() leaves it empty either way for the
    // next row's push_back calls.
    buttons_.clear();
    widths_.clear();
    if (UITableViewCell* cell = table_.cellForRowAtIndexPath(ip)) {
        CGRect f = cell->frame();
        f.origin.x = 0;
        cell->setFrame(f);
    }
    table_.setNeedsLayout();
}

} // namespace lv
