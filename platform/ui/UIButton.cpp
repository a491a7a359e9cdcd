/*
 * Keeps per-state tables of titles, colours and images and copies the entries for the current
 * control state into one label and one image view. The setters store an entry and call refresh(),
 * which resolves the tables, applies dimming and asks for layout; state and tint changes arrive
 * through the same method. layoutSubviews() places the two children by the same gap rule
 * intrinsicContentSize() measures with, so the two must change together. The background image is
 * not a child view: drawRect() paints it.
 */
#include "platform/ui/UIButton.h"

#include <cmath>

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIMenu.h"

namespace lv {

UIButton::UIButton(UIButtonType type)
    : type_(type), titleLabel_(std::make_shared<UILabel>()), imageView_(std::make_shared<UIImageView>()) {
    titleLabel_->setFont(UIFont::systemFontOfSize(type == UIButtonType::Custom ? 18 : 17));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    imageView_->setContentMode(UIViewContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    if (type == UIButtonType::Close) {
        setImage(UIImage::systemImageNamed("xmark.circle", {20}));
    }
    // Gives the children their colours and alpha even when no setter is called. Both must exist by
    // now, as refresh() writes to them without a null check.
    refresh();
}

// An exact match wins, then the selected bit, then the highlighted bit, then normal. With entries
// for highlighted and normal, selected plus highlighted finds no selected entry and takes the
// highlighted one. The result points into the map, or is null when not even normal is set, so
// callers copy from it at once.
template <class T>
const T* UIButton::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return &it->second;
    // Highlighted and selected together fall back to selected, then normal.
    if (state & UIControlStateSelected) {
        it = m.find(UIControlStateSelected);
        if (it != m.end()) return &it->second;
    }
    if (state & UIControlStateHighlighted) {
        it = m.find(UIControlStateHighlighted);
        if (it != m.end()) return &it->second;
    }
    it = m.find(UIControlStateNormal);
    return it != m.end() ? &it->second : nullptr;
}

void UIButton::setTitle(const std::string& t, unsigned s) {
    titles_[s] = t;
    refresh();
}
void UIButton::setTitleColor(UIColor c, unsigned s) {
    titleColors_[s] = c;
    refresh();
}
void UIButton::setImage(const UIImage& i, unsigned s) {
    images_[s] = i;
    refresh();
}
void UIButton::setBackgroundImage(const UIImage& i, unsigned s) {
    backgrounds_[s] = i;
    refresh();
}
void UIButton::setAttributedTitle(const NSAttributedString& t, unsigned s) {
    attributedTitles_[s] = t;
    refresh();
}

// An attributed title found through the fallback beats a plain one set for the exact state: with
// an attributed normal title and a plain highlighted title, the highlighted button still reports
// the attributed text.
std::string UIButton::titleForState(unsigned s) const {
    if (auto* a = lookup(attributedTitles_, s)) return a->string();
    auto* t = lookup(titles_, s);
    return t ? *t : std::string();
}

UIColor UIButton::titleColorForState(unsigned s) const {
    if (auto* c = lookup(titleColors_, s)) return *c;
    if (type_ == UIButtonType::Custom) return UIColor::whiteColor();
    return tintColor();
}

UIImage UIButton::imageForState(unsigned s) const {
    auto* i = lookup(images_, s);
    return i ? *i : UIImage();
}

UIImage UIButton::backgroundImageForState(unsigned s) const {
    auto* i = lookup(backgrounds_, s);
    return i ? *i : UIImage();
}

// Rebuilds the children from the tables and keeps nothing from the last run, so it can be called
// at any time and the dimming does not pile up.
void UIButton::refresh() {
    unsigned s = state();
    if (auto* a = lookup(attributedTitles_, s)) titleLabel_->setAttributedText(*a);
    else titleLabel_->setText(titleForState(s));
    UIColor c = titleColorForState(s);
    bool system = type_ != UIButtonType::Custom;
    if (system && isHighlighted()) c = c.colorWithAlphaComponent(c.alpha * 0.2);
    // A colour stored for the disabled state is shown as it is; one that came from a fallback is
    // dimmed. An opaque fallback colour ends at alpha 0.35.
    if (!isEnabled() && !titleColors_.count(UIControlStateDisabled)) c = c.colorWithAlphaComponent(c.alpha * 0.35);
    titleLabel_->setTextColor(c);
    imageView_->setImage(imageForState(s));
    imageView_->setTintColor(system ? std::optional<UIColor>(tintColor()) : std::nullopt);
    double imageAlpha = 1;
    if (isHighlighted() && (system || adjustsImageWhenHighlighted)) imageAlpha = system ? 0.2 : 0.7;
    // Runs after the highlight rule and replaces its value, so a disabled image has alpha 0.35
    // whether or not it is highlighted.
    if (!isEnabled()) imageAlpha = 0.35;
    imageView_->setAlpha(imageAlpha);
    setNeedsLayout();
}

// Title and image stand side by side, so widths add up and heights take the larger. A 40 by 20
// title, a 20 by 20 image, padding 5 and no insets give 65 by 20; the background image can only
// enlarge that.
CGSize UIButton::intrinsicContentSize() const {
    CGSize t = titleLabel_->text().empty() ? CGSize{0, 0} : titleLabel_->intrinsicContentSize();
    UIImage img = imageForState(state());
    CGSize i = img.size();
    double gap = t.width > 0 && i.width > 0 ? imageTitlePadding : 0;
    double w = t.width + i.width + gap + contentEdgeInsets.left + contentEdgeInsets.right;
    double h = std::max(t.height, i.height) + contentEdgeInsets.top + contentEdgeInsets.bottom;
    CGSize bg = backgroundImageForState(state()).size();
    w = std::max(w, bg.width);
    h = std::max(h, bg.height);
    // Buttons other than Custom are at least 30 high once they have content, so the 20 above
    // becomes 30. An empty one keeps its insets and background size.
    if (type_ != UIButtonType::Custom && h < 30 && (t.width > 0 || i.width > 0)) h = std::max(h, 30.0);
    return {std::ceil(w), std::ceil(h)};
}

CGSize UIButton::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

void UIButton::layoutSubviews() {
    CGRect b = bounds();
    CGRect inner{{b.minX() + contentEdgeInsets.left, b.minY() + contentEdgeInsets.top},
                 {std::max(0.0, b.width() - contentEdgeInsets.left - contentEdgeInsets.right),
                  std::max(0.0, b.height() - contentEdgeInsets.top - contentEdgeInsets.bottom)}};
    CGSize t = titleLabel_->text().empty() ? CGSize{0, 0} : titleLabel_->intrinsicContentSize();
    CGSize i = imageView_->image() ? imageView_->image().size() : CGSize{0, 0};
    double gap = t.width > 0 && i.width > 0 ? imageTitlePadding : 0;
    // The title gives way when both do not fit.
    t.width = std::min(t.width, std::max(0.0, inner.width() - i.width - gap));
    // With 100 points inside, a 20 point image and a gap of 5, a 90 point title is cut to 75 and
    // the row fills the width. A 40 point title leaves a row of 65, which starts at 17.5 when
    // centred; Fill is centred as well.
    double total = t.width + i.width + gap;
    double x = inner.minX() + (inner.width() - total) / 2;
    switch (contentHorizontalAlignment) {
    case UIControlContentHorizontalAlignment::Left:
    case UIControlContentHorizontalAlignment::Leading: x = inner.minX(); break;
    case UIControlContentHorizontalAlignment::Right:
    case UIControlContentHorizontalAlignment::Trailing: x = inner.maxX() - total; break;
    default: break;
    }
    bool imageAfter = semanticContentAttribute == UISemanticContentAttribute::ForceRightToLeft;
    CGRect imageFrame{{0, inner.minY() + (inner.height() - i.height) / 2}, i};
    CGRect titleFrame{{0, inner.minY() + (inner.height() - t.height) / 2}, t};
    if (imageAfter) {
        titleFrame.origin.x = x;
        imageFrame.origin.x = x + t.width + gap;
    } else {
        imageFrame.origin.x = x;
        titleFrame.origin.x = x + i.width + gap;
    }
    imageView_->setFrame(imageFrame);
    titleLabel_->setFrame(titleFrame);
    imageView_->setHidden(!imageView_->image());
    titleLabel_->setHidden(titleLabel_->text().empty());
}

void UIButton::drawRect(cairo_t* cr, CGRect rect) {
    UIImage bg = backgroundImageForState(state());
    if (bg) drawImageInRect(cr, bg, rect, isHighlighted() && adjustsImageWhenHighlighted ? 0.7 : 1);
}

void UIButton::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    bool inside = false;
    // Decided before the base class runs the action, which may move or remove the button and so
    // change what the point means.
    if (!touches.empty()) {
        CGPoint p = (*touches.begin())->locationInView(this);
        inside = pointInside(p, event);
    }
    // The action may remove this button (a menu item closes its menu), so
    // the button stays alive until its own touch is done.
    std::shared_ptr<UIView> keep = weak_from_this().lock();
    UIControl::touchesEnded(touches, event);
    if (inside && menu && showsMenuAsPrimaryAction && isEnabled()) {
        CGRect b = bounds();
        UIMenuPresenter::present(menu, *this, {b.minX() + b.width() / 2, b.maxY()});
    }
}

void UIButton::inspectorState(std::vector<std::string>& out) const {
    UIControl::inspectorState(out);
    UIImage img = imageForState(state());
    if (img && !img.name().empty()) out.push_back("image=\"" + img.name() + "\"");
}

} // namespace lv
