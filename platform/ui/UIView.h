#pragma once
// The retained view tree. A view has a frame in its superview, bounds, a
// transform about its centre, alpha, colours and the layer properties
// (corner radius, border, shadow, z position); it lays out its subviews,
// draws itself with cairo (drawRect) and receives touches.
//
// Views are held by shared pointers: a superview owns its subviews, the
// rest of the program holds what it made. Animations of frame, alpha,
// transform and background colour run on the main run loop's clock; drawing
// shows the values at the clock's time.
//
// Main thread only.
#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UITraitCollection.h"
#include "platform/ui/UIViewContentMode.h"

namespace lv {

class UIWindow;
class UIGestureRecognizer;
class UILayoutGuide;

constexpr double UIViewNoIntrinsicMetric = -1;

// Animation options (bit values as the platform has them).
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionRepeat = 1 << 3,
    UIViewAnimationOptionAutoreverse = 1 << 4,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
    UIViewAnimationOptionTransitionNone = 0 << 20,
    UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    UIViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    UIViewAnimationOptionTransitionCurlUp = 3 << 20,
    UIViewAnimationOptionTransitionCurlDown = 4 << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
    UIViewAnimationOptionTransitionFlipFromTop = 6 << 20,
    UIViewAnimationOptionTransitionFlipFromBottom = 7 << 20,
};

class UIView : public UIResponder, public LayoutItem, public std::enable_shared_from_this<UIView> {
public:
    UIView();
    explicit UIView(CGRect frame);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    template <class T = UIView, class... A>
    static std::shared_ptr<T> make(A&&... args) {
        return std::make_shared<T>(std::forward<A>(args)...);
    }

    UIView* owningView() const override { return const_cast<UIView*>(this); }
    CGRect layoutFrame() const override { return frame(); }

    // The class name the inspector shows.
    virtual std::string className() const { return "UIView"; }

    // Geometry (model values; see presentation* for what is drawn now).
    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; setNeedsDisplay(); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; setNeedsDisplay(); }

    UIColor backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(UIColor color);
    // Inherited from the superview when not set; system blue at the top.
    UIColor tintColor() const;
    void setTintColor(std::optional<UIColor> color);
    virtual void tintColorDidChange() {}

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; setNeedsDisplay(); }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }

    CALayer& layer() { return layer_; }
    const CALayer& layer() const { return layer_; }

    // Hierarchy.
    UIView* superview() const { return superview_; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<UIView> view);
    void insertSubview(std::shared_ptr<UIView> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<UIView> view, const UIView* sibling);
    void insertSubviewAbove(std::shared_ptr<UIView> view, const UIView* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    // This view or the first descendant (depth first) with the tag.
    UIView* viewWithTag(int tag);
    bool isDescendantOfView(const UIView* view) const;
    virtual UIWindow* window() const;
    std::shared_ptr<UIView> sharedFromThis() { return shared_from_this(); }

    // Called on views made from a nib once the owner's outlets are set.
    virtual void awakeFromNib() {}
    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow*) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}

    // Conversion between coordinate systems (nullptr: the window's).
    CGPoint convertPointToView(CGPoint p, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint p, const UIView* view) const;
    CGRect convertRectToView(CGRect r, const UIView* view) const;
    CGRect convertRectFromView(CGRect r, const UIView* view) const;
    CGPoint convertPointToWindow(CGPoint p) const;
    CGPoint convertPointFromWindow(CGPoint p) const;
    // This view's bounds in window points.
    CGRect frameInWindow() const { return convertRectToView(bounds_, nullptr); }

    // Layout.
    virtual UIEdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}
    // Insets a controller adds for the bars it lays over this view.
    UIEdgeInsets additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }
    void setAdditionalSafeAreaInsets(UIEdgeInsets in) { additionalSafeAreaInsets_ = in; setNeedsLayout(); }
    UIEdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(UIEdgeInsets m) { layoutMargins_ = m; setNeedsLayout(); }
    UILayoutGuide& safeAreaLayoutGuide();
    UILayoutGuide& layoutMarginsGuide();
    void addLayoutGuide(std::shared_ptr<UILayoutGuide> guide);
    const std::vector<std::shared_ptr<UILayoutGuide>>& layoutGuides() const { return guides_; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesAutoresizing_ = t; }
    void addConstraint(const ConstraintRef& c);
    void addConstraints(const std::vector<ConstraintRef>& list);
    void removeConstraint(const ConstraintRef& c);
    // Active constraints naming this view.
    std::vector<ConstraintRef> constraints() const;

    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Solves the constraints of this view's tree when they changed, then runs
    // layoutSubviews down the tree where layout is needed.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    // UIViewNoIntrinsicMetric for a dimension the content does not decide.
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    // How firmly the view keeps its intrinsic size on an axis (0 horizontal,
    // 1 vertical) where constraints leave room: of two views that share the
    // room, the one with the higher priority keeps its size and the other
    // takes the rest. Below UILayoutPriority::DefaultLow unless set.
    float contentHuggingPriority(int axis) const { return hugging_[axis == 0 ? 0 : 1]; }
    void setContentHuggingPriority(float priority, int axis);

    // Traits: the window's, overridden per view.
    UITraitCollection traitCollection() const;
    UIUserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UIUserInterfaceStyle style);
    virtual void traitCollectionDidChange(const UITraitCollection& previous) { (void)previous; }
    // A colour resolved for this view's style.
    UIColor resolvedColor(UIColor c) const { return c.resolved(traitCollection().isDark()); }

    // What the inspector shows: the view's text (labels, buttons, fields) and
    // state words ("on", "value=0.5", "image=\"trash\"").
    virtual std::string inspectorText() const { return {}; }
    virtual void inspectorState(std::vector<std::string>& out) const { (void)out; }

    // Drawing: the view's own content in its bounds' coordinates.
    virtual void drawRect(cairo_t* cr, CGRect rect) { (void)cr; (void)rect; }
    // What the view shows changed: its window draws again at its host's
    // next frame (whatever made the change: an event, a timer, a callback of
    // another library, a result posted from another thread). Setters of what
    // a view draws call it; a view drawing state of its own calls it when
    // that changes, as on the platform.
    void setNeedsDisplay();
    // Called on the views shown in a window just before its host draws it:
    // a view showing state that is not its own (a bar showing its items'
    // fields) compares it with what it laid out and asks for layout here.
    virtual void willDrawInWindow() {}
    // Draws this view and its subviews into `cr`, whose user space is this
    // view's superview's coordinates (points).
    void renderInContext(cairo_t* cr);
    // Draws only the content and subviews in this view's own coordinates.
    void renderContentInContext(cairo_t* cr);

    // What is shown at the clock's time.
    CGPoint presentationCenter() const;
    CGRect presentationBounds() const;
    double presentationAlpha() const;
    CGAffineTransform presentationTransform() const;
    UIColor presentationBackgroundColor() const;
    CGRect presentationFrame() const;

    // Gestures and touches.
    void addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    virtual UIView* hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    // Asked before a recognizer of another view begins (true: let it).
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }

    UIResponder* nextResponder() const override;
    // Told before (false) and after (true) this view lays out its subviews
    // (the controller whose view it is).
    std::function<void(bool after)> layoutObserver;
    // The controller whose view this is (its next responder).
    UIResponder* viewDelegate() const { return viewDelegate_; }
    void setViewDelegate(UIResponder* controller) { viewDelegate_ = controller; }

    // Animations.
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, Animations animations, Completion completion = {});
    static void animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                                    Completion completion = {});
    static void animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                                    unsigned options, Animations animations, Completion completion = {});
    static void transitionWithView(UIView* view, double duration, unsigned options, Animations animations,
                                   Completion completion = {});
    static void performWithoutAnimation(const Animations& actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

    // For subclasses: a model property changed (animated inside an animation block).
    void animateProperty(const std::string& keyPath, const CAValue& from, const CAValue& to);
    // Called on every view of a tree whose traits changed.
    void notifyTraitsChanged(const UITraitCollection& previous);

protected:
    virtual void didChangeWindow(UIWindow* oldWindow);

private:
    friend class UIWindow;
    void moveToWindow(UIWindow* oldWindow, UIWindow* newWindow, const UITraitCollection& previous);
    void detachSubview(UIView* view);
    void drawSelf(cairo_t* cr);
    void resignUnlessBackIn(const UIWindow* left);

    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    CGPoint center_;
    CGRect bounds_;
    CGAffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = false;
    UIColor backgroundColor_ = UIColor::clearColor();
    std::optional<UIColor> tintColor_;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool translatesAutoresizing_ = true;
    bool needsLayout_ = true;
    float hugging_[2] = {240, 240};
    UIEdgeInsets layoutMargins_{8, 8, 8, 8};
    UIEdgeInsets additionalSafeAreaInsets_;
    UIUserInterfaceStyle overrideStyle_ = UIUserInterfaceStyle::Unspecified;
    std::shared_ptr<UILayoutGuide> safeAreaGuide_;
    std::shared_ptr<UILayoutGuide> marginsGuide_;
    std::vector<std::shared_ptr<UILayoutGuide>> guides_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    UIResponder* viewDelegate_ = nullptr;
    CALayer layer_;
};

using UIViewRef = std::shared_ptr<UIView>;

// A guide: a rectangle constraints can name, owned by a view.
class UILayoutGuide final : public LayoutItem {
public:
    enum class Kind { Free, SafeArea, Margins };
    explicit UILayoutGuide(Kind kind = Kind::Free) : kind_(kind) {}
    // The constraints that name the guide go with it.
    ~UILayoutGuide() override;
    UIView* owningView() const override { return owner_; }
    CGRect layoutFrame() const override;
    bool isDerivedGuide() const override { return kind_ != Kind::Free; }
    void setLayoutFrame(CGRect r) { frame_ = r; }
    std::string identifier;

private:
    friend class UIView;
    Kind kind_;
    UIView* owner_ = nullptr;
    CGRect frame_;
};

} // namespace lv
