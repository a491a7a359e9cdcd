/*
 * Builds a column of tappable rows, slides it out from under a navigation bar and back again.
 * Showing creates the views afresh from the items and the look fields; closing animates them away
 * and then destroys them. A tapped row goes through itemTapped to closeWithCompletion, so its
 * action runs only once the menu counts as closed. Each show or close takes a new generation_
 * number, and animation callbacks carrying an older number do nothing. open_ becomes true when the
 * slide down starts and false only when the slide up has finished.
 */
#include "cast/screens/DropDownMenu.h"

#include "platform/ui/TextLayout.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace {

// How far the menu overshoots when it lands with a bounce.
constexpr double kBounceOffset = 10;
// Times both the settling after the overshoot and the short dip before the menu closes.
constexpr double kBounceDuration = 0.1;

// One row: the image in a square of the item's height on the left, the
// title after the text offset, a separator along the bottom; highlighted
// while a finger is on it.
class DropDownMenuItemView : public lv::UIView {
public:
    std::string className() const override { return "DropDownMenuItemView"; }
    std::string inspectorText() const override { return title; }
    void inspectorState(std::vector<std::string>& out) const override {
        out.push_back("tag=" + std::to_string(tag));
        if (highlighted) out.push_back("highlighted");
    }
    void touchesBegan(const lv::UITouchSet& touches, lv::UIEvent* event) override {
        setHighlighted(true);
        lv::UIView::touchesBegan(touches, event);
    }
    void touchesEnded(const lv::UITouchSet& touches, lv::UIEvent* event) override {
        setHighlighted(false);
        lv::UIView::touchesEnded(touches, event);
    }
    // A touch can be taken away without ending; without this the row would stay lit.
    void touchesCancelled(const lv::UITouchSet& touches, lv::UIEvent* event) override {
        setHighlighted(false);
        lv::UIView::touchesCancelled(touches, event);
    }
    // Switches the row between its two sets of colours. The last row has no separator, and without
    // a highlighted separator colour the line is left alone.
    void setHighlighted(bool on) {
        highlighted = on;
        setBackgroundColor(on ? highlightedBackground : background);
        if (label) label->setTextColor(on ? highlightedText : text);
        if (separator && highlightedSeparator) separator->setBackgroundColor(on ? *highlightedSeparator : separatorColor);
    }
    std::string title;
    std::int64_t tag = 0;
    bool highlighted = false;
    // The normal colours are kept here because highlighting overwrites those of the views. text
    // already includes the item's own colour, so a selected device gets it back after a touch.
    lv::UIColor background, highlightedBackground, text, highlightedText, separatorColor;
    std::optional<lv::UIColor> highlightedSeparator;
    std::shared_ptr<lv::UILabel> label;
    std::shared_ptr<lv::UIView> separator;
};

} // namespace

DropDownMenu::DropDownMenu(std::vector<DropDownMenuItemRef> list) : items(std::move(list)) {}

// Takes the views out of the host when the menu is released while on show. After a finished close
// both pointers are null and nothing is left to do. The close handler does not run on this path.
DropDownMenu::~DropDownMenu() {
    if (container_) container_->removeFromSuperview();
    if (backdrop_) backdrop_->removeFromSuperview();
}

// Runs on each show, so changes to the items or the look take effect the next time the menu opens.
// The menu must be held by a shared pointer, or the weak pointer taken here is empty and taps do
// nothing.
void DropDownMenu::build(double width) {
    std::weak_ptr<DropDownMenu> weak = weak_from_this();
    const double rowHeight = itemHeight;
    const double height = rowHeight * static_cast<double>(items.size());

    backdrop_ = std::make_shared<lv::UIView>();
    backdrop_->setAccessibilityIdentifier("DropDownMenuBackdrop");
    backdrop_->setBackgroundColor(backdropColor);
    // The menu owns the views and they own their recognizers, so a strong pointer here would form
    // a cycle.
    backdrop_->addGestureRecognizer(std::make_shared<lv::UITapGestureRecognizer>([weak](lv::UIGestureRecognizer&) {
        if (auto menu = weak.lock()) menu->close();
    }));

    // Only the size matters at this point, for example 240 for five rows of 48; the caller sets
    // the position.
    container_ = std::make_shared<lv::UIView>(lv::CGRect{{0, 0}, {width, height}});
    container_->setAccessibilityIdentifier("DropDownMenu");
    container_->setBackgroundColor(backgroundColor);
    container_->layer().borderWidth = borderWidth;
    container_->layer().shadowColor = lv::UIColor::blackColor();
    container_->layer().shadowRadius = shadowRadius;
    container_->layer().shadowOpacity = shadowOpacity;
    container_->layer().shadowOffset = shadowOffset;

    itemViews_.clear();
    const double iconSide = rowHeight;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DropDownMenuItem& item = *items[i];
        auto row = std::make_shared<DropDownMenuItemView>();
        row->setFrame({{0, rowHeight * static_cast<double>(i)}, {width, rowHeight}});
        row->background = backgroundColor;
        row->highlightedBackground = highlightedBackgroundColor;
        row->text = item.textColor.value_or(textColor);
        row->highlightedText = highlightedTextColor;
        row->separatorColor = separatorColor;
        row->highlightedSeparator = highlightedSeparatorColor;
        row->setBackgroundColor(backgroundColor);
        row->title = item.title;
        row->tag = item.tag;
        // The view's own tag is an int, while row->tag keeps the full 64-bit value.
        row->setTag(static_cast<int>(item.tag));
        row->setAccessibilityLabel(item.title);

        if (item.image) {
            auto image = std::make_shared<lv::UIImageView>(item.image);
            lv::CGSize s = item.image.size();
            // Centres the icon in a square at the left of the row: an icon of 22 in a row of 48
            // gets a margin of 13 on each side.
            image->setFrame({{(iconSide - s.width) / 2, (rowHeight - s.height) / 2}, s});
            row->addSubview(image);
        }
        auto label = std::make_shared<lv::UILabel>();
        double x = textOffset.width;
        // The label leaves 8 free at the right: 375 wide with an offset of 48 gives 319. The lower
        // bound keeps the width from going negative in a very narrow menu.
        label->setFrame({{x, textOffset.height}, {std::max(0.0, width - x - 8), rowHeight}});
        label->setFont(font);
        label->setTextColor(item.textColor.value_or(textColor));
        label->setTextAlignment(static_cast<lv::NSTextAlignment>(textAlignment));
        label->setText(item.title);
        row->addSubview(label);
        row->label = label;

        // Lines go between rows only, so the last row has none. In a row of 48, a line of 0.5 sits
        // at 47.5.
        if (i + 1 < items.size() && separatorHeight > 0) {
            auto separator = std::make_shared<lv::UIView>(
                lv::CGRect{{0, rowHeight - separatorHeight}, {width, separatorHeight}});
            separator->setBackgroundColor(separatorColor);
            row->addSubview(separator);
            row->separator = separator;
        }
        // Captures the index, which itemTapped checks again because items is public and may have
        // changed since.
        row->addGestureRecognizer(std::make_shared<lv::UITapGestureRecognizer>([weak, i](lv::UIGestureRecognizer&) {
            if (auto menu = weak.lock()) menu->itemTapped(i);
        }));
        container_->addSubview(row);
        itemViews_.push_back(row);
    }
}

void DropDownMenu::showFromNavigationController(lv::UINavigationController& navigation) {
    if (open_) return;
    lv::UIView& host = navigation.view();
    lv::UINavigationBar& bar = navigation.navigationBar();
    // A menu opened as the screen first appears may come before the layout
    // that put the bar under the status bar: lay it out now.
    host.setNeedsLayout();
    host.layoutIfNeeded();
    lv::CGRect barFrame = bar.frame();
    // The bottom edge of the bar, where the menu comes to rest: a bar at 20 with a height of 44
    // gives 64. With a hidden bar the menu rests at the very top.
    const double top = bar.isHidden() ? 0 : barFrame.origin.y + barFrame.size.height;
    const double width = host.bounds().size.width;
    build(width);
    const double height = container_->frame().size.height;

    backdrop_->setFrame(host.bounds());
    backdrop_->setAlpha(0);
    // Both views go directly below the bar, so the menu appears to slide out from behind it. The
    // container is inserted second and so lies between the bar and the backdrop; in the other
    // order the backdrop would cover the rows.
    if (bar.superview() == &host) {
        host.insertSubviewBelow(backdrop_, &bar);
        host.insertSubviewBelow(container_, &bar);
    } else {
        host.addSubview(backdrop_);
        host.addSubview(container_);
    }
    // Starts with the bottom edge level with the bar's: for a top of 64 and a height of 240, y is
    // -176.
    container_->setFrame({{0, top - height}, {width, height}});

    open_ = true;
    animating_ = true;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<DropDownMenu> weak = weak_from_this();
    // Ends the animating state, unless a close has begun since and taken a newer generation.
    auto landed = [weak, generation] {
        auto menu = weak.lock();
        if (!menu || menu->generation_ != generation) return;
        menu->animating_ = false;
    };
    lv::UIView* box = container_.get();
    lv::UIView* dim = backdrop_.get();
    const double alpha = backdropAlpha;
    const bool withBounce = bounce;
    lv::UIView::animateWithDuration(
        animationDuration,
        [=] {
            // With the bounce the menu first runs 10 too far, to 74 in the example, and the second
            // animation brings it back to 64.
            box->setFrame({{0, top + (withBounce ? kBounceOffset : 0)}, {width, height}});
            dim->setAlpha(alpha);
        },
        [weak, generation, landed, box, top, width, height, withBounce](bool) {
            // box is a plain pointer to a view the menu owns, so the menu and its generation are
            // checked before it is used again.
            auto menu = weak.lock();
            if (!menu || menu->generation_ != generation) return;
            if (!withBounce) return landed();
            lv::UIView::animateWithDuration(
                kBounceDuration, [=] { box->setFrame({{0, top}, {width, height}}); }, [landed](bool) { landed(); });
        });
}

void DropDownMenu::close() { closeWithCompletion({}); }

// Does nothing when the menu is closed, and completion is then dropped. A call made during a
// running close starts a new one under a newer generation, and the earlier call's completion never
// runs.
void DropDownMenu::closeWithCompletion(std::function<void()> completion) {
    if (!open_ || !container_) return;
    animating_ = true;
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<DropDownMenu> weak = weak_from_this();
    // The menu lives until its close is over, whoever held it.
    std::shared_ptr<DropDownMenu> self = shared_from_this();
    lv::UIView* box = container_.get();
    lv::UIView* dim = backdrop_.get();
    lv::CGRect f = box->frame();
    // Measured from the frame at this moment, so a close can begin before the menu has landed.
    // From y 64 with a height of 240 and the bounce, it ends at -186.
    const double up = f.origin.y - f.size.height - (bounce ? kBounceOffset : 0);
    // The views are gone and open_ is false before the handlers run, so a handler may show a menu
    // again. The close handler is copied first, as it may replace itself while running. It runs
    // before completion, so the screen is restored before the item's action starts.
    auto finish = [self, generation, completion = std::move(completion)](bool) {
        if (self->generation_ != generation) return;
        if (self->container_) self->container_->removeFromSuperview();
        if (self->backdrop_) self->backdrop_->removeFromSuperview();
        self->container_.reset();
        self->backdrop_.reset();
        self->itemViews_.clear();
        self->open_ = false;
        self->animating_ = false;
        if (auto handler = self->closeCompletionHandler) handler();
        if (completion) completion();
    };
    // Carries a copy of finish, and with it the shared pointer that keeps the menu alive during
    // the dip as well.
    auto slideUp = [=, this] {
        lv::UIView::animateWithDuration(
            closeAnimationDuration,
            [=] {
                box->setFrame({{f.origin.x, up}, f.size});
                dim->setAlpha(0);
            },
            finish);
    };
    // With the bounce the menu first dips 10 downwards, then slides up.
    if (!bounce) return slideUp();
    lv::UIView::animateWithDuration(
        kBounceDuration, [=] { box->setFrame({{f.origin.x, f.origin.y + kBounceOffset}, f.size}); },
        [weak, generation, slideUp](bool) {
            auto menu = weak.lock();
            if (menu && menu->generation_ == generation) slideUp();
        });
}

// Keeps its own shared pointer to the item, so the action still has it if items changes during the
// closing animation.
void DropDownMenu::itemTapped(std::size_t index) {
    if (index >= items.size() || !open_) return;
    DropDownMenuItemRef item = items[index];
    closeWithCompletion([item] {
        if (item->action) item->action(*item);
    });
}

// True means that the close has started; the item's action follows when the animation is over.
bool DropDownMenu::selectItemAtIndex(std::size_t index) {
    if (index >= items.size() || !open_) return false;
    itemTapped(index);
    return true;
}

lv::UIView* DropDownMenu::itemViewAtIndex(std::size_t index) const {
    return index < itemViews_.size() ? itemViews_[index].get() : nullptr;
}
