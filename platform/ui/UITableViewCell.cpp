/*
 * Builds a row's view tree once in the constructor, then keeps it current through setters that
 * store a value and ask for a new layout or redraw. layoutSubviews divides the width between the
 * editing indent, the content view and the accessory, while drawRect paints what has no view of
 * its own: the plain selected background, the check circle and the type accessories. Both repeat
 * the test editing_ && showsSelectionControl, as does accessoryWidth, so a change to that rule
 * must be made in all three.
 */
#include "platform/ui/UITableViewCell.h"

#include <cmath>

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIScreen.h"

namespace lv {

namespace {
// Used by layout and drawing alike: accessory views and drawn accessories both end this far from
// the right edge.
constexpr double kMargin = 16;
// Has to clear the circle painted in drawRect, which spans x 14 to 36 (centre 25, radius 11).
constexpr double kEditingIndent = 38;
constexpr UIColor kSelectedBackground{0.82, 0.82, 0.84, 1, 0.23, 0.23, 0.24, 1};
} // namespace

// The style is fixed here, and detailTextLabel_ is created for every style but Default. Other
// methods test it for null or use it only in the layout cases of the remaining styles.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<UIView>()),
      imageView_(std::make_shared<UIImageView>()), textLabel_(std::make_shared<UILabel>()),
      separator_(std::make_shared<UIView>()) {
    setBackgroundColor(UIColor::systemBackgroundColor());
    addSubview(contentView_);
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    if (style != UITableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(detailTextLabel_);
        switch (style) {
        case UITableViewCellStyle::Subtitle:
            detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
            break;
        case UITableViewCellStyle::Value1:
            detailTextLabel_->setTextColor(UIColor::secondaryLabelColor());
            detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
            break;
        case UITableViewCellStyle::Value2:
            textLabel_->setFont(UIFont::boldSystemFontOfSize(12));
            textLabel_->setTextColor(UIColor::systemBlueColor());
            textLabel_->setTextAlignment(NSTextAlignment::Right);
            detailTextLabel_->setFont(UIFont::systemFontOfSize(15));
            break;
        default:
            break;
        }
    }
    separator_->setBackgroundColor(UIColor::separatorColor());
    addSubview(separator_);
    setFrame({{0, 0}, {320, 44}});
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
    // Without this, setting the same view again would take it out and add it back.
    if (accessoryView_ == view) return;
    // The old view may have been given to another parent since, such as a second cell, and must
    // not be pulled out of there.
    if (accessoryView_ && accessoryView_->superview() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void UITableViewCell::setSelected(bool s, bool animated) {
    (void)animated;
    selected_ = s;
    setNeedsDisplay();
    textLabel_->setHighlighted(s || highlighted_);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(s || highlighted_);
}

void UITableViewCell::setHighlighted(bool h, bool animated) {
    (void)animated;
    highlighted_ = h;
    setNeedsDisplay();
    // The text stays highlighted while either flag holds: when a touch ends on a selected row, h
    // is false but selected_ is still true.
    textLabel_->setHighlighted(h || selected_);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(h || selected_);
}

void UITableViewCell::setEditing(bool e, bool animated) {
    (void)animated;
    if (editing_ == e) return;
    editing_ = e;
    // UITableView::setEditing sets showsSelectionControl before it calls this, so the layout
    // requested here sees both new values.
    setNeedsLayout();
}

// The strip that layoutSubviews withholds from the content view. It is 0 while the check circle
// shows, because the accessory is then hidden or left undrawn; otherwise a view takes precedence
// over the type.
double UITableViewCell::accessoryWidth() const {
    if (editing_ && showsSelectionControl) return 0;
    // A view 50 wide takes 50 + 16 + 8 = 74. In a 320 wide cell it starts at 254 and the content
    // ends at 246, 8 points apart.
    if (accessoryView_) return accessoryView_->frame().width() + kMargin + 8;
    // These widths must cover what drawAccessory paints. Measured from the right edge, the chevron
    // reaches 16 + 7 = 23, the checkmark 16 + 14 = 30, the info circle 16 + 21 = 37 and, when
    // moved 20 left beside a chevron, 57.
    switch (accessoryType_) {
    case UITableViewCellAccessoryType::None: return 0;
    case UITableViewCellAccessoryType::DisclosureIndicator: return 33;
    case UITableViewCellAccessoryType::Checkmark: return 38;
    case UITableViewCellAccessoryType::DetailButton: return 42;
    case UITableViewCellAccessoryType::DetailDisclosureButton: return 62;
    }
    return 0;
}

void UITableViewCell::layoutSubviews() {
    CGRect b = bounds();
    double indent = editing_ && showsSelectionControl ? kEditingIndent : 0;
    double accessory = accessoryWidth();
    contentView_->setFrame({{indent, 0}, {std::max(0.0, b.width() - indent - accessory), b.height()}});
    if (accessoryView_) {
        // Rewritten on every layout, so a caller's own setHidden on this view does not last.
        accessoryView_->setHidden(editing_ && showsSelectionControl);
        CGSize s = accessoryView_->frame().size;
        accessoryView_->setFrame({{b.width() - kMargin - s.width, (b.height() - s.height) / 2}, s});
    }
    CGRect c = contentView_->bounds();
    // accessoryWidth already includes some space, so less is added here. In a 320 wide cell
    // without an image, the text gets 320 - 16 - 16 = 288, or with a disclosure indicator 287 - 16
    // - 4 = 267.
    double right = accessory > 0 ? 4 : kMargin;
    double x = kMargin;
    if (imageView_->image()) {
        CGSize s = imageView_->image().size();
        // Only images taller than the cell are scaled, in proportion: 60 x 88 in a 44 high cell
        // becomes 30 x 44, and the text then starts at 16 + 30 + 16 = 62.
        if (s.height > b.height()) s = {s.width * b.height() / s.height, b.height()};
        imageView_->setFrame({{kMargin, (c.height() - s.height) / 2}, s});
        x = kMargin + s.width + kMargin;
    } else {
        imageView_->setFrame({{kMargin, c.height() / 2}, {0, 0}});
    }
    double w = std::max(0.0, c.width() - x - right);
    CGSize t = textLabel_->intrinsicContentSize();
    switch (style_) {
    case UITableViewCellStyle::Default:
        textLabel_->setFrame({{x, 0}, {w, c.height()}});
        break;
    case UITableViewCellStyle::Subtitle: {
        CGSize d = detailTextLabel_->intrinsicContentSize();
        // An empty detail text drops its height and the 2 point gap, which centres the title
        // alone. With heights 20 and 15 in a 44 high cell, total is 37, top rounds from 3.5 to 4
        // and the detail starts at 26.
        bool hasDetail = !detailTextLabel_->text().empty();
        double total = t.height + (hasDetail ? d.height + 2 : 0);
        double top = std::round((c.height() - total) / 2);
        textLabel_->setFrame({{x, top}, {w, t.height}});
        detailTextLabel_->setFrame({{x, top + t.height + 2}, {w, hasDetail ? d.height : 0}});
        break;
    }
    case UITableViewCellStyle::Value1: {
        // The detail is served first and the title gets the rest less 8. With x = 16, w = 288 and
        // a detail 60 wide, the detail starts at 244 and the title is 220 wide.
        double dw = std::min(detailTextLabel_->intrinsicContentSize().width, w);
        detailTextLabel_->setFrame({{x + w - dw, 0}, {dw, c.height()}});
        textLabel_->setFrame({{x, 0}, {std::max(0.0, w - dw - 8), c.height()}});
        break;
    }
    case UITableViewCellStyle::Value2: {
        // This style measures both columns from the margin and not from x, so an image does not
        // shift them.
        double lw = std::round(c.width() * 0.25);
        textLabel_->setFrame({{kMargin, 0}, {lw, c.height()}});
        detailTextLabel_->setFrame({{kMargin + lw + 6, 0}, {std::max(0.0, c.width() - lw - 6 - kMargin - right), c.height()}});
        break;
    }
    }
    // One device pixel, a third of a point at scale 3. The lower bound of 1 also avoids a division
    // by zero.
    double hair = 1 / std::max(1.0, UIScreen::mainScreen().scale());
    separator_->setHidden(separatorHidden);
    separator_->setFrame({{indent + separatorInset.left, b.height() - hair},
                          {std::max(0.0, b.width() - indent - separatorInset.left - separatorInset.right), hair}});
    // setAccessoryView adds its view after the separator, which would otherwise end up beneath it.
    bringSubviewToFront(separator_.get());
}

void UITableViewCell::drawRect(cairo_t* cr, CGRect b) {
    bool lit = (selected_ || highlighted_) && selectionStyle != UITableViewCellSelectionStyle::None &&
               !(editing_ && showsSelectionControl);
    if (lit) {
        if (selectedBackgroundView) {
            // This view is rendered by hand into cr and not added as a subview here, so its frame
            // must be set first.
            selectedBackgroundView->setFrame(b);
            selectedBackgroundView->renderInContext(cr);
        } else {
            setSourceColor(cr, resolvedColor(kSelectedBackground));
            cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
            cairo_fill(cr);
        }
    }
    if (editing_ && showsSelectionControl) {
        double cx = 14 + 11, cy = b.height() / 2;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
        if (selected_) {
            setSourceColor(cr, tintColor());
            // Filling also clears the path, so the tick below starts afresh.
            cairo_fill(cr);
            setSourceColor(cr, UIColor::whiteColor());
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, cx - 5, cy);
            cairo_line_to(cr, cx - 1.5, cy + 4);
            cairo_line_to(cr, cx + 5, cy - 4);
            cairo_stroke(cr);
        } else {
            setSourceColor(cr, UIColor::colorWithWhite(0.78, 1));
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
        // The content view reaches the right edge in this mode, so a type accessory would collide
        // with it.
        return;
    }
    drawAccessory(cr, b);
}

void UITableViewCell::drawAccessory(cairo_t* cr, CGRect b) {
    if (accessoryView_) return;
    double right = b.maxX() - kMargin, cy = b.height() / 2;
    auto chevron = [&](double x) {
        setSourceColor(cr, UIColor::colorWithWhite(0.77, 1));
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, x - 7, cy - 6.5);
        cairo_line_to(cr, x, cy);
        cairo_line_to(cr, x - 7, cy + 6.5);
        cairo_stroke(cr);
    };
    // x is the right end of the glyph's space: the circle's outline is centred on a radius of 10
    // and spans x - 21 to x - 1.
    auto info = [&](double x) {
        setSourceColor(cr, tintColor());
        cairo_set_line_width(cr, 1.5);
        cairo_new_path(cr);
        cairo_arc(cr, x - 11, cy, 10, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_rectangle(cr, x - 12, cy - 2, 2, 8);
        cairo_fill(cr);
        cairo_arc(cr, x - 11, cy - 5, 1.3, 0, 2 * M_PI);
        cairo_fill(cr);
    };
    switch (accessoryType_) {
    case UITableViewCellAccessoryType::None:
        break;
    case UITableViewCellAccessoryType::DisclosureIndicator:
        chevron(right);
        break;
    case UITableViewCellAccessoryType::Checkmark:
        setSourceColor(cr, tintColor());
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, right - 14, cy);
        cairo_line_to(cr, right - 9, cy + 5);
        cairo_line_to(cr, right, cy - 6);
        cairo_stroke(cr);
        break;
    case UITableViewCellAccessoryType::DetailButton:
        info(right);
        break;
    case UITableViewCellAccessoryType::DetailDisclosureButton:
        chevron(right);
        // The circle ends at right - 21, 14 points clear of the chevron's left end at right - 7.
        info(right - 20);
        break;
    }
}

void UITableViewCell::inspectorState(std::vector<std::string>& out) const {
    if (selected_) out.push_back("selected");
    if (highlighted_) out.push_back("highlighted");
    if (editing_) out.push_back("editing");
    switch (accessoryType_) {
    case UITableViewCellAccessoryType::DisclosureIndicator: out.push_back("disclosure"); break;
    case UITableViewCellAccessoryType::Checkmark: out.push_back("checkmark"); break;
    // Both detail types report the same word, so the output does not tell them apart.
    case UITableViewCellAccessoryType::DetailButton:
    case UITableViewCellAccessoryType::DetailDisclosureButton: out.push_back("detail"); break;
    default: break;
    }
}

} // namespace lv
