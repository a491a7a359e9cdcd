/*
 * Turns bar item fields into views that a bar can show. An item creates its button once, and each
 * barView call writes the current fields into it again; a tap on the button comes back to the item
 * through trigger. A bar compares barItemsLook strings to notice changed items, and wraps each
 * layout in begin, place and end so that views which stay are not detached. Badges are ordinary
 * subviews, found again by their class name.
 */
#include "platform/ui/UIBarButtonItem.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIMenu.h"

namespace lv {

namespace {

// A null member means the system item has no title or no symbol.
struct SystemItemLook {
    const char* title;
    const char* symbol;
};

SystemItemLook lookOf(UIBarButtonSystemItem i) {
    switch (i) {
    case UIBarButtonSystemItem::Done: return {"Done", nullptr};
    case UIBarButtonSystemItem::Cancel: return {"Cancel", nullptr};
    case UIBarButtonSystemItem::Edit: return {"Edit", nullptr};
    case UIBarButtonSystemItem::Save: return {"Save", nullptr};
    case UIBarButtonSystemItem::Undo: return {"Undo", nullptr};
    case UIBarButtonSystemItem::Redo: return {"Redo", nullptr};
    case UIBarButtonSystemItem::Add: return {nullptr, "plus"};
    case UIBarButtonSystemItem::Action: return {nullptr, "square.and.arrow.up"};
    case UIBarButtonSystemItem::Bookmarks: return {nullptr, "book"};
    case UIBarButtonSystemItem::Search: return {nullptr, "magnifyingglass"};
    case UIBarButtonSystemItem::Refresh: return {nullptr, "arrow.clockwise"};
    case UIBarButtonSystemItem::Stop: return {nullptr, "xmark"};
    case UIBarButtonSystemItem::Camera: return {nullptr, "camera"};
    case UIBarButtonSystemItem::Trash: return {nullptr, "trash"};
    case UIBarButtonSystemItem::Play: return {nullptr, "play.fill"};
    case UIBarButtonSystemItem::Pause: return {nullptr, "pause.fill"};
    case UIBarButtonSystemItem::Rewind: return {nullptr, "backward.fill"};
    case UIBarButtonSystemItem::FastForward: return {nullptr, "forward.fill"};
    case UIBarButtonSystemItem::Close: return {nullptr, "xmark.circle"};
    case UIBarButtonSystemItem::Compose: return {nullptr, "square.and.arrow.up"};
    // Spaces, Reply and Organize end here, leaving the item with neither title nor image.
    default: return {nullptr, nullptr};
    }
}

// A class of its own so that UIBadge can tell its label from other labels in the same view.
class BadgeLabel final : public UILabel {
public:
    std::string className() const override { return "BadgeLabel"; }
};

} // namespace

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withTitle(std::string title, UIBarButtonItemStyle style, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->title = std::move(title);
    i->style = style;
    i->action = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withImage(UIImage image, UIBarButtonItemStyle style, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->image = std::move(image);
    i->style = style;
    i->action = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withSystemItem(UIBarButtonSystemItem s, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    // Kept because isSpace and its two helpers read it; the title and image alone could not
    // identify a space.
    i->systemItem = s;
    SystemItemLook look = lookOf(s);
    // The null checks are required: assigning a null pointer to a std::string is undefined
    // behaviour.
    if (look.title) i->title = look.title;
    if (look.symbol) i->image = UIImage::systemImageNamed(look.symbol);
    if (s == UIBarButtonSystemItem::Done) i->style = UIBarButtonItemStyle::Done;
    i->action = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(std::shared_ptr<UIView> view) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->customView = std::move(view);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::fixedSpace(double width) {
    auto i = withSystemItem(UIBarButtonSystemItem::FixedSpace);
    i->width = width;
    return i;
}

void UIBarButtonItem::trigger(UIView* from) {
    if (!enabled) return;
    // An action wins over a menu. With a menu, no action and no source view, nothing happens.
    if (menu && !action && from) {
        CGRect b = from->bounds();
        // Anchored at the bottom left corner of the source, in its own coordinates: bounds of 40
        // by 44 at the origin give (0, 44).
        UIMenuPresenter::present(menu, *from, {b.minX(), b.maxY()});
        return;
    }
    if (action) action(*this);
}

std::shared_ptr<UIView> UIBarButtonItem::barView(UIColor tint) {
    if (customView) {
        // Stored so that view() reports it. The item's tint, enabled state and badge are not
        // applied to a custom view.
        view_ = customView;
        return view_;
    }
    // Spaces have no view; UIBarItemViews::place ignores the null.
    if (isSpace()) return nullptr;
    auto button = std::dynamic_pointer_cast<UIButton>(view_);
    if (!button) {
        button = UIButton::buttonWithType(UIButtonType::System);
        // The item owns the button through view_, so a strong capture here would form a cycle and
        // neither would be freed. The item must itself be held by a shared_ptr for the lock to
        // succeed.
        std::weak_ptr<UIBarButtonItem> weak = weak_from_this();
        button->addTarget(this, [weak](UIControl* sender, UIEvent*) {
            if (auto item = weak.lock()) item->trigger(sender);
        }, UIControlEventTouchUpInside);
        view_ = button;
    }
    button->setTitle(title);
    button->setImage(image);
    button->titleLabel().setFont(style == UIBarButtonItemStyle::Done ? UIFont::boldSystemFontOfSize(17)
                                                                     : UIFont::systemFontOfSize(17));
    button->setTintColor(tintColor ? *tintColor : tint);
    button->setEnabled(enabled);
    button->setAccessibilityIdentifier(accessibilityIdentifier);
    button->imageTitlePadding = 4;
    CGSize s = button->intrinsicContentSize();
    // The origin is left to the bar. Width is at least 30: content 18 wide gives 30, content 52
    // wide stays 52.
    button->setFrame({button->frame().origin, {std::max(s.width, 30.0), 44}});
    // Comes after setFrame because the badge is positioned from the button's bounds.
    UIBadge::setBadge(*button, badgeValue);
    return view_;
}

std::string barItemsLook(const std::vector<UIBarButtonItemRef>& items) {
    std::string look;
    char buf[64];
    for (const auto& i : items) {
        if (!i) continue;
        // Images and custom views are compared by address, so changes inside a custom view go
        // unnoticed, as do style, tint and menu. With 64-bit pointers printed as 0x and up to 16
        // digits, this needs at most 60 of the 64 bytes; title and badge have no length limit and
        // are appended separately.
        std::snprintf(buf, sizeof buf, "%p|%p|%p|%d|", static_cast<const void*>(i.get()),
                      static_cast<const void*>(i->image.CGImage()), static_cast<const void*>(i->customView.get()),
                      i->enabled ? 1 : 0);
        look += buf;
        look += i->title;
        look += '|';
        look += i->badgeValue;
        look += '\n';
    }
    return look;
}

void UIBarItemViews::begin() {
    // The last layout's views become the ones to check in end(). For example, A and B shown
    // before, then B and C placed, leaves only A to remove.
    was_.swap(shown_);
    shown_.clear();
}

void UIBarItemViews::place(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    // Adding a view again could disturb its state, so one already on this bar is left alone.
    if (view->superview() != &bar_) bar_.addSubview(view);
    shown_.push_back(view);
}

void UIBarItemViews::end() {
    // A view that has since moved to another parent is no longer this bar's to remove, hence the
    // superview test.
    for (auto& v : was_)
        if (v->superview() == &bar_ && std::find(shown_.begin(), shown_.end(), v) == shown_.end()) v->removeFromSuperview();
    was_.clear();
}

void UIBadge::setBadge(UIView& view, const std::string& value) {
    UIView* existing = nullptr;
    for (const auto& s : view.subviews())
        if (s->className() == "BadgeLabel") existing = s.get();
    if (value.empty()) {
        if (existing) existing->removeFromSuperview();
        return;
    }
    std::shared_ptr<UILabel> badge;
    // The cast relies on the class name test above, as only BadgeLabel is expected to report that
    // name.
    if (existing) badge = std::static_pointer_cast<UILabel>(existing->sharedFromThis());
    else {
        badge = std::make_shared<BadgeLabel>();
        view.addSubview(badge);
    }
    badge->setText(value);
    badge->setFont(UIFont::systemFontOfSize(12, UIFontWeight::Semibold).withMonospacedDigits());
    badge->setTextColor(UIColor::whiteColor());
    badge->setTextAlignment(NSTextAlignment::Center);
    badge->setBackgroundColor(UIColor::systemRedColor());
    // Raises the badge above sibling layers with a lower zPosition.
    badge->layer().zPosition = 100;
    CGSize s = badge->intrinsicContentSize();
    // Never narrower than high: text 7 wide gives 17, raised to 18 and so a circle; text 20 wide
    // gives a pill of 30.
    double h = 18, w = std::max(h, s.width + 10);
    badge->layer().cornerRadius = h / 2;
    badge->layer().masksToBounds = true;
    CGRect b = view.bounds();
    // Centres the badge 4 points inside the right edge and 4 below the top. In bounds 40 wide, an
    // 18-wide badge sits at x = 27, y = -5, sticking out by 5 both ways. It does not follow later
    // size changes until setBadge runs again.
    badge->setFrame({{b.maxX() - w / 2 - 4, b.minY() - h / 2 + 4}, {w, h}});
}

// Empty means there is no badge, matching the value that removes one in setBadge.
std::string UIBadge::badgeOf(const UIView& view) {
    for (const auto& s : view.subviews())
        if (s->className() == "BadgeLabel") return static_cast<const UILabel&>(*s).text();
    return {};
}

} // namespace lv
